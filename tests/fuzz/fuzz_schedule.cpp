// YOTEI.DAT as any bytes: the whole-file reader and the piece readers must
// agree on every record, a record read and written back is byte for byte
// the same, and a day written changes that day's record alone.

#include "fuzzcheck.h"

#include "common/schedulestore.h"

using namespace kv;

namespace {

bool sameEntries(const QList<DayEntry> &a, const QList<DayEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].recordNumber != b[i].recordNumber || a[i].date != b[i].date || a[i].text != b[i].text
            || a[i].blank != b[i].blank)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // The first bytes choose how often the rest is repeated (now and then
    // so often that the file reaches past the readers' piece of 256,000
    // bytes), the day to write and its text.
    const int copies = data[0] == 0xFF ? 80 : 1 + data[0] % 8;
    const int pick = data[1] | (data[2] << 8);
    const int textLength = data[3];
    const QByteArray body = fuzz::input(data + 4, size - 4);
    const QByteArray file = body.repeated(copies);
    const int count = int(file.size() / kScheduleRecordSize);

    const ScheduleSnapshot whole = ScheduleSnapshot::fromBytes(file);
    KV_CHECK(whole.recordCount() == count);
    // Each record once (the copies repeat them).
    const int distinct = std::min<int>(count, int(body.size() / kScheduleRecordSize) + 2);
    for (int n = 1; n <= distinct; ++n) {
        const QByteArrayView raw
            = QByteArrayView(file).sliced(qsizetype(n - 1) * kScheduleRecordSize, kScheduleRecordSize);
        const ScheduleRecord r = whole.record(n);
        KV_CHECK(r.encode() == raw);
        const std::optional<ScheduleRecord> decoded = ScheduleRecord::decode(raw);
        KV_CHECK(decoded && decoded->encode() == raw);
        KV_CHECK(whole.date(n) == r.date());
        KV_CHECK(whole.textBytes(n) == r.textBytes());
        KV_CHECK(whole.isBlank(n) == isBlankBytes(r.textBytes()));
        // Fitted again from its own text, a record keeps its bytes.
        if (r.date().isValid() && r.date() == QDate(r.year, r.month, r.day))
            KV_CHECK(ScheduleRecord::forDayBytes(r.date(), r.textBytes()).encode() == raw);
    }

    const QString dir = fuzz::folder();
    const QString path = ScheduleFilePath(dir);
    fuzz::put(path, file);
    KV_CHECK(ScheduleRecordCount(path) == count);
    KV_CHECK(ScheduleSnapshot::load(path).bytes() == whole.bytes());

    // The day the input picks: the date of one of its records, else one
    // that no record has.
    const int chosen = count ? 1 + pick % count : 0;
    const QDate day = chosen && whole.date(chosen).isValid() ? whole.date(chosen) : QDate(2026, 3, 20);
    const QDate first = day.addDays(-(pick % 40));
    const QDate last = day.addDays(pick % 7);

    // The piece readers see what the whole read sees.
    const ScheduleSnapshot days = ScheduleSnapshot::loadDays(path, first, last);
    KV_CHECK(days.recordCount() == count);
    const QList<DayEntry> range = whole.dayRange(first, last);
    KV_CHECK(sameEntries(days.dayRange(first, last), range));
    KV_CHECK(sameEntries(ReadDayRange(path, first, last), range));
    KV_CHECK(days.findFirst(day) == whole.findFirst(day));
    KV_CHECK(days.findLast(day) == whole.findLast(day));
    KV_CHECK(FindFirstRecord(path, day) == whole.findFirst(day));
    KV_CHECK(FindLastRecord(path, day) == whole.findLast(day));
    KV_CHECK(days.findShown(day) == whole.findShown(day));
    const int span = int(first.daysTo(last)) + 1;
    KV_CHECK(days.nonBlankCounts(first, span) == whole.nonBlankCounts(first, span));
    const QList<ShownDay> shownDays = days.shownDays(first, span);
    const QList<ShownDay> shownWhole = whole.shownDays(first, span);
    KV_CHECK(shownDays.size() == shownWhole.size());
    for (qsizetype i = 0; i < shownDays.size(); ++i)
        KV_CHECK(shownDays[i].recordNumber == shownWhole[i].recordNumber && shownDays[i].text == shownWhole[i].text);
    const QList<std::optional<QString>> lastTexts = ReadLastTexts(path, {day, first, last});
    const QList<QDate> asked = {day, first, last};
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const std::optional<int> n = whole.findLast(asked[i]);
        KV_CHECK(lastTexts[i].has_value() == n.has_value());
        if (n)
            KV_CHECK(*lastTexts[i] == whole.text(*n));
    }
    const TodayAlarm alarm = ReadTodayAlarm(dir, day);
    const std::optional<int> today = whole.findLast(day);
    KV_CHECK(alarm.text == (today ? whole.text(*today) : QString()));
    for (const AlarmLine &line : AlarmLines(alarm.text))
        KV_CHECK(line.time.size() <= 5);

    // A day written: its first record (or a new one at the end of the
    // whole records) holds the text as fitted; every other byte stays.
    const QString text = fromCp932(body.first(std::min<qsizetype>(textLength, body.size())));
    const DayWriteResult written = WriteDay(path, day, text);
    KV_CHECK(written.ok());
    const QByteArray after = fuzz::get(path);
    const ScheduleRecord expected = ScheduleRecord::forDay(day, text);
    if (written.outcome == DayWriteResult::Outcome::Overwritten) {
        KV_CHECK(written.recordNumber == whole.findFirst(day));
        KV_CHECK(after.size() == file.size());
        const qsizetype at = qsizetype(written.recordNumber - 1) * kScheduleRecordSize;
        KV_CHECK(after.first(at) == file.first(at));
        KV_CHECK(after.sliced(at + kScheduleRecordSize) == file.sliced(at + kScheduleRecordSize));
        const QByteArray rec = after.sliced(at, kScheduleRecordSize);
        // Still a record of the day (its integers may be written plainly
        // where they counted on), holding the new text.
        if (day.year() >= 1 && day.year() <= 9999)
            KV_CHECK(ScheduleRecord::decode(rec)->date() == day);
        KV_CHECK(rec.sliced(6) == expected.encode().sliced(6));
    } else if (written.outcome == DayWriteResult::Outcome::Appended) {
        KV_CHECK(!whole.findFirst(day));
        KV_CHECK(written.recordNumber == count + 1);
        const qsizetype at = qsizetype(count) * kScheduleRecordSize;
        KV_CHECK(after.size() == at + kScheduleRecordSize);
        KV_CHECK(after.first(at) == file.first(at));
        KV_CHECK(after.sliced(at) == expected.encode());
    } else {
        KV_CHECK(text.isEmpty() && after == file);
    }
    return 0;
}
