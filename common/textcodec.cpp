#include "common/textcodec.h"

#include <cstring>

#include <QStringDecoder>
#include <QStringEncoder>

#include <vector>

namespace kv {

namespace {

// ICU's windows-31j table swaps three control bytes (0x1A, 0x1C, 0x7F) with
// respect to Windows. Put them back where Windows has them, in both
// directions, so that a text file ending in 0x1A reads as U+001A.
constexpr char16_t kIcuFor1A = 0x001C;
constexpr char16_t kIcuFor1C = 0x007F;
constexpr char16_t kIcuFor7F = 0x001A;

bool isPlainAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x7F || (b < 0x20 && b != '\r' && b != '\n' && b != '\t'))
            return false;
    }
    return true;
}

QStringEncoder &encoder()
{
    thread_local QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
    return e;
}

char16_t windowsTwin(char16_t c)
{
    switch (c) {
    case 0x301C:
        return 0xFF5E; // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016:
        return 0x2225; // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212:
        return 0xFF0D; // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x00A2:
        return 0xFFE0; // CENT SIGN
    case 0x00A3:
        return 0xFFE1; // POUND SIGN
    case 0x00AC:
        return 0xFFE2; // NOT SIGN
    // the three control bytes, as ICU's table wants them (see above)
    case 0x001A:
        return kIcuFor1A;
    case 0x001C:
        return kIcuFor1C;
    case 0x007F:
        return kIcuFor7F;
    default:
        return c;
    }
}

} // namespace

namespace {

constexpr char16_t kMiddleDot = 0x30FB; // how Windows shows bytes that are no character

// The character of every well-formed double-byte code, indexed by
// (lead - 0x80) * 256 + trail; "・" where CP932 assigns none. Built once,
// from one decode of every code with a line end after each (a line end is
// never taken as a trail byte), so that each code is read alone.
const std::vector<char16_t> &doubleByteTable()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(std::size_t(0x80) * 256, kMiddleDot);
        QByteArray all;
        all.reserve(0x80 * 0xC0 * 3);
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isCp932LeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isCp932TrailByte(static_cast<unsigned char>(trail)))
                    continue;
                all.append(char(lead)).append(char(trail)).append('\n');
            }
        }
        QStringDecoder d("windows-31j", QStringConverter::Flag::Stateless);
        const QString text = d.decode(all);
        qsizetype at = 0;
        for (qsizetype i = 0; i < all.size(); i += 3) {
            const qsizetype end = text.indexOf(u'\n', at);
            if (end < 0)
                break;
            const auto lead = static_cast<unsigned char>(all[i]);
            const auto trail = static_cast<unsigned char>(all[i + 1]);
            // Exactly one character that is no substitute: a real one.
            if (end - at == 1) {
                const char16_t c = text[at].unicode();
                if (c != 0xFFFD && c != kIcuFor7F && c >= 0x20)
                    t[std::size_t(lead - 0x80) * 256 + trail] = c;
            }
            at = end + 1;
        }
        return t;
    }();
    return table;
}

} // namespace

QString fromCp932(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    if (isPlainAscii(bytes))
        return QString::fromLatin1(bytes);
    QString out;
    appendFromCp932(out, bytes);
    return out;
}

void appendFromCp932(QString &out, QByteArrayView bytes)
{
    // One rule for every byte that is no character, wherever it stands: a
    // well-formed code CP932 assigns nothing to, a lead byte without its
    // trail byte (also the last byte of a field or line), and the bytes that
    // start no character (0x80, 0xA0, 0xFD-0xFF) each read as one "・".
    // Bytes below 0x80 keep their own meaning (0x1A, 0x1C and 0x7F too).
    const std::vector<char16_t> &table = doubleByteTable();
    const qsizetype start = out.size();
    out.resize(start + bytes.size());
    char16_t *o = reinterpret_cast<char16_t *>(out.data()) + start;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            o[w++] = b;
        } else if (isCp932LeadByte(b)) {
            if (i + 1 < n && isCp932TrailByte(p[i + 1])) {
                o[w++] = table[std::size_t(b - 0x80) * 256 + p[i + 1]];
                ++i;
            } else {
                o[w++] = kMiddleDot;
            }
        } else if (b >= 0xA1 && b <= 0xDF) {
            o[w++] = char16_t(0xFF61 + (b - 0xA1)); // half-width katakana
        } else {
            o[w++] = kMiddleDot;
        }
    }
    out.truncate(start + w);
}

QByteArray toCp932(QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    bool ascii = true;
    bool needsMapping = false;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x7F || (u < 0x20 && u != '\r' && u != '\n' && u != '\t')) {
            ascii = false;
            if (windowsTwin(u) != u)
                needsMapping = true;
        }
    }
    if (ascii)
        return text.toLatin1();
    QStringEncoder &e = encoder();
    e.resetState();
    QByteArray out;
    if (needsMapping) {
        QString mapped = text.toString();
        for (QChar &ch : mapped)
            ch = QChar(windowsTwin(ch.unicode()));
        out = e.encode(mapped);
    } else {
        out = e.encode(text);
    }
    e.resetState();
    // ICU substitutes 0xFCFC for a character CP932 cannot hold (not a valid
    // code); Windows writes "?". In one pass over the bytes: replaced one
    // by one, a text of many such characters took time by its square.
    char *p = out.data();
    const qsizetype n = out.size();
    qsizetype w = 0;
    for (qsizetype i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (i + 1 < n && b == 0xFC && static_cast<unsigned char>(p[i + 1]) == 0xFC) {
            p[w++] = '?';
            i += 2;
        } else if (i + 1 < n && isCp932LeadByte(b)) {
            p[w++] = p[i];
            p[w++] = p[i + 1];
            i += 2;
        } else {
            p[w++] = p[i++];
        }
    }
    out.truncate(w);
    return out;
}

namespace {

// One bit per BMP character: set when CP932 holds it (after the twin
// mapping). Built once from one encoding of every character, each followed
// by a line end (0x0A is never a trail byte), so that each reads alone.
const std::vector<bool> &encodableTable()
{
    static const std::vector<bool> table = [] {
        std::vector<bool> t(0x10000, false);
        QString all;
        all.reserve(0x10000 * 2);
        for (char32_t u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            all.append(QChar(char16_t(u))).append(u'\n');
        }
        QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
        const QByteArray bytes = e.encode(all);
        qsizetype at = 0;
        char32_t u = 0x80;
        while (at < bytes.size() && u < 0x10000) {
            if (u >= 0xD800 && u <= 0xDFFF) {
                u = 0xE000;
                continue;
            }
            const qsizetype end = bytes.indexOf('\n', at);
            if (end < 0)
                break;
            const QByteArrayView code = QByteArrayView(bytes).sliced(at, end - at);
            // ICU writes 0xFCFC for what it cannot hold (see toCp932). The
            // invisible format characters it drops (soft hyphen, zero-width
            // space, variation selectors) lose nothing that shows.
            t[u] = code != QByteArrayView("\xFC\xFC", 2);
            at = end + 1;
            ++u;
        }
        for (char32_t c = 0; c < 0x80; ++c)
            t[c] = true;
        return t;
    }();
    return table;
}

} // namespace

namespace {

// The UTF-16 units of the variation selector at p (U+FE00..U+FE0F, or
// U+E0100..U+E01EF as a surrogate pair), 0 when p holds none.
qsizetype variationSelectorUnits(const QChar *p, qsizetype available)
{
    if (available < 1)
        return 0;
    const char16_t u = p[0].unicode();
    if (u >= 0xFE00 && u <= 0xFE0F)
        return 1;
    if (u == 0xDB40 && available >= 2) {
        const char16_t low = p[1].unicode();
        if (low >= 0xDD00 && low <= 0xDDEF)
            return 2;
    }
    return 0;
}

} // namespace

Unencodable findUnencodable(QStringView text)
{
    Unencodable found;
    const qsizetype n = text.size();
    const QChar *p = text.data();
    qsizetype i = 0;
    // Most texts are ASCII or plain Japanese: the table is only built when
    // a character beyond ASCII turns up.
    while (i < n && p[i].unicode() < 0x80)
        ++i;
    if (i == n)
        return found;
    // The ASCII character before it may carry a selector ("#" of a keycap).
    i = i > 0 ? i - 1 : 0;
    const std::vector<bool> &table = encodableTable();
    for (; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (u < 0x80 && variationSelectorUnits(p + i + 1, n - i - 1) == 0)
            continue;
        qsizetype units = 1;
        bool bad;
        if (u < 0x80) {
            bad = false;
        } else if (variationSelectorUnits(p + i, n - i) > 0) {
            units = 0; // a selector with nothing before it is named alone
            bad = true;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && p[i + 1].isLowSurrogate()) {
            units = 2; // CP932 has nothing beyond the BMP
            bad = true;
        } else {
            bad = QChar::isSurrogate(u) || !table[windowsTwin(u)];
        }
        // The encoder drops a variation selector, which changes how the
        // character before it shows (an emoji's colour form, a kanji's
        // glyph in a name): the character and its selectors are named as
        // one, as the user sees them.
        for (qsizetype s; (s = variationSelectorUnits(p + i + units, n - i - units)) > 0;) {
            units += s;
            bad = true;
        }
        if (bad) {
            const QString ch(p + i, units);
            if (found.count == 0)
                found.firstIndex = i;
            ++found.count;
            if (!found.characters.contains(ch))
                found.characters.append(ch);
        }
        i += units - 1;
    }
    return found;
}

QString unencodableList(const Unencodable &found)
{
    return found.characters.join(u'、');
}

qsizetype cp932BoundaryAtOrBefore(QByteArrayView bytes, qsizetype maxBytes)
{
    if (maxBytes >= bytes.size())
        return bytes.size();
    qsizetype i = 0;
    while (i < maxBytes) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const qsizetype step = isCp932LeadByte(b) ? 2 : 1;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return i;
}

QByteArray fitFieldBytes(QByteArrayView bytes, qsizetype width)
{
    QByteArray out(width, ' ');
    const qsizetype n = cp932BoundaryAtOrBefore(bytes, width);
    std::copy_n(bytes.data(), n, out.data());
    return out;
}

QByteArray fitField(QStringView text, qsizetype width)
{
    return fitFieldBytes(toCp932(text), width);
}

QByteArrayView chopTrailingSpaces(QByteArrayView bytes)
{
    // Fixed fields are mostly padding: skip it eight bytes at a time.
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    constexpr quint64 kSpaces = 0x2020202020202020ull;
    while (n >= 8) {
        quint64 word;
        std::memcpy(&word, p + n - 8, sizeof word);
        if (word != kSpaces)
            break;
        n -= 8;
    }
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return bytes.first(n);
}

QString fieldText(QByteArrayView bytes)
{
    return fromCp932(chopTrailingSpaces(bytes));
}

qsizetype cp932Length(QStringView text)
{
    bool ascii = true;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    return ascii ? text.size() : toCp932(text).size();
}

qsizetype cp932RecordLength(QStringView text)
{
    return cp932Length(text) + text.count(u'\n');
}

QString truncateToCp932Bytes(QStringView text, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return QString();
    const QByteArray bytes = toCp932(text);
    if (bytes.size() <= maxBytes)
        return text.toString();
    // Not every character encodes to one CP932 character (a variation
    // selector encodes to none), so each one is measured by itself; a lone
    // surrogate, which measured alone gives nothing, is the "?" it becomes
    // in a text.
    qsizetype i = 0;
    qsizetype used = 0;
    while (i < text.size()) {
        const qsizetype units
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const qsizetype width = units == 1 && text.at(i).isSurrogate() ? 1 : cp932Length(text.sliced(i, units));
        if (used + width > maxBytes)
            break;
        i += units;
        used += width;
    }
    // Should the encoder still count otherwise in a text, the cut gives
    // way until it fits.
    while (i > 0 && toCp932(text.first(i)).size() > maxBytes)
        i -= i > 1 && text.at(i - 1).isLowSurrogate() && text.at(i - 2).isHighSurrogate() ? 2 : 1;
    return text.first(i).toString();
}

namespace {
constexpr quint16 kUnknownCode = 0xFFFF; // no CP932 code has the lead byte 0xFF
constexpr quint16 kNoCode = 0xFFFE; // a character toCp932 drops (a zero-width space)
} // namespace

Cp932Encoder::Cp932Encoder()
    : m_codes(0x10000, kUnknownCode)
{ }

void Cp932Encoder::append(QStringView text, QByteArray &out)
{
    const qsizetype n = text.size();
    const qsizetype start = out.size();
    out.resize(start + n * 2);
    char *o = out.data() + start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x20 && u < 0x7F) {
            *o++ = char(u);
            continue;
        }
        if (QChar::isSurrogate(u)) {
            // Outside the BMP: CP932 holds none of it.
            *o++ = '?';
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
                ++i;
            continue;
        }
        quint16 &code = m_codes[u];
        if (code == kUnknownCode) {
            const QByteArray b = toCp932(text.sliced(i, 1));
            code = b.size() == 2 ? quint16((uchar(b[0]) << 8) | uchar(b[1])) : b.isEmpty() ? kNoCode : uchar(b[0]);
        }
        // As toCp932 does: what it drops, this drops.
        if (code == kNoCode)
            continue;
        if (code >= 0x100)
            *o++ = char(code >> 8);
        *o++ = char(code & 0xFF);
    }
    out.truncate(o - out.constData());
}

} // namespace kv
