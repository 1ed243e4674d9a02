#include "common/textcodec.h"

#include <cstring>

#include <QStringDecoder>
#include <QStringEncoder>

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

QStringDecoder &decoder()
{
    thread_local QStringDecoder d("windows-31j", QStringConverter::Flag::Stateless);
    return d;
}

QStringEncoder &encoder()
{
    thread_local QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
    return e;
}

char16_t windowsTwin(char16_t c)
{
    switch (c) {
    case 0x301C: return 0xFF5E; // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016: return 0x2225; // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212: return 0xFF0D; // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x00A2: return 0xFFE0; // CENT SIGN
    case 0x00A3: return 0xFFE1; // POUND SIGN
    case 0x00AC: return 0xFFE2; // NOT SIGN
    // the three control bytes, as ICU's table wants them (see above)
    case 0x001A: return kIcuFor1A;
    case 0x001C: return kIcuFor1C;
    case 0x007F: return kIcuFor7F;
    default: return c;
    }
}

} // namespace

QString fromCp932(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    if (isPlainAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder &d = decoder();
    d.resetState();
    QString s = d.decode(bytes);
    d.resetState();
    // ICU also gives U+001A for a byte sequence that is not CP932. Unless
    // the text really holds a 0x7F byte, each such character stands for bad
    // bytes: show it as Windows does, as "・".
    const bool has7F = bytes.contains('\x7f');
    for (QChar &ch : s) {
        switch (ch.unicode()) {
        case kIcuFor1A: ch = QChar(0x001A); break;
        case kIcuFor1C: ch = QChar(0x001C); break;
        case kIcuFor7F: ch = has7F ? QChar(0x007F) : QChar(0x30FB); break;
        default: break;
        }
    }
    return s;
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
    // code); Windows writes "?".
    for (qsizetype i = 0; i + 1 < out.size();) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b == 0xFC && static_cast<unsigned char>(out[i + 1]) == 0xFC) {
            out.replace(i, 2, "?", 1);
            i += 1;
        } else {
            i += isCp932LeadByte(b) ? 2 : 1;
        }
    }
    return out;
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
    // Every character encodes to one CP932 character (a pair of surrogates
    // to one "?"), so characters and encoded characters walk in step.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < text.size()) {
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const qsizetype width = isCp932LeadByte(static_cast<unsigned char>(bytes.at(j))) ? 2 : 1;
        if (j + width > maxBytes)
            break;
        i += units;
        j += width;
    }
    return text.first(i).toString();
}

} // namespace kv
