/*
 * Shows a pop-up list of stored phrases and puts the chosen one into a text box of the main
 * window. The constructor builds the controls and fills List3 from the phrases the main window
 * holds; from then on List3 is the working copy, and SaveList writes its contents out. ToggleList
 * opens and closes the panel, and a double click on a phrase runs InsertSelectedPhrase, which asks
 * the main window for the target box at that moment.
 */
#include "main/schedule/phrasepanel.h"

#include "common/directories.h"
#include "common/phraselist.h"
#include "main/shell/dayselection.h"
#include "platform/recordtextedit.h"
#include "main/shell/frmmain.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace kv {

PhrasePanel::PhrasePanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Panelx"));
    setGeometryTwips(this, 0, 0, 1860, 3930);

    List3 = new PhraseListBox(this);
    ShowFocusMark(List3);
    setControlName(List3, QStringLiteral("List3"));
    List3->setFont(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9));
    List3->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setGeometryTwips(List3, 60, 60, 1740, 3450);
    connect(List3, &QListWidget::itemDoubleClicked, this, [this] { InsertSelectedPhrase(); });

    const QFont buttonFont = DesignFont(QStringLiteral("ＭＳ ゴシック"), 8.25);
    Command1 = new SSCommand(QStringLiteral("PASTE"), this);
    setControlName(Command1, QStringLiteral("Command1"));
    Command1->setFont(buttonFont);
    setGeometryTwips(Command1, 75, 3570, 885, 300);
    connect(Command1, &SSCommand::clicked, this, [this] { PasteFromClipboard(); });

    Command7 = new SSCommand(QStringLiteral("DELETE"), this);
    setControlName(Command7, QStringLiteral("Command7"));
    Command7->setFont(buttonFont);
    setGeometryTwips(Command7, 960, 3570, 825, 300);
    connect(Command7, &SSCommand::clicked, this, [this] { DeleteSelectedPhrase(); });

    LoadList();
}

namespace {
// A directory set in the settings wins; an empty one falls back to the program's own.
QString programDirOf(const Settings &s)
{
    return s.programDirectory.isEmpty() ? programDirectory() : s.programDirectory;
}
} // namespace

QStringList PhrasePanel::ReadList(const Settings &settings)
{
    return LoadPhraseList(programDirOf(settings));
}

bool PhrasePanel::WriteList(const Settings &settings, QStringList phrases, QString *error)
{
    return PhraseListBox::savePhrases(programDirOf(settings), std::move(phrases), error);
}

// Clearing first makes a repeated call replace the list instead of doubling it; phrases changed in
// List3 since the last load are dropped.
void PhrasePanel::LoadList()
{
    List3->clear();
    List3->addItems(m_main->phrasesAtLoad());
}

QStringList PhrasePanel::phrases() const
{
    return List3->phrases();
}

bool PhrasePanel::SaveList(QString *error)
{
    return WriteList(m_main->settings(), phrases(), error);
}

int PhrasePanel::addPhrase(const QString &phrase)
{
    return List3->addPhrase(phrase);
}

void PhrasePanel::ToggleList()
{
    if (isVisible()) {
        hide();
        // The focus goes back to the box a phrase would be pasted into, but only when that box is
        // on the screen.
        if (QWidget *target = m_main->pasteTargetWidget(); target && target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The font is set at each opening, so changed settings show the next time; an empty name or a
    // size of 0 or less falls back to the default.
    const Settings &s = m_main->settings();
    List3->setFont(
        DesignFont(s.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : s.FONT, s.FSIZE1 > 0 ? s.FSIZE1 : 9));
    QWidget *mainPanel = m_main->PANELMAIN;
    // Four tenths across and one tenth down the main panel: at x 10 with a width of 600, the list
    // opens at x 250.
    if (mainPanel)
        move(mainPanel->x() + mainPanel->width() * 4 / 10, mainPanel->y() + mainPanel->height() / 10);
    show();
    raise();
    List3->setFocus(Qt::OtherFocusReason);
}

bool PhrasePanel::InsertSelectedPhrase()
{
    QListWidgetItem *item = List3->currentItem();
    // The current item can be unselected, so both are checked before anything is inserted.
    if (!item || !item->isSelected())
        return false;
    const QString phrase = item->text();

    QWidget *target = m_main->pasteTargetWidget();
    // A box that is not on the screen takes nothing: the phrase goes to the
    // day memo instead when that is shown.
    if (!target || !target->isVisible()) {
        QWidget *memo = m_main->daySelection->memo();
        target = memo && memo->isVisible() ? memo : nullptr;
    }
    if (!target)
        return false;

    bool inserted = false;
    // Tested before the general Qt editors, so that a RecordTextEdit gets its text through
    // insertLimited.
    if (auto *box = qobject_cast<RecordTextEdit *>(target)) {
        if (!box->isReadOnly()) {
            box->insertLimited(phrase);
            inserted = true;
        }
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(target)) {
        if (!pe->isReadOnly()) {
            pe->insertPlainText(phrase);
            inserted = true;
        }
    } else if (auto *te = qobject_cast<QTextEdit *>(target)) {
        if (!te->isReadOnly()) {
            te->insertPlainText(phrase);
            inserted = true;
        }
    } else if (auto *le = qobject_cast<QLineEdit *>(target)) {
        if (!le->isReadOnly()) {
            le->insert(phrase);
            inserted = true;
        }
    }
    // A target of none of these four types ends here too; the panel stays open.
    if (!inserted) {
        // A box that is read-only (no day chosen) takes nothing.
        Beep();
        return false;
    }
    // The focus moves before the panel hides, so hiding a focused list does not send it elsewhere.
    target->setFocus(Qt::OtherFocusReason);
    hide();
    return true;
}

void PhrasePanel::PasteFromClipboard()
{
    List3->pasteFromClipboard();
}

void PhrasePanel::DeleteSelectedPhrase()
{
    List3->deleteSelectedPhrase();
}

} // namespace kv
