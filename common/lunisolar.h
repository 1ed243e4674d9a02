#pragma once
// The old Japanese calendar (旧暦) and the six-day cycle (六曜) of a day.
//
// Months are reckoned as Japan's calendar has defined them since the Tenpō
// reform: a month begins on the day, in Japan Standard Time, of the
// astronomical new moon; a month is numbered by the principal term (中気,
// the sun at a multiple of 30° of apparent longitude) that falls on one of
// its days, the month of the winter solstice being the eleventh; between
// two winter-solstice months that hold thirteen months, the first month
// after the first of them without a principal term is the leap month and
// repeats the number of the month before it. Where a rule of the Tenpō
// reform alone would leave the months undetermined (2033-2034: no month
// could hold both the autumn equinox as the eighth and the solstice as the
// eleventh), this rule gives a leap eleventh month in 2033, which is what
// the published almanacs of Japan have adopted.
//
// New moons by the series of Meeus, Astronomical Algorithms ch. 49, the
// sun's apparent longitude by ch. 25 with nutation and aberration, and
// Universal Time from Terrestrial Time by the Espenak-Meeus polynomials for
// ΔT. Valid, and checked day by day, for 1900-2100.
//
// Dates where a new moon or a principal term falls within minutes of
// midnight JST are decided by the computed instant alone (the day on which
// the instant falls, in JST): no table of exceptions. The sun's longitude
// is good to a few minutes, the new moons to seconds; the tests list the
// close cases of 1900-2100 and check that no month of those years moves.

#include <QDate>
#include <QString>

#include <optional>

namespace kv {

struct LunarDate
{
    int year = 0; // the lunisolar year: the Gregorian year its first month begins in
    int month = 0; // 1-12
    int day = 0; // 1-30
    bool leap = false; // 閏月: a month that repeats the number of the one before it

    friend bool operator==(const LunarDate &, const LunarDate &) = default;
};

enum class Rokuyo : quint8 { Taian, Shakko, Sensho, Tomobiki, Senbu, Butsumetsu };

// The old-calendar date of d (JST days), or nothing outside 1700-2199.
std::optional<LunarDate> LunarDateOf(QDate d);
// count consecutive days from first, one lookup of the year tables for all
// of them; days outside the range above get a LunarDate of all zeros.
void LunarDates(QDate first, int count, LunarDate *out);

// (month + day) mod 6: 0 大安, 1 赤口, 2 先勝, 3 友引, 4 先負, 5 仏滅.
Rokuyo RokuyoOf(const LunarDate &d);
// "大安", "赤口", "先勝", "友引", "先負", "仏滅"
QString RokuyoName(Rokuyo r);
// The old-calendar date as a day label shows it: "4/3", a leap month "閏4/3".
QString LunarDateText(const LunarDate &d);
// The label of a day under the KV.INI ROKUYO key: 1 the 六曜, 2 the 六曜 and
// the old-calendar date; 0 (or a day out of range) an empty text.
QString LunarDayLabel(const LunarDate &d, int rokuyoKey);

// The astronomy underneath, for the checks that compare it with another
// computation. Julian Days in Universal Time.
namespace lunisolar {
// The new moon of lunation k (k = 0: 6 January 2000), UT.
double NewMoonUT(double k);
// The sun's apparent geocentric longitude in degrees [0, 360) at a Julian
// Ephemeris Day.
double ApparentSolarLongitude(double jde);
// The instant (UT) near jdUTGuess when the sun's apparent longitude is deg.
double SolarLongitudeUT(double deg, double jdUTGuess);
// ΔT = TT - UT in seconds for a decimal year.
double DeltaT(double decimalYear);
} // namespace lunisolar

} // namespace kv
