// The diary's month files, their scrambled form and the password record,
// on real files in a temporary data directory.

#include "common/diary.h"
#include "common/diarypassword.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include "support/crlftext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kv;
using kv::test::crlf;
using namespace kv::diary;

namespace {

// The diary code works on CP932 bytes, so expected values written as Unicode literals go through
// this conversion before they are compared.
QByteArray sj(const QString &s)
{
    return toCp932(s);
}

// A month file's bytes in the scrambled form, line by line.
QByteArray convertForTest(const QByteArray &plain, bool scramble)
{
    QByteArray out;
    for (const QByteArray &line : splitLines(plain)) {
        out += scramble ? scrambleLine(line) : line;
        out += "\r\n";
    }
    return out;
}

} // namespace

class TestDiary : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_tmp = nullptr;
    // Root of the data directory, set anew by init(); the month files, the per-day files and
    // DIARY.PWD lie in its DIARY folder.
    QString m_data;

    QString monthPath(int y, int m) const { return m_data + QStringLiteral("/DIARY/") + monthFileName(y, m); }
    // Puts raw bytes in place of the month file, so that a test can start from contents saveDay()
    // would not write itself. The file closes when f goes out of scope, so the bytes are on disk
    // before the caller loads them.
    void writeMonth(int y, int m, const QByteArray &bytes)
    {
        QDir().mkpath(m_data + QStringLiteral("/DIARY"));
        QFile f(monthPath(y, m));
        // A failed check returns from this helper alone; the calling test is marked as failed but
        // runs on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be read gives the marker text, so a comparison fails with a readable
    // message instead of touching an empty optional.
    QByteArray month(int y, int m) const { return readWholeFile(monthPath(y, m)).value_or("<missing>"); }
    // Loads a day and saves text for it, as the panel does.
    bool save(const QDate &d, const QString &text, bool locked)
    {
        // The load comes first because saveDay() rebuilds the month from the LoadedDay: the bytes
        // before and after the entry are taken from there.
        return saveDay(m_data, loadDay(m_data, d), text, locked);
    }

private slots:
    void init()
    {
        m_tmp = new QTemporaryDir;
        m_data = m_tmp->path();
    }
    void cleanup() { delete m_tmp; }

    void namesAndDateLine()
    {
        QCOMPARE(monthFileName(1997, 3), QStringLiteral("KV9703.TXT"));
        QCOMPARE(dayFileName(QDate(2026, 12, 5)), QStringLiteral("KV261205.txt"));
        QCOMPARE(dateKey(QDate(1997, 3, 5)), QByteArray("97/03/05"));
        QCOMPARE(dateLine(QDate(1997, 3, 5)), sj(QStringLiteral("97/03/05 (水)")));
        QCOMPARE(dateLine(QDate(2026, 12, 20)), sj(QStringLiteral("26/12/20 (日)")));
        QCOMPARE(dateLine(QDate(2026, 12, 19)), sj(QStringLiteral("26/12/19 (土)")));
    }

    void dateLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isDate");
        QTest::addRow("the written form") << sj(QStringLiteral("97/03/05 (水)")) << true;
        QTest::addRow("a date typed into a text") << QByteArray("12/34/56") << true;
        QTest::addRow("any characters around the slashes") << QByteArray("ab/cd/") << true;
        QTest::addRow("slashes counted in characters, not bytes") << sj(QStringLiteral("日本/語で/")) << true;
        QTest::addRow("a slash in the trail byte position is no slash") << sj(QStringLiteral("日/")) << false;
        // A lead byte without its trail reads as one "・", and a save writes
        // it so: counted as a pair, this line of a day's text became a date
        // line when the day was saved.
        QTest::addRow("a lead byte without a trail byte is a character of its own") << QByteArray("A\x82/BC/") << true;
        QTest::addRow("a lead byte and its trail byte are one") << QByteArray("\x82\x9f"
                                                                              "A/BC/")
                                                                << true;
        QTest::addRow("a lead byte before 0x7F takes it not") << QByteArray("A\x82\x7f/BC/") << false;
        // Scrambled, the 0x7F after the lead byte becomes a lead byte of
        // its own: the line is walked as the plain line it stands for.
        QTest::addRow("a lead byte before 0x7F, then a slash") << QByteArray("\x82"
                                                                             "0\x82\x7f"
                                                                             "/BC/")
                                                               << false;
        QTest::addRow("a lead byte alone, then 0xFD") << QByteArray("\x82\xfd/ab/") << true;
        QTest::addRow("too short") << QByteArray("12/34") << false;
        QTest::addRow("one-digit parts") << QByteArray("1/2/3") << false;
        QTest::addRow("empty") << QByteArray() << false;
    }
    void dateLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, isDate);
        QCOMPARE(isDateLine(line), isDate);
        // The scrambled line reads as the line it stands for.
        QCOMPARE(isDateLine(scrambleLine(line), true), isDate);
    }

    void scrambleRaisesDoubleByteCodesOnly()
    {
        // Byte layout: the ASCII start takes 0 to 9, 水 10 and 11, the bracket 12, the one-byte ｱ
        // 13, then blank, abc and blank up to 18, and 漢字 from 19 on.
        const QByteArray plain = sj(QStringLiteral("97/03/05 (水)ｱ abc 漢字"));
        const QByteArray s = scrambleLine(plain);
        QCOMPARE(s.left(10), plain.left(10));
        // 水 is 0x9085: scrambled 0x9087.
        QCOMPARE(quint8(s[10]), quint8(0x90));
        QCOMPARE(quint8(s[11]), quint8(0x85 + kDiaryTextOffset));
        // The half-width ｱ is a single byte above 0x7F; it must not be taken for a lead byte, or
        // the blank behind it would be shifted.
        QCOMPARE(s.mid(13, 6), plain.mid(13, 6)); // ｱ, blank, abc, blank
        QVERIFY(s != plain);
        QCOMPARE(unscrambleLine(s), plain);
        // The first 13 bytes are the date line up to its closing bracket. The digits look the same
        // in both forms, so the weekday character is what tells a scrambled line from a plain one.
        QVERIFY(hasScrambledWeekday(s.left(13)));
        QVERIFY(!hasScrambledWeekday(plain));
    }

    void damagedBytesSurviveBothWays()
    {
        // A lead byte at the line's end, a pair whose trail would overflow,
        // and bytes that would become a line end.
        const QByteArray bad("\x88\xFF"
                             "a\x88\x0C"
                             "b\x88\x0F\x81",
                             9);
        QCOMPARE(unscrambleLine(scrambleLine(bad)), bad);
        QVERIFY(!scrambleLine(bad).contains('\n'));
        QVERIFY(!unscrambleLine(bad).contains('\r'));
    }

    void newEntryGoesAtTheEndAndTheListSortsByDay()
    {
        QVERIFY(save(QDate(1997, 3, 20), QStringLiteral("二十日の日記\n"), false));
        QVERIFY(save(QDate(1997, 3, 5), QStringLiteral("五日\n二行目"), false));
        // The file keeps the order of saving, 20 before 5. The text saved without a final line end
        // has gained one, and a single empty line closes the file.
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/20 (木)\n二十日の日記\n97/03/05 (水)\n五日\n二行目\n\n")));
        const QList<ListItem> items = monthList(m_data, 1997, 3);
        QCOMPARE(items.size(), 2);
        // An item joins the date line, a blank and the first line of the text; the second line
        // does not show.
        QCOMPARE(items[0].text, QStringLiteral("97/03/05 (水) 五日"));
        QCOMPARE(items[0].date, QDate(1997, 3, 5));
        QCOMPARE(items[1].text, QStringLiteral("97/03/20 (木) 二十日の日記"));
        // A day with an entry keeps its place.
        QVERIFY(save(QDate(1997, 3, 20), QStringLiteral("書き直し\n"), false));
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/20 (木)\n書き直し\n97/03/05 (水)\n五日\n二行目\n\n")));
    }

    void aDayLoadsAlikeWhateverTheFilesLineEnds_data()
    {
        // The same lines ended with CR LF (as the program writes them), with
        // LF, and with both in turn: the day's text and the parts of the
        // month around it (in CR LF lines) are the same.
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("scrambled");
        QTest::addColumn<QString>("text");
        const QString three = QStringLiteral("97/03/01 (土)\n一日\n97/03/02 (日)\n二日\n\n続き\n97/03/03 (月)\n三日\n");
        QTest::addRow("in the middle") << three << 2 << false << QStringLiteral("二日\n\n続き\n");
        QTest::addRow("the last, before the closing empty line")
            << three + u'\n' << 3 << false << QStringLiteral("三日\n");
        QTest::addRow("the last, no closing empty line") << three << 3 << false << QStringLiteral("三日\n");
        QTest::addRow("missing, closing empty line") << three + u'\n' << 9 << false << QString();
        QTest::addRow("missing") << three << 9 << false << QString();
        QTest::addRow("the first") << three << 1 << false << QStringLiteral("一日\n");
        QTest::addRow("words behind the date") << QStringLiteral("97/03/05 会議\n資料\n97/03/06 (木)\n六日\n") << 5
                                               << false << QStringLiteral("会議\n資料\n");
        QTest::addRow("its key inside a line of another day")
            << QStringLiteral("97/03/01 (土)\nメモ 97/03/05 の件\n97/03/05 (水)\n五日\n") << 5 << false
            << QStringLiteral("五日\n");
        QTest::addRow("its date typed at the start of another day's line")
            << QStringLiteral("97/03/01 (土)\n97/03/05 (祝)\n打った\n97/03/05 (水)\n五日\n") << 5 << false
            << QStringLiteral("打った\n");
        QTest::addRow("a date line alone, the file's last line")
            << QStringLiteral("97/03/01 (土)\n一日\n97/03/05 (水)") << 5 << false << QString();
        QTest::addRow("a date line right before the next")
            << QStringLiteral("97/03/05 (水)\n97/03/06 (木)\n六日\n\n") << 5 << false << QString();
        QTest::addRow("one empty line") << QStringLiteral("\n") << 5 << false << QString();
        QTest::addRow("scrambled") << three + u'\n' << 2 << true << QStringLiteral("二日\n\n続き\n");
    }
    void aDayLoadsAlikeWhateverTheFilesLineEnds()
    {
        QFETCH(QString, lines);
        QFETCH(int, day);
        QFETCH(bool, scrambled);
        QFETCH(QString, text);
        QByteArray plain = sj(lines);
        const bool endsLine = plain.endsWith('\n');
        QList<QByteArray> split = plain.split('\n');
        if (endsLine)
            split.removeLast();
        if (scrambled) {
            for (QByteArray &l : split)
                l = scrambleLine(l);
        }
        const auto joined = [&](int style) {
            QByteArray out;
            for (qsizetype i = 0; i < split.size(); ++i) {
                out += split[i];
                if (i + 1 < split.size() || endsLine)
                    out += (style == 0 || (style == 2 && i % 2)) ? "\r\n" : "\n";
            }
            return out;
        };
        const QDate date(1997, 3, day);
        std::optional<LoadedDay> first;
        for (int style : {0, 1, 2}) {
            writeMonth(1997, 3, joined(style));
            const LoadedDay d = loadDay(m_data, date);
            QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
            QCOMPARE(d.text, text);
            QCOMPARE(d.fileScrambled, scrambled);
            if (!first) {
                first = d;
                continue;
            }
            QCOMPARE(d.before().toByteArray(), first->before().toByteArray());
            QCOMPARE(d.after().toByteArray(), first->after().toByteArray());
        }
    }

    void loadingGivesTheDaysTextAndKeepsTheRest()
    {
        const QByteArray file
            = crlf(QStringLiteral("97/03/01 (土)\n一日\n97/03/02 (日)\n二日\n\n二日の続き\n97/03/03 (月)\n三日\n\n"));
        writeMonth(1997, 3, file);
        const LoadedDay d = loadDay(m_data, QDate(1997, 3, 2));
        QCOMPARE(d.text, QStringLiteral("二日\n\n二日の続き\n"));
        QCOMPARE(d.before().toByteArray(), crlf(QStringLiteral("97/03/01 (土)\n一日\n")));
        QCOMPARE(d.after().toByteArray(), crlf(QStringLiteral("97/03/03 (月)\n三日\n\n")));
        // Saving it unchanged writes the file back byte for byte.
        QVERIFY(saveDay(m_data, d, d.text, false));
        QCOMPARE(month(1997, 3), file);
        // A day without an entry loads empty, with the whole file but its
        // closing empty line before it; it is added at the end.
        const LoadedDay none = loadDay(m_data, QDate(1997, 3, 9));
        QVERIFY(none.text.isEmpty());
        QCOMPARE(none.before().toByteArray(), file.chopped(2));
        QVERIFY(saveDay(m_data, none, QStringLiteral("九日"), false));
        QCOMPARE(month(1997, 3), file.chopped(2) + crlf(QStringLiteral("97/03/09 (日)\n九日\n\n")));
    }

    // The last entry removed with the lock on: nothing is left that tells
    // the month's form, so what is left (lines of no entry) is written
    // plain and reads back as it was, never as scrambled bytes.
    void lockedMonthWithoutEntriesIsWrittenPlain()
    {
        const QByteArray file = crlf(QStringLiteral("メモ書き\n12/34/56\n97/03/02 (日)\n二日\n\n"));
        writeMonth(1997, 3, file);
        QVERIFY(save(QDate(1997, 3, 2), QString(), true));
        const QByteArray left = month(1997, 3);
        QCOMPARE(left, crlf(QStringLiteral("メモ書き\n12/34/56\n\n")));
        QVERIFY(!readMonthFile(monthPath(1997, 3)).scrambled);
        // With an entry left, the lock still scrambles the month.
        QVERIFY(save(QDate(1997, 3, 5), QStringLiteral("五日"), true));
        QVERIFY(readMonthFile(monthPath(1997, 3)).scrambled);
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 5)).text, QStringLiteral("五日\n"));
    }

    void blankLinesOfOtherDaysStay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("day");
        QTest::addRow("blank lines ahead of the first entry, another day saved")
            << QStringLiteral("\n\n97/03/01 (土)\n一日\n\n") << 2;
        QTest::addRow("blank lines ahead of the first entry, that day saved")
            << QStringLiteral("\n\n97/03/01 (土)\n一日\n\n") << 1;
        QTest::addRow("the last day's text ends in blank lines, another day saved")
            << QStringLiteral("97/03/01 (土)\n一日\n\n\n\n") << 2;
        QTest::addRow("only blank lines") << QStringLiteral("\n\n\n") << 2;
    }
    void blankLinesOfOtherDaysStay()
    {
        // Once each save took one of them away: saving a day unchanged
        // changed lines that belong to no day or to another one.
        QFETCH(QString, file);
        QFETCH(int, day);
        writeMonth(1997, 3, crlf(file));
        const QDate d(1997, 3, day);
        QVERIFY(save(d, loadDay(m_data, d).text, false));
        const QByteArray once = month(1997, 3);
        QVERIFY(save(d, loadDay(m_data, d).text, false));
        QCOMPARE(month(1997, 3), once);
        if (day == 2)
            QCOMPARE(once, crlf(file));
    }

    void blankLinesEndingADayStay()
    {
        // A new day at the end of the month, and the same day saved again:
        // its own blank lines are no closing line of the month.
        const QString text = QStringLiteral("一日\n\n\n");
        QVERIFY(save(QDate(1997, 3, 1), text, false));
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 1)).text, text);
        QVERIFY(save(QDate(1997, 3, 1), text, false));
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/01 (土)\n一日\n\n\n\n")));
        QVERIFY(save(QDate(1997, 3, 2), text, false));
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 1)).text, text);
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 2)).text, text);
    }

    void aTypedDateWithoutWordsAddsNoLine()
    {
        writeMonth(1997, 3, crlf(QStringLiteral("97/03/01   \n一日\n\n")));
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 1)).text, QStringLiteral("一日\n"));
    }

    void removingTheDateLineThatToldThePlainFormKeepsIt_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addRow("lock off") << false;
        // Once the rest was scrambled: the typed line, raised once more,
        // told nothing, the month read back as plain and the 7th's text
        // as scrambled bytes.
        QTest::addRow("lock on") << true;
    }
    void removingTheDateLineThatToldThePlainFormKeepsIt()
    {
        // 0x8BE2 is 金 raised by the scrambling offset: a line typed into
        // the 7th's entry that looks like a scrambled date line.
        QFETCH(bool, locked);
        const QByteArray typed = QByteArray("27/03/20 (\x8b\xe2)");
        const QByteArray file = sj(QStringLiteral("26/03/05 (木)\r\n五日\r\n26/03/07 メモ\r\n")) + typed + "\r\n\r\n";
        writeMonth(2026, 3, file);
        QVERIFY(!readMonthFile(monthPath(2026, 3)).scrambled);
        QVERIFY(save(QDate(2026, 3, 5), QString(), locked));
        QVERIFY(!readMonthFile(monthPath(2026, 3)).scrambled);
        QCOMPARE(month(2026, 3), sj(QStringLiteral("26/03/05 (木)\r\n26/03/07 メモ\r\n")) + typed + "\r\n\r\n");
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 5)).text, QString());
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 7)).text, QStringLiteral("メモ\n"));
    }

    void aKeptDateLineGoesAheadOfALineThatToldTheOtherForm()
    {
        // Unlocked, the 20th's date line (a character typed there, 0x8BE2,
        // is 金 raised) reads as the scrambled form of its own weekday and
        // comes first: the 14th's kept date line at the end told nothing,
        // and every day read back as scrambled. Put ahead of the first
        // entry, it must not take the note ahead of that into the 14th.
        const QByteArray note = sj(QStringLiteral("メモ\r\n"));
        const QByteArray plain
            = QByteArray("26/03/20 (\x8b\xe2)\r\n") + sj(QStringLiteral("二十日\r\n26/03/01 (日)\r\n一日\r\n\r\n"));
        const QByteArray kept = note + sj(QStringLiteral("26/03/14 (土)\r\n")) + plain;
        writeMonth(2026, 3, convertForTest(note + plain, true));
        QVERIFY(readMonthFile(monthPath(2026, 3)).scrambled);
        QVERIFY(save(QDate(2026, 3, 14), QString(), false));
        QVERIFY(!readMonthFile(monthPath(2026, 3)).scrambled);
        QCOMPARE(month(2026, 3), kept);
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 1)).text, QStringLiteral("一日\n"));
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 20)).text, QStringLiteral("二十日\n"));
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 14)).text, QString());
        // Saved again, the month stays.
        QVERIFY(save(QDate(2026, 3, 14), QString(), false));
        QCOMPARE(month(2026, 3), kept);
    }

    void aDaysEntryGoesAheadOfALineThatToldTheOtherForm()
    {
        // The same with text: unlocked, the 14th's date line behind the
        // 20th's told nothing, and the month read back as scrambled.
        const QByteArray plain
            = QByteArray("26/03/20 (\x8b\xe2)\r\n") + sj(QStringLiteral("二十日\r\n26/03/01 (日)\r\n一日\r\n\r\n"));
        writeMonth(2026, 3, convertForTest(plain, true));
        QVERIFY(readMonthFile(monthPath(2026, 3)).scrambled);
        QVERIFY(save(QDate(2026, 3, 14), QStringLiteral("十四日"), false));
        QVERIFY(!readMonthFile(monthPath(2026, 3)).scrambled);
        QCOMPARE(month(2026, 3), sj(QStringLiteral("26/03/14 (土)\r\n十四日\r\n")) + plain);
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 14)).text, QStringLiteral("十四日\n"));
        QCOMPARE(loadDay(m_data, QDate(2026, 3, 1)).text, QStringLiteral("一日\n"));
    }

    void emptyTextRemovesTheEntry()
    {
        writeMonth(1997, 3, crlf(QStringLiteral("97/03/01 (土)\n一日\n97/03/02 (日)\n二日\n\n")));
        QVERIFY(save(QDate(1997, 3, 1), QString(), false));
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/02 (日)\n二日\n\n")));
        QVERIFY(save(QDate(1997, 3, 2), QString(), false));
        // Removing the last entry leaves the month file in place, holding just its closing empty
        // line.
        QCOMPARE(month(1997, 3), QByteArray("\r\n"));
    }

    void aTypedDateLineStartsAnEntryAndLosesNothing()
    {
        QVERIFY(save(QDate(1997, 3, 5), QStringLiteral("前半\n12/34/56\n後半\n"), false));
        // Read again, the typed line ends the day's text; it and the lines
        // behind it stay in the file.
        const LoadedDay d = loadDay(m_data, QDate(1997, 3, 5));
        // 12/34/56 passes as a date line, so the entry ends in front of it, and the rest is
        // carried in the after part and written back by the next save.
        QCOMPARE(d.text, QStringLiteral("前半\n"));
        QVERIFY(saveDay(m_data, d, QStringLiteral("前半を直した\n"), false));
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/05 (水)\n前半を直した\n12/34/56\n後半\n\n")));
        const QList<ListItem> items = monthList(m_data, 1997, 3);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[1].text, QStringLiteral("12/34/56 後半"));
        // There is no month 34, so the item has no valid date, yet it is still listed and its text
        // stays visible.
        QVERIFY(!items[1].date.isValid());
    }

    void aDateTypedWithTextBehindItIsKeptWhenItsDayIsSaved()
    {
        QVERIFY(save(QDate(1997, 3, 1), QStringLiteral("一日\n97/03/07 会議の準備\n資料\n"), false));
        LoadedDay d = loadDay(m_data, QDate(1997, 3, 7));
        QCOMPARE(d.text, QStringLiteral("会議の準備\n資料\n"));
        QVERIFY(saveDay(m_data, d, d.text + QStringLiteral("作った\n"), false));
        QCOMPARE(month(1997, 3),
                 crlf(QStringLiteral("97/03/01 (土)\n一日\n97/03/07 (金)\n会議の準備\n資料\n作った\n\n")));
    }

    void dateLineAsTheLastLineLoadsEmpty()
    {
        writeMonth(1997, 3, crlf(QStringLiteral("97/03/01 (土)\n一日\n97/03/02 (日)")));
        // The file ends right after the date line, without a line end, so there is nothing to read
        // behind it.
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 2)).text, QString());
        // A last line with text belongs to its day.
        writeMonth(1997, 3, crlf(QStringLiteral("97/03/01 (土)\n最後の行")));
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 1)).text, QStringLiteral("最後の行\n"));
    }

    void emptyFirstLineIsListed()
    {
        writeMonth(1997, 3, crlf(QStringLiteral("97/03/04 (火)\n\n97/03/05 (水)\n")));
        const QList<ListItem> items = monthList(m_data, 1997, 3);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].text, QStringLiteral("97/03/04 (火) "));
        QCOMPARE(items[1].text, QStringLiteral("97/03/05 (水) "));
    }

    void lockScramblesTheWholeMonthOnly()
    {
        QVERIFY(save(QDate(1997, 3, 1), QStringLiteral("一日の日記\n"), false));
        QVERIFY(save(QDate(1997, 4, 1), QStringLiteral("四月\n"), false));
        const QByteArray april = month(1997, 4);
        QVERIFY(save(QDate(1997, 3, 2), QStringLiteral("二日\n"), true));
        const QByteArray march = month(1997, 3);
        QVERIFY(!march.contains(sj(QStringLiteral("一日の日記"))));
        QVERIFY(march.startsWith("97/03/01 ("));
        QByteArray expected;
        for (const QString &l : {QStringLiteral("97/03/01 (土)"), QStringLiteral("一日の日記"),
                                 QStringLiteral("97/03/02 (日)"), QStringLiteral("二日"), QString()})
            expected += scrambleLine(sj(l)) + "\r\n";
        QCOMPARE(march, expected);
        QCOMPARE(month(1997, 4), april);
        // Both forms load and list, whatever the lock.
        QCOMPARE(loadDay(m_data, QDate(1997, 3, 1)).text, QStringLiteral("一日の日記\n"));
        QVERIFY(loadDay(m_data, QDate(1997, 3, 1)).fileScrambled);
        QCOMPARE(loadDay(m_data, QDate(1997, 4, 1)).text, QStringLiteral("四月\n"));
        QCOMPARE(monthList(m_data, 1997, 3).first().text, QStringLiteral("97/03/01 (土) 一日の日記"));
        QVERIFY(readEntries(m_data, 1997, 3)[1].searchText().contains(QStringLiteral("二日")));
        // Lifting the lock and saving a day makes the month plain again.
        QVERIFY(save(QDate(1997, 3, 2), QStringLiteral("二日\n"), false));
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/01 (土)\n一日の日記\n97/03/02 (日)\n二日\n\n")));
    }

    void olderPerDayFileIsTakenOverThenDeleted()
    {
        QDir().mkpath(m_data + QStringLiteral("/DIARY"));
        const QString older = m_data + QStringLiteral("/DIARY/KV970305.txt");
        {
            // The inner block closes the file, and so writes it out, before loadDay() reads it.
            QFile f(older);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(crlf(QStringLiteral("古い日記\n")));
        }
        writeMonth(1997, 3, crlf(QStringLiteral("97/03/05 (水)\n月のファイル\n\n")));
        LoadedDay d = loadDay(m_data, QDate(1997, 3, 5));
        QVERIFY(d.takenOver);
        // When both files hold text for the day, the older file's text comes first and the month's
        // entry follows.
        QCOMPARE(d.text, QStringLiteral("古い日記\n月のファイル\n"));
        QVERIFY(saveDay(m_data, d, d.text, false));
        // The older file goes once the month holds its text; loading alone does not make it
        // superfluous.
        QVERIFY(!QFile::exists(older));
        QCOMPARE(month(1997, 3), crlf(QStringLiteral("97/03/05 (水)\n古い日記\n月のファイル\n\n")));
    }

    // Folder and files of other letter cases are found (also the older
    // per-day file, which is looked for among the folder's entries).
    void filesOfAnotherLetterCaseAreFound()
    {
        QDir().mkpath(m_data + QStringLiteral("/diary"));
        QVERIFY(writeFileAtomic(m_data + QStringLiteral("/diary/kv970305.TXT"), crlf(QStringLiteral("古い日記\n"))));
        QVERIFY(writeFileAtomic(m_data + QStringLiteral("/diary/kv9703.txt"),
                                crlf(QStringLiteral("97/03/05 (水)\n月のファイル\n\n"))));
        const LoadedDay d = loadDay(m_data, QDate(1997, 3, 5));
        QVERIFY(d.takenOver);
        QCOMPARE(d.text, QStringLiteral("古い日記\n月のファイル\n"));
        QVERIFY(saveDay(m_data, d, d.text + QStringLiteral("追記\n"), false));
        QVERIFY(!QFile::exists(m_data + QStringLiteral("/diary/kv970305.TXT")));
        QCOMPARE(readWholeFile(m_data + QStringLiteral("/diary/kv9703.txt")).value(),
                 crlf(QStringLiteral("97/03/05 (水)\n古い日記\n月のファイル\n追記\n\n")));
        QCOMPARE(QDir(m_data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"diary"_qs});
    }

    // A month of other line ends (an editor's, a file without its last CR
    // LF) loads as its CR LF form does, and a save writes that form.
    void monthOfOtherLineEndsLoadsAsItsCrLfForm_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray crlfMonth
            = crlf(QStringLiteral("97/03/01 (土)\n一日\n97/03/02 (日)\n二日\n続き\n97/03/03 (月)\n三日\n"));
        QTest::newRow("no final CR LF") << crlfMonth.chopped(2);
        QTest::newRow("LF") << QByteArray(crlfMonth).replace("\r\n", "\n");
        QTest::newRow("lone CR") << QByteArray(crlfMonth).replace("\r\n", "\r");
        QTest::newRow("one LF among CR LF") << QByteArray(crlfMonth).replace("一日\r\n", "一日\n");
    }
    void monthOfOtherLineEndsLoadsAsItsCrLfForm()
    {
        QFETCH(QByteArray, file);
        const QByteArray crlfMonth
            = crlf(QStringLiteral("97/03/01 (土)\n一日\n97/03/02 (日)\n二日\n続き\n97/03/03 (月)\n三日\n"));
        for (int day : {1, 2, 3, 9}) {
            writeMonth(1997, 3, crlfMonth);
            const LoadedDay want = loadDay(m_data, QDate(1997, 3, day));
            writeMonth(1997, 3, file);
            const LoadedDay got = loadDay(m_data, QDate(1997, 3, day));
            QCOMPARE(got.text, want.text);
            QCOMPARE(got.before().toByteArray(), want.before().toByteArray());
            QCOMPARE(got.after().toByteArray(), want.after().toByteArray());
            QVERIFY(saveDay(m_data, got, got.text, false));
            const QByteArray saved = month(1997, 3);
            writeMonth(1997, 3, crlfMonth);
            QVERIFY(saveDay(m_data, want, want.text, false));
            QCOMPARE(saved, month(1997, 3));
        }
    }

    void olderPerDayFileStaysWhenTheMonthCannotBeWritten()
    {
        QDir().mkpath(m_data + QStringLiteral("/DIARY"));
        const QString older = m_data + QStringLiteral("/DIARY/KV970306.txt");
        {
            QFile f(older);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(crlf(QStringLiteral("古い日記\n")));
        }
        // A directory where the month file should be: no write can replace it.
        QVERIFY(QDir().mkpath(monthPath(1997, 3)));
        const LoadedDay d = loadDay(m_data, QDate(1997, 3, 6));
        QString error;
        QVERIFY(!saveDay(m_data, d, d.text, false, &error));
        QVERIFY(!error.isEmpty());
        // The older file is still the sole copy of the text, so a failed save has to leave it
        // alone.
        QVERIFY(QFile::exists(older));
        QVERIFY(QFileInfo(monthPath(1997, 3)).isDir());
    }

    void saveIntoAMissingDataDirectoryFails()
    {
        const QString missing = m_data + QStringLiteral("/file");
        QFile f(missing);
        QVERIFY(f.open(QIODevice::WriteOnly)); // a file where the directory should be
        f.close();
        QString error;
        QVERIFY(!saveDay(missing, loadDay(missing, QDate(1997, 3, 6)), QStringLiteral("x"), false, &error));
        QVERIFY(!error.isEmpty());
    }

    void garbageMonthFileReadsWithoutHarm()
    {
        // 7919 is odd, so its multiples run through all 256 byte values before they repeat; the
        // 4096 bytes hold each value 16 times, line ends and lead bytes among them.
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) & 0xFF));
        // The date line breaks off inside the weekday, with a lead byte that has no trail; it
        // still has to count as the entry for 5 March.
        junk.append("\r\n97/03/05 (\x81");
        writeMonth(1997, 3, junk);
        const LoadedDay d = loadDay(m_data, QDate(1997, 3, 5));
        QCOMPARE(monthList(m_data, 1997, 3).size(), 1);
        QVERIFY(saveDay(m_data, d, QStringLiteral("新しい\n"), true));
        // The damaged bytes ahead of the entry come back as they were.
        const LoadedDay again = loadDay(m_data, QDate(1997, 3, 5));
        QCOMPARE(again.text, QStringLiteral("新しい\n"));
    }

    // The form of a month is judged by what the program writes, never by
    // text a user typed: every row is read, saved in its own form without
    // a change and read again, and must come out byte for byte.
    void monthFormAndRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("scrambled");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("text");
        const QDate d5(2026, 3, 5);
        const QDate d6(2026, 3, 6);
        const QByteArray holiday = "26/03/20 (" + sj(QStringLiteral("祝")) + ")";
        const QByteArray plainMonth = dateLine(d5) + "\r\n" + sj(QStringLiteral("今日")) + "\r\n" + holiday + "\r\n"
                                      + sj(QStringLiteral("続き")) + "\r\n" + dateLine(d6) + "\r\n"
                                      + sj(QStringLiteral("六日の日記")) + "\r\n\r\n";
        QTest::addRow("a date line typed with 祝 in a plain month")
            << plainMonth << false << d6 << QStringLiteral("六日の日記\n");
        QTest::addRow("the same month written with the lock on")
            << convertForTest(plainMonth, true) << true << d6 << QStringLiteral("六日の日記\n");
        // 九 is 金 raised by the offset: a scrambled Friday, typed by hand.
        const QByteArray twin = "26/03/20 (" + sj(QStringLiteral("九")) + ")";
        QTest::addRow("a typed line that looks like a scrambled Friday, behind a plain date line")
            << dateLine(d5) + "\r\n" + twin + "\r\n" + dateLine(d6) + "\r\n" + sj(QStringLiteral("平文")) + "\r\n\r\n"
            << false << d6 << QStringLiteral("平文\n");
        QTest::addRow("only typed date lines with no weekday: plain")
            << holiday + "\r\n" + sj(QStringLiteral("祝日")) + "\r\n\r\n"
            << false << QDate(2026, 3, 21) << QString();
        QTest::addRow("a month of 1997 written on Windows, locked")
            << convertForTest(dateLine(QDate(1997, 3, 5)) + "\r\n" + sj(QStringLiteral("水曜の日記")) + "\r\n\r\n",
                              true)
            << true << QDate(1997, 3, 5) << QStringLiteral("水曜の日記\n");
        QTest::addRow("a scrambled month whose first date line carries a wrong weekday")
            << convertForTest(QByteArray("26/03/05 (") + sj(QStringLiteral("月")) + ")\r\n" + sj(QStringLiteral("五日"))
                                  + "\r\n" + dateLine(d6) + "\r\n" + sj(QStringLiteral("六日")) + "\r\n\r\n",
                              true)
            << true << d6 << QStringLiteral("六日\n");
    }
    void monthFormAndRoundTrip()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, scrambled);
        QFETCH(QDate, day);
        QFETCH(QString, text);
        writeMonth(day.year(), day.month(), file);
        QCOMPARE(isScrambledFile(splitLines(file)), scrambled);
        const LoadedDay loaded = loadDay(m_data, day);
        QCOMPARE(loaded.fileScrambled, scrambled);
        QCOMPARE(loaded.text, text);
        QVERIFY(saveDay(m_data, loaded, loaded.text, scrambled));
        QCOMPARE(month(day.year(), day.month()), file);
        // Every other entry reads as it did, in either form.
        for (const Entry &e : readEntries(m_data, day.year(), day.month()))
            QVERIFY2(!e.searchText().contains(QChar(0xFFFD)), qPrintable(e.searchText()));
    }

    void aTypedHolidayLineNeverScramblesTheMonth()
    {
        const QDate d5(2026, 3, 5);
        const QDate d6(2026, 3, 6);
        QVERIFY(save(d6, QStringLiteral("六日の日記\n"), false));
        QVERIFY(save(d5, QStringLiteral("今日\n26/03/20 (祝)\n続き\n"), false));
        const QByteArray written = month(2026, 3);
        QCOMPARE(loadDay(m_data, d6).text, QStringLiteral("六日の日記\n"));
        QCOMPARE(loadDay(m_data, d5).text, QStringLiteral("今日\n"));
        // A save with the lock off leaves every other entry's bytes alone.
        QVERIFY(save(d6, QStringLiteral("六日の日記\n追記\n"), false));
        QVERIFY(save(d6, QStringLiteral("六日の日記\n"), false));
        QCOMPARE(month(2026, 3), written);
    }

    void saveKeepsWhatWasWrittenSinceTheDayWasLoaded()
    {
        const QDate d1(2026, 4, 1);
        QVERIFY(save(QDate(2026, 4, 3), QStringLiteral("三日\n"), false));
        const LoadedDay opened = loadDay(m_data, d1);
        // Another copy of the data (a sync, an editor) adds a day and
        // changes another while day 1 is open.
        QByteArray now = month(2026, 4);
        now.replace(sj(QStringLiteral("三日")), sj(QStringLiteral("三日を直した")));
        now.chop(2);
        now += dateLine(QDate(2026, 4, 2)) + "\r\n" + sj(QStringLiteral("外から")) + "\r\n\r\n";
        writeMonth(2026, 4, now);
        QVERIFY(saveDay(m_data, opened, QStringLiteral("一日\n"), false));
        QCOMPARE(loadDay(m_data, QDate(2026, 4, 2)).text, QStringLiteral("外から\n"));
        QCOMPARE(loadDay(m_data, QDate(2026, 4, 3)).text, QStringLiteral("三日を直した\n"));
        QCOMPARE(loadDay(m_data, d1).text, QStringLiteral("一日\n"));
        QCOMPARE(month(2026, 4), now.chopped(2) + dateLine(d1) + "\r\n" + sj(QStringLiteral("一日")) + "\r\n\r\n");
    }

    void fullYearWindow_data()
    {
        QTest::addColumn<int>("yy");
        QTest::addColumn<int>("full");
        QTest::addRow("97 is 1997") << 97 << 1997;
        QTest::addRow("46 is 2046") << 46 << 2046;
        // Seen from 2026 the window runs from 1947 to 2046: 46 lies 20 years ahead and is
        // accepted, while 47 would be 21 ahead and falls back a century.
        QTest::addRow("47 is 1947") << 47 << 1947;
        QTest::addRow("0 is 2000") << 0 << 2000;
    }
    void fullYearWindow()
    {
        QFETCH(int, yy);
        QFETCH(int, full);
        // The reference year is passed in, so the result does not change with the clock of the
        // machine.
        QCOMPARE(fullYear(yy, 2026), full);
    }

    // --- the password record ---

    void hashedRecordChecksAndHidesThePassword()
    {
        const QByteArray rec = makePasswordRecord("secret42");
        QCOMPARE(recordKind(rec), RecordKind::Hashed);
        QCOMPARE(rec.size(), 32 + 1 + 64);
        QVERIFY(!rec.contains("secret42"));
        QVERIFY(rec != makePasswordRecord("secret42")); // a fresh salt each time
        QVERIFY(checkPassword(rec, "secret42"));
        QVERIFY(!checkPassword(rec, "secret43"));
        QVERIFY(writePasswordRecord(m_data, rec));
        const QByteArray file = *readWholeFile(m_data + QStringLiteral("/DIARY/DIARY.PWD"));
        QCOMPARE(file, rec + "\r\n");
        QCOMPARE(readPasswordRecord(m_data), rec);
        QCOMPARE(QFileInfo(m_data + QStringLiteral("/DIARY/DIARY.PWD")).permissions()
                     & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }

    void records_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("matches");
        const QByteArray older = olderRecord("abc09");
        QTest::addRow("the older form, right") << older << QByteArray("abc09") << true;
        QTest::addRow("the older form, wrong") << older << QByteArray("abc08") << false;
        QTest::addRow("the older form, prefix") << older << QByteArray("abc0") << false;
        QTest::addRow("empty record matches only empty") << QByteArray() << QByteArray() << true;
        QTest::addRow("empty record, something typed") << QByteArray() << QByteArray("x") << false;
        QTest::addRow("digest of the wrong length")
            << QByteArray("00112233445566778899aabbccddeeff:abcd") << QByteArray("abcd") << false;
        // Written by another PBKDF2-HMAC-SHA256 (salt 00..0f, 600,000 rounds):
        // the file's digest is the standard one, byte for byte.
        const QByteArray foreign("000102030405060708090a0b0c0d0e0f:"
                                 "c1545c7fe896280ce9cfd5ab581af5f74c06c07abb6e417ec8c44bf67a1f93f7");
        QTest::addRow("a hashed record made elsewhere, right") << foreign << QByteArray("nikki2024") << true;
        QTest::addRow("a hashed record made elsewhere, wrong") << foreign << QByteArray("nikki2025") << false;
        QTest::addRow("ascii garbage") << QByteArray("hello world") << QByteArray("hello world") << false;
        QTest::addRow("binary garbage") << QByteArray("\x81\x00\xFF\x10", 4) << QByteArray("a") << false;
    }
    void records()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, typed);
        QFETCH(bool, matches);
        QCOMPARE(checkPassword(record, typed), matches);
    }

    // Without the hashing library a hashed record cannot be checked: that is
    // said, never taken for a wrong password; the older form needs no
    // library and still opens.
    void missingHashLibraryIsToldApartFromAWrongPassword()
    {
        const QByteArray rec = makePasswordRecord("secret42");
        setCryptoLibraryForTest("libkv-no-such-crypto.so.9");
        QString error;
        QCOMPARE(verifyPassword(rec, "secret42", &error), PasswordCheck::CannotCheck);
        QVERIFY2(error.contains(QStringLiteral("libkv-no-such-crypto.so.9")), qPrintable(error));
        QVERIFY(!checkPassword(rec, "secret42"));
        QCOMPARE(verifyPassword(olderRecord("abc"), "abc"), PasswordCheck::Match);
        QVERIFY(!passwordHashAvailable());
        error.clear();
        QVERIFY(makePasswordRecord("new", &error).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("libkv-no-such-crypto.so.9")), qPrintable(error));
        setCryptoLibraryForTest(QByteArray());
        QCOMPARE(verifyPassword(rec, "secret42"), PasswordCheck::Match);
        QCOMPARE(verifyPassword(rec, "secret43"), PasswordCheck::NoMatch);
    }

    void olderFormIsDoubleByteText()
    {
        // Every password character becomes one full-width character.
        QCOMPARE(olderRecord("0A"), sj(QStringLiteral("０Ａ")));
        QCOMPARE(recordKind(olderRecord("zz")), RecordKind::Older);
    }

    void passwordFileWithAnEmptyFirstLine()
    {
        QDir().mkpath(m_data + QStringLiteral("/DIARY"));
        QFile f(m_data + QStringLiteral("/DIARY/DIARY.PWD"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first line alone is the record, so the text on the second line must not be taken for
        // one.
        f.write("\r\nsomething\r\n");
        f.close();
        // An existing file with an empty record is a different state from no file, and the two
        // calls together tell them apart.
        QVERIFY(passwordFileExists(m_data));
        QCOMPARE(recordKind(readPasswordRecord(m_data)), RecordKind::Empty);
    }

    void readingTheRecordCreatesTheFolder()
    {
        // The fresh directory has no DIARY folder yet; the read returns an empty record and leaves
        // the folder behind for later writes.
        QVERIFY(readPasswordRecord(m_data).isEmpty());
        QVERIFY(QFileInfo(m_data + QStringLiteral("/DIARY")).isDir());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDiary)
#include "test_diary.moc"
