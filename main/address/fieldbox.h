#pragma once
// The text boxes of the address editor. Their limits are in CP932 bytes, as
// the record's fields are, so that what the user sees is what is stored: a
// double-byte character counts two.

#include <QLineEdit>
#include <QPlainTextEdit>

namespace kv {

class FieldBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit FieldBox(QWidget *parent = nullptr);

    // 0: no limit.
    int byteLimit() const { return m_byteLimit; }
    void setByteLimit(int bytes);

    // A telephone or fax box: what is typed or pasted in full-width forms
    // (an input method left on) becomes ASCII, as the dialer needs it.
    void setPhoneNumberBox(bool on) { m_phone = on; }

    // setText for a text to show: a box that already shows exactly it,
    // with nothing to undo or redo, no selection and no composition, is
    // left as it is (setText would change nothing there but repaint it).
    void showText(const QString &text);

signals:
    // The user changed the text (typing, input-method commits, paste, cut),
    // after the limit has been applied.
    void userEdited(const QString &text);

protected:
    void inputMethodEvent(QInputMethodEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void onTextEdited();

    int m_byteLimit = 0;
    bool m_phone = false;
    bool m_composing = false;
};

// The multi-line memo. Its limit counts a line break as the CR LF the
// record holds.
class MemoBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MemoBox(QWidget *parent = nullptr);

    int byteLimit() const { return m_byteLimit; }
    void setByteLimit(int bytes);

    // The text with CR LF line breaks, as stored.
    QString recordText() const;
    // Accepts CR LF, LF or CR line breaks.
    void setRecordText(const QString &text);
    // The same for a text to show: a memo that already holds exactly it,
    // unmodified, with nothing to undo or redo and no composition, only
    // goes back to its start as setRecordText leaves it (no new layout,
    // no repaint when it is there already).
    void showRecordText(const QString &text);

private:
    void enforceLimit();

    int m_byteLimit = 0;
    bool m_enforcing = false;
};

// CP932 bytes of text with each line break counted as CR LF.
int recordByteLength(const QString &text);

} // namespace kv
