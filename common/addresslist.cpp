#include "common/addresslist.h"

#include "common/textcodec.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <cstring>
#include <numeric>
#include <vector>

namespace kv {

namespace {

constexpr int kLineNameChars = 20;
constexpr int kSortChars = 20;

// Row of the first byte of a half-width katakana reading.
int rowOfHalfWidthKana(unsigned char first, unsigned char second)
{
    if (first == 0xB3 && second == 0xDE) // ｳﾞ
        return 5;
    if (first >= 0xB1 && first <= 0xB5)
        return 0; // ｱ-ｵ
    if (first >= 0xB6 && first <= 0xBA)
        return 1; // ｶ-ｺ
    if (first >= 0xBB && first <= 0xBF)
        return 2; // ｻ-ｿ
    if (first >= 0xC0 && first <= 0xC4)
        return 3; // ﾀ-ﾄ
    if (first >= 0xC5 && first <= 0xC9)
        return 4; // ﾅ-ﾉ
    if (first >= 0xCA && first <= 0xCE)
        return 5; // ﾊ-ﾎ
    if (first >= 0xCF && first <= 0xD3)
        return 6; // ﾏ-ﾓ
    if (first >= 0xD4 && first <= 0xD6)
        return 7; // ﾔ-ﾖ
    if (first >= 0xD7 && first <= 0xDB)
        return 8; // ﾗ-ﾛ
    if (first == 0xDC)
        return 9; // ﾜ
    return kNoIndexRow;
}

// U+FF61..U+FF9F are the CP932 bytes A1..DF.
unsigned char halfWidthKanaByte(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0xFF61 && u <= 0xFF9F) ? static_cast<unsigned char>(u - 0xFEC0) : 0;
}

const char16_t *const kRomajiCaptions[] = {u"A", u"KA", u"SA", u"TA", u"NA", u"HA", u"MA", u"YA", u"RA", u"WA"};
const char16_t kHiraganaRows[] = u"あかさたなはまやらわ";
const char16_t kKatakanaRows[] = u"アカサタナハマヤラワ";

// The collation key of a field as bytes that compare (memcmp) in list
// order, character by character: a single-byte character is its own byte
// (Latin letters as capitals), a double-byte character the three bytes
// F0, lead, trail (full-width Latin letters as capitals), so that every
// single-byte character sorts ahead of every double-byte one; a single
// byte that is no character (FD-FF) is EF and the byte, between the two.
// Exactly `characters` characters are written, padded with spaces, so no
// key is a prefix of another.
unsigned char *encodeCollation(QByteArrayView cp932, int characters, unsigned char *out)
{
    const auto *b = reinterpret_cast<const unsigned char *>(cp932.data());
    qsizetype size = cp932.size();
    while (size > 0 && b[size - 1] == ' ') // trailing spaces are padding
        --size;
    qsizetype i = 0;
    int n = 0;
    for (; n < characters && i < size; ++n) {
        const unsigned char c = b[i];
        if (!isCp932LeadByte(c)) {
            if (c >= 0xFD) {
                *out++ = 0xEF;
                *out++ = c;
            } else {
                *out++ = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
            }
            ++i;
            continue;
        }
        unsigned code = unsigned(c) << 8;
        if (i + 1 < cp932.size())
            code |= b[i + 1];
        i += 2;
        if (code >= 0x8281 && code <= 0x829A) // full-width a-z
            code -= 0x21;
        *out++ = 0xF0;
        *out++ = static_cast<unsigned char>(code >> 8);
        *out++ = static_cast<unsigned char>(code & 0xFF);
    }
    for (; n < characters; ++n)
        *out++ = ' ';
    return out;
}

// One character of a field's collation key, left-aligned in 32 bits (the
// same bytes encodeCollation writes for it); i moves past it.
quint32 charKey(const unsigned char *b, qsizetype size, qsizetype &i)
{
    const unsigned char c = b[i];
    if (!isCp932LeadByte(c)) {
        ++i;
        if (c >= 0xFD)
            return 0xEF000000u | quint32(c) << 16;
        return quint32((c >= 'a' && c <= 'z') ? c - 0x20 : c) << 24;
    }
    unsigned code = unsigned(c) << 8;
    if (i + 1 < size)
        code |= b[i + 1];
    i += 2;
    if (code >= 0x8281 && code <= 0x829A)
        code -= 0x21;
    return 0xF0000000u | quint32(code) << 8;
}

// Compares the collation keys of the first `characters` characters of two
// fields, as memcmp of their encodeCollation bytes would, stopping at the
// first difference.
int compareCollation(QByteArrayView a, QByteArrayView b, int characters)
{
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    qsizetype sa = a.size();
    while (sa > 0 && pa[sa - 1] == ' ')
        --sa;
    qsizetype sb = b.size();
    while (sb > 0 && pb[sb - 1] == ' ')
        --sb;
    qsizetype ia = 0;
    qsizetype ib = 0;
    constexpr quint32 space = quint32(' ') << 24;
    for (int n = 0; n < characters; ++n) {
        const quint32 ka = ia < sa ? charKey(pa, a.size(), ia) : space;
        const quint32 kb = ib < sb ? charKey(pb, b.size(), ib) : space;
        if (ka != kb)
            return ka < kb ? -1 : 1;
        if (ia >= sa && ib >= sb)
            return 0; // only padding left on both sides
    }
    return 0;
}

// The first 16 bytes of the key of a reading whose first 20 bytes are all
// single-byte characters (the usual half-width katakana), as two
// big-endian words: then the key is the bytes themselves, letters folded.
quint64 loadBigEndian(const unsigned char *bytes)
{
    quint64 w;
    std::memcpy(&w, bytes, 8);
    return qFromBigEndian(w);
}

// Eight bytes at once: a-z as A-Z.
quint64 foldLetters(quint64 w)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 high = 0x8080808080808080ull;
    // For the bytes below 0x80: the high bit of (b + 0x80 - 'a') is set for
    // b >= 'a', that of (b + 0x80 - 'z' - 1) for b > 'z'.
    const quint64 ascii = ~w & high;
    const quint64 x = w & ~high;
    const quint64 geA = (x + ones * (0x80 - 'a')) & ascii;
    const quint64 gtZ = (x + ones * (0x80 - 'z' - 1)) & ascii;
    const quint64 lower = geA & ~gtZ; // 0x80 in each byte that is a-z
    return w - (lower >> 2); // 0x20 less
}

// True when none of the eight bytes is a lead byte (81-9F, E0-FC), 0x80 or
// FD-FF: every byte is a character of its own.
bool allSingleBytes(quint64 w)
{
    constexpr quint64 high = 0x8080808080808080ull;
    const quint64 hi = w & high;
    if (hi == 0)
        return true;
    // Bytes with the high bit: ok are A0-DF, whose next two bits differ.
    const quint64 b6 = (w << 1) & high; // bit 6 of each byte, at bit 7
    const quint64 b5 = (w << 2) & high; // bit 5
    return ((b6 ^ b5) & hi) == hi;
}

// The first 16 bytes of the key of a reading whose first 20 bytes are all
// single-byte characters (the usual half-width katakana), as two
// big-endian words: then the key is the bytes themselves, letters folded.
bool simpleReadingHead(const unsigned char *kana, quint64 &head0, quint64 &head1)
{
    const quint64 w0 = loadBigEndian(kana);
    const quint64 w1 = loadBigEndian(kana + 8);
    quint32 w2;
    std::memcpy(&w2, kana + 16, 4);
    const quint64 tail = quint64(qFromBigEndian(w2)) << 32 | 0x20202020u;
    if (!allSingleBytes(w0) || !allSingleBytes(w1) || !allSingleBytes(tail))
        return false;
    head0 = foldLetters(w0);
    head1 = foldLetters(w1);
    return true;
}

// The first 16 bytes of the collation key of a field (encodeCollation's
// bytes for its first 20 characters), as two big-endian words. Returns
// true when they are all of the key: the rest of it is padding, so that
// two fields whose heads agree and that both fit have the same key.
bool collationHead(const unsigned char *field, qsizetype width, quint64 &head0, quint64 &head1)
{
    qsizetype size = width;
    constexpr quint64 spaces = 0x2020202020202020ull;
    while (size >= 8) { // the padding, eight spaces at a time
        quint64 w;
        std::memcpy(&w, field + size - 8, 8);
        if (w != spaces)
            break;
        size -= 8;
    }
    while (size > 0 && field[size - 1] == ' ')
        --size;
    // The bytes charKey gives, written straight into the head.
    unsigned char key[16 + 3];
    int out = 0;
    qsizetype i = 0;
    for (int n = 0; out < 16 && n < kSortChars && i < size; ++n) {
        const unsigned char c = field[i];
        if (isCp932LeadByte(c)) {
            unsigned code = unsigned(c) << 8;
            if (i + 1 < width)
                code |= field[i + 1];
            i += 2;
            if (code >= 0x8281 && code <= 0x829A) // full-width a-z
                code -= 0x21;
            key[out] = 0xF0;
            key[out + 1] = static_cast<unsigned char>(code >> 8);
            key[out + 2] = static_cast<unsigned char>(code & 0xFF);
            out += 3;
        } else if (c >= 0xFD) {
            key[out] = 0xEF;
            key[out + 1] = c;
            out += 2;
            ++i;
        } else {
            key[out++] = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
            ++i;
        }
    }
    const bool fits = out <= 16 && i >= size;
    for (; out < 16; ++out)
        key[out] = ' '; // fewer than 20 characters: padded with spaces
    head0 = loadBigEndian(key);
    head1 = loadBigEndian(key + 8);
    return fits;
}

// The field's text without trailing spaces, appended to out: the one
// decoder of the program, straight into the line.
void appendFieldText(QByteArrayView field, QString &out)
{
    appendFromCp932(out, chopTrailingSpaces(field));
}

} // namespace

int IndexKeyOfBytes(QByteArrayView kanaField)
{
    if (kanaField.isEmpty())
        return kNoIndexRow;
    const auto first = static_cast<unsigned char>(kanaField[0]);
    const auto second = kanaField.size() > 1 ? static_cast<unsigned char>(kanaField[1]) : 0;
    return rowOfHalfWidthKana(first, static_cast<unsigned char>(second));
}

int IndexKeyOf(QStringView kana)
{
    if (kana.isEmpty())
        return kNoIndexRow;
    const unsigned char first = halfWidthKanaByte(kana[0]);
    const unsigned char second = kana.size() > 1 ? halfWidthKanaByte(kana[1]) : 0;
    return first ? rowOfHalfWidthKana(first, second) : kNoIndexRow;
}

QString IndexKeyCaption(int key, int adrsKey)
{
    if (key < 0 || key >= kIndexKeyAll)
        return QStringLiteral("ALL");
    switch (adrsKey) {
    case 1:
        return QString::fromUtf16(kRomajiCaptions[key]);
    case 3:
        return QString(QChar(kKatakanaRows[key]));
    default:
        return QString(QChar(kHiraganaRows[key]));
    }
}

QString IndexKeyIndicator(int key)
{
    if (key < 0 || key >= kIndexKeyAll)
        return QStringLiteral("ALL");
    return QString(QChar(kHiraganaRows[key]));
}

unsigned GroupFlagsFromText(QStringView text)
{
    unsigned flags = 0;
    for (int k = 0; k < kAddressGroupCount && k < text.size(); ++k) {
        if (text[k] == QLatin1Char('1'))
            flags |= 1u << k;
    }
    return flags;
}

QString GroupFlagsText(unsigned flags)
{
    QString s;
    for (int k = 0; k < kAddressGroupCount; ++k)
        s += (flags & (1u << k)) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

QString AddressListLine(QStringView name, int recordNumber)
{
    char digits[16];
    const char *const digitsEnd = std::to_chars(digits, digits + sizeof digits, recordNumber).ptr;
    const qsizetype n = digitsEnd - digits;
    QString line(40 + n, Qt::Uninitialized);
    QChar *d = line.data();
    const QStringView part = name.left(kLineNameChars);
    std::copy(part.begin(), part.end(), d);
    std::fill(d + part.size(), d + 40, QLatin1Char(' '));
    for (qsizetype i = 0; i < n; ++i)
        d[40 + i] = QLatin1Char(digits[i]);
    return line;
}

std::optional<int> RecordNumberOfLine(QStringView line)
{
    if (line.size() <= 40)
        return std::nullopt;
    QStringView rest = line.mid(40);
    qsizetype i = 0;
    while (i < rest.size() && rest[i] == QLatin1Char(' '))
        ++i;
    qint64 n = 0;
    qsizetype digits = 0;
    while (i < rest.size() && rest[i] >= QLatin1Char('0') && rest[i] <= QLatin1Char('9')) {
        n = n * 10 + (rest[i].unicode() - '0');
        if (n > std::numeric_limits<int>::max())
            return std::nullopt;
        ++i;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return int(n);
}

QString NamePartOfLine(QStringView line)
{
    QStringView name = line.left(40);
    qsizetype n = name.size();
    while (n > 0 && name[n - 1] == QLatin1Char(' '))
        --n;
    return name.left(n).toString();
}

QByteArray AddressCollationKey(QByteArrayView cp932, int characters)
{
    std::vector<unsigned char> key(std::size_t(std::max(characters, 0)) * 3);
    const unsigned char *end = encodeCollation(cp932, std::max(characters, 0), key.data());
    return QByteArray(reinterpret_cast<const char *>(key.data()), end - key.data());
}

namespace {

// A record number's place in the order of the numbers as text: its digits
// scaled to ten (123 as 1230000000), then their count, so that a number
// comes after those that are a prefix of it ("1" before "10").
quint64 textOrderKey(int r)
{
    static constexpr quint64 kPowers[]
        = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000ull};
    if (r < 0)
        return 0; // no record has one; "-" sorts ahead of every digit
    int digits = 1;
    while (digits < 10 && quint64(r) >= kPowers[digits])
        ++digits;
    return (quint64(r) * kPowers[10 - digits]) << 4 | quint64(digits);
}

} // namespace

bool RecordNumberTextLess(int a, int b)
{
    if (a < 0 || b < 0) {
        char ta[16];
        char tb[16];
        const auto ea = std::to_chars(ta, ta + sizeof ta, a).ptr;
        const auto eb = std::to_chars(tb, tb + sizeof tb, b).ptr;
        return std::lexicographical_compare(ta, ea, tb, eb);
    }
    return textOrderKey(a) < textOrderKey(b);
}

namespace {

// The name field, which a list keeps of each line.
constexpr int kNameBytes = 40;

// Builds a list record by record, so that the records can be taken while
// the file is still being read, each while it is in the cache.
class ListBuilder
{
public:
    ListBuilder(int key, unsigned groupFilter, int expected)
        : m_key(key)
        , m_filter(groupFilter & kAllGroups)
    {
        Q_ASSERT(addressFieldSpan(AddressField::kana).offset == kKana.offset);
        Q_ASSERT(addressFieldSpan(AddressField::name).offset == kName.offset);
        Q_ASSERT(addressFieldSpan(AddressField::groups).offset == kGroups.offset);
        m_entries.clear();
        m_entries.reserve(std::size_t(std::max(expected, 0)));
        m_kanas.clear();
        m_names.reserve(qsizetype(std::max(expected, 0)) * kNameBytes);
    }
    // Every record in some group, over fields kept elsewhere: the names
    // and readings of the records kNameBytes apart, record r's at r - 1
    // (holdFieldsAt tells where before finish); the builder copies none.
    explicit ListBuilder(int expected)
        : ListBuilder(kIndexKeyAll, kAllGroups, 0)
    {
        m_entries.reserve(std::size_t(std::max(expected, 0)));
        m_external = true;
    }
    void holdFieldsAt(const char *names, const char *kanas)
    {
        m_heldNames = names;
        m_heldKanas = kanas;
    }

    bool takesNothing() const { return m_filter == 0; }

    // Record r, its 800 bytes at rec.
    // Record r, its 800 bytes at rec.
    void add(const char *rec, int r) { addFields(rec + kName.offset, rec + kKana.offset, membershipOf(rec), r); }

    // Record r by its name and reading fields and its groups.
    void addFields(const char *name, const char *kanaField, unsigned member, int r)
    {
        if (!(member & m_filter))
            return;
        const auto *kana = reinterpret_cast<const unsigned char *>(kanaField);
        if (m_key != kIndexKeyAll && IndexKeyOfBytes(QByteArrayView(kana, kKana.width)) != m_key)
            return;
        // The name and the reading are all that the order and the lines
        // need: the record itself is not kept. The names go to the list in
        // the order they came; the list finds a line's name by its place.
        quint32 held = quint32(r - 1);
        if (!m_external) {
            held = quint32(m_names.size() / kNameBytes);
            m_names.append(name, kNameBytes);
            m_kanas.insert(m_kanas.end(), kanaField, kanaField + kKana.width);
        }
        Entry e;
        e.record = r;
        e.rank = textOrderKey(r);
        bool readingFits;
        if (simpleReadingHead(kana, e.head0, e.head1)) {
            // 20 single-byte characters: the key is the bytes themselves.
            readingFits = std::memcmp(kana + 16, "    ", 4) == 0;
        } else {
            readingFits = collationHead(kana, kKana.width, e.head0, e.head1);
        }
        const bool nameFits
            = collationHead(reinterpret_cast<const unsigned char *>(name), kName.width, e.name0, e.name1);
        e.held = held << 2 | (readingFits ? kReadingFits : 0u) | (nameFits ? kNameFits : 0u);
        m_entries.push_back(e);
    }

    // The groups of a record as flags: character k of the groups field is
    // "1" (a "1" is never among the trailing spaces a reader removes
    // first).
    static unsigned membershipOf(const char *rec)
    {
        const char *groups = rec + kGroups.offset;
        unsigned member = 0;
        for (int k = 0; k < kAddressGroupCount; ++k)
            member |= (groups[k] == '1') ? (1u << k) : 0u;
        return member;
    }

    // The list: its record numbers in list order, and the names of the
    // entries as they came with where each line's name stands among them.
    void finish(QList<int> &numbers, QList<int> &at, QByteArray &names);

private:
    // An entry carries the first 16 bytes of the collation keys of its
    // reading and of its name (AddressCollationKey, 20 characters each),
    // which nearly always settle the order, and whether each is the whole
    // key. Only entries whose heads agree and that do not both fit get
    // their whole keys compared; the record number as text settles a tie
    // of both keys.
    struct Entry
    {
        quint64 head0;
        quint64 head1;
        quint64 name0;
        quint64 name1;
        quint64 rank; // of the record number as text (textOrderKey)
        int record;
        quint32 held; // its place among the names added, << 2, and the flags
    };
    static constexpr quint32 kReadingFits = 1;
    static constexpr quint32 kNameFits = 2;

public:
    static constexpr FieldSpan kKana{40, 40};
    static constexpr FieldSpan kName{0, 40};
    static constexpr FieldSpan kGroups{560, 10};

private:
    // Working memory, kept for the next list of this thread: fresh memory
    // of this size costs more in page faults than the sort itself.
    static std::vector<Entry> &entriesBuffer()
    {
        thread_local std::vector<Entry> buffer;
        return buffer;
    }
    static std::vector<Entry> &otherBuffer()
    {
        thread_local std::vector<Entry> buffer;
        return buffer;
    }
    struct SortKey
    {
        quint64 head0;
        quint32 at; // the entry's place among those added
    };
    // Sorts m keys at keys by their words below the top eleven bits, which
    // they share; spare is room for m more.
    static void sortBucket(SortKey *keys, SortKey *spare, int m)
    {
        if (m <= 32) {
            for (int i = 1; i < m; ++i) {
                const SortKey k = keys[i];
                int j = i;
                for (; j > 0 && keys[j - 1].head0 > k.head0; --j)
                    keys[j] = keys[j - 1];
                keys[j] = k;
            }
            return;
        }
        constexpr int kDigits = 7; // bits 0 to 55
        std::array<std::array<int, 256>, kDigits> counts{};
        for (int i = 0; i < m; ++i) {
            for (int d = 0; d < kDigits; ++d)
                ++counts[std::size_t(d)][std::size_t((keys[i].head0 >> (8 * d)) & 0xFF)];
        }
        SortKey *from = keys;
        SortKey *to = spare;
        for (int d = 0; d < kDigits; ++d) {
            auto &c = counts[std::size_t(d)];
            if (c[std::size_t((from[0].head0 >> (8 * d)) & 0xFF)] == m)
                continue; // one value for all
            int sum = 0;
            for (int &n : c) {
                const int here = n;
                n = sum;
                sum += here;
            }
            for (int i = 0; i < m; ++i)
                to[c[std::size_t((from[i].head0 >> (8 * d)) & 0xFF)]++] = from[i];
            std::swap(from, to);
        }
        if (from != keys)
            std::copy(from, from + m, keys);
    }
    static std::vector<SortKey> &keysBuffer()
    {
        thread_local std::vector<SortKey> buffer;
        return buffer;
    }
    static std::vector<SortKey> &otherKeysBuffer()
    {
        thread_local std::vector<SortKey> buffer;
        return buffer;
    }
    static std::vector<char> &kanasBuffer()
    {
        thread_local std::vector<char> buffer;
        return buffer;
    }

    int m_key;
    unsigned m_filter;
    std::vector<Entry> &m_entries = entriesBuffer();
    std::vector<char> &m_kanas = kanasBuffer(); // the reading of each entry, as it came
    QByteArray m_names; // the name of each entry, as it came
    bool m_external = false; // or the fields are held elsewhere, here:
    const char *m_heldNames = nullptr;
    const char *m_heldKanas = nullptr;
};

void ListBuilder::finish(QList<int> &numbers, QList<int> &at, QByteArray &names)
{
    std::vector<Entry> &entries = m_entries;
    numbers.clear();
    at.clear();
    names.clear();
    if (entries.empty())
        return;
    // Sorted by the first head word (a radix sort: no comparisons to
    // mispredict), moving only the word and the entry's place: first into
    // buckets by its top eleven bits, then each bucket, small enough to
    // stay in the cache, by the rest of the word, a byte at a time from the
    // last (a byte that is the same in every key of the bucket costs no
    // pass). Each entry is then taken once into its place in the order.
    {
        std::vector<SortKey> &keys = keysBuffer();
        std::vector<SortKey> &other = otherKeysBuffer();
        keys.resize(entries.size());
        other.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            keys[i] = SortKey{entries[i].head0, quint32(i)};
        constexpr int kTopBits = 11;
        constexpr int kShift = 64 - kTopBits;
        std::array<int, (1 << kTopBits) + 1> start{};
        for (const SortKey &k : keys)
            ++start[std::size_t(k.head0 >> kShift) + 1];
        for (std::size_t t = 1; t < start.size(); ++t)
            start[t] += start[t - 1];
        {
            std::array<int, 1 << kTopBits> at{};
            std::copy(start.begin(), start.end() - 1, at.begin());
            for (const SortKey &k : keys)
                other[std::size_t(at[std::size_t(k.head0 >> kShift)]++)] = k;
        }
        for (std::size_t t = 0; t + 1 < start.size(); ++t) {
            const int lo = start[t];
            const int m = start[t + 1] - lo;
            if (m > 1)
                sortBucket(other.data() + lo, keys.data() + lo, m);
        }
        std::vector<Entry> &sorted = otherBuffer();
        sorted.resize(entries.size());
        for (std::size_t i = 0; i < other.size(); ++i)
            sorted[i] = entries[other[i].at];
        entries.swap(sorted);
    }
    // Runs with the same first word: by the rest of the heads, which the
    // entries carry, then (rarely) by the whole keys.
    const char *kanas = m_external ? m_heldKanas : m_kanas.data();
    const char *held = m_external ? m_heldNames : m_names.constData();
    const auto field
        = [](const char *base, quint32 h) { return QByteArrayView(base + qsizetype(h >> 2) * kNameBytes, kNameBytes); };
    const auto less = [&](const Entry &x, const Entry &y) {
        if (x.head1 != y.head1)
            return x.head1 < y.head1;
        if (!(x.held & y.held & kReadingFits)) {
            const int c = compareCollation(field(kanas, x.held), field(kanas, y.held), kSortChars);
            if (c != 0)
                return c < 0;
        }
        if (x.name0 != y.name0)
            return x.name0 < y.name0;
        if (x.name1 != y.name1)
            return x.name1 < y.name1;
        if (!(x.held & y.held & kNameFits)) {
            const int c = compareCollation(field(held, x.held), field(held, y.held), kSortChars);
            if (c != 0)
                return c < 0;
        }
        return x.rank < y.rank; // the record numbers as text
    };
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].head0 == entries[i].head0)
            ++j;
        if (j - i > 1)
            std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(j), less);
        i = j;
    }
    numbers.resize(qsizetype(entries.size()));
    at.resize(qsizetype(entries.size()));
    int *n = numbers.data();
    int *a = at.data();
    for (const Entry &e : entries) {
        *n++ = e.record;
        *a++ = int(e.held >> 2);
    }
    names = std::move(m_names);
}

} // namespace

AddressList AddressList::build(const AddressSnapshot &snapshot, int key, unsigned groupFilter)
{
    AddressList list;
    ListBuilder builder(key, groupFilter, snapshot.count());
    if (builder.takesNothing())
        return list;
    const char *data = snapshot.bytes().constData();
    const int count = snapshot.count();
    for (int r = 1; r <= count; ++r)
        builder.add(data + qsizetype(r - 1) * kAddressRecordSize, r);
    builder.finish(list.m_numbers, list.m_at, list.m_names);
    return list;
}

namespace {

// What the lists of this thread were last made from: the name, the reading
// and the groups of every record of the address file as last read, and the
// order of the entries that are in some group. A list read from a file
// whose fields are the same (the file is read and compared in full every
// time) is taken from that order without sorting again; the order of a key
// and a filter is the whole order less the entries they leave out. Its
// names are shared with the lists made from it.
struct SortedBook
{
    bool valid = false;
    int count = 0;
    QByteArray names; // kNameBytes a record, in file order
    std::vector<char> kanas; // kNameBytes a record
    std::vector<unsigned char> members; // the groups of each record
    std::vector<signed char> rows; // the row key of each record (IndexKeyOfBytes)
    std::vector<int> order; // the records (from 0) in some group, in list order
    std::vector<quint16> tags; // of each in order, once asked: its groups, and its row key + 1 << 8

    // Keeps the first n records and makes room for `expected`.
    void keepFirst(int n, int expected)
    {
        count = n;
        names.truncate(qsizetype(n) * kNameBytes);
        names.reserve(qsizetype(std::max(expected, n)) * kNameBytes);
        kanas.resize(std::size_t(n) * kNameBytes);
        members.resize(std::size_t(n));
        rows.resize(std::size_t(n));
    }
    void append(const char *rec)
    {
        names.append(rec + ListBuilder::kName.offset, kNameBytes);
        const char *kana = rec + ListBuilder::kKana.offset;
        kanas.insert(kanas.end(), kana, kana + kNameBytes);
        members.push_back(static_cast<unsigned char>(ListBuilder::membershipOf(rec)));
        rows.push_back(static_cast<signed char>(IndexKeyOfBytes(QByteArrayView(kana, ListBuilder::kKana.width))));
        ++count;
    }
    bool holds(int at, const char *rec) const
    {
        return at < count && members[std::size_t(at)] == ListBuilder::membershipOf(rec)
               && std::memcmp(names.constData() + qsizetype(at) * kNameBytes, rec + ListBuilder::kName.offset,
                              kNameBytes)
                      == 0
               && std::memcmp(kanas.data() + std::size_t(at) * kNameBytes, rec + ListBuilder::kKana.offset, kNameBytes)
                      == 0;
    }
    // The first n records, from the book, to a builder over the book.
    void addTo(ListBuilder &builder, int n) const
    {
        const char *names0 = names.constData();
        for (int r = 0; r < n; ++r)
            builder.addFields(names0 + qsizetype(r) * kNameBytes, kanas.data() + std::size_t(r) * kNameBytes,
                              members[std::size_t(r)], r + 1);
    }
    void sort()
    {
        ListBuilder builder(count);
        addTo(builder, count);
        sortFrom(builder);
    }
    // The order, from a builder that was given every record.
    void sortFrom(ListBuilder &builder)
    {
        builder.holdFieldsAt(names.constData(), kanas.data());
        QList<int> numbers;
        QList<int> at;
        QByteArray held;
        builder.finish(numbers, at, held);
        tags.clear();
        order.resize(std::size_t(numbers.size()));
        for (qsizetype i = 0; i < numbers.size(); ++i)
            order[std::size_t(i)] = numbers[i] - 1;
        valid = true;
    }
};

// The books of the last two address files this thread read (a list of
// another file, such as a copy compared with the address book, does not
// push out the address book's); which file a book was made from only
// chooses the book to compare with.
SortedBook &sortedBook(const QString &path)
{
    struct Kept
    {
        QString path;
        SortedBook book;
    };
    thread_local std::array<Kept, 2> kept;
    thread_local int last = 0;
    int at = kept[std::size_t(last)].path == path ? last : kept[std::size_t(1 - last)].path == path ? 1 - last : -1;
    if (at < 0) {
        at = 1 - last; // the one used longer ago
        kept[std::size_t(at)].path = path;
    }
    last = at;
    return kept[std::size_t(at)].book;
}

} // namespace

AddressList AddressList::load(const AddressStore &store, int key, unsigned groupFilter)
{
    AddressList list;
    const unsigned filter = groupFilter & kAllGroups;
    if (filter == 0)
        return list; // no group on: no entry passes
    SortedBook &book = sortedBook(store.filePath());
    const int expected = store.RecordCount();
    bool same = book.valid;
    // Once a record differs, the book takes the file's fields, and the
    // order is made anew: each record's keys taken while it is at hand.
    std::optional<ListBuilder> builder;
    const auto differs = [&](int at) {
        same = false;
        book.keepFirst(at, expected);
        builder.emplace(expected);
        book.addTo(*builder, at);
    };
    if (!same)
        differs(0);
    int seen = 0;
    store.ForEachPiece([&](int, QByteArrayView records) {
        const char *data = records.data();
        const int n = int(records.size() / kAddressRecordSize);
        for (int i = 0; i < n; ++i, ++seen) {
            const char *rec = data + qsizetype(i) * kAddressRecordSize;
            if (same) {
                if (book.holds(seen, rec))
                    continue;
                differs(seen);
            }
            book.append(rec);
            builder->addFields(rec + ListBuilder::kName.offset, rec + ListBuilder::kKana.offset, book.members.back(),
                               seen + 1);
        }
        return true;
    });
    if (!same) {
        book.sortFrom(*builder);
    } else if (seen != book.count) {
        // The file is the book's first records: their order less the rest.
        book.keepFirst(seen, seen);
        book.sort();
    }
    const std::size_t n = book.order.size();
    if (key == kIndexKeyAll && filter == kAllGroups) {
        // Every entry of the order (those in some group), as it stands.
        list.m_numbers.resize(qsizetype(n));
        list.m_at.resize(qsizetype(n));
        for (std::size_t i = 0; i < n; ++i) {
            list.m_numbers[qsizetype(i)] = book.order[i] + 1;
            list.m_at[qsizetype(i)] = book.order[i];
        }
    } else {
        // The groups and the row key of each entry in list order, looked
        // up once for the order.
        if (book.tags.size() != n) {
            book.tags.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t r = std::size_t(book.order[i]);
                book.tags[i] = quint16(book.members[r] | unsigned(book.rows[r] + 1) << 8);
            }
        }
        list.m_numbers.reserve(qsizetype(n));
        list.m_at.reserve(qsizetype(n));
        const unsigned row = unsigned(key + 1) << 8;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned tag = book.tags[i];
            if (!(tag & filter) || (key != kIndexKeyAll && (tag & 0xFF00u) != row))
                continue;
            list.m_numbers.append(book.order[i] + 1);
            list.m_at.append(book.order[i]);
        }
    }
    if (!list.m_numbers.isEmpty())
        list.m_names = book.names;
    return list;
}

QString AddressList::line(int i) const
{
    const int r = m_numbers.at(i);
    QString name;
    appendFieldText(QByteArrayView(m_names).sliced(qsizetype(m_at.at(i)) * kNameBytes, kNameBytes), name);
    return AddressListLine(name, r);
}

QStringList AddressList::lines() const
{
    QStringList out;
    out.reserve(m_numbers.size());
    for (int i = 0; i < size(); ++i)
        out.append(line(i));
    return out;
}

AddressListResult BuildAddressListLines(const AddressSnapshot &snapshot, int key, unsigned groupFilter)
{
    const AddressList list = AddressList::build(snapshot, key, groupFilter);
    return AddressListResult{list.lines(), list.recordNumbers()};
}

} // namespace kv
