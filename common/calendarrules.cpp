#include "common/calendarrules.h"

#include <cstdio>

#include "common/directories.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace kv {

namespace {

// A number as the holiday file writes it: leading spaces, then digits;
// anything else ends the number, and no digit at all reads 0.
int readNumber(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == u' ')
        ++i;
    int value = 0;
    for (; i < field.size(); ++i) {
        const char16_t c = field[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The entry's date in year, when it is a real date.
QDate holidayDate(const Holiday &h, int year)
{
    return QDate(year, h.month, h.day);
}

bool isSaturday(QDate d)
{
    return d.dayOfWeek() == Qt::Saturday;
}
bool isSunday(QDate d)
{
    return d.dayOfWeek() == Qt::Sunday;
}

const QString &substituteCaption()
{
    static const QString s = QStringLiteral("  振替休日");
    return s;
}

const QString &citizensCaption()
{
    static const QString s = QStringLiteral("国民の休日");
    return s;
}

} // namespace

// ------------------------------------------------------------- holidays

HolidayTable ParseHolidayTable(const QByteArray &bytes)
{
    HolidayTable table;
    const QList<QByteArray> lines = splitLines(bytes);
    for (const QByteArray &raw : lines) {
        if (table.size() >= kMaxHolidays)
            break;
        const QString line = fromCp932(raw);
        Holiday h;
        h.month = qint16(readNumber(QStringView(line).first(std::min<qsizetype>(2, line.size()))));
        h.day = qint16(readNumber(QStringView(line).mid(2, 2)));
        if (h.day == 0)
            break;
        h.name = line.mid(4, kHolidayNameLength);
        table.append(h);
    }
    return table;
}

HolidayTable LoadHolidayTable(const QString &programDir)
{
    // At most 30 short lines are read; see kSmallFileLimit.
    const FileRead read = readFile(resolveFileName(programDir, QStringLiteral("syuku.dat")), kSmallFileLimit);
    if (!read.usable())
        std::fprintf(stderr, "cannot read the holiday list: %s\n", qPrintable(read.error));
    return read.ok() ? ParseHolidayTable(read.data) : HolidayTable();
}

bool IsHoliday(const HolidayTable &table, int year, QDate d)
{
    if (!d.isValid() || d.year() != year)
        return false;
    for (const Holiday &h : table) {
        if (h.month == d.month() && h.day == d.day())
            return true;
    }
    return false;
}

QString VernalEquinoxName()
{
    return QStringLiteral("春分の日");
}

QString HolidayName(const HolidayTable &table, QDate d, HolidayRules rules)
{
    if (!d.isValid())
        return QString();
    if (IsVernalEquinox(d))
        return VernalEquinoxName();
    const bool law = rules == HolidayRules::NationalLaw;
    if (law) {
        NationalHoliday h = NationalHolidayOn(d);
        if (h)
            return h.name;
    }
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        if (table[i].month == d.month() && table[i].day == d.day() && !(law && IsNationalHolidayName(table[i].name)))
            return table[i].name;
    }
    return QString();
}

int VernalEquinoxDay(int year)
{
    // The approximation published for Japan's calendar. The term of the
    // leap years counts from 1983 before 1980, truncated towards zero as
    // published (it is negative there).
    const double t = 0.242194 * (year - 1980);
    if (year >= 1900 && year <= 1979)
        return int(std::floor(20.8357 + t - (year - 1983) / 4));
    if (year >= 1980 && year <= 2099)
        return int(std::floor(20.8431 + t - (year - 1980) / 4));
    if (year >= 2100 && year <= 2150)
        return int(std::floor(21.8510 + t - (year - 1980) / 4));
    return 21;
}

bool IsVernalEquinox(QDate d)
{
    return d.isValid() && d.month() == 3 && d.day() == VernalEquinoxDay(d.year());
}

int AutumnEquinoxDay(int year)
{
    // The same approximation as the vernal equinox, with the constants of
    // the autumn one.
    const double t = 0.242194 * (year - 1980);
    if (year >= 1900 && year <= 1979)
        return int(std::floor(23.2588 + t - (year - 1983) / 4));
    if (year >= 1980 && year <= 2099)
        return int(std::floor(23.2488 + t - (year - 1980) / 4));
    if (year >= 2100 && year <= 2150)
        return int(std::floor(24.2488 + t - (year - 1980) / 4));
    return 23;
}

// ------------------------------------------- national holidays by the law

namespace {

enum class RuleDay : quint8 {
    Fixed, // the day given
    NthMonday, // the day-th Monday of the month
    Vernal, // the vernal equinox
    Autumnal, // the autumn equinox
};

// One rule of the law: in the years from..to, a holiday of this name in
// this month. A one-off day of a special law is a rule of one year.
struct HolidayRule
{
    qint16 from;
    qint16 to;
    quint8 month;
    RuleDay how;
    quint8 day;
    const char16_t *name;
};

constexpr qint16 kEver = 9999;

// By month, then by the year the rule starts.
constexpr HolidayRule kRules[] = {
    {1949, kEver, 1, RuleDay::Fixed, 1, u"元日"},
    {1949, 1999, 1, RuleDay::Fixed, 15, u"成人の日"},
    {2000, kEver, 1, RuleDay::NthMonday, 2, u"成人の日"},

    {1967, kEver, 2, RuleDay::Fixed, 11, u"建国記念の日"},
    {1989, 1989, 2, RuleDay::Fixed, 24, u"昭和天皇の大喪の礼"},
    {2020, kEver, 2, RuleDay::Fixed, 23, u"天皇誕生日"},

    {1949, kEver, 3, RuleDay::Vernal, 0, u"春分の日"},

    {1959, 1959, 4, RuleDay::Fixed, 10, u"皇太子明仁親王の結婚の儀"},
    {1949, 1988, 4, RuleDay::Fixed, 29, u"天皇誕生日"},
    {1989, 2006, 4, RuleDay::Fixed, 29, u"みどりの日"},
    {2007, kEver, 4, RuleDay::Fixed, 29, u"昭和の日"},

    {2019, 2019, 5, RuleDay::Fixed, 1, u"天皇の即位の日"},
    {1949, kEver, 5, RuleDay::Fixed, 3, u"憲法記念日"},
    {2007, kEver, 5, RuleDay::Fixed, 4, u"みどりの日"},
    {1949, kEver, 5, RuleDay::Fixed, 5, u"こどもの日"},

    {1993, 1993, 6, RuleDay::Fixed, 9, u"皇太子徳仁親王の結婚の儀"},

    {1996, 2002, 7, RuleDay::Fixed, 20, u"海の日"},
    {2003, 2019, 7, RuleDay::NthMonday, 3, u"海の日"},
    {2020, 2020, 7, RuleDay::Fixed, 23, u"海の日"},
    {2020, 2020, 7, RuleDay::Fixed, 24, u"スポーツの日"},
    {2021, 2021, 7, RuleDay::Fixed, 22, u"海の日"},
    {2021, 2021, 7, RuleDay::Fixed, 23, u"スポーツの日"},
    {2022, kEver, 7, RuleDay::NthMonday, 3, u"海の日"},

    {2016, 2019, 8, RuleDay::Fixed, 11, u"山の日"},
    {2020, 2020, 8, RuleDay::Fixed, 10, u"山の日"},
    {2021, 2021, 8, RuleDay::Fixed, 8, u"山の日"},
    {2022, kEver, 8, RuleDay::Fixed, 11, u"山の日"},

    {1966, 2002, 9, RuleDay::Fixed, 15, u"敬老の日"},
    {2003, kEver, 9, RuleDay::NthMonday, 3, u"敬老の日"},
    {1948, kEver, 9, RuleDay::Autumnal, 0, u"秋分の日"},

    {1966, 1999, 10, RuleDay::Fixed, 10, u"体育の日"},
    {2000, 2019, 10, RuleDay::NthMonday, 2, u"体育の日"},
    {2022, kEver, 10, RuleDay::NthMonday, 2, u"スポーツの日"},
    {2019, 2019, 10, RuleDay::Fixed, 22, u"即位礼正殿の儀"},

    {1948, kEver, 11, RuleDay::Fixed, 3, u"文化の日"},
    {1990, 1990, 11, RuleDay::Fixed, 12, u"即位礼正殿の儀"},
    {1948, kEver, 11, RuleDay::Fixed, 23, u"勤労感謝の日"},

    {1989, 2018, 12, RuleDay::Fixed, 23, u"天皇誕生日"},
};

// The first rule of each month in kRules (index 13 is the end).
constexpr std::array<quint8, 14> kMonthStart = [] {
    std::array<quint8, 14> start{};
    int i = 0;
    for (int m = 1; m <= 13; ++m) {
        while (i < int(std::size(kRules)) && kRules[i].month < m)
            ++i;
        start[std::size_t(m)] = quint8(i);
    }
    start[0] = 0;
    return start;
}();

// The law took effect on 20 July 1948 (the first holiday: 23 September).
const qint64 kLawStart = QDate(1948, 7, 20).toJulianDay();
const qint64 kSubstituteStart = QDate(1973, 4, 12).toJulianDay();
const qint64 kCitizensStart = QDate(1985, 12, 27).toJulianDay();
const qint64 kRules2007 = QDate(2007, 1, 1).toJulianDay();

// The day of the month a rule gives in year, or 0.
int ruleDay(const HolidayRule &r, int year, int firstWeekday /* of the 1st, 1 = Monday */)
{
    if (year < r.from || year > r.to)
        return 0;
    switch (r.how) {
    case RuleDay::Fixed:
        return r.day;
    case RuleDay::NthMonday:
        return 1 + (8 - firstWeekday) % 7 + 7 * (r.day - 1);
    case RuleDay::Vernal:
        return VernalEquinoxDay(year);
    case RuleDay::Autumnal:
        return AutumnEquinoxDay(year);
    }
    return 0;
}

// A rule's name as a string without a copy (the names are static).
QString ruleName(const HolidayRule &r)
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(r.name),
                                qsizetype(std::char_traits<char16_t>::length(r.name)));
}

} // namespace

QString NationalHolidayName(QDate d)
{
    if (!d.isValid() || d.toJulianDay() < kLawStart)
        return QString();
    const int firstWeekday = QDate(d.year(), d.month(), 1).dayOfWeek();
    for (int i = kMonthStart[std::size_t(d.month())]; i < kMonthStart[std::size_t(d.month() + 1)]; ++i) {
        if (ruleDay(kRules[i], d.year(), firstWeekday) == d.day())
            return ruleName(kRules[i]);
    }
    return QString();
}

namespace {

int daysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && QDate::isLeapYear(year) ? 29 : days[month - 1];
}

// The kinds of count days from first and, for each holiday proper, its
// rule (nullptr elsewhere); rules may be null.
void markSpan(QDate first, int count, NationalHolidayKind *out, const HolidayRule **rules)
{
    if (count <= 0)
        return;
    std::fill(out, out + count, NationalHolidayKind::None);
    if (rules)
        std::fill(rules, rules + count, nullptr);
    if (!first.isValid())
        return;
    // The holidays proper from a week before first (a substitute looks back
    // over the holidays in a row before it) to the day after the last (a
    // citizens' holiday looks at the next day). A month grid fits the
    // buffer on the stack; longer spans (a year, decades) take the heap.
    constexpr int kBefore = 7;
    const int span = kBefore + count + 1;
    const QDate from = first.addDays(-kBefore);
    const qint64 fromJd = from.toJulianDay();
    std::array<const HolidayRule *, 64> small{};
    std::vector<const HolidayRule *> large;
    if (span > int(small.size()))
        large.assign(std::size_t(span), nullptr);
    const HolidayRule **proper = large.empty() ? small.data() : large.data();

    const int fromWeekday = from.dayOfWeek() - 1; // 0 = Monday
    int y = 0;
    int mo = 0;
    int day = 0;
    from.getDate(&y, &mo, &day);
    for (qint64 monthJd = fromJd - (day - 1); monthJd < fromJd + span;) {
        const qint64 offset = monthJd - fromJd; // index of the 1st
        const int firstWeekday = 1 + int(((fromWeekday + offset) % 7 + 7) % 7);
        for (int i = kMonthStart[std::size_t(mo)]; i < kMonthStart[std::size_t(mo + 1)]; ++i) {
            const int d = ruleDay(kRules[i], y, firstWeekday);
            const qint64 k = offset + d - 1;
            if (d > 0 && k >= 0 && k < span && fromJd + k >= kLawStart)
                proper[k] = &kRules[i];
        }
        monthJd += daysInMonth(y, mo);
        if (++mo > 12) {
            mo = 1;
            ++y;
        }
    }
    auto isSunday = [fromWeekday](qint64 k) { return (fromWeekday + k) % 7 == 6; };
    for (int i = 0; i < count; ++i) {
        const qint64 k = kBefore + i;
        const qint64 jd = fromJd + k;
        if (proper[k]) {
            out[i] = NationalHolidayKind::Holiday;
            if (rules)
                rules[i] = proper[k];
            continue;
        }
        bool substitute = false;
        if (jd >= kRules2007) {
            // The first day after a Sunday holiday that is no holiday.
            for (qint64 j = k - 1; j >= 0 && proper[j]; --j) {
                if (isSunday(j)) {
                    substitute = true;
                    break;
                }
            }
        } else if (jd - 1 >= kSubstituteStart) {
            substitute = proper[k - 1] && isSunday(k - 1);
        }
        if (substitute) {
            out[i] = NationalHolidayKind::Substitute;
            continue;
        }
        if (jd >= kCitizensStart && proper[k - 1] && proper[k + 1] && (jd >= kRules2007 || !isSunday(k)))
            out[i] = NationalHolidayKind::Citizens;
    }
}

// Marks count marks (consecutive days from marks[0].date) with the law's
// holidays.
template<std::size_t N> void markNationalHolidays(std::array<DayMark, N> &marks, const DayPalette &pal)
{
    std::array<NationalHolidayKind, N> kinds;
    std::array<const HolidayRule *, N> rules;
    markSpan(marks[0].date, int(N), kinds.data(), rules.data());
    for (std::size_t k = 0; k < N; ++k) {
        DayMark &c = marks[k];
        switch (kinds[k]) {
        case NationalHolidayKind::None:
            continue;
        case NationalHolidayKind::Holiday:
            c.add(DayKind::Holiday);
            c.holidayCaption = ruleName(*rules[k]);
            break;
        case NationalHolidayKind::Substitute:
            c.add(DayKind::SubstituteHoliday);
            c.holidayCaption = substituteCaption();
            break;
        case NationalHolidayKind::Citizens:
            c.add(DayKind::Holiday);
            c.holidayCaption = citizensCaption();
            break;
        }
        c.foreground = pal.holiday;
    }
}

} // namespace

void NationalHolidayKinds(QDate first, int count, NationalHolidayKind *out)
{
    markSpan(first, count, out, nullptr);
}

NationalHoliday NationalHolidayOn(QDate d)
{
    NationalHoliday h;
    NationalHolidayKinds(d, 1, &h.kind);
    switch (h.kind) {
    case NationalHolidayKind::None:
        break;
    case NationalHolidayKind::Holiday:
        h.name = NationalHolidayName(d);
        break;
    case NationalHolidayKind::Substitute:
        h.name = QStringLiteral("振替休日");
        break;
    case NationalHolidayKind::Citizens:
        h.name = citizensCaption();
        break;
    }
    return h;
}

bool IsNationalHolidayName(QStringView name)
{
    static const std::vector<QStringView> names = [] {
        std::vector<QStringView> v = {u"振替休日", u"国民の休日", u"休日"};
        for (const HolidayRule &r : kRules)
            v.push_back(QStringView(r.name));
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }();
    return std::binary_search(names.begin(), names.end(), name.trimmed());
}

bool IsDayOff(const QString &yasumi, QDate d)
{
    if (!d.isValid())
        return false;
    const int index = d.dayOfWeek() % 7; // Sunday first
    return index < yasumi.size() && yasumi[index] == u'0';
}

int MoonPicture(QDate d)
{
    if (!d.isValid())
        return -1;
    // Reference: 30 September 1993 (a full moon) minus ten periods of 29.53
    // days. Single precision throughout, boundaries as single values; a value
    // on a boundary takes the row above it.
    const float period = 29.53f;
    const float x = (float(QDate(1993, 9, 30).daysTo(d)) + 295.3f) / period;
    const float p = x - std::floor(x);
    const float a = p * period;
    struct Row
    {
        float upTo;
        int picture;
    };
    static constexpr Row rows[] = {
        {1.47f, 5},  {4.42f, 4},  {7.38f, 3}, {10.33f, 2}, {13.28f, 1}, {16.24f, 0},
        {19.19f, 1}, {22.14f, 2}, {25.1f, 3}, {28.05f, 4}, {29.53f, 5},
    };
    for (const Row &r : rows) {
        if (a <= r.upTo)
            return r.picture;
    }
    return 5; // not reached: a stays below 29.53
}

// --------------------------------------------------------------- colours

const DayPalette &DayPaletteFor(ScheduleView view)
{
    static const DayPalette monthly{
        /*weekday*/ Rgb{0, 0, 0},
        /*saturday*/ Rgb::fromColorNumber(0x800000),
        /*sunday*/ Rgb{200, 0, 0},
        /*holiday*/ Rgb{200, 0, 0},
        /*vernalEquinox*/ Rgb{200, 0, 0},
        /*otherMonth*/ Rgb::fromColorNumber(0x808080),
        /*background*/ Rgb{255, 255, 255},
        /*dayOffBackground*/ Rgb::fromColorNumber(0xE0E0E0),
        /*today*/ Rgb::fromColorNumber(0x00FFFF),
        /*todayColoursNumber*/ false,
    };
    static const DayPalette weekly{
        Rgb{250, 250, 250}, Rgb{0, 0, 255}, Rgb{255, 0, 0}, Rgb{200, 0, 0},   Rgb{200, 0, 0},
        std::nullopt,       std::nullopt,   std::nullopt,   Rgb{255, 255, 0}, true,
    };
    static const DayPalette calendar{
        Rgb{0, 0, 0},
        Rgb::fromColorNumber(0x800000),
        Rgb{255, 0, 0},
        Rgb{255, 0, 0},
        Rgb{190, 0, 0},
        Rgb::fromColorNumber(0xFFFFFF),
        Rgb{255, 255, 255},
        Rgb::fromColorNumber(0xC0C0C0),
        Rgb::fromColorNumber(0x00FFFF),
        false,
    };
    switch (view) {
    case ScheduleView::MonthlyPanel:
        return monthly;
    case ScheduleView::WeeklyView:
        return weekly;
    case ScheduleView::CalendarProgram:
        return calendar;
    }
    return monthly;
}

// ------------------------------------------------------------ day marks

QDate MonthGridStart(int year, int month)
{
    const QDate first(year, month, 1);
    return first.isValid() ? WeekStartOf(first) : QDate();
}

QDate WeekStartOf(QDate d)
{
    return d.isValid() ? d.addDays(-(d.dayOfWeek() % 7)) : QDate();
}

MonthGrid MonthGridMarks(ScheduleView view, int year, int month, const HolidayTable &table, const QString &yasumi,
                         QDate today, HolidayRules rules)
{
    const bool law = rules == HolidayRules::NationalLaw;
    const DayPalette &pal = DayPaletteFor(view);
    MonthGrid grid;
    grid.year = year;
    grid.month = month;
    grid.gridStart = MonthGridStart(year, month);
    if (!grid.gridStart.isValid())
        return grid;

    for (int k = 0; k < kMonthGridCells; ++k) {
        DayMark &c = grid.cells[k];
        c.date = grid.gridStart.addDays(k);
        c.inMonth = c.date.year() == year && c.date.month() == month;
        c.visible = k < 35 || (c.inMonth && c.date.day() >= 30);
        c.background = pal.background;
        if (isSunday(c.date))
            c.add(DayKind::Sunday);
        else if (isSaturday(c.date))
            c.add(DayKind::Saturday);
        else
            c.add(DayKind::Weekday);
        if (!c.inMonth) {
            c.add(DayKind::OtherMonth);
            c.foreground = pal.otherMonth.value_or(pal.weekday);
        } else if (c.is(DayKind::Sunday)) {
            c.foreground = pal.sunday;
        } else if (c.is(DayKind::Saturday)) {
            c.foreground = pal.saturday;
        } else {
            c.foreground = pal.weekday;
        }
        if (pal.dayOffBackground && IsDayOff(yasumi, c.date)) {
            c.add(DayKind::DayOff);
            c.background = pal.dayOffBackground;
        }
        if (IsVernalEquinox(c.date)) {
            c.add(DayKind::VernalEquinox);
            c.foreground = pal.vernalEquinox;
        }
        if (c.date == today) {
            c.add(DayKind::Today);
            c.background = pal.today;
            grid.todayCell = k;
        }
    }

    // Holidays after every cell, so that a holiday on a Saturday or on a day
    // of another month shows in the holiday colour. Only the year shown: the
    // next year's 1 January in a December grid stays unmarked.
    for (const Holiday &h : table) {
        const QDate date = holidayDate(h, year);
        if (!date.isValid())
            continue;
        const qint64 j = grid.gridStart.daysTo(date);
        if (j < 0 || j >= kMonthGridCells)
            continue;
        if (law && IsNationalHolidayName(h.name))
            continue;
        DayMark &c = grid.cells[j];
        c.add(DayKind::Holiday);
        c.foreground = pal.holiday;
        c.holidayCaption = h.name;
        if (isSunday(date) && j + 1 < kMonthGridCells) {
            DayMark &monday = grid.cells[j + 1];
            monday.add(DayKind::SubstituteHoliday);
            monday.foreground = pal.holiday;
            monday.holidayCaption = substituteCaption();
        }
    }
    if (law)
        markNationalHolidays(grid.cells, pal);
    return grid;
}

std::array<DayMark, 7> WeekMarks(QDate weekStart, const HolidayTable &table, QDate today, HolidayRules rules)
{
    const bool law = rules == HolidayRules::NationalLaw;
    const DayPalette &pal = DayPaletteFor(ScheduleView::WeeklyView);
    std::array<DayMark, 7> days;
    const QDate s = WeekStartOf(weekStart);
    if (!s.isValid())
        return days;
    for (int i = 0; i < 7; ++i) {
        DayMark &m = days[i];
        m.date = s.addDays(i);
        m.add(i == 0 ? DayKind::Sunday : i == 6 ? DayKind::Saturday : DayKind::Weekday);
        m.foreground = i == 0 ? pal.sunday : i == 6 ? pal.saturday : pal.weekday;
        if (IsVernalEquinox(m.date)) {
            m.add(DayKind::VernalEquinox);
            m.foreground = pal.vernalEquinox;
        }
        if (m.date == today) {
            m.add(DayKind::Today);
            m.foreground = pal.today;
        }
    }
    // Sunday's number is set red again on every later pass of the view's
    // loop, so neither today nor the equinox shows on it.
    days[0].foreground = pal.sunday;

    // Holidays last, so that a holiday that is today shows as a holiday. A
    // week that runs into a new year looks at both years.
    const QDate last = s.addDays(6);
    const int firstYear = s.year();
    const int lastYear = last.year();
    for (int year = firstYear; year <= lastYear; ++year) {
        for (const Holiday &h : table) {
            const QDate date = holidayDate(h, year);
            if (!date.isValid() || date < s || date > last)
                continue;
            if (law && IsNationalHolidayName(h.name))
                continue;
            DayMark &m = days[s.daysTo(date)];
            m.add(DayKind::Holiday);
            m.foreground = pal.holiday;
            m.holidayCaption = h.name;
        }
    }
    if (law)
        markNationalHolidays(days, pal);
    return days;
}

} // namespace kv
