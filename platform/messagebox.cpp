/*
 * Shows modal message boxes through Qt or, in test mode, records each box and answers it without
 * showing it. Both show() overloads end in one place, which settles the buttons and the default
 * button and then either runs a real box or consults the queued answer, the hook and the default,
 * in that order. The test mode, queue, hook and record live in one static object shared by the
 * whole process. The questions about characters that cannot be stored also go through show(), so
 * tests can answer them, and a refusal puts the cursor on the first such character.
 */
#include "platform/messagebox.h"

#include "common/textcodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QMessageBox>
#include <QPushButton>

namespace kv::MessageBox {

namespace {

struct TestState
{
    bool on = false;
    QList<Button> answers;
    QList<ShownBox> shown;
    AnswerHook hook;
};

TestState &state()
{
    static TestState s;
    return s;
}

struct ButtonInfo
{
    Button button;
    QMessageBox::StandardButton standard;
    const char16_t *caption; // as a Japanese Windows labels it
};

// The order of the rows matters: firstButton() takes the first row whose flag is set, so Retry |
// Cancel gives Retry, and showReal() adds the buttons in the same order.
const ButtonInfo kButtons[] = {
    {Ok, QMessageBox::Ok, u"OK"},
    {Yes, QMessageBox::Yes, u"はい(&Y)"},
    {No, QMessageBox::No, u"いいえ(&N)"},
    {Abort, QMessageBox::Abort, u"中止(&A)"},
    {Retry, QMessageBox::Retry, u"再試行(&R)"},
    {Ignore, QMessageBox::Ignore, u"無視(&I)"},
    {Save, QMessageBox::Save, u"保存(&S)"},
    {Discard, QMessageBox::Discard, u"破棄(&D)"},
    {Cancel, QMessageBox::Cancel, u"キャンセル"},
};

Button firstButton(Buttons buttons)
{
    for (const ButtonInfo &b : kButtons) {
        if (buttons.testFlag(b.button))
            return b.button;
    }
    return Ok;
}

// What Esc and the close box choose; NoButton when the box refuses them.
Button escapeChoice(Buttons buttons)
{
    if (buttons.testFlag(Cancel))
        return Cancel;
    if (buttons.testFlag(No))
        return No;
    int count = 0;
    for (const ButtonInfo &b : kButtons)
        count += buttons.testFlag(b.button) ? 1 : 0;
    // Abort | Retry | Ignore counts three and gives NoButton, which makes showReal() refuse Esc;
    // Ok alone counts one and gives Ok.
    return count == 1 ? firstButton(buttons) : NoButton;
}

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::None:
        return QMessageBox::NoIcon;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box that can refuse Esc and its close box, as a Yes/No or
// Abort/Retry/Ignore box does.
class Box : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;
    bool refuseEscape = false;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Qt picks an escape button by itself when none is set, for instance the only one with the
        // reject role, which Abort has. Swallowing the key here keeps Esc from choosing it.
        if (refuseEscape && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override
    {
        // Once a button has been pressed the close goes through; only a close that no button
        // caused is refused.
        if (refuseEscape && !clickedButton()) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

Button showReal(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons,
                Button defaultButton, const QMap<Button, QString> &captions)
{
    // The active modal widget comes before the active window, so that the box opens over the
    // dialog that currently holds the input.
    if (!parent)
        parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    Box box(parent);
    box.setWindowTitle(title);
    // The text is shown as it stands, never as markup: it may carry names
    // the user typed.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(qtIcon(icon));
    // Qt reports the choice as a pointer to a button; this map turns it back into the Button
    // value.
    QHash<QAbstractButton *, Button> map;
    for (const ButtonInfo &b : kButtons) {
        if (!buttons.testFlag(b.button))
            continue;
        QPushButton *pb = box.addButton(b.standard);
        // A caption of the caller's own replaces only the label; the standard button underneath
        // keeps its role.
        pb->setText(captions.value(b.button, QString::fromUtf16(b.caption)));
        map.insert(pb, b.button);
        if (b.button == defaultButton)
            box.setDefaultButton(pb);
    }
    const Button escape = escapeChoice(buttons);
    box.refuseEscape = escape == NoButton;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == escape)
            box.setEscapeButton(it.key());
    }
    box.exec();
    // With no button pressed the lookup gives NoButton, and the answer falls back to the escape
    // choice, or to the default button where Esc is refused. The caller thus gets a button in
    // either case.
    const Button chosen = map.value(box.clickedButton(), NoButton);
    if (chosen != NoButton)
        return chosen;
    return escape != NoButton ? escape : defaultButton;
}

} // namespace

Button show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons,
            Button defaultButton)
{
    return show(parent, text, title, icon, buttons, defaultButton, {});
}

Button show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons,
            Button defaultButton, const QMap<Button, QString> &captions)
{
    // An empty set must become Ok before the default is checked against it. A default that is not
    // in the box is replaced too: Yes | No with Save as default ends up with Yes.
    if (buttons == Buttons())
        buttons = Ok;
    if (defaultButton == NoButton || !buttons.testFlag(defaultButton))
        defaultButton = firstButton(buttons);

    TestState &s = state();
    if (!s.on)
        return showReal(parent, text, title, icon, buttons, defaultButton, captions);

    // The hook sees the settled buttons and default button, with the answer still NoButton.
    ShownBox box{text, title, icon, buttons, defaultButton, NoButton, captions};
    Button answer = NoButton;
    // A queued answer is used up by one box and keeps the hook from being called for it. A queued
    // NoButton takes the default button, just as NoButton from the hook does.
    if (!s.answers.isEmpty())
        answer = s.answers.takeFirst();
    else if (s.hook)
        answer = s.hook(box);
    if (answer == NoButton)
        answer = defaultButton;
    // An answer the box does not have is only warned about; it is still recorded and returned.
    if (!buttons.testFlag(answer))
        qWarning("kv::MessageBox: the answer given is not a button of the box \"%s\"", qPrintable(title));
    box.answer = answer;
    // Recorded after the answer is known, so a hook that calls shownBoxes() does not find the
    // current box there yet.
    s.shown.append(box);
    return answer;
}

void setTestMode(bool on)
{
    // Switching the mode off keeps the queued answers, the hook and the record, and they serve
    // again when it is switched on.
    state().on = on;
}

bool testMode()
{
    return state().on;
}

void queueAnswer(Button answer)
{
    state().on = true;
    state().answers.append(answer);
}

// Unlike queueAnswer(), this does not switch test mode on; until something does, the hook is not
// called.
void setAnswerHook(AnswerHook hook)
{
    state().hook = std::move(hook);
}

QList<ShownBox> shownBoxes()
{
    return state().shown;
}

void resetTestState()
{
    TestState &s = state();
    s.answers.clear();
    s.shown.clear();
    s.hook = nullptr;
}

} // namespace kv::MessageBox

namespace kv {

bool confirmUnencodable(QWidget *parent, QStringView text, const QString &title)
{
    const Unencodable found = findUnencodable(text);
    if (found.isEmpty())
        return true;
    // Going back is the default (and what Esc does): the characters are the user's, and a
    // "?" in their place cannot be undone.
    const MessageBox::Button answer = MessageBox::show(
        parent,
        QStringLiteral("次の文字は保存できません：%1\n"
                       "置き換えて保存すると「?」になります。")
            .arg(unencodableList(found)),
        title, MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel,
        {{MessageBox::Ok, QStringLiteral("置き換えて保存(&R)")}, {MessageBox::Cancel, QStringLiteral("戻る(&B)")}});
    return answer == MessageBox::Ok;
}

bool confirmUnencodableIn(QWidget *box, QStringView text, const QString &title)
{
    // One user action can save twice (the focus leaves the box for the
    // button that saves, and the button saves): the answer just given
    // holds for the second, which comes within moments.
    static QPointer<QWidget> declinedBox;
    // One refusal is remembered for the whole program, not one per box. The QPointer turns null
    // when its widget is destroyed, so a later widget at the same address is not taken for it.
    static QString declinedText;
    static QElapsedTimer declinedAt;
    // The timer is started whenever declinedBox is set, so it is valid by the time it is read. It
    // runs from the moment the question was answered: a repeat after 499 ms is refused silently,
    // one after 500 ms is asked again.
    if (box && declinedBox == box && declinedText == text && declinedAt.elapsed() < 500) {
        focusFirstUnencodable(box);
        return false;
    }
    // Cleared before asking, so that a save the user accepts leaves no older refusal behind.
    declinedBox = nullptr;
    if (confirmUnencodable(box ? box->window() : nullptr, text, title))
        return true;
    declinedBox = box;
    declinedText = text.toString();
    declinedAt.start();
    focusFirstUnencodable(box);
    return false;
}

void focusFirstUnencodable(QWidget *box)
{
    if (!box)
        return;
    box->setFocus(Qt::OtherFocusReason);
    if (auto *line = qobject_cast<QLineEdit *>(box)) {
        const qsizetype at = findUnencodable(line->text()).firstIndex;
        if (at >= 0)
            line->setCursorPosition(int(at));
        return;
    }
    // A default-made cursor has no document, so widgets of other types must return before
    // document() is used below; they have received the focus by then.
    QTextCursor cursor;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        cursor = plain->textCursor();
    else if (auto *rich = qobject_cast<QTextEdit *>(box))
        cursor = rich->textCursor();
    else
        return;
    const qsizetype at = findUnencodable(cursor.document()->toPlainText()).firstIndex;
    if (at < 0)
        return;
    // textCursor() returned a copy: moving it changes nothing on screen until setTextCursor()
    // hands it back.
    cursor.setPosition(int(at));
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->setTextCursor(cursor);
    else if (auto *rich = qobject_cast<QTextEdit *>(box))
        rich->setTextCursor(cursor);
}

void logUnencodable(QStringView text, const QString &where)
{
    const Unencodable found = findUnencodable(text);
    if (found.isEmpty())
        return;
    qWarning("%s: saved with \"?\" in place of characters Shift-JIS cannot hold: %s", qPrintable(where),
             qPrintable(unencodableList(found)));
}

void Beep()
{
    // The cast gives null both without an application object and with one that is not a
    // QApplication; there is no beep then.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

} // namespace kv
