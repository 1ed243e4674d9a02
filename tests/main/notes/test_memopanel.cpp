// The memo panel on the real main window: pads, sections, the help text,
// saving with its backup, the keys and the layout.

#include "main/notes/memopanel.h"
#include "main/schedule/schedulewindow.h"
#include "support/crlftext.h"
#include "platform/twips.h"

#include <QListWidget>
#include <QRegularExpression>
#include <QPlainTextEdit>

using namespace kv;
using namespace kv::test;

namespace {

// Exercises the memo panel inside the real main window, from the list of titles through editing to
// the bytes on disk. init() writes pad 1 and the help text, starts the window and opens the memo
// by its command. A test then opens a section, types into it, causes a save by key, button, loss
// of focus or closing, and reads the pad and its backup again. The sample pad has a caption line,
// three sections that start with //, two of them under the same title, and a closing empty line.
const QString kPad = QStringLiteral("買い物メモ\n//野菜\nキャベツ\n//果物\nりんご\nみかん\n//野菜\n二つ目\n\n");

} // namespace

class TestMemoPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScheduleWindow> m_sw;

    // Looked up on each call and not stored, because init() builds a new window for each test and
    // the phrase list test replaces it halfway; a kept pointer would dangle.
    MemoPanel *memo() const { return m_sw->window()->panel<MemoPanel>(u"Panelmemo"); }
    // n is the number that document() reports, so pad 1 is MEMO1.TXT. The help text is document 0
    // and has a file name of its own.
    QString padPath(int n) const { return m_sw->dataDir() + QStringLiteral("/MEMO%1.TXT").arg(n); }
    // The marker keeps a file that is absent apart from one that is empty, which matters for pad
    // 3, created with no content.
    QByteArray pad(int n) const { return readWholeFile(padPath(n)).value_or("<missing>"); }
    QByteArray backup(int n) const
    {
        return readWholeFile(m_sw->dataDir() + QStringLiteral("/MEMO%1.bak").arg(n)).value_or("<missing>");
    }
    // Matches come in list order. For 野菜, which kPad holds twice, the first section opens, the one
    // with キャベツ.
    void openTitle(const QString &title)
    {
        const auto items = memo()->listmemo->findItems(title, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // The row must be current before Return is sent, since Return with no row selected opens a
        // new empty section instead.
        memo()->listmemo->setCurrentItem(items.first());
        QTest::keyClick(memo()->listmemo, Qt::Key_Return);
    }
    // Moves the focus out of the memo text, as a click elsewhere does.
    void leaveText() { m_sw->memo()->setFocus(); }

private slots:
    void init()
    {
        // The window object comes first because it supplies the data folder; the files are written
        // into it before start() so that the window finds them there.
        m_sw = std::make_unique<ScheduleWindow>(QDate(2026, 12, 20));
        QVERIFY(writeFileAtomic(m_sw->dataDir() + QStringLiteral("/MEMO1.TXT"), crlf(kPad)));
        m_sw->dir().write(QStringLiteral("help.TXT"), crlf(QStringLiteral("ヘルプ\n//使い方\n説明\n\n")));
        QVERIFY(m_sw->start());
        m_sw->window()->runCommand(u"actMemo");
        QVERIFY(memo()->isVisible());
    }
    void cleanup() { m_sw.reset(); }

    void menuOpensPadOneTitles()
    {
        MemoPanel *m = memo();
        QCOMPARE(m->document(), 1);
        QCOMPARE(m->pmemo->caption(), QStringLiteral("買い物メモ"));
        // One row for each // line: the repeated 野菜 is not merged, and the caption line is no
        // title.
        QCOMPARE(m->listmemo->count(), 3);
        QCOMPARE(m->listmemo->item(1)->text(), QStringLiteral("果物"));
        // Nothing is preselected, so that Return straight after opening leads to a new section.
        QVERIFY(m->listmemo->selectedItems().isEmpty());
        QVERIFY(m->listmemo->hasFocus());
        QVERIFY(!m->memoprint->isVisible());
        QCOMPARE(m->btnmemosw->caption(), QStringLiteral("EDIT"));
        QCOMPARE(m->listmemo->palette().color(QPalette::Text), QColor(0, 170, 0));
        QVERIFY(m->listmemo->font().underline());
        // The window is wide and the panel stands beside the main panel.
        QCOMPARE(m_sw->window()->widthTwips(), m_sw->window()->wideWidthTwips());
        QCOMPARE(m->x(), m_sw->window()->PANELMAIN->width());
    }

    void sectionEditedAndSavedLeavesTheRestByteForByte()
    {
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        // A section runs from its own // line to just before the next one, so the title is edited
        // together with the text.
        QCOMPARE(m->txtmemo->toPlainText(), QStringLiteral("//果物\nりんご\nみかん\n"));
        QVERIFY(m->txtmemo->hasFocus());
        QVERIFY(m->memoprint->isVisible());
        QCOMPARE(m->btnmemosw->caption(), QStringLiteral("TITLE"));
        // The phrase list test relies on the same value when it pastes into this text.
        QCOMPARE(m_sw->window()->pasteTarget(), 8);
        // A section opens with the cursor at its start. Without this move ぶどう would land in front
        // of //果物, as the typed text does in several tests below.
        m->txtmemo->moveCursor(QTextCursor::End);
        typeText(m->txtmemo, QStringLiteral("ぶどう\n"));
        QVERIFY(m->changed());
        // Losing the focus is enough for a save; neither a key nor the button is used here.
        leaveText();
        QCOMPARE(pad(1), crlf(QStringLiteral(
                             "買い物メモ\n//野菜\nキャベツ\n//果物\nりんご\nみかん\nぶどう\n//野菜\n二つ目\n\n")));
        QCOMPARE(backup(1), crlf(kPad));
        QVERIFY(!m->changed());
        // Saving again keeps exactly one backup: the pad before this save.
        m->txtmemo->setFocus();
        typeText(m->txtmemo, QStringLiteral("x"));
        QTest::keyClick(m->txtmemo, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(backup(1), crlf(QStringLiteral(
                                "買い物メモ\n//野菜\nキャベツ\n//果物\nりんご\nみかん\nぶどう\n//野菜\n二つ目\n\n")));
    }

    void escapeSavesAndReturnsToTitles()
    {
        openTitle(QStringLiteral("野菜"));
        MemoPanel *m = memo();
        QCOMPARE(m->txtmemo->toPlainText(), QStringLiteral("//野菜\nキャベツ\n"));
        replaceText(m->txtmemo, QStringLiteral("//根菜\nにんじん\n"));
        QTest::keyClick(m->txtmemo, Qt::Key_Escape);
        QCOMPARE(m->mode(), MemoPanel::Mode::Titles);
        // The text goes back to the place it was taken from, not to a title: the first 野菜 becomes
        // 根菜 and the later section of the same name stays as it was.
        QCOMPARE(pad(1),
                 crlf(QStringLiteral("買い物メモ\n//根菜\nにんじん\n//果物\nりんご\nみかん\n//野菜\n二つ目\n\n")));
        // The list is built again from the saved text, so the new title shows in the old position.
        QCOMPARE(m->listmemo->item(0)->text(), QStringLiteral("根菜"));
        QCOMPARE(m->listmemo->item(2)->text(), QStringLiteral("野菜"));
    }

    void enterWithoutSelectionOpensAnEmptySectionAtTheEnd()
    {
        MemoPanel *m = memo();
        QTest::keyClick(m->listmemo, Qt::Key_Return);
        QCOMPARE(m->mode(), MemoPanel::Mode::Section);
        QVERIFY(m->txtmemo->toPlainText().isEmpty());
        typeText(m->txtmemo, QStringLiteral("//新しい\n本文"));
        QTest::mouseClick(m->btnmemosw, Qt::LeftButton);
        // The typed text has no final line end, yet 本文 gets one, and the section is put before the
        // closing empty line of the pad, not after it.
        QCOMPARE(pad(1),
                 crlf(QStringLiteral(
                     "買い物メモ\n//野菜\nキャベツ\n//果物\nりんご\nみかん\n//野菜\n二つ目\n//新しい\n本文\n\n")));
        QCOMPARE(m->listmemo->count(), 4);
    }

    void wholeTextOfAnEmptyPadByAMousePress()
    {
        MemoPanel *m = memo();
        // The buttons count from 0 and the pads from 1, so index 2 opens pad 3.
        QTest::mouseClick(m->btnmemo[2], Qt::LeftButton);
        QCOMPARE(m->document(), 3);
        QCOMPARE(pad(3), QByteArray()); // created empty
        QCOMPARE(m->listmemo->count(), 0);
        // The press goes to the viewport because that is where a list view receives the mouse.
        // With no titles to pick from, it opens the whole text.
        QTest::mousePress(m->listmemo->viewport(), Qt::LeftButton);
        QCOMPARE(m->mode(), MemoPanel::Mode::Whole);
        typeText(m->txtmemo, QStringLiteral("一行\n"));
        QTest::keyClick(m->txtmemo, Qt::Key_S, Qt::ControlModifier);
        // One line was typed; the save adds the empty line that closes a pad.
        QCOMPARE(pad(3), crlf(QStringLiteral("一行\n\n")));
        // The backup exists and is empty: it is the pad as it was created, before this first save
        // with content.
        QCOMPARE(backup(3), QByteArray());
    }

    void helpTextIsWrittenOnlyByCtrlShiftSOrAtExit()
    {
        m_sw->window()->runCommand(u"actHelp");
        MemoPanel *m = memo();
        QCOMPARE(m->document(), 0);
        QCOMPARE(m->pmemo->caption(), QStringLiteral("ヘルプ"));
        const QByteArray before = m_sw->dir().read(QStringLiteral("help.TXT"));
        openTitle(QStringLiteral("使い方"));
        typeText(m->txtmemo, QStringLiteral("追記"));
        QTest::keyClick(m->txtmemo, Qt::Key_S, Qt::ControlModifier);
        leaveText();
        // Ctrl+S and the loss of focus both save a pad, but they must leave the help file alone.
        QCOMPARE(m_sw->dir().read(QStringLiteral("help.TXT")), before);
        m->txtmemo->setFocus();
        QTest::keyClick(m->txtmemo, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_sw->dir().read(QStringLiteral("help.TXT")), crlf(QStringLiteral("ヘルプ\n追記//使い方\n説明\n\n")));
        // Unlike a pad, the help text is written without a backup.
        QVERIFY(!m_sw->dir().exists(QStringLiteral("help.bak")));
        // A later change goes to the file when the window closes.
        typeText(m->txtmemo, QStringLiteral("終"));
        // The cursor still stands behind 追記, so 終 follows it in the file that closing writes.
        m_sw->close();
        QCOMPARE(m_sw->dir().read(QStringLiteral("help.TXT")),
                 crlf(QStringLiteral("ヘルプ\n追記終//使い方\n説明\n\n")));
    }

    void failedSaveSaysSoAndKeepsTheText()
    {
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        // A folder where the backup goes: the save cannot complete.
        QVERIFY(QDir().mkpath(m_sw->dataDir() + QStringLiteral("/MEMO1.bak/x")));
        typeText(m->txtmemo, QStringLiteral("消えない"));
        MessageBox::resetTestState();
        // The button saves before it returns to the titles, so a failed save has to keep the panel
        // in the section.
        QTest::mouseClick(m->btnmemosw, Qt::LeftButton);
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().first().icon, MessageBox::Icon::Critical);
        QVERIFY(MessageBox::shownBoxes().first().text.startsWith(QStringLiteral("メモを保存できませんでした。")));
        // The text stays in front of the user, still marked as changed.
        QCOMPARE(m->mode(), MemoPanel::Mode::Section);
        QVERIFY(m->txtmemo->toPlainText().startsWith(QStringLiteral("消えない")));
        QVERIFY(m->changed());
        // The pad is untouched, because a save that cannot make its backup must not have replaced
        // the file already.
        QCOMPARE(pad(1), crlf(kPad));
        // Once the way is clear the next save writes it.
        QVERIFY(QDir(m_sw->dataDir() + QStringLiteral("/MEMO1.bak")).removeRecursively());
        QTest::mouseClick(m->btnmemosw, Qt::LeftButton);
        QCOMPARE(m->mode(), MemoPanel::Mode::Titles);
        // The text was typed in front of the // line, so it shares that line with the old title in
        // the file.
        QVERIFY(pad(1).contains(toCp932(QStringLiteral("消えない//果物"))));
    }

    void unencodableCharactersAreNamedBeforeTheSave()
    {
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        typeText(m->txtmemo, QStringLiteral("€"));
        MessageBox::resetTestState();
        // The answer is queued before the click, because the box opens and is answered while the
        // click is being handled.
        MessageBox::queueAnswer(MessageBox::Cancel);
        QTest::mouseClick(m->btnmemosw, Qt::LeftButton);
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        // Only the first line of the message is compared, the one that names the characters.
        QCOMPARE(MessageBox::shownBoxes().first().text.section(u'\n', 0, 0),
                 QStringLiteral("次の文字は保存できません：€"));
        // 戻る: nothing written, the text in front of the user, the cursor
        // on the euro.
        QCOMPARE(m->mode(), MemoPanel::Mode::Section);
        QVERIFY(m->changed());
        QCOMPARE(pad(1), crlf(kPad));
        QVERIFY(m->txtmemo->hasFocus());
        // The € was typed at the start of the section, so position 0 is just in front of it.
        QCOMPARE(m->txtmemo->textCursor().position(), 0);

        // A later click asks again (the one above asked once for the focus
        // leaving and the button's own save).
        QTest::qWait(600);
        MessageBox::queueAnswer(MessageBox::Ok);
        QTest::mouseClick(m->btnmemosw, Qt::LeftButton);
        // The record of boxes was not reset in between, so 2 is the box from the first click plus
        // one more.
        QCOMPARE(MessageBox::shownBoxes().size(), 2);
        QCOMPARE(m->mode(), MemoPanel::Mode::Titles);
        QCOMPARE(pad(1),
                 crlf(QStringLiteral("買い物メモ\n//野菜\nキャベツ\n?//果物\nりんご\nみかん\n//野菜\n二つ目\n\n")));
    }

    void exitSavesUnencodableCharactersReplacedAndLogsThem()
    {
        openTitle(QStringLiteral("果物"));
        typeText(memo()->txtmemo, QStringLiteral("ü"));
        MessageBox::resetTestState();
        // Set up before closing, as the warning comes during it. The test also fails if no such
        // message arrives, so this line proves the logging.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^kivora: .*MEMO1.TXT: .*: ü$")));
        m_sw->close();
        // At exit there is no question to answer: the character is replaced by ? and the rest of
        // the text is kept.
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QVERIFY(pad(1).contains(toCp932(QStringLiteral("?//果物"))));
    }

    void switchingPadsSavesThePending()
    {
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        typeText(m->txtmemo, QStringLiteral("追"));
        // Index 1 is pad 2. The text typed into pad 1 has to reach MEMO1.TXT before the panel
        // shows the other pad.
        QTest::mouseClick(m->btnmemo[1], Qt::LeftButton);
        QCOMPARE(m->document(), 2);
        QVERIFY(pad(1).contains(toCp932(QStringLiteral("追//果物"))));
    }

    void layoutToggleIsSharedWithTheDiary()
    {
        MemoPanel *m = memo();
        const int w = m_sw->window()->PANELMAIN->width();
        QTest::mouseClick(m->memosw, Qt::LeftButton);
        // In layout 2 the panel starts at the left edge and covers the main panel's place as well
        // as its own; the second click brings back layout 1 beside it.
        QCOMPARE(m_sw->window()->SidePanelLayout(), 2);
        QCOMPARE(m->x(), 0);
        QCOMPARE(m->width(), 2 * w);
        // The list follows the doubled panel width, less 200 twips.
        QCOMPARE(widthTwips(m->listmemo), 2 * widthTwips(m_sw->window()->PANELMAIN) - 200);
        QVERIFY(m->listmemo->hasFocus());
        QTest::mouseClick(m->memosw, Qt::LeftButton);
        QCOMPARE(m_sw->window()->SidePanelLayout(), 1);
        QCOMPARE(m->x(), w);
        QCOMPARE(m->width(), w);
    }

    void phraseListPastesIntoTheMemoText()
    {
        // The phrases are handed over at construction, so the window from init() is replaced, and
        // pad 1 must be written again into the new window's data folder.
        m_sw = std::make_unique<ScheduleWindow>(QDate(2026, 12, 20), QByteArray(), true,
                                                crlf(QStringLiteral("定型文\n")));
        QVERIFY(writeFileAtomic(padPath(1), crlf(kPad)));
        QVERIFY(m_sw->start());
        m_sw->window()->runCommand(u"actMemo");
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        QCOMPARE(m_sw->window()->pasteTarget(), 8);
        PhrasePanel *phrases = m_sw->phrases();
        phrases->List3->setCurrentRow(0);
        QVERIFY(phrases->InsertSelectedPhrase());
        // The phrase goes in at the cursor, which is still at the start of the section, and counts
        // as a change like typed text.
        QVERIFY(m->txtmemo->toPlainText().startsWith(QStringLiteral("定型文//果物")));
        QVERIFY(m->changed());
        QVERIFY(m->txtmemo->hasFocus());
    }

    void closePictureAndOtherPanelsSaveThePad()
    {
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        typeText(m->txtmemo, QStringLiteral("閉"));
        m_sw->window()->runCommand(u"actTodo");
        QVERIFY(!m->isVisible());
        QVERIFY(pad(1).contains(toCp932(QStringLiteral("閉//果物"))));
    }

    // Panels that do not save the pad themselves hide it while its text box
    // has the focus: the pad is written then.
    void hiddenByAnotherPanelWritesThePad_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("diary") << QStringLiteral("actDiary");
        QTest::newRow("birthdays") << QStringLiteral("actBirthday");
    }
    void hiddenByAnotherPanelWritesThePad()
    {
        QFETCH(QString, command);
        openTitle(QStringLiteral("果物"));
        MemoPanel *m = memo();
        // The save depends on the text box losing the focus as the panel is hidden, so the test
        // first makes sure that it has it.
        QVERIFY(m->txtmemo->hasFocus());
        typeText(m->txtmemo, QStringLiteral("隠"));
        QVERIFY(m_sw->window()->runCommand(command));
        QVERIFY(!m->isVisible());
        QVERIFY(pad(1).contains(toCp932(QStringLiteral("隠//果物"))));
    }
};

QTEST_MAIN(TestMemoPanel)
#include "test_memopanel.moc"
