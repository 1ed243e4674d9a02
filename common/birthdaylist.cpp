#include "common/birthdaylist.h"

#include "common/birthdaycheck.h"
#include "common/textcodec.h"

#include <algorithm>
#include <vector>

namespace kv {

namespace {

const char16_t *const kWeekdayMarks[] = {u"(日) ", u"(月) ", u"(火) ", u"(水) ", u"(木) ", u"(金) ", u"(土) "};

int digit2(const char *p)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// The birthday of a field: the stored form "yy/mm/dd" read directly, any
// other text as the editor reads it.
std::optional<QDate> birthdayOf(QByteArrayView field, int currentYear)
{
    const QByteArrayView t = chopTrailingSpaces(field);
    if (t.isEmpty())
        return std::nullopt;
    if (t.size() == 8 && t[2] == '/' && t[5] == '/') {
        const int yy = digit2(t.data());
        const int mm = digit2(t.data() + 3);
        const int dd = digit2(t.data() + 6);
        if (yy >= 0 && mm >= 0 && dd >= 0) {
            const QDate d(FullBirthdayYear(yy, currentYear), mm, dd);
            if (d.isValid())
                return d;
            return std::nullopt;
        }
    }
    return ReadBirthday(fromCp932(t), currentYear);
}

} // namespace

BirthdayUrgency birthdayUrgency(const QDate &date, const QDate &today)
{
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
    const int year = today.year() + (month < today.month() ? 1 : 0);
    if (month == 2 && day == 29 && !QDate::isLeapYear(year))
        return QDate(year, 3, 1);
    return QDate(year, month, day);
}

QList<BirthdayListLine> BuildBirthdayList(const AddressSnapshot &snapshot, const QDate &today, int limit)
{
    struct Item
    {
        qint64 day;
        QByteArrayView name;
        int record;
        int age;
    };
    std::vector<Item> items;
    const int year = today.year();
    for (int r = 1; r <= snapshot.count(); ++r) {
        const auto born = birthdayOf(snapshot.field(r, AddressField::birthday), year);
        if (!born)
            continue;
        const QDate occ = BirthdayOccurrence(born->month(), born->day(), today);
        const int age = occ.year() - born->year();
        if (!occ.isValid() || age < 0)
            continue;
        items.push_back({occ.toJulianDay(), chopTrailingSpaces(snapshot.field(r, AddressField::name)), r, age});
    }
    const auto less = [](const Item &a, const Item &b) {
        if (a.day != b.day)
            return a.day < b.day;
        if (a.name != b.name)
            return a.name < b.name;
        return a.record < b.record;
    };
    const std::size_t shown = std::min<std::size_t>(items.size(), std::size_t(std::max(limit, 0)));
    std::partial_sort(items.begin(), items.begin() + qsizetype(shown), items.end(), less);

    QList<BirthdayListLine> out;
    out.reserve(qsizetype(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        const Item &it = items[i];
        BirthdayListLine l;
        l.date = QDate::fromJulianDay(it.day);
        l.recordNumber = it.record;
        l.age = it.age;
        l.urgency = birthdayUrgency(l.date, today);
        l.line = l.date.toString(QStringLiteral("yyyy/MM/dd")) + QStringView(kWeekdayMarks[l.date.dayOfWeek() % 7])
                 + fromCp932(it.name) + QStringLiteral("  （") + QString::number(it.age) + QStringLiteral("）");
        out.append(l);
    }
    return out;
}

} // namespace kv
