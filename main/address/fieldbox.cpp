#include "main/address/fieldbox.h"

#include "common/dialstring.h"
#include "common/textcodec.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextCursor>

namespace kv {

int recordByteLength(const QString &text)
{
    return int(cp932RecordLength(text));
}

FieldBox::FieldBox(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &FieldBox::onTextEdited);
}

void FieldBox::setByteLimit(int bytes)
{
    m_byteLimit = bytes;
    if (m_byteLimit > 0 && cp932Length(text()) > m_byteLimit) {
        // Programmatic texts are cut from their end.
        setText(truncateToCp932Bytes(text(), m_byteLimit));
    }
}

void FieldBox::showText(const QString &text)
{
    if (text == this->text() && !isModified() && !isUndoAvailable() && !isRedoAvailable() && !hasSelectedText()
        && !m_composing)
        return;
    setText(text);
}

void FieldBox::inputMethodEvent(QInputMethodEvent *e)
{
    m_composing = !e->preeditString().isEmpty();
    // What the input method commits is converted before the box takes it;
    // the composition itself shows as the input method draws it.
    const QString ascii = m_phone ? AsciiPhoneText(e->commitString()) : QString();
    if (!m_phone || ascii == e->commitString()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent converted(e->preeditString(), e->attributes());
    converted.setCommitString(ascii, e->replacementStart(), e->replacementLength());
    QLineEdit::inputMethodEvent(&converted);
    e->accept();
}

void FieldBox::keyPressEvent(QKeyEvent *e)
{
    const QString ascii = m_phone ? AsciiPhoneText(e->text()) : QString();
    if (!m_phone || ascii == e->text()) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QKeyEvent converted(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                        e->nativeModifiers(), ascii, e->isAutoRepeat(), e->count());
    QLineEdit::keyPressEvent(&converted);
    e->setAccepted(converted.isAccepted());
}

void FieldBox::onTextEdited()
{
    QString t = text();
    if (m_phone) {
        // A paste, or whatever else came past the conversions above.
        const QString ascii = AsciiPhoneText(t);
        if (ascii != t) {
            // One character for one: the cursor stays where it was.
            const int cursor = cursorPosition();
            t = ascii;
            setText(t);
            setCursorPosition(cursor);
        }
    }
    if (m_byteLimit > 0 && cp932Length(t) > m_byteLimit) {
        // What was just typed or pasted stands before the cursor: take
        // characters back from there until the text fits, so that what
        // stood in the box before stays whole.
        int cursor = cursorPosition();
        while (cp932Length(t) > m_byteLimit && !t.isEmpty()) {
            if (cursor > 0) {
                int n = 1;
                if (cursor >= 2 && t[cursor - 1].isLowSurrogate() && t[cursor - 2].isHighSurrogate())
                    n = 2;
                t.remove(cursor - n, n);
                cursor -= n;
            } else {
                t.chop(1);
            }
        }
        setText(t);
        setCursorPosition(cursor);
    }
    emit userEdited(t);
}

MemoBox::MemoBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &MemoBox::enforceLimit);
}

void MemoBox::setByteLimit(int bytes)
{
    m_byteLimit = bytes;
    enforceLimit();
}

QString MemoBox::recordText() const
{
    QString t = toPlainText();
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}

namespace {

// A record's text with its line breaks as the memo holds them.
QString memoText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

} // namespace

void MemoBox::setRecordText(const QString &text)
{
    setPlainText(memoText(text));
}

void MemoBox::showRecordText(const QString &text)
{
    const QString t = memoText(text);
    const QTextDocument *doc = document();
    const QTextLayout *layout = textCursor().block().layout();
    if (doc->isModified() || doc->isUndoAvailable() || doc->isRedoAvailable()
        || (layout && !layout->preeditAreaText().isEmpty()) || t != toPlainText()) {
        setPlainText(t);
        return;
    }
    // Where setPlainText leaves the memo: the cursor at the start, the
    // view at the top left.
    if (textCursor().position() != 0 || textCursor().hasSelection()) {
        QTextCursor start(document());
        setTextCursor(start);
    }
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void MemoBox::enforceLimit()
{
    if (m_enforcing || m_byteLimit <= 0)
        return;
    QString t = toPlainText();
    if (recordByteLength(t) <= m_byteLimit)
        return;
    m_enforcing = true;
    QTextCursor c = textCursor();
    int pos = c.position();
    while (recordByteLength(t) > m_byteLimit && !t.isEmpty()) {
        if (pos > 0) {
            t.remove(pos - 1, 1);
            --pos;
        } else {
            t.chop(1);
        }
    }
    setPlainText(t);
    c = textCursor();
    c.setPosition(std::min<int>(pos, int(t.size())));
    setTextCursor(c);
    m_enforcing = false;
}

} // namespace kv
