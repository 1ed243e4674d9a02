/*
 * Answers look-ups between seven-digit postal codes and Japanese addresses from a table file
 * mapped into memory. The constructor maps the file and readHeader takes the section positions
 * from its text header; after that the look-ups reach the body's records through bytes(), which
 * verifies each chunk's checksum the first time it is touched. Towns are put together from
 * prefecture, city and string records, and binary searches run over the code, address and city
 * orders. The first error found is kept in m_error, and from then on bytes() refuses every read,
 * so a look-up on a damaged table ends with an error instead of a partial address.
 */
#include "common/postalcodes.h"

#include "common/addressrecord.h"
#include "common/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>
#include <sys/mman.h>

namespace kv {

namespace {

constexpr int kPrefectureCount = 47;
// An entry record: three bytes of code, two of city number and three of string offset, as entry()
// unpacks them.
constexpr qint64 kEntryBytes = 8;
// A city record: one byte of prefecture number, then three bytes each for the name's offset, the
// first position of its run in the reverse index and the length of that run; see cityOf.
constexpr qint64 kCityBytes = 10;
// The blank line that ends the header must lie within this many bytes, so a large file of another
// kind is not searched to its end.
constexpr qint64 kHeaderLimit = 8192;
// The table is about 2.5 MB; anything far larger is not ours.
constexpr qint64 kSizeLimit = 64 * 1024 * 1024;

// The byte table of the reflected CRC-32: each slot holds the remainder of its index after eight
// shifts. As the table is constexpr it costs nothing at start.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

// Little-endian whatever the host's byte order, and read byte by byte because the packed records
// give no alignment. The bytes 01 02 00 read as 513.
quint32 u24(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
}

quint32 u32(const uchar *p)
{
    return u24(p) | quint32(p[3]) << 24;
}

// Counted in UTF-16 units, the same measure as QString::truncate and first(), which take the
// result.
qsizetype commonPrefixLength(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Leading zeros belong to a postal code: 600000 becomes "0600000".
QString codeText(quint32 code)
{
    return QStringLiteral("%1").arg(code, 7, 10, QLatin1Char('0'));
}

} // namespace

QString PostalTown::label() const
{
    return note.isEmpty() ? address : address + u'（' + note + u'）';
}

// Maps full-width ASCII forms to plain ASCII (U+FF11 less 0xFEE0 is U+0031, "1") and the small ヶ
// and ヵ to ケ and カ. Each unit gives exactly one unit, so a length measured in folded text also
// holds in the text it came from; findAddress and commonAddress cut strings by that rule.
QString foldAddress(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= 0xFF01 && c <= 0xFF5E)
            c = char16_t(c - 0xFEE0);
        else if (c == u'ヶ')
            c = u'ケ';
        else if (c == u'ヵ')
            c = u'カ';
        out[i] = QChar(c);
    }
    return out;
}

// A loop over every byte of the table without a branch of its own: the
// fuzz build's coverage would trace each turn's comparison, most of the time
// of a target that seals the table (the sanitizer's checks of the reads stay).
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
quint32
PostalCodes::crc32(const uchar *data, qsizetype size, quint32 crc)
{
    // Inverted on entry and again on return, so the result for one block can be passed as crc for
    // the next: the two calls give what one call over the joined blocks would. readHeader uses
    // this to cover two separate ranges with one checksum.
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

PostalCodes::PostalCodes(const QString &path)
    : m_path(path)
    , m_file(std::make_unique<QFile>(path))
{
    if (!m_file->exists()) {
        fail(QStringLiteral("郵便番号データ %1 がありません。").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!m_file->open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("郵便番号データ %1 を開けません（%2）。")
                 .arg(QDir::toNativeSeparators(path), m_file->errorString()));
        return;
    }
    m_size = m_file->size();
    // Tested before mapping, so a file that cannot be the table is refused by its size alone.
    if (m_size > kSizeLimit) {
        fail(QStringLiteral("郵便番号データ %1 は大きすぎます。郵便番号データではありません。")
                 .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (m_size > 0)
        m_data = m_file->map(0, m_size);
    // A look-up touches a few pages here and there: read just those, not
    // the neighbourhood of each.
    if (m_data)
        ::madvise(const_cast<uchar *>(m_data), size_t(m_size), MADV_RANDOM);
    // Reached both for an empty file, which is never mapped, and for a mapping that failed; the
    // message names both.
    if (!m_data) {
        fail(QStringLiteral("郵便番号データ %1 が空か、読めません。").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // readHeader has already recorded the reason. Clearing m_data after the unmap keeps bytes()
    // from handing out pointers into a mapping that is gone.
    if (!readHeader()) {
        m_file->unmap(const_cast<uchar *>(m_data));
        m_data = nullptr;
    }
}

PostalCodes::~PostalCodes() = default;

// Keeps the first reason only, since later failures usually follow from it, and returns false so
// that callers can report and leave in one statement. Setting m_error also stops all further reads
// through bytes(). It is const because the look-ups, const themselves, report through it.
bool PostalCodes::fail(const QString &why) const
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

// Parses the header line by line, then checks that the positions it gives fit the file, and last
// that the header and the chunk table match their checksum. The order matters: the checksum is
// computed over m_crc's range, which must be known to lie inside the mapping first. It reads
// m_data directly, as bytes() depends on the fields set here.
bool PostalCodes::readHeader()
{
    const QString where = QDir::toNativeSeparators(m_path);
    const auto damaged = [&](const QString &what) {
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（%2）。住所は入れません。").arg(where, what));
    };
    const QByteArrayView all(reinterpret_cast<const char *>(m_data), m_size);
    const qsizetype end = all.first(std::min(m_size, kHeaderLimit)).indexOf("\n\n");
    if (!all.startsWith("KVPOSTAL ") || end < 0)
        return fail(QStringLiteral("%1 は郵便番号データではありません。").arg(where));
    // Keeps the first of the two line feeds, so every header line ends in one and the search for
    // '\n' in the loop below cannot fail.
    const QByteArrayView header = all.first(end + 1);
    qsizetype checkLine = -1;
    quint32 check = 0;
    qint64 size = -1;
    qint64 directory = 0;
    bool ok = true;
    qsizetype pos = 0;
    int line = 0;
    while (pos < header.size()) {
        const qsizetype nl = header.indexOf('\n', pos);
        const QByteArrayView text = header.sliced(pos, nl - pos);
        const QList<QByteArray> f = text.toByteArray().split(' ');
        if (line == 0 && text != "KVPOSTAL 1")
            return fail(QStringLiteral("郵便番号データ %1 はこのプログラムの知らない形式です（%2）。")
                            .arg(where, QString::fromLatin1(text)));
        // A section line holds a name, an offset and a number of items. Names not listed here are
        // passed over.
        if (f[0] == "section" && f.size() == 4) {
            Span s{f[2].toLongLong(&ok), 0};
            if (ok)
                s.count = f[3].toLongLong(&ok);
            if (f[1] == "pref")
                m_pref = s;
            else if (f[1] == "city")
                m_city = s;
            else if (f[1] == "cityorder")
                m_cityOrder = s;
            else if (f[1] == "codeindex")
                m_codeIndex = s;
            else if (f[1] == "entry")
                m_entry = s;
            else if (f[1] == "reverse")
                m_reverse = s;
            else if (f[1] == "str")
                m_str = s;
            else if (f[1] == "crc")
                m_crc = s;
        } else if (f[0] == "chunk" && f.size() == 2) {
            m_chunk = f[1].toLongLong(&ok);
        } else if (f[0] == "body" && f.size() == 2) {
            m_body = f[1].toLongLong(&ok);
        } else if (f[0] == "directory" && f.size() == 2) {
            directory = f[1].toLongLong(&ok);
        } else if (f[0] == "size" && f.size() == 2) {
            size = f[1].toLongLong(&ok);
        } else if (f[0] == "check" && f.size() == 2) {
            // The checksum is written in hexadecimal and covers the bytes ahead of its own line,
            // so the start of that line is remembered.
            check = f[1].toUInt(&ok, 16);
            checkLine = pos;
        } else if (f[0] == "source:" || f[0] == "date:") {
            // "date:" alone has no space behind it.
            m_source += (m_source.isEmpty() ? QString() : QStringLiteral(", "))
                        + QString::fromLatin1(text.sliced(std::min(text.size(), f[0].size() + 1)));
        }
        // Tested on each line, before the next conversion can overwrite ok. Lines are counted from
        // 1 in the message.
        if (!ok)
            return damaged(QStringLiteral("見出しの行 %1").arg(line + 1));
        pos = nl + 1;
        ++line;
    }
    // A file shorter than its header says gets a message of its own with both lengths, as an
    // incomplete copy is a different case from altered contents.
    if (size >= 0 && m_size < size)
        return fail(
            QStringLiteral("郵便番号データ %1 が途中で切れています（%2 バイトのはずが %3 バイト）。住所は入れません。")
                .arg(where)
                .arg(size)
                .arg(m_size));
    if (size >= 0 && m_size > size)
        return damaged(QStringLiteral("長さ"));
    if (checkLine < 0 || size < 0 || m_chunk <= 0 || m_body < end + 2 || m_body > m_size)
        return damaged(QStringLiteral("見出し"));
    // The chunk table follows the header; each section lies in the body.
    const qint64 bodyEnd = m_size;
    // The chunk table must start right after the blank line and end before the body, with one
    // four-byte checksum a chunk, the last chunk possibly short. The division rounds up: a body of
    // 10000 bytes in chunks of 4096 needs (10000 + 4095) / 4096 = 3.
    if (m_crc.offset != end + 2 || m_crc.offset + 4 * m_crc.count > m_body
        || m_crc.count != (bodyEnd - m_body + m_chunk - 1) / m_chunk)
        return damaged(QStringLiteral("検査表"));
    const auto inBody = [&](const Span &s, qint64 itemBytes) {
        return s.offset >= m_body && s.count >= 0 && s.offset + s.count * itemBytes <= bodyEnd;
    };
    // The reverse index holds each entry once and the city order each city once, so their counts
    // must agree. The code index has 1001 slots, one for each of the 1000 three-digit starts and
    // one closing slot, so that slot n + 1 exists even for 999.
    if (m_pref.count != kPrefectureCount || !inBody(m_pref, 3) || !inBody(m_city, kCityBytes) || !inBody(m_cityOrder, 2)
        || m_cityOrder.count != m_city.count || m_codeIndex.count != 1001 || !inBody(m_codeIndex, 3)
        || !inBody(m_entry, kEntryBytes) || !inBody(m_reverse, 3) || m_reverse.count != m_entry.count
        || !inBody(m_str, 1))
        return damaged(QStringLiteral("目次"));
    // One checksum over two ranges: the header up to the check line, continued over the chunk
    // table. This ties the chunk checksums that bytes() relies on to the header.
    quint32 crc = crc32(m_data, checkLine);
    crc = crc32(m_data + m_crc.offset, 4 * m_crc.count, crc);
    if (crc != check)
        return damaged(QStringLiteral("見出しの検査値"));
    // One flag a chunk, zero until bytes() has verified it.
    m_checked.assign(std::size_t(m_crc.count), 0);
    // What every look-up reads, in one read rather than page by page.
    if (directory > m_body && directory <= m_size)
        ::madvise(const_cast<uchar *>(m_data), size_t(directory), MADV_WILLNEED);
    return true;
}

// The gate for reads of the body: gives a pointer to count bytes at a file offset, or nullptr with
// m_error set when the range leaves the body or a chunk under it fails its checksum. Chunks are
// verified on first use and remembered, so opening the table does not read all of it. Once any
// error is recorded every call gives nullptr.
const uchar *PostalCodes::bytes(qint64 offset, qint64 count) const
{
    if (!m_data || !m_error.isEmpty())
        return nullptr;
    const qint64 bodyEnd = m_size;
    if (offset < m_body || count < 0 || offset + count > bodyEnd) {
        fail(QStringLiteral("郵便番号データ %1 が壊れています（範囲の外を指しています）。住所は入れません。")
                 .arg(QDir::toNativeSeparators(m_path)));
        return nullptr;
    }
    const qint64 first = (offset - m_body) / m_chunk;
    // A range may span chunks, so the chunk of its last byte counts too. With chunks of 4096, 8
    // bytes at body position 4092 touch chunks 0 and 1. An empty range has no last byte and checks
    // the chunk it starts in.
    const qint64 last = count > 0 ? (offset + count - 1 - m_body) / m_chunk : first;
    for (qint64 c = first; c <= last && c < m_crc.count; ++c) {
        if (m_checked[std::size_t(c)])
            continue;
        const qint64 from = m_body + c * m_chunk;
        // The last chunk ends with the file and may be shorter than the others.
        const qint64 n = std::min(m_chunk, bodyEnd - from);
        if (crc32(m_data + from, n) != u32(m_data + m_crc.offset + 4 * c)) {
            fail(QStringLiteral("郵便番号データ %1 が壊れています（%2 バイト目から）。住所は入れません。")
                     .arg(QDir::toNativeSeparators(m_path))
                     .arg(from));
            return nullptr;
        }
        m_checked[std::size_t(c)] = 1;
    }
    return m_data + offset;
}

// Reads a string stored as one length byte followed by that many bytes of UTF-8, at an offset
// counted from the string section. next receives the offset just behind it: a string of 6 bytes at
// 10 gives 17. entry() uses that to read two strings stored back to back.
bool PostalCodes::readString(qint64 offset, QString *text, qint64 *next) const
{
    const qint64 at = m_str.offset + offset;
    if (offset < 0 || offset >= m_str.count)
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（文字列の位置）。住所は入れません。")
                        .arg(QDir::toNativeSeparators(m_path)));
    const uchar *len = bytes(at, 1);
    if (!len)
        return false;
    const uchar *p = bytes(at + 1, *len);
    if (!p)
        return false;
    *text = QString::fromUtf8(reinterpret_cast<const char *>(p), *len);
    if (next)
        *next = offset + 1 + *len;
    return true;
}

bool PostalCodes::prefectureName(int index, QString *name) const
{
    const uchar *p = bytes(m_pref.offset + 3 * qint64(index), 3);
    if (!p || !readString(u24(p), name))
        return false;
    // Every prefecture has a name: an empty one is read from a table whose
    // sections stand elsewhere than its header says (the checksums of a
    // faulty build cover that), and would give towns without a prefecture.
    if (name->isEmpty())
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（都道府県名）。住所は入れません。")
                        .arg(QDir::toNativeSeparators(m_path)));
    return true;
}

// Reads a city's record. first and count, both optional, give the run of the reverse index that
// holds the city's addresses; the run is checked against the index here, so findAddress can search
// it without further tests.
bool PostalCodes::cityOf(int city, int *prefecture, QString *name, qint64 *first, qint64 *count) const
{
    if (city < 0 || city >= m_city.count)
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（市区町村の番号）。住所は入れません。")
                        .arg(QDir::toNativeSeparators(m_path)));
    const uchar *p = bytes(m_city.offset + kCityBytes * qint64(city), kCityBytes);
    if (!p)
        return false;
    if (p[0] >= kPrefectureCount || u24(p + 4) + qint64(u24(p + 7)) > m_reverse.count)
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（都道府県の番号）。住所は入れません。")
                        .arg(QDir::toNativeSeparators(m_path)));
    *prefecture = p[0];
    if (first)
        *first = u24(p + 4);
    if (count)
        *count = u24(p + 7);
    return readString(u24(p + 1), name);
}

// Reads the entry at index. With town null only the code is read, which spares the binary search
// over codes the string reads; otherwise the address is joined from prefecture, city and the
// entry's own part.
bool PostalCodes::entry(qint64 index, quint32 *code, PostalTown *town) const
{
    const uchar *p = bytes(m_entry.offset + kEntryBytes * index, kEntryBytes);
    if (!p)
        return false;
    *code = u24(p);
    if (!town)
        return true;
    int prefecture = 0;
    QString pref, city, fill;
    qint64 next = 0;
    // The note has no offset in the record: it is the string right behind the entry's own part of
    // the address, reached through next.
    if (!cityOf(int(p[3] | p[4] << 8), &prefecture, &city) || !prefectureName(prefecture, &pref)
        || !readString(u24(p + 5), &fill, &next) || !readString(next, &town->note))
        return false;
    if (*code > 9999999)
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（郵便番号）。住所は入れません。")
                        .arg(QDir::toNativeSeparators(m_path)));
    town->code = codeText(*code);
    town->address = pref + city + fill;
    town->prefectureLength = int(pref.size());
    return true;
}

// Gives the folded full address of the entry at a position of the reverse index. That index holds
// only entry numbers, so the key is built afresh at each probe of a search.
bool PostalCodes::reverseKey(qint64 position, QString *key, qint64 *entryIndex) const
{
    const uchar *p = bytes(m_reverse.offset + 3 * position, 3);
    if (!p)
        return false;
    const qint64 index = u24(p);
    if (index >= m_entry.count)
        return fail(QStringLiteral("郵便番号データ %1 が壊れています（索引）。住所は入れません。")
                        .arg(QDir::toNativeSeparators(m_path)));
    quint32 code = 0;
    PostalTown town;
    if (!entry(index, &code, &town))
        return false;
    *key = foldAddress(town.address);
    if (entryIndex)
        *entryIndex = index;
    return true;
}

PostalLookup PostalCodes::townsOfCode(QStringView text) const
{
    PostalLookup out;
    if (!isOpen()) {
        out.error = m_error;
        return out;
    }
    const std::optional<QString> digits = sevenDigitPostalCode(text);
    // Text that is no seven-digit code gives an empty result without an error.
    if (!digits)
        return out;
    const quint32 code = digits->toUInt();
    // The first entry whose code is not below the one asked for; each probe
    // must lie between the two already seen, or the file is out of order.
    // The entries of the code's first three digits, then a search in them.
    const uchar *range = bytes(m_codeIndex.offset + 3 * qint64(code / 10000), 6);
    // The slot of the first three digits gives where their entries begin and the following slot
    // where they end: 1000001 / 10000 is 100, so slots 100 and 101 are read.
    qint64 lo = range ? u24(range) : 0;
    qint64 hi = range ? u24(range + 3) : 0;
    if (range && (lo > hi || hi > m_entry.count))
        fail(QStringLiteral("郵便番号データ %1 が壊れています（郵便番号の目次）。住所は入れません。")
                 .arg(QDir::toNativeSeparators(m_path)));
    if (!m_error.isEmpty())
        lo = hi = 0;
    // Kept apart because the search moves hi, while the collecting loop below still needs the end
    // of the group.
    const qint64 end = hi;
    quint32 below = 0, above = 0xFFFFFFFF;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        quint32 c = 0;
        if (!entry(mid, &c, nullptr))
            break;
        // An equal code is in order, since several towns can share one.
        if (c < below || c > above) {
            fail(QStringLiteral("郵便番号データ %1 の並びが壊れています。住所は入れません。")
                     .arg(QDir::toNativeSeparators(m_path)));
            break;
        }
        if (c < code) {
            lo = mid + 1;
            below = c;
        } else {
            hi = mid;
            above = c;
        }
    }
    for (qint64 i = lo; m_error.isEmpty() && i < end; ++i) {
        quint32 c = 0;
        PostalTown town;
        // The code alone is read first, so the strings are decoded only for entries that match. A
        // failure in either call also ends the loop, and the m_error it leaves is looked at below.
        if (!entry(i, &c, nullptr) || c != code || !entry(i, &c, &town))
            break;
        out.towns.append(town);
    }
    if (!m_error.isEmpty()) {
        out.towns.clear();
        out.error = m_error;
    }
    return out;
}

// Finds the longest address in positions from to to - 1 of the reverse index that starts folded,
// and collects its towns. False means an error; no match is true with out left untouched. With the
// keys "ab" and "abca" and the text "abcx", the first search lands on "abca", which is no start; q
// is cut to the shared "abc", and the second search lands on "ab", matched length 2.
bool PostalCodes::longestPrefix(const QString &folded, qint64 from, qint64 to, PostalLookup *out) const
{
    // The greatest key not above q is either a start of q or shares with q
    // a start that is as long as any key that starts q can be.
    QString q = folded;
    QString low, high;
    while (!q.isEmpty()) {
        qint64 lo = from, hi = to;
        bool haveLow = false, haveHigh = false;
        while (lo < hi) {
            const qint64 mid = lo + (hi - lo) / 2;
            QString key;
            if (!reverseKey(mid, &key))
                return false;
            if ((haveLow && key < low) || (haveHigh && key > high))
                return fail(QStringLiteral("郵便番号データ %1 の並びが壊れています。住所は入れません。")
                                .arg(QDir::toNativeSeparators(m_path)));
            if (key <= q) {
                lo = mid + 1;
                low = key;
                haveLow = true;
            } else {
                hi = mid;
                high = key;
                haveHigh = true;
            }
        }
        // Every key sorts after q. A start of q would sort at or before it, so there is none.
        if (lo == from)
            return true;
        QString key;
        if (!reverseKey(lo - 1, &key))
            return false;
        if (!q.startsWith(key)) {
            // This always shortens q: a key at or below q that is not a start of it must differ
            // from it before q ends. The loop therefore comes to an end.
            q.truncate(commonPrefixLength(q, key));
            continue;
        }
        // Every entry of that key: they stand together, ending at lo - 1.
        qint64 first = lo - 1;
        // Bounded by from, so the walk stays inside the city's own run.
        while (first > from) {
            QString before;
            if (!reverseKey(first - 1, &before))
                return false;
            if (before != key)
                break;
            --first;
        }
        for (qint64 i = first; i < lo; ++i) {
            QString k;
            qint64 index = 0;
            quint32 code = 0;
            PostalTown town;
            if (!reverseKey(i, &k, &index) || !entry(index, &code, &town))
                return false;
            // Several towns of one code under one address (its blocks)
            // make one choice with their notes together.
            auto same = std::find_if(out->towns.begin(), out->towns.end(),
                                     [&](const PostalTown &t) { return t.code == town.code; });
            if (same == out->towns.end())
                out->towns.append(town);
            else if (!town.note.isEmpty() && !same->note.split(u'、').contains(town.note))
                same->note += (same->note.isEmpty() ? QString() : QStringLiteral("、")) + town.note;
        }
        out->matchedLength = key.size();
        return true;
    }
    return true;
}

// Collects the numbers of the cities whose folded name starts the text, longest name first, by the
// same search and cut as longestPrefix. It goes on after a match, because a shorter city name may
// start the text as well and lead to the longer address.
bool PostalCodes::citiesStarting(const QString &folded, std::vector<int> *cities) const
{
    QString q = folded;
    auto cityKey = [&](qint64 position, QString *key, int *city) {
        const uchar *p = bytes(m_cityOrder.offset + 2 * position, 2);
        if (!p)
            return false;
        *city = p[0] | p[1] << 8;
        int prefecture = 0;
        QString name;
        if (!cityOf(*city, &prefecture, &name))
            return false;
        *key = foldAddress(name);
        return true;
    };
    while (!q.isEmpty()) {
        qint64 lo = 0, hi = m_cityOrder.count;
        while (lo < hi) {
            const qint64 mid = lo + (hi - lo) / 2;
            QString key;
            int city = 0;
            if (!cityKey(mid, &key, &city))
                return false;
            if (key <= q)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0)
            return true;
        QString key;
        int city = 0;
        if (!cityKey(lo - 1, &key, &city))
            return false;
        if (!q.startsWith(key)) {
            q.truncate(commonPrefixLength(q, key));
            continue;
        }
        // Every city of that name (府中市 of Tokyo and of Hiroshima), then
        // the shorter names that start it.
        for (qint64 i = lo - 1; i >= 0; --i) {
            QString k;
            if (!cityKey(i, &k, &city))
                return false;
            if (k != key)
                break;
            cities->push_back(city);
        }
        // Any other name that starts the text is now shorter than key, hence a start of key
        // without its last character.
        q = key.first(key.size() - 1);
    }
    return true;
}

// Fills out with the towns of the longest known address that starts the folded text, with or
// without its prefecture. False means an error, and out may then be partly filled; codesOfAddress
// discards it.
bool PostalCodes::findAddress(const QString &folded, PostalLookup *out) const
{
    // The prefecture written at the start, if one is.
    int written = -1;
    QString pref;
    // The loop ends as soon as written is set, before another name is read, so pref still holds
    // the matching prefecture when its length is cut off below.
    for (int p = 0; p < kPrefectureCount && written < 0; ++p) {
        if (!prefectureName(p, &pref))
            return false;
        if (folded.startsWith(foldAddress(pref)))
            written = p;
    }
    const QString rest = written >= 0 ? folded.sliced(pref.size()) : folded;
    // Each city that starts the rest (of that prefecture, or of any when
    // none is written) is searched in its own run of the index; the
    // longest address wins.
    std::vector<int> cities;
    if (!citiesStarting(rest, &cities))
        return false;
    for (int city : cities) {
        int prefecture = 0;
        QString name, prefName;
        qint64 first = 0, count = 0;
        if (!cityOf(city, &prefecture, &name, &first, &count))
            return false;
        // A written prefecture rules out cities of the same name elsewhere.
        if (written >= 0 && prefecture != written)
            continue;
        PostalLookup found;
        // The keys of the reverse index are full addresses, so the prefecture goes in front even
        // when the text has none.
        if (!prefectureName(prefecture, &prefName)
            || !longestPrefix(foldAddress(prefName) + rest, first, first + count, &found))
            return false;
        // In characters of the text: without its prefecture when none was
        // written.
        const qsizetype length = found.matchedLength - (written >= 0 ? 0 : prefName.size());
        // Equal lengths are joined and a longer one replaces what was found. For a text without a
        // prefecture, matches of six characters in two cities whose prefecture names have three
        // each count as 3, and the towns of both are offered.
        if (found.towns.isEmpty() || length < out->matchedLength)
            continue;
        if (length > out->matchedLength)
            out->towns.clear();
        out->towns += found.towns;
        out->matchedLength = length;
    }
    // The codes are seven digits with leading zeros, so text order is number order.
    std::stable_sort(out->towns.begin(), out->towns.end(),
                     [](const PostalTown &a, const PostalTown &b) { return a.code < b.code; });
    return true;
}

// Leading spaces, half or full width, are skipped before the search. An error gives a result with
// only the error in it, never some of the towns.
PostalLookup PostalCodes::codesOfAddress(QStringView text) const
{
    PostalLookup out;
    if (!isOpen()) {
        out.error = m_error;
        return out;
    }
    qsizetype lead = 0;
    while (lead < text.size() && (text[lead] == u' ' || text[lead] == u'　'))
        ++lead;
    if (!findAddress(foldAddress(text.sliced(lead)), &out) || !m_error.isEmpty()) {
        out = PostalLookup();
        out.error = m_error;
        return out;
    }
    // The length is given from the start of text as passed in: two skipped spaces and a match of
    // six characters give 8. No match stays 0.
    if (out.matchedLength > 0)
        out.matchedLength += lead;
    return out;
}

// The address that can stand for all the towns given: their own when they agree, otherwise their
// common start cut back to an address the table knows. Empty when there are no towns or nothing
// beyond the prefecture is shared.
QString PostalCodes::commonAddress(const QList<PostalTown> &towns) const
{
    if (towns.isEmpty())
        return QString();
    // Starts as the whole first address, and each town can only shorten it.
    QString common = towns.first().address;
    for (const PostalTown &t : towns)
        common.truncate(commonPrefixLength(common, t.address));
    if (common.size() <= towns.first().prefectureLength)
        return QString();
    bool all = true;
    for (const PostalTown &t : towns)
        all = all && t.address == common;
    if (all)
        return common;
    PostalLookup found;
    // A common start may break off in the middle of a place name, so the table is asked for the
    // longest address within it.
    if (!findAddress(foldAddress(common), &found) || found.matchedLength <= towns.first().prefectureLength)
        return QString();
    // The length was found on folded text but cuts the unfolded one, so the characters stay as the
    // table writes them.
    return common.first(found.matchedLength);
}

// A table in the program directory goes before the one in share/kivora beside the executable's
// directory. When neither is there the program directory's path is returned, and a PostalCodes
// opened on it reports that path as missing.
QString postalDataPath()
{
    const QString name = QStringLiteral("POSTAL.DAT");
    const QString inProgram = resolveFileName(programDirectory(), name);
    if (entryExists(inProgram))
        return inProgram;
    const QString shippedDir
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kivora"));
    const QString shipped = resolveFileName(shippedDir, name);
    if (entryExists(shipped))
        return shipped;
    return inProgram;
}

} // namespace kv
