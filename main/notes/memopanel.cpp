/*
 * Shows one memo document at a time, either as a list of section titles or as text in an edit box,
 * and writes edits back to its file. m_document picks the file, m_mode tells what is on show and
 * how Save must write it, and m_changed marks typed text that is not yet on disk. Text enters the
 * box through setBoxText, which resets the marks. ShowTitleList, the event filter, hideEvent and
 * the exit signal all lead to Save, which must run while m_document and m_mode still describe the
 * text in the box.
 */
#include "main/notes/memopanel.h"

#include "common/directories.h"
#include "common/textfile.h"
#include "main/notes/memoprint.h"
#include "main/notes/sidelayout.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace kv {

using memo::isPad;

MemoPanel::MemoPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Panelmemo"));
    setGeometryTwips(this, 3705, 0, 3705, 5385);
    buildControls();
    hide();
    // A changed text is saved at exit, whichever document is shown.
    connect(main, &FRMMAIN::aboutToExit, this, [this] {
        // Set before Save, which then logs characters that cannot be encoded instead of asking
        // about them.
        m_exiting = true;
        if (m_changed)
            Save();
    });
}

void MemoPanel::buildControls()
{
    Image3 = new ClosePicture(this, QStringLiteral("Image3"));
    setGeometryTwips(Image3, -90, 45, 480, 480);
    connect(Image3, &ClosePicture::clicked, m_main, [this] { m_main->CloseSidePanel(this); });

    memosw = PictureButton(this, QStringLiteral("memosw"), QStringLiteral("layout.png"), QStringLiteral("広げる／戻す"),
                           180, 120, 240, 300);
    connect(memosw, &SSCommand::clicked, this, &MemoPanel::ToggleLayout);

    pmemo = new SSPanel(this);
    setControlName(pmemo, QStringLiteral("pmemo"));
    pmemo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pmemo->setOuterBevel(SSPanel::Bevel::Inset);
    setGeometryTwips(pmemo, 420, 120, 1455, 300);

    memoprint = PictureButton(this, QStringLiteral("memoprint"), QStringLiteral("print.png"), QStringLiteral("印刷"),
                              2436, 156, 264, 240);
    connect(memoprint, &SSCommand::clicked, this, &MemoPanel::PrintText);

    btnmemosw = new SSCommand(QStringLiteral("EDIT"), this);
    setControlName(btnmemosw, QStringLiteral("btnmemosw"));
    setGeometryTwips(btnmemosw, 2820, 150, 675, 240);
    connect(btnmemosw, &SSCommand::clicked, this, &MemoPanel::ToggleEdit);

    listmemo = new QListWidget(this);
    ShowFocusMark(listmemo);
    FRMMAIN::setFirstControl(this, listmemo);
    setControlName(listmemo, QStringLiteral("listmemo"));
    setGeometryTwips(listmemo, 165, 480, 3405, 4380);
    // Both the list and its viewport are watched: key presses arrive at the list, mouse presses at
    // the viewport.
    listmemo->installEventFilter(this);
    listmemo->viewport()->installEventFilter(this);
    connect(listmemo, &QListWidget::itemDoubleClicked, this, [this] { OpenSection(); });

    txtmemo = new QPlainTextEdit(this);
    setControlName(txtmemo, QStringLiteral("txtmemo"));
    setGeometryTwips(txtmemo, 165, 480, 3405, 4395);
    txtmemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtmemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtmemo->installEventFilter(this);
    txtmemo->hide();
    connect(txtmemo, &QPlainTextEdit::textChanged, this, [this] {
        // Only typing marks the text as changed, not a load by setBoxText. New typing also allows
        // the next failed save to show its message again.
        if (!m_loading) {
            m_changed = true;
            m_failureShown = false;
        }
    });

    const int xs[3] = {120, 1260, 2400};
    for (int i = 0; i < 3; ++i) {
        auto *b = new SSCommand(QStringLiteral("MEMO%1").arg(i + 1), this);
        setControlName(b, QStringLiteral("btnmemo%1").arg(i + 1));
        b->setFont(DesignFont(QStringLiteral("Small Fonts"), 6, true));
        setGeometryTwips(b, xs[i], 4980, 1150, 300);
        // The index is captured by value and is one less than the document number: i = 0 is the
        // button MEMO1 and lists document 1.
        connect(b, &SSCommand::clicked, this, [this, i] { ShowTitleList(i + 1); });
        btnmemo[std::size_t(i)] = b;
    }
}

QString MemoPanel::documentPath() const
{
    const Settings &s = m_main->settings();
    return memo::documentPath(m_document, s.programDirectory, DataDirectory(s));
}

void MemoPanel::applyLayout()
{
    PlaceBySidePanelLayout(m_main, this, txtmemo, listmemo, true);
}

void MemoPanel::applyFonts()
{
    ApplyNotesFonts(m_main, txtmemo, listmemo);
}

void MemoPanel::openPanel()
{
    // An unsaved pad that cannot be written stops the opening here. The callers still go on to
    // ShowTitleList, which makes the same check before it changes the document.
    if (isPad(m_document) && m_changed && !Save())
        return;
    m_main->ShowSidePanel();
    applyLayout();
    applyFonts();
    m_main->HideSidePanelsExcept(this);
    if (QWidget *search = m_main->existingPanelWidget(u"PANELSEARCH"))
        search->hide();
    btnmemosw->show();
    memoprint->show();
    memosw->show();
    show();
    raise();
}

void MemoPanel::OpenMemo()
{
    openPanel();
    ShowTitleList(1);
}

void MemoPanel::OpenHelp()
{
    openPanel();
    ShowTitleList(memo::kHelpDocument);
}

bool MemoPanel::ShowTitleList(int d)
{
    // A pad's pending change goes to its own file before another document
    // is listed; a text that cannot be saved stays in front of the user.
    if (m_mode != Mode::Titles && isPad(m_document) && m_changed && !Save())
        return false;
    // Changed only after the save above, because Save finds its file through m_document.
    m_document = d;
    memoprint->hide();
    txtmemo->hide();
    listmemo->show();
    btnmemosw->setCaption(QStringLiteral("EDIT"));
    pmemo->setCaption(QString());
    listmemo->clear();
    // From here on Save writes nothing, until OpenSection or OpenWholeText loads a text.
    m_mode = Mode::Titles;

    const QString path = documentPath();
    if (!path.isEmpty()) {
        memo::createIfMissing(path);
        const QByteArray bytes = readDocument(path);
        if (!bytes.isEmpty())
            pmemo->setCaption(memo::firstLine(bytes));
        listmemo->addItems(memo::titles(bytes));
    }
    // With no current item, Enter straight after listing opens an empty section rather than the
    // first title.
    listmemo->setCurrentRow(-1);
    listmemo->clearSelection();
    if (isVisible())
        listmemo->setFocus();
    return true;
}

QByteArray MemoPanel::readDocument(const QString &path)
{
    FileRead read = readFile(path, kTextFileLimit);
    if (!read.usable()) {
        // A save of this text is refused as well: the file stays as it is.
        MessageBox::show(window(), QStringLiteral("メモを読み込めません。\n%1").arg(read.error),
                         QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
    }
    return std::move(read.data);
}

void MemoPanel::setBoxText(const QString &text)
{
    // setPlainText emits textChanged before it returns, so the flag has to be up around the call;
    // without it each load would count as an edit.
    m_loading = true;
    txtmemo->setPlainText(text);
    m_loading = false;
    m_changed = false;
    m_failureShown = false;
}

void MemoPanel::OpenSection()
{
    const QListWidgetItem *item = listmemo->currentItem();
    // The current item can be unselected, so both are checked. An empty title stands for no
    // selection.
    const QString title = item && item->isSelected() ? item->text() : QString();
    listmemo->hide();
    txtmemo->show();
    memoprint->show();
    btnmemosw->setCaption(QStringLiteral("TITLE"));
    // The file is read again here, so the section comes from what is on disk now and not from the
    // bytes the titles were taken from.
    const QByteArray bytes = readDocument(documentPath());
    // Kept until the save, which passes it to saveSection together with the edited text.
    m_section = memo::openSection(bytes, title);
    m_mode = Mode::Section;
    setBoxText(m_section.text);
    txtmemo->moveCursor(QTextCursor::Start);
    txtmemo->setFocus();
}

void MemoPanel::OpenWholeText()
{
    listmemo->clear();
    memoprint->show();
    btnmemosw->setCaption(QStringLiteral("TITLE"));
    txtmemo->show();
    listmemo->hide();
    m_mode = Mode::Whole;
    // Whole mode saves without a section, so the one opened before is dropped.
    m_section = {};
    setBoxText(memo::wholeText(readDocument(documentPath())));
    txtmemo->moveCursor(QTextCursor::Start);
    txtmemo->setFocus();
}

void MemoPanel::ToggleEdit()
{
    // Whole and Section both go back to the titles. That way saves a changed pad first, and the
    // text stays on show if the save fails.
    if (m_mode == Mode::Titles)
        OpenWholeText();
    else
        ShowTitleList(m_document);
}

void MemoPanel::ToggleLayout()
{
    // Switches between layouts 1 and 2; a value other than 2 becomes 2.
    m_main->setSidePanelLayout(m_main->SidePanelLayout() == 2 ? 1 : 2);
    applyLayout();
    if (listmemo->isVisible())
        listmemo->setFocus();
    else
        txtmemo->setFocus();
}

void MemoPanel::PrintText()
{
    const Settings &s = m_main->settings();
    PrintMemoText(txtmemo->toPlainText(), s.FONT, s.FSIZE1, window());
}

bool MemoPanel::Save()
{
    // The title list has no text to write. m_saving stops a second save from starting inside a
    // running one, for instance when the failure message takes the focus from the text box.
    if (m_mode == Mode::Titles || m_saving)
        return true;
    const QString path = documentPath();
    if (path.isEmpty())
        return true;
    const QString text = txtmemo->toPlainText();
    // At exit nobody can answer: the text goes in with "?" and the log
    // names what was replaced.
    if (m_exiting)
        logUnencodable(text, QStringLiteral("kivora: ") + path);
    else if (!confirmUnencodableIn(txtmemo, text, QStringLiteral("KIVORA")))
        return false;
    // Built for Whole mode only; in Section mode saveSection gets the plain text and m_section
    // instead.
    const QByteArray content = m_mode == Mode::Whole ? memo::wholeTextContent(text) : QByteArray();
    const Settings &s = m_main->settings();
    const QString backup = memo::backupPath(m_document, DataDirectory(s));

    m_saving = true;
    QString error;
    bool ok = false;
    ok = m_mode == Mode::Whole ? memo::saveDocument(path, backup, content, &error)
                               : memo::saveSection(path, backup, m_section, text, &error);
    if (!ok) {
        // The text stays in the box with its changed mark: the next save
        // (the focus leaving, the exit) tries again. One message for one
        // text: the focus leaving for the button that saves again says no
        // more.
        if (!m_failureShown)
            MessageBox::show(window(), QStringLiteral("メモを保存できませんでした。\n%1\n%2").arg(path, error),
                             QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        m_failureShown = true;
        // Lowered only after the message has closed, so that the focus change it causes does not
        // start another save.
        m_saving = false;
        return false;
    }
    m_saving = false;
    m_changed = false;
    m_failureShown = false;
    return true;
}

bool MemoPanel::SavePadIfChanged()
{
    if (isPad(m_document) && m_changed)
        return Save();
    return true;
}

bool MemoPanel::textKey(QKeyEvent *e)
{
    // Other modifiers, such as the keypad flag, are masked out so that the exact comparisons below
    // still match.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_S && mods == Qt::ControlModifier) {
        // Ctrl+S is used up even when the help text is shown, but then writes nothing. The pad
        // save does not look at m_changed, so it also writes an unchanged text.
        if (isPad(m_document))
            Save();
        return true;
    }
    if (e->key() == Qt::Key_S && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (m_document == memo::kHelpDocument)
            Save();
        return true;
    }
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // The text box is on show in Whole or Section mode, so Escape leads back to the title
        // list.
        ToggleEdit();
        return true;
    }
    return false;
}

bool MemoPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == txtmemo) {
        if (e->type() == QEvent::KeyPress && textKey(static_cast<QKeyEvent *>(e)))
            return true;
        // Accepting the override makes Qt deliver the key as an ordinary key press, which textKey
        // then handles, instead of triggering a shortcut on the same keys. Testing only the Ctrl
        // bit covers Ctrl+Shift+S too.
        if (e->type() == QEvent::ShortcutOverride) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_S && (k->modifiers() & Qt::ControlModifier)) {
                e->accept();
                return true;
            }
        }
        // The event is not consumed here; it goes on to the base class and the text box after the
        // save.
        if (e->type() == QEvent::FocusOut && isPad(m_document) && m_changed && txtmemo->isVisible())
            Save();
    } else if (watched == listmemo) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                OpenSection();
                return true;
            }
        }
    } else if (watched == listmemo->viewport()) {
        // An empty list offers no title to open, so a press on it opens the whole text for
        // editing.
        if (e->type() == QEvent::MouseButtonPress && listmemo->count() == 0) {
            ToggleEdit();
            return true;
        }
    }
    return SSPanel::eventFilter(watched, e);
}

// Hiding cannot be refused, so the result of the save is not used. After a failure the text and
// m_changed remain, and openPanel tries again while m_document is still a pad.
void MemoPanel::hideEvent(QHideEvent *e)
{
    // Another side panel took the place (ToDo, the diary, the week): a
    // changed pad is written before it goes out of sight.
    SavePadIfChanged();
    SSPanel::hideEvent(e);
}

} // namespace kv
