#pragma once
// The schedule file YOTEI.DAT: one 200-byte record per day that has (or had)
// text. Year, month and day are signed 16-bit little-endian integers, then
// 194 bytes of CP932 text padded with spaces. No header, no index: every
// lookup is a scan of the file. Scans read it in fixed pieces into one small
// buffer and keep only the records they need, so that a large file costs
// no copy of itself in memory; finding a day's last record reads from the
// end backwards and stops at it.
//
// Both programs (and several panels of one program) write the file, so every
// write here is a positioned write of whole records, made while the writer
// holds the file's RecordFileLock (common/recordjournal.h) across finding
// the record and writing it; an overwrite is all or nothing even when the
// writer is killed in the middle of it. Nothing is ever truncated or
// rewritten except by the clean-up.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

inline constexpr int kScheduleRecordSize = 200;
inline constexpr int kScheduleTextSize = 194;

// The date that year, month and day give when counted on, as calendar
// arithmetic does: day 32 of January is 1 February, month 13 is January of
// the next year, day 0 is the last day of the month before, and negative
// values count back. Works for every 16-bit triple and never fails.
QDate countedOnDate(int year, int month, int day);

// True when the text holds no character other than space, CR and LF.
bool isBlankText(QStringView text);
bool isBlankBytes(QByteArrayView bytes);

struct ScheduleRecord
{
    qint16 year = 0;
    qint16 month = 0;
    qint16 day = 0;
    QByteArray text = QByteArray(kScheduleTextSize, ' '); // always 194 raw bytes

    // A record for date holding text, encoded to CP932 and fitted into the
    // field (cut at a character boundary, padded with spaces).
    static ScheduleRecord forDay(QDate date, QStringView text);
    // The same for text already in CP932 (kept byte for byte).
    static ScheduleRecord forDayBytes(QDate date, QByteArrayView cp932Text);
    // Reads a record from its 200 bytes; nullopt when bytes is shorter.
    static std::optional<ScheduleRecord> decode(QByteArrayView bytes);
    // The 200 bytes as stored.
    QByteArray encode() const;

    // The record's date, counted on when month or day is out of range.
    QDate date() const;
    // The text field without its trailing spaces, as bytes and decoded.
    QByteArrayView textBytes() const;
    QString textString() const;
    bool isBlank() const;
};

// One record of a day range.
struct DayEntry
{
    int recordNumber = 0; // from 1
    QDate date; // counted on
    QString text; // without trailing spaces
    bool blank = true; // nothing but space, CR and LF
};

// One day of a month grid. Of several records for the day, the grid shows
// the last one whose text is not blank; an edit overwrites that same record
// (the first record of the day when every one is blank), so that what the
// user changed is what the next fill shows again.
struct ShownDay
{
    std::optional<int> recordNumber; // none when the day has no record
    QString text; // without trailing spaces; empty when all are blank
};

// The file as read at one moment, for work that needs several queries on one
// read. Record numbers start at 1. Queries compare dates on the raw integers
// and decode text only for the records they return.
//
// A snapshot holds the whole file (load, fromBytes: the clean-up, the CSV
// output, the search, the batch writers) or only the records of a range of
// days (loadDays: the views and the alarm watch), which is all a view needs
// of a file of decades.
class ScheduleSnapshot
{
public:
    ScheduleSnapshot() = default;
    // The file in one read. A missing or unreadable file is empty; a length
    // that is not a multiple of 200 is read up to its last whole record.
    static ScheduleSnapshot load(const QString &path);
    static ScheduleSnapshot fromBytes(QByteArray bytes);
    // The records whose date lies in first..last, from one pass over the
    // file in pieces. Queries answer for those days only: a date outside
    // them has no record here. recordCount() is still the file's.
    static ScheduleSnapshot loadDays(const QString &path, QDate first, QDate last);
    // The records of the given dates only (a save or a sync that changes a
    // few days spread over decades), from one pass in pieces. Queries
    // answer for those dates only; firstDay() and lastDay() are the
    // earliest and the latest of them.
    static ScheduleSnapshot loadDates(const QString &path, const QList<QDate> &dates);

    int recordCount() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Whether every record of the file is held (not a snapshot of days).
    bool holdsWholeFile() const { return !m_days; }
    // The days a snapshot of days holds (invalid dates for a whole file).
    QDate firstDay() const { return m_first; }
    QDate lastDay() const { return m_last; }

    // The first record of date scanning from record 1 upwards.
    std::optional<int> findFirst(QDate date) const;
    // The first record of date scanning from the last record downwards: of
    // several, the one nearest the end of the file.
    std::optional<int> findLast(QDate date) const;
    // Every record whose date lies in first..last (both included), in file
    // order.
    QList<DayEntry> dayRange(QDate first, QDate last) const;
    // For the days first, first + 1, ... (count of them): how many records of
    // each day hold non-blank text. No text is decoded.
    QList<int> nonBlankCounts(QDate first, int days) const;
    // For the days first, first + 1, ... (count of them): what a month grid
    // of the calendar program shows and where an edit of the day goes (see
    // ShownDay). One pass; only the texts shown are decoded.
    QList<ShownDay> shownDays(QDate first, int days) const;
    // The record an edit of date overwrites: the last one whose text is not
    // blank, else the first record of the date.
    std::optional<int> findShown(QDate date) const;

    // Record n (1..recordCount()); an empty record of date 0/0/0 outside.
    ScheduleRecord record(int n) const;
    QDate date(int n) const;
    QByteArrayView textBytes(int n) const; // without trailing spaces
    QString text(int n) const; // decoded, without trailing spaces
    bool isBlank(int n) const;

    // Keeps the snapshot in step with a write made through it: n is the
    // record number written (an overwrite, or recordCount() + 1 for an append).
    void recordWritten(int n, const ScheduleRecord &record);

    // The bytes of the whole file; only for a snapshot that holds it.
    const QByteArray &bytes() const { return m_bytes; }

private:
    explicit ScheduleSnapshot(QByteArray bytes);
    // The index in m_bytes of record n, or -1 when it is not held.
    int indexOf(int n) const;
    int numberAt(int i) const { return m_days ? m_numbers[std::size_t(i)] : i + 1; }
    const char *dataAt(int i) const { return m_bytes.constData() + qsizetype(i) * kScheduleRecordSize; }
    template<typename Fn> void forEachHeldIn(QDate first, QDate last, Fn &&fn) const;

    // The records held, 200 bytes each, in file order.
    QByteArray m_bytes;
    int m_held = 0;
    int m_count = 0;
    // A snapshot of days: the days, and the record number of each record held.
    bool m_days = false;
    QDate m_first;
    QDate m_last;
    std::vector<int> m_numbers;
};

// YOTEI.DAT in the data directory, whatever the letter case of the file
// that exists there.
QString ScheduleFilePath(const QString &dataDir);

// The whole file from its first record, piece by piece through one buffer
// that every piece reuses (for the work that looks at every record once):
// fn(number of the piece's first record, the piece's whole records) returns
// false to stop. The record count is taken at the open.
void ForEachSchedulePiece(const QString &path, const std::function<bool(int, QByteArrayView)> &fn);

// Open, work, close: each call reads the file again.
int ScheduleRecordCount(const QString &path);
std::optional<int> FindFirstRecord(const QString &path, QDate date);
std::optional<int> FindLastRecord(const QString &path, QDate date);
QList<DayEntry> ReadDayRange(const QString &path, QDate first, QDate last);
std::optional<ScheduleRecord> ReadRecord(const QString &path, int recordNumber);

// Writes the whole 200 bytes of record recordNumber (from 1) in place, all
// or nothing (writeRecordsAtomically). Fails for a missing file and for a
// number that is not a record of the file.
bool OverwriteRecord(const QString &path, int recordNumber, const ScheduleRecord &record, QString *error = nullptr);

// Writes record as record count + 1 and returns that number. A missing file
// is created (its directory never is). A file whose length is not a multiple
// of 200 ends in a fragment that no reader sees; the new record is written
// over that fragment, so the file is whole records again and every record
// before it stays as it was.
std::optional<int> AppendRecord(const QString &path, const ScheduleRecord &record, QString *error = nullptr);

// Writing one day's text, the pattern every writer follows.
enum class AppendWhen {
    TextNotEmpty, // weekly view, calendar program, ToDo, recurring entries
    TextNotBlank, // monthly panel
};

struct DayWriteResult
{
    enum class Outcome { Overwritten, Appended, NothingWritten, Failed };
    Outcome outcome = Outcome::NothingWritten;
    int recordNumber = 0; // the record written; 0 when nothing was
    QString error; // when Failed

    bool ok() const { return outcome != Outcome::Failed; }
    bool written() const { return outcome == Outcome::Overwritten || outcome == Outcome::Appended; }
};

// Finds the first record of date and overwrites it with text; with no record,
// appends one when the text passes appendWhen. An emptied text overwrites the
// record with spaces; the record stays. With a snapshot, the lookup uses it
// instead of reading the file, and the snapshot follows the write (batch
// writers: the calendar program's save, the recurring entries). Such a
// batch holds a FileLock on path from loading the snapshot to its last
// write, or another program's append can move the records it found; every
// call here takes the lock again, which the holder's thread re-enters.
DayWriteResult WriteDay(const QString &path, QDate date, QStringView text,
                        AppendWhen appendWhen = AppendWhen::TextNotEmpty, ScheduleSnapshot *snapshot = nullptr);

// The monthly panel's variant: overwrites the record remembered from the
// load; without one, appends when the text passes appendWhen. A remembered
// record that no longer holds this date (the file was replaced meanwhile) is
// never overwritten: the day's record is looked up again (find last) instead.
DayWriteResult WriteDayAt(const QString &path, std::optional<int> rememberedRecord, QDate date, QStringView text,
                          AppendWhen appendWhen = AppendWhen::TextNotBlank);

// One changed day of the calendar program's save.
struct DayEdit
{
    QDate date;
    QString text; // as stored: lines separated by CR LF
    std::optional<int> shownRecord; // ShownDay::recordNumber from the fill
};

// The calendar program's save: every edit in one read of the file. An edit
// overwrites the record it was loaded from while that record still holds
// its date; otherwise (the file was cleaned up meanwhile, or the day had no
// record) the day's shown record as the file is now (findShown); a day
// without any record gets one appended when the text is not empty. The
// file's lock is held from the read to the last write. One result per edit,
// in order. The edits are one change: a kill in the middle of the save
// leaves, once the next open has settled it, every day written or none.
QList<DayWriteResult> WriteShownDays(const QString &path, const QList<DayEdit> &edits);

// Puts head in front of the first record of date, keeping the old text byte
// for byte: head + separator + old text (trailing spaces removed) + tail, cut
// to 194 bytes so that the end of the old text is lost first. A date without
// a record gets a new record holding head alone (when head is not empty).
// ToDo: PrependToDay(path, d, title, u"\r\n"); recurring entries:
// PrependToDay(path, d, u"【" + text + u"】", u"\r\n", u"\r\n").
DayWriteResult PrependToDay(const QString &path, QDate date, QStringView head, QStringView separator,
                            QStringView tail = {}, ScheduleSnapshot *snapshot = nullptr);

// Today's schedule and alarm, read by the day's last record.
struct TodayAlarm
{
    QString text; // today's text without trailing spaces; empty without a record
    bool hasSchedule = false; // text holds a character other than space, CR and LF
    QString alarmTime; // AlarmTime: the five characters after the last "*"
    QString alarmMessage; // AlarmMessage: the messages of every "*", run together
    bool hasAlarm = false; // some "*" was found
};

TodayAlarm ReadTodayAlarm(const QString &dataDir, QDate today);

// The text (without trailing spaces) of the last record of each date, read
// from the end of the file backwards in pieces: the scan stops once every
// date is found and goes on to the first record only for a date that has
// none, so that the answer is exactly a find-last. nullopt for a date
// without a record.
QList<std::optional<QString>> ReadLastTexts(const QString &path, const QList<QDate> &dates);
TodayAlarm TodayAlarmFromText(const QString &text);

// One "*" of a day's text with its own time and message, for the alarm watch
// that rings each line at its own time.
struct AlarmLine
{
    QString time; // the (up to) five characters after the "*"
    QString message; // from the sixth character after the "*" to the line's end

    // True when time is hh:mm with hour 00-23 and minute 00-59: only such a
    // time ever matches the clock.
    bool hasClockTime() const;
};

// Every "*" of text in text order (a "*" inside a message counts too).
QList<AlarmLine> AlarmLines(const QString &text);

} // namespace kv
