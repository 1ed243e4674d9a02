#pragma once
// The one way the programs show a message box: the exact text, title,
// icon, buttons and default button, and the button chosen back. Nothing
// else calls QMessageBox.
//
// Tests answer boxes through the same helper: once a test answer is queued
// (or test mode is switched on), no box is shown and no modal loop runs;
// each box is recorded and takes the next queued answer, else the answer
// hook's, else its default button.

#include <QFlags>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace kv::MessageBox {

enum class Icon { None, Information, Warning, Critical, Question };

enum Button {
    NoButton = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
    Save = 0x80,
    Discard = 0x100,
};
Q_DECLARE_FLAGS(Buttons, Button)

// Shows a modal box over parent (or the active window) and returns the
// button chosen. Esc and the close box choose Cancel where there is one,
// the only button of a one-button box, and are refused otherwise (Yes/No,
// Abort/Retry/Ignore). Buttons empty means Ok. defaultButton NoButton
// means the first button.
Button show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons,
            Button defaultButton);

// Shorthands for the boxes the program shows most.
inline Button information(QWidget *parent, const QString &text, const QString &title)
{
    return show(parent, text, title, Icon::Information, Ok, Ok);
}

// --- test hook ---------------------------------------------------------

struct ShownBox {
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons;
    Button defaultButton = NoButton;
    Button answer = NoButton; // what the box returned
};

// Test mode: boxes are recorded and answered without being shown.
void setTestMode(bool on);
bool testMode();
// Queues the answer of the next box (and switches test mode on).
void queueAnswer(Button answer);
// Called for a box when no queued answer is left; returning NoButton
// takes the default button.
using AnswerHook = std::function<Button(const ShownBox &)>;
void setAnswerHook(AnswerHook hook);
// Every box shown in test mode, oldest first.
QList<ShownBox> shownBoxes();
// Forgets the shown boxes, the queued answers and the hook (test mode
// stays as it is).
void resetTestState();

} // namespace kv::MessageBox

Q_DECLARE_OPERATORS_FOR_FLAGS(kv::MessageBox::Buttons)

namespace kv {
// The system's warning beep.
void Beep();
} // namespace kv
