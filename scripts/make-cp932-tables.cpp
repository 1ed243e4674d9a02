// Writes common/cp932tables.inc, the constant tables through which the
// programs read and write CP932 without opening a converter at run time.
// They are made from Debian's own conversion (ICU's windows-31j, through
// Qt's QStringDecoder and QStringEncoder) with the corrections the programs
// have always applied to it:
//   - ICU swaps three control bytes (0x1A, 0x1C, 0x7F) with respect to
//     Windows; Windows' meaning is kept in both directions;
//   - U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC, which Linux input
//     methods produce, are written as their Windows twins (U+FF5E, U+2225,
//     U+FF0D, U+FFE0, U+FFE1, U+FFE2);
//   - ICU's substitute 0xFCFC (no code of CP932) is the "?" Windows writes;
//   - a double-byte code that reads as no character (ICU's U+FFFD or a
//     control character) reads as "・", as on Windows.
// For the duplicate NEC and IBM codes the encoder writes what ICU writes.
//
// Usage: make-cp932-tables FILE           write the tables to FILE
//        make-cp932-tables --check FILE   exit 1 unless FILE holds them
// (`make cp932-tables` rebuilds this program and rewrites the file.)

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr char16_t kMiddleDot = 0x30FB;
// The encode table's two values that are no code: the character becomes
// "?", or it is dropped (ICU writes nothing for invisible format
// characters such as a zero-width space or a variation selector).
constexpr quint16 kQuestion = 0xFFFF;
constexpr quint16 kDropped = 0xFFFE;

bool isLead(int b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool isTrail(int b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

char16_t windowsTwin(char16_t c)
{
    switch (c) {
    case 0x301C:
        return 0xFF5E;
    case 0x2016:
        return 0x2225;
    case 0x2212:
        return 0xFF0D;
    case 0x00A2:
        return 0xFFE0;
    case 0x00A3:
        return 0xFFE1;
    case 0x00AC:
        return 0xFFE2;
    // the three control bytes, as ICU's table wants them
    case 0x001A:
        return 0x001C;
    case 0x001C:
        return 0x007F;
    case 0x007F:
        return 0x001A;
    default:
        return c;
    }
}

[[noreturn]] void fail(const char *what, unsigned value)
{
    std::fprintf(stderr, "make-cp932-tables: %s (%04X): ICU's windows-31j is not the conversion these tables expect\n",
                 what, value);
    std::exit(2);
}

// ICU's bytes for a text, as the programs asked for them: a stateless
// encoder, reset around every text. ICU's substitute is 0xFCFC.
QByteArray icuEncode(QStringView text)
{
    static QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
    if (!e.isValid())
        fail("no windows-31j converter", 0);
    e.resetState();
    QByteArray out = e.encode(text);
    e.resetState();
    return out;
}

constexpr char kSubstitute[] = "\xFC\xFC";

// Row of a lead byte in the decode table: 0x81-0x9F, then 0xE0-0xFC.
int leadRow(int lead)
{
    return lead < 0xA0 ? lead - 0x81 : lead - 0xC1;
}

std::vector<char16_t> decodeTable()
{
    std::vector<char16_t> t(60 * 192, kMiddleDot);
    QStringDecoder d("windows-31j", QStringConverter::Flag::Stateless);
    if (!d.isValid())
        fail("no windows-31j converter", 0);
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLead(lead))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!isTrail(trail))
                continue;
            const char code[2] = {char(lead), char(trail)};
            d.resetState();
            const QString text = d.decode(QByteArrayView(code, 2));
            // Exactly one character that is no substitute: a real one.
            if (text.size() == 1) {
                const char16_t c = text[0].unicode();
                if (c != 0xFFFD && c >= 0x20)
                    t[std::size_t(leadRow(lead)) * 192 + (trail - 0x40)] = c;
            }
        }
    }
    return t;
}

quint16 encodeOne(char32_t u)
{
    const char16_t c = windowsTwin(char16_t(u));
    const QByteArray b = icuEncode(QStringView(&c, 1));
    if (b.isEmpty())
        return kDropped;
    if (b == kSubstitute)
        return kQuestion;
    if (b.size() == 1)
        return uchar(b[0]);
    if (b.size() == 2 && isLead(uchar(b[0])) && isTrail(uchar(b[1])))
        return quint16((uchar(b[0]) << 8) | uchar(b[1]));
    fail("a character with an unexpected encoding", u);
}

struct Out
{
    QByteArray text;
    void line(const char *s) { text.append(s).append('\n'); }
    template<typename T> void values(const T *v, std::size_t n, int perLine, int digits)
    {
        for (std::size_t i = 0; i < n; ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%0*X,", digits, unsigned(v[i]));
            text.append(i % perLine == 0 ? "    " : " ").append(buf);
            if (i % perLine == std::size_t(perLine - 1) || i + 1 == n)
                text.append('\n');
        }
    }
};

QByteArray generate()
{
    Out o;
    o.line("// Generated by scripts/make-cp932-tables.cpp from ICU's windows-31j with the");
    o.line("// programs' corrections (see there). Do not edit: run `make cp932-tables`.");
    o.line("");

    const std::vector<char16_t> dec = decodeTable();
    o.line("// The character of every double-byte code, \"\\u30FB\" where CP932 has none:");
    o.line("// 60 rows (lead bytes 0x81-0x9F, 0xE0-0xFC) of 192 (trail bytes 0x40-0xFF).");
    o.line("constexpr char16_t kCp932DoubleByte[60 * 192] = {");
    o.values(dec.data(), dec.size(), 12, 4);
    o.line("};");
    o.line("");

    // The code of every BMP character, in pages of 256 characters; the
    // pages that hold no code share the first one.
    std::vector<quint16> codes(0x10000, kQuestion);
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u < 0xD800 || u > 0xDFFF)
            codes[u] = encodeOne(u);
    }
    std::vector<std::vector<quint16>> pages{std::vector<quint16>(256, kQuestion)};
    std::vector<quint8> pageOf(256, 0);
    for (int hi = 0; hi < 256; ++hi) {
        std::vector<quint16> page(codes.begin() + hi * 256, codes.begin() + hi * 256 + 256);
        if (page == pages[0])
            continue;
        pageOf[hi] = quint8(pages.size());
        pages.push_back(page);
    }
    if (pages.size() > 256)
        fail("too many pages", unsigned(pages.size()));
    char buf[128];
    o.line("// The CP932 code of every BMP character after the twin mapping, as");
    o.line("// (lead << 8) | trail or a single byte; kCp932Question: written as \"?\";");
    o.line("// kCp932Dropped: written as nothing. Surrogates are in no page.");
    o.line("constexpr quint16 kCp932Question = 0xFFFF;");
    o.line("constexpr quint16 kCp932Dropped = 0xFFFE;");
    o.line("constexpr quint8 kCp932EncodePageOf[256] = {");
    o.values(pageOf.data(), pageOf.size(), 16, 2);
    o.line("};");
    std::snprintf(buf, sizeof buf, "constexpr quint16 kCp932EncodePages[%zu][256] = {", pages.size());
    o.line(buf);
    for (const auto &page : pages) {
        o.line("    {");
        o.values(page.data(), page.size(), 12, 4);
        o.line("    },");
    }
    o.line("};");
    o.line("");

    // Beyond the BMP CP932 holds nothing: each code point is "?" but for
    // the invisible ones ICU drops. Their ranges, first and last.
    std::vector<std::pair<char32_t, char32_t>> dropped;
    for (char32_t u = 0x10000; u <= 0x10FFFF; ++u) {
        const char16_t pair[2] = {QChar::highSurrogate(u), QChar::lowSurrogate(u)};
        const QByteArray b = icuEncode(QStringView(pair, 2));
        if (b.isEmpty()) {
            if (!dropped.empty() && dropped.back().second + 1 == u)
                dropped.back().second = u;
            else
                dropped.emplace_back(u, u);
        } else if (b != kSubstitute) {
            fail("a code point beyond the BMP with an encoding", u);
        }
    }
    o.line("// The code points beyond the BMP written as nothing (first, last); the");
    o.line("// others are written as \"?\".");
    std::snprintf(buf, sizeof buf, "constexpr char32_t kCp932DroppedBeyondBmp[%zu][2] = {", dropped.size());
    o.line(buf);
    for (const auto &[first, last] : dropped) {
        std::snprintf(buf, sizeof buf, "    {0x%05X, 0x%05X},", unsigned(first), unsigned(last));
        o.line(buf);
    }
    o.line("};");

    // A lone surrogate is no character: the programs' rule for it (a "?",
    // or nothing when a high one ends the text, which ICU holds back for a
    // low one that never comes) is written in the codec; check that ICU
    // still agrees.
    const char16_t highA[2] = {0xD800, u'a'};
    const char16_t lowA[2] = {0xDC00, u'a'};
    const char16_t aHigh[2] = {u'a', 0xD800};
    if (icuEncode(QStringView(highA, 2))
            != "\xFC\xFC"
               "a"
        || icuEncode(QStringView(lowA, 2))
               != "\xFC\xFC"
                  "a"
        || icuEncode(QStringView(aHigh, 2)) != "a")
        fail("lone surrogates", 0xD800);
    return o.text;
}

} // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: make-cp932-tables [--check] FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);
    const QByteArray tables = generate();
    if (check) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "make-cp932-tables: cannot read %s\n", argv[argc - 1]);
            return 1;
        }
        if (f.readAll() != tables) {
            std::fprintf(stderr, "make-cp932-tables: %s differs from the tables made now (run `make cp932-tables`)\n",
                         argv[argc - 1]);
            return 1;
        }
        return 0;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(tables) != tables.size() || !f.flush()) {
        std::fprintf(stderr, "make-cp932-tables: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    return 0;
}
