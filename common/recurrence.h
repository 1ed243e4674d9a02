#pragma once
// Recurring schedule entries: one short text written, in 【】 brackets, on
// top of the schedule of every day of a range that a rule chooses. The rule
// is what the frame "連続予定登録" of the options dialog says; nothing here
// needs a window.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kv {

struct RecurrenceRule
{
    QString text; // the entry, as typed
    bool monthly = false; // "毎月 N 日"
    int monthlyDay = 0; // N; 0 when the box holds no number
    bool monthEnd = false; // "毎月末日"
    std::array<bool, 4> weeks{}; // "第１".."第４"
    bool everyWeek = true; // "毎週": every week of the month, the fifth included
    std::array<bool, 7> weekdays{}; // Sunday first

    // At least one of the weekday, monthly and month-end rules is complete,
    // and the text is not blank once its trailing blanks are removed.
    bool isSufficient() const;
    // Whether the rule chooses date.
    bool chooses(QDate date) const;
};

// The week of the month of a day: 1-7 week 1, ..., 29-31 week 5.
constexpr int weekOfMonth(int day)
{
    return (day + 6) / 7;
}

// Every day from first to last (both included) that rule chooses, in order.
// Empty when first is after last.
QList<QDate> ChosenDays(const RecurrenceRule &rule, QDate first, QDate last);

// The default range of the frame: today to the last day of the month three
// months after today's.
std::pair<QDate, QDate> DefaultRecurrenceRange(QDate today);

// A whole number typed into a box: blanks around it allowed, full-width
// digits read as digits. nullopt for anything else.
std::optional<int> boxNumber(QStringView text);

// The date three boxes give: a year 1-9999, a month 1-12 and a day 1-31;
// a day past the month's end counts on into the next month (31 April is
// 1 May). nullopt for text, zero, month 13, day 32 and the like.
std::optional<QDate> dateFromBoxes(QStringView year, QStringView month, QStringView day);

struct RecurrenceWriteResult
{
    bool ok = true;
    QString error;
    int overwritten = 0;
    int appended = 0;
    QList<QDate> written; // the days written, in order
};

// Writes "【" + entryText + "】" on top of the first record of each day
// (the old text, trailing blanks removed, on the next line and a line end
// after it, all cut to the 194-byte field), or appends a record holding the
// bracketed text alone for a day without one. The file is read once and
// held under the schedule lock for the whole run, and the records of the
// run are written as one change (writeRecordsAtomically): a failure, or a
// kill once the next open has settled it, leaves no day written.
RecurrenceWriteResult WriteRecurringEntries(const QString &schedulePath, QStringView entryText,
                                            const QList<QDate> &days);

} // namespace kv
