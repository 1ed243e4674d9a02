// The address editor on the real main window over real address files:
// open, change, save, delete (exact bytes), the reading converter fed by
// key releases and by input-method events, the birthday check, the
// navigation and the modes.
#include "addresstestenv.h"

#include "common/addresslist.h"
#include "common/addressrecord.h"
#include "common/addressstore.h"
#include "common/clock.h"
#include "platform/inputmethod.h"
#include "platform/messagebox.h"
#include "platform/twips.h"
#include "support/fulldisk.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>

using namespace kv;
using namespace kv::test;

namespace {

// The one text expected for all four refusals in incompleteEntriesAreRefused(), whether the name,
// the reading or the group is what the entry lacks.
const QString kIncomplete = QStringLiteral("名前（ﾌﾘｶﾞﾅ）または、グループがありません。");

// Record n of a file with one field replaced by the bytes given (padded).
QByteArray withField(QByteArray record, AddressField f, const QByteArray &bytes)
{
    // The span counts from the start of one record, so the argument has to begin at a record
    // boundary. fitFieldBytes() brings the new bytes to the field's width first; a replacement of
    // another length would shift the fields after it and change the size of the record.
    const FieldSpan span = addressFieldSpan(f);
    const QByteArray fitted = fitFieldBytes(bytes, span.width);
    record.replace(span.offset, span.width, fitted);
    return record;
}

// What an input method that swallows the keys sends while composing.
void sendInputMethod(QWidget *w, const QString &preedit, const QString &commit = QString())
{
    // With an empty preedit and no commit the event is what a cancelled composition sends. With an
    // empty preedit and a commit it ends the composition and inserts the text in one step.
    QInputMethodEvent e(preedit, {});
    if (!commit.isNull())
        e.setCommitString(commit);
    // sendEvent() delivers the event before it returns, so a test can check the name and the
    // reading on the next line without waiting.
    QApplication::sendEvent(w, &e);
}

} // namespace

// Each test builds an AddressEnv from the bytes of KVADR.DAT and, where needed, some lines of
// settings, then drives the real panel and editor and compares the fields, the boxes shown and the
// bytes of the file. A record is 800 bytes and its number counts from 1. The fixture holds five: 1
// 長谷川, 2 寿限無, 3 田中, 4 上田 and 5, whose name has bytes that are not CP932. Index key 10 lists all of
// them; lower keys choose one row of the kana table.
class TestAddressEditor : public QObject
{
    Q_OBJECT

private slots:
    // In test mode a box is recorded for shownBoxes() and answered from queueAnswer(), so no box
    // waits for a user. An answer therefore has to be queued before the action that brings up the
    // question.
    void initTestCase() { MessageBox::setTestMode(true); }
    void init()
    {
        // QtTest calls init() before each row of a data-driven test too, so the counts of boxes
        // below start from zero for every row.
        MessageBox::resetTestState();
        // A fixed time keeps whatever the program reads from Clock the same on every run, whatever
        // the day.
        Clock::setNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    }
    // QtTest runs this after a failed test as well, so the fixed time does not outlive the test
    // that set it.
    void cleanup() { Clock::reset(); }

    void openingShowsEveryFieldAndWidensTheWindow()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(5); // ﾊｾｶﾞﾜ
        // The to-do panel is shown first so that its absence after the opening proves that
        // OpenSelectedEntry() hid it, and not that it was hidden all along.
        env.main->panelWidget(u"Paneltodo")->show();
        env.panel->OpenSelectedEntry();
        AddressEditor *ed = env.editor;
        QVERIFY(ed->isVisible());
        QVERIFY(!env.main->panelWidget(u"Paneltodo")->isVisible());
        // The two panel widths are rounded one by one and then added. Rounding the sum can differ
        // by a twip: 10.4 and 10.4 give 10 + 10 = 20, but their sum 20.8 rounds to 21.
        QCOMPARE(env.main->widthTwips(), qRound(widthTwips(env.main->PANELMAIN)) + qRound(widthTwips(ed)) + 90);
        QCOMPARE(ed->EditMode(), u8("REP"));
        QCOMPARE(ed->CurrentRecordNumber(), 1);
        QCOMPARE(ed->ADDNAME->text(), u8("長谷川美智子佐々木様"));
        QCOMPARE(ed->TXTKANA->text(), u8("ﾊｾｶﾞﾜ ﾐﾁｺ"));
        QCOMPARE(ed->BDAY->text(), u8("65/03/12"));
        QCOMPARE(ed->addtel->text(), u8("03-1234-5678"));
        QCOMPARE(ed->TEL2->text(), u8("090-1111-2222"));
        QCOMPARE(ed->ADDFAX->text(), u8("03-1234-5679"));
        QCOMPARE(ed->zip->text(), u8("100001"));
        QCOMPARE(ed->ADRS1->text(), u8("東京都千代田区"));
        QCOMPARE(ed->ADRS2->text(), u8("千代田１－１"));
        QCOMPARE(ed->office->text(), u8("株式会社キヴォラ"));
        QCOMPARE(ed->officezip->text(), u8("150002"));
        QCOMPARE(ed->officetel->text(), u8("03-9999-0000"));
        QCOMPARE(ed->officefax->text(), u8("03-9999-0001"));
        QCOMPARE(ed->officeadrs1->text(), u8("東京都渋谷区"));
        QCOMPARE(ed->officeadrs2->text(), u8("渋谷２－２"));
        QCOMPARE(ed->ADDMEMO->toPlainText(), u8("一行目\n二行目"));
        QCOMPARE(ed->koumokutxt[0]->text(), u8("趣味：囲碁"));
        QCOMPARE(ed->koumokutxt[4]->text(), u8("u5"));
        QCOMPARE(ed->SYOZOKU->text(), u8("営業部"));
        // Bit k stands for GROUPBTN[k]: 0x12 is bits 1 and 4, so buttons 1 and 4 are red below and
        // button 0 stays white.
        QCOMPARE(ed->EntryGroups(), 0x12u);
        QCOMPARE(ed->GROUPBTN[1]->foreColor(), QColor(255, 0, 0));
        QCOMPARE(ed->GROUPBTN[0]->foreColor(), QColor(255, 255, 255));
        QCOMPARE(ed->GROUPBTN[4]->foreColor(), QColor(255, 0, 0));
        QCOMPARE(ed->GROUPBTN[0]->caption(), u8("家族"));
        QCOMPARE(ed->KOUMOKU[1]->caption(), u8("Eメール"));
        // White marks an opened entry (REP); aNewEntryIsAppendedAsTyped() finds the same box
        // yellow in ADD mode.
        QCOMPARE(ed->ADDNAME->palette().color(QPalette::Base), QColor(Qt::white));
        QVERIFY(ed->ADDNAME->hasFocus());
    }

    void savingAnUnchangedEntryRewritesTheSameBytes()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        // Record 5 is left out because its undecodable bytes cannot come back from a save;
        // anEntryWithBytesThatAreNotCp932Opens() covers it. The whole file is compared after each
        // save, so damage to a neighbouring record shows up as well.
        for (int n = 1; n <= 4; ++n) {
            env.editor->OpenRecord(n);
            QVERIFY(env.editor->SaveEntry());
            QCOMPARE(env.file(), original);
        }
    }

    void changingANameReplacesOnlyItsField()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3); // ﾀﾅｶ ｲﾁﾛｳ
        env.panel->OpenSelectedEntry();
        // The expected record below differs from the stored one in name and zip only. The reading
        // must therefore survive both clear() and a commit that had no composition before it,
        // unlike a name deleted with Backspace in theNameChangeRules().
        env.editor->ADDNAME->clear();
        sendInputMethod(env.editor->ADDNAME, QString(), u8("田中次郎"));
        env.editor->zip->setText(u8("987654"));
        QTest::mouseClick(env.editor->adrsSAVE, Qt::LeftButton);
        QByteArray expected = original;
        QByteArray rec = withField(records(original, {3}), AddressField::name, toCp932(u8("田中次郎")));
        rec = withField(rec, AddressField::zip, "987654");
        // Record n starts at (n - 1) * 800, so record 3 lies at byte 1600. The replacement has the
        // same length, and records 4 and 5 stay where they are.
        expected.replace(2 * 800, 800, rec);
        // Comparing the complete file, and not just record 3, also catches a save that appends a
        // record or touches another one.
        QCOMPARE(env.file(), expected);
        // The row is built again and the entry is still there.
        QCOMPARE(env.numbers(), (QList<int>{3}));
    }

    void aNewEntryIsAppendedAsTyped()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        AddressEditor *ed = env.editor;
        QCOMPARE(ed->EditMode(), u8("ADD"));
        QCOMPARE(ed->ADDNAME->palette().color(QPalette::Base), QColor(255, 255, 128));
        QCOMPARE(ed->ADDNAME->text(), QString());
        ed->ADDNAME->setText(u8("山田太郎"));
        ed->TXTKANA->setText(u8("ﾔﾏﾀﾞ ﾀﾛｳ"));
        // Without Enter the check of birthdayCheckOnEnter() has not run on this text, so the save
        // has to cope with the date as it was typed.
        ed->BDAY->setText(u8("1965/3/12")); // left without Enter
        ed->addtel->setText(u8("03-1111-2222"));
        ed->zip->setFocus();
        QTest::keyClicks(ed->zip, u8("1234567"));
        // Without ZIP7 in the settings the box takes six characters, so the 7 is dropped as it is
        // typed. sevenDigitPostalCodes() shows the other setting.
        QCOMPARE(ed->zip->text(), u8("123456"));
        ed->ADRS1->setFocus();
        sendInputMethod(ed->ADRS1, u8("きょうと"));
        sendInputMethod(ed->ADRS1, QString(), u8("京都府京都市左京区一乗寺払殿町十二番地の三"));
        // The commit has 21 full-width characters of two bytes each, 42 bytes in CP932. The limit
        // counts bytes and not characters, so the last one (三) is dropped and 20 characters
        // remain.
        QCOMPARE(ed->ADRS1->text(), u8("京都府京都市左京区一乗寺払殿町十二番地の")); // 40 bytes
        ed->ADDMEMO->setPlainText(u8("一行目\n二行目"));
        ed->koumokutxt[0]->setText(u8("囲碁"));
        ed->SYOZOKU->setText(u8("総務部"));
        QTest::mouseClick(ed->GROUPBTN[0], Qt::LeftButton);
        QTest::mouseClick(ed->GROUPBTN[3], Qt::LeftButton);
        QCOMPARE(ed->GROUPBTN[3]->foreColor(), QColor(255, 0, 0));
        QTest::mouseClick(ed->adrsSAVE, Qt::LeftButton);
        // A new record goes to the end and leaves the five before it untouched, which is why the
        // original bytes can be expected as a plain prefix.
        QCOMPARE(env.file(), original + fixtureBytes(QStringLiteral(KV_FIXTURE_DIR "/new_entry.dat")));
        // The fields are empty, the groups stay, and the ALL list shows with
        // the highlighted key unchanged.
        QCOMPARE(ed->ADDNAME->text(), QString());
        QCOMPARE(ed->TXTKANA->text(), QString());
        QCOMPARE(ed->ADRS1->text(), QString());
        // The groups outlive the save, unlike the text fields: 0x09 is bits 0 and 3, the two
        // buttons clicked above. The next entry typed starts out in the same groups.
        QCOMPARE(ed->EntryGroups(), 0x09u);
        QCOMPARE(ed->GROUPBTN[0]->foreColor(), QColor(255, 0, 0));
        QCOMPARE(ed->EditMode(), u8("ADD"));
        QCOMPARE(env.panel->IND->caption(), u8("ALL"));
        // Five fixture records and the new one. The panel showed a single kana row before the
        // save, so the count also proves that the list switched to ALL.
        QCOMPARE(env.list->count(), 6);
        QCOMPARE(env.panel->KEY[3]->foreColor(), QColor(0, 255, 0));
        QVERIFY(ed->ADDNAME->hasFocus());
    }

    void sevenDigitPostalCodes_data()
    {
        // All four spellings are the same number and have to end as 100-0001 in the box and as the
        // same bytes in the file.
        QTest::addColumn<QString>("typed");
        QTest::addRow("seven digits") << u8("1000001");
        QTest::addRow("with a hyphen") << u8("100-0001");
        QTest::addRow("full-width") << u8("１００－０００１");
        QTest::addRow("full-width without a hyphen") << u8("１０００００１");
    }
    void sevenDigitPostalCodes()
    {
        QFETCH(QString, typed);
        AddressEnv env(QByteArray(""), "ZIP7=1\r\n");
        env.main->showAddressBook();
        QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        AddressEditor *ed = env.editor;
        ed->ADDNAME->setText(u8("郵便太郎"));
        ed->TXTKANA->setText(u8("ﾕｳﾋﾞﾝ ﾀﾛｳ"));
        ed->zip->setFocus();
        // The text arrives in one piece, so the box must accept a hyphen or full-width digits at
        // once; a filter that looks at single key presses would not see them.
        ed->zip->insert(typed); // as a paste or a commit of the input method
        QTest::keyClick(ed->zip, Qt::Key_Return); // on to ADRS1
        QCOMPARE(ed->zip->text(), u8("100-0001"));
        ed->officezip->setFocus();
        // The second box is left by a focus change and not by Enter, so the hyphen has to be put
        // in on both ways out of a postal code box.
        QTest::keyClicks(ed->officezip, u8("1500043"));
        ed->ADRS1->setFocus();
        QCOMPARE(ed->officezip->text(), u8("150-0043"));
        QTest::mouseClick(ed->GROUPBTN[1], Qt::LeftButton);
        QTest::mouseClick(ed->adrsSAVE, Qt::LeftButton);
        const QByteArray file = env.file();
        // The file was empty at the start, so the new entry is all it holds and the field checks
        // below can read from byte 0.
        QCOMPARE(file.size(), kAddressRecordSize);
        // A reader of the designed layout finds the first six digits and
        // the entry's groups unchanged.
        QCOMPARE(addressFieldBytes(file, AddressField::zip).toByteArray(), QByteArray("100000"));
        QCOMPARE(addressFieldBytes(file, AddressField::officeZip).toByteArray(), QByteArray("150004"));
        // The six group flags take the first six bytes, here 010000 for GROUPBTN[1]. The seventh
        // digits follow them, home before office: 1000001 leaves its last 1 and 1500043 its last
        // 3, which makes 01000013. Two spaces fill the field to ten bytes.
        QCOMPARE(addressFieldBytes(file, AddressField::groups).toByteArray(), QByteArray("01000013  "));
        QCOMPARE(AddressRecord::fromBytes(file).postalCode(PostalCodeField::home), u8("1000001"));
        // Opened again, the editor shows every digit.
        env.editor->OpenRecord(1, 0);
        // This can only come from both fields together: 100000 from the zip field and the 1 kept
        // behind the group flags.
        QCOMPARE(ed->zip->text(), u8("100-0001"));
        QCOMPARE(ed->officezip->text(), u8("150-0043"));
        // Saved unchanged, the record keeps its bytes.
        QTest::mouseClick(ed->adrsSAVE, Qt::LeftButton);
        // A save that rebuilt the groups field from the buttons alone would lose the two digits
        // here.
        QCOMPARE(env.file(), file);
    }

    void aCorruptGroupsFieldReadsAlikeInTheListAndTheEditor_data()
    {
        QTest::addColumn<QByteArray>("groups");
        // Each literal is split after the hex escape because an escape runs on through following
        // hex digits: written in one piece, the 1s would become part of it. Each row comes to ten
        // bytes, the width of the field, so the padding of withField() adds nothing.
        QTest::addRow("a lead byte before the flags") << QByteArray("\x81"
                                                                    "11111    ");
        QTest::addRow("an unassigned code before the flags") << QByteArray("\x85\xbc"
                                                                           "1111    ");
        // Two bytes that may decode to one character make byte and character positions differ: the
        // 1 after the kanji is the fifth byte but the fourth character. A list that reads bytes
        // and an editor that reads characters would disagree about it.
        QTest::addRow("a kanji in the middle") << QByteArray("10\x93\xfa"
                                                             "101   ");
        QTest::addRow("a lead byte at the end") << QByteArray("101010   \x82");
    }

    void aCorruptGroupsFieldReadsAlikeInTheListAndTheEditor()
    {
        QFETCH(QByteArray, groups);
        // A single record is enough, and it is number 1 both for OpenRecord() and for the
        // snapshot.
        const QByteArray book = withField(editorFixture().left(800), AddressField::groups, groups);
        AddressEnv env(book);
        env.main->showAddressBook();
        env.editor->OpenRecord(1);
        const AddressSnapshot snap = AddressSnapshot::fromBytes(book);
        // isGroupMember() counts groups from 1 and EntryGroups() counts bits from 0, hence the
        // shift by k - 1: groups 2 and 5 give 0x02 | 0x10 = 0x12. The test does not fix which
        // reading of the damaged field is right, only that both sides share it.
        unsigned listed = 0;
        for (int k = 1; k <= 6; ++k) {
            if (snap.isGroupMember(1, k))
                listed |= 1u << (k - 1);
        }
        QCOMPARE(env.editor->EntryGroups(), listed);
    }

    void aFailedSaveSaysSoAndKeepsTheTypedEntry()
    {
        // The data folder on a disk that fills up while the user types.
        test::FullDisk disk;
        QVERIFY(disk.isValid());
        QByteArray book;
        while (book.size() < 102400) // whole pages: an append needs a new one
            book.append(editorFixture());
        // 102400 bytes are 128 whole records of 800 and also 25 pages of 4096. The cut therefore
        // leaves no partial record at the end, and the last page has no free bytes for an append
        // to use.
        book.truncate(102400);
        QVERIFY(writeFileAtomic(disk.file(QStringLiteral("KVADR.DAT")), book));
        // DATAPATH1 sends the program to the file on the small disk, so the checks below read that
        // file and not the one in the environment's own directory.
        AddressEnv env(editorFixture(), "PATHNUM=1\r\nDATAPATH1=" + QFile::encodeName(disk.path()) + "\r\n");
        env.main->showAddressBook();
        QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        AddressEditor *ed = env.editor;
        ed->ADDNAME->setText(u8("山田太郎"));
        ed->TXTKANA->setText(u8("ﾔﾏﾀﾞ ﾀﾛｳ"));
        ed->addtel->setText(u8("03-1111-2222"));
        QTest::mouseClick(ed->GROUPBTN[0], Qt::LeftButton);

        // The disk is filled after the program has started and the entry has been typed, so the
        // save is the step that runs out of room.
        QVERIFY(disk.fill());
        QTest::mouseClick(ed->adrsSAVE, Qt::LeftButton);
        // Released before the checks, so that a failing check does not leave the disk full and the
        // second save has room.
        disk.release();

        // The file has to be byte for byte what it was: a partly written record 129 would leave a
        // size that is no multiple of 800.
        QCOMPARE(*readWholeFile(disk.file(QStringLiteral("KVADR.DAT"))), book);
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Critical);
        QVERIFY2(boxes[0].text.startsWith(u8("住所を保存できませんでした。")), qPrintable(boxes[0].text));
        // The typed fields and the groups have to stay, because the file does not have them and
        // the user would otherwise have to type the entry again.
        QCOMPARE(ed->ADDNAME->text(), u8("山田太郎"));
        QCOMPARE(ed->TXTKANA->text(), u8("ﾔﾏﾀﾞ ﾀﾛｳ"));
        QCOMPARE(ed->addtel->text(), u8("03-1111-2222"));
        QCOMPARE(ed->EntryGroups(), 0x01u);

        // With room again the same SAVE keeps the entry.
        QTest::mouseClick(ed->adrsSAVE, Qt::LeftButton);
        QCOMPARE(QFileInfo(disk.file(QStringLiteral("KVADR.DAT"))).size(), 102400 + 800);
        QCOMPARE(ed->ADDNAME->text(), QString());
    }

    void ctrlAStartsANewEntryFromTheOpenedOne()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        env.panel->OpenSelectedEntry();
        // Unlike the ADD button, Ctrl+A keeps what the editor shows and only changes the mode from
        // REP to ADD, so the save below appends a copy and leaves record 3 alone.
        QTest::keyClick(env.editor->ADDNAME, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(env.editor->EditMode(), u8("ADD"));
        QCOMPARE(env.editor->ADDNAME->text(), u8("田中一郎"));
        // 0x04 is bit 2, the third group; the groups are carried over along with the text fields.
        QCOMPARE(env.editor->EntryGroups(), 0x04u);
        QVERIFY(env.editor->SaveEntry());
        QCOMPARE(env.file(), original + records(original, {3}));
        // A click on ADD without Ctrl empties the editor.
        env.panel->ChooseIndexKey(3);
        env.panel->OpenSelectedEntry();
        QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        QCOMPARE(env.editor->ADDNAME->text(), QString());
        // The plain click also clears the groups, while the groups of a saved new entry stay set,
        // as aNewEntryIsAppendedAsTyped() shows.
        QCOMPARE(env.editor->EntryGroups(), 0u);
    }

    void incompleteEntriesAreRefused_data()
    {
        // Each row breaks exactly one condition and meets the others, so a check that is dropped
        // from the save fails a row of its own. A name with a leading space counts as no name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kana");
        QTest::addColumn<bool>("group");
        QTest::addRow("no group") << u8("山田") << u8("ﾔﾏﾀﾞ") << false;
        QTest::addRow("no name") << QString() << u8("ﾔﾏﾀﾞ") << true;
        QTest::addRow("a name that begins with a space") << u8(" 山田") << u8("ﾔﾏﾀﾞ") << true;
        QTest::addRow("no reading") << u8("山田") << QString() << true;
    }
    void incompleteEntriesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, kana);
        QFETCH(bool, group);
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.editor->NewEntry();
        env.editor->ADDNAME->setText(name);
        env.editor->TXTKANA->setText(kana);
        if (group)
            QTest::mouseClick(env.editor->GROUPBTN[2], Qt::LeftButton);
        // The focus is moved away first, so that finding it in the name box afterwards proves that
        // the refusal put it there. It goes to the name box even when the reading or the group is
        // what is missing.
        env.editor->office->setFocus();
        QTest::mouseClick(env.editor->adrsSAVE, Qt::LeftButton);
        QCOMPARE(env.file(), original);
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, kIncomplete);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].buttons, MessageBox::Buttons(MessageBox::Ok));
        QVERIFY(env.editor->ADDNAME->hasFocus());
        QCOMPARE(env.editor->ADDNAME->text(), name); // the fields stay
    }

    void deletingAsksThreeLinesAndRemovesTheRecord()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        // SelectLine() takes a row of the list, which is sorted differently from the file, so the
        // record number has to be turned into its row first.
        const int row = env.numbers().indexOf(2);
        env.panel->SelectLine(row);
        // Cancel comes first and must leave the file as it was; the same line is then still
        // selected for the second attempt with Ok.
        MessageBox::queueAnswer(MessageBox::Cancel);
        QTest::keyClick(env.list, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(env.file(), original);
        QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, u8("[ 寿限無寿限無五劫の擦り切れ海砂利水魚の水 ] を削除します。\r\n"
                                   "削除すると復活できなくなります。\r\nよろしいですか？"));
        QCOMPARE(boxes[0].title, u8("削除"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].buttons, MessageBox::Ok | MessageBox::Cancel);
        // With Cancel as the default, Enter pressed without reading the question deletes nothing.
        QCOMPARE(boxes[0].defaultButton, MessageBox::Cancel);

        MessageBox::queueAnswer(MessageBox::Ok);
        QTest::mouseClick(env.panel->COMDEL, Qt::LeftButton);
        // The records behind the deleted one move up, so the old record 3 is now number 2. Numbers
        // held elsewhere have to follow; aSaveAfterADeletionBelowFollowsTheNumber() checks that
        // for the editor.
        QCOMPARE(env.file(), records(original, {1, 3, 4, 5}));
        QCOMPARE(env.list->count(), 4);
        QCOMPARE(env.list->currentRow(), 0);
    }

    void aDeletionThatCannotBeWrittenSaysSo()
    {
        test::FullDisk disk;
        QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
        const QByteArray original = editorFixture();
        QVERIFY(writeFileAtomic(disk.file(QStringLiteral("KVADR.DAT")), original));
        AddressEnv env(QByteArray(), "PATHNUM=1\r\nDATAPATH1=" + QFile::encodeName(disk.path()) + "\r\n");
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.panel->SelectLine(env.numbers().indexOf(2));
        // The list has been read and the line selected by now, so the full disk can only stop the
        // writing of the shortened file.
        QVERIFY(disk.fill());
        MessageBox::queueAnswer(MessageBox::Ok);
        QTest::mouseClick(env.panel->COMDEL, Qt::LeftButton);
        disk.release();

        QCOMPARE(*readWholeFile(disk.file(QStringLiteral("KVADR.DAT"))), original);
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        // The first box is the question that was answered with Ok, the second reports the failure.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].icon, MessageBox::Icon::Critical);
        QCOMPARE(boxes[1].title, u8("削除"));
        QVERIFY2(boxes[1].text.startsWith(u8("[ 寿限無寿限無五劫の擦り切れ海砂利水魚の水 ] を削除できませんでした。")),
                 qPrintable(boxes[1].text));
        // The line may leave the list only when the record has left the file; otherwise the list
        // would hide an entry that still exists.
        QCOMPARE(env.list->count(), 5);
        QVERIFY(env.numbers().contains(2));
    }

    // Characters the address file cannot hold are named before it is
    // written; 戻る goes to the first field holding one, on its page.
    void unencodableCharactersAreNamedBeforeTheSave_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addRow("戻る") << int(MessageBox::Cancel);
        QTest::addRow("置き換えて保存") << int(MessageBox::Ok);
    }
    void unencodableCharactersAreNamedBeforeTheSave()
    {
        QFETCH(int, answer);
        const QByteArray original = editorFixture();
        // FIELDOPTION=0 starts with the page of user fields in front, so the address box that
        // holds the ü is out of sight when the save is refused. Going back to it has to switch the
        // page as well as move the focus.
        AddressEnv env(original, "FIELDOPTION=0\r\n");
        env.main->showAddressBook();
        QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        AddressEditor *ed = env.editor;
        ed->ADDNAME->setText(u8("山田太郎"));
        ed->TXTKANA->setText(u8("ﾔﾏﾀﾞ ﾀﾛｳ"));
        ed->ADRS1->setText(u8("München 1"));
        ed->ADDMEMO->setPlainText(QString::fromUtf16(u"\U0001F382"));
        QTest::mouseClick(ed->GROUPBTN[0], Qt::LeftButton);
        QVERIFY(ed->PANELEDIT->isVisible());
        MessageBox::queueAnswer(MessageBox::Button(answer));
        QTest::mouseClick(ed->adrsSAVE, Qt::LeftButton);

        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        // Only the first line of the message is compared. It names the characters in the order of
        // the fields: ü from the address, then the one from the memo.
        QCOMPARE(boxes[0].text.section(u'\n', 0, 0), QString::fromUtf16(u"次の文字は保存できません：ü、\U0001F382"));
        if (answer == MessageBox::Cancel) {
            QCOMPARE(env.file(), original);
            QVERIFY(ed->ADRS1->isVisible());
            QVERIFY(ed->ADRS1->hasFocus());
            // The cursor stands before the offending character: ü is the second one of München, at
            // position 1.
            QCOMPARE(ed->ADRS1->cursorPosition(), 1);
            QCOMPARE(ed->ADDNAME->text(), u8("山田太郎"));
            return;
        }
        QCOMPARE(env.file().size(), original.size() + 800);
        // The fixture has five records, so the appended one is number 6. Reading it through
        // AddressStore checks what reached the file and not what the editor shows.
        const std::optional<AddressRecord> r = AddressStore(env.dir.path()).ReadRecord(6);
        QVERIFY(r);
        QCOMPARE(r->address1, u8("M?nchen 1"));
        // The character in the memo takes two UTF-16 units but gives a single question mark: the
        // replacement goes by characters, not by units.
        QCOMPARE(r->memo, u8("?"));
    }

    void aSaveAfterTheOpenedEntryWasDeletedAddsItAgain()
    {
        // The only entry of row A is opened and deleted: the list is empty
        // and the editor still shows it. Its number now belongs to the next
        // entry, which a save must not overwrite.
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(0);
        env.panel->OpenSelectedEntry();
        // Number 4 is where the danger lies: after the deletion the old record 5 has it, so a save
        // that still used the number would write 上田 over that entry.
        QCOMPARE(env.editor->CurrentRecordNumber(), 4);
        MessageBox::queueAnswer(MessageBox::Ok);
        env.panel->DeleteCommand();
        QCOMPARE(env.list->count(), 0);
        QCOMPARE(env.editor->ADDNAME->text(), u8("上田"));
        // The switch from REP to ADD is what protects the neighbour: the save now appends and no
        // longer writes to a number.
        QCOMPARE(env.editor->EditMode(), u8("ADD"));
        QVERIFY(env.editor->SaveEntry());
        // The old record 5 has moved up to fourth place, and the deleted entry comes back behind
        // it with the bytes it had before.
        QCOMPARE(env.file(), records(original, {1, 2, 3, 5, 4}));
    }

    void aSaveAfterADeletionBelowFollowsTheNumber()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.editor->OpenRecord(4);
        // This change is still unsaved when the editor is closed and the list is rebuilt, and it
        // has to be in the file after the save at the end.
        env.editor->zip->setText(u8("111111"));
        // Close the editor, delete record 2 from the list.
        env.main->CloseSidePanel(env.editor, FRMMAIN::CloseKind::AddressEditor);
        env.panel->SelectLine(env.numbers().indexOf(2));
        MessageBox::queueAnswer(MessageBox::Ok);
        env.panel->DeleteCommand();
        // Record 2 lay before the opened record 4, so that entry is now number 3. It still exists,
        // so the mode stays REP, unlike in the test above.
        QCOMPARE(env.editor->CurrentRecordNumber(), 3);
        QCOMPARE(env.editor->EditMode(), u8("REP"));
        QVERIFY(env.editor->SaveEntry());
        // The changed zip has to land in the old record 4, now third. With the old number the save
        // would have overwritten the old record 5.
        QByteArray expected = records(original, {1, 3});
        expected += withField(records(original, {4}), AddressField::zip, "111111");
        expected += records(original, {5});
        QCOMPARE(env.file(), expected);
    }

    void aSaveFindsTheOpenedEntryAfterTheFileWasRewritten()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.editor->OpenRecord(3);
        env.editor->zip->setText(u8("222222"));
        // Another writer (the CSV import) puts the entries in a new order.
        const QByteArray rewritten = records(original, {3, 1, 5, 2});
        QVERIFY(env.dir.write(QStringLiteral("KVADR.DAT"), rewritten));
        QVERIFY(env.editor->SaveEntry());
        QCOMPARE(env.editor->CurrentRecordNumber(), 1);
        QCOMPARE(env.file(),
                 withField(records(original, {3}), AddressField::zip, "222222") + records(original, {1, 5, 2}));
        // And when the entry is gone from the file, it becomes a new one.
        env.editor->OpenRecord(2);
        // Number 2 was the old record 1, which this file no longer contains. Its number is taken
        // by the old record 5, so the save must append and not overwrite.
        const QByteArray without = records(original, {3, 5, 2});
        QVERIFY(env.dir.write(QStringLiteral("KVADR.DAT"), without));
        QVERIFY(env.editor->SaveEntry());
        QCOMPARE(env.file(), without + records(original, {1}));
    }

    void aStaleLineIsNotDeleted()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.panel->SelectLine(env.numbers().indexOf(3));
        // The line still says 3, but that number now belongs to the old record 4. Deleting by
        // number alone would remove an entry the user did not choose.
        const QByteArray rewritten = records(original, {1, 2, 4, 5});
        QVERIFY(env.dir.write(QStringLiteral("KVADR.DAT"), rewritten));
        MessageBox::queueAnswer(MessageBox::Ok);
        env.panel->DeleteCommand();
        QCOMPARE(env.file(), rewritten);
        // The list is read again from the rewritten file and shows its four entries, so the stale
        // line is gone without a deletion.
        QCOMPARE(env.list->count(), 4);
    }

    void clearKeepsTheModeAndASaveOverwritesTheOpenedRecord()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.editor->OpenRecord(2);
        QTest::mouseClick(env.editor->ADRSCLEAR, Qt::LeftButton);
        // CLEAR empties the fields but not the link to the record, so what is typed next replaces
        // record 2 and is not added as a new entry.
        QCOMPARE(env.editor->EditMode(), u8("REP"));
        QCOMPARE(env.editor->ADDNAME->text(), QString());
        QCOMPARE(env.editor->EntryGroups(), 0u);
        QCOMPARE(env.editor->GROUPBTN[0]->foreColor(), QColor(255, 255, 255));
        env.editor->ADDNAME->setText(u8("新"));
        env.editor->TXTKANA->setText(u8("ｼﾝ"));
        QTest::mouseClick(env.editor->GROUPBTN[5], Qt::LeftButton);
        QVERIFY(env.editor->SaveEntry());
        // The expected record starts out empty and gets the three typed fields only, so an address
        // or memo left over from the old record 2 would fail the comparison. GROUPBTN[5] is the
        // sixth flag, hence 000001.
        AddressRecord r;
        r.name = u8("新");
        r.kana = u8("ｼﾝ");
        r.groups = u8("000001");
        QCOMPARE(records(env.file(), {2}), r.toBytes());
        QCOMPARE(records(env.file(), {1, 3, 4, 5}), records(original, {1, 3, 4, 5}));
    }

    void anEntryWithBytesThatAreNotCp932Opens()
    {
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(1); // ｷﾑﾗ
        QCOMPARE(env.numbers(), (QList<int>{5}));
        env.panel->OpenSelectedEntry();
        QCOMPARE(env.editor->CurrentRecordNumber(), 5);
        // Only the readable end of the name is compared; what the bytes before it decode to is
        // left open. The telephone check below shows that they do not upset the later fields.
        QVERIFY(env.editor->ADDNAME->text().endsWith(u8("ABC")));
        QCOMPARE(env.editor->TEL2->text(), u8("080-0000-0000"));
        // Saving it replaces the record (the undecodable bytes cannot come
        // back) and leaves the others alone.
        QVERIFY(env.editor->SaveEntry());
        QCOMPARE(records(env.file(), {1, 2, 3, 4}), records(original, {1, 2, 3, 4}));
        // The damaged bytes lie in the first 40 of the record and may change. The other 760 must
        // come back exactly.
        QCOMPARE(records(env.file(), {5}).mid(40), records(original, {5}).mid(40));
    }

    void readingFromReleasedKeys_data()
    {
        // keyClicks() sends a press and a release for each letter: the press puts the letter into
        // the name and the release feeds the converter. Doubled letters matter: tt in kitte gives
        // the small ｯ, and nn in sinnji gives ﾝ.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("reading");
        QTest::addRow("TANAKA") << u8("tanaka") << u8("ﾀﾅｶ");
        QTest::addRow("KITTE") << u8("kitte") << u8("ｷｯﾃ");
        QTest::addRow("TOUKYOU") << u8("toukyou") << u8("ﾄｳｷｮｳ");
        QTest::addRow("SHINJI") << u8("shinji") << QString();
        QTest::addRow("SINNJI") << u8("sinnji") << u8("ｼﾝｼﾞ");
        QTest::addRow("KANDA") << u8("kanda") << u8("ｶﾅ");
        QTest::addRow("TSUDA") << u8("tsuda") << u8("ﾂﾀﾞ");
        QTest::addRow("a half-width space from the name") << u8("yamada tarou") << u8("ﾔﾏﾀﾞ ﾀﾛｳ");
    }
    void readingFromReleasedKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, reading);
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        QTest::keyClicks(env.editor->ADDNAME, keys);
        // The name keeps the Latin letters as typed; the conversion touches the reading only.
        QCOMPARE(env.editor->ADDNAME->text(), keys);
        QCOMPARE(env.editor->TXTKANA->text(), reading);
    }

    void theNameChangeRules()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        FieldBox *name = env.editor->ADDNAME;
        QTest::keyClicks(name, u8("yamada"));
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞ"));
        // A full-width space adds nothing.
        sendInputMethod(name, QString(), u8("　"));
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞ"));
        // Ctrl with a letter (copying) adds nothing.
        QTest::keyPress(name, Qt::Key_K, Qt::ControlModifier);
        // The A that follows shows whether the K was ignored: a K kept as a pending consonant
        // would make ｶ of it, and the reading ends in ｱ instead.
        QTest::keyRelease(name, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_A);
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞｱ"));
        // Capitals typed with Shift: the Shift key itself takes no part.
        QTest::keyPress(name, Qt::Key_Shift);
        // The release of Shift falls between T and A. If it reached the converter as a key of its
        // own, the pending T could be lost and the A would give ｱ in place of ﾀ.
        QTest::keyPress(name, Qt::Key_T, Qt::ShiftModifier);
        QTest::keyRelease(name, Qt::Key_T, Qt::ShiftModifier);
        QTest::keyRelease(name, Qt::Key_Shift);
        QTest::keyClick(name, Qt::Key_A);
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞｱﾀ"));
        // Deleting the whole name empties the reading.
        name->selectAll();
        // One Backspace on the selection takes the name to empty in a single change, and that
        // empties the reading too.
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(name->text(), QString());
        QCOMPARE(env.editor->TXTKANA->text(), QString());
    }

    void readingFromCompositionWhenTheInputMethodSwallowsTheKeys()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        FieldBox *name = env.editor->ADDNAME;
        // Anthy-like: no key events, only the composition.
        sendInputMethod(name, u8("ｔ"));
        sendInputMethod(name, u8("た"));
        sendInputMethod(name, u8("たな"));
        sendInputMethod(name, u8("たなか"));
        // From here on the preedit is kanji, which has no reading of its own. The reading has to
        // come from the last kana seen, たなか, and the commit must not replace or repeat it.
        sendInputMethod(name, u8("田中"));
        sendInputMethod(name, QString(), u8("田中"));
        QCOMPARE(name->text(), u8("田中"));
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾀﾅｶ"));
        // Hiragana committed as it is, small kana included.
        sendInputMethod(name, u8("きって"));
        sendInputMethod(name, QString(), u8("きって"));
        QCOMPARE(name->text(), u8("田中きって"));
        // The second composition adds to the reading the first one left, and small っ becomes small
        // ｯ.
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾀﾅｶｷｯﾃ"));
        // A cancelled composition adds nothing.
        sendInputMethod(name, u8("あ"));
        // The empty event ends the composition without a commit, so the ｱ that あ stood for must
        // not remain in the reading.
        sendInputMethod(name, QString());
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾀﾅｶｷｯﾃ"));
    }

    void typedNameBuildsReadingWithItsSpaces()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        FieldBox *name = env.editor->ADDNAME;
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("suzuki hanako"));
        QCOMPARE(name->text(), QStringLiteral("suzuki hanako"));
        // The space between the two words goes into the reading at the same place. Voiced sounds
        // take two half-width characters: zu becomes ｽ and ﾞ.
        QCOMPARE(env.editor->TXTKANA->text(), u8("ｽｽﾞｷ ﾊﾅｺ"));
    }

    void ctrlAOpensTheEditorWithoutAnA()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        QWidget *list = env.main->panel<AddressPanel>(u"PANELADRS")->List1Widget();
        list->setFocus();
        // Only the press is sent to the list. The focus moves while the key is still down, so its
        // release goes to another widget than its press did.
        QTest::keyPress(list, Qt::Key_A, Qt::ControlModifier);
        // The press opened the editor on the name box; Ctrl is let go
        // before the A, so the A's release comes without a modifier.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyRelease(focus, Qt::Key_Control, Qt::NoModifier);
        // Without a modifier this release looks like that of a typed A. The name box has to leave
        // it out because it got no press for it, yet in keysDuringACompositionWinOverItsText()
        // releases without presses do count while a composition runs.
        QTest::keyRelease(focus, Qt::Key_A, Qt::NoModifier);
        QVERIFY(env.editor->isVisible());
        QCOMPARE(env.editor->TXTKANA->text(), QString());
    }

    void keysDuringACompositionWinOverItsText()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        FieldBox *name = env.editor->ADDNAME;
        // mozc through fcitx5: no presses, a release for every key while
        // the composition goes on.
        const QString keys = u8("tanaka");
        // One preedit for each key, in step with the loop below. The keys and the composition both
        // spell たなか, and the reading has to take it from one of them and not from both.
        const QStringList preedits = {u8("ｔ"), u8("た"), u8("たｎ"), u8("たな"), u8("たなｋ"), u8("たなか")};
        for (int i = 0; i < keys.size(); ++i) {
            sendInputMethod(name, preedits[i]);
            // Qt's letter keys follow each other from Key_A to Key_Z, so the distance from 'a'
            // picks the key: for t that is Key_A + 19 = Key_T.
            QTest::keyRelease(name, Qt::Key(Qt::Key_A + (keys[i].unicode() - 'a')));
        }
        sendInputMethod(name, u8("田中"));
        // Space converts the composition here and Return confirms it. Neither release is a key of
        // the name, so no space may appear in the reading.
        QTest::keyRelease(name, Qt::Key_Space);
        sendInputMethod(name, QString(), u8("田中"));
        QTest::keyRelease(name, Qt::Key_Return);
        QCOMPARE(name->text(), u8("田中"));
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾀﾅｶ"));
    }

    // mozc through fcitx5 again: the keys of a composition that is then
    // cancelled (Esc) or deleted add nothing to the reading, and the
    // converter goes on from where it was before the composition.
    void aCancelledCompositionTakesBackItsReading_data()
    {
        // The rows leave the converter in different states: after taro- the last syllable is
        // complete, while after tar an r is still waiting for its vowel and has to be forgotten
        // too.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("end");
        QTest::addRow("Esc on たろー") << u8("taro-") << u8("Esc");
        QTest::addRow("Esc on a consonant left pending") << u8("tar") << u8("Esc");
        QTest::addRow("the composition deleted with Backspace") << u8("tarou") << u8("Backspace");
    }
    void aCancelledCompositionTakesBackItsReading()
    {
        QFETCH(QString, keys);
        QFETCH(QString, end);
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        FieldBox *name = env.editor->ADDNAME;
        // Sends the events in the order of the input method: first the preedit grown by one key,
        // then the release of that key. The minus sign needs its own case because it is outside
        // the run of letter keys.
        auto compose = [&](const QString &typed) {
            QString preedit;
            for (QChar c : typed) {
                preedit += c;
                sendInputMethod(name, preedit);
                QTest::keyRelease(name, c == u'-' ? Qt::Key_Minus : Qt::Key(Qt::Key_A + (c.unicode() - 'a')));
            }
        };
        compose(u8("yamada"));
        sendInputMethod(name, QString(), u8("山田"));
        QTest::keyRelease(name, Qt::Key_Return);
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞ"));
        compose(keys);
        // Makes sure that the second composition did reach the reading. Without this the test
        // would pass even if nothing had been added and so nothing had to be taken back.
        QVERIFY(env.editor->TXTKANA->text() != u8("ﾔﾏﾀﾞ"));
        if (end == u8("Esc")) {
            sendInputMethod(name, QString());
            QTest::keyRelease(name, Qt::Key_Escape);
        } else {
            // The preedit shrinks by one letter for each Backspace. For tarou i runs from 4 to 0,
            // and keys.left(0) is empty, so the last event looks like a cancelled composition.
            for (int i = int(keys.size()) - 1; i >= 0; --i) {
                sendInputMethod(name, keys.left(i));
                QTest::keyRelease(name, Qt::Key_Backspace);
            }
        }
        QCOMPARE(name->text(), u8("山田"));
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞ"));
        // The next composition reads from a clean start.
        compose(u8("ta"));
        sendInputMethod(name, QString(), u8("太"));
        // A consonant left over from the cancelled keys would get in the way of this syllable; a
        // single ﾀ after the old reading shows that none was.
        QCOMPARE(env.editor->TXTKANA->text(), u8("ﾔﾏﾀﾞﾀ"));
    }

    void birthdayCheckOnEnter_data()
    {
        // The box shows two digits each for year, month and day. Era years are converted first:
        // 昭和40 is 1925 + 40 = 1965 and H2 is 1988 + 2 = 1990.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("valid");
        QTest::addRow("1965/3/12") << u8("1965/3/12") << u8("65/03/12") << true;
        QTest::addRow("昭和40年3月12日") << u8("昭和40年3月12日") << u8("65/03/12") << true;
        QTest::addRow("H2/1/1") << u8("H2/1/1") << u8("90/01/01") << true;
        QTest::addRow("1899/12/31") << u8("1899/12/31") << QString() << false;
        QTest::addRow("not a date") << u8("abc") << QString() << false;
    }
    void birthdayCheckOnEnter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, valid);
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        env.editor->BDAY->setFocus();
        env.editor->BDAY->setText(typed);
        // setText() alone checks nothing; Enter starts the check. A good date is rewritten and the
        // focus moves to zip, while a bad one empties the box, keeps the focus there and shows one
        // warning.
        QTest::keyClick(env.editor->BDAY, Qt::Key_Return);
        QCOMPARE(env.editor->BDAY->text(), shown);
        if (valid) {
            QVERIFY(env.editor->zip->hasFocus());
            QVERIFY(MessageBox::shownBoxes().isEmpty());
        } else {
            QVERIFY(env.editor->BDAY->hasFocus());
            const auto boxes = MessageBox::shownBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, u8("誕生日が不正です。"));
            QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        }
    }

    void anEmptyBirthdayMovesOn()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        env.editor->BDAY->setFocus();
        // An empty birthday is allowed, so Enter moves on as it does after a valid date.
        QTest::keyClick(env.editor->BDAY, Qt::Key_Return);
        QVERIFY(env.editor->zip->hasFocus());
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        // Leaving the field does not check it.
        env.editor->BDAY->setFocus();
        QTest::keyClicks(env.editor->BDAY, u8("abc"));
        // The check belongs to Enter and not to the loss of focus, so text that is no date stays
        // in the box as typed, with no warning.
        env.editor->zip->setFocus();
        QCOMPARE(env.editor->BDAY->text(), u8("abc"));
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    void navigation_data()
    {
        // Boxes are named by their object names. Up is not simply the reverse of Enter: Enter
        // leads from BDAY to zip, but Up in zip goes to TXTKANA, and Up in ADRS1 goes to BDAY.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::addRow("name, Enter, main page") << u8("ADDNAME") << int(Qt::Key_Return) << u8("TXTKANA");
        QTest::addRow("reading, Down") << u8("TXTKANA") << int(Qt::Key_Down) << u8("BDAY");
        QTest::addRow("reading, Up") << u8("TXTKANA") << int(Qt::Key_Up) << u8("ADDNAME");
        QTest::addRow("zip, Enter") << u8("zip") << int(Qt::Key_Return) << u8("ADRS1");
        QTest::addRow("zip, Up") << u8("zip") << int(Qt::Key_Up) << u8("TXTKANA");
        QTest::addRow("address 1, Up") << u8("ADRS1") << int(Qt::Key_Up) << u8("BDAY");
        QTest::addRow("address 2, Down") << u8("ADRS2") << int(Qt::Key_Down) << u8("addtel");
        QTest::addRow("telephone, Enter") << u8("addtel") << int(Qt::Key_Return) << u8("ADDFAX");
        QTest::addRow("fax, Enter") << u8("ADDFAX") << int(Qt::Key_Return) << u8("TEL2");
        QTest::addRow("mobile, Enter") << u8("TEL2") << int(Qt::Key_Return) << u8("office");
        QTest::addRow("office, Up") << u8("office") << int(Qt::Key_Up) << u8("ADDFAX");
        QTest::addRow("office, Enter") << u8("office") << int(Qt::Key_Return) << u8("SYOZOKU");
        QTest::addRow("department, Enter") << u8("SYOZOKU") << int(Qt::Key_Return) << u8("officezip");
        QTest::addRow("office zip, Up") << u8("officezip") << int(Qt::Key_Up) << u8("office");
        QTest::addRow("office zip, Enter") << u8("officezip") << int(Qt::Key_Return) << u8("officeadrs1");
        QTest::addRow("office address 2, Enter") << u8("officeadrs2") << int(Qt::Key_Return) << u8("officetel");
        QTest::addRow("office telephone, Enter") << u8("officetel") << int(Qt::Key_Return) << u8("officefax");
        QTest::addRow("office fax, Enter stays") << u8("officefax") << int(Qt::Key_Return) << u8("officefax");
        QTest::addRow("office fax, Up") << u8("officefax") << int(Qt::Key_Up) << u8("officetel");
    }
    void navigation()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.editor->NewEntry();
        auto *w = env.editor->findChild<QLineEdit *>(from);
        QVERIFY(w);
        w->setFocus();
        // The text shows whether a key changed the box it left. No row starts in BDAY, where Enter
        // would refuse x as a date and stay.
        w->setText(u8("x"));
        QTest::keyClick(w, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
        QCOMPARE(w->text(), u8("x")); // Enter inserts nothing
    }

    void theUserFieldPage()
    {
        AddressEnv env(editorFixture(), "FIELDOPTION=0\r\n");
        env.main->showAddressBook();
        env.editor->NewEntry();
        AddressEditor *ed = env.editor;
        QVERIFY(ed->PANELEDIT->isVisible());
        QCOMPARE(ed->KOUMOKU[0]->caption(), u8("携帯メール"));
        ed->ADDNAME->setFocus();
        // With the user fields in front Enter goes from the name to the first of them; on the main
        // page it goes to the reading, as navigation() checks.
        QTest::keyClick(ed->ADDNAME, Qt::Key_Return);
        QVERIFY(ed->koumokutxt[0]->hasFocus());
        QTest::keyClick(ed->koumokutxt[0], Qt::Key_Up);
        QVERIFY(ed->ADDNAME->hasFocus());
        ed->koumokutxt[3]->setFocus();
        QTest::keyClick(ed->koumokutxt[3], Qt::Key_Down);
        QVERIFY(ed->koumokutxt[4]->hasFocus());
        QTest::keyClick(ed->koumokutxt[4], Qt::Key_Return);
        QVERIFY(ed->ADDMEMO->hasFocus());
        // Enter starts a new line in the memo; the memo keeps 175 bytes.
        ed->ADDMEMO->insertPlainText(u8("あ"));
        QTest::keyClick(ed->ADDMEMO, Qt::Key_Return);
        QTest::keyClicks(ed->ADDMEMO, QString(200, u'x'));
        // The limit counts bytes as they are stored: あ takes 2 and the line break 2 as CR LF,
        // which leaves 171 of the 175 for the 200 letters typed.
        QCOMPARE(ed->ADDMEMO->recordText(), u8("あ\r\n") + QString(171, u'x'));
        // MODE hides the page and back.
        QTest::mouseClick(ed->CHGBTN, Qt::LeftButton);
        // The button writes the choice back to the settings, with -1 for the main page and 0 for
        // the page of user fields.
        QCOMPARE(env.settings.FIELDOPTION, -1);
        QVERIFY(!ed->PANELEDIT->isVisible());
        QVERIFY(ed->TXTKANA->isVisible());
        QVERIFY(ed->ADDNAME->hasFocus());
        QTest::mouseClick(ed->CHGBTN, Qt::LeftButton);
        QCOMPARE(env.settings.FIELDOPTION, 0);
        QVERIFY(ed->PANELEDIT->isVisible());
    }

    void inputMethodModes()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        AddressEditor *ed = env.editor;
        // The modes follow what each box holds: half-width katakana for the reading, none for
        // codes and dates, hiragana for addresses. The telephone box is left as the user has it.
        QCOMPARE(imeModeOf(ed->TXTKANA), ImeMode::KatakanaHalf);
        QCOMPARE(imeModeOf(ed->zip), ImeMode::Disable);
        QCOMPARE(imeModeOf(ed->BDAY), ImeMode::Disable);
        QCOMPARE(imeModeOf(ed->officefax), ImeMode::Disable);
        QCOMPARE(imeModeOf(ed->ADRS1), ImeMode::Hiragana);
        QCOMPARE(imeModeOf(ed->officeadrs2), ImeMode::Hiragana);
        QCOMPARE(imeModeOf(ed->addtel), ImeMode::NoControl);
        QCOMPARE(imeModeOf(ed->ADDMEMO), ImeMode::On);
        QCOMPARE(imeModeOf(ed->koumokutxt[0]), ImeMode::Off);
        QCOMPARE(imeModeOf(ed->koumokutxt[3]), ImeMode::On);
        // Disable has to reach Qt as well: without this attribute the widget gets no input-method
        // events, so a composition cannot start in it.
        QVERIFY(!ed->zip->testAttribute(Qt::WA_InputMethodEnabled));
    }

    void imeModeZeroLeavesTheBoxesAloneButTheUserFieldsFollowTheirSettings()
    {
        AddressEnv env(editorFixture(), "IMEMODE=0\r\n");
        env.main->showAddressBook();
        // IMEMODE=0 turns the built-in modes off, even Disable for zip. The user fields have modes
        // of their own in the settings and keep them.
        QCOMPARE(imeModeOf(env.editor->TXTKANA), ImeMode::NoControl);
        QCOMPARE(imeModeOf(env.editor->zip), ImeMode::NoControl);
        QCOMPARE(imeModeOf(env.editor->koumokutxt[4]), ImeMode::On);
    }

    void telLabelsFollowTheSetting()
    {
        AddressEnv env(editorFixture(), "TEL=HANDY\r\n");
        env.main->showAddressBook();
        AddressEditor *ed = env.editor;
        QCOMPARE(ed->TELHANDY->foreColor(), QColor(255, 255, 0));
        QCOMPARE(ed->TELHOME->foreColor(), QColor(Qt::black));
        // Choosing another label has to turn the previous one black again, so that one label is
        // coloured at a time.
        ed->ColourTelLabels(u8("OFFICE"));
        QCOMPARE(ed->TELOFFICE->foreColor(), QColor(255, 255, 0));
        QCOMPARE(ed->TELHANDY->foreColor(), QColor(Qt::black));
        ed->ColourTelLabels(u8("NONE"));
        // A name that matches no label changes nothing, so the last choice stays coloured.
        QCOMPARE(ed->TELOFFICE->foreColor(), QColor(255, 255, 0));
    }

    // An entry typed and not saved is never dropped by a switch away from
    // the editor: the user is asked, and the answer decides.
    void anUnsavedEntryIsKeptUntilTheUserDecides_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("written");
        const QStringList leaves{u8("Ctrl+F2"), u8("Ctrl+F3"),      u8("Ctrl+F4"),     u8("close picture"),
                                 u8("ADD"),     u8("another line"), u8("window close")};
        // Seven ways out and three answers make 21 rows. Only cancel stays with the entry and only
        // save writes it.
        for (const QString &leave : leaves) {
            QTest::addRow("%s, cancel", qPrintable(leave)) << leave << int(MessageBox::Cancel) << false << false;
            QTest::addRow("%s, discard", qPrintable(leave)) << leave << int(MessageBox::Discard) << true << false;
            QTest::addRow("%s, save", qPrintable(leave)) << leave << int(MessageBox::Save) << true << true;
        }
    }
    void anUnsavedEntryIsKeptUntilTheUserDecides()
    {
        QFETCH(QString, leave);
        QFETCH(int, answer);
        QFETCH(bool, left);
        QFETCH(bool, written);
        const QByteArray original = editorFixture();
        AddressEnv env(original);
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        AddressEditor *ed = env.editor;
        ed->ADDNAME->setFocus();
        QTest::keyClicks(ed->ADDNAME, u8("yamada"));
        QCOMPARE(ed->TXTKANA->text(), u8("ﾔﾏﾀﾞ"));
        // The group makes the entry complete. Without one the save answer would run into the
        // refusal of incompleteEntriesAreRefused() and show a second box.
        QTest::mouseClick(ed->GROUPBTN[1], Qt::LeftButton);
        QVERIFY(ed->HasUnsavedEntry());
        // Queued before the switch, because the question is asked and answered while the key,
        // click or close is still being handled.
        MessageBox::queueAnswer(MessageBox::Button(answer));
        if (leave == u8("Ctrl+F2"))
            QTest::keyClick(ed->ADDNAME, Qt::Key_F2, Qt::ControlModifier);
        else if (leave == u8("Ctrl+F3"))
            QTest::keyClick(ed->ADDNAME, Qt::Key_F3, Qt::ControlModifier);
        else if (leave == u8("Ctrl+F4"))
            QTest::keyClick(ed->ADDNAME, Qt::Key_F4, Qt::ControlModifier);
        else if (leave == u8("close picture"))
            QTest::mouseClick(ed->findChild<QWidget *>(QStringLiteral("Image6")), Qt::LeftButton, {}, QPoint(4, 4));
        else if (leave == u8("ADD"))
            QTest::mouseClick(env.panel->COMADD, Qt::LeftButton);
        else if (leave == u8("another line"))
            env.panel->SelectLine(2);
        else
            env.main->close();
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        // Exactly one question for each way out: a path that passes through two checks must not
        // ask twice.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, u8("入力した住所はまだ保存されていません。保存しますか？"));
        QCOMPARE(boxes[0].buttons, MessageBox::Save | MessageBox::Discard | MessageBox::Cancel);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        // Saving a new entry appends a record, so the file grows in the save rows and in no
        // others.
        QCOMPARE(env.file().size() > original.size(), written);
        if (written)
            QVERIFY(env.file().contains(toCp932(u8("yamada"))));
        if (!left) {
            QVERIFY(ed->isVisible());
            QCOMPARE(ed->ADDNAME->text(), u8("yamada"));
            QCOMPARE(ed->TXTKANA->text(), u8("ﾔﾏﾀﾞ"));
            QVERIFY(env.main->isVisible());
        } else {
            // After either save or discard nothing may count as unsaved, or the next switch would
            // ask again about an entry already settled.
            QVERIFY(!ed->HasUnsavedEntry());
        }
        // Nothing typed: nothing asked.
        MessageBox::resetTestState();
        // Some ways out hide the editor and others, such as ADD, keep it open, so this part runs
        // only where there is still an editor to leave.
        if (ed->isVisible()) {
            ed->ClearEditor();
            env.main->showSchedule();
            QVERIFY(MessageBox::shownBoxes().isEmpty());
        }
    }
    void anOpenedEntryLeftUnchangedAsksNothing()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.panel->OpenSelectedEntry();
        QVERIFY(env.editor->isVisible());
        QVERIFY(!env.editor->HasUnsavedEntry());
        // Moving to another line replaces the entry in the editor. It was not changed, so this
        // must not ask.
        env.panel->SelectLine(1);
        QTest::mouseClick(env.editor->GROUPBTN[5], Qt::LeftButton);
        QVERIFY(env.editor->HasUnsavedEntry());
        QTest::mouseClick(env.editor->GROUPBTN[5], Qt::LeftButton);
        // Clicking the group a second time restores the stored state, and the entry counts as
        // unchanged again. What matters is the difference from the stored entry, not whether
        // something was clicked.
        QVERIFY(!env.editor->HasUnsavedEntry());
        env.main->actTodo->trigger();
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QVERIFY(!env.editor->isVisible());
    }

    // Opening the entry the editor shows once more puts back what the file
    // holds: a box typed in and typed back has nothing left to undo, the
    // memo starts at its top, and what was typed and discarded is gone.
    void openingTheShownEntryAgainShowsItAsStored()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.panel->OpenSelectedEntry();
        AddressEditor *ed = env.editor;
        // Row 0 is already open, so the search for an entry with a memo moves on from there. The
        // check after the loop stops the test if no line has one, since the memo checks would then
        // prove nothing.
        int row = 0;
        while (row < env.list->count() && ed->ADDMEMO->toPlainText().isEmpty())
            env.panel->SelectLine(++row);
        QVERIFY(!ed->ADDMEMO->toPlainText().isEmpty());
        const QString name = ed->ADDNAME->text();
        const QString address = ed->ADRS1->text();
        const QString memo = ed->ADDMEMO->toPlainText();

        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_End);
        QTest::keyClick(ed->ADRS1, Qt::Key_1);
        QTest::keyClick(ed->ADRS1, Qt::Key_Backspace);
        QCOMPARE(ed->ADRS1->text(), address);
        // The text is back to what it was, so the entry counts as unchanged, but the box still
        // remembers the typing. That makes the reload visible: only filling the box again clears
        // the undo steps.
        QVERIFY(ed->ADRS1->isUndoAvailable());
        ed->ADDMEMO->moveCursor(QTextCursor::End);
        // The line is already the selected one. Choosing it again has to load the entry once more
        // and not be skipped because the row is the same.
        env.panel->SelectLine(row);
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QVERIFY(!ed->ADRS1->isUndoAvailable());
        QCOMPARE(ed->ADRS1->cursorPosition(), 0);
        QCOMPARE(ed->ADDMEMO->textCursor().position(), 0);

        ed->ADDNAME->setFocus();
        QTest::keyClicks(ed->ADDNAME, u8("123"));
        ed->ADDMEMO->setFocus();
        QTest::keyClicks(ed->ADDMEMO, u8("456"));
        MessageBox::queueAnswer(MessageBox::Discard);
        env.panel->SelectLine(row);
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        // Discard has to bring back the stored text even though the same record stays open; the
        // typed digits must be gone from the name and the memo.
        QCOMPARE(ed->ADDNAME->text(), name);
        QCOMPARE(ed->ADDMEMO->toPlainText(), memo);
        QVERIFY(!ed->HasUnsavedEntry());

        // ALL chosen with the editor shown: its first line in the editor,
        // and the focus there.
        env.panel->ChooseIndexKey(10);
        // An empty list would give -1, which is no record number, so the comparison fails in place
        // of reading a missing value.
        QCOMPARE(ed->CurrentRecordNumber(), env.list->recordNumber(0).value_or(-1));
        QCOMPARE(ed->ADDNAME->text(), NamePartOfLine(env.list->line(0)));
        QVERIFY(ed->ADDNAME->hasFocus());
        QVERIFY(env.list->isRowSelected(0));
    }

    void theClosePictureNarrowsTheWindow()
    {
        AddressEnv env(editorFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.editor->NewEntry();
        const int narrow = env.main->narrowWidthTwips();
        // The window has to be wide at this point, or the width check after the click would pass
        // without the close picture having done anything.
        QVERIFY(env.main->widthTwips() > narrow);
        auto *close = env.editor->findChild<QWidget *>(QStringLiteral("Image6"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(!env.editor->isVisible());
        QCOMPARE(env.main->widthTwips(), narrow);
        // The focus must not stay in the hidden editor; it returns to the list, where the keys
        // work on.
        QVERIFY(env.list->hasFocus());
    }
};

// Supplies main() with an application object and runs the private slots. The class is declared in
// a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TestAddressEditor)
#include "test_addresseditor.moc"
