#include "common/textsearch.h"

#include "common/addresslist.h"
#include "common/textcodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kv {

namespace {

// Size of the buffer that joinedMatch fills. The copy there has no bounds check, so a field must
// never be longer than the width its span gives.
qsizetype joinedWidth()
{
    qsizetype w = 0;
    for (AddressField f : kAddressSearchFields)
        w += addressFieldSpan(f).width;
    return w;
}

} // namespace

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The same scan 32 bytes a step, on processors that have AVX2.
__attribute__((target("avx2"))) qsizetype findBytesAvx2(const char *h, qsizetype size, const char *nd, qsizetype n,
                                                        qsizetype i)
{
    const qsizetype lastStart = size - n;
    const __m256i first = _mm256_set1_epi8(nd[0]);
    const __m256i last = _mm256_set1_epi8(nd[n - 1]);
    for (; i + 31 <= lastStart; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + n - 1));
        unsigned mask
            = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(h + i + bit + 1, nd + 1, size_t(n - 2)) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
    return -(i + 1); // not found before i: the caller goes on from there
}

// Asked once at start-up. A search that ran before this was initialised would see false and use
// the narrower scan, with the same result.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

} // namespace
#endif

// Returns the first match at or after from, counted from the start of hay, or -1. Up to three
// scans share the position i, each taking over where the wider one had too few starts left, so no
// start is skipped.
qsizetype findBytes(QByteArrayView hay, QByteArrayView needle, qsizetype from)
{
    const qsizetype n = needle.size();
    const qsizetype size = hay.size();
    if (from < 0)
        from = 0;
    if (n == 0)
        return from <= size ? from : -1;
    // Also catches a from beyond the end, where size - from is negative. Below this line lastStart
    // is at least from.
    if (n > size - from)
        return -1;
    const char *h = hay.data();
    const char *nd = needle.data();
    // A single byte has no separate last byte, and n - 2 would be negative in the comparisons
    // below.
    if (n == 1) {
        const void *p = std::memchr(h + from, nd[0], size_t(size - from));
        return p ? static_cast<const char *>(p) - h : -1;
    }
    const qsizetype lastStart = size - n;
    qsizetype i = from;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHasAvx2) {
        const qsizetype r = findBytesAvx2(h, size, nd, n, i);
        if (r >= 0)
            return r;
        i = -r - 1;
    }
#endif
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(nd[0]);
    const __m128i last = _mm_set1_epi8(nd[n - 1]);
    // After the 32-byte scan at most 31 starts remain, so this loop then runs at most once;
    // without that scan it does the bulk of the work.
    for (; i + 15 <= lastStart; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + n - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        // Bits are taken from the lowest up, so the leftmost match in the block is the one
        // returned.
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(h + i + bit + 1, nd + 1, size_t(n - 2)) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    // Handles the last few starts, and all of them when hay is too short for a block.
    for (; i <= lastStart; ++i) {
        if (h[i] == nd[0] && h[i + n - 1] == nd[n - 1] && std::memcmp(h + i + 1, nd + 1, size_t(n - 2)) == 0)
            return i;
    }
    return -1;
}

SearchNeedle::SearchNeedle(QStringView text)
{
    m_bytes = toCp932(text);
    // toCp932 writes "?" for what CP932 cannot hold: such a text is in no
    // file, and must not match the question marks that are.
    const auto q = [](auto s, auto c) { return std::count(s.begin(), s.end(), c); };
    // 0x3F is never a trail byte, so every such byte in the encoded text is a real question mark
    // or a substitute. One typed "?" plus one character CP932 lacks gives 2 against 1, and the
    // needle is refused.
    m_canMatch = !m_bytes.isEmpty() && q(m_bytes, '?') == q(text, u'?');
}

// hay must begin on a character boundary, because the walk starts there whatever from is. For the
// bytes 83 41, a needle "A" (41) hits at 1, but the walk steps from 0 to 2, so the hit is the
// second half of a character and the search goes on at 2.
qsizetype SearchNeedle::findIn(QByteArrayView hay, qsizetype from) const
{
    // This also stops an empty needle, which findBytes would report as found everywhere.
    if (!m_canMatch)
        return -1;
    const auto *b = reinterpret_cast<const unsigned char *>(hay.data());
    // The boundary walk goes forward with the hits, so each byte of hay is
    // stepped over at most once.
    qsizetype boundary = 0;
    qsizetype at = from;
    while (true) {
        const qsizetype hit = findBytes(hay, m_bytes, at);
        if (hit < 0)
            return -1;
        while (boundary < hit)
            boundary += isCp932LeadByte(b[boundary]) ? 2 : 1;
        if (boundary == hit)
            return hit;
        at = hit + 1;
    }
}

// False for an empty text and for one of U+0020 only; a full-width space counts as something to
// search for.
bool isSearchableText(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c != u' '; });
}

namespace {

struct AddressHit
{
    QByteArray kana; // collation keys
    QByteArray name;
    int record;
    QString nameText; // the first 40 characters of the name
};

// The address search over whole records in memory, the first of them
// record number first; the entries that match are appended to hits.
void matchAddressRecords(QByteArrayView all, int first, const SearchNeedle &needle, std::vector<AddressHit> &hits)
{
    const int count = int(all.size() / kAddressRecordSize);
    const char *base = all.data();
    const auto recordAt
        = [&](int i) { return QByteArrayView(base + qsizetype(i) * kAddressRecordSize, kAddressRecordSize); };
    std::vector<char> joined(static_cast<std::size_t>(joinedWidth()));
    const auto joinedMatch = [&](int i) {
        char *p = joined.data();
        for (AddressField f : kAddressSearchFields) {
            const QByteArrayView v = addressFieldBytes(recordAt(i), f);
            std::memcpy(p, v.data(), size_t(v.size()));
            p += v.size();
        }
        return needle.isIn(QByteArrayView(joined.data(), p - joined.data()));
    };
    std::vector<char> matched(std::size_t(count), 0);
    if (needle.bytes().contains(' ')) {
        // A text with a space can match across the padding of two fields:
        // each entry is joined as the search describes it.
        for (int i = 0; i < count; ++i)
            matched[std::size_t(i)] = joinedMatch(i);
    } else {
        // One scan of the records for matches inside a searched field.
        std::array<FieldSpan, std::size(kAddressSearchFields)> spans;
        for (std::size_t k = 0; k < spans.size(); ++k)
            spans[k] = addressFieldSpan(kAddressSearchFields[k]);
        const qsizetype len = needle.bytes().size();
        // A block of entries at a time, so that the scan and the check of
        // the joints below read each entry while it is in the cache.
        constexpr int kBlock = 64;
        for (int firstOfBlock = 0; firstOfBlock < count; firstOfBlock += kBlock) {
            const int endOfBlock = std::min(count, firstOfBlock + kBlock);
            const QByteArrayView whole(base, qsizetype(endOfBlock) * kAddressRecordSize);
            qsizetype at = qsizetype(firstOfBlock) * kAddressRecordSize;
            while (true) {
                const qsizetype hit = findBytes(whole, needle.bytes(), at);
                if (hit < 0)
                    break;
                const qsizetype r0 = hit / kAddressRecordSize;
                const qsizetype off = hit - r0 * kAddressRecordSize;
                const FieldSpan *in = nullptr;
                for (const FieldSpan &sp : spans) {
                    if (off >= sp.offset && off < sp.offset + sp.width) {
                        in = &sp;
                        break;
                    }
                }
                if (in && off + len <= in->offset + in->width) {
                    const QByteArrayView field(base + r0 * kAddressRecordSize + in->offset, in->width);
                    if (needle.findIn(field, off - in->offset) >= 0) {
                        matched[std::size_t(r0)] = 1;
                        at = (r0 + 1) * kAddressRecordSize;
                        continue;
                    }
                }
                at = hit + 1;
            }
            // A match across two joined fields takes the last byte of the
            // first: without a space in the text, only a field filled to its
            // last byte can start one. Such entries are joined and searched.
            for (int i = firstOfBlock; i < endOfBlock; ++i) {
                if (matched[std::size_t(i)])
                    continue;
                const char *rec = base + qsizetype(i) * kAddressRecordSize;
                for (std::size_t k = 0; k + 1 < spans.size(); ++k) {
                    if (rec[spans[k].offset + spans[k].width - 1] != ' ') {
                        matched[std::size_t(i)] = joinedMatch(i);
                        break;
                    }
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        if (!matched[std::size_t(i)])
            continue;
        const QByteArrayView rec = recordAt(i);
        hits.push_back({AddressCollationKey(addressFieldBytes(rec, AddressField::kana), 40),
                        AddressCollationKey(addressFieldBytes(rec, AddressField::name), 40), first + i,
                        fieldText(addressFieldBytes(rec, AddressField::name)).left(40)});
    }
}

AddressSearchResult sortedAddressResult(std::vector<AddressHit> &hits)
{
    std::sort(hits.begin(), hits.end(), [](const AddressHit &a, const AddressHit &b) {
        if (a.kana != b.kana)
            return a.kana < b.kana;
        if (a.name != b.name)
            return a.name < b.name;
        return RecordNumberTextLess(a.record, b.record);
    });
    AddressSearchResult out;
    out.lines.reserve(qsizetype(hits.size()));
    out.recordNumbers.reserve(qsizetype(hits.size()));
    for (const AddressHit &h : hits) {
        out.lines.append(h.nameText.leftJustified(40, u' ') + QString::number(h.record));
        out.recordNumbers.append(h.record);
    }
    return out;
}

} // namespace

AddressSearchResult SearchAddresses(const AddressSnapshot &snapshot, QStringView text)
{
    std::vector<AddressHit> hits;
    const SearchNeedle needle(text);
    if (needle.canMatch())
        matchAddressRecords(QByteArrayView(snapshot.bytes()).first(qsizetype(snapshot.count()) * kAddressRecordSize), 1,
                            needle, hits);
    return sortedAddressResult(hits);
}

AddressSearchResult SearchAddressFile(const AddressStore &store, QStringView text)
{
    std::vector<AddressHit> hits;
    const SearchNeedle needle(text);
    if (!needle.canMatch())
        return {};
    // A match never crosses an entry, so each piece is searched on its own.
    store.ForEachPiece([&](int first, QByteArrayView records) {
        matchAddressRecords(records, first, needle, hits);
        return true;
    });
    return sortedAddressResult(hits);
}

namespace {

// The schedule search over whole records in memory, the first of them
// record number first; the finds are appended to out.
void searchScheduleRecords(QByteArrayView all, const SearchNeedle &needle, QString &out)
{
    const qsizetype end = all.size() / kScheduleRecordSize * kScheduleRecordSize;
    const qsizetype len = needle.bytes().size();
    // One pass for the needle's bytes; only records with a hit inside
    // their text field are looked at closely.
    qsizetype at = 0;
    while (at < end) {
        const qsizetype hit = findBytes(all.first(end), needle.bytes(), at);
        if (hit < 0)
            break;
        const qsizetype n = hit / kScheduleRecordSize;
        const qsizetype textStart = n * kScheduleRecordSize + (kScheduleRecordSize - kScheduleTextSize);
        const qsizetype recordEnd = (n + 1) * kScheduleRecordSize;
        if (hit < textStart || hit + len > recordEnd) {
            at = hit < textStart ? textStart : recordEnd;
            continue;
        }
        const QByteArrayView field(all.data() + textStart, kScheduleTextSize);
        if (needle.findIn(field, hit - textStart) >= 0) {
            const std::optional<ScheduleRecord> rec
                = ScheduleRecord::decode(all.sliced(n * kScheduleRecordSize, kScheduleRecordSize));
            out += QStringLiteral("--------\r\n");
            out += QString::number(rec->year) + u'/' + QString::number(rec->month) + u'/' + QString::number(rec->day);
            out += QStringLiteral("\r\n");
            out += rec->textString();
            out += QStringLiteral("\r\n");
        }
        at = recordEnd;
    }
}

} // namespace

QString SearchSchedule(const ScheduleSnapshot &snapshot, QStringView text)
{
    QString out;
    const SearchNeedle needle(text);
    if (needle.canMatch())
        searchScheduleRecords(
            QByteArrayView(snapshot.bytes()).first(qsizetype(snapshot.recordCount()) * kScheduleRecordSize), needle,
            out);
    return out;
}

QString SearchScheduleFile(const QString &path, QStringView text)
{
    QString out;
    const SearchNeedle needle(text);
    if (!needle.canMatch())
        return out;
    // A hit never crosses a record, so each piece is searched on its own.
    ForEachSchedulePiece(path, [&](int, QByteArrayView records) {
        searchScheduleRecords(records, needle, out);
        return true;
    });
    return out;
}

QList<diary::ListItem> SearchDiary(const QString &dataDir, QStringView text, int currentYear)
{
    QList<diary::ListItem> out;
    const SearchNeedle needle(text);
    if (!needle.canMatch())
        return out;
    QByteArray joined;
    // Both ends are included, which makes 11 years: for 2020 the months of 2010 to 2020 are read.
    for (int year = currentYear - 10; year <= currentYear; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const diary::MonthFile file = diary::readMonthFile(diary::monthFilePath(dataDir, year, month));
            if (!file.exists)
                continue;
            const QList<diary::Entry> entries = diary::readEntries(file, year, month);
            for (const diary::Entry &e : entries) {
                // Matched on the bytes; only the hits are decoded.
                joined.clear();
                // The lines are joined without a separator, so a match may run from the end of one
                // line into the next.
                joined += e.dateLine;
                joined += e.firstLine;
                for (const QByteArray &l : e.moreLines)
                    joined += l;
                if (needle.isIn(joined))
                    out.append({e.listText(), e.date});
            }
        }
    }
    // Sorted once, after the entries of all the years are collected.
    diary::sortItems(out);
    return out;
}

} // namespace kv
