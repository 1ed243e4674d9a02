/*
 * A plain text box that keeps its contents within a byte limit, a character limit or both, counted
 * as the text is stored: CP932 bytes, with a line break as CR LF. Inside the box a line break is a
 * single LF; boxLineEnds and recordLineEnds convert at the border. Typed keys, input method
 * commits and pasted text all ask fittingPart how much still fits before they reach the document.
 * updateNote shows the bytes left when the end is near, and runs again on changes of text, focus,
 * size, font and limit.
 */
#include "platform/recordtextedit.h"

#include "common/textcodec.h"
#include "platform/messagebox.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>

namespace kv {

namespace {

// Bytes one character takes in the record: a line break is CR LF.
int recordBytesOf(QStringView ch)
{
    if (ch.size() == 1) {
        const char16_t u = ch.front().unicode();
        if (u == u'\n')
            return 2;
        if (u < 0x80)
            return 1;
        if (u >= 0xFF61 && u <= 0xFF9F) // half-width katakana
            return 1;
    }
    return int(cp932Length(ch));
}

int recordCharsOf(QStringView ch)
{
    // Stored as CR LF, a line break uses two characters of the limit.
    return ch.size() == 1 && ch.front() == u'\n' ? 2 : int(ch.size());
}

// The next character of s at i: one code unit, or a surrogate pair.
qsizetype charLength(const QString &s, qsizetype i)
{
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return 2;
    return 1;
}

int recordChars(const QString &boxText)
{
    // Adds one for the CR of each line break: "a\nb" has 3 characters in the box and 4 in the
    // record.
    return int(boxText.size() + boxText.count(u'\n'));
}

// The text of the selection, with line breaks as LF.
QString selectionText(const QTextCursor &c)
{
    if (!c.hasSelection())
        return QString();
    // QTextCursor::selectedText() would give paragraph separators (U+2029) in place of LF, and the
    // line breaks would be miscounted.
    return c.selection().toPlainText();
}

} // namespace

QString boxLineEnds(const QString &text)
{
    QString t = text;
    // The pairs go first; replacing single CRs first would turn one CR LF into two line breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

QString recordLineEnds(const QString &text)
{
    // Expects text with LF only: a CR LF passed in would come out as CR CR LF.
    QString t = text;
    t.replace(u'\n', QStringLiteral("\r\n"));
    return t;
}

RecordTextEdit::RecordTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_note = new QLabel(viewport());
    m_note->setObjectName(QStringLiteral("remainingBytes"));
    QFont f = font();
    f.setPointSizeF(7.5);
    m_note->setFont(f);
    // The note lies over the text, so mouse clicks must pass through it to the box.
    m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_note->setAutoFillBackground(true);
    m_note->setMargin(1);
    m_note->hide();
    connect(this, &QPlainTextEdit::textChanged, this, &RecordTextEdit::updateNote);
}

QString RecordTextEdit::recordText() const
{
    return recordLineEnds(toPlainText());
}

// Text longer than the limits is taken whole, since stored data must not be cut by showing it.
// Further input is then refused until enough has been deleted.
void RecordTextEdit::setRecordText(const QString &text)
{
    setPlainText(boxLineEnds(text));
    moveCursor(QTextCursor::End);
    updateNote();
}

void RecordTextEdit::setByteLimit(int bytes)
{
    // Zero stands for no limit, and negative values are brought to it.
    m_byteLimit = std::max(bytes, 0);
    updateNote();
}

void RecordTextEdit::setCharLimit(int chars)
{
    m_charLimit = std::max(chars, 0);
}

int RecordTextEdit::usedBytes() const
{
    return int(cp932Length(recordText()));
}

int RecordTextEdit::remainingBytes() const
{
    // -1 means that no limit is set; text already over the limit gives 0.
    return m_byteLimit > 0 ? std::max(m_byteLimit - usedBytes(), 0) : -1;
}

// Returns the longest leading part of insert that keeps within both limits. The insertion replaces
// the selection, so what is selected counts as free: with a limit of 10 bytes, 8 used and 3
// selected, the budget is 10 - 8 + 3 = 5, which holds two kanji of 2 bytes each but not a third.
QString RecordTextEdit::fittingPart(const QString &insert) const
{
    if (m_byteLimit <= 0 && m_charLimit <= 0)
        return insert;
    const QString all = toPlainText();
    const QString selected = selectionText(textCursor());
    int byteBudget = 0;
    int charBudget = 0;
    if (m_byteLimit > 0)
        byteBudget = m_byteLimit - int(cp932RecordLength(all)) + int(cp932RecordLength(selected));
    if (m_charLimit > 0)
        charBudget = m_charLimit - recordChars(all) + recordChars(selected);
    qsizetype i = 0;
    while (i < insert.size()) {
        const qsizetype n = charLength(insert, i);
        const QStringView ch = QStringView(insert).mid(i, n);
        // Stops at the first character that does not fit, even if a later, shorter one would;
        // otherwise the text would have holes. Surrogate pairs are taken whole and never split.
        if (m_byteLimit > 0) {
            const int b = recordBytesOf(ch);
            if (b > byteBudget)
                break;
            byteBudget -= b;
        }
        if (m_charLimit > 0) {
            const int c = recordCharsOf(ch);
            if (c > charBudget)
                break;
            charBudget -= c;
        }
        i += n;
    }
    return insert.left(i);
}

// Inserts as much as fits and returns false when something was cut off. When nothing fits, the
// selection is left as it was and not deleted.
bool RecordTextEdit::insertLimited(const QString &text)
{
    const QString insert = boxLineEnds(text);
    const QString part = fittingPart(insert);
    if (!part.isEmpty())
        textCursor().insertText(part);
    if (part.size() != insert.size()) {
        refused();
        return false;
    }
    return true;
}

void RecordTextEdit::refused()
{
    Beep();
    updateNote();
}

void RecordTextEdit::keyPressEvent(QKeyEvent *e)
{
    // Only decides whether the key may pass; the base class does the inserting. Deleting and
    // moving keys yield no insert text and go through even when the box is full.
    if (!isReadOnly() && (m_byteLimit > 0 || m_charLimit > 0)) {
        QString insert;
        // The keypad flag is dropped so that Ctrl with a keypad key is still recognised as a
        // command.
        const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
        // Ctrl with a key is a command, never text (as Qt's own input check).
        const bool command = mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
        if (!command) {
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                insert = QStringLiteral("\n");
            } else {
                const QString t = e->text();
                if (!t.isEmpty() && (t.at(0).isPrint() || (t.at(0) == u'\t' && !tabChangesFocus())))
                    insert = t;
            }
        }
        if (!insert.isEmpty() && fittingPart(insert).size() != insert.size()) {
            refused();
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void RecordTextEdit::inputMethodEvent(QInputMethodEvent *e)
{
    if (isReadOnly()) {
        // Qt's text control lets a selectable box take committed text.
        e->ignore();
        return;
    }
    if (!e->commitString().isEmpty()) {
        const QString commit = boxLineEnds(e->commitString());
        const QString part = fittingPart(commit);
        if (part.size() != commit.size()) {
            // The commit string is replaced by its fitting part in a new event, which keeps the
            // preedit text and the replacement range. The original event never reaches the base
            // class, so it is accepted here.
            QInputMethodEvent cut(e->preeditString(), e->attributes());
            cut.setCommitString(part, e->replacementStart(), e->replacementLength());
            QPlainTextEdit::inputMethodEvent(&cut);
            e->accept();
            refused();
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void RecordTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly())
        return;
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    insertLimited(source->text());
    // Inserting through a copy of the text cursor does not scroll the view by itself.
    ensureCursorVisible();
}

void RecordTextEdit::focusInEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusInEvent(e);
    updateNote();
    emit focusGained();
}

void RecordTextEdit::focusOutEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusOutEvent(e);
    updateNote();
    // A context menu of the box itself is no leaving.
    if (e->reason() != Qt::PopupFocusReason)
        emit focusLost();
}

void RecordTextEdit::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    updateNote();
}

void RecordTextEdit::changeEvent(QEvent *e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::ReadOnlyChange || e->type() == QEvent::FontChange)
        updateNote();
}

void RecordTextEdit::updateNote()
{
    if (!m_note)
        return;
    if (m_byteLimit <= 0 || isReadOnly() || !hasFocus()) {
        m_note->hide();
        return;
    }
    const int left = remainingBytes();
    // Quiet until the end is near: the last fifth of the field.
    if (left > std::max(m_byteLimit / 5, 10)) {
        m_note->hide();
        return;
    }
    m_note->setText(QStringLiteral("残り %1 バイト").arg(left));
    QPalette pal = m_note->palette();
    pal.setColor(QPalette::WindowText, left == 0 ? QColor(200, 0, 0) : QColor(96, 96, 96));
    pal.setColor(QPalette::Window, QColor(255, 255, 255, 220));
    m_note->setPalette(pal);
    // The size follows the new text and must be settled before the position at the lower right
    // corner is worked out from it.
    m_note->adjustSize();
    const QRect area = viewport()->rect();
    m_note->move(area.right() - m_note->width() - 1, area.bottom() - m_note->height() - 1);
    m_note->show();
    m_note->raise();
}

} // namespace kv
