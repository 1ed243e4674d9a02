// TODO.TXT: header lines, two-digit years, the sorted list and the
// rewrites of the editor, the day memo's "> TODO" and DEL, on real files.

#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/todofile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace kv;

namespace {

QByteArray sj(const QString &s)
{
    return toCp932(s);
}

} // namespace

// The tests pass the current year or day to the functions, so no result depends on the clock.
// Those that rewrite a file work in a temporary folder of their own and compare its bytes
// afterwards.
class TestTodoFile : public QObject
{
    Q_OBJECT

private slots:
    // The rule behind the rows: two digits mean the latest year that ends in them and lies no more
    // than twenty years after the current one. For 2026 the last such year is 2046, so 46 gives
    // 2046 and 47 gives 1947.
    void fullYear_data()
    {
        QTest::addColumn<int>("yy");
        QTest::addColumn<int>("currentYear");
        QTest::addColumn<int>("full");
        QTest::addRow("this year") << 26 << 2026 << 2026;
        QTest::addRow("twenty years ahead is still ahead") << 46 << 2026 << 2046;
        QTest::addRow("twenty-one years ahead is last century") << 47 << 2026 << 1947;
        QTest::addRow("00 is 2000") << 0 << 2026 << 2000;
        QTest::addRow("01 is 2001, not 1901") << 1 << 2026 << 2001;
        QTest::addRow("a file of the nineties keeps its year") << 97 << 2026 << 1997;
        QTest::addRow("in 1997 the same file meant the same") << 97 << 1997 << 1997;
        // From 1997 the window reaches to 2017, so 05 falls into the next century while 97 stays
        // in the current one.
        QTest::addRow("in 1997, 05 was 2005") << 5 << 1997 << 2005;
        QTest::addRow("the window moves with the years") << 70 << 2050 << 2070;
    }
    void fullYear()
    {
        QFETCH(int, yy);
        QFETCH(int, currentYear);
        QFETCH(int, full);
        QCOMPARE(TodoFullYear(yy, currentYear), full);
    }

    // A line is a header when its third and sixth characters are slashes. Digits and a real date
    // are not required, which is why a header can be without a date.
    void headerLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("header");
        QTest::addRow("a dated title") << sj(u"26/03/05 歯医者"_qs) << true;
        QTest::addRow("slashes at 3 and 6 without digits") << QByteArray("ab/cd/ef") << true;
        QTest::addRow("no title at all") << QByteArray("26/03/05") << true;
        QTest::addRow("a four-digit year") << QByteArray("2026/03/05 x") << false;
        QTest::addRow("too short") << QByteArray("26/03") << false;
        QTest::addRow("empty") << QByteArray() << false;
        QTest::addRow("kanji count as one character each") << sj(u"あい/うえ/お"_qs) << true;
        // By bytes this would pass, since 全 takes two and puts the slashes at the third and sixth
        // byte. By characters they are the second and fifth, so it is no header.
        QTest::addRow("a kanji shifts the slashes") << sj(u"全/03/05"_qs) << false;
    }
    void headerLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, header);
        QCOMPARE(isTodoHeaderLine(line), header);
    }

    void headerDate_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDate>("date");
        QTest::addRow("this century") << QByteArray("26/03/05 x") << QDate(2026, 3, 5);
        QTest::addRow("last century") << QByteArray("98/12/31 x") << QDate(1998, 12, 31);
        // February 2026 has 28 days, so day 30 is two days past its end and becomes 2 March. The
        // entry keeps a date to sort by instead of losing it.
        QTest::addRow("an impossible day counts on") << QByteArray("26/02/30 x") << QDate(2026, 3, 2);
        QTest::addRow("letters give no date") << QByteArray("ab/cd/ef") << QDate();
        QTest::addRow("one digit missing") << QByteArray("2/03/05x") << QDate();
    }
    void headerDate()
    {
        QFETCH(QByteArray, line);
        QFETCH(QDate, date);
        QCOMPARE(todoHeaderDate(line, 2026), date);
    }

    // The rows stand on the borders between the levels: below 0, 0, 1, 2 to 3, 4 to 6, and from 7
    // on. A shifted border fails at least one of them.
    void urgency_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("urgency");
        QTest::addRow("yesterday") << -1 << int(TodoUrgency::Overdue);
        QTest::addRow("today") << 0 << int(TodoUrgency::Today);
        QTest::addRow("tomorrow") << 1 << int(TodoUrgency::Tomorrow);
        QTest::addRow("in two days") << 2 << int(TodoUrgency::Soon);
        QTest::addRow("in three days") << 3 << int(TodoUrgency::Soon);
        QTest::addRow("in four days") << 4 << int(TodoUrgency::ThisWeek);
        QTest::addRow("in six days") << 6 << int(TodoUrgency::ThisWeek);
        QTest::addRow("in a week") << 7 << int(TodoUrgency::Later);
    }
    void urgency()
    {
        QFETCH(int, days);
        QFETCH(int, urgency);
        // Two days after this date is 1 January 2027, so the rows from there on also check that
        // days are counted across the turn of the year.
        const QDate today(2026, 12, 30);
        QCOMPARE(int(todoUrgency(today.addDays(days), today)), urgency);
    }

    // Read as 19yy, every entry of this century would come first and red;
    // by the full date the nineties come first.
    void listSortsByFullDateAcrossTheCentury()
    {
        const QByteArray file = sj(u"26/12/24 クリスマス\r\n"
                                   "99/01/02 古い予定\r\n"
                                   "memo line\r\n"
                                   "01/05/01 二〇〇一年\r\n"
                                   "26/12/24 ケーキ\r\n"
                                   "ab/cd/ef 日付なし\r\n"_qs);
        const QList<TodoListLine> l = TodoListFromBytes(file, QDate(2026, 12, 20));
        QStringList captions;
        for (const TodoListLine &x : l)
            captions << x.caption;
        // The years read as 1999, 2001 and 2026. The two entries of 24 December keep the order of
        // the file, the header without a date goes last, and the memo line is not listed.
        QCOMPARE(captions, (QStringList{u"99/01/02 古い予定"_qs, u"01/05/01 二〇〇一年"_qs, u"26/12/24 クリスマス"_qs,
                                        u"26/12/24 ケーキ"_qs, u"ab/cd/ef 日付なし"_qs}));
        QCOMPARE(l.at(0).urgency, TodoUrgency::Overdue);
        QCOMPARE(l.at(2).date, QDate(2026, 12, 24));
        // From 20 to 24 December is four days, the first distance that counts as this week.
        QCOMPARE(l.at(2).urgency, TodoUrgency::ThisWeek);
        QCOMPARE(l.at(4).date, QDate());
    }

    void listShowsTheEighteenEarliest()
    {
        QByteArray file;
        // Written from the latest to the earliest, so that taking the first eighteen of the file
        // would give 20 down to 3. The limit has to be applied after sorting.
        for (int i = 20; i >= 1; --i)
            file += QString::asprintf("27/01/%02d entry %d\r\n", i, i).toLatin1();
        const QList<TodoListLine> l = TodoListFromBytes(file, QDate(2026, 12, 20));
        QCOMPARE(l.size(), 18);
        QCOMPARE(l.first().caption, u"27/01/01 entry 1"_qs);
        QCOMPARE(l.last().caption, u"27/01/18 entry 18"_qs);
    }

    // Lines of 100,000 characters, invalid bytes and lone CR or LF line
    // ends read without harm.
    void listOfAwkwardFile()
    {
        // The first line has no slashes and is no header, which leaves two entries, one ended by a
        // lone CR. The bytes 82 A0 are あ, and the FF after them is no valid character.
        QByteArray file = QByteArray(100000, 'x') + "\n26/12/21 \x82\xA0\xFF\r27/01/01 " + QByteArray(100000, 'y');
        const QList<TodoListLine> l = TodoListFromBytes(file, QDate(2026, 12, 20));
        QCOMPARE(l.size(), 2);
        QVERIFY(l.at(0).caption.startsWith(u"26/12/21 あ"_qs));
        QCOMPARE(l.at(0).urgency, TodoUrgency::Tomorrow);
        // The nine characters are the date and the space after it. The long title comes back
        // whole, without a limit on the caption.
        QCOMPARE(l.at(1).caption.size(), 9 + 100000);
    }

    // Every line is kept, whatever ends it, as the other text files read.
    void linesAsEveryReaderSplitsThem_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addRow("CR LF") << QByteArray("a\r\nb\r\n");
        QTest::addRow("lone LF and lone CR") << QByteArray("a\nb\rc");
        QTest::addRow("CR at the very end") << QByteArray("a\r");
        QTest::addRow("two CRs then LF") << QByteArray("a\r\r\nb");
        QTest::addRow("empty lines") << QByteArray("\n\n\r\n\r");
        QTest::addRow("no line end") << QByteArray("abc");
        QTest::addRow("empty") << QByteArray();
    }
    void linesAsEveryReaderSplitsThem()
    {
        QFETCH(QByteArray, file);
        // With no entry named there is nothing to leave out, so the text returned is the whole
        // file with its line ends made CR LF. The shared line functions give the expected bytes.
        QCOMPARE(TodoRestText(file, {}), joinLinesCrLf(splitLines(file)));
    }

    // The list finds exactly the header lines that a line-by-line reading
    // finds, however the lines end and whatever stands around the slashes.
    void listFindsEveryHeaderAndNothingElse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addRow("slash at the start") << QByteArray("/x/26/12/01 a\r\n/");
        QTest::addRow("empty lines before") << QByteArray("\n\n26/12/01 a\n\r\r27/01/01 b");
        QTest::addRow("lone CR") << QByteArray("x\r26/12/01 a\r26/12/02 b\r");
        QTest::addRow("kanji before the slashes") << sj(u"メモ\r\nあい/うえ/お\r\nあ1/2/\r\n12/あ/x\r\n"_qs);
        // The position decides, not the number of slashes: ab/cd/ is a header of just six
        // characters, while in ab/c/d the second slash comes one character too early.
        QTest::addRow("slashes later in a line") << QByteArray("abcdef/gh/ij\r\nab/cd/\r\nab/c/d\r\n  /  /\r\n");
        QTest::addRow("short lines") << QByteArray("a/\n/\nab/\nab/cd\nab/cd/");
        // In the last line the slashes stand at characters 3, 4, 5 and 8, so the sixth is a letter
        // and the line is no header although it has more than two.
        QTest::addRow("more slashes after the third") << QByteArray("12//5/ x\r\n////////\r\nab///cd/\r\n");
        QTest::addRow("long line after a header") << QByteArray("26/12/01 ") + QByteArray(5000, 'x') + "\r\n26/12/02";
        // Fourteen bytes and the LF put the header at byte 15, so it runs over the edge at 16,
        // with its first slash at byte 17.
        QTest::addRow("a header at a 16-byte edge")
            << QByteArray(14, 'x') + "\n26/12/01 a\n" + QByteArray(13, 'y') + "\r\n26/12/02 b";
    }
    void listFindsEveryHeaderAndNothingElse()
    {
        QFETCH(QByteArray, file);
        QStringList expected;
        for (const QByteArray &l : splitLines(file)) {
            if (isTodoHeaderLine(l))
                expected << fromCp932(l);
        }
        QStringList got;
        // The limit of 1000 replaces the usual eighteen, so that no header is missing because of
        // the cut.
        for (const TodoListLine &l : TodoListFromBytes(file, QDate(2026, 12, 1), 1000))
            got << l.caption;
        // The list comes sorted by date and the expected lines in file order. Both are sorted the
        // same way, since this test is about which lines are found and not about their order.
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
    }

    void findEntry()
    {
        const QByteArray file = sj(u"前置き\r\n26/12/24 買い物...\r\n卵\r\n牛乳\r\n26/12/25 次\r\n"_qs);
        // An entry is looked up by its whole header line as the list shows it, dots included. The
        // search below without the dots therefore finds nothing.
        const auto e = FindTodoEntry(file, u"26/12/24 買い物..."_qs, 2026);
        QVERIFY(e);
        QCOMPARE(e->header, sj(u"26/12/24 買い物..."_qs));
        QCOMPARE(e->date, QDate(2026, 12, 24));
        QCOMPARE(e->title, u"買い物"_qs);
        // The memo runs up to the next header and keeps the line end of its last line.
        QCOMPARE(e->memo, u"卵\r\n牛乳\r\n"_qs);
        QVERIFY(!FindTodoEntry(file, u"26/12/24 買い物"_qs, 2026));
        // The line before the first header belongs to no entry and has to stay when an entry is
        // taken out.
        QCOMPARE(TodoRestText(file, e->header), sj(u"前置き\r\n26/12/25 次\r\n"_qs));
    }

    // A memo line that looks like a header starts an entry of its own.
    void memoLineThatLooksLikeAHeader()
    {
        const QByteArray file = sj(u"26/12/24 会議...\r\n12/24/99 の件\r\n続き\r\n"_qs);
        const auto e = FindTodoEntry(file, u"26/12/24 会議..."_qs, 2026);
        QVERIFY(e);
        // The second line has slashes at characters 3 and 6, so it ends the first entry at once,
        // and the line after it goes to the new entry.
        QCOMPARE(e->memo, QString());
        QCOMPARE(TodoListFromBytes(file, QDate(2026, 12, 1)).size(), 2);
    }

    void entryText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QByteArray>("entry");
        QTest::addRow("no memo") << u"電話"_qs << QString() << sj(u"26/12/24 電話\r\n"_qs);
        QTest::addRow("a memo gets the dots")
            << u"電話"_qs << u"田中さん"_qs << sj(u"26/12/24 電話...\r\n田中さん\r\n"_qs);
        QTest::addRow("memo lines end CR LF") << u"t"_qs << u"a\nb\n"_qs << QByteArray("26/12/24 t...\r\na\r\nb\r\n");
        // The dots tell that a memo has something to read, so blank lines alone get none. They are
        // written to the file all the same.
        QTest::addRow("a blank memo gets no dots")
            << u"t"_qs << u"  \n \n"_qs << QByteArray("26/12/24 t\r\n  \r\n \r\n");
        QTest::addRow("an ideographic space is not blank") << u"t"_qs << u"　"_qs << sj(u"26/12/24 t...\r\n　\r\n"_qs);
    }
    void entryText()
    {
        QFETCH(QString, title);
        QFETCH(QString, memo);
        QFETCH(QByteArray, entry);
        QCOMPARE(TodoEntryText(QDate(2026, 12, 24), TodoStoredTitle(title, memo), memo), entry);
    }

    // Save, open again, save unchanged: the file does not grow and the
    // title loses its dots in the editor.
    void saveOpenSaveIsStable()
    {
        QTemporaryDir dir;
        const QString path = TodoFilePath(dir.path());
        // The FF is no valid CP932. Text decoded and encoded again would change it, so the
        // comparison below shows that lines outside the edited entry pass through as bytes.
        const QByteArray head = "\x81\x40lines before the first header \xFF\r\n";
        QVERIFY(writeFileAtomic(path, head));

        const QString memo = u"卵\n牛乳"_qs;
        QVERIFY(SaveTodoEntry(path, {}, TodoEntryText(QDate(2026, 12, 24), TodoStoredTitle(u"買い物"_qs, memo), memo)));
        const QByteArray once = readWholeFile(path).value();
        // A save ends the file with an empty line.
        QCOMPARE(once, head + sj(u"26/12/24 買い物...\r\n卵\r\n牛乳\r\n\r\n"_qs));

        const auto e = FindTodoEntry(once, u"26/12/24 買い物..."_qs, 2026);
        QVERIFY(e);
        QCOMPARE(e->title, u"買い物"_qs);
        // Read back, that empty line counts as part of the last entry's memo. The second save must
        // take it as the closing line and not add another, or the file would grow by two bytes
        // with each save.
        QCOMPARE(e->memo, u"卵\r\n牛乳\r\n\r\n"_qs);
        QVERIFY(SaveTodoEntry(path, e->header, TodoEntryText(e->date, TodoStoredTitle(e->title, e->memo), e->memo)));
        QCOMPARE(readWholeFile(path).value(), once);
    }

    // An edited entry moves to the end; the others keep their bytes.
    void editedEntryMovesToTheEnd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"todo.txt"_qs); // the file as it exists, in any case
        QCOMPARE(TodoFilePath(dir.path()), dir.filePath(u"TODO.TXT"_qs));
        QVERIFY(writeFileAtomic(path, "26/12/01 a\r\nmemo a\r\n26/12/02 b\n26/12/03 c\r\n"));
        QCOMPARE(TodoFilePath(dir.path()), path);
        QVERIFY(SaveTodoEntry(path, "26/12/01 a", TodoEntryText(QDate(2027, 1, 1), u"A"_qs, QString())));
        // The memo leaves together with its header, and the line that ended in a lone LF comes
        // back with CR LF.
        QCOMPARE(readWholeFile(path).value(), QByteArray("26/12/02 b\r\n26/12/03 c\r\n27/01/01 A\r\n\r\n"));
    }

    // What was added while the editor was open survives its OK and DEL.
    void nothingAddedMeanwhileIsLost()
    {
        QTemporaryDir dir;
        const QString path = TodoFilePath(dir.path());
        QVERIFY(writeFileAtomic(path, "26/12/01 a\r\n26/12/02 b\r\n"));
        const auto e = FindTodoEntry(readWholeFile(path).value(), u"26/12/01 a"_qs, 2026);
        QVERIFY(e);

        QVERIFY(AppendTodoEntry(path, QDate(2026, 12, 9), u"from the memo"_qs));
        // The save gets the path and the old header and not the file's text, so it works on the
        // file as it is now, with the entry appended in between.
        QVERIFY(SaveTodoEntry(path, e->header, TodoEntryText(e->date, u"a2"_qs, QString())));
        QCOMPARE(readWholeFile(path).value(),
                 QByteArray("26/12/02 b\r\n26/12/09 from the memo\r\n26/12/01 a2\r\n\r\n"));

        QVERIFY(AppendTodoEntry(path, QDate(2026, 12, 10), u"another"_qs));
        QVERIFY(DeleteTodoEntry(path, "26/12/01 a2"));
        QCOMPARE(readWholeFile(path).value(),
                 QByteArray("26/12/02 b\r\n26/12/09 from the memo\r\n26/12/10 another\r\n\r\n"));
    }

    // An entry deleted by someone else meanwhile is not brought back by a
    // DEL, and the DEL takes nothing else.
    void deleteOfAVanishedEntryKeepsTheRest()
    {
        QTemporaryDir dir;
        const QString path = TodoFilePath(dir.path());
        QVERIFY(writeFileAtomic(path, "x\r\n26/12/02 b\r\n"));
        // A header that is not found is no failure: the goal, that the entry is gone, is met. The
        // file is still rewritten and gets its closing empty line.
        QVERIFY(DeleteTodoEntry(path, "26/12/01 gone"));
        QCOMPARE(readWholeFile(path).value(), QByteArray("x\r\n26/12/02 b\r\n\r\n"));
    }

    void appendFromTheDayMemo_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QByteArray>("after");
        // A null array stands for a file that does not exist. The test tells it from an empty one
        // with isNull and then writes nothing beforehand.
        QTest::addRow("missing file") << QByteArray() << u"歯医者"_qs << sj(u"26/12/24 歯医者\r\n"_qs);
        QTest::addRow("the file's empty last line is not kept twice")
            << QByteArray("26/12/01 a\r\n\r\n") << u"b"_qs << QByteArray("26/12/01 a\r\n26/12/24 b\r\n");
        QTest::addRow("a file without a last line end")
            << QByteArray("26/12/01 a") << u"b"_qs << QByteArray("26/12/01 a\r\n26/12/24 b\r\n");
        // Qt gives the selected text of an editor with U+2029 between paragraphs. The first
        // paragraph becomes the title and the rest the memo. The separator at the end leaves an
        // empty last line.
        QTest::addRow("several lines: title and memo, no dots yet")
            << QByteArray() << u"会議\u2029資料\u2029"_qs << sj(u"26/12/24 会議\r\n資料\r\n\r\n"_qs);
        QTest::addRow("lone LF file comes back with CR LF")
            << QByteArray("26/12/01 a\nm\n") << u"b"_qs << QByteArray("26/12/01 a\r\nm\r\n26/12/24 b\r\n");
    }
    void appendFromTheDayMemo()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, selection);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = TodoFilePath(dir.path());
        if (!before.isNull())
            QVERIFY(writeFileAtomic(path, before));
        QVERIFY(AppendTodoEntry(path, QDate(2026, 12, 24), selection));
        QCOMPARE(readWholeFile(path).value(), after);
    }

    // A file that cannot be written is reported and the old one stays.
    void unwritableFileKeepsTheOld()
    {
        QTemporaryDir dir;
        // The folder itself is missing, so the write has to fail. It must set the error text and
        // must not create the folder or the file.
        const QString missing = dir.filePath(u"no such dir/TODO.TXT"_qs);
        QString error;
        QVERIFY(!AppendTodoEntry(missing, QDate(2026, 12, 24), u"x"_qs, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(missing));
    }

    // Writers at the same time (threads wait on the file lock as other
    // processes do): every entry arrives.
    void concurrentWritersLoseNothing()
    {
        QTemporaryDir dir;
        const QString path = TodoFilePath(dir.path());
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // The number is captured by value because the loop changes it while the threads run.
            // The path is shared by reference, which holds because the threads are joined before
            // it goes out of scope.
            writers.emplace_back([t, &path] {
                for (int i = 0; i < 40; ++i)
                    AppendTodoEntry(path, QDate(2026, 12, 1 + t), QStringLiteral("w%1 %2").arg(t).arg(i));
            });
        }
        for (std::thread &w : writers)
            w.join();
        // Four threads with 40 entries each make 160. An append reads the file and rewrites it, so
        // two that overlapped without the lock would drop entries and the count would be lower.
        QCOMPARE(TodoListFromBytes(readWholeFile(path).value(), QDate(2026, 12, 1), 1000).size(), 160);
    }

    // 5,000 entries with memos: the list and a save work on all of them.
    void manyEntries()
    {
        QByteArray file;
        // Multiplying by 7 makes the two-digit years run through 0 to 99 in mixed order, and days
        // up to 28 exist in every month, so each entry has a real date.
        for (int i = 0; i < 5000; ++i)
            file += QString::asprintf("%02d/%02d/%02d entry %d...\r\nmemo %d\r\n", (i * 7) % 100, i % 12 + 1,
                                      i % 28 + 1, i, i)
                        .toLatin1();
        const QList<TodoListLine> l = TodoListFromBytes(file, QDate(2026, 12, 20));
        QCOMPARE(l.size(), 18);
        for (int i = 1; i < l.size(); ++i)
            QVERIFY(l.at(i - 1).date <= l.at(i).date);
        // For 2026 the years run from 1947 to 2046, so the earliest entries are those written with
        // 47.
        QCOMPARE(l.first().date.year(), 1947);
        const QByteArray saved = TodoSavedFile(file, "00/01/01 entry 0...", "00/01/01 x\r\n");
        // The old entry's header and memo go, the new entry adds 12 bytes, and the closing empty
        // line adds 2.
        QCOMPARE(saved.size(), file.size() - qsizetype(strlen("00/01/01 entry 0...\r\nmemo 0\r\n")) + 12 + 2);
    }
};

QTEST_GUILESS_MAIN(TestTodoFile)
#include "test_todofile.moc"
