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
#include <QMap>
#include <QString>
#include <QStringView>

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

// The same with captions of the program's own for some buttons (a question
// whose answers are not yes and no: 戻る / 置き換えて保存). Esc and the
// close box behave as for the standard buttons underneath.
Button show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons,
            Button defaultButton, const QMap<Button, QString> &captions);

// Shorthands for the boxes the program shows most.
inline Button information(QWidget *parent, const QString &text, const QString &title)
{
    return show(parent, text, title, Icon::Information, Ok, Ok);
}

// --- test hook ---------------------------------------------------------

struct ShownBox
{
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons;
    Button defaultButton = NoButton;
    Button answer = NoButton; // what the box returned
    QMap<Button, QString> captions; // the program's own captions, if any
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

namespace kv {

// Before a text is stored in CP932: when it holds characters CP932 cannot
// hold, one box names them (each once) and offers to go back to the text or
// to save it with "?" in their place. True when the save goes on (nothing
// to name, or 置き換えて保存); false for 戻る, and the caller then leaves
// the text unsaved where it is.
bool confirmUnencodable(QWidget *parent, QStringView text, const QString &title);

// The same for the text of one box (a line edit or a plain or rich text
// edit): on 戻る the focus goes back to box, its cursor on the first
// character named. A second save of the same text from the same box
// within half a second of 戻る (one click that leaves the box and saves)
// is not asked again.
bool confirmUnencodableIn(QWidget *box, QStringView text, const QString &title);
// Gives box the focus with its cursor on the first character CP932 cannot
// hold (for callers that ask about several boxes at once).
void focusFirstUnencodable(QWidget *box);

// Where no question can be asked (a save at exit): the text is saved with
// "?" in place of those characters, and the log says which and where.
void logUnencodable(QStringView text, const QString &where);

} // namespace kv

Q_DECLARE_OPERATORS_FOR_FLAGS(kv::MessageBox::Buttons)

namespace kv {
// The system's warning beep.
void Beep();
} // namespace kv
