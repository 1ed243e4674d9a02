#include "common/textsearch.h"

#include "common/addresslist.h"
#include "common/textcodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kv {

namespace {

qsizetype joinedWidth()
{
    qsizetype w = 0;
    for (AddressField f : kAddressSearchFields)
        w += addressFieldSpan(f).width;
    return w;
}

} // namespace

SearchNeedle::SearchNeedle(QStringView text)
{
    m_bytes = toCp932(text);
    // toCp932 writes "?" for what CP932 cannot hold: such a text is in no
    // file, and must not match the question marks that are.
    const auto q = [](auto s, auto c) { return std::count(s.begin(), s.end(), c); };
    m_canMatch = !m_bytes.isEmpty() && q(m_bytes, '?') == q(text, u'?');
}

qsizetype SearchNeedle::findIn(QByteArrayView hay, qsizetype from) const
{
    if (!m_canMatch)
        return -1;
    const auto *b = reinterpret_cast<const unsigned char *>(hay.data());
    // The boundary walk goes forward with the hits, so each byte of hay is
    // stepped over at most once.
    qsizetype boundary = 0;
    qsizetype at = from;
    while (true) {
        const qsizetype hit = hay.indexOf(m_bytes, at);
        if (hit < 0)
            return -1;
        while (boundary < hit)
            boundary += isCp932LeadByte(b[boundary]) ? 2 : 1;
        if (boundary == hit)
            return hit;
        at = hit + 1;
    }
}

bool isSearchableText(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c != u' '; });
}

AddressSearchResult SearchAddresses(const AddressSnapshot &snapshot, QStringView text)
{
    AddressSearchResult out;
    const SearchNeedle needle(text);
    if (!needle.canMatch())
        return out;

    std::vector<char> joined(static_cast<std::size_t>(joinedWidth()));
    std::vector<int> hits;
    for (int r = 1; r <= snapshot.count(); ++r) {
        char *p = joined.data();
        for (AddressField f : kAddressSearchFields) {
            const QByteArrayView v = snapshot.field(r, f);
            std::memcpy(p, v.data(), size_t(v.size()));
            p += v.size();
        }
        if (needle.isIn(QByteArrayView(joined.data(), p - joined.data())))
            hits.push_back(r);
    }

    struct Key
    {
        QByteArray kana;
        QByteArray name;
        int record;
    };
    std::vector<Key> keys;
    keys.reserve(hits.size());
    for (int r : hits)
        keys.push_back({AddressCollationKey(snapshot.field(r, AddressField::kana), 40),
                        AddressCollationKey(snapshot.field(r, AddressField::name), 40), r});
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.kana != b.kana)
            return a.kana < b.kana;
        if (a.name != b.name)
            return a.name < b.name;
        return RecordNumberTextLess(a.record, b.record);
    });
    out.lines.reserve(qsizetype(keys.size()));
    out.recordNumbers.reserve(qsizetype(keys.size()));
    for (const Key &k : keys) {
        QString name = snapshot.text(k.record, AddressField::name).left(40);
        name = name.leftJustified(40, u' ') + QString::number(k.record);
        out.lines.append(name);
        out.recordNumbers.append(k.record);
    }
    return out;
}

QString SearchSchedule(const ScheduleSnapshot &snapshot, QStringView text)
{
    QString out;
    const SearchNeedle needle(text);
    if (!needle.canMatch())
        return out;
    const QByteArray &all = snapshot.bytes();
    const qsizetype count = snapshot.recordCount();
    const qsizetype len = needle.bytes().size();
    // One pass over the whole file for the needle's bytes; only records
    // with a hit inside their text field are looked at closely.
    qsizetype at = 0;
    while (at < count * kScheduleRecordSize) {
        const qsizetype hit = all.indexOf(needle.bytes(), at);
        if (hit < 0 || hit >= count * kScheduleRecordSize)
            break;
        const qsizetype n = hit / kScheduleRecordSize;
        const qsizetype textStart = n * kScheduleRecordSize + (kScheduleRecordSize - kScheduleTextSize);
        const qsizetype recordEnd = (n + 1) * kScheduleRecordSize;
        if (hit < textStart || hit + len > recordEnd) {
            at = hit < textStart ? textStart : recordEnd;
            continue;
        }
        const QByteArrayView field(all.constData() + textStart, kScheduleTextSize);
        if (needle.findIn(field, hit - textStart) >= 0) {
            const ScheduleRecord rec = snapshot.record(int(n + 1));
            out += QStringLiteral("--------\r\n");
            out += QString::number(rec.year) + u'/' + QString::number(rec.month) + u'/' + QString::number(rec.day);
            out += QStringLiteral("\r\n");
            out += rec.textString();
            out += QStringLiteral("\r\n");
        }
        at = recordEnd;
    }
    return out;
}

QList<diary::ListItem> SearchDiary(const QString &dataDir, QStringView text, int currentYear)
{
    QList<diary::ListItem> out;
    const SearchNeedle needle(text);
    if (!needle.canMatch())
        return out;
    QByteArray joined;
    for (int year = currentYear - 10; year <= currentYear; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const diary::MonthFile file = diary::readMonthFile(diary::monthFilePath(dataDir, year, month));
            if (!file.exists)
                continue;
            const QList<diary::Entry> entries = diary::readEntries(file, year, month);
            for (const diary::Entry &e : entries) {
                // Matched on the bytes; only the hits are decoded.
                joined.clear();
                joined += e.dateLine;
                joined += e.firstLine;
                for (const QByteArray &l : e.moreLines)
                    joined += l;
                if (needle.isIn(joined))
                    out.append({e.listText(), e.date});
            }
        }
    }
    diary::sortItems(out);
    return out;
}

} // namespace kv
