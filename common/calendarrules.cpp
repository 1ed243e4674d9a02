#include "common/calendarrules.h"

#include "common/directories.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <cmath>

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

bool isSaturday(QDate d) { return d.dayOfWeek() == Qt::Saturday; }
bool isSunday(QDate d) { return d.dayOfWeek() == Qt::Sunday; }

const QString &substituteCaption()
{
    static const QString s = QStringLiteral("  振替休日");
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
    const std::optional<QByteArray> bytes = readWholeFile(resolveFileName(programDir, QStringLiteral("syuku.dat")));
    return bytes ? ParseHolidayTable(*bytes) : HolidayTable();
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

QString HolidayName(const HolidayTable &table, QDate d)
{
    if (!d.isValid())
        return QString();
    if (IsVernalEquinox(d))
        return VernalEquinoxName();
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        if (table[i].month == d.month() && table[i].day == d.day())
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
    struct Row { float upTo; int picture; };
    static constexpr Row rows[] = {
        {1.47f, 5},  {4.42f, 4},  {7.38f, 3},  {10.33f, 2}, {13.28f, 1}, {16.24f, 0},
        {19.19f, 1}, {22.14f, 2}, {25.1f, 3},  {28.05f, 4}, {29.53f, 5},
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
        Rgb{250, 250, 250},
        Rgb{0, 0, 255},
        Rgb{255, 0, 0},
        Rgb{200, 0, 0},
        Rgb{200, 0, 0},
        std::nullopt,
        std::nullopt,
        std::nullopt,
        Rgb{255, 255, 0},
        true,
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
    case ScheduleView::MonthlyPanel: return monthly;
    case ScheduleView::WeeklyView: return weekly;
    case ScheduleView::CalendarProgram: return calendar;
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

MonthGrid MonthGridMarks(ScheduleView view, int year, int month, const HolidayTable &table,
                         const QString &yasumi, QDate today)
{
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
    return grid;
}

std::array<DayMark, 7> WeekMarks(QDate weekStart, const HolidayTable &table, QDate today)
{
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
            DayMark &m = days[s.daysTo(date)];
            m.add(DayKind::Holiday);
            m.foreground = pal.holiday;
            m.holidayCaption = h.name;
        }
    }
    return days;
}

} // namespace kv
