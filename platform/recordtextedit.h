#pragma once
// The multi-line text box of the schedule views (the day memo and the
// weekly day boxes). A day's text is stored in a record field of a fixed
// number of CP932 bytes, so while the box shows a day it takes no more than
// fits there: typed, pasted, dropped and input-method text beyond the limit
// is refused, and a small note in the corner tells how many bytes are left
// once the end comes near.

#include <QPlainTextEdit>

class QLabel;

namespace kv {

class RecordTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit RecordTextEdit(QWidget *parent = nullptr);

    // The text as stored: lines separated by CR LF.
    QString recordText() const;
    // Shows a stored text; CR LF, a lone CR and a lone LF all end a line.
    void setRecordText(const QString &text);

    // Most CP932 bytes the text may take (a line break counts two); 0 for
    // no limit.
    int byteLimit() const { return m_byteLimit; }
    void setByteLimit(int bytes);
    // Most characters the text may hold (a line break counts two); 0 for no
    // limit.
    int charLimit() const { return m_charLimit; }
    void setCharLimit(int chars);

    // Bytes the text takes once stored, and what is left under the limit.
    int usedBytes() const;
    int remainingBytes() const;

    // Puts text in place of the selection (at the caret without one), as
    // far as the limits allow. Returns false when something had to be left
    // out.
    bool insertLimited(const QString &text);

    // The note of the remaining bytes (for tests and the look).
    QLabel *remainingNote() const { return m_note; }

signals:
    void focusGained();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // The longest start of insert that still fits when it replaces the
    // current selection.
    QString fittingPart(const QString &insert) const;
    void refused();
    void updateNote();

    int m_byteLimit = 0;
    int m_charLimit = 0;
    QLabel *m_note = nullptr;
};

// A text as the box holds it: CR LF and lone CRs become LF.
QString boxLineEnds(const QString &text);
// A text as stored: LF becomes CR LF.
QString recordLineEnds(const QString &text);

} // namespace kv
