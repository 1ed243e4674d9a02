#include "common/schedulecleanup.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/recordjournal.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>
#include <unistd.h>

namespace kv {

namespace {

const QString kTmpName = QStringLiteral("YOTEI.TMP");
const QString kArchiveName = QStringLiteral("YOTEI.txt");
const QString kBackupName = QStringLiteral("KVYOTEI.bak");
const QString kCsvName = QStringLiteral("YOTEI.CSV");

// A record's date as the archive and the CSV use it.
struct RecordDate
{
    qint64 day = 0; // Julian day: sorts in date order whatever the year
    qint32 year = 0; // as written in the date text
    qint8 month = 0;
    qint8 day_ = 0;
};

constexpr bool isLeapYear(int y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

constexpr int monthLength(int y, int m)
{
    constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : lengths[m - 1];
}

// Julian day of a Gregorian date (year 1 or later).
constexpr qint64 julianDay(int y, int m, int d)
{
    const qint64 yy = m <= 2 ? y - 1 : y;
    const qint64 era = yy / 400;
    const qint64 yoe = yy - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 2440588;
}

// The record's date from its raw integers: the common case without a
// QDate; an impossible month or day counts on as the store does.
RecordDate recordDate(const char *p)
{
    const int y = qFromLittleEndian<qint16>(p);
    const int m = qFromLittleEndian<qint16>(p + 2);
    const int d = qFromLittleEndian<qint16>(p + 4);
    if (y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= monthLength(y, m))
        return RecordDate{julianDay(y, m, d), y, qint8(m), qint8(d)};
    const QDate date = countedOnDate(y, m, d);
    return RecordDate{date.toJulianDay(), date.year(), qint8(date.month()), qint8(date.day())};
}

// Writes into a buffer sized beforehand for the longest output: the files
// are built in one pass without a check per byte.
class Writer
{
public:
    explicit Writer(qsizetype capacity)
        : m_out(capacity, Qt::Uninitialized)
        , m_p(m_out.data())
    { }
    void put(char c) { *m_p++ = c; }
    void put(QByteArrayView bytes)
    {
        std::memcpy(m_p, bytes.data(), size_t(bytes.size()));
        m_p += bytes.size();
    }
    void putDate(const RecordDate &d)
    {
        if (d.year < 0 || d.year > 9999) {
            put(ScheduleDateText(QDate(d.year, d.month, d.day_)));
            return;
        }
        const int y = d.year;
        *m_p++ = char('0' + y / 1000);
        *m_p++ = char('0' + y / 100 % 10);
        *m_p++ = char('0' + y / 10 % 10);
        *m_p++ = char('0' + y % 10);
        *m_p++ = '/';
        *m_p++ = char('0' + d.month / 10);
        *m_p++ = char('0' + d.month % 10);
        *m_p++ = '/';
        *m_p++ = char('0' + d.day_ / 10);
        *m_p++ = char('0' + d.day_ % 10);
    }
    QByteArray take()
    {
        m_out.truncate(m_p - m_out.constData());
        return std::move(m_out);
    }

private:
    QByteArray m_out;
    char *m_p;
};

// Compares CP932 texts with ASCII letters folded to upper case; the bytes
// of a double-byte character are compared as they stand, so a trail byte
// that happens to be a letter's code is never folded.
int compareFolded(QByteArrayView a, QByteArrayView b)
{
    bool trail = false;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (!trail) {
            if (x >= 'a' && x <= 'z')
                x = static_cast<unsigned char>(x - 32);
            if (y >= 'a' && y <= 'z')
                y = static_cast<unsigned char>(y - 32);
        }
        if (x != y)
            return x < y ? -1 : 1;
        // Equal so far, so both texts are at the same place of a character.
        trail = !trail && isCp932LeadByte(static_cast<unsigned char>(a[i]));
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// One record with content, for sorting.
struct Item
{
    Item(const RecordDate &d, const char *r, qsizetype textLength)
        : date(d)
        , record(r)
        , length(int(textLength))
    {
        // The date and the first four bytes of the text as compareFolded
        // sees them: most comparisons end on this one number.
        quint64 prefix = 0;
        bool trail = false;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = 0;
            if (i < length) {
                c = static_cast<unsigned char>(r[6 + i]);
                const bool lead = !trail && isCp932LeadByte(c);
                if (!trail && c >= 'a' && c <= 'z')
                    c = static_cast<unsigned char>(c - 32);
                trail = lead;
            }
            prefix = prefix << 8 | c;
        }
        key = quint64(d.day + (qint64(1) << 31)) << 32 | prefix;
    }
    RecordDate date;
    quint64 key = 0;
    const char *record = nullptr;
    int length = 0; // of the text without its trailing spaces
    QByteArrayView text() const { return QByteArrayView(record + 6, length); }
};

// By date, then by the text with ASCII letters folded, then by its bytes,
// then in file order.
// The bytes the entries of items take at most: a date text of up to 11
// characters (years past 9999 have more digits), the separator, the text
// and the line ends.
qsizetype outputSize(const std::vector<Item> &items, int separator)
{
    qsizetype total = 0;
    for (const Item &item : items)
        total += 11 + separator + item.length + 4;
    return total;
}

std::vector<std::pair<quint64, quint32>> sortedOrder(const std::vector<Item> &items)
{
    // Sorted as (key, position) pairs, which are small; the texts are only
    // looked at for equal keys.
    std::vector<std::pair<quint64, quint32>> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order[i] = {items[i].key, quint32(i)};
    std::sort(order.begin(), order.end(), [&items](const auto &x, const auto &y) {
        if (x.first != y.first)
            return x.first < y.first;
        const Item &a = items[x.second];
        const Item &b = items[y.second];
        const QByteArrayView ta = a.text(), tb = b.text();
        if (const int c = compareFolded(ta, tb))
            return c < 0;
        if (const int c = std::memcmp(ta.data(), tb.data(), size_t(std::min(ta.size(), tb.size()))))
            return c < 0;
        if (ta.size() != tb.size())
            return ta.size() < tb.size();
        return x.second < y.second;
    });
    return order;
}

// The file a path names, through a symbolic link: the schedule is replaced
// where it really lives.
QString realPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

} // namespace

std::optional<QDate> CleanupCutoff(CleanupKeep keep, QDate today)
{
    int months = 0;
    switch (keep) {
    case CleanupKeep::BlankOnly:
        return std::nullopt;
    case CleanupKeep::OneYear:
        months = 12;
        break;
    case CleanupKeep::SixMonths:
        months = 6;
        break;
    case CleanupKeep::ThreeMonths:
        months = 3;
        break;
    }
    return QDate(today.year(), today.month(), 1).addMonths(-months);
}

QByteArray ScheduleDateText(QDate date)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", date.year(), date.month(), date.day());
    return QByteArray(buf, n);
}

namespace {

// The pass over the records: the archive block from the old records, then
// the kept records moved together at the front of bytes, which becomes
// the plan's kept records (no second copy of a large file).
CleanupPlan planInPlace(QByteArray bytes, std::optional<QDate> cutoff)
{
    CleanupPlan plan;
    const int count = int(bytes.size() / kScheduleRecordSize);
    char *base = bytes.data();
    const qint64 cut = cutoff ? cutoff->toJulianDay() : std::numeric_limits<qint64>::min();
    std::vector<char> keep(std::size_t(count), 0);
    std::vector<Item> archive;
    for (int i = 0; i < count; ++i) {
        const char *p = base + qsizetype(i) * kScheduleRecordSize;
        const QByteArrayView text = chopTrailingSpaces(QByteArrayView(p + 6, kScheduleTextSize));
        if (isBlankBytes(text)) {
            ++plan.droppedCount;
            continue;
        }
        const RecordDate date = recordDate(p);
        if (date.day >= cut) {
            keep[std::size_t(i)] = 1;
            ++plan.keptCount;
        } else {
            archive.emplace_back(date, p, text.size());
        }
    }
    Writer out(outputSize(archive, 4));
    for (const auto &o : sortedOrder(archive)) {
        const Item &item = archive[o.second];
        out.putDate(item.date);
        out.put("\r\n");
        out.put(item.text());
        out.put("\r\n\r\n");
    }
    plan.archive = out.take();
    plan.archivedCount = int(archive.size());

    qsizetype to = 0;
    for (int i = 0; i < count; ++i) {
        if (!keep[std::size_t(i)])
            continue;
        const qsizetype from = qsizetype(i) * kScheduleRecordSize;
        if (from != to)
            std::memmove(base + to, base + from, kScheduleRecordSize);
        to += kScheduleRecordSize;
    }
    bytes.truncate(to);
    plan.kept = std::move(bytes);
    return plan;
}

// A 64-bit digest of a file's bytes, taken in pieces: enough to tell that
// another program changed the file meanwhile.
class Digest
{
public:
    void add(const char *p, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            m_word |= quint64(static_cast<unsigned char>(p[i])) << (8 * m_fill);
            if (++m_fill == 8) {
                mix();
            }
        }
    }
    void addWords(const char *p, qsizetype n)
    {
        qsizetype i = 0;
        if (m_fill == 0) {
            for (; i + 8 <= n; i += 8) {
                std::memcpy(&m_word, p + i, 8);
                mix();
            }
        }
        add(p + i, n - i);
    }
    quint64 value() const
    {
        quint64 h = m_hash ^ (m_word * 0x9E3779B97F4A7C15ull) ^ quint64(m_count);
        h ^= h >> 31;
        return h * 0xBF58476D1CE4E5B9ull;
    }

private:
    void mix()
    {
        m_hash = (m_hash ^ m_word) * 0x100000001B3ull;
        m_hash ^= m_hash >> 29;
        m_word = 0;
        m_fill = 0;
        m_count += 8;
    }
    quint64 m_hash = 0xCBF29CE484222325ull;
    quint64 m_word = 0;
    int m_fill = 0;
    qint64 m_count = 0;
};

quint64 digestOf(const QByteArray &bytes)
{
    Digest d;
    d.addWords(bytes.constData(), bytes.size());
    return d.value();
}

// The digest and size of the file at path, read in pieces; nullopt when it
// cannot be read.
std::optional<std::pair<quint64, qint64>> fileDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    constexpr qsizetype kPiece = 1 << 16;
    char buf[kPiece];
    Digest d;
    qint64 total = 0;
    for (;;) {
        const qint64 n = f.read(buf, kPiece);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        d.addWords(buf, n);
        total += n;
    }
    return std::pair{d.value(), total};
}

} // namespace

CleanupPlan PlanCleanup(const ScheduleSnapshot &schedule, std::optional<QDate> cutoff)
{
    QByteArray copy = schedule.bytes();
    copy.detach();
    return planInPlace(std::move(copy), cutoff);
}

QByteArray ScheduleCsv(const ScheduleSnapshot &schedule, int *rows)
{
    const char *base = schedule.bytes().constData();
    const int count = schedule.recordCount();
    std::vector<Item> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const char *p = base + qsizetype(i) * kScheduleRecordSize;
        const QByteArrayView text = chopTrailingSpaces(QByteArrayView(p + 6, kScheduleTextSize));
        if (!isBlankBytes(text))
            items.emplace_back(recordDate(p), p, text.size());
    }
    Writer out(outputSize(items, 1));
    for (const auto &o : sortedOrder(items)) {
        const Item &item = items[o.second];
        out.putDate(item.date);
        out.put(',');
        // CR and LF are never the second byte of a double-byte character.
        const QByteArrayView text = item.text();
        const char *from = text.data();
        const char *end = from + text.size();
        while (from < end) {
            const char *cr = static_cast<const char *>(std::memchr(from, '\r', size_t(end - from)));
            const char *stop = cr ? cr : end;
            // A lone LF is dropped too.
            for (const char *lf; (lf = static_cast<const char *>(std::memchr(from, '\n', size_t(stop - from))));) {
                out.put(QByteArrayView(from, lf - from));
                from = lf + 1;
            }
            out.put(QByteArrayView(from, stop - from));
            if (!cr)
                break;
            out.put(',');
            from = cr + 1;
        }
        out.put("\r\n\r\n");
    }
    if (rows)
        *rows = int(items.size());
    return out.take();
}

ScheduleToolResult CleanUpSchedule(const QString &dataDir, CleanupKeep keep, QDate today, int maxPasses,
                                   const std::function<void(int)> &afterPass)
{
    ScheduleToolResult result;
    const QString schedule = realPath(ScheduleFilePath(dataDir));
    const QString scratch = resolveFileName(QFileInfo(schedule).absolutePath(), kTmpName);
    const QString archive = resolveFileName(dataDir, kArchiveName);
    const QString backup = resolveFileName(dataDir, kBackupName);
    const std::optional<QDate> cutoff = CleanupCutoff(keep, today);

    // The other writers wait from the read to the rename. The lock makes a
    // missing YOTEI.DAT exist (empty), which is what the clean-up of a
    // missing file leaves anyway; there was nothing to back up then.
    const bool existedBefore = QFileInfo::exists(schedule);
    // Taking it settles what a clean-up killed earlier left: its archive
    // block is taken back unless it had replaced YOTEI.DAT.
    const RecordFileLock lock(schedule);
    if (!lock.isLocked()) {
        result.error = lock.errorString();
        return result;
    }
    for (int pass = 1; pass <= maxPasses; ++pass) {
        result.passes = pass;
        const bool existed = QFileInfo::exists(schedule);
        std::optional<QByteArray> read = existed ? readWholeFile(schedule) : QByteArray();
        if (!read) {
            result.error = QStringLiteral("%1 cannot be read").arg(schedule);
            return result;
        }
        const quint64 digest = digestOf(*read);
        const qint64 size = read->size();
        const bool wasEmpty = read->isEmpty();
        const CleanupPlan plan = planInPlace(std::move(*read), cutoff);
        if (afterPass)
            afterPass(pass);

        bool changed = false;
        const auto beforeReplace = [&](QString *error) {
            // A record written since the pass read the file would be lost by
            // the rename: compare what is there now with what was read.
            const bool existsNow = QFileInfo::exists(schedule);
            const auto now
                = existsNow ? fileDigest(schedule) : std::optional{std::pair<quint64, qint64>{digestOf({}), 0}};
            if (existsNow != existed || !now || now->first != digest || now->second != size) {
                changed = true;
                *error = QStringLiteral("the schedule file changed during the clean-up");
                return false;
            }
            // Journaled with the replacement: should the rename not follow
            // (a failure below, a kill), the block is taken back, so that
            // the records it holds are never both archived and kept.
            if (!appendForReplacement(schedule, scratch, archive, plan.archive, error))
                return false;
            if (existed && (existedBefore || !wasEmpty) && !makeBackup(schedule, backup, error))
                return false;
            return true;
        };
        const bool replaced = writeFileViaScratch(schedule, scratch, plan.kept, &result.error, beforeReplace);
        QString unsettled;
        if (!settleRecordJournal(schedule, &unsettled) && result.error.isEmpty())
            result.error = unsettled;
        if (replaced) {
            result.ok = true;
            result.error.clear();
            result.kept = plan.keptCount;
            result.archived = plan.archivedCount;
            result.dropped = plan.droppedCount;
            return result;
        }
        if (!changed)
            return result;
    }
    result.error = QStringLiteral("the schedule file kept changing during the clean-up; nothing was changed");
    return result;
}

ScheduleToolResult WriteScheduleCsv(const QString &dataDir)
{
    ScheduleToolResult result;
    const QString schedule = ScheduleFilePath(dataDir);
    settleBeforeReading(schedule);
    const bool existed = QFileInfo::exists(schedule);
    const std::optional<QByteArray> read = existed ? readWholeFile(schedule) : QByteArray();
    if (!read) {
        result.error = QStringLiteral("%1 cannot be read").arg(schedule);
        return result;
    }
    const QByteArray csv = ScheduleCsv(ScheduleSnapshot::fromBytes(*read), &result.rows);
    result.ok = writeFileAtomic(resolveFileName(dataDir, kCsvName), csv, &result.error);
    return result;
}

} // namespace kv
