/*
 * Turns calendar dates into Japanese lunisolar dates and their rokuyo, computing the new moons and
 * the Sun's longitude itself. LunarDates takes a year's table from yearTable, which has buildYear
 * lay out the months between two winter solstices and caches the result under a mutex. The
 * astronomy works in fractional Julian Days, but months and terms are compared as whole JST days,
 * through jstDay. A date outside the supported years comes out with month 0, which LunarDateOf and
 * LunarDayLabel read as no date.
 */
#include "common/lunisolar.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
// These bounds apply to the dates asked for. The tables reach further: 1700 needs the solstice of
// 1699, and the end of 2199 the table of 2200.
constexpr int kFirstYear = 1700;
constexpr int kLastYear = 2199;

double sinDeg(double d)
{
    return std::sin(d * kRad);
}
double cosDeg(double d)
{
    return std::cos(d * kRad);
}

double normDeg(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// The Julian Day of a decimal year, near enough to pick ΔT and a starting guess.
double decimalYearOf(double jd)
{
    return 2000.0 + (jd - 2451544.5) / 365.2425;
}

// The JST calendar day (as a Julian Day Number) on which a UT instant falls.
qint64 jstDay(double jdUT)
{
    // A Julian Day begins at noon, so 0.5 moves its start to midnight and 9/24 moves that to JST.
    // 15:00 UT on 1 January 2000 is 2451545.125, which gives 2451546 and so falls on 2 January.
    return qint64(std::floor(jdUT + 0.5 + 9.0 / 24.0));
}

} // namespace

namespace lunisolar {

// The seconds by which Terrestrial Time is ahead of UT in decimal year y; callers divide by 86400
// for days. The spans are tested in rising order, so each needs only its upper bound.
double DeltaT(double y)
{
    // Espenak and Meeus, "Five Millennium Canon of Solar Eclipses" (2006).
    if (y < 1700) {
        const double u = (y - 1820) / 100;
        return -20 + 32 * u * u;
    }
    if (y < 1800) {
        const double t = y - 1700;
        return 8.83 + 0.1603 * t - 0.0059285 * t * t + 0.00013336 * t * t * t - std::pow(t, 4) / 1174000;
    }
    if (y < 1860) {
        const double t = y - 1800;
        return 13.72 - 0.332447 * t + 0.0068612 * t * t + 0.0041116 * std::pow(t, 3) - 0.00037436 * std::pow(t, 4)
               + 0.0000121272 * std::pow(t, 5) - 0.0000001699 * std::pow(t, 6) + 0.000000000875 * std::pow(t, 7);
    }
    if (y < 1900) {
        const double t = y - 1860;
        return 7.62 + 0.5737 * t - 0.251754 * t * t + 0.01680668 * std::pow(t, 3) - 0.0004473624 * std::pow(t, 4)
               + std::pow(t, 5) / 233174;
    }
    if (y < 1920) {
        const double t = y - 1900;
        return -2.79 + 1.494119 * t - 0.0598939 * t * t + 0.0061966 * std::pow(t, 3) - 0.000197 * std::pow(t, 4);
    }
    if (y < 1941) {
        const double t = y - 1920;
        return 21.20 + 0.84493 * t - 0.076100 * t * t + 0.0020936 * std::pow(t, 3);
    }
    if (y < 1961) {
        const double t = y - 1950;
        return 29.07 + 0.407 * t - t * t / 233 + std::pow(t, 3) / 2547;
    }
    if (y < 1986) {
        const double t = y - 1975;
        return 45.45 + 1.067 * t - t * t / 260 - std::pow(t, 3) / 718;
    }
    if (y < 2005) {
        const double t = y - 2000;
        return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * std::pow(t, 3) + 0.000651814 * std::pow(t, 4)
               + 0.00002373599 * std::pow(t, 5);
    }
    if (y < 2050) {
        const double t = y - 2000;
        return 62.92 + 0.32217 * t + 0.005589 * t * t;
    }
    const double u = (y - 1820) / 100;
    // The last term vanishes at 2150, where the two formulas meet. At 2050 the sum is 149.28 -
    // 56.28 = 93.0, which the polynomial above also reaches.
    if (y < 2150)
        return -20 + 32 * u * u - 0.5628 * (2150 - y);
    return -20 + 32 * u * u;
}

// k must be a whole number: 0 is the new moon of 6 January 2000, and negative values go back from
// there. The mean moment comes first, then the periodic corrections in days.
double NewMoonUT(double k)
{
    const double T = k / 1236.85;
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    double jde = 2451550.09766 + 29.530588861 * k + 0.00015437 * T2 - 0.000000150 * T3 + 0.00000000073 * T4;
    // E follows the slow change in the eccentricity of the Earth's orbit and scales the larger
    // terms that contain the Sun's anomaly M, squared for 2 * M.
    const double E = 1 - 0.002516 * T - 0.0000074 * T2;
    const double M = 2.5534 + 29.10535670 * k - 0.0000014 * T2 - 0.00000011 * T3;
    const double Mp = 201.5643 + 385.81693528 * k + 0.0107582 * T2 + 0.00001238 * T3 - 0.000000058 * T4;
    const double F = 160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T3 + 0.000000011 * T4;
    const double Om = 124.7746 - 1.56375588 * k + 0.0020672 * T2 + 0.00000215 * T3;

    jde += -0.40720 * sinDeg(Mp) + 0.17241 * E * sinDeg(M) + 0.01608 * sinDeg(2 * Mp) + 0.01039 * sinDeg(2 * F)
           + 0.00739 * E * sinDeg(Mp - M) - 0.00514 * E * sinDeg(Mp + M) + 0.00208 * E * E * sinDeg(2 * M)
           - 0.00111 * sinDeg(Mp - 2 * F) - 0.00057 * sinDeg(Mp + 2 * F) + 0.00056 * E * sinDeg(2 * Mp + M)
           - 0.00042 * sinDeg(3 * Mp) + 0.00042 * E * sinDeg(M + 2 * F) + 0.00038 * E * sinDeg(M - 2 * F)
           - 0.00024 * E * sinDeg(2 * Mp - M) - 0.00017 * sinDeg(Om) - 0.00007 * sinDeg(Mp + 2 * M)
           + 0.00004 * sinDeg(2 * Mp - 2 * F) + 0.00004 * sinDeg(3 * M) + 0.00003 * sinDeg(Mp + M - 2 * F)
           + 0.00003 * sinDeg(2 * Mp + 2 * F) - 0.00003 * sinDeg(Mp + M + 2 * F) + 0.00003 * sinDeg(Mp - M + 2 * F)
           - 0.00002 * sinDeg(Mp - M - 2 * F) - 0.00002 * sinDeg(3 * Mp + M) + 0.00002 * sinDeg(4 * Mp);

    // The planetary arguments.
    static constexpr std::array<std::array<double, 3>, 14> kPlanetary{{
        {299.77, 0.107408, 325},
        {251.88, 0.016321, 165},
        {251.83, 26.651886, 164},
        {349.42, 36.412478, 126},
        {84.66, 18.206239, 110},
        {141.74, 53.303771, 62},
        {207.14, 2.453732, 60},
        {154.84, 7.306860, 56},
        {34.52, 27.261239, 47},
        {207.19, 0.121824, 42},
        {291.34, 1.844379, 40},
        {161.72, 24.198154, 37},
        {239.56, 25.513099, 35},
        {331.55, 3.592518, 23},
    }};
    // Each row is a phase and a rate per lunation in degrees, then an amplitude in millionths of a
    // day. Only the first row has a T2 part, so it must stay first.
    for (std::size_t i = 0; i < kPlanetary.size(); ++i) {
        double a = kPlanetary[i][0] + kPlanetary[i][1] * k;
        if (i == 0)
            a -= 0.009173 * T2;
        jde += kPlanetary[i][2] * 1e-6 * sinDeg(a);
    }
    return jde - DeltaT(decimalYearOf(jde)) / 86400.0;
}

// jde is Terrestrial Time. The equation of centre C turns the mean longitude into the true one;
// nutation and aberration, both in arcseconds and so divided by 3600, make it apparent.
double ApparentSolarLongitude(double jde)
{
    const double T = (jde - 2451545.0) / 36525.0;
    const double L0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double M = 357.52911 + 35999.05029 * T - 0.0001537 * T * T;
    const double e = 0.016708634 - 0.000042037 * T - 0.0000001267 * T * T;
    const double C = (1.914602 - 0.004817 * T - 0.000014 * T * T) * sinDeg(M)
                     + (0.019993 - 0.000101 * T) * sinDeg(2 * M) + 0.000289 * sinDeg(3 * M);
    const double trueLongitude = L0 + C;
    const double nu = M + C;
    const double R = 1.000001018 * (1 - e * e) / (1 + e * cosDeg(nu));
    // Nutation in longitude (the main terms of ch. 22) and the aberration.
    const double Om = 125.04452 - 1934.136261 * T;
    const double Ls = 280.4665 + 36000.7698 * T;
    const double Lm = 218.3165 + 481267.8813 * T;
    const double dPsi
        = (-17.20 * sinDeg(Om) - 1.32 * sinDeg(2 * Ls) - 0.23 * sinDeg(2 * Lm) + 0.21 * sinDeg(2 * Om)) / 3600.0;
    const double aberration = -20.4898 / 3600.0 / R;
    return normDeg(trueLongitude + dPsi + aberration);
}

double SolarLongitudeUT(double deg, double jdUTGuess)
{
    double jd = jdUTGuess;
    for (int i = 0; i < 8; ++i) {
        const double jde = jd + DeltaT(decimalYearOf(jd)) / 86400.0;
        double diff = deg - ApparentSolarLongitude(jde);
        // Takes the short way round: target 0 with the Sun at 359 gives 1 degree forward, not 359
        // back. The guess must therefore lie within half a year of the wanted crossing.
        diff = std::remainder(diff, 360.0);
        const double step = diff * 365.2422 / 360.0;
        jd += step;
        // The step assumes the Sun's mean speed, so it is repeated until it falls below 1e-7 day,
        // about 0.009 seconds.
        if (std::abs(step) < 1e-7)
            break;
    }
    return jd;
}

} // namespace lunisolar

namespace {

// The months from the winter-solstice month that begins in December of
// year - 1 (or late November) up to the next one, which is not included.
struct YearTable
{
    int count = 0; // 12 or 13 months
    std::array<qint64, 14> start{}; // JST day of each month's first day; start[count] ends the last
    std::array<qint8, 13> number{};
    std::array<bool, 13> leap{};
    std::array<qint16, 13> lunarYear{};
};

// The lunation whose new moon falls on or before the JST day jdn (the last one).
double lunationOnOrBefore(qint64 jdn)
{
    // The mean lunation is only a first estimate, since a true new moon strays from it by hours.
    // The loops settle it on JST days; a new moon on jdn itself counts.
    double k = std::floor((double(jdn) - 2451550.5) / 29.530588861);
    while (jstDay(lunisolar::NewMoonUT(k + 1)) <= jdn)
        k += 1;
    while (jstDay(lunisolar::NewMoonUT(k)) > jdn)
        k -= 1;
    return k;
}

qint64 winterSolsticeDay(int year)
{
    return jstDay(lunisolar::SolarLongitudeUT(270.0, QDate(year, 12, 22).toJulianDay() - 0.5));
}

YearTable buildYear(int year)
{
    YearTable t;
    const double k0 = lunationOnOrBefore(winterSolsticeDay(year - 1));
    const double k1 = lunationOnOrBefore(winterSolsticeDay(year));
    t.count = int(k1 - k0);
    // The extra start is the first day of the next year's table, so the tables of two years meet
    // without a gap.
    for (int i = 0; i <= t.count; ++i)
        t.start[i] = jstDay(lunisolar::NewMoonUT(k0 + i));

    int leapIndex = -1;
    // Besides the solstice month there are 12 months for 11 terms, so at least one has none, and
    // the first such month is the leap month. In a span of 12 months none is leap, even if one
    // lacks a term.
    if (t.count == 13) {
        // The principal terms between the two solstices: 300°, 330°, ... 240°.
        std::array<qint64, 11> terms{};
        const double solstice = lunisolar::SolarLongitudeUT(270.0, QDate(year - 1, 12, 22).toJulianDay() - 0.5);
        for (int j = 0; j < 11; ++j)
            terms[j] = jstDay(lunisolar::SolarLongitudeUT(normDeg(300.0 + 30.0 * j), solstice + 30.44 * (j + 1)));
        for (int i = 1; i < t.count && leapIndex < 0; ++i) {
            bool hasTerm = false;
            for (qint64 term : terms)
                hasTerm = hasTerm || (term >= t.start[i] && term < t.start[i + 1]);
            if (!hasTerm)
                leapIndex = i;
        }
    }
    int number = 11;
    bool seenFirst = false;
    for (int i = 0; i < t.count; ++i) {
        // A leap month repeats the number before it: with leapIndex 5 the numbers run 11, 12, 1,
        // 2, 3, 3, 4 and on to 10. Months ahead of month 1 still belong to lunar year - 1.
        if (i > 0 && i != leapIndex)
            number = number % 12 + 1;
        t.number[i] = qint8(number);
        t.leap[i] = i == leapIndex;
        if (number == 1 && !t.leap[i])
            seenFirst = true;
        t.lunarYear[i] = qint16(seenFirst ? year : year - 1);
    }
    return t;
}

// A small table per year, computed on demand and shared by the views: the
// astronomy of a year does not change between user actions.
YearTable yearTable(int year)
{
    static std::mutex mutex;
    static std::map<int, YearTable> tables;
    // The lock is held while a year is built, so two threads do not compute it twice. The table is
    // returned as a copy, which a later erase cannot touch.
    std::lock_guard lock(mutex);
    auto it = tables.find(year);
    if (it != tables.end())
        return it->second;
    if (tables.size() >= 64)
        tables.erase(tables.begin());
    return tables.emplace(year, buildYear(year)).first->second;
}

} // namespace

void LunarDates(QDate first, int count, LunarDate *out)
{
    if (count <= 0)
        return;
    int year = 0;
    YearTable table;
    for (int n = 0; n < count; ++n) {
        const QDate d = first.addDays(n);
        out[n] = LunarDate{};
        if (!d.isValid() || d.year() < kFirstYear || d.year() > kLastYear)
            continue;
        const qint64 jdn = d.toJulianDay();
        // The table is kept from day to day and changed when a date leaves it. The one for 2000
        // stops where the month of 26 November begins, so 31 December 2000 needs the one for 2001.
        if (year == 0 || jdn < table.start[0] || jdn >= table.start[table.count]) {
            year = d.year();
            table = yearTable(year);
            if (jdn >= table.start[table.count])
                table = yearTable(++year);
        }
        int i = table.count - 1;
        while (i > 0 && table.start[i] > jdn)
            --i;
        out[n] = LunarDate{table.lunarYear[i], table.number[i], int(jdn - table.start[i]) + 1, table.leap[i]};
    }
}

std::optional<LunarDate> LunarDateOf(QDate d)
{
    LunarDate l;
    LunarDates(d, 1, &l);
    if (l.month == 0)
        return std::nullopt;
    return l;
}

Rokuyo RokuyoOf(const LunarDate &d)
{
    // The leap flag plays no part. Month 1, day 1 gives 2, which is 先勝 in the names below; their
    // order must follow this remainder.
    return Rokuyo((d.month + d.day) % 6);
}

QString RokuyoName(Rokuyo r)
{
    static const char16_t *const names[] = {u"大安", u"赤口", u"先勝", u"友引", u"先負", u"仏滅"};
    return QString::fromUtf16(names[int(r)]);
}

QString LunarDateText(const LunarDate &d)
{
    QString s = d.leap ? QStringLiteral("閏") : QString();
    return s + QString::number(d.month) + QLatin1Char('/') + QString::number(d.day);
}

QString LunarDayLabel(const LunarDate &d, int rokuyoKey)
{
    // Key 1 gives the name alone, and a higher key adds the date, as in 先勝 1/1.
    if (rokuyoKey <= 0 || d.month == 0)
        return QString();
    if (rokuyoKey == 1)
        return RokuyoName(RokuyoOf(d));
    return RokuyoName(RokuyoOf(d)) + QLatin1Char(' ') + LunarDateText(d);
}

} // namespace kv
