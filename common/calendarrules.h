#pragma once
// What kind of day a date is, and how the schedule views colour it: the
// holiday list syuku.dat, the vernal equinox, the weekly days off, today,
// and the moon-phase picture of a day.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace kv {

// ------------------------------------------------------------- holidays

struct Holiday
{
    qint16 month = 0;
    qint16 day = 0;
    QString name;
};

// The entries of syuku.dat in file order: at most 30, ending before the first
// entry whose day reads 0 (so an empty or non-numeric line ends the table).
using HolidayTable = QList<Holiday>;

inline constexpr int kMaxHolidays = 30;
inline constexpr int kHolidayNameLength = 20;

// One holiday a line (CR LF or LF): characters 1-2 the month, 3-4 the day,
// read as numbers (leading spaces and zeros allowed, anything else reads 0),
// from character 5 the name, at most 20 characters.
HolidayTable ParseHolidayTable(const QByteArray &bytes);
// syuku.dat in programDir, matched without regard to letter case; a missing
// file gives an empty table.
HolidayTable LoadHolidayTable(const QString &programDir);

// True when some entry's date in year is d (callers pass the year they show).
// An entry that is no real date in that year (29 February of a common year)
// marks nothing.
bool IsHoliday(const HolidayTable &table, int year, QDate d);
// "春分の日" on the vernal equinox day; else the name of the last entry with
// d's month and day; else empty.
QString HolidayName(const HolidayTable &table, QDate d);

// The day of March of the vernal equinox in Japan's calendar, by the published
// approximation for 1900-2150 (the 21st outside those years).
int VernalEquinoxDay(int year);
bool IsVernalEquinox(QDate d);
QString VernalEquinoxName(); // "春分の日"

// YASUMI: seven characters, Sunday first; "0" marks a weekly day off.
bool IsDayOff(const QString &yasumi, QDate d);

// The moon-phase picture of d: 5 full disc, 4 nearly full, 3 gibbous, 2 about
// half, 1 crescent, 0 thin crescent; -1 for an invalid date.
int MoonPicture(QDate d);

// --------------------------------------------------------------- colours

// A colour as red, green and blue components.
struct Rgb
{
    quint8 r = 0;
    quint8 g = 0;
    quint8 b = 0;

    // A colour number as stored, blue in the high byte: 0x800000 is dark
    // blue (0, 0, 128), 0x00FFFF yellow.
    static constexpr Rgb fromColorNumber(quint32 n)
    {
        return Rgb{quint8(n & 0xFF), quint8((n >> 8) & 0xFF), quint8((n >> 16) & 0xFF)};
    }
    constexpr quint32 colorNumber() const { return quint32(r) | (quint32(g) << 8) | (quint32(b) << 16); }
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

enum class ScheduleView {
    MonthlyPanel,    // main program: day cells of the month grid
    WeeklyView,      // main program: day numbers of the week
    CalendarProgram, // mesira: day boxes of the month grid
};

// The colours of one view. A view without a marking of some kind has no
// colour for it (std::nullopt).
struct DayPalette
{
    Rgb weekday;
    Rgb saturday;
    Rgb sunday;
    Rgb holiday;       // also the substitute holiday
    Rgb vernalEquinox;
    std::optional<Rgb> otherMonth;       // day number of a day of another month
    std::optional<Rgb> background;       // the day's background before marking
    std::optional<Rgb> dayOffBackground; // weekly day off
    Rgb today;         // a background, or the day number's colour (todayColoursNumber)
    bool todayColoursNumber = false;
};

const DayPalette &DayPaletteFor(ScheduleView view);

// ------------------------------------------------------------ day marks

// The kinds of day that apply to a date (several may).
enum class DayKind : quint16 {
    Weekday = 0x0001,
    Saturday = 0x0002,
    Sunday = 0x0004,
    OtherMonth = 0x0008,
    DayOff = 0x0010,
    VernalEquinox = 0x0020,
    Today = 0x0040,
    Holiday = 0x0080,
    SubstituteHoliday = 0x0100,
};

struct DayMark
{
    QDate date;
    bool inMonth = true;   // month grids: the day belongs to the month shown
    bool visible = true;   // month grids: cells 35 and 36 show only the 30th and 31st
    Rgb foreground;        // the day number's colour
    std::optional<Rgb> background; // none where the view sets no background
    quint16 kinds = 0;     // DayKind flags that apply
    // Calendar program: the holiday label under the day number, the entry's
    // name or "  振替休日"; a later entry for the same day replaces it.
    QString holidayCaption;

    bool is(DayKind k) const { return (kinds & quint16(k)) != 0; }
    void add(DayKind k) { kinds |= quint16(k); }
};

inline constexpr int kMonthGridCells = 37;

struct MonthGrid
{
    int year = 0;
    int month = 0;
    QDate gridStart; // the Sunday on or before the 1st: the date of cell 0
    std::array<DayMark, kMonthGridCells> cells;
    int todayCell = -1; // the cell that shows today, or -1
};

// The Sunday on or before the 1st of the month.
QDate MonthGridStart(int year, int month);
// The Sunday on or before d.
QDate WeekStartOf(QDate d);

// The marking of a month grid for the monthly panel or the calendar program,
// in the order the views apply it: background, colour by month and weekday,
// day-off background, vernal equinox, today; then the holidays of the year
// shown (only that year), a holiday on a Sunday also marking the next cell.
// today comes from the caller (kv::Clock::today()).
MonthGrid MonthGridMarks(ScheduleView view, int year, int month, const HolidayTable &table,
                         const QString &yasumi, QDate today);

// The weekly view's day numbers for the seven days from weekStart (a Sunday;
// another day stands for the Sunday on or before it):
// weekday colours, vernal equinox, today (Sunday's number stays red), then the
// holidays of the week's years, without the substitute rule. Days off are not
// marked.
std::array<DayMark, 7> WeekMarks(QDate weekStart, const HolidayTable &table, QDate today);

} // namespace kv
