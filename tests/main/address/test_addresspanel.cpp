// The address panel on the real main window: index keys, group filter,
// TelKind, the list's keys and mouse buttons, over real address files.
#include "addresstestenv.h"

#include "common/addresslist.h"
#include "common/addressrecord.h"
#include "main/address/addresspanel.h"
#include "main/schedule/phrasepanel.h"
#include "platform/imagecontrol.h"
#include "platform/messagebox.h"
#include "platform/twips.h"

#include <QSignalSpy>

using namespace kv;
using namespace kv::test;

// Drives the address panel through simulated clicks and keys, mixed with direct calls, and checks
// what reaches the list, the captions, the settings and the editor. Each test builds its own
// AddressEnv, usually from listFixture() plus a few extra settings lines, so no test depends on
// what another did to files or groups. The address book is shown first, then an index key is
// chosen, because the list stays empty until then. Expected record numbers and row positions come
// from the fixture's contents and the list's sort order, so changing the fixture shifts
// expectations in many tests at once. The message box state is the one thing shared between tests.
class TestAddressPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MessageBox::setTestMode(true); }
    // Runs before every test function and every data row. The box state is static and would
    // otherwise carry over, and the check that no box was shown relies on starting from none.
    void init() { MessageBox::resetTestState(); }

    void showingThePanelLeavesTheListEmptyUntilAKeyIsChosen()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        QVERIFY(env.panel->isVisible());
        QCOMPARE(env.list->count(), 0);
        QCOMPARE(env.panel->IND->caption(), QString());
        QCOMPARE(env.panel->NO->caption(), QString());
        QCOMPARE(env.panel->KEY[1]->caption(), u8("か"));
        QCOMPARE(env.panel->KEY[10]->caption(), u8("ALL"));
        QCOMPARE(env.panel->TELKIND->caption(), u8("HOME"));
        // Keys 0 to 10 all have the unchosen width of 500 here, since showing the panel does not
        // choose one.
        for (int i = 0; i < 11; ++i)
            QCOMPARE(widthTwips(env.panel->KEY[std::size_t(i)]), 500.0);
    }

    // ADRSKEY selects the script of the key captions. The last row uses a value outside 1 to 3 and
    // expects the same caption as 2.
    void captionsByAdrsKey_data()
    {
        QTest::addColumn<QByteArray>("adrskey");
        QTest::addColumn<QString>("ka");
        QTest::addRow("romaji") << QByteArray("1") << u8("KA");
        QTest::addRow("hiragana") << QByteArray("2") << u8("か");
        QTest::addRow("katakana") << QByteArray("3") << u8("カ");
        QTest::addRow("any other value: the design captions") << QByteArray("7") << u8("か");
    }
    void captionsByAdrsKey()
    {
        QFETCH(QByteArray, adrskey);
        QFETCH(QString, ka);
        AddressEnv env(listFixture(), "ADRSKEY=" + adrskey + "\r\n");
        env.main->showAddressBook();
        QCOMPARE(env.panel->KEY[1]->caption(), ka);
        QCOMPARE(env.panel->KEY[10]->caption(), u8("ALL"));
        // IND shows the hiragana of the row whatever the captions are.
        QTest::mouseClick(env.panel->KEY[1], Qt::LeftButton);
        QCOMPARE(env.panel->IND->caption(), u8("か"));
    }

    // A chosen key grows from 500 to 600 twips, enough to overlap the list beside it. The list has
    // to stay on top, or its left edge would be hidden and clicks there would land on the key. The
    // middle, first and last keys are tried.
    void theChosenKeysWiderDrawingLeavesTheListUncovered()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        for (int k : {1, 0, 10}) {
            env.panel->ChooseIndexKey(k);
            SSCommand *key = env.panel->KEY[std::size_t(k)];
            // right() is the last pixel column inside the key, so reaching the list's x means at
            // least one column is shared. Without this overlap the check below would pass without
            // proving anything.
            QVERIFY(key->geometry().right() >= env.list->x()); // it does reach under the list
            // The list's first pixels, beside the chosen key, are the list's.
            const QPoint inList(env.list->x() + 1, key->y() + key->height() / 2);
            // childAt() returns the innermost visible child, which may be a part of the list such
            // as its viewport, hence the ancestor test. It returns null where no child lies, and
            // then the failure message says "nothing".
            QWidget *shown = env.panel->childAt(inList);
            QVERIFY2(shown == env.list || env.list->isAncestorOf(shown),
                     qPrintable(shown ? shown->objectName() : QStringLiteral("nothing")));
        }
    }

    void choosingAKeyBuildsItsListAndHighlightsIt()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        QTest::mouseClick(env.panel->KEY[1], Qt::LeftButton);
        QCOMPARE(env.main->CurrentIndexKey(), 1);
        // The order is checked as well as the membership: entries are not listed by record number.
        QCOMPARE(env.numbers(), (QList<int>{18, 11, 8, 7, 22}));
        QCOMPARE(env.panel->NO->caption(), u8("5"));
        QCOMPARE(env.panel->IND->caption(), u8("か"));
        QCOMPARE(widthTwips(env.panel->KEY[1]), 600.0);
        QCOMPARE(env.panel->KEY[1]->foreColor(), QColor(0, 255, 0));
        QCOMPARE(widthTwips(env.panel->KEY[0]), 500.0);
        QCOMPARE(env.panel->KEY[0]->foreColor(), QColor(Qt::black));
        QCOMPARE(env.list->currentRow(), 0);
        QVERIFY(env.list->isRowSelected(0));
        // Focus moves from the clicked key to the list, so that arrows, Enter and the shortcuts
        // work on the entries straight away.
        QVERIFY(env.list->hasFocus());
        // The list lines as the other parts read them.
        QCOMPARE(env.lines().at(3), u8("長谷川美智子佐々木様") + QString(30, u' ') + u"7");
        QCOMPARE(env.panel->SelectedRecordNumber(), std::optional<int>(18));

        // Choosing another key has to put the previous one back to normal width and black, so that
        // one key at a time looks chosen.
        QTest::mouseClick(env.panel->KEY[3], Qt::LeftButton);
        QCOMPARE(env.numbers(), (QList<int>{2, 1, 10, 9}));
        QCOMPARE(env.panel->IND->caption(), u8("た"));
        QCOMPARE(widthTwips(env.panel->KEY[1]), 500.0);
        QCOMPARE(env.panel->KEY[1]->foreColor(), QColor(Qt::black));

        QTest::mouseClick(env.panel->KEY[10], Qt::LeftButton);
        QCOMPARE(env.list->count(), 21);
        QCOMPARE(env.panel->IND->caption(), u8("ALL"));
        QCOMPARE(env.panel->NO->caption(), u8("21"));
    }

    // SIZE acts as a percentage on both widths: at 120 an unchosen key goes from 500 to 600 twips
    // and the chosen one from 600 to 720.
    void sizeScalesTheKeyWidths()
    {
        AddressEnv env(listFixture(), "SIZE=120\r\n");
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(2);
        QCOMPARE(widthTwips(env.panel->KEY[2]), 720.0);
        QCOMPARE(widthTwips(env.panel->KEY[0]), 600.0);
    }

    void emptyAndMissingFilesGiveAnEmptyList_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addRow("empty file") << true;
        QTest::addRow("missing file") << false;
    }
    void emptyAndMissingFilesGiveAnEmptyList()
    {
        QFETCH(bool, exists);
        // QByteArray("") is empty but not null, while QByteArray() is null. That difference is how
        // the two rows ask for an empty file or for none at all.
        AddressEnv env(exists ? QByteArray("") : QByteArray());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        QCOMPARE(env.list->count(), 0);
        // Once a key is chosen the count reads "0", unlike the blank caption before any choice.
        QCOMPARE(env.panel->NO->caption(), u8("0"));
        // Commands on the selected entry do nothing without a line.
        env.panel->DeleteCommand();
        env.panel->OpenSelectedEntry();
        // Neither a question nor an error appears: without a selected line both commands return
        // before any box.
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QVERIFY(!env.editor->isVisible());
    }

    void leftClickOnACircleSwitchesItsGroup()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(1);
        QVERIFY(env.numbers().contains(11));
        // Circle 2 flips the third character of GROUP, giving "110111". In the filter the same
        // group is bit 2, counted from the low end: 0x3F less 0x04 is 0x3B. Record 11 drops out of
        // the list at once, and a second click brings it back.
        QTest::mouseClick(env.panel->Image21[2], Qt::LeftButton);
        QCOMPARE(env.numbers(), (QList<int>{18, 8, 7, 22}));
        QCOMPARE(env.settings.GROUP, u8("110111"));
        QCOMPARE(env.panel->Shape1[2]->fillColor(), QColor(Qt::white));
        QCOMPARE(env.panel->Shape1[1]->fillColor(), QColor(0, 0x80, 0));
        QCOMPARE(env.panel->GroupFilter(), 0x3Bu);
        QTest::mouseClick(env.panel->Image21[2], Qt::LeftButton);
        QVERIFY(env.numbers().contains(11));
        QCOMPARE(env.settings.GROUP, u8("111111"));
        // The settings file only changes through the options dialog.
        QVERIFY(env.dir.read(QStringLiteral("KV.INI")).contains("GROUP=111111"));
    }

    void rightClicksTurnAllGroupsOnThenOff()
    {
        AddressEnv env(listFixture(), "GROUP=100000\r\n");
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        QCOMPARE(env.list->count(), 18); // group 1 members only
        // The first right click turns all on, even with some on already.
        QTest::mouseClick(env.panel->Image21[4], Qt::RightButton);
        QCOMPARE(env.settings.GROUP, u8("111111"));
        QCOMPARE(env.list->count(), 21);
        // With all groups on, a right click turns them all off. Which circle is clicked makes no
        // difference: 4 was used before and 0 here.
        QTest::mouseClick(env.panel->Image21[0], Qt::RightButton);
        QCOMPARE(env.settings.GROUP, u8("000000"));
        QCOMPARE(env.list->count(), 0);
        // With no group on, no record passes the filter, whichever row is chosen.
        for (int k = 0; k < 6; ++k) {
            env.panel->ChooseIndexKey(k);
            QCOMPARE(env.list->count(), 0);
        }
        QTest::mouseClick(env.panel->Image21[0], Qt::RightButton);
        QCOMPARE(env.settings.GROUP, u8("111111"));
    }

    // Unlike a left click on a circle, which flips one group, a popup button replaces the whole
    // setting: button 5 turns "111111" into "000001". Red marks the groups that are on, white
    // those that are off.
    void theGroupPopupChoosesOneGroupAlone()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        QVERIFY(!env.panel->PANELGROUP->isVisible());
        QTest::mouseClick(env.panel->Label1, Qt::LeftButton);
        QVERIFY(env.panel->PANELGROUP->isVisible());
        QCOMPARE(env.panel->Command3D5[2]->caption(), u8("仕事"));
        QCOMPARE(env.panel->Command3D5[2]->foreColor(), QColor(255, 0, 0));
        QTest::mouseClick(env.panel->Command3D5[5], Qt::LeftButton);
        QCOMPARE(env.numbers(), (QList<int>{16}));
        QCOMPARE(env.settings.GROUP, u8("000001"));
        QCOMPARE(env.panel->Command3D5[2]->foreColor(), QColor(255, 255, 255));
        QCOMPARE(env.panel->Command3D5[5]->foreColor(), QColor(255, 0, 0));
        QVERIFY(env.panel->PANELGROUP->isVisible()); // the popup stays open
        // Ctrl+G closes and opens it again.
        QTest::keyClick(env.list, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(!env.panel->PANELGROUP->isVisible());
        QTest::keyClick(env.list, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(env.panel->PANELGROUP->isVisible());
    }

    // An empty value is not treated as a missing one: it gives filter 0 instead of the all-on
    // state the other tests start from.
    void anEmptyGroupSettingTurnsAllGroupsOff()
    {
        AddressEnv env(listFixture(), "GROUP=\r\n");
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        QCOMPARE(env.list->count(), 0);
        QCOMPARE(env.panel->GroupFilter(), 0u);
    }

    void telKindStepsThroughTheThreeNumbers()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        // A new entry is opened so that the editor's number labels exist in use and their colours
        // can be followed; yellow marks the current kind.
        env.editor->NewEntry();
        QCOMPARE(env.editor->TELHOME->foreColor(), QColor(255, 255, 0));
        QSignalSpy spy(env.panel, &AddressPanel::telKindChanged);
        QTest::mouseClick(env.panel->Image19, Qt::LeftButton);
        QCOMPARE(env.settings.TEL, u8("OFFICE"));
        QCOMPARE(env.panel->TELKIND->caption(), u8("OFFICE"));
        QCOMPARE(env.editor->TELOFFICE->foreColor(), QColor(255, 255, 0));
        QCOMPARE(env.editor->TELHOME->foreColor(), QColor(Qt::black));
        QTest::mouseClick(env.panel->Image19, Qt::LeftButton);
        QCOMPARE(env.settings.TEL, u8("HANDY"));
        QCOMPARE(env.editor->TELHANDY->foreColor(), QColor(255, 255, 0));
        QTest::mouseClick(env.panel->Image19, Qt::LeftButton);
        QCOMPARE(env.settings.TEL, u8("HOME"));
        // One signal per click, including the step from HANDY back round to HOME.
        QCOMPARE(spy.count(), 3);
    }

    void escapeChoosesAllAndLeftArrowGoesToTheAllKey()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        // Shown beforehand so that Escape has a panel to close as well as a list to change.
        env.main->panel<PhrasePanel>(u"Panelx")->show();
        QTest::keyClick(env.list, Qt::Key_Escape);
        QVERIFY(!env.main->panel<PhrasePanel>(u"Panelx")->isVisible());
        QCOMPARE(env.main->CurrentIndexKey(), 10);
        QCOMPARE(env.list->count(), 21);
        QVERIFY(env.list->hasFocus());
        QTest::keyClick(env.list, Qt::Key_Left);
        QVERIFY(env.panel->KEY[10]->hasFocus());
    }

    void dialingRequests()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        QSignalSpy dial(env.panel, &AddressPanel::dialRequested);
        env.panel->ChooseIndexKey(2); // empty row
        QTest::mouseClick(env.panel->cmdDIAL, Qt::LeftButton);
        // Mouse events go to the viewport, which is what receives them in an item view, while keys
        // go to the list itself. A press without a release is enough, because dialing starts on
        // the press.
        QTest::mousePress(env.list->viewport(), Qt::RightButton, {}, QPoint(10, 5));
        QCOMPARE(dial.count(), 0); // nothing to dial without lines
        env.panel->ChooseIndexKey(3);
        QTest::mouseClick(env.panel->cmdDIAL, Qt::LeftButton);
        QCOMPARE(dial.count(), 1);
        // The right button dials and leaves the selection as it was.
        const QRect second = env.list->rowRect(1);
        QTest::mousePress(env.list->viewport(), Qt::RightButton, {}, second.center());
        QCOMPARE(dial.count(), 2);
        QCOMPARE(env.list->currentRow(), 0);
        QTest::keyClick(env.list, Qt::Key_Return);
        QCOMPARE(dial.count(), 3);
        // Shift+Enter opens instead of dialing.
        QTest::keyClick(env.list, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(dial.count(), 3);
        QVERIFY(env.editor->isVisible());
        // Record 2 is row 0, still current because the right click on the second row did not move
        // the selection.
        QCOMPARE(env.editor->CurrentRecordNumber(), 2);
    }

    void printAndSearchAreHandedOn()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        QSignalSpy print(env.panel, &AddressPanel::printRequested);
        QSignalSpy search(env.panel, &AddressPanel::searchRequested);
        QTest::keyClick(env.list, Qt::Key_P, Qt::ControlModifier);
        QTest::mouseClick(env.panel->CMDPRINT, Qt::LeftButton);
        // The shortcut and the button end in the same signal, one each.
        QCOMPARE(print.count(), 2);
        QTest::mouseClick(env.panel->SEARCHADRS, Qt::LeftButton);
        QCOMPARE(search.count(), 1);
        // Ctrl-clicks select several lines; the print hand-off reads them in
        // list order.
        QTest::mouseClick(env.list->viewport(), Qt::LeftButton, Qt::ControlModifier, env.list->rowRect(3).center());
        // Row 0 is already selected from choosing the key, so adding rows 3 and 2 makes three
        // lines. The list holds 2, 1, 10, 9, so list order gives 2, 10, 9, whatever the order of
        // the clicks.
        QTest::mouseClick(env.list->viewport(), Qt::LeftButton, Qt::ControlModifier, env.list->rowRect(2).center());
        const QStringList selected = env.panel->SelectedLines();
        QCOMPARE(selected.size(), 3);
        QCOMPARE(RecordNumberOfLine(selected[0]), std::optional<int>(2));
        QCOMPARE(RecordNumberOfLine(selected[1]), std::optional<int>(10));
        QCOMPARE(RecordNumberOfLine(selected[2]), std::optional<int>(9));
    }

    void searchResultsShowInTheList()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(1);
        // A list line is the name padded to 40 characters, then the record number: 4 characters
        // plus 36 spaces here. The panel finds the record from that trailing number, so lines
        // handed in from outside must keep this form.
        const QString line = u8("田中一郎") + QString(36, u' ') + u"2";
        env.panel->ShowListLines({line});
        QCOMPARE(env.panel->NO->caption(), u8("1"));
        // Showing results replaces the lines and the count but leaves the row caption of the last
        // chosen key.
        QCOMPARE(env.panel->IND->caption(), u8("か"));
        env.panel->SelectLine(0);
        QCOMPARE(env.panel->SelectedRecordNumber(), std::optional<int>(2));
        env.panel->OpenSelectedEntry();
        QCOMPARE(env.editor->ADDNAME->text(), u8("田中一郎"));
    }

    void clickingALineOpensItWhileTheEditorIsShown()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(3);
        // Editor hidden: a click selects only.
        QTest::mouseClick(env.list->viewport(), Qt::LeftButton, {}, env.list->rowRect(1).center());
        QVERIFY(!env.editor->isVisible());
        // A double click opens the editor on the entry.
        QTest::mouseDClick(env.list->viewport(), Qt::LeftButton, {}, env.list->rowRect(1).center());
        QVERIFY(env.editor->isVisible());
        QCOMPARE(env.editor->CurrentRecordNumber(), 1);
        QCOMPARE(env.editor->SavedListPosition(), 1);
        QCOMPARE(env.editor->ADDNAME->text(), u8("田中花子"));
        // With the editor shown a click opens, and so does moving with the
        // arrow keys.
        QTest::mouseClick(env.list->viewport(), Qt::LeftButton, {}, env.list->rowRect(2).center());
        // The rows hold records 2, 1, 10, 9, so row 2 opens 10 and Down moves on to 9.
        QCOMPARE(env.editor->CurrentRecordNumber(), 10);
        env.list->setFocus();
        QTest::keyClick(env.list, Qt::Key_Down);
        QCOMPARE(env.editor->CurrentRecordNumber(), 9);
        // Choosing a key loads its first entry into the editor.
        env.panel->ChooseIndexKey(1);
        QCOMPARE(env.editor->CurrentRecordNumber(), 18);
        QCOMPARE(env.editor->ADDNAME->text(), u8("短い"));
        // An empty row leaves the editor as it was.
        env.panel->ChooseIndexKey(2);
        QCOMPARE(env.editor->CurrentRecordNumber(), 18);
    }

    // Row 6 of the ALL list is record 4. Building the list again selects the entry last opened in
    // the editor, even after the editor has been closed.
    void theAllListSelectsTheOpenedEntryAgain()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        env.panel->SelectLine(6);
        env.panel->OpenSelectedEntry();
        QCOMPARE(env.editor->CurrentRecordNumber(), 4);
        env.main->CloseSidePanel(env.editor, FRMMAIN::CloseKind::AddressEditor);
        // Cleared so that the selection checked below can come from nowhere but the rebuild.
        env.list->clearSelection();
        env.panel->BuildAddressList();
        QCOMPARE(env.panel->SelectedLineIndex(), 6);
        QCOMPARE(env.panel->SelectedRecordNumber(), std::optional<int>(4));
    }

    // A list built again over an unchanged file starts with nothing
    // selected, as any new list; a name another writer changed shows.
    void aListBuiltAgainIsANewList()
    {
        AddressEnv env(listFixture());
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
        const QStringList before = env.lines();
        // Selects rows 1 to 3 through the model, replacing the row 0 selection made by choosing
        // the key; otherwise four lines would be selected. Calling select() does not move the
        // current row.
        env.list->selectionModel()->select(
            QItemSelection(env.list->listModel()->index(1), env.list->listModel()->index(3)),
            QItemSelectionModel::ClearAndSelect);
        QCOMPARE(env.panel->SelectedLines().size(), 3);
        env.panel->BuildAddressList();
        QCOMPARE(env.lines(), before);
        QVERIFY(env.panel->SelectedLines().isEmpty());
        QCOMPARE(env.list->currentRow(), -1);

        const int n = env.list->recordNumber(2).value_or(-1);
        QByteArray file = env.file();
        // Record numbers start at 1, so record n begins at byte (n - 1) * kAddressRecordSize;
        // record 4, for instance, starts after three whole records.
        AddressRecord r = AddressRecord::fromBytes(file.mid(qsizetype(n - 1) * kAddressRecordSize, kAddressRecordSize));
        r.name = u8("改名");
        file.replace(qsizetype(n - 1) * kAddressRecordSize, kAddressRecordSize, r.toBytes());
        // Written straight to the file, without telling the panel, as another writer would do it.
        // The rebuild has to pick up the new name by itself.
        env.dir.write(QStringLiteral("KVADR.DAT"), file);
        env.panel->BuildAddressList();
        QCOMPARE(env.lines().size(), before.size());
        // The row is looked up by record number because the changed name may sort to a different
        // place.
        QCOMPARE(env.list->line(env.list->rowOfRecord(n)), AddressListLine(u8("改名"), n));
    }
};

// Supplies main() with an application object and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAddressPanel)
#include "test_addresspanel.moc"
