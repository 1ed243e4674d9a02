/*
 * Turns a recurrence rule into calendar dates and writes an entry for each of them into the
 * schedule file. A rule is first tested for being complete, then asked about every date of a
 * range, and the dates it picks go with the entry text to the writer. The writer reads the file
 * once under its lock, builds all records in memory and hands them over as a single change. The
 * date helpers keep no state, so only the writer depends on order: lock, read, build, write.
 */
#include "common/recurrence.h"

#include "common/recordjournal.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"

#include <QFile>
#include <QHash>

namespace kv {

namespace {

bool anyOf(const auto &flags)
{
    for (bool f : flags) {
        if (f)
            return true;
    }
    return false;
}

bool isBlankEntry(QStringView text)
{
    // Only the plain space counts as blank; a text of line breaks or full-width spaces is an
    // entry.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return end == 0;
}

} // namespace

bool RecurrenceRule::isSufficient() const
{
    if (isBlankEntry(text))
        return false;
    // Weekdays alone choose nothing: they need a numbered week or everyWeek beside them.
    const bool weekdayRule = anyOf(weekdays) && (anyOf(weeks) || everyWeek);
    const bool monthlyRule = monthly && monthlyDay >= 1 && monthlyDay <= 31;
    return weekdayRule || monthlyRule || monthEnd;
}

bool RecurrenceRule::chooses(QDate date) const
{
    if (!date.isValid())
        return false;
    const int day = date.day();
    // A monthly day of 31 skips the shorter months; monthEnd is the part that reaches their last
    // day.
    if (monthly && monthlyDay == day)
        return true;
    // Qt numbers Monday 1 to Sunday 7, so the remainder puts Sunday at index 0.
    if (weekdays[std::size_t(date.dayOfWeek() % 7)]) {
        const int week = weekOfMonth(day);
        // The bound keeps the index inside weeks: days past the fourth week are reached only
        // through everyWeek.
        if (everyWeek || (week <= 4 && weeks[std::size_t(week - 1)]))
            return true;
    }
    return monthEnd && day == date.daysInMonth();
}

QList<QDate> ChosenDays(const RecurrenceRule &rule, QDate first, QDate last)
{
    QList<QDate> days;
    if (!first.isValid() || !last.isValid())
        return days;
    // Both ends are included, and a first after last gives an empty list.
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        if (rule.chooses(d))
            days.append(d);
    }
    return days;
}

std::pair<QDate, QDate> DefaultRecurrenceRange(QDate today)
{
    // Counts from the first of the month: 15 January gives 1 April, so the range ends on 30 April.
    const QDate month = QDate(today.year(), today.month(), 1).addMonths(3);
    return {today, QDate(month.year(), month.month(), month.daysInMonth())};
}

std::optional<int> boxNumber(QStringView text)
{
    QString digits;
    for (QChar c : text.trimmed()) {
        if (c >= u'０' && c <= u'９')
            c = QChar(u'0' + (c.unicode() - u'０'));
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits += c;
    }
    // Nine digits at most always fit an int, so toInt cannot overflow.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    return digits.toInt();
}

std::optional<QDate> dateFromBoxes(QStringView year, QStringView month, QStringView day)
{
    const std::optional<int> y = boxNumber(year);
    const std::optional<int> m = boxNumber(month);
    const std::optional<int> d = boxNumber(day);
    if (!y || !m || !d || *y < 1 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > 31)
        return std::nullopt;
    // A day past the month's end runs on into the next: 2023, 2, 31 is 1 February plus 30 days, 3
    // March.
    return QDate(*y, *m, 1).addDays(*d - 1);
}

RecurrenceWriteResult WriteRecurringEntries(const QString &schedulePath, QStringView entryText,
                                            const QList<QDate> &days)
{
    RecurrenceWriteResult result;
    if (days.isEmpty())
        return result;

    // Held across the whole run: no other writer appends or overwrites
    // between the read and the last write.
    const RecordFileLock lock(schedulePath);
    if (!lock.isLocked()) {
        result.ok = false;
        result.error = lock.errorString();
        return result;
    }
    QFile file(schedulePath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        result.ok = false;
        result.error = file.errorString();
        return result;
    }
    // The file is read once; the first record of each date is found through
    // an index instead of a scan per day. A date is chosen at most once per
    // run, so the index never needs the records written meanwhile, apart
    // from the count that appends follow.
    const ScheduleSnapshot snapshot = ScheduleSnapshot::fromBytes(file.readAll());
    QHash<qint64, int> wanted;
    wanted.reserve(days.size());
    for (const QDate &d : days)
        wanted.insert(d.toJulianDay(), 0);
    for (int n = 1; n <= snapshot.recordCount(); ++n) {
        const auto it = wanted.find(snapshot.date(n).toJulianDay());
        // Record numbers start at 1, so 0 means not found yet, and a later record of the same date
        // is passed over.
        if (it != wanted.end() && it.value() == 0)
            it.value() = n;
    }

    const QByteArray head = toCp932(QString(u"【" + entryText + u"】"));
    int count = snapshot.recordCount();
    // The whole run is one change: after a kill, every chosen day has the
    // entry or none has.
    QList<RecordWrite> writes;
    writes.reserve(days.size());
    for (const QDate &d : days) {
        const int found = wanted.value(d.toJulianDay());
        QByteArray text = head;
        // The old text stays, below the new heading.
        if (found) {
            text += "\r\n";
            text += snapshot.textBytes(found);
            text += "\r\n";
        }
        // With 10 records, the first two new days become records 11 and 12.
        const int n = found ? found : count + 1;
        writes.append(RecordWrite{qint64(n - 1) * kScheduleRecordSize, ScheduleRecord::forDayBytes(d, text).encode()});
        if (found) {
            ++result.overwritten;
        } else {
            ++result.appended;
            ++count;
        }
        result.written.append(d);
    }
    QString error;
    if (!writeRecordsAtomically(file.handle(), lock.realPath(), writes, &error)) {
        // Drops the counts and dates gathered above, since none of them was written.
        result = RecurrenceWriteResult();
        result.ok = false;
        result.error = error;
    }
    return result;
}

} // namespace kv
