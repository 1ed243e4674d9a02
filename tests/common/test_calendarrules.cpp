/*
 * Checks the calendar's marking rules with Qt Test: how a holiday table is parsed from bytes,
 * which dates count as holiday, equinox or day off, which moon picture a date gets, and what
 * flags, colours and captions the month grids and the week carry. Small helpers build holiday
 * tables, either from fixture files or from literals written in the test, and these go into the
 * functions under test together with a year, a day-off string and a "today". An invalid QDate
 * stands for "no today", so results do not depend on the clock. Tests build their own tables and
 * share no mutable state, so they can run singly or in another order.
 */
#include "common/calendarrules.h"
#include "common/textfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

QString fixture(const char *name)
{
    // KV_FIXTURE_DIR must be a string literal supplied as a macro, because it is joined to "/" at
    // compile time.
    return QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1String(name);
}

HolidayTable fixtureTable(const char *name)
{
    // An unreadable fixture turns into empty bytes and so into an empty table. The callers compare
    // size() before they index; a failing QCOMPARE returns from the test, so a missing file shows
    // up as a wrong size and not as an out-of-range access.
    return ParseHolidayTable(readWholeFile(fixture(name)).value_or(QByteArray()));
}

HolidayTable table(std::initializer_list<Holiday> entries)
{
    return HolidayTable(entries);
}

Holiday holiday(int m, int d, const char *utf8)
{
    // The explicit casts are needed because brace initialisation rejects narrowing from int to
    // qint16.
    return Holiday{qint16(m), qint16(d), QString::fromUtf8(utf8)};
}

constexpr Rgb rgb(int r, int g, int b)
{
    return Rgb{quint8(r), quint8(g), quint8(b)};
}

// One character per weekday, Sunday first; '0' marks a day off. Seven ones therefore mean no day
// off, which keeps backgrounds plain in the tests that look at foreground colours and holidays.
const char *const kWorkdays = "1111111";

} // namespace

// Lets Rgb travel through the QVariant-based test table, as the "colour" column of todayInTheWeek
// needs.
Q_DECLARE_METATYPE(kv::Rgb)

namespace QTest {
// QCOMPARE calls this to print both colours when they differ. The result must come from qstrdup,
// since Qt Test releases the string with delete[]; returning text.constData() itself would leave a
// dangling pointer.
template<> char *toString(const Rgb &c)
{
    const QByteArray text = QByteArray::number(c.r) + ", " + QByteArray::number(c.g) + ", " + QByteArray::number(c.b);
    return qstrdup(text.constData());
}
} // namespace QTest

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot whose
// name ends in _data is not a test: it runs before its namesake and fills the rows, and the
// namesake then runs once per row. Renaming one of a pair without the other breaks that link.
class TestCalendarRules : public QObject
{
    Q_OBJECT
private slots:
    void holidayFileLimits();
    void emptyLineEndsTheTable();
    void numbersNamesAndLineEnds();
    void garbageNeverCrashes();
    void holidayFileFoundWithoutCase();
    void holidayNames_data();
    void holidayNames();
    void holidaysOfTheYearShown();

    void vernalEquinoxDay_data();
    void vernalEquinoxDay();
    void vernalEquinoxDates_data();
    void vernalEquinoxDates();
    void daysOff_data();
    void daysOff();
    void moonPicture_data();
    void moonPicture();
    void moonPictureAlwaysInRange();

    void colourNumbersStoreBlueHigh();
    void weekdayColoursOfTheMonthlyPanel();
    void sundayHolidayColoursTheMonday();
    void decemberGridLeavesNextJanuaryUnmarked();
    void holidayOnAnotherMonthsDayShowsAsHoliday();
    void laterEntryReplacesTheCaption();
    void daysOffAndToday();
    void vernalEquinoxInTheGrid();
    void sixthRowShowsOnlyForLongMonths_data();
    void sixthRowShowsOnlyForLongMonths();

    void weekIntoANewYearMarksFirstJanuary();
    void weekHasNoSubstituteAndNoDaysOff();
    void todayInTheWeek_data();
    void todayInTheWeek();
};

// ------------------------------------------------------------- holidays

void TestCalendarRules::holidayFileLimits()
{
    const HolidayTable t = fixtureTable("syuku_32.dat");
    // The table stops at 30 entries although the fixture holds 32.
    QCOMPARE(t.size(), 30);
    QCOMPARE(t.first().month, 1);
    QCOMPARE(t.first().day, 1);
    QCOMPARE(t.first().name, QString::fromUtf8("休日01"));
    QCOMPARE(t.last().name, QString::fromUtf8("休日30"));
    // Entries 31 and 32 of the file (3 and 4 February) are never read.
    QVERIFY(IsHoliday(t, 2024, QDate(2024, 2, 2)));
    QVERIFY(!IsHoliday(t, 2024, QDate(2024, 2, 3)));
    QVERIFY(!IsHoliday(t, 2024, QDate(2024, 2, 4)));
}

void TestCalendarRules::emptyLineEndsTheTable()
{
    const HolidayTable t = fixtureTable("syuku_gap.dat");
    QCOMPARE(t.size(), 2);
    QCOMPARE(t[1].name, QString::fromUtf8("建国記念の日"));
    // The absence is checked twice, through the lookup for a single date and through the flags of
    // the whole May grid, since both must respect the shortened table.
    QVERIFY(!IsHoliday(t, 2024, QDate(2024, 5, 3)));
    const MonthGrid may
        = MonthGridMarks(ScheduleView::MonthlyPanel, 2024, 5, t, QString::fromLatin1(kWorkdays), QDate());
    for (const DayMark &c : may.cells)
        QVERIFY(!c.is(DayKind::Holiday));
}

void TestCalendarRules::numbersNamesAndLineEnds()
{
    const HolidayTable t = fixtureTable("syuku_mixed.dat");
    QCOMPARE(t.size(), 6); // the garbage line ends it: 3 November is never read
    QCOMPARE(t[0].month, 1);
    QCOMPARE(t[0].day, 1);
    QCOMPARE(t[0].name, QString::fromUtf8("元日"));
    QCOMPARE(t[1].day, 15);
    QCOMPARE(t[2].month, 5); // " 503": month " 5", day "03"
    QCOMPARE(t[2].day, 3);
    // Twenty characters, the longest name that garbageNeverCrashes accepts.
    QCOMPARE(t[3].name, QString::fromUtf8("一二三四五六七八九十一二三四五六七八九十"));
    QVERIFY(!IsHoliday(t, 2024, QDate(2024, 11, 3)));

    // CR LF and LF read alike; the names never keep a CR.
    const HolidayTable crlf = ParseHolidayTable(QByteArray("0101New Year\r\n0211Foundation\r\n"));
    // An entry is two characters of month, two of day, then the name: "0101New Year" gives month
    // 1, day 1 and "New Year".
    QCOMPARE(crlf.size(), 2);
    QCOMPARE(crlf[0].name, QStringLiteral("New Year"));
    QCOMPARE(crlf[1].name, QStringLiteral("Foundation"));
    QVERIFY(ParseHolidayTable(QByteArray()).isEmpty());

    // A month that does not read keeps the entry (it marks nothing); only
    // the day ends the table.
    const HolidayTable noMonth = ParseHolidayTable(QByteArray("xx12a\r\n0101b\r\n"));
    // "xx12a" has month "xx", which reads as 0, and day "12". No date has month 0, so the entry
    // stays without effect and the following line is still read.
    QCOMPARE(noMonth.size(), 2);
    QCOMPARE(noMonth[0].month, 0);
    QCOMPARE(noMonth[0].day, 12);
}

void TestCalendarRules::garbageNeverCrashes()
{
    // The fixed seed makes the 500 inputs the same on every run, so a failure can be reproduced.
    QRandomGenerator rng(1997);
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 299, so empty input can occur too. The uninitialised buffer is
        // fine because the loop below writes every byte before the parser sees it.
        QByteArray bytes(int(rng.bounded(300)), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        const HolidayTable t = ParseHolidayTable(bytes);
        QVERIFY(t.size() <= 30);
        for (const Holiday &h : t) {
            // A day that reads as 0 ends the table, so no stored entry may have one.
            QVERIFY(h.day != 0);
            QVERIFY(h.name.size() <= 20);
        }
        // Whatever the entries read, the grids are built.
        MonthGridMarks(ScheduleView::CalendarProgram, 2024, 1 + round % 12, t, QStringLiteral("0"), QDate(2024, 1, 1));
        // 29 December 2024 is a Sunday and its week runs to 4 January 2025, so the garbage entries
        // also meet the case of a week that spans two years.
        WeekMarks(QDate(2024, 12, 29), t, QDate());
    }
    // Numbers as large as two digits can write, and 29 February of a common year.
    const HolidayTable odd = ParseHolidayTable("9999nowhere\r\n0229leap\r\n0000end\r\n");
    // "9999" has a nonzero day and is kept, as is "0229"; "0000" has day 0 and ends the table,
    // which leaves two.
    QCOMPARE(odd.size(), 2);
    // In a common year 29 February must match nothing; it must not roll over to 1 March.
    QVERIFY(!IsHoliday(odd, 2023, QDate(2023, 3, 1)));
    QVERIFY(IsHoliday(odd, 2024, QDate(2024, 2, 29)));
    // March 2023 begins on a Wednesday, so its grid also shows the last days of February, and
    // neither those nor 1 March may be marked. The equinox on 21 March does not disturb the check,
    // because it has its own DayKind and is not flagged Holiday.
    const MonthGrid march = MonthGridMarks(ScheduleView::MonthlyPanel, 2023, 3, odd, QString(), QDate());
    for (const DayMark &c : march.cells)
        QVERIFY(!c.is(DayKind::Holiday));
}

void TestCalendarRules::holidayFileFoundWithoutCase()
{
    QTemporaryDir dir;
    // Without a holiday file the result is an empty table. The same path is loaded again after the
    // copy and must then give two entries, so the empty result must not be remembered.
    QVERIFY(LoadHolidayTable(dir.path()).isEmpty());
    QVERIFY(QFile::copy(fixture("syuku_gap.dat"), dir.filePath(QStringLiteral("SYUKU.DAT"))));
    QCOMPARE(LoadHolidayTable(dir.path()).size(), 2);
}

void TestCalendarRules::holidayNames_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");
    // The expected name is that of the later entry: when two entries share a date, the last one in
    // the table wins.
    QTest::addRow("the later of two entries for one date") << QDate(2024, 5, 5) << QString::fromUtf8("子供の日");
    QTest::addRow("vernal equinox before any entry") << QDate(2024, 3, 20) << QString::fromUtf8("春分の日");
    QTest::addRow("an entry's name in any year") << QDate(1999, 1, 15) << QString::fromUtf8("成人の日");
    // 5 May 2024 is a Sunday with an entry, so a month grid would treat Monday 6 May as a
    // substitute holiday. HolidayName does not apply that rule and gives an empty name.
    QTest::addRow("a day without holiday") << QDate(2024, 5, 6) << QString();
}

void TestCalendarRules::holidayNames()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    HolidayTable t = fixtureTable("syuku_mixed.dat");
    // Being appended last, this entry would beat other entries for 20 March. The 2024 row still
    // expects the equinox name, which shows that the equinox is decided before the table is
    // consulted.
    t.append(holiday(3, 20, "not this"));
    QCOMPARE(HolidayName(t, date), name);
}

void TestCalendarRules::holidaysOfTheYearShown()
{
    const HolidayTable t = table({holiday(1, 1, "元日")});
    // The second argument is the year being shown, and a date outside it does not match. Entries
    // hold no year, so 1 January 2027 is a holiday when 2027 is shown but not when 2026 is.
    QVERIFY(IsHoliday(t, 2027, QDate(2027, 1, 1)));
    QVERIFY(!IsHoliday(t, 2026, QDate(2027, 1, 1)));
    QVERIFY(!IsHoliday(t, 2027, QDate(2027, 1, 2)));
    QVERIFY(!IsHoliday(t, 2027, QDate()));
}

// ------------------------------------------------------ vernal equinox

void TestCalendarRules::vernalEquinoxDay_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("day");
    // Years outside 1900 to 2150 are expected to give the 21st. Inside that span the day varies
    // between 20 and 22, and the runs of neighbouring years (1996 to 1998, 2023 to 2026) catch a
    // result that is off by one year.
    QTest::addRow("1899, before the published years") << 1899 << 21;
    QTest::addRow("1900") << 1900 << 21;
    QTest::addRow("1903") << 1903 << 22;
    QTest::addRow("1960") << 1960 << 20;
    QTest::addRow("1979") << 1979 << 21;
    QTest::addRow("1980") << 1980 << 20;
    QTest::addRow("1996") << 1996 << 20;
    QTest::addRow("1997") << 1997 << 20;
    QTest::addRow("1998") << 1998 << 21;
    QTest::addRow("2023") << 2023 << 21;
    QTest::addRow("2024") << 2024 << 20;
    QTest::addRow("2025") << 2025 << 20;
    QTest::addRow("2026") << 2026 << 20;
    QTest::addRow("2099") << 2099 << 20;
    QTest::addRow("2100") << 2100 << 20;
    QTest::addRow("2101") << 2101 << 21;
    QTest::addRow("2150") << 2150 << 21;
    QTest::addRow("2151, after the published years") << 2151 << 21;
}

void TestCalendarRules::vernalEquinoxDay()
{
    QFETCH(int, year);
    QFETCH(int, day);
    QCOMPARE(VernalEquinoxDay(year), day);
}

void TestCalendarRules::vernalEquinoxDates_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("equinox");
    QTest::addRow("20 March 1997") << QDate(1997, 3, 20) << true;
    QTest::addRow("21 March 1998") << QDate(1998, 3, 21) << true;
    QTest::addRow("20 March 1998") << QDate(1998, 3, 20) << false;
    QTest::addRow("20 March 2025") << QDate(2025, 3, 20) << true;
    QTest::addRow("21 March 2025") << QDate(2025, 3, 21) << false;
    // The day number fits the 2025 equinox but the month does not, so a check of the day alone
    // would fail here.
    QTest::addRow("20 April 2025") << QDate(2025, 4, 20) << false;
    QTest::addRow("invalid") << QDate() << false;
}

void TestCalendarRules::vernalEquinoxDates()
{
    QFETCH(QDate, date);
    QFETCH(bool, equinox);
    QCOMPARE(IsVernalEquinox(date), equinox);
    // With an empty table the name can only come from the equinox rule, so HolidayName must agree
    // with IsVernalEquinox on every row, the invalid date included.
    QCOMPARE(HolidayName(HolidayTable(), date) == QString::fromUtf8("春分の日"), equinox);
}

// ------------------------------------------------------ days off, moon

void TestCalendarRules::daysOff_data()
{
    QTest::addColumn<QString>("yasumi");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("off");
    // The setting is indexed from Sunday = 0: 2 June 2024 is a Sunday and reads character 0,
    // Wednesday 5 June reads character 3, Saturday 8 June reads character 6.
    QTest::addRow("Sunday off") << QStringLiteral("0111110") << QDate(2024, 6, 2) << true;
    QTest::addRow("Saturday off") << QStringLiteral("0111110") << QDate(2024, 6, 8) << true;
    QTest::addRow("Monday works") << QStringLiteral("0111110") << QDate(2024, 6, 3) << false;
    QTest::addRow("Wednesday off") << QStringLiteral("1110111") << QDate(2024, 6, 5) << true;
    // Saturday needs character 6 but "00" ends at character 1. A missing character counts as a
    // working day, and the same holds for the empty setting.
    QTest::addRow("a short setting marks nothing past its end") << QStringLiteral("00") << QDate(2024, 6, 8) << false;
    QTest::addRow("empty setting") << QString() << QDate(2024, 6, 2) << false;
}

void TestCalendarRules::daysOff()
{
    QFETCH(QString, yasumi);
    QFETCH(QDate, date);
    QFETCH(bool, off);
    QCOMPARE(IsDayOff(yasumi, date), off);
}

void TestCalendarRules::moonPicture_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("picture");
    // Full moon is picture 5. The number falls to 0 about half a period later (14 and 15 days) and
    // is back at 5 after 30 days. An invalid date gives -1, which callers must not use as a
    // picture index.
    QTest::addRow("30 September 1993 is full") << QDate(1993, 9, 30) << 5;
    QTest::addRow("14 days later") << QDate(1993, 10, 14) << 0;
    QTest::addRow("15 days later") << QDate(1993, 10, 15) << 0;
    QTest::addRow("3 days later") << QDate(1993, 10, 3) << 4;
    QTest::addRow("7 days later") << QDate(1993, 10, 7) << 3;
    QTest::addRow("11 days later") << QDate(1993, 10, 11) << 1;
    QTest::addRow("one period later") << QDate(1993, 10, 30) << 5;
    QTest::addRow("invalid date") << QDate() << -1;
}

void TestCalendarRules::moonPicture()
{
    QFETCH(QDate, date);
    QFETCH(int, picture);
    QCOMPARE(MoonPicture(date), picture);
}

void TestCalendarRules::moonPictureAlwaysInRange()
{
    QList<int> seen(6, 0);
    // Most other rows look forward from 30 September 1993, while this loop starts in 1900. Earlier
    // dates give a negative day difference, and in C++ the remainder of a negative number is not
    // positive, so this is where a picture below 0 would appear.
    for (QDate d(1900, 1, 1); d < QDate(2151, 1, 1); d = d.addDays(1)) {
        const int p = MoonPicture(d);
        // Must come before the increment: a failing QVERIFY returns, so seen is not indexed out of
        // range.
        QVERIFY(p >= 0 && p <= 5);
        ++seen[p];
    }
    // Staying in range is not enough; each of the six pictures has to turn up at least once.
    for (int n : seen)
        QVERIFY(n > 0);
}

// ------------------------------------------------------- month grids

void TestCalendarRules::colourNumbersStoreBlueHigh()
{
    // Red sits in the lowest byte and blue in the highest: 0x800000 is blue 128, and 0x00FFFF is
    // red and green 255, that is yellow. Reading the number as RRGGBB would swap red and blue.
    QCOMPARE(Rgb::fromColorNumber(0x800000), rgb(0, 0, 128));
    QCOMPARE(Rgb::fromColorNumber(0x00FFFF), rgb(255, 255, 0));
    QCOMPARE(Rgb::fromColorNumber(0x808080), rgb(128, 128, 128));
    QCOMPARE(rgb(0, 0, 128).colorNumber(), 0x800000u);
}

void TestCalendarRules::weekdayColoursOfTheMonthlyPanel()
{
    // June 2024: 1 June is a Saturday, the grid starts on Sunday 26 May.
    const MonthGrid g
        = MonthGridMarks(ScheduleView::MonthlyPanel, 2024, 6, {}, QString::fromLatin1(kWorkdays), QDate());
    // Cells are consecutive days from gridStart, so an index is a day offset: 26 May + 6 is 1
    // June, + 7 is Sunday 2 June.
    QCOMPARE(g.gridStart, QDate(2024, 5, 26));
    QCOMPARE(g.cells[0].date, QDate(2024, 5, 26));
    QVERIFY(!g.cells[0].inMonth);
    QVERIFY(g.cells[0].is(DayKind::OtherMonth));
    QCOMPARE(g.cells[0].foreground, rgb(128, 128, 128)); // another month, though a Sunday
    QCOMPARE(g.cells[6].date, QDate(2024, 6, 1));
    QCOMPARE(g.cells[6].foreground, rgb(0, 0, 128)); // Saturday
    QCOMPARE(g.cells[7].foreground, rgb(200, 0, 0)); // Sunday
    QCOMPARE(g.cells[8].foreground, rgb(0, 0, 0)); // Monday
    QCOMPARE(g.cells[8].background, std::optional<Rgb>(rgb(255, 255, 255)));
    // An invalid today matches no cell, and -1 reports that. Check for it before using todayCell
    // as an index.
    QCOMPARE(g.todayCell, -1);

    const MonthGrid cal
        = MonthGridMarks(ScheduleView::CalendarProgram, 2024, 6, {}, QString::fromLatin1(kWorkdays), QDate());
    // The two views have separate palettes: days of another month are white here and grey in the
    // panel, and Sundays are a brighter red. Saturdays share one blue.
    QCOMPARE(cal.cells[0].foreground, rgb(255, 255, 255));
    QCOMPARE(cal.cells[7].foreground, rgb(255, 0, 0));
    QCOMPARE(cal.cells[6].foreground, rgb(0, 0, 128));
}

void TestCalendarRules::sundayHolidayColoursTheMonday()
{
    // 3 May 2026 is a Sunday.
    const HolidayTable t = table({holiday(5, 3, "憲法記念日")});
    const MonthGrid g = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 5, t, QString::fromLatin1(kWorkdays), QDate());
    // The offset from gridStart is the cell index. The grid starts on 26 April 2026, so j is 7.
    const qint64 j = g.gridStart.daysTo(QDate(2026, 5, 3));
    QVERIFY(g.cells[j].is(DayKind::Holiday));
    QCOMPARE(g.cells[j].foreground, rgb(200, 0, 0));
    QCOMPARE(g.cells[j + 1].date, QDate(2026, 5, 4));
    QVERIFY(g.cells[j + 1].is(DayKind::SubstituteHoliday));
    QCOMPARE(g.cells[j + 1].foreground, rgb(200, 0, 0));
    // The substitute reaches only the Monday; Tuesday 5 May stays an ordinary black weekday.
    QVERIFY(!g.cells[j + 2].is(DayKind::SubstituteHoliday));
    QCOMPARE(g.cells[j + 2].foreground, rgb(0, 0, 0));

    const MonthGrid cal
        = MonthGridMarks(ScheduleView::CalendarProgram, 2026, 5, t, QString::fromLatin1(kWorkdays), QDate());
    QCOMPARE(cal.cells[j].holidayCaption, QString::fromUtf8("憲法記念日"));
    // The leading spaces belong to the caption, so trimming it would fail this comparison.
    QCOMPARE(cal.cells[j + 1].holidayCaption, QString::fromUtf8("  振替休日"));
    QCOMPARE(cal.cells[j + 1].foreground, rgb(255, 0, 0));
}

void TestCalendarRules::decemberGridLeavesNextJanuaryUnmarked()
{
    const HolidayTable t = table({holiday(1, 1, "元日")});
    // December 2026 runs from Sunday 29 November to Monday 4 January 2027.
    const MonthGrid g
        = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 12, t, QString::fromLatin1(kWorkdays), QDate());
    // 29 November + 36 days is 4 January. 1 January is cell 33.
    QCOMPARE(g.cells[36].date, QDate(2027, 1, 4));
    const DayMark &jan1 = g.cells[g.gridStart.daysTo(QDate(2027, 1, 1))];
    // Entries are matched against the year of the month shown, here 2026, so a January day at the
    // end of the grid keeps the grey of another month.
    QVERIFY(!jan1.is(DayKind::Holiday));
    QCOMPARE(jan1.foreground, rgb(128, 128, 128));

    // January 2027 marks it; the late December days there stay unmarked too.
    const MonthGrid jan
        = MonthGridMarks(ScheduleView::MonthlyPanel, 2027, 1, table({holiday(12, 31, "大晦日"), holiday(1, 1, "元日")}),
                         QString::fromLatin1(kWorkdays), QDate());
    // The January 2027 grid starts on 27 December 2026, so 31 December is cell 4 and 1 January
    // cell 5. Both have entries, but only the day in 2027 is marked.
    QVERIFY(jan.cells[jan.gridStart.daysTo(QDate(2027, 1, 1))].is(DayKind::Holiday));
    QVERIFY(!jan.cells[jan.gridStart.daysTo(QDate(2026, 12, 31))].is(DayKind::Holiday));
}

void TestCalendarRules::holidayOnAnotherMonthsDayShowsAsHoliday()
{
    // 30 November 2026 stands in December's first row; 5 December is a Saturday.
    const HolidayTable t = table({holiday(11, 30, "other month"), holiday(12, 5, "saturday")});
    const MonthGrid g
        = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 12, t, QString::fromLatin1(kWorkdays), QDate());
    QCOMPARE(g.cells[1].date, QDate(2026, 11, 30));
    // Belonging to another month does not prevent the mark, as long as the year is the one shown.
    // The holiday colour beats the grey here and the Saturday blue on 5 December.
    QCOMPARE(g.cells[1].foreground, rgb(200, 0, 0));
    QCOMPARE(g.cells[6].date, QDate(2026, 12, 5));
    QCOMPARE(g.cells[6].foreground, rgb(200, 0, 0));
}

void TestCalendarRules::laterEntryReplacesTheCaption()
{
    // 3 May 2026 is a Sunday, so 4 May gets the substitute caption; a later
    // entry for 4 May replaces it, an earlier one is replaced by it.
    const HolidayTable later = table({holiday(5, 3, "憲法記念日"), holiday(5, 4, "みどりの日")});
    const MonthGrid a
        = MonthGridMarks(ScheduleView::CalendarProgram, 2026, 5, later, QString::fromLatin1(kWorkdays), QDate());
    const qint64 j = a.gridStart.daysTo(QDate(2026, 5, 4));
    // Entries take effect in table order. 3 May first writes the substitute caption into the cell
    // of 4 May, then the entry for 4 May overwrites it. Only the caption is replaced: both flags
    // remain set, as the next two checks show.
    QCOMPARE(a.cells[j].holidayCaption, QString::fromUtf8("みどりの日"));
    QVERIFY(a.cells[j].is(DayKind::Holiday));
    QVERIFY(a.cells[j].is(DayKind::SubstituteHoliday));

    const HolidayTable earlier = table({holiday(5, 4, "みどりの日"), holiday(5, 3, "憲法記念日")});
    const MonthGrid b
        = MonthGridMarks(ScheduleView::CalendarProgram, 2026, 5, earlier, QString::fromLatin1(kWorkdays), QDate());
    // Reusing j is valid because both grids show the same month and so start on the same day. Here
    // 3 May comes last, and its substitute caption overwrites the name.
    QCOMPARE(b.cells[j].holidayCaption, QString::fromUtf8("  振替休日"));
}

void TestCalendarRules::daysOffAndToday()
{
    const QString yasumi = QStringLiteral("0111110");
    const QDate today(2024, 6, 12); // a Wednesday
    const MonthGrid g = MonthGridMarks(ScheduleView::MonthlyPanel, 2024, 6, {}, yasumi, today);
    for (const DayMark &c : g.cells) {
        const bool weekend = c.date.dayOfWeek() == Qt::Saturday || c.date.dayOfWeek() == Qt::Sunday;
        // The loop covers the days of neighbouring months as well, so the day-off flag depends on
        // the weekday alone and not on inMonth.
        QCOMPARE(c.is(DayKind::DayOff), weekend);
        if (c.date == today)
            QCOMPARE(c.background, std::optional<Rgb>(rgb(255, 255, 0)));
        else
            QCOMPARE(c.background, std::optional<Rgb>(weekend ? rgb(0xE0, 0xE0, 0xE0) : rgb(255, 255, 255)));
    }
    QCOMPARE(g.cells[g.todayCell].date, today);
    QVERIFY(g.cells[g.todayCell].is(DayKind::Today));

    // Today's yellow wins over the day-off grey.
    const MonthGrid sat = MonthGridMarks(ScheduleView::CalendarProgram, 2024, 6, {}, yasumi, QDate(2024, 6, 15));
    QCOMPARE(sat.cells[sat.todayCell].background, std::optional<Rgb>(rgb(255, 255, 0)));
    QVERIFY(sat.cells[sat.todayCell].is(DayKind::DayOff));
    // 15 June 2024 is a Saturday, so the cell before is a working Friday and the cell after a
    // Sunday off. This view uses a darker day-off grey, 0xC0, than the panel's 0xE0.
    QCOMPARE(sat.cells[sat.todayCell - 1].background, std::optional<Rgb>(rgb(255, 255, 255)));
    QCOMPARE(sat.cells[sat.todayCell + 1].background, std::optional<Rgb>(rgb(0xC0, 0xC0, 0xC0)));
}

void TestCalendarRules::vernalEquinoxInTheGrid()
{
    const MonthGrid g
        = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 3, {}, QString::fromLatin1(kWorkdays), QDate());
    const qint64 j = g.gridStart.daysTo(QDate(2026, 3, 20));
    // The holiday table is empty, so the mark comes from the computed date. 20 March 2026 is a
    // Friday, which means the red cannot be a weekend colour.
    QVERIFY(g.cells[j].is(DayKind::VernalEquinox));
    QCOMPARE(g.cells[j].foreground, rgb(200, 0, 0));
    QVERIFY(!g.cells[j + 1].is(DayKind::VernalEquinox));
    const MonthGrid cal
        = MonthGridMarks(ScheduleView::CalendarProgram, 2026, 3, {}, QString::fromLatin1(kWorkdays), QDate());
    // The calendar program has a red of its own for the equinox, different from the 255 it uses
    // for Sundays and substitute holidays.
    QCOMPARE(cal.cells[j].foreground, rgb(190, 0, 0));
}

void TestCalendarRules::sixthRowShowsOnlyForLongMonths_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<bool>("cell35");
    QTest::addColumn<bool>("cell36");
    // February 1997 starts on a Saturday, so the 28th is cell 33 and cell 35 is already 2 March:
    // hidden. March 1997 also starts on a Saturday, which puts the 30th and 31st in cells 35 and
    // 36. August 1997 starts on a Friday, so the 31st is cell 35 and cell 36 is 1 September.
    QTest::addRow("February 1997") << 1997 << 2 << false << false;
    QTest::addRow("March 1997") << 1997 << 3 << true << true;
    QTest::addRow("August 1997") << 1997 << 8 << true << false;
}

void TestCalendarRules::sixthRowShowsOnlyForLongMonths()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(bool, cell35);
    QFETCH(bool, cell36);
    const MonthGrid g
        = MonthGridMarks(ScheduleView::MonthlyPanel, year, month, {}, QString::fromLatin1(kWorkdays), QDate());
    QCOMPARE(g.cells[35].visible, cell35);
    QCOMPARE(g.cells[36].visible, cell36);
    // The first five rows stay visible even for days of another month, such as 1 March in cell 34
    // of the February 1997 grid.
    for (int k = 0; k < 35; ++k)
        QVERIFY(g.cells[k].visible);
    // At most six days precede the 1st, so when cell 35 belongs to the month it is the 30th or the
    // 31st.
    if (cell35)
        QVERIFY(g.cells[35].date.day() >= 30);
}

// ---------------------------------------------------------------- weeks

void TestCalendarRules::weekIntoANewYearMarksFirstJanuary()
{
    const HolidayTable t = table({holiday(1, 1, "元日"), holiday(12, 31, "大晦日")});
    const std::array<DayMark, 7> w = WeekMarks(QDate(2025, 12, 28), t, QDate());
    // Unlike the month grid, a week takes its holidays from both years it touches: 28 December
    // 2025 + 4 days is 1 January 2026, and it is marked just as 31 December is.
    QCOMPARE(w[4].date, QDate(2026, 1, 1));
    QVERIFY(w[4].is(DayKind::Holiday));
    QCOMPARE(w[4].foreground, rgb(200, 0, 0));
    QVERIFY(w[3].is(DayKind::Holiday)); // 31 December of the first year
    QCOMPARE(w[5].foreground, rgb(250, 250, 250));

    // A week inside one year never looks at the next.
    const std::array<DayMark, 7> dec = WeekMarks(QDate(2025, 12, 21), t, QDate());
    for (const DayMark &m : dec)
        QVERIFY(!m.is(DayKind::Holiday));
}

void TestCalendarRules::weekHasNoSubstituteAndNoDaysOff()
{
    const HolidayTable t = table({holiday(5, 3, "憲法記念日")});
    const std::array<DayMark, 7> w = WeekMarks(QDate(2026, 5, 3), t, QDate());
    // A plain Sunday in the week is (255, 0, 0), so 200 shows that the holiday colour took
    // precedence.
    QCOMPARE(w[0].foreground, rgb(200, 0, 0)); // the holiday colour, on a Sunday
    QVERIFY(!w[1].is(DayKind::SubstituteHoliday));
    QCOMPARE(w[1].foreground, rgb(250, 250, 250));
    QCOMPARE(w[6].foreground, rgb(0, 0, 255));
    for (const DayMark &m : w) {
        // Background is optional, and the week leaves it unset, whereas the month grids fill it
        // in.
        QVERIFY(!m.background);
        QVERIFY(!m.is(DayKind::DayOff));
    }
    // A day in the middle of the week stands for its Sunday.
    QCOMPARE(WeekMarks(QDate(2026, 5, 6), t, QDate())[0].date, QDate(2026, 5, 3));
}

void TestCalendarRules::todayInTheWeek_data()
{
    QTest::addColumn<QDate>("weekStart");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("index");
    QTest::addColumn<Rgb>("colour");
    // The rows fix the order of precedence for the text colour: a table holiday beats today's
    // yellow, today's yellow beats the equinox red, and a Sunday keeps its red even when it is
    // today.
    QTest::addRow("a Sunday today stays red") << QDate(2024, 6, 2) << QDate(2024, 6, 2) << 0 << rgb(255, 0, 0);
    QTest::addRow("a Saturday today is yellow") << QDate(2024, 6, 2) << QDate(2024, 6, 8) << 6 << rgb(255, 255, 0);
    QTest::addRow("a weekday today is yellow") << QDate(2024, 6, 2) << QDate(2024, 6, 4) << 2 << rgb(255, 255, 0);
    QTest::addRow("the equinox on a Wednesday") << QDate(2024, 3, 17) << QDate() << 3 << rgb(200, 0, 0);
    QTest::addRow("the equinox that is today is yellow")
        << QDate(2024, 3, 17) << QDate(2024, 3, 20) << 3 << rgb(255, 255, 0);
    QTest::addRow("a holiday that is today shows as holiday")
        << QDate(2024, 4, 28) << QDate(2024, 4, 29) << 1 << rgb(200, 0, 0);
}

void TestCalendarRules::todayInTheWeek()
{
    QFETCH(QDate, weekStart);
    QFETCH(QDate, today);
    QFETCH(int, index);
    QFETCH(Rgb, colour);
    const HolidayTable t = table({holiday(4, 29, "昭和の日")});
    const std::array<DayMark, 7> w = WeekMarks(weekStart, t, today);
    QCOMPARE(w[index].foreground, colour);
    // The Today flag is checked apart from the colour, because a Sunday or a holiday keeps its own
    // colour yet must still be flagged. In the row without a today the dates differ, so the flag
    // must be off.
    QCOMPARE(w[index].is(DayKind::Today), w[index].date == today);
}

// The guiless main creates only a QCoreApplication, so no display is needed. The moc include after
// it is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCalendarRules)
#include "test_calendarrules.moc"
