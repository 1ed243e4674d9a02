// Memo pads: titles, sections with their before- and after-texts, what a
// save writes, and the save with its one backup, on real files.

#include "common/memopad.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include "support/crlftext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace kv;
using kv::test::crlf;
using namespace kv::memo;

namespace {

// Exercises the memo pad functions on bytes in memory and on files in temporary folders. A line
// beginning with "//" opens a section; openSection yields its text together with what stands
// before and after it, and sectionContent joins the pieces into a whole file again. saveSection
// and saveDocument put the result on disk and keep the previous content in a backup. Expected
// texts use plain \n and are turned into file bytes by crlf. The results pin down one form: CR LF
// line ends and, after a section save, an empty line at the end.
const QString kPad = QStringLiteral("メモ帳の一行目\n前書き\n//買い物\n牛乳\n卵\n//予定\n歯医者\n//買い物\n二つ目\n\n");

} // namespace

class TestMemopad : public QObject
{
    Q_OBJECT

private slots:
    void captionAndTitles()
    {
        const QByteArray file = crlf(kPad);
        QCOMPARE(firstLine(file), QStringLiteral("メモ帳の一行目"));
        // Equal titles are both listed, in file order, although opening by title reaches only the
        // first of them.
        QCOMPARE(titles(file),
                 (QStringList{QStringLiteral("買い物"), QStringLiteral("予定"), QStringLiteral("買い物")}));
        // A title line as the first line is the caption too, with its "//".
        const QByteArray titled = crlf(QStringLiteral("//最初\n本文\n//\n"));
        QCOMPARE(firstLine(titled), QStringLiteral("//最初"));
        // A line of nothing but "//" is a title too, an empty one, and still takes its place in
        // the list.
        QCOMPARE(titles(titled), (QStringList{QStringLiteral("最初"), QString()}));
        QVERIFY(titles(QByteArray()).isEmpty());
    }

    // Opening a section and saving what was typed: the bytes of the file.
    void sectionSave_data()
    {
        // Each row gives the file, the title to open, the text the box should show, the text typed
        // and the file expected after saving. The null strings matter: a null shown skips that
        // comparison, and a null typed saves the loaded text.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown"); // null: as loaded
        QTest::addColumn<QString>("typed"); // null: saved unchanged
        QTest::addColumn<QString>("written");
        QTest::addRow("an unchanged section leaves the file byte for byte")
            << kPad << QStringLiteral("予定") << QStringLiteral("//予定\n歯医者\n") << QString() << kPad;
        QTest::addRow("the first of two equal titles opens; the second stays")
            << kPad << QStringLiteral("買い物") << QStringLiteral("//買い物\n牛乳\n卵\n")
            << QStringLiteral("//買い物\nパン\n")
            << QStringLiteral("メモ帳の一行目\n前書き\n//買い物\nパン\n//予定\n歯医者\n//買い物\n二つ目\n\n");
        // The typed text has no final line end, and neither has the file. Both are supplied: y
        // gets its line end so that "//b" still starts a line, and the last line is closed and
        // followed by the empty line.
        QTest::addRow("a last line with text is kept")
            << QStringLiteral("//a\nx\n//b\n最後") << QStringLiteral("a") << QStringLiteral("//a\nx\n")
            << QStringLiteral("//a\ny") << QStringLiteral("//a\ny\n//b\n最後\n\n");
        QTest::addRow("removing the // merges the section into the one ahead")
            << QStringLiteral("//a\nx\n//b\ny\n\n") << QStringLiteral("b") << QStringLiteral("//b\ny\n")
            << QStringLiteral("b\ny\n") << QStringLiteral("//a\nx\nb\ny\n\n");
        QTest::addRow("a // line typed inside splits the section")
            << QStringLiteral("//a\nx\n\n") << QStringLiteral("a") << QStringLiteral("//a\nx\n")
            << QStringLiteral("//a\nx\n//c\nz\n") << QStringLiteral("//a\nx\n//c\nz\n\n");
        // The file has no section with an empty title, so nothing is found, and the typed text
        // goes after the existing lines but ahead of the closing empty line.
        QTest::addRow("no title matches: an empty section written at the end")
            << QStringLiteral("//a\nx\n\n") << QString() << QString() << QStringLiteral("新しい")
            << QStringLiteral("//a\nx\n新しい\n\n");
        QTest::addRow("a title line alone at the end opens and saves")
            << QStringLiteral("//a\nx\n//end") << QStringLiteral("end") << QStringLiteral("//end\n") << QString()
            << QStringLiteral("//a\nx\n//end\n\n");
        QTest::addRow("a title whose bytes do not decode opens as the list shows it")
            << QStringLiteral("//a\nx\n//\uFFFFb\ny\n\n") << QStringLiteral("・b") << QStringLiteral("//・b\ny\n")
            << QStringLiteral("//・b\nz\n") << QStringLiteral("//a\nx\n//・b\nz\n\n");
        QTest::addRow("a lone LF file comes back with CR LF")
            << QStringLiteral("//a\nx\n//b\ny\n\n") << QStringLiteral("a") << QStringLiteral("//a\nx\n") << QString()
            << QStringLiteral("//a\nx\n//b\ny\n\n");
    }
    void lineEndsOfEveryKindSplitTheSameLines_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addRow("CR LF") << QByteArray("\r\n");
        QTest::addRow("LF") << QByteArray("\n");
        QTest::addRow("lone CR") << QByteArray("\r");
        QTest::addRow("mixed") << QByteArray("mixed");
        QTest::addRow("CR LF across 64 bytes") << QByteArray("edge");
    }
    void lineEndsOfEveryKindSplitTheSameLines()
    {
        // Sections longer than the 64 bytes the line scan takes a step,
        // their lines ended every way: the section and what is around it
        // are the same lines as in the file written with CR LF.
        QFETCH(QByteArray, ending);
        QByteArray file;
        QByteArray normal;
        int line = 0;
        for (int k = 0; k < 12; ++k) {
            for (const QByteArray &text : {QByteArray("//" + QByteArray::number(k)),
                                           QByteArray(20 + 7 * k, char('a' + k)), QByteArray("x"), QByteArray()}) {
                QByteArray end = ending;
                // The order of the cycle matters. A lone CR is followed by a line ended with CR
                // LF, so even when that line is empty the bytes are CR CR LF, still two line ends.
                // If LF came after CR, an empty line would fuse with the one ahead into a single
                // CR LF and a line would be lost.
                if (ending == "mixed")
                    end = QList<QByteArray>{"\r\n", "\n", "\r"}[line % 3];
                if (ending == "edge") // the CR last of a 64-byte step, its LF the first of the next
                    end = "\r\n";
                file += text + end;
                normal += text + "\r\n";
                ++line;
            }
        }
        if (ending == "edge") {
            // A first line that puts its CR at byte 63.
            const QByteArray pad = QByteArray(63, 'p') + "\r\n";
            // The 63 letters fill offsets 0 to 62, the CR lands on 63 and its LF on 64. A scan in
            // steps of 64 bytes then sees the two halves in different steps and must still count
            // one line end. Both files get the line, so they stay comparable.
            file.prepend(pad);
            normal.prepend(pad);
            QCOMPARE(file.indexOf('\r'), 63);
        }
        // First, middle and last section: the last has no section behind it, and the first has
        // nothing ahead of it except in the edge row. The parts are compared with those of the CR
        // LF file, so they must come back with CR LF whatever the file used.
        for (const QString &title : {QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("11")}) {
            const Section got = openSection(file, title);
            const Section want = openSection(normal, title);
            QVERIFY(got.found);
            QCOMPARE(got.before(), want.before());
            QCOMPARE(got.stored, want.stored);
            QCOMPARE(got.after(), want.after());
            QCOMPARE(got.text, want.text);
        }
    }
    void sectionSave()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QByteArray bytes = crlf(file);
        // The row's name decides how its bytes are prepared, here and below. Renaming a row so
        // that these words disappear would leave the test running on ordinary bytes without any
        // failure to show it.
        if (QByteArray(QTest::currentDataTag()).contains("lone LF"))
            bytes.replace("\r\n", "\n");
        // There U+FFFF (stored as "?") stands for a byte that starts no
        // CP932 character.
        if (QByteArray(QTest::currentDataTag()).contains("do not decode"))
            bytes.replace('?', '\xFF');
        const Section s = openSection(bytes, title);
        if (!shown.isNull())
            QCOMPARE(s.text, shown);
        // Without typed text the loaded text itself is saved, which checks that opening and saving
        // undo each other apart from the line ends and the closing empty line.
        QCOMPARE(sectionContent(s, typed.isNull() ? s.text : typed), crlf(written));
    }

    // The file's own bytes at its edges: a last line without its CR LF, a
    // closing empty line, a title behind a lone CR. Opened and saved
    // unchanged, then saved again as the panel does (read again under the
    // lock), every one comes out as the same CR LF file.
    void sectionsAtTheEdgesOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("last section, no final CR LF")
            << QByteArray("a\r\n//x\r\nlast") << u"x"_qs << QByteArray("//x\r\nlast\r\n")
            << QByteArray("a\r\n//x\r\nlast\r\n\r\n");
        QTest::newRow("first section, next one without final CR LF")
            << QByteArray("//a\r\n1\r\n//x\r\n2") << u"a"_qs << QByteArray("//a\r\n1\r\n")
            << QByteArray("//a\r\n1\r\n//x\r\n2\r\n\r\n");
        // The closing empty line belongs to the file and not to its last section: it is missing
        // from stored and added again on saving, so repeated saves do not pile up empty lines.
        QTest::newRow("closing empty line") << QByteArray("//x\r\nb\r\n\r\n") << u"x"_qs << QByteArray("//x\r\nb\r\n")
                                            << QByteArray("//x\r\nb\r\n\r\n");
        QTest::newRow("title behind a lone CR") << QByteArray("a\r//x\nb\n") << u"x"_qs << QByteArray("//x\r\nb\r\n")
                                                << QByteArray("a\r\n//x\r\nb\r\n\r\n");
        QTest::newRow("only the title, no line end")
            << QByteArray("//x") << u"x"_qs << QByteArray("//x\r\n") << QByteArray("//x\r\n\r\n");
        // Only slashes at the start of a line make a title, so "a//x" does not count as the
        // section x, and "1/2//3" stays part of its text.
        QTest::newRow("slashes inside lines are no titles")
            << QByteArray("a//x\r\n//x\r\n1/2//3\r\n") << u"x"_qs << QByteArray("//x\r\n1/2//3\r\n")
            << QByteArray("a//x\r\n//x\r\n1/2//3\r\n\r\n");
        QTest::newRow("title not there") << QByteArray("a\nb") << u"x"_qs << QByteArray()
                                         << QByteArray("a\r\nb\r\n//x\r\n\r\n");
    }
    void sectionsAtTheEdgesOfTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, title);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        const Section s = openSection(file, title);
        // An empty stored column marks the row whose title does not exist. Its text is then built
        // from the title, so that the save adds a new section.
        QCOMPARE(s.found, !stored.isEmpty());
        QCOMPARE(s.stored, stored);
        const QString text = s.found ? s.text : QStringLiteral("//") + title + u'\n';
        QCOMPARE(sectionContent(s, text), written);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("MEMO1.TXT"));
        const QString backup = dir.filePath(QStringLiteral("MEMO1.bak"));
        QVERIFY(writeFileAtomic(path, file));
        Section opened = openSection(readWholeFile(path).value(), title);
        QVERIFY(saveSection(path, backup, opened, text));
        QCOMPARE(readWholeFile(path).value(), written);
        // The backup holds the old file byte for byte, with its own line ends, and not the form
        // the save would have given it.
        QCOMPARE(readWholeFile(backup).value(), file);
        // The second save has to find the section as the first one left it. In the row whose title
        // did not exist, a search that still took it for missing would append a second "//x".
        QVERIFY(saveSection(path, backup, opened, text));
        QCOMPARE(readWholeFile(path).value(), written);
    }

    // The pad is read again at saving: what another copy of the data wrote
    // since the section was opened stays, and the section is found again
    // where it stands now, even after its own title line was changed.
    void sectionSaveKeepsWhatWasWrittenSince_data()
    {
        QTest::addColumn<QString>("elsewhere"); // the pad as changed elsewhere
        QTest::addColumn<QString>("expected");
        QTest::addRow("another section changed")
            << QStringLiteral(
                   "メモ帳の一行目\n前書きを直した\n//買い物\n牛乳\n卵\n//予定\n歯医者\n//買い物\n二つ目\n\n")
            << QStringLiteral("メモ帳の一行目\n前書きを直した\n//買い物\n牛乳\n卵\n//予定\n眼科\n//買い物\n二つ目\n\n");
        QTest::addRow("a section added ahead of it")
            << QStringLiteral(
                   "//新しい\n本文\nメモ帳の一行目\n前書き\n//買い物\n牛乳\n卵\n//予定\n歯医者\n//買い物\n二つ目\n\n")
            << QStringLiteral(
                   "//新しい\n本文\nメモ帳の一行目\n前書き\n//買い物\n牛乳\n卵\n//予定\n眼科\n//買い物\n二つ目\n\n");
        QTest::addRow("its own text changed: the first section of its title")
            << QStringLiteral("メモ帳の一行目\n前書き\n//買い物\n牛乳\n卵\n//予定\n歯医者と眼科\n//買い物\n二つ目\n\n")
            << QStringLiteral("メモ帳の一行目\n前書き\n//買い物\n牛乳\n卵\n//予定\n眼科\n//買い物\n二つ目\n\n");
    }
    void sectionSaveKeepsWhatWasWrittenSince()
    {
        QFETCH(QString, elsewhere);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("MEMO1.TXT"));
        const QString backup = dir.filePath(QStringLiteral("MEMO1.bak"));
        QVERIFY(writeFileAtomic(path, crlf(kPad)));
        // Opened from the original text while the disk then receives elsewhere, so s is out of
        // date by the time it is saved.
        Section s = openSection(crlf(kPad), QStringLiteral("予定"));
        QVERIFY(writeFileAtomic(path, crlf(elsewhere)));
        QVERIFY(saveSection(path, backup, s, QStringLiteral("//予定\n眼科\n")));
        QCOMPARE(readWholeFile(path).value_or(QByteArray()), crlf(expected));
        // The backup is the file as it stood at the moment of saving, including the change made
        // elsewhere, not the file that was opened.
        QCOMPARE(readWholeFile(backup).value_or(QByteArray()), crlf(elsewhere));
        // The box saved again after its title line was typed over.
        QVERIFY(saveSection(path, backup, s, QStringLiteral("X//予定\n眼科\n")));
        // With "X" in front the line no longer starts with "//", so a search by title would miss
        // the section. The save has to recognise it by what s kept from the save before; otherwise
        // the X text would remain and the Y text would be added beside it.
        QVERIFY(saveSection(path, backup, s, QStringLiteral("Y//予定\n眼科\n")));
        QString again = expected;
        again.replace(QStringLiteral("//予定\n眼科"), QStringLiteral("Y//予定\n眼科"));
        QCOMPARE(readWholeFile(path).value_or(QByteArray()), crlf(again));
    }

    void wholeText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("written");
        QTest::addRow("a file ending in an empty line stays as it is") << kPad << kPad;
        QTest::addRow("a file without a line end gets one") << QStringLiteral("x") << QStringLiteral("x\n");
        QTest::addRow("an empty file stays one line end") << QString() << QStringLiteral("\n");
        QTest::addRow("more empty lines lose one") << QStringLiteral("x\n\n\n") << QStringLiteral("x\n\n\n");
    }
    void wholeText()
    {
        QFETCH(QString, file);
        QFETCH(QString, written);
        const QByteArray bytes = crlf(file);
        // The qualifier is needed because the slot of the same name hides the function inside this
        // class.
        QCOMPARE(memo::wholeText(bytes), file);
        QCOMPARE(wholeTextContent(memo::wholeText(bytes)), crlf(written));
    }

    void manySectionsAndLongLines()
    {
        QByteArray big;
        // Each section is a title and 100 letters, and the one behind the loop makes 10,001
        // titles. Its single line of 100,000 letters checks that no line length is cut off.
        for (int i = 0; i < 10000; ++i)
            big += "//t" + QByteArray::number(i) + "\r\n" + QByteArray(100000 / 1000, 'x') + "\r\n";
        big += "//long\r\n" + QByteArray(100000, 'y') + "\r\n\r\n";
        QCOMPARE(titles(big).size(), 10001);
        const Section s = openSection(big, QStringLiteral("t9999"));
        QVERIFY(s.found);
        QCOMPARE(sectionContent(s, s.text), big);
        const Section l = openSection(big, QStringLiteral("long"));
        // The text counts each line end as one character: "//long" with its line end is 7, then
        // the 100,000 letters and one more line end.
        QCOMPARE(l.text.size(), 7 + 100000 + 1);
        QCOMPARE(sectionContent(l, l.text), big);
    }

    void saveKeepsOneBackupOfThePreviousFile()
    {
        QTemporaryDir dir;
        const QString pad = dir.filePath(QStringLiteral("MEMO2.TXT"));
        QCOMPARE(documentPath(2, QStringLiteral("/prog"), dir.path()), pad);
        const QString bak = backupPath(2, dir.path());
        QCOMPARE(bak, dir.filePath(QStringLiteral("MEMO2.bak")));
        QVERIFY(createIfMissing(pad));
        QCOMPARE(readWholeFile(pad).value(), QByteArray());
        QVERIFY(saveDocument(pad, bak, "one\r\n"));
        // The first save replaces an existing empty file, so a backup appears and is empty.
        QCOMPARE(readWholeFile(bak).value(), QByteArray());
        QVERIFY(saveDocument(pad, bak, "two\r\n"));
        QVERIFY(saveDocument(pad, bak, "three\r\n"));
        QCOMPARE(readWholeFile(pad).value(), QByteArray("three\r\n"));
        // After three saves the backup is the second text. It is replaced every time, so "one" is
        // gone.
        QCOMPARE(readWholeFile(bak).value(), QByteArray("two\r\n"));
        QStringList files = QDir(dir.path()).entryList(QDir::Files);
        files.sort();
        // The exact list also shows that a save leaves no visible temporary file behind. The sort
        // puts "TXT" first because capitals come before small letters.
        QCOMPARE(files, (QStringList{QStringLiteral("MEMO2.TXT"), QStringLiteral("MEMO2.bak")}));
        // The help text keeps no backup.
        QVERIFY(backupPath(0, dir.path()).isEmpty());
        QVERIFY(documentPath(5, QStringLiteral("/prog"), dir.path()).isEmpty());
    }

    void failedSaveLeavesPadAndBackup()
    {
        QTemporaryDir dir;
        const QString pad = dir.filePath(QStringLiteral("MEMO1.TXT"));
        const QString bak = dir.filePath(QStringLiteral("MEMO1.bak"));
        QVERIFY(saveDocument(pad, bak, "old\r\n"));
        QVERIFY(saveDocument(pad, bak, "current\r\n"));
        // A folder in the way of the backup: nothing may change.
        QFile::remove(bak);
        // A folder with something in it cannot be replaced by a file, and that holds for root as
        // well, whom a missing write permission would not stop. The pad must still read "current"
        // afterwards, so it may not be replaced once the backup has failed.
        QVERIFY(QDir().mkpath(bak + QStringLiteral("/x")));
        QString error;
        QVERIFY(!saveDocument(pad, bak, "new\r\n", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readWholeFile(pad).value(), QByteArray("current\r\n"));
        // A pad in a folder that does not exist.
        QVERIFY(!saveDocument(dir.filePath(QStringLiteral("none/MEMO1.TXT")),
                              dir.filePath(QStringLiteral("none/MEMO1.bak")), "x", &error));
        QVERIFY(!createIfMissing(dir.filePath(QStringLiteral("none/MEMO1.TXT"))));
    }

    // The mount holds 64 KiB, 65,536 bytes. The new 60,000 bytes would fit alone, but not beside
    // the old 20,000, so the save runs out of room while the old pad still exists. Overwriting the
    // old pad in place would lose it.
    void fullDiskKeepsTheOldPad()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir dir;
        const QString mnt = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mnt));
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mnt})
            != 0)
            QSKIP("cannot mount a tmpfs here");
        const QString pad = mnt + QStringLiteral("/MEMO1.TXT");
        const QString bak = mnt + QStringLiteral("/MEMO1.bak");
        QVERIFY(saveDocument(pad, bak, QByteArray(20000, 'a')));
        QString error;
        const bool saved = saveDocument(pad, bak, QByteArray(60000, 'b'), &error);
        // The pad is read before the unmount, after which its content is gone. The checks follow
        // the unmount because a failing QVERIFY returns at once and would leave the file system
        // mounted. "<missing>" makes a vanished pad visible in the comparison.
        const QByteArray now = readWholeFile(pad).value_or("<missing>");
        QProcess::execute(QStringLiteral("umount"), {mnt});
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QCOMPARE(now, QByteArray(20000, 'a'));
    }
};

QTEST_GUILESS_MAIN(TestMemopad)
#include "test_memopad.moc"
