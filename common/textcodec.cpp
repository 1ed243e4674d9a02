#include "common/textcodec.h"

#include <array>
#include <cstring>

namespace kv {

namespace {

// The conversion tables, generated from Debian's CP932 conversion with the
// corrections Windows needs (the control bytes ICU swaps, the Windows twins
// of the characters Linux input methods produce, "?" for what CP932 cannot
// hold): constant data that no start has to build or load.
#include "common/cp932tables.inc"

bool isPlainAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x7F || (b < 0x20 && b != '\r' && b != '\n' && b != '\t'))
            return false;
    }
    return true;
}

constexpr char16_t kMiddleDot = 0x30FB; // how Windows shows bytes that are no character

// Where the row of each lead byte starts in the decode table, less the
// first trail byte: the index of a code is one addition.
constexpr auto kLeadStart = [] {
    std::array<qint16, 256> start{};
    for (int b = 0x81; b <= 0xFC; ++b) {
        if (isCp932LeadByte(static_cast<unsigned char>(b)))
            start[b] = qint16((b < 0xA0 ? b - 0x81 : b - 0xC1) * 192 - 0x40);
    }
    return start;
}();

// The character of a well-formed double-byte code.
char16_t doubleByteChar(unsigned char lead, unsigned char trail)
{
    return kCp932DoubleByte[kLeadStart[lead] + trail];
}

// The code of a BMP character that is no surrogate (see cp932tables.inc).
quint16 codeOf(char16_t u)
{
    return kCp932EncodePages[kCp932EncodePageOf[u >> 8]][u & 0xFF];
}

bool droppedBeyondBmp(char32_t u)
{
    for (const auto &range : kCp932DroppedBeyondBmp) {
        if (u >= range[0] && u <= range[1])
            return true;
    }
    return false;
}

// Writes the CP932 bytes of one BMP character that is no surrogate; lost
// is set when it becomes "?" or nothing.
inline void putChar(char16_t u, char *&o, bool &lost)
{
    const quint16 code = codeOf(u);
    if (code < 0x100) {
        *o++ = char(code);
    } else if (code == kCp932Question) {
        *o++ = '?';
        lost = true;
    } else if (code == kCp932Dropped) {
        lost = true;
    } else {
        *o++ = char(code >> 8);
        *o++ = char(code & 0xFF);
    }
}

// The same for a character beyond the BMP: CP932 holds none of them, the
// invisible ones are dropped and the rest are "?".
inline void putBeyondBmp(char32_t u, char *&o, bool &lost)
{
    if (!droppedBeyondBmp(u))
        *o++ = '?';
    lost = true;
}

// Appends the CP932 bytes of text. What CP932 cannot hold is "?", the
// invisible format characters are dropped. A lone surrogate is a "?" too,
// but for a high one that ends the text, which is written as nothing (as
// the files have always had it).
void encodeInto(QStringView text, QByteArray &out, bool &lost)
{
    const qsizetype n = text.size();
    const qsizetype start = out.size();
    out.resize(start + n * 2);
    char *o = out.data() + start;
    const char16_t *p = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u >= 0x20 && u < 0x7F) {
            *o++ = char(u);
            continue;
        }
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                putBeyondBmp(QChar::surrogateToUcs4(u, p[i + 1]), o, lost);
                ++i;
            } else {
                if (QChar::isLowSurrogate(u) || i + 1 < n)
                    *o++ = '?';
                lost = true;
            }
            continue;
        }
        putChar(u, o, lost);
    }
    out.truncate(o - out.constData());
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
                o[w++] = doubleByteChar(b, p[i + 1]);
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
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x7F || (u < 0x20 && u != '\r' && u != '\n' && u != '\t')) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLatin1();
    QByteArray out;
    bool lost = false;
    encodeInto(text, out, lost);
    return out;
}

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
    // Most texts are ASCII or plain Japanese: skip the ASCII start.
    while (i < n && p[i].unicode() < 0x80)
        ++i;
    if (i == n)
        return found;
    // The ASCII character before it may carry a selector ("#" of a keycap).
    i = i > 0 ? i - 1 : 0;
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
            bad = QChar::isSurrogate(u) || codeOf(u) == kCp932Question;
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

Cp932Encoder::Cp932Encoder() = default;

void Cp932Encoder::append(QStringView text, QByteArray &out)
{
    bool lost = false;
    encodeInto(text, out, lost);
}

void Cp932Encoder::appendUtf8(QByteArrayView utf8, QByteArray &out, bool *lost)
{
    const qsizetype start = out.size();
    // No character takes more bytes in CP932 than in UTF-8.
    out.resize(start + utf8.size());
    char *end = encodeUtf8(utf8, out.data() + start, lost);
    out.truncate(end - out.constData());
}

char *Cp932Encoder::encodeUtf8(QByteArrayView utf8, char *o, bool *lost)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    bool dropped = false;
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b >= 0x20 && b < 0x7F)
                *o++ = char(b);
            else
                putChar(b, o, dropped);
            ++i;
            continue;
        }
        const qsizetype len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > n) {
            // No sequence at all: a "?" for the byte.
            *o++ = '?';
            dropped = true;
            ++i;
            continue;
        }
        if (len == 4) {
            putBeyondBmp(
                char32_t(((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F)),
                o, dropped);
            i += 4;
            continue;
        }
        const char16_t u = len == 2 ? char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F))
                                    : char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
        i += len;
        if (QChar::isSurrogate(u)) {
            *o++ = '?';
            dropped = true;
            continue;
        }
        putChar(u, o, dropped);
    }
    if (lost)
        *lost = dropped;
    return o;
}

} // namespace kv
