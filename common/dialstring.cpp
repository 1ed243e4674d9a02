/*
 * Prepares text for a modem or a tel: link, without any shared state. A stored number first goes
 * through AsciiPhoneText, then loses its trailing spaces and is checked by isDialable;
 * DialableNumber returns the result as bytes, while TelLink reduces it further to what a link may
 * hold. The prefix and the set-up command are built independently of the number.
 */
#include "common/dialstring.h"

#include "common/textcodec.h"

#include <algorithm>

namespace kv {

QByteArray DialPrefix(const QString &dial, const QString &at0w, bool outsideLine)
{
    // The settings are compared exactly, case included: "tone" gives plain "ATD".
    QByteArray prefix;
    if (dial == QLatin1String("TONE"))
        prefix = "ATDT";
    else if (dial == QLatin1String("PALSE"))
        prefix = "ATDP";
    else
        prefix = "ATD";
    if (outsideLine && at0w == QLatin1String("TRUE"))
        prefix += "0W";
    return prefix;
}

// Letters count in upper case only, and "+" is not among the characters: TelLink has to take it
// off before checking.
bool isDialCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return true;
    switch (u) {
    case u'*':
    case u'#':
    case u',':
    case u'W':
    case u'P':
    case u'T':
    case u'!':
    case u'@':
    case u';':
    case u'-':
    case u'(':
    case u')':
    case u' ':
        return true;
    default:
        return false;
    }
}

namespace {

bool isDialKey(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#';
}

// The result is a view into s, so the caller must keep that string in a variable for as long as it
// uses the view.
QStringView withoutTrailingSpaces(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return QStringView(s).left(n);
}

bool isDialable(QStringView number)
{
    // Separators alone do not make a number: "- -" passes the character check but has no key.
    bool key = false;
    for (QChar c : number) {
        if (!isDialCharacter(c))
            return false;
        key = key || isDialKey(c);
    }
    return key;
}

} // namespace

QString AsciiPhoneText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // This block mirrors ASCII 0x21 to 0x7E in order: U+FF10 (full-width 0) becomes 0xFF10 -
        // 0xFF01 + 0x21 = 0x30, "0".
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            c = QLatin1Char(' ');
        else if (u == 0x30FC || u == 0xFF70 || (u >= 0x2010 && u <= 0x2015) || u == 0x2212)
            c = QLatin1Char('-');
    }
    return out;
}

bool HasNumberText(const QString &stored)
{
    return !AsciiPhoneText(stored).trimmed().isEmpty();
}

std::optional<QByteArray> DialableNumber(const QString &stored)
{
    const QString ascii = AsciiPhoneText(stored);
    const QStringView number = withoutTrailingSpaces(ascii);
    if (!isDialable(number))
        return std::nullopt;
    // Nothing is lost here, as isDialable let only ASCII through.
    return number.toLatin1();
}

QByteArray ModemSetupCommand(const QString &modemCmd)
{
    QString clean;
    clean.reserve(modemCmd.size());
    for (QChar c : modemCmd) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        clean.append(c);
    }
    return toCp932(clean);
}

std::optional<QString> TelLink(const QString &stored)
{
    const QString ascii = AsciiPhoneText(stored);
    QStringView number = withoutTrailingSpaces(ascii);
    // Leading spaces go first so that a "+" behind them is still found at the front.
    while (!number.isEmpty() && number.front() == u' ')
        number = number.mid(1);
    const bool international = number.startsWith(u'+');
    if (international)
        number = number.mid(1);
    if (!isDialable(number))
        return std::nullopt;
    QString link = QStringLiteral("tel:");
    if (international)
        link.append(u'+');
    for (QChar c : number) {
        // What follows a wait or a hook flash is for the modem after the
        // call is up (an extension); the desktop gets the number itself.
        // T and P only choose the modem's dialing mode.
        if (c == u',' || c == u'W' || c == u'!' || c == u'@' || c == u';')
            break;
        if (c != u' ' && c != u'T' && c != u'P')
            link.append(c);
    }
    // The check above also counted keys behind a wait: ",123" passes it, yet the loop stops at
    // once and leaves a bare "tel:". The offset 4 skips that scheme.
    if (!std::any_of(link.cbegin() + 4, link.cend(), isDialKey))
        return std::nullopt;
    return link;
}

} // namespace kv
