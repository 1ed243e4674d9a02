// The address print hand-off: LIST.TMP as the selection stands, and the
// print program started beside the executable with no arguments, once the
// file is complete. A stand-in print program (a shell script) records how
// it was started and what LIST.TMP held when it started.

#include "addresstestenv.h"

#include "common/addresslist.h"
#include "common/printlist.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"
#include "support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

// A print program that notes its arguments and copies LIST.TMP.
void writeFakePrint(const QString &programDir, const QString &dataDir, const QString &record)
{
    // "$#:$*" writes the argument count, a colon and the arguments, so a start with no arguments
    // leaves "0:". That line is appended, so a second start would show as a second line. "started"
    // is written before "seen".
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "echo \"$#:$*\" >> '%1/started'\n"
                                          "cat '%2/LIST.TMP' > '%1/seen'\n")
                               .arg(record, dataDir);
    QFile f(programDir + QStringLiteral("/print"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(script.toUtf8());
    f.close();
    // The call sets the whole permission set, so read and write are named again beside the execute
    // bit, without which the script could not be started.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Each line gets its own CR LF, the last one included: "a" and "b" give "a\r\nb\r\n", and an empty
// list gives no bytes.
QByteArray crlfLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += toCp932(l) + "\r\n";
    return out;
}

} // namespace

// Qt Test runs init before and cleanup after each test slot, so a slot begins with no recorded
// boxes, an empty program directory and an empty record directory.
class TestPrintHandOff : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
        // New directories for each test: a "started" or "seen" left by an earlier one would
        // otherwise satisfy, or break, the checks on these files.
        m_programs = std::make_unique<QTemporaryDir>();
        m_record = std::make_unique<QTemporaryDir>();
        setProgramBesideDirectory(m_programs->path());
    }
    void cleanup() { setProgramBesideDirectory(QString()); }

    void threeSelectedLinesInListOrder()
    {
        AddressEnv env(listFixture());
        writeFakePrint(m_programs->path(), env.dir.path(), m_record->path());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        // Control adds a row to the selection instead of replacing it. Rows 3 and 2 are clicked in
        // that order, and row 0 is already selected after the key is chosen, so the file must hold
        // 0, 2, 3.
        QTest::mouseClick(env.list->viewport(), Qt::LeftButton, Qt::ControlModifier, env.list->rowRect(3).center());
        QTest::mouseClick(env.list->viewport(), Qt::LeftButton, Qt::ControlModifier, env.list->rowRect(2).center());
        const QStringList all = env.lines();
        const QStringList expected = {all[0], all[2], all[3]};
        QTest::mouseClick(env.panel->CMDPRINT, Qt::LeftButton);

        // Read without waiting: the list has to be on disk by the time the click returns.
        QCOMPARE(env.dir.read(QStringLiteral("LIST.TMP")), crlfLines(expected));
        // The outer parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(ReadPrintList(env.dir.path()),
                 (QList<int>{*RecordNumberOfLine(expected[0]), *RecordNumberOfLine(expected[1]),
                             *RecordNumberOfLine(expected[2])}));
        const QString started = m_record->filePath(QStringLiteral("started"));
        // The script is a separate process, so its files are polled for. The shell creates "seen"
        // before cat fills it, so existence alone says nothing about the content, which is polled
        // for again below.
        QTRY_VERIFY(QFile::exists(m_record->filePath(QStringLiteral("seen"))));
        QTRY_COMPARE(readWholeFile(started).value_or(QByteArray()), QByteArray("0:\n"));
        // The program saw the whole file.
        QTRY_COMPARE(readWholeFile(m_record->filePath(QStringLiteral("seen"))).value_or(QByteArray()),
                     crlfLines(expected));
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    void ctrlPDoesTheSame()
    {
        AddressEnv env(listFixture());
        writeFakePrint(m_programs->path(), env.dir.path(), m_record->path());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        // Counts the signal, so a key press that asked for two prints would fail here.
        QSignalSpy print(env.panel, &AddressPanel::printRequested);
        QTest::keyClick(env.list, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(print.count(), 1);
        // No row was clicked, so only the first line, selected along with the key, is expected.
        QCOMPARE(env.dir.read(QStringLiteral("LIST.TMP")), crlfLines({env.lines().first()}));
        QTRY_COMPARE(readWholeFile(m_record->filePath(QStringLiteral("seen"))).value_or(QByteArray()),
                     crlfLines({env.lines().first()}));
    }

    void aPrintListThatCannotBeWrittenSaysSoAndStartsNothing()
    {
        test::FullDisk disk;
        QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
        QVERIFY(writeFileAtomic(disk.file(QStringLiteral("KVADR.DAT")), listFixture()));
        // The settings name the small disk as the data directory, so LIST.TMP is written where the
        // space can run out.
        AddressEnv env(QByteArray(), "PATHNUM=1\r\nDATAPATH1=" + QFile::encodeName(disk.path()) + "\r\n");
        writeFakePrint(m_programs->path(), disk.path(), m_record->path());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        // Filled only once the address book is loaded and listed, so that the write of the print
        // list is what fails.
        QVERIFY(disk.fill());
        QTest::mouseClick(env.panel->CMDPRINT, Qt::LeftButton);
        // Released ahead of the checks, because a failing check leaves the function at once.
        disk.release();

        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Critical);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("印刷データを書き込めませんでした。\n")),
                 qPrintable(boxes[0].text));
        // That something does not happen cannot be polled for; the pause gives a wrongly started
        // script time to leave its mark.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(m_record->filePath(QStringLiteral("started"))));
    }

    void nothingSelectedAsksAndStartsNothing()
    {
        AddressEnv env(listFixture());
        writeFakePrint(m_programs->path(), env.dir.path(), m_record->path());
        // Old content shows the difference between a file that was emptied and one that was never
        // touched.
        env.dir.write(QStringLiteral("LIST.TMP"), "old selection\r\n");
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        // Row -1 takes away the selection that came with the key.
        env.panel->SelectLine(-1);
        QVERIFY(env.panel->SelectedLines().isEmpty());
        env.panel->PrintSelectedEntries();
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("印刷データを選択してください"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        // The empty file stays; the old selection is gone.
        QVERIFY(env.dir.exists(QStringLiteral("LIST.TMP")));
        QCOMPARE(env.dir.read(QStringLiteral("LIST.TMP")), QByteArray());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(m_record->filePath(QStringLiteral("started"))));
    }

    void searchResultLinesKeepTheirNumberAtCharacter41()
    {
        AddressEnv env(listFixture());
        writeFakePrint(m_programs->path(), env.dir.path(), m_record->path());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(1);
        // Four kanji and 36 spaces make 40 characters, so the 7 is character 41. In CP932 each
        // kanji takes two bytes, which puts the digit at byte 45: a reader counting bytes would
        // miss it.
        const QString line = u8("田中一郎") + QString(36, u' ') + u"7";
        env.panel->ShowListLines({line});
        env.panel->SelectLine(0);
        env.panel->PrintSelectedEntries();
        QCOMPARE(env.dir.read(QStringLiteral("LIST.TMP")), crlfLines({line}));
        QCOMPARE(ReadPrintList(env.dir.path()), QList<int>{7});
    }

    void missingPrintProgramIsNoError()
    {
        // No print script is written here, so the program directory stays empty; the list must
        // still be produced.
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        env.panel->PrintSelectedEntries();
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QCOMPARE(env.dir.read(QStringLiteral("LIST.TMP")), crlfLines({env.lines().first()}));
    }

    void aLinkNamedListTmpIsReplacedNotFollowed()
    {
        AddressEnv env(listFixture());
        QTemporaryDir other;
        const QString victim = other.filePath(QStringLiteral("victim.txt"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        // Makes the second path a link to the first. Writing through it would overwrite the text
        // checked below.
        QVERIFY(QFile::link(victim, env.dir.file(QStringLiteral("list.tmp"))));
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        env.panel->PrintSelectedEntries();
        QCOMPARE(readWholeFile(victim).value_or(QByteArray()), QByteArray("keep me"));
        QVERIFY(!QFileInfo(env.dir.file(QStringLiteral("LIST.TMP"))).isSymLink());
        QCOMPARE(ReadPrintList(env.dir.path()).size(), 1);
    }

    void shortAndOddLinesAreSkippedOnReading()
    {
        QTemporaryDir dir;
        // Only two lines carry a number from character 41. Two kanji and 38 spaces come before 12,
        // and 40 spaces before " 3", which also ends in a bare LF. The short line, "abc" and the
        // blank line give nothing.
        const QByteArray bytes
            = toCp932(QString(u8("短い行\r\n") + u8("田中") + QString(38, u' ') + u8("12\r\n") + QString(40, u' ')
                              + u8("abc\r\n\r\n") + QString(40, u' ') + u8(" 3\n")));
        QVERIFY(writeFileAtomic(dir.filePath(QStringLiteral("LIST.TMP")), bytes));
        QCOMPARE(ReadPrintList(dir.path()), (QList<int>{12, 3}));
        // A directory that does not exist reads as an empty list.
        QCOMPARE(ReadPrintList(dir.filePath(QStringLiteral("missing"))), QList<int>{});
    }

private:
    // Takes the place of the executable's directory; it is removed when the next init replaces it.
    std::unique_ptr<QTemporaryDir> m_programs;
    std::unique_ptr<QTemporaryDir> m_record;
};

QTEST_MAIN(TestPrintHandOff)
#include "test_printhandoff.moc"
