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

// Which holidays a view marks: syuku.dat alone, as designed, or (KV.INI
// HOLIDAYRULES=1) the law's national holidays with syuku.dat's own days.
enum class HolidayRules { FileOnly, NationalLaw };
// The rules KV.INI's HOLIDAYRULES value asks for (1: the law's).
constexpr HolidayRules HolidayRulesFor(int holidayRulesKey)
{
    return holidayRulesKey == 1 ? HolidayRules::NationalLaw : HolidayRules::FileOnly;
}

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
// With NationalLaw: the equinox, else the law's holiday of d ("振替休日",
// "国民の休日" included), else the last of syuku.dat's own entries.
QString HolidayName(const HolidayTable &table, QDate d, HolidayRules rules = HolidayRules::FileOnly);

// The day of March of the vernal equinox in Japan's calendar, by the published
// approximation for 1900-2150 (the 21st outside those years).
int VernalEquinoxDay(int year);
bool IsVernalEquinox(QDate d);
QString VernalEquinoxName(); // "春分の日"

// The day of September of the autumn equinox, by the same published
// approximation (1900-2150; the 23rd outside those years).
int AutumnEquinoxDay(int year);

// ------------------------------------------- national holidays by the law
//
// Japan's national holidays as the law on national holidays gives them
// from 20 July 1948 on, with its changes over the years (the Happy Monday
// rules from 2000 and 2003, the holidays added, moved and renamed, the
// emperor's birthday moving with the era), the one-off days of special
// laws (1959, 1989, 1990, 1993, 2019, and the Olympic moves of 2020 and
// 2021), the substitute holiday (from 12 April 1973 the Monday after a
// holiday on a Sunday; from 2007 the first following day that is no
// holiday) and the citizens' holiday (from 27 December 1985 a day between
// two holidays). Both equinoxes by the published approximation. Nothing is
// looked up in a list of years: each month's days come from its rules.

enum class NationalHolidayKind : quint8 {
    None,
    Holiday, // a national holiday (国民の祝日), or a day a special law made one
    Substitute, // 振替休日
    Citizens, // 国民の休日
};

struct NationalHoliday
{
    NationalHolidayKind kind = NationalHolidayKind::None;
    QString name; // the holiday's name; "振替休日", "国民の休日"

    explicit operator bool() const { return kind != NationalHolidayKind::None; }
};

NationalHoliday NationalHolidayOn(QDate d);
// The kinds of count consecutive days from first (names left empty): one
// pass over the months they touch.
void NationalHolidayKinds(QDate first, int count, NationalHolidayKind *out);
// The name of the national holiday proper on d (not a substitute or
// citizens' holiday), or empty.
QString NationalHolidayName(QDate d);
// Whether a syuku.dat entry names one of the law's holidays (those entries
// are left to the rules when they are on; a user's own days stay).
bool IsNationalHolidayName(QStringView name);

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
    MonthlyPanel, // main program: day cells of the month grid
    WeeklyView, // main program: day numbers of the week
    CalendarProgram, // mesira: day boxes of the month grid
};

// The colours of one view. A view without a marking of some kind has no
// colour for it (std::nullopt).
struct DayPalette
{
    Rgb weekday;
    Rgb saturday;
    Rgb sunday;
    Rgb holiday; // also the substitute holiday
    Rgb vernalEquinox;
    std::optional<Rgb> otherMonth; // day number of a day of another month
    std::optional<Rgb> background; // the day's background before marking
    std::optional<Rgb> dayOffBackground; // weekly day off
    Rgb today; // a background, or the day number's colour (todayColoursNumber)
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
    bool inMonth = true; // month grids: the day belongs to the month shown
    bool visible = true; // month grids: cells 35 and 36 show only the 30th and 31st
    Rgb foreground; // the day number's colour
    std::optional<Rgb> background; // none where the view sets no background
    quint16 kinds = 0; // DayKind flags that apply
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
// With NationalLaw, every cell also gets the law's holiday of its own date
// (other months' days included), and syuku.dat's entries that name a
// national holiday are left out; the user's own entries mark as above.
MonthGrid MonthGridMarks(ScheduleView view, int year, int month, const HolidayTable &table, const QString &yasumi,
                         QDate today, HolidayRules rules = HolidayRules::FileOnly);

// The weekly view's day numbers for the seven days from weekStart (a Sunday;
// another day stands for the Sunday on or before it):
// weekday colours, vernal equinox, today (Sunday's number stays red), then the
// holidays of the week's years, without the substitute rule. Days off are not
// marked.
// With NationalLaw, the seven days also get the law's holidays (substitute
// and citizens' holidays included), as in the month grid.
std::array<DayMark, 7> WeekMarks(QDate weekStart, const HolidayTable &table, QDate today,
                                 HolidayRules rules = HolidayRules::FileOnly);

} // namespace kv
