/*
 * Reads, searches and changes a file of fixed-size records, each a date in three 16-bit integers
 * followed by a CP932 text, numbered from 1 in file order. Searches compare raw date bytes first
 * and turn to countedOnDate for a record whose month or day is impossible. A day may have several
 * records, so the functions differ in taking the first, the last or the shown one.
 * ScheduleSnapshot answers from memory, holding the whole file or just some days under their file
 * numbers. The day writers hold RecordFileLock from the search to the write, so that record
 * numbers stay valid.
 */
#include "common/schedulestore.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/filelock.h"
#include "common/recordjournal.h"
#include "common/recordpieces.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kv {

namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: floorDiv(-1, 12) is -1,
// not 0. countedOnDate needs this for months before year 0.
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The file counts years astronomically (year 0 exists); QDate has no year 0
// and calls the year before 1 "-1".
constexpr int toQDateYear(qint64 year)
{
    // Year 0 becomes -1 and year -1 becomes -2; fromQDateYear is the exact inverse.
    return year <= 0 ? int(year - 1) : int(year);
}
constexpr int fromQDateYear(int year)
{
    return year < 0 ? year + 1 : year;
}

constexpr bool isLeap(int astronomicalYear)
{
    // Takes the file's year count, in which year 0 is a leap year; a negative QDate year must go
    // through fromQDateYear first.
    return astronomicalYear % 4 == 0 && (astronomicalYear % 100 != 0 || astronomicalYear % 400 == 0);
}

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int daysInMonth(int astronomicalYear, int month)
{
    // The month must already be 1-12, since it indexes the table; isCanonical tests that before
    // calling.
    return month == 2 && isLeap(astronomicalYear) ? 29 : kDaysInMonth[month - 1];
}

inline qint16 readInt16(const char *p)
{
    return qFromLittleEndian<qint16>(p);
}

// A date as one integer that orders like the date, for records whose
// month and day are in range.
constexpr qint64 dateKey(qint64 year, int month, int day)
{
    // Month and day together reach at most 12 * 32 + 31 = 415, below the 512 of one year, so a
    // later year gives the larger key, for negative years too.
    return year * 512 + month * 32 + day;
}

// True when (month, day) is a real day of the month, so that the raw
// integers are the record's date as they stand.
inline bool isCanonical(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    // The first test settles days up to 28 without looking at the month's length.
    return day <= 28 || day <= daysInMonth(year, month);
}

// The six date bytes of a record (year, month, day), loaded as one integer.
// The record is 200 bytes long, so reading 8 bytes never leaves it.
constexpr quint64 kDateMask = 0xFFFF'FFFF'FFFFull;

// Gives year, month and day in bits 0-15, 16-31 and 32-47 on any byte order. The copy through
// memcpy allows an unaligned record, and the mask drops the two text bytes that were loaded along.
inline quint64 loadDate(const char *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v) & kDateMask;
}

inline int yearOf(quint64 v)
{
    // The cast to a signed 16-bit type restores negative values: 0xFFFF is -1.
    return qint16(quint16(v));
}
inline int monthOf(quint64 v)
{
    return qint16(quint16(v >> 16));
}
inline int dayOf(quint64 v)
{
    return qint16(quint16(v >> 32));
}

// Month 1-12 and day 1-28: certainly a real date, and by far the most
// common case; everything else takes the full test.
inline bool surelyCanonical(quint64 v)
{
    // Subtracting 1 in unsigned 16 bits lets one compare test both ends: month 0 wraps to 65535
    // and fails, as does a negative month.
    return quint16((v >> 16) - 1) < 12 && quint16((v >> 32) - 1) < 28;
}

// The raw date a record must hold to be date as it stands, when date fits
// the 16-bit fields.
struct RawDate
{
    // False for an invalid date or a year outside 16 bits; pattern then stays 0 and must not be
    // compared alone.
    bool representable = false;
    quint64 pattern = 0;
    // Set for every valid date, even one that is not representable, so that it can still bound a
    // range.
    qint64 key = 0;
};

// Lays the date out as loadDate reads it: 12 December 1997 gives the pattern 0x000C'000C'07CD.
RawDate rawDateOf(QDate date)
{
    RawDate r;
    if (!date.isValid())
        return r;
    const int year = fromQDateYear(date.year());
    // Computed before the 16-bit test because forEachRecordIn uses the keys of range ends whose
    // years no record can hold.
    r.key = dateKey(year, date.month(), date.day());
    if (year < -32768 || year > 32767)
        return r;
    r.representable = true;
    r.pattern = quint64(quint16(year)) | (quint64(date.month()) << 16) | (quint64(date.day()) << 32);
    return r;
}

// Does the record holding v have date? The common case is one compare;
// only a record with an impossible month or day is counted on.
inline bool recordIsDate(quint64 v, const RawDate &target, QDate date)
{
    // Without the second test, a record whose date bytes are all zero would match a target left at
    // pattern 0.
    if (v == target.pattern && target.representable)
        return true;
    if (Q_LIKELY(surelyCanonical(v)))
        return false;
    const int y = yearOf(v), m = monthOf(v), d = dayOf(v);
    // A real date that differs from the pattern is another day, so just the impossible ones are
    // left to count on.
    if (isCanonical(y, m, d))
        return false;
    // A record written as 31 April is found here when the target is 1 May.
    return countedOnDate(y, m, d) == date;
}

// Calls fn(record number, record bytes, date) for every record whose date
// lies in first..last, in file order.
template<typename Fn> void forEachRecordIn(const char *data, int count, QDate first, QDate last, Fn &&fn)
{
    // An invalid or reversed range visits nothing; the callers rely on this instead of testing the
    // range themselves.
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    const qint64 firstKey = rawDateOf(first).key;
    const qint64 lastKey = rawDateOf(last).key;
    const char *p = data;
    for (int n = 1; n <= count; ++n, p += kScheduleRecordSize) {
        const quint64 v = loadDate(p);
        const int y = yearOf(v), m = monthOf(v), d = dayOf(v);
        // For real dates the range test is two integer compares, and a QDate is built just for the
        // records that fn receives.
        if (Q_LIKELY(surelyCanonical(v)) || isCanonical(y, m, d)) {
            const qint64 key = dateKey(y, m, d);
            if (key >= firstKey && key <= lastKey)
                fn(n, p, QDate(toQDateYear(y), m, d));
        } else {
            // An impossible date has no meaningful key: 31 April would sort before 1 May although
            // it is that day. It is compared as a QDate after counting on.
            const QDate date = countedOnDate(y, m, d);
            if (date >= first && date <= last)
                fn(n, p, date);
        }
    }
}

// The schedule file's reader: pieces of 1,280 records.
class PieceReader : public RecordPieceReader
{
public:
    explicit PieceReader(const QString &path)
        : RecordPieceReader(path, kScheduleRecordSize)
    { }
};

// The last record of each date, from the end backwards; found[i] is the
// record index (from 0) or -1. text, when given, receives the texts.
void findLastOfEach(PieceReader &reader, const QList<QDate> &dates, QList<int> &found, QList<QByteArray> *texts)
{
    const std::size_t count = std::size_t(dates.size());
    std::vector<int> at(count, -1);
    std::vector<RawDate> targets;
    // The number of valid dates still without a record. Invalid dates are left out, otherwise it
    // could not reach 0 and the whole file would be read.
    std::size_t missing = 0;
    for (const QDate &d : dates) {
        targets.push_back(rawDateOf(d));
        if (d.isValid())
            ++missing;
    }
    std::vector<QByteArray> text(count);
    if (missing > 0) {
        reader.backward([&](int first, const char *data, int n) {
            // Pieces arrive from the end of the file and are walked from their last record, so the
            // first match for a date is its last record.
            for (int i = n - 1; i >= 0; --i) {
                const char *p = data + qsizetype(i) * kScheduleRecordSize;
                const quint64 v = loadDate(p);
                // The loop goes on after a match, because dates may name the same day twice and
                // each place needs its own result.
                for (std::size_t k = 0; k < count; ++k) {
                    // The common case first: a real date that is not this one.
                    if (at[k] >= 0 || (v != targets[k].pattern && surelyCanonical(v)))
                        continue;
                    // An invalid date was not counted in missing, so it must not match anything
                    // here.
                    if (!dates[qsizetype(k)].isValid() || !recordIsDate(v, targets[k], dates[qsizetype(k)]))
                        continue;
                    at[k] = first + i;
                    if (texts)
                        text[k] = chopTrailingSpaces(QByteArrayView(p + 6, kScheduleTextSize)).toByteArray();
                    // Returning false ends the reading once each valid date is found; for recent
                    // days that is often after a few pieces at the end.
                    if (--missing == 0)
                        return false;
                }
            }
            return true;
        });
    }
    found = QList<int>(at.begin(), at.end());
    if (texts)
        *texts = QList<QByteArray>(text.begin(), text.end());
}

QByteArray fitText(QStringView text)
{
    return fitField(text, kScheduleTextSize);
}

DayWriteResult failed(const QString &error)
{
    DayWriteResult r;
    r.outcome = DayWriteResult::Outcome::Failed;
    r.error = error;
    return r;
}

// Decides whether a text may create a record. A text of spaces passes under TextNotEmpty but not
// otherwise. Overwriting an existing record does not depend on it.
bool passes(QStringView text, AppendWhen when)
{
    return when == AppendWhen::TextNotEmpty ? !text.isEmpty() : !isBlankText(text);
}

// Overwrites n or appends, and keeps a batch writer's snapshot in step.
DayWriteResult writeRecord(const QString &path, std::optional<int> n, const ScheduleRecord &record,
                           ScheduleSnapshot *snapshot)
{
    // The callers already hold the lock on path, and OverwriteRecord and AppendRecord take it
    // again, so this relies on RecordFileLock being nestable.
    DayWriteResult r;
    QString error;
    if (n) {
        if (!OverwriteRecord(path, *n, record, &error))
            return failed(error);
        r.outcome = DayWriteResult::Outcome::Overwritten;
        r.recordNumber = *n;
    } else {
        const std::optional<int> appended = AppendRecord(path, record, &error);
        if (!appended)
            return failed(error);
        r.outcome = DayWriteResult::Outcome::Appended;
        r.recordNumber = *appended;
    }
    // With 10 records known, an append that returns 12 shows that record 11 came from elsewhere,
    // so the snapshot is reloaded in the form it had. Otherwise recordWritten brings it up to date
    // without reading the file.
    if (snapshot) {
        // Another program appended meanwhile: the snapshot no longer knows
        // the file's end, so read it again.
        if (r.recordNumber > snapshot->recordCount() + 1)
            *snapshot = snapshot->holdsWholeFile()
                            ? ScheduleSnapshot::load(path)
                            : ScheduleSnapshot::loadDays(path, snapshot->firstDay(), snapshot->lastDay());
        else
            snapshot->recordWritten(r.recordNumber, record);
    }
    return r;
}

} // namespace

// Counts an impossible month or day on into the next ones. For (2023, 14, 31) months is 24289,
// which gives February 2024, and 30 days after its first day is 2 March 2024. Day 0 is the last
// day of the month before.
QDate countedOnDate(int year, int month, int day)
{
    const qint64 months = qint64(year) * 12 + (month - 1);
    // The floor keeps m within 1-12 for negative counts: year 0, month 0 gives months -1, y -1 and
    // m 12.
    const qint64 y = floorDiv(months, 12);
    const int m = int(months - y * 12) + 1;
    return QDate(toQDateYear(y), m, 1).addDays(qint64(day) - 1);
}

// An empty text is blank. Other white space, such as a tab or a full-width space, counts as
// content; isBlankBytes must accept the same three characters.
bool isBlankText(QStringView text)
{
    for (QChar c : text) {
        if (c != u' ' && c != u'\r' && c != u'\n')
            return false;
    }
    return true;
}

bool isBlankBytes(QByteArrayView bytes)
{
    // A trail byte of a double-byte character is never 0x20, 0x0D or 0x0A,
    // so the bytes tell blankness without decoding.
    for (char c : bytes) {
        if (c != ' ' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- record

ScheduleRecord ScheduleRecord::forDay(QDate date, QStringView text)
{
    ScheduleRecord r;
    // The file's year count has a year 0, so QDate's year -1 is stored as 0.
    const int year = fromQDateYear(date.year());
    r.year = qint16(year);
    r.month = qint16(date.month());
    r.day = qint16(date.day());
    r.text = fitText(text);
    return r;
}

// For text that is already CP932: PrependToDay passes the old text on in its own bytes instead of
// decoding and encoding it again.
ScheduleRecord ScheduleRecord::forDayBytes(QDate date, QByteArrayView cp932Text)
{
    ScheduleRecord r = forDay(date, {});
    r.text = fitFieldBytes(cp932Text, kScheduleTextSize);
    return r;
}

std::optional<ScheduleRecord> ScheduleRecord::decode(QByteArrayView bytes)
{
    // A fragment at the end of the file, or a read past it, arrives short and is no record. Of
    // longer input only the first record is used.
    if (bytes.size() < kScheduleRecordSize)
        return std::nullopt;
    ScheduleRecord r;
    r.year = readInt16(bytes.data());
    r.month = readInt16(bytes.data() + 2);
    r.day = readInt16(bytes.data() + 4);
    // Kept at full field length with its padding; textBytes and isBlank cope with the trailing
    // spaces.
    r.text = QByteArray(bytes.data() + 6, kScheduleTextSize);
    return r;
}

QByteArray ScheduleRecord::encode() const
{
    // Starting from spaces pads a short text to the field's end, and the min below keeps a long
    // one from running past it.
    QByteArray out(kScheduleRecordSize, ' ');
    qToLittleEndian<qint16>(year, out.data());
    qToLittleEndian<qint16>(month, out.data() + 2);
    qToLittleEndian<qint16>(day, out.data() + 4);
    std::memcpy(out.data() + 6, text.constData(), size_t(std::min<qsizetype>(text.size(), kScheduleTextSize)));
    return out;
}

QDate ScheduleRecord::date() const
{
    // The stored integers may name an impossible day, so comparisons with a QDate must use this
    // and not the raw fields.
    return countedOnDate(year, month, day);
}

QByteArrayView ScheduleRecord::textBytes() const
{
    return chopTrailingSpaces(text);
}

QString ScheduleRecord::textString() const
{
    return fromCp932(textBytes());
}

bool ScheduleRecord::isBlank() const
{
    return isBlankBytes(text);
}

// -------------------------------------------------------------- snapshot

ScheduleSnapshot::ScheduleSnapshot(QByteArray bytes)
    : m_bytes(std::move(bytes))
    , m_held(int(m_bytes.size() / kScheduleRecordSize))
    , m_count(m_held)
{ }

ScheduleSnapshot ScheduleSnapshot::load(const QString &path)
{
    // Must come before the read, so that an interrupted journaled change is settled and not seen
    // half done.
    settleBeforeReading(path);
    std::optional<QByteArray> bytes = readWholeFile(path);
    // A file that cannot be read gives an empty snapshot, which a caller cannot tell from an empty
    // file.
    return ScheduleSnapshot(bytes ? std::move(*bytes) : QByteArray());
}

ScheduleSnapshot ScheduleSnapshot::fromBytes(QByteArray bytes)
{
    return ScheduleSnapshot(std::move(bytes));
}

// Keeps only the records dated first to last, but remembers their numbers in the file, so that a
// later write reaches the right record.
ScheduleSnapshot ScheduleSnapshot::loadDays(const QString &path, QDate first, QDate last)
{
    ScheduleSnapshot s;
    s.m_days = true;
    s.m_first = first;
    s.m_last = last;
    PieceReader reader(path);
    // The count of the whole file, not of the records held: recordCount() + 1 has to be the number
    // the next append gets.
    s.m_count = reader.count();
    reader.forward([&](int at, const char *data, int n) {
        forEachRecordIn(data, n, first, last, [&](int i, const char *p, QDate) {
            s.m_bytes.append(p, kScheduleRecordSize);
            // at counts the records before this piece and i starts at 1, so their sum is the
            // file's record number. The numbers rise, which the binary search in indexOf needs.
            s.m_numbers.push_back(at + i);
        });
        return true;
    });
    s.m_held = int(s.m_numbers.size());
    return s;
}

// Like loadDays for single dates. firstDay and lastDay then span all of them, but a day in between
// that was not asked for looks as if it had no record.
ScheduleSnapshot ScheduleSnapshot::loadDates(const QString &path, const QList<QDate> &dates)
{
    ScheduleSnapshot s;
    s.m_days = true;
    std::vector<QDate> wanted;
    for (const QDate &d : dates)
        if (d.isValid())
            wanted.push_back(d);
    // Sorted for the binary search below and so that front and back are the bounds of the span.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    PieceReader reader(path);
    s.m_count = reader.count();
    // The count is already set at this point, so appends are numbered correctly even when no valid
    // date was given.
    if (wanted.empty())
        return s;
    s.m_first = wanted.front();
    s.m_last = wanted.back();
    reader.forward([&](int at, const char *data, int n) {
        forEachRecordIn(data, n, s.m_first, s.m_last, [&](int i, const char *p, QDate date) {
            if (std::binary_search(wanted.begin(), wanted.end(), date)) {
                s.m_bytes.append(p, kScheduleRecordSize);
                s.m_numbers.push_back(at + i);
            }
        });
        return true;
    });
    s.m_held = int(s.m_numbers.size());
    return s;
}

// Hands over each piece with the file number of its first record; fn returns false to stop early.
// The bytes belong to the reader, so fn must copy what it wants to keep.
void ForEachSchedulePiece(const QString &path, const std::function<bool(int, QByteArrayView)> &fn)
{
    PieceReader reader(path);
    reader.forward([&](int at, const char *data, int n) {
        return fn(at + 1, QByteArrayView(data, qsizetype(n) * kScheduleRecordSize));
    });
}

// Turns a file record number into a position in m_bytes, or -1 when it is not held. With m_numbers
// 3, 8, 9, record 8 is at position 1 and record 5 gives -1.
int ScheduleSnapshot::indexOf(int n) const
{
    if (!m_days)
        return n >= 1 && n <= m_held ? n - 1 : -1;
    const auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), n);
    return it != m_numbers.end() && *it == n ? int(it - m_numbers.begin()) : -1;
}

template<typename Fn> void ScheduleSnapshot::forEachHeldIn(QDate first, QDate last, Fn &&fn) const
{
    // forEachRecordIn counts the held records from 1; numberAt turns that position back into the
    // file's number.
    forEachRecordIn(m_bytes.constData(), m_held, first, last,
                    [&](int i, const char *p, QDate date) { fn(numberAt(i - 1), p, date); });
}

// The record that WriteDay and PrependToDay overwrite when a day has several.
std::optional<int> ScheduleSnapshot::findFirst(QDate date) const
{
    if (!date.isValid())
        return std::nullopt;
    const RawDate target = rawDateOf(date);
    for (int i = 0; i < m_held; ++i) {
        if (recordIsDate(loadDate(dataAt(i)), target, date))
            return numberAt(i);
    }
    return std::nullopt;
}

std::optional<int> ScheduleSnapshot::findLast(QDate date) const
{
    if (!date.isValid())
        return std::nullopt;
    const RawDate target = rawDateOf(date);
    for (int i = m_held - 1; i >= 0; --i) {
        if (recordIsDate(loadDate(dataAt(i)), target, date))
            return numberAt(i);
    }
    return std::nullopt;
}

// A day with several records gives several entries, in file order and not date order; blank
// records are included and marked.
QList<DayEntry> ScheduleSnapshot::dayRange(QDate first, QDate last) const
{
    QList<DayEntry> out;
    forEachHeldIn(first, last, [&](int n, const char *p, QDate date) {
        const QByteArrayView text = chopTrailingSpaces(QByteArrayView(p + 6, kScheduleTextSize));
        out.append(DayEntry{n, date, fromCp932(text), isBlankBytes(text)});
    });
    return out;
}

QList<int> ScheduleSnapshot::nonBlankCounts(QDate first, int days) const
{
    // A negative day count gives an empty list instead of a negative size.
    QList<int> counts(std::max(days, 0), 0);
    if (days <= 0)
        return counts;
    // Both ends are included, hence days - 1; it also keeps the index daysTo gives within the
    // list.
    forEachHeldIn(first, first.addDays(days - 1), [&](int, const char *p, QDate date) {
        if (!isBlankBytes(QByteArrayView(p + 6, kScheduleTextSize)))
            ++counts[first.daysTo(date)];
    });
    return counts;
}

// A day shows its last non-blank record, or its first record when all are blank. With record 4
// blank, 9 filled and 12 blank, 9 is shown; were 9 blank too, it would be 4. findShown must keep
// to the same rule.
QList<ShownDay> ScheduleSnapshot::shownDays(QDate first, int days) const
{
    QList<ShownDay> out(std::max(days, 0));
    if (days <= 0)
        return out;
    // The shown record of each day, found first; its text decoded after.
    QList<int> firstRecord(days, 0);
    // 0 means none, as record numbers start at 1. One forward pass is enough: firstRecord is set
    // once, lastNonBlank is replaced by each later match.
    QList<int> lastNonBlank(days, 0);
    forEachHeldIn(first, first.addDays(days - 1), [&](int n, const char *p, QDate date) {
        const qint64 k = first.daysTo(date);
        if (firstRecord[k] == 0)
            firstRecord[k] = n;
        if (!isBlankBytes(QByteArrayView(p + 6, kScheduleTextSize)))
            lastNonBlank[k] = n;
    });
    for (int k = 0; k < days; ++k) {
        if (lastNonBlank[k] != 0) {
            out[k].recordNumber = lastNonBlank[k];
            // Decoding waits until the record is chosen, so a day with many records costs one
            // conversion.
            out[k].text = text(lastNonBlank[k]);
        } else if (firstRecord[k] != 0) {
            // The number is given although the text stays empty, so that an edit can overwrite the
            // blank record instead of appending.
            out[k].recordNumber = firstRecord[k];
        }
    }
    return out;
}

std::optional<int> ScheduleSnapshot::findShown(QDate date) const
{
    if (!date.isValid())
        return std::nullopt;
    const RawDate target = rawDateOf(date);
    std::optional<int> first;
    for (int i = m_held - 1; i >= 0; --i) {
        const char *p = dataAt(i);
        if (!recordIsDate(loadDate(p), target, date))
            continue;
        // Going backwards, the first record with content is the last non-blank one, and the search
        // can end.
        if (!isBlankBytes(QByteArrayView(p + 6, kScheduleTextSize)))
            return numberAt(i);
        // Replaced at each blank record further up, so it ends as the day's first one.
        first = numberAt(i);
    }
    return first;
}

ScheduleRecord ScheduleSnapshot::record(int n) const
{
    const int i = indexOf(n);
    if (i < 0)
        return ScheduleRecord();
    // The view is exactly one record long, so decode has a value to return.
    return *ScheduleRecord::decode(QByteArrayView(dataAt(i), kScheduleRecordSize));
}

QDate ScheduleSnapshot::date(int n) const
{
    const int i = indexOf(n);
    // The invalid date for a record not held equals no valid date; WriteShownDays uses this to
    // discard a remembered number.
    if (i < 0)
        return QDate();
    const char *p = dataAt(i);
    return countedOnDate(readInt16(p), readInt16(p + 2), readInt16(p + 4));
}

QByteArrayView ScheduleSnapshot::textBytes(int n) const
{
    const int i = indexOf(n);
    if (i < 0)
        return QByteArrayView();
    // A view into the snapshot's own bytes: it must not be used after recordWritten or once the
    // snapshot is gone.
    return chopTrailingSpaces(QByteArrayView(dataAt(i) + 6, kScheduleTextSize));
}

QString ScheduleSnapshot::text(int n) const
{
    return fromCp932(textBytes(n));
}

bool ScheduleSnapshot::isBlank(int n) const
{
    // A record that is not held has an empty text and so counts as blank.
    return isBlankBytes(textBytes(n));
}

// Repeats in memory a write to the file, so that a batch need not read it again. A number below 1
// or past the next append is ignored.
void ScheduleSnapshot::recordWritten(int n, const ScheduleRecord &record)
{
    if (n < 1 || n > m_count + 1)
        return;
    const QByteArray bytes = record.encode();
    if (n == m_count + 1) {
        // An append lands on any fragment at the end, as in the file.
        m_bytes.truncate(qsizetype(m_held) * kScheduleRecordSize);
        m_bytes.append(bytes);
        // Only a snapshot of days keeps numbers. The new one is larger than those held, so adding
        // it at the end keeps them sorted.
        if (m_days)
            m_numbers.push_back(n);
        ++m_held;
        ++m_count;
        return;
    }
    const int i = indexOf(n);
    if (i >= 0) {
        // Records have equal length, so the replacement moves nothing. The non-const data()
        // detaches shared bytes first, leaving copies of the snapshot as they were.
        std::memcpy(m_bytes.data() + qsizetype(i) * kScheduleRecordSize, bytes.constData(), kScheduleRecordSize);
        return;
    }
    // A snapshot of days that did not hold record n holds it from now on,
    // in its place in file order; the queries look at its date.
    const auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), n);
    // Taken before the insert, which invalidates it. Numbers and bytes share positions: writing
    // record 5 into 3, 9 puts both at position 1.
    const qsizetype at = qsizetype(it - m_numbers.begin());
    m_numbers.insert(it, n);
    m_bytes.insert(at * kScheduleRecordSize, bytes);
    // m_count stays as it is, because the record was already counted as part of the file.
    ++m_held;
}

// ------------------------------------------------------- file operations

QString ScheduleFilePath(const QString &dataDir)
{
    return resolveFileName(dataDir, QStringLiteral("YOTEI.DAT"));
}

int ScheduleRecordCount(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return 0;
    // The division leaves out a fragment at the end: with 200-byte records, 450 bytes are 2
    // records.
    return int(std::min<qint64>(info.size() / kScheduleRecordSize, std::numeric_limits<int>::max()));
}

std::optional<int> FindFirstRecord(const QString &path, QDate date)
{
    if (!date.isValid())
        return std::nullopt;
    const RawDate target = rawDateOf(date);
    std::optional<int> found;
    PieceReader reader(path);
    reader.forward([&](int at, const char *data, int n) {
        for (int i = 0; i < n; ++i) {
            if (recordIsDate(loadDate(data + qsizetype(i) * kScheduleRecordSize), target, date)) {
                // at and i both count from 0, record numbers from 1. Returning false stops the
                // reading at the first match.
                found = at + i + 1;
                return false;
            }
        }
        return true;
    });
    return found;
}

std::optional<int> FindLastRecord(const QString &path, QDate date)
{
    PieceReader reader(path);
    QList<int> found;
    findLastOfEach(reader, {date}, found, nullptr);
    // findLastOfEach gives an index from 0, or -1 when the date is invalid or has no record.
    return found.first() >= 0 ? std::optional<int>(found.first() + 1) : std::nullopt;
}

QList<DayEntry> ReadDayRange(const QString &path, QDate first, QDate last)
{
    return ScheduleSnapshot::loadDays(path, first, last).dayRange(first, last);
}

std::optional<ScheduleRecord> ReadRecord(const QString &path, int recordNumber)
{
    if (recordNumber < 1)
        return std::nullopt;
    settleBeforeReading(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    if (!f.seek(qint64(recordNumber - 1) * kScheduleRecordSize))
        return std::nullopt;
    // A number past the end reads fewer bytes than a record, which decode turns into nullopt.
    const QByteArray bytes = f.read(kScheduleRecordSize);
    return ScheduleRecord::decode(bytes);
}

bool OverwriteRecord(const QString &path, int recordNumber, const ScheduleRecord &record, QString *error)
{
    // The lock before the open: a clean-up that replaced the file while
    // this writer waited must not leave it writing into the old one.
    if (!QFileInfo::exists(path)) {
        // Taking the lock would create the file, so a missing one has to be reported before that.
        setError(error, path + QStringLiteral(": no such file"));
        return false;
    }
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        setError(error, f.errorString());
        return false;
    }
    // Read under the lock, so the count cannot change between this check and the write by another
    // holder of the lock.
    const qint64 count = f.size() / kScheduleRecordSize;
    if (recordNumber < 1 || recordNumber > count) {
        setError(error, QStringLiteral("record %1 is not in the file (%2 records)").arg(recordNumber).arg(count));
        return false;
    }
    // An overwrite destroys the old record, so even a single one goes through the journaled write.
    // Record 3 starts at byte 400.
    return writeRecordsAtomically(f.handle(), lock.realPath(),
                                  {RecordWrite{qint64(recordNumber - 1) * kScheduleRecordSize, record.encode()}},
                                  error);
}

std::optional<int> AppendRecord(const QString &path, const ScheduleRecord &record, QString *error)
{
    // The lock comes first: it creates a missing file (0600, the schedule
    // is personal) and keeps the record count still until the record is
    // written, so that two writers never both write record count + 1.
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return std::nullopt;
    }
    QFile f(path);
    // No O_APPEND, so that the record lands on a record boundary, not after
    // a fragment.
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        setError(error, f.errorString());
        return std::nullopt;
    }
    const qint64 size = f.size();
    // Rounding down places the new record over a fragment: a file of 450 bytes gets record 3 at
    // byte 400, not at 450.
    const qint64 count = size / kScheduleRecordSize;
    if (count >= std::numeric_limits<int>::max()) {
        setError(error, QStringLiteral("the schedule file is full"));
        return std::nullopt;
    }
    // A new record replaces nothing: a kill during its write leaves a
    // fragment at the end, which no reader sees and the next append covers.
    const QByteArray bytes = record.encode();
    if (!writeAllAt(f.handle(), bytes.constData(), bytes.size(), count * kScheduleRecordSize, error)) {
        // A record cut short by a full disk would be a fragment at the end;
        // the file goes back to its old length.
        if (f.size() > size)
            (void)::ftruncate(f.handle(), size);
        return std::nullopt;
    }
    return int(count + 1);
}

DayWriteResult WriteDay(const QString &path, QDate date, QStringView text, AppendWhen appendWhen,
                        ScheduleSnapshot *snapshot)
{
    if (!date.isValid())
        return failed(QStringLiteral("invalid date"));
    // A missing file has no record to overwrite: nothing to lock (which
    // would create the file) when nothing would be appended either.
    if (!snapshot && !passes(text, appendWhen) && !QFileInfo::exists(path))
        return DayWriteResult();
    const RecordFileLock lock(path);
    if (!lock)
        return failed(lock.errorString());
    // A batch writer's snapshot spares a search of the file for each day; it has to be current,
    // which writeRecord sees to after each write.
    const std::optional<int> found = snapshot ? snapshot->findFirst(date) : FindFirstRecord(path, date);
    // appendWhen holds back new records only: a day that has one is overwritten even with an empty
    // text.
    if (!found && !passes(text, appendWhen))
        return DayWriteResult();
    return writeRecord(path, found, ScheduleRecord::forDay(date, text), snapshot);
}

DayWriteResult WriteDayAt(const QString &path, std::optional<int> rememberedRecord, QDate date, QStringView text,
                          AppendWhen appendWhen)
{
    if (!date.isValid())
        return failed(QStringLiteral("invalid date"));
    if (!passes(text, appendWhen) && !QFileInfo::exists(path))
        return DayWriteResult();
    const RecordFileLock lock(path);
    if (!lock)
        return failed(lock.errorString());
    // Without a remembered number there is no search: a text that passes is appended as a new
    // record, even when the day has others.
    std::optional<int> target = rememberedRecord;
    if (target) {
        const std::optional<ScheduleRecord> current = ReadRecord(path, *target);
        // The number may be out of date, for instance after a clean-up moved the records. Unless
        // it still holds this date, the day's last record takes its place, where WriteDay would
        // take the first.
        if (!current || current->date() != date)
            target = FindLastRecord(path, date);
    }
    if (!target && !passes(text, appendWhen))
        return DayWriteResult();
    return writeRecord(path, target, ScheduleRecord::forDay(date, text), nullptr);
}

QList<DayWriteResult> WriteShownDays(const QString &path, const QList<DayEdit> &edits)
{
    // Holds one result per edit in the order of edits, on the failure paths too, so a caller can
    // match them by position.
    QList<DayWriteResult> results;
    results.reserve(edits.size());
    if (edits.isEmpty())
        return results;
    // From the read to the last write, so that no other writer's append
    // moves the records found.
    const RecordFileLock lock(path);
    if (!lock) {
        for (qsizetype i = 0; i < edits.size(); ++i)
            results.append(failed(lock.errorString()));
        return results;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        for (qsizetype i = 0; i < edits.size(); ++i)
            results.append(failed(f.errorString()));
        return results;
    }
    // Every day of the save is one change: after a kill the next open finds
    // all of them written or none. Only the records of the days saved are
    // looked at.
    QList<QDate> dates;
    for (const DayEdit &e : edits)
        dates.append(e.date);
    // Read while the lock is held, so the numbers and the count stay right until the write.
    // loadDates drops the invalid dates itself.
    ScheduleSnapshot snapshot = ScheduleSnapshot::loadDates(path, dates);
    QList<RecordWrite> writes;
    for (const DayEdit &e : edits) {
        if (!e.date.isValid()) {
            results.append(failed(QStringLiteral("invalid date")));
            continue;
        }
        std::optional<int> target = e.shownRecord;
        // The remembered record is used only while it still has the edit's date; otherwise the
        // day's shown record is looked up afresh.
        if (target && snapshot.date(*target) != e.date)
            target.reset();
        if (!target)
            target = snapshot.findShown(e.date);
        // Only a truly empty text is skipped for a day without a record; one made of spaces is
        // appended.
        if (!target && e.text.isEmpty()) {
            results.append(DayWriteResult());
            continue;
        }
        DayWriteResult r;
        r.outcome = target ? DayWriteResult::Outcome::Overwritten : DayWriteResult::Outcome::Appended;
        // With 10 records in the file, two new days get 11 and 12, written at bytes 2000 and 2200.
        r.recordNumber = target ? *target : snapshot.recordCount() + 1;
        const ScheduleRecord record = ScheduleRecord::forDay(e.date, e.text);
        writes.append(RecordWrite{qint64(r.recordNumber - 1) * kScheduleRecordSize, record.encode()});
        // Updated ahead of the file, since the next edit depends on it: a further append needs the
        // next number, and a second edit of the same day must find this record.
        snapshot.recordWritten(r.recordNumber, record);
        results.append(r);
    }
    QString error;
    if (!writeRecordsAtomically(f.handle(), lock.realPath(), writes, &error)) {
        for (DayWriteResult &r : results) {
            // The write is all or nothing, so every result that claimed one becomes a failure;
            // invalid dates and skipped edits keep theirs.
            if (r.written())
                r = failed(error);
        }
    }
    return results;
}

DayWriteResult PrependToDay(const QString &path, QDate date, QStringView head, QStringView separator, QStringView tail,
                            ScheduleSnapshot *snapshot)
{
    if (!date.isValid())
        return failed(QStringLiteral("invalid date"));
    if (!snapshot && head.isEmpty() && !QFileInfo::exists(path))
        return DayWriteResult();
    const RecordFileLock lock(path);
    if (!lock)
        return failed(lock.errorString());
    ScheduleSnapshot local;
    // Without a batch snapshot, one holding just this day serves the search and the old text.
    if (!snapshot) {
        local = ScheduleSnapshot::loadDays(path, date, date);
        snapshot = &local;
    }
    const std::optional<int> found = snapshot->findFirst(date);
    QByteArray bytes = toCp932(head);
    if (found) {
        bytes += toCp932(separator);
        // The old text comes without its padding, so the tail follows it directly. It stands
        // behind the new head, so when the field is too short, the end of the old text is what
        // gets cut.
        bytes += snapshot->textBytes(*found);
        bytes += toCp932(tail);
    } else if (head.isEmpty()) {
        return DayWriteResult();
    }
    // The local snapshot ends with this call, so it is not kept in step.
    return writeRecord(path, found, ScheduleRecord::forDayBytes(date, bytes), snapshot == &local ? nullptr : snapshot);
}

// ----------------------------------------------------------------- alarm

TodayAlarm TodayAlarmFromText(const QString &text)
{
    TodayAlarm a;
    qsizetype end = text.size();
    // Only spaces are padding; line ends at the end of the text stay.
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    a.text = text.left(end);
    a.hasSchedule = !isBlankText(a.text);
    const QStringView t(a.text);
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != u'*')
            continue;
        // Each asterisk is handled, so the last time wins while the messages are joined:
        // "*09:30Call", CR LF, "*10:00Mail" gives the time 10:00 and the message "CallMail".
        a.hasAlarm = true;
        a.alarmTime = t.mid(i + 1, 5).toString();
        qsizetype j = i + 6;
        while (j < t.size() && t[j] != u'\r')
            ++j;
        // Near the end of the text j can start past it; the test keeps sliced within range.
        if (i + 6 < j)
            a.alarmMessage += t.sliced(i + 6, j - (i + 6));
    }
    return a;
}

TodayAlarm ReadTodayAlarm(const QString &dataDir, QDate today)
{
    // Uses the day's last record even when it is blank, unlike findShown, which prefers one with
    // content.
    const std::optional<QString> text = ReadLastTexts(ScheduleFilePath(dataDir), {today}).first();
    return TodayAlarmFromText(text.value_or(QString()));
}

QList<std::optional<QString>> ReadLastTexts(const QString &path, const QList<QDate> &dates)
{
    PieceReader reader(path);
    QList<int> found;
    QList<QByteArray> texts;
    findLastOfEach(reader, dates, found, &texts);
    QList<std::optional<QString>> out;
    // nullopt means the day has no record; a blank record of spaces gives an empty string.
    for (qsizetype k = 0; k < dates.size(); ++k)
        out.append(found[k] >= 0 ? std::optional<QString>(fromCp932(texts[k])) : std::nullopt);
    return out;
}

bool AlarmLine::hasClockTime() const
{
    // The length test comes first, since the indexing below needs five characters.
    if (time.size() != 5 || time[2] != u':')
        return false;
    for (int i : {0, 1, 3, 4}) {
        // Accepts ASCII digits only, which the arithmetic below relies on.
        if (time[i] < u'0' || time[i] > u'9')
            return false;
    }
    const int hour = (time[0].unicode() - '0') * 10 + (time[1].unicode() - '0');
    const int minute = (time[3].unicode() - '0') * 10 + (time[4].unicode() - '0');
    // 23:59 is accepted, 24:00 and 12:60 are not.
    return hour <= 23 && minute <= 59;
}

QList<AlarmLine> AlarmLines(const QString &text)
{
    QList<AlarmLine> lines;
    const QStringView t(text);
    const auto lineEnd = [&](qsizetype from) {
        qsizetype j = from;
        while (j < t.size() && t[j] != u'\r' && t[j] != u'\n')
            ++j;
        return j;
    };
    // The scan goes on inside a line, so "*09:00a*10:00b" gives two entries: 09:00 with the
    // message "a*10:00b", and 10:00 with "b".
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != u'*')
            continue;
        const qsizetype end = lineEnd(i + 1);
        AlarmLine line;
        // Limited to the line, so a short one such as "*9" gives the time "9", which hasClockTime
        // then rejects.
        line.time = t.sliced(i + 1, std::min<qsizetype>(5, end - (i + 1))).toString();
        if (i + 6 < end)
            line.message = t.sliced(i + 6, end - (i + 6)).toString();
        lines.append(line);
    }
    return lines;
}

} // namespace kv
