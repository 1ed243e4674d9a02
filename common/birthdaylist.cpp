/*
 * Builds the list of coming birthdays in one pass over the raw bytes of a snapshot. Each birthday
 * becomes plain numbers, is moved to its occurrence and is offered to a heap that keeps only the
 * earliest entries. The heap is then sorted, and only the entries left in it get a QDate, a
 * decoded name and an urgency. The year comes from the today argument, not from the clock.
 */
#include "common/birthdaylist.h"

#include "common/birthdaycheck.h"
#include "common/textcodec.h"

#include <algorithm>
#include <vector>

namespace kv {

namespace {

// Sunday comes first, so Qt's weekday (Monday 1 to Sunday 7) is taken modulo 7 as the index.
const char16_t *const kWeekdayMarks[] = {u"(日) ", u"(月) ", u"(火) ", u"(水) ", u"(木) ", u"(金) ", u"(土) "};

// Reads exactly two bytes, which the caller must have checked are there; -1 means they are not
// both digits.
int digit2(const char *p)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

struct Born
{
    int year, month, day;
};

bool realDay(int y, int m, int d)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    if (d <= kDays[m - 1])
        return true;
    // Only 29 February gets past the table, so y must be the full year, not the two-digit one.
    return m == 2 && d == 29 && QDate::isLeapYear(y);
}

// The full years of the two-digit birthday years, worked out once a list.
struct BirthYears
{
    explicit BirthYears(int currentYear)
    {
        for (int yy = 0; yy < 100; ++yy)
            full[yy] = FullBirthdayYear(yy, currentYear);
    }
    int full[100];
};

// The birthday of a field: the stored form "yy/mm/dd" read directly, any
// other text as the editor reads it.
std::optional<Born> birthdayOf(QByteArrayView field, int currentYear, const BirthYears &years)
{
    const QByteArrayView t = chopTrailingSpaces(field);
    if (t.isEmpty())
        return std::nullopt;
    // A blank in place of a digit, as in "65/ 3/12", fails digit2 and falls through to
    // ReadBirthday, which skips blanks.
    if (t.size() == 8 && t[2] == '/' && t[5] == '/') {
        const int yy = digit2(t.data());
        const int mm = digit2(t.data() + 3);
        const int dd = digit2(t.data() + 6);
        if (yy >= 0 && mm >= 0 && dd >= 0) {
            const int y = years.full[yy];
            // No second try here: "65/02/29" means 1965, no leap year, and ReadBirthday would
            // refuse it too.
            if (!realDay(y, mm, dd))
                return std::nullopt;
            return Born{y, mm, dd};
        }
    }
    const std::optional<QDate> d = ReadBirthday(fromCp932(t), currentYear);
    if (!d)
        return std::nullopt;
    return Born{d->year(), d->month(), d->day()};
}

} // namespace

BirthdayUrgency birthdayUrgency(const QDate &date, const QDate &today)
{
    // The order of the tests matters: negative differences must be gone before the upper limits
    // are compared. Three days ahead is Soon, four is ThisWeek, seven is Later.
    const qint64 d = today.daysTo(date);
    if (d == 0)
        return BirthdayUrgency::Today;
    if (d < 0)
        return BirthdayUrgency::Past;
    if (d == 1)
        return BirthdayUrgency::Tomorrow;
    if (d <= 3)
        return BirthdayUrgency::Soon;
    if (d < 7)
        return BirthdayUrgency::ThisWeek;
    return BirthdayUrgency::Later;
}

QDate BirthdayOccurrence(int month, int day, const QDate &today)
{
    // Only the months are compared, so on 20 March 2026 a birthday on 12 March stays in 2026,
    // while one on 5 February moves to 2027.
    const int year = today.year() + (month < today.month() ? 1 : 0);
    if (month == 2 && day == 29 && !QDate::isLeapYear(year))
        return QDate(year, 3, 1);
    return QDate(year, month, day);
}

QList<BirthdayListLine> BuildBirthdayList(const AddressSnapshot &snapshot, const QDate &today, int limit)
{
    struct Item
    {
        int day; // the occurrence as yyyymmdd
        QByteArrayView name;
        int record;
        int age;
        // Names compare as their stored bytes, without decoding. The record number settles full
        // ties, so the order never depends on how the heap was filled.
        bool operator<(const Item &o) const
        {
            if (day != o.day)
                return day < o.day;
            if (name != o.name)
                return name < o.name;
            return record < o.record;
        }
    };
    // A zero or negative limit keeps nothing: the loop does not run and the list is empty.
    const std::size_t keep = std::size_t(std::max(limit, 0));
    // The earliest `keep` so far, as a max-heap.
    std::vector<Item> items;
    items.reserve(keep + 1);
    const int year = today.year();
    const int month = today.month();
    const FieldSpan birthdaySpan = addressFieldSpan(AddressField::birthday);
    const FieldSpan nameSpan = addressFieldSpan(AddressField::name);
    const char *const all = snapshot.bytes().constData();
    const BirthYears years(year);
    for (int r = 1; r <= snapshot.count() && keep > 0; ++r) {
        const char *rec = all + qsizetype(r - 1) * kAddressRecordSize;
        const auto born = birthdayOf(QByteArrayView(rec + birthdaySpan.offset, birthdaySpan.width), year, years);
        if (!born)
            continue;
        // BirthdayOccurrence, without making dates for every entry.
        const int o = year + (born->month < month ? 1 : 0);
        int m = born->month;
        int d = born->day;
        // Must agree with BirthdayOccurrence; change both together. The leap year that counts is
        // that of the occurrence, not of the birth.
        if (m == 2 && d == 29 && !QDate::isLeapYear(o)) {
            m = 3;
            d = 1;
        }
        const int age = o - born->year;
        // A birthday of 2030/5/1 seen in 2026 gives -4 and is skipped; age 0, a birth in the year
        // of the occurrence, stays.
        if (age < 0)
            continue;
        const Item it{o * 10000 + m * 100 + d,
                      chopTrailingSpaces(QByteArrayView(rec + nameSpan.offset, nameSpan.width)), r, age};
        // The front is the latest entry kept. Once the heap is full, a new entry must sort before
        // it to take its place.
        if (items.size() == keep) {
            if (!(it < items.front()))
                continue;
            // pop_heap moves the latest entry to the back, where it is overwritten; the push_heap
            // below restores the heap for both branches.
            std::pop_heap(items.begin(), items.end());
            items.back() = it;
        } else {
            items.push_back(it);
        }
        std::push_heap(items.begin(), items.end());
    }
    // Sorts ascending, earliest first; it needs the valid heap that every pass above leaves
    // behind.
    std::sort_heap(items.begin(), items.end());
    const std::size_t shown = items.size();

    QList<BirthdayListLine> out;
    out.reserve(qsizetype(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        const Item &it = items[i];
        BirthdayListLine l;
        l.date = QDate(it.day / 10000, it.day / 100 % 100, it.day % 100);
        l.recordNumber = it.record;
        l.age = it.age;
        l.urgency = birthdayUrgency(l.date, today);
        // rowText cuts the first five characters, so the line has to begin with a four-digit year
        // and a slash.
        l.line = l.date.toString(QStringLiteral("yyyy/MM/dd")) + QStringView(kWeekdayMarks[l.date.dayOfWeek() % 7])
                 + fromCp932(it.name) + QStringLiteral("  （") + QString::number(it.age) + QStringLiteral("）");
        out.append(l);
    }
    return out;
}

} // namespace kv
