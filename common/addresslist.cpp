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

quint64 bigEndianWord(const unsigned char *bytes)
{
    quint64 w = 0;
    for (int k = 0; k < 8; ++k)
        w = (w << 8) | bytes[k];
    return w;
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

bool RecordNumberTextLess(int a, int b)
{
    char ta[16];
    char tb[16];
    const auto ea = std::to_chars(ta, ta + sizeof ta, a).ptr;
    const auto eb = std::to_chars(tb, tb + sizeof tb, b).ptr;
    return std::lexicographical_compare(ta, ea, tb, eb);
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
        m_fields.clear();
    }

    bool takesNothing() const { return m_filter == 0; }

    // Record r, its 800 bytes at rec.
    void add(const char *rec, int r)
    {
        // Character k of the groups field is "1": a "1" is never among the
        // trailing spaces a reader removes first.
        const char *groups = rec + kGroups.offset;
        unsigned member = 0;
        for (int k = 0; k < kAddressGroupCount; ++k)
            member |= (groups[k] == '1') ? (1u << k) : 0u;
        if (!(member & m_filter))
            return;
        const auto *kana = reinterpret_cast<const unsigned char *>(rec + kKana.offset);
        if (m_key != kIndexKeyAll && IndexKeyOfBytes(QByteArrayView(kana, kKana.width)) != m_key)
            return;
        // The name and the reading (the record's first 80 bytes) are all
        // that the order and the lines need: the record itself is not kept.
        Entry e{0, 0, r, int(m_fields.size() / kHeldBytes)};
        m_fields.insert(m_fields.end(), rec, rec + kHeldBytes);
        if (!simpleReadingHead(kana, e.head0, e.head1)) {
            unsigned char key[kSlot] = {};
            fullKey(rec, r, key);
            e.head0 = bigEndianWord(key);
            e.head1 = bigEndianWord(key + 8);
        }
        m_entries.push_back(e);
    }

    // The record numbers in list order; names receives the name field
    // (kNameBytes) of each, in the same order.
    QList<int> finish(QByteArray &names);

private:
    // The key of an entry: the collation of the reading's first 20
    // characters, of the name's first 20, then the record number's digits
    // and a 0 byte (so "10" comes before "9"). Entries are sorted by the
    // key's first 16 bytes, which are nearly always in the reading and need
    // no decoding; only entries that tie there get their whole keys.
    struct Entry
    {
        quint64 head0;
        quint64 head1;
        int record;
        int held; // where its name and reading stand among those added
    };
    // A whole key fills at most kSlot bytes; the rest of a slot stays 0.
    static constexpr std::size_t kSlot = std::size_t(kSortChars) * 3 * 2 + 16;
    static constexpr FieldSpan kKana{40, 40};
    static constexpr FieldSpan kName{0, 40};
    static constexpr FieldSpan kGroups{560, 10};
    static constexpr std::size_t kHeldBytes = 80; // name, then reading

    static void fullKey(const char *rec, int r, unsigned char *out)
    {
        out = encodeCollation(QByteArrayView(rec + kKana.offset, kKana.width), kSortChars, out);
        out = encodeCollation(QByteArrayView(rec + kName.offset, kName.width), kSortChars, out);
        char *digits = reinterpret_cast<char *>(out);
        std::to_chars(digits, digits + 15, r); // followed by the slot's 0 bytes
    }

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
    static std::vector<char> &fieldsBuffer()
    {
        thread_local std::vector<char> buffer;
        return buffer;
    }
    static std::vector<char> &gatherBuffer()
    {
        thread_local std::vector<char> buffer;
        return buffer;
    }
    static std::vector<Entry> &runBuffer()
    {
        thread_local std::vector<Entry> buffer;
        return buffer;
    }
    static std::vector<int> &orderBuffer()
    {
        thread_local std::vector<int> buffer;
        return buffer;
    }

    int m_key;
    unsigned m_filter;
    std::vector<Entry> &m_entries = entriesBuffer();
    std::vector<char> &m_fields = fieldsBuffer();
};

QList<int> ListBuilder::finish(QByteArray &names)
{
    std::vector<Entry> &entries = m_entries;
    names.clear();
    if (entries.empty())
        return QList<int>();
    const char *data = m_fields.data();
    // Sorted by the first head word, eleven bits at a time from the last
    // (a radix sort: no comparisons to mispredict; a digit that is the same
    // in every entry, such as that of the padding spaces of short readings,
    // costs no pass), then runs with the same first word by the second.
    {
        constexpr int kBits = 11;
        constexpr int kDigits = (64 + kBits - 1) / kBits;
        constexpr quint64 kMask = (1u << kBits) - 1;
        std::array<std::array<int, 1 << kBits>, kDigits> counts{};
        for (const Entry &e : entries) {
            for (int d = 0; d < kDigits; ++d)
                ++counts[std::size_t(d)][std::size_t((e.head0 >> (kBits * d)) & kMask)];
        }
        std::vector<Entry> &other = otherBuffer();
        other.resize(entries.size());
        for (int d = 0; d < kDigits; ++d) {
            auto &c = counts[std::size_t(d)];
            if (c[std::size_t((entries.front().head0 >> (kBits * d)) & kMask)] == int(entries.size()))
                continue; // one value for all
            int sum = 0;
            for (int &n : c) {
                const int here = n;
                n = sum;
                sum += here;
            }
            for (const Entry &e : entries)
                other[std::size_t(c[std::size_t((e.head0 >> (kBits * d)) & kMask)]++)] = e;
            entries.swap(other);
        }
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t j = i + 1;
            while (j < entries.size() && entries[j].head0 == entries[i].head0)
                ++j;
            if (j - i > 1) {
                std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(j),
                          [](const Entry &x, const Entry &y) { return x.head1 < y.head1; });
            }
            i = j;
        }
    }
    // Runs of equal heads (nearly always the same reading): ordered by the
    // rest of their keys, compared where they differ.
    auto tailLess = [](const char *a, int ra, const char *b, int rb) {
        for (const FieldSpan &f : {kKana, kName}) {
            if (std::memcmp(a + f.offset, b + f.offset, std::size_t(f.width)) != 0) {
                const int c = compareCollation(QByteArrayView(a + f.offset, f.width),
                                               QByteArrayView(b + f.offset, f.width), kSortChars);
                if (c != 0)
                    return c < 0;
            }
        }
        return RecordNumberTextLess(ra, rb);
    };
    // A run's names and readings are gathered side by side before its sort:
    // its entries lie anywhere among those added (a large book holds many
    // of one reading), and the sort reads each of them many times.
    std::vector<char> &gathered = gatherBuffer();
    std::vector<Entry> &run = runBuffer();
    std::vector<int> &order = orderBuffer();
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].head0 == entries[i].head0 && entries[j].head1 == entries[i].head1)
            ++j;
        if (j - i > 1) {
            const std::size_t k = j - i;
            run.assign(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(j));
            gathered.resize(k * kHeldBytes);
            order.resize(k);
            for (std::size_t m = 0; m < k; ++m) {
                std::memcpy(gathered.data() + m * kHeldBytes, data + qsizetype(run[m].held) * qsizetype(kHeldBytes),
                            kHeldBytes);
                order[m] = int(m);
            }
            const char *g = gathered.data();
            std::sort(order.begin(), order.end(), [&](int x, int y) {
                return tailLess(g + std::size_t(x) * kHeldBytes, run[std::size_t(x)].record,
                                g + std::size_t(y) * kHeldBytes, run[std::size_t(y)].record);
            });
            for (std::size_t m = 0; m < k; ++m)
                entries[i + m] = run[std::size_t(order[m])];
        }
        i = j;
    }
    QList<int> numbers;
    numbers.reserve(qsizetype(entries.size()));
    names.resize(qsizetype(entries.size()) * kNameBytes);
    char *name = names.data();
    for (const Entry &e : entries) {
        numbers.append(e.record);
        std::memcpy(name, data + qsizetype(e.held) * qsizetype(kHeldBytes) + kName.offset, kNameBytes);
        name += kNameBytes;
    }
    return numbers;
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
    list.m_numbers = builder.finish(list.m_names);
    return list;
}

AddressList AddressList::load(const AddressStore &store, int key, unsigned groupFilter)
{
    AddressList list;
    ListBuilder builder(key, groupFilter, store.RecordCount());
    if (builder.takesNothing())
        return list;
    store.ForEachPiece([&](int first, QByteArrayView records) {
        const char *data = records.data();
        const int n = int(records.size() / kAddressRecordSize);
        for (int i = 0; i < n; ++i)
            builder.add(data + qsizetype(i) * kAddressRecordSize, first + i);
        return true;
    });
    list.m_numbers = builder.finish(list.m_names);
    return list;
}

QString AddressList::line(int i) const
{
    const int r = m_numbers.at(i);
    QString name;
    appendFieldText(QByteArrayView(m_names).sliced(qsizetype(i) * kNameBytes, kNameBytes), name);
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
