/*
 * Keeps an input-method mode on a text box by three means: input-method hints, the
 * WA_InputMethodEnabled attribute and an event filter. SetImeMode records the mode on the box and
 * applies it to the box and to the line edit inside it, where the keys arrive. For the two
 * katakana modes and Disable a filter object is hung on the widget; it rewrites committed text or
 * refuses composition as the events come in. ClearImeModes takes the same path with NoControl over
 * a whole widget tree.
 */
#include "platform/inputmethod.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace kv {

namespace {

constexpr char kModeProperty[] = "kvImeMode";
constexpr char kHintsProperty[] = "kvImeHints";

// Half-width forms of the katakana U+30A1 (ァ) to U+30FA (ヺ).
const char16_t *const kHalfKatakana[] = {
    u"ｧ",  u"ｱ",  u"ｨ",  u"ｲ",  u"ｩ",  u"ｳ",  u"ｪ",  u"ｴ", u"ｫ",  u"ｵ",  u"ｶ",  u"ｶﾞ", u"ｷ",  u"ｷﾞ", u"ｸ",
    u"ｸﾞ", u"ｹ",  u"ｹﾞ", u"ｺ",  u"ｺﾞ", u"ｻ",  u"ｻﾞ", u"ｼ", u"ｼﾞ", u"ｽ",  u"ｽﾞ", u"ｾ",  u"ｾﾞ", u"ｿ",  u"ｿﾞ",
    u"ﾀ",  u"ﾀﾞ", u"ﾁ",  u"ﾁﾞ", u"ｯ",  u"ﾂ",  u"ﾂﾞ", u"ﾃ", u"ﾃﾞ", u"ﾄ",  u"ﾄﾞ", u"ﾅ",  u"ﾆ",  u"ﾇ",  u"ﾈ",
    u"ﾉ",  u"ﾊ",  u"ﾊﾞ", u"ﾊﾟ", u"ﾋ",  u"ﾋﾞ", u"ﾋﾟ", u"ﾌ", u"ﾌﾞ", u"ﾌﾟ", u"ﾍ",  u"ﾍﾞ", u"ﾍﾟ", u"ﾎ",  u"ﾎﾞ",
    u"ﾎﾟ", u"ﾏ",  u"ﾐ",  u"ﾑ",  u"ﾒ",  u"ﾓ",  u"ｬ",  u"ﾔ", u"ｭ",  u"ﾕ",  u"ｮ",  u"ﾖ",  u"ﾗ",  u"ﾘ",  u"ﾙ",
    u"ﾚ",  u"ﾛ",  u"ﾜ",  u"ﾜ",  u"ｲ",  u"ｴ",  u"ｦ",  u"ﾝ", u"ｳﾞ", u"ｶ",  u"ｹ",  u"ﾜﾞ", u"ｲﾞ", u"ｴﾞ", u"ｦﾞ",
};
// The table is indexed by code point minus kFirstKatakana and needs one entry for each code in
// this range: ガ is U+30AC, index 11, which gives ｶﾞ.
constexpr char16_t kFirstKatakana = 0x30A1;
constexpr char16_t kLastKatakana = 0x30FA;

// Converts what the input method commits into the box's kana mode.
class CommitConverter : public QObject
{
public:
    explicit CommitConverter(QWidget *owner)
        : QObject(owner)
    {
        setObjectName(QStringLiteral("kvImeCommitConverter"));
    }
    ImeMode mode = ImeMode::NoControl;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // sendEvent runs this filter again for the same widget; m_inside lets that nested event
        // through to the widget instead of looping without end.
        if (mode == ImeMode::Disable && !m_inside) {
            // A line edit answers Qt::ImEnabled from its enabled and
            // read-only state, not from WA_InputMethodEnabled, so the
            // platform's input method (fcitx5, ibus) would still compose
            // here: the box says no itself.
            if (event->type() == QEvent::InputMethodQuery) {
                // The widget answers the whole query first, then only ImEnabled is overwritten.
                // Returning true keeps the query from reaching the widget a second time, which
                // would put its own answer back.
                auto *query = static_cast<QInputMethodQueryEvent *>(event);
                m_inside = true;
                QCoreApplication::sendEvent(watched, event);
                m_inside = false;
                if (query->queries() & Qt::ImEnabled)
                    query->setValue(Qt::ImEnabled, false);
                return true;
            }
            // Whatever an input method still sends: no composition, and
            // full-width letters and digits arrive as ASCII.
            if (event->type() == QEvent::InputMethod) {
                auto *ime = static_cast<QInputMethodEvent *>(event);
                if (ime->preeditString().isEmpty() && ime->commitString() == toAscii(ime->commitString()))
                    return false;
                // The new event has an empty preedit, so nothing composes, and it keeps the
                // replacement range, so text the input method wants replaced still is.
                QInputMethodEvent plain(QString(), {});
                plain.setCommitString(toAscii(ime->commitString()), ime->replacementStart(), ime->replacementLength());
                m_inside = true;
                QCoreApplication::sendEvent(watched, &plain);
                m_inside = false;
                return true;
            }
        }
        // Only the commit string is changed, in place, and the event then goes on to the widget;
        // the preedit stays as the input method sent it until the commit.
        if (event->type() == QEvent::InputMethod && (mode == ImeMode::Katakana || mode == ImeMode::KatakanaHalf)) {
            auto *ime = static_cast<QInputMethodEvent *>(event);
            if (!ime->commitString().isEmpty()) {
                const QString converted = mode == ImeMode::Katakana ? toFullWidthKatakana(ime->commitString())
                                                                    : toHalfWidthKatakana(ime->commitString());
                if (converted != ime->commitString())
                    ime->setCommitString(converted, ime->replacementStart(), ime->replacementLength());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QString toAscii(const QString &text)
    {
        QString out = text;
        for (QChar &c : out) {
            // The full-width forms follow the order of ASCII: Ａ is U+FF21, and 0xFF21 - 0xFF01 +
            // 0x21 = 0x41, which is A.
            if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
                c = QChar(c.unicode() - 0xFF01 + 0x21);
            else if (c.unicode() == 0x3000)
                c = QLatin1Char(' ');
        }
        return out;
    }

    bool m_inside = false;
};

CommitConverter *converterOf(QWidget *w, bool create)
{
    // CommitConverter has no Q_OBJECT, so the type alone would match any QObject child; the name
    // singles it out. Only direct children are searched, or a spin box could find the converter of
    // its inner line edit.
    auto *c = w->findChild<CommitConverter *>(QStringLiteral("kvImeCommitConverter"), Qt::FindDirectChildrenOnly);
    if (!c && create) {
        c = new CommitConverter(w);
        w->installEventFilter(c);
    }
    return c;
}

Qt::InputMethodHints hintsFor(ImeMode mode)
{
    switch (mode) {
    case ImeMode::Off:
    case ImeMode::Alpha:
    case ImeMode::AlphaFull:
        return Qt::ImhPreferLatin;
    default:
        return Qt::ImhNone;
    }
}

void applyTo(QWidget *w, ImeMode mode)
{
    // Only the hints this helper added are taken back: a password box
    // keeps its own.
    const Qt::InputMethodHints ours = Qt::InputMethodHints(w->property(kHintsProperty).toInt());
    const Qt::InputMethodHints add = hintsFor(mode);
    w->setInputMethodHints((w->inputMethodHints() & ~ours) | add);
    w->setProperty(kHintsProperty, int(add));
    w->setAttribute(Qt::WA_InputMethodEnabled, mode != ImeMode::Disable);
    // A filter once installed stays on the widget. Its mode is set even when the new mode needs no
    // filter, or it would go on converting; with create false, no filter is made just for that.
    const bool filters = mode == ImeMode::Katakana || mode == ImeMode::KatakanaHalf || mode == ImeMode::Disable;
    if (CommitConverter *c = converterOf(w, filters))
        c->mode = mode;
    // The input method asks again now when the box has the focus.
    if (w->hasFocus() && QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
}

bool isTextBox(const QWidget *w)
{
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}

} // namespace

void SetImeMode(QWidget *textBox, ImeMode mode)
{
    if (!textBox)
        return;
    // The mode is recorded on the outer box only, so imeModeOf has to be asked of that box. A line
    // edit reached twice below ends up the same, as applyTo first takes back the hints it added.
    textBox->setProperty(kModeProperty, int(mode));
    applyTo(textBox, mode);
    // The keys of a spin box or a combo box go to the line edit inside.
    if (QWidget *proxy = textBox->focusProxy(); proxy && proxy != textBox)
        applyTo(proxy, mode);
    if (auto *combo = qobject_cast<QComboBox *>(textBox); combo && combo->lineEdit())
        applyTo(combo->lineEdit(), mode);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(textBox)) {
        if (auto *edit = spin->findChild<QLineEdit *>())
            applyTo(edit, mode);
    }
}

ImeMode imeModeOf(const QWidget *textBox)
{
    if (!textBox)
        return ImeMode::NoControl;
    const QVariant v = textBox->property(kModeProperty);
    return v.isValid() ? ImeMode(v.toInt()) : ImeMode::NoControl;
}

void ClearImeModes(QWidget *root)
{
    if (!root)
        return;
    if (isTextBox(root))
        SetImeMode(root, ImeMode::NoControl);
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // The line edit inside a spin box or combo box follows its owner.
        if (isTextBox(w) && !(qobject_cast<QLineEdit *>(w) && w->parentWidget() && isTextBox(w->parentWidget())))
            SetImeMode(w, ImeMode::NoControl);
    }
}

QString toFullWidthKatakana(const QString &text)
{
    // The hiragana and katakana blocks run in parallel, 0x60 apart: あ U+3042 becomes ア U+30A2. The
    // length of the text does not change.
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // ぁ (U+3041) .. ゖ (U+3096) and the iteration marks ゝゞ.
        if ((u >= 0x3041 && u <= 0x3096) || u == 0x309D || u == 0x309E)
            c = QChar(char16_t(u + 0x60));
    }
    return out;
}

QString toHalfWidthKatakana(const QString &text)
{
    QString out;
    // A voiced kana takes two characters, as ガ gives ｶﾞ, and no character gives more, so twice the
    // length is enough.
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        // u is a working copy: は U+306F becomes U+30CF, index 46 in the table, which gives ﾊ. A
        // character that no branch handles is appended from c, unchanged.
        char16_t u = c.unicode();
        if (u >= 0x3041 && u <= 0x3096)
            u = char16_t(u + 0x60); // hiragana to katakana first
        if (u >= kFirstKatakana && u <= kLastKatakana) {
            out += QString::fromUtf16(kHalfKatakana[u - kFirstKatakana]);
            continue;
        }
        // These marks lie outside the table's range; each continue moves on to the next character
        // of the loop.
        switch (u) {
        case 0x30FC:
            out += QChar(0xFF70);
            continue; // ー ｰ
        case 0x3002:
            out += QChar(0xFF61);
            continue; // 。 ｡
        case 0x300C:
            out += QChar(0xFF62);
            continue; // 「 ｢
        case 0x300D:
            out += QChar(0xFF63);
            continue; // 」 ｣
        case 0x3001:
            out += QChar(0xFF64);
            continue; // 、 ､
        case 0x30FB:
            out += QChar(0xFF65);
            continue; // ・ ･
        case 0x309B:
            out += QChar(0xFF9E);
            continue; // ゛ ﾞ
        case 0x309C:
            out += QChar(0xFF9F);
            continue; // ゜ ﾟ
        case 0x3000:
            out += QLatin1Char(' ');
            continue;
        default:
            break;
        }
        if (u >= 0xFF01 && u <= 0xFF5E) {
            out += QChar(char16_t(u - 0xFF01 + 0x21));
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace kv
