// Japan's national holidays by the law's rules, checked against the
// published list day by day, and as the month grid and the week mark them
// when KV.INI's HOLIDAYRULES is on.
//
// Where the figures come from:
// - fixtures/national_holidays_1955_2027.txt: the Cabinet Office's list of
//   national holidays (内閣府「国民の祝日について」, with its tables of past
//   years) from 1955 to 2027, written out by
//   fixtures/make_national_holidays.py, whose head says how each figure was
//   taken from the list (the equinox days and the 休日 days written out as
//   the list gives them, not computed).
// - The equinox days of 2000-2030: the National Astronomical Observatory of
//   Japan's published dates (the same as the Cabinet Office's list up to
//   2027; 2028-2030 from its almanac announcements).
// - 1900-2099: the published approximation's range; 19 March in 2092 and
//   2096 and 24 September in 1979 are the well-known extremes.
#include "common/calendarrules.h"
#include "common/textfile.h"

#include <QHash>
#include <vector>
#include <QTest>

using namespace kv;

namespace {

// kind and name keep the fixture's own wording. kind is compared with kindText() as text, so the
// two spellings must agree to the character.
struct Listed
{
    QString kind;
    QString name;
};

// Keyed by date, so the hash's size counts distinct dates; a second line for the same date would
// replace the first and lower the count the test compares with.
QHash<QDate, Listed> publishedList()
{
    QHash<QDate, Listed> out;
    // KV_FIXTURE_DIR is joined to the file name as adjacent string literals, so the build must
    // define it as a quoted string.
    const std::optional<QByteArray> bytes
        = readWholeFile(QStringLiteral(KV_FIXTURE_DIR "/national_holidays_1955_2027.txt"));
    // Without the list nothing can be compared, so the whole run stops here instead of reporting
    // each day as wrong.
    if (!bytes)
        qFatal("missing fixture national_holidays_1955_2027.txt");
    for (const QByteArray &line : bytes->split('\n')) {
        // split() gives an empty last piece after a closing newline; indexing its columns below
        // would run out of range.
        if (line.isEmpty())
            continue;
        // A line has at least three columns parted by tabs: ISO date, kind, name. They are indexed
        // without a check, so a fixture line with fewer breaks the run.
        const QList<QByteArray> f = line.split('\t');
        out.insert(QDate::fromString(QString::fromLatin1(f[0]), Qt::ISODate),
                   Listed{QString::fromUtf8(f[1]), QString::fromUtf8(f[2])});
    }
    return out;
}

// Turns the rules' enum into the fixture's words. None gives a null string, which compares equal
// to the empty text wanted for a day the list does not have.
QString kindText(NationalHolidayKind k)
{
    // There is no default branch, so a compiler that checks enum switches can point out a newly
    // added kind; the return after the switch covers values outside the enum.
    switch (k) {
    case NationalHolidayKind::None:
        return QString();
    case NationalHolidayKind::Holiday:
        return QStringLiteral("祝日");
    case NationalHolidayKind::Substitute:
        return QStringLiteral("振替休日");
    case NationalHolidayKind::Citizens:
        return QStringLiteral("国民の休日");
    }
    return QString();
}

// Each line is two bytes of month, two of day, then the name. " 211建国記念の日" becomes month 2, day
// 11; " 5 3憲法記念日" becomes month 5, day 3.
HolidayTable table(const char *utf8Lines)
{
    // The entries as syuku.dat's reader gives them (its bytes are tested
    // elsewhere).
    HolidayTable t;
    for (const QByteArray &l : QByteArray(utf8Lines).split('\n')) {
        // Four bytes of date and at least one of name are needed. This also drops the empty piece
        // after the last newline.
        if (l.size() < 5)
            continue;
        Holiday h;
        // One-digit months and days are padded with a blank, hence the trimming. Cutting by bytes
        // is right here because the first four are ASCII; only the rest is decoded as UTF-8.
        h.month = qint16(l.left(2).trimmed().toInt());
        h.day = qint16(l.mid(2, 2).trimmed().toInt());
        h.name = QString::fromUtf8(l.mid(4));
        t.append(h);
    }
    return t;
}

// The shipped syuku.dat's entries and one day of the user's own.
HolidayTable shippedAndOwn()
{
    // Only days with a fixed date are here: no Monday holiday, no equinox, no 休日. When a test sees
    // one of those marked, it can only have come from the law's rules. 15 June is the user's own
    // day.
    return table(" 1 1元日\n 211建国記念の日\n 223天皇誕生日\n 429昭和の日\n 5 3憲法記念日\n 5 4みどりの日\n"
                 " 5 5こどもの日\n 811山の日\n1103文化の日\n1123勤労感謝の日\n 615創立記念日\n");
}

// The grid is one run of days from gridStart, so the distance in days is the index: a grid
// starting on 30 August has 21 September at 22. The date must lie inside the grid, as an earlier
// one would wrap to a huge index. The reference points into g, which must outlive it.
const DayMark &cellOf(const MonthGrid &g, QDate d)
{
    return g.cells[std::size_t(g.gridStart.daysTo(d))];
}

} // namespace

// The first tests ask the rule functions directly, against the list and against hand-picked dates.
// The later ones go through MonthGridMarks, WeekMarks and HolidayName, where the rules meet the
// user's table, with and without HolidayRules::NationalLaw.
class TestNationalHolidays : public QObject
{
    Q_OBJECT

private slots:
    // Compares three answers for each day: the list's, NationalHolidayOn()'s for the day alone,
    // and the one NationalHolidayKinds() wrote for the whole span. Differences are gathered, so
    // one run shows the pattern of a broken rule and not just its first day.
    void everyDayFrom1955To2027IsAsPublished()
    {
        const QHash<QDate, Listed> list = publishedList();
        // Guards against a cut-off or wrongly parsed fixture, which would otherwise show up as a
        // flood of wrong days.
        QVERIFY(list.size() > 1000);
        QStringList wrong;
        int marked = 0;
        const QDate first(1955, 1, 1);
        // daysTo() leaves out one end, so 1 is added to take in 31 December 2027: 73 years with 18
        // leap days make 26,663 days.
        const int days = int(first.daysTo(QDate(2027, 12, 31))) + 1;
        // One pass over the whole span, and each day alone: both must agree.
        std::vector<NationalHolidayKind> kinds(static_cast<std::size_t>(days));
        // Writes through a bare pointer, so the vector must already have one element for each day;
        // element i belongs to first plus i days.
        NationalHolidayKinds(first, days, kinds.data());
        for (int i = 0; i < days; ++i) {
            const QDate d = first.addDays(i);
            const NationalHoliday h = NationalHolidayOn(d);
            const auto it = list.constFind(d);
            // A day not in the list wants empty texts, so a holiday the rules invent fails just as
            // one they leave out.
            const QString wantKind = it == list.cend() ? QString() : it->kind;
            const QString wantName = it == list.cend() ? QString() : it->name;
            if (kindText(h.kind) != wantKind || h.name != wantName || kinds[std::size_t(i)] != h.kind)
                wrong.append(QStringLiteral("%1: %2 %3, listed %4 %5")
                                 .arg(d.toString(Qt::ISODate), kindText(h.kind), h.name, wantKind, wantName));
            // Counted apart from the comparison: a listed date outside the span, or one that did
            // not parse, is never visited by the loop and shows only as a difference between this
            // count and the list's size.
            marked += h ? 1 : 0;
        }
        // Only the first 20 differences are printed, since a wrong rule can miss by a day in many
        // years.
        if (!wrong.isEmpty())
            qWarning().noquote() << wrong.mid(0, 20).join(u'\n');
        QCOMPARE(wrong.size(), 0);
        QCOMPARE(marked, list.size());
    }

    // Index i stands for the year 2000 + i in both arrays, so each needs exactly the 31 entries
    // the loop reads. For 2012, i is 12 and gives 20 March and 22 September.
    void equinoxes_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("vernal");
        QTest::addColumn<int>("autumn");
        // 2000-2030 as published.
        const int vernal[] = {20, 20, 21, 21, 20, 20, 21, 21, 20, 20, 21, 21, 20, 20, 21, 21,
                              20, 20, 21, 21, 20, 20, 21, 21, 20, 20, 20, 21, 20, 20, 20};
        const int autumn[] = {23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 22, 23, 23, 23,
                              22, 23, 23, 23, 22, 23, 23, 23, 22, 23, 23, 23, 22, 23, 23};
        for (int i = 0; i < 31; ++i)
            QTest::addRow("%d", 2000 + i) << 2000 + i << vernal[i] << autumn[i];
        QTest::addRow("1979, the autumn one on the 24th") << 1979 << 21 << 24;
        QTest::addRow("1900") << 1900 << 21 << 23;
        QTest::addRow("2092, the vernal one on the 19th") << 2092 << 19 << 22;
        QTest::addRow("2096") << 2096 << 19 << 22;
    }
    void equinoxes()
    {
        QFETCH(int, year);
        QFETCH(int, vernal);
        QFETCH(int, autumn);
        QCOMPARE(VernalEquinoxDay(year), vernal);
        QCOMPARE(AutumnEquinoxDay(year), autumn);
        // The law dates from July 1948, after that year's March equinox, so 1949 is the first year
        // in which both days are holidays. The 1900 row therefore checks the computed days alone.
        if (year >= 1949) {
            QCOMPARE(NationalHolidayName(QDate(year, 3, vernal)), QStringLiteral("春分の日"));
            QCOMPARE(NationalHolidayName(QDate(year, 9, autumn)), QStringLiteral("秋分の日"));
        }
    }

    // Covers the years without a row above. The year is passed as the message because QVERIFY2
    // would otherwise not say which one failed.
    void equinoxesStayInTheirWeekFrom1900To2099()
    {
        for (int y = 1900; y <= 2099; ++y) {
            QVERIFY2(VernalEquinoxDay(y) >= 19 && VernalEquinoxDay(y) <= 22, qPrintable(QString::number(y)));
            QVERIFY2(AutumnEquinoxDay(y) >= 22 && AutumnEquinoxDay(y) <= 24, qPrintable(QString::number(y)));
        }
    }

    // Most rows stand on either side of a change in the law: the last year of an old date, the
    // first of a new one, or the old date once it no longer counts. An empty name means no holiday
    // of any kind.
    void rulesAtTheirBoundaries_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("name");
        QTest::addRow("before the law") << QDate(1948, 5, 3) << QString();
        QTest::addRow("the law's first holiday") << QDate(1948, 9, 23) << u"秋分の日"_qs;
        QTest::addRow("成人の日 fixed, last year") << QDate(1999, 1, 15) << u"成人の日"_qs;
        QTest::addRow("成人の日 on the second Monday") << QDate(2000, 1, 10) << u"成人の日"_qs;
        QTest::addRow("15 January no longer") << QDate(2000, 1, 15) << QString();
        QTest::addRow("海の日 fixed, last year") << QDate(2002, 7, 20) << u"海の日"_qs;
        QTest::addRow("海の日 on the third Monday") << QDate(2003, 7, 21) << u"海の日"_qs;
        QTest::addRow("敬老の日 on the third Monday") << QDate(2003, 9, 15) << u"敬老の日"_qs;
        QTest::addRow("体育の日 on the second Monday") << QDate(2019, 10, 14) << u"体育の日"_qs;
        QTest::addRow("スポーツの日") << QDate(2022, 10, 10) << u"スポーツの日"_qs;
        // 12 October 2020 is the second Monday, where the ordinary rule would put the day; that
        // year's exception has to win over it.
        QTest::addRow("no October holiday in 2020") << QDate(2020, 10, 12) << QString();
        QTest::addRow("スポーツの日 moved for the Olympics") << QDate(2021, 7, 23) << u"スポーツの日"_qs;
        QTest::addRow("山の日 moved to a Sunday") << QDate(2021, 8, 8) << u"山の日"_qs;
        QTest::addRow("山の日 2021 not on the 11th") << QDate(2021, 8, 11) << QString();
        QTest::addRow("天皇誕生日 of Showa") << QDate(1988, 4, 29) << u"天皇誕生日"_qs;
        QTest::addRow("みどりの日 on 29 April") << QDate(2006, 4, 29) << u"みどりの日"_qs;
        QTest::addRow("昭和の日") << QDate(2007, 4, 29) << u"昭和の日"_qs;
        QTest::addRow("みどりの日 on 4 May") << QDate(2007, 5, 4) << u"みどりの日"_qs;
        QTest::addRow("天皇誕生日 of Heisei, last") << QDate(2018, 12, 23) << u"天皇誕生日"_qs;
        QTest::addRow("no emperor's birthday in 2019") << QDate(2019, 12, 23) << QString();
        QTest::addRow("天皇誕生日 of Reiwa") << QDate(2020, 2, 23) << u"天皇誕生日"_qs;
        QTest::addRow("建国記念の日 from 1967") << QDate(1967, 2, 11) << u"建国記念の日"_qs;
        QTest::addRow("not before") << QDate(1966, 2, 11) << QString();
        QTest::addRow("enthronement") << QDate(2019, 5, 1) << u"天皇の即位の日"_qs;
        QTest::addRow("即位礼正殿の儀 2019") << QDate(2019, 10, 22) << u"即位礼正殿の儀"_qs;
        // 1 September 2030 is a Sunday, so the Mondays fall on the 2nd, 9th and 16th. The fixture
        // ends in 2027, so this row checks that the rules go on by themselves.
        QTest::addRow("beyond the list: 2030 敬老の日") << QDate(2030, 9, 16) << u"敬老の日"_qs;
    }
    void rulesAtTheirBoundaries()
    {
        QFETCH(QDate, date);
        QFETCH(QString, name);
        QCOMPARE(NationalHolidayName(date), name);
    }

    // Days that are holidays only because of their neighbours. The kind is carried as an int, so a
    // failing row prints both numbers.
    void restDays_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("kind");
        // 11 February 1973 was a Sunday, but the substitute rule came into force only in April of
        // that year.
        QTest::addRow("Sunday holiday before the substitute rule")
            << QDate(1973, 2, 12) << int(NationalHolidayKind::None);
        QTest::addRow("the first substitute holiday") << QDate(1973, 4, 30) << int(NationalHolidayKind::Substitute);
        // This Monday is also enclosed by the holidays of 3 and 5 May; the substitute kind must
        // win over the citizens' one.
        QTest::addRow("3 May on a Sunday before 2007: Monday 4 May")
            << QDate(1992, 5, 4) << int(NationalHolidayKind::Substitute);
        // 4 May was no named holiday in 2003, so its falling on a Sunday moves nothing and the day
        // after 5 May stays plain.
        QTest::addRow("4 May on a Sunday before 2007: nothing") << QDate(2003, 5, 6) << int(NationalHolidayKind::None);
        // Monday 5 May is a holiday itself, so the substitute passes over it to the next free day.
        QTest::addRow("4 May on a Sunday since 2007: 6 May")
            << QDate(2008, 5, 6) << int(NationalHolidayKind::Substitute);
        // The longest shift here: Sunday the 3rd is followed by holidays on the 4th and 5th,
        // leaving Wednesday the 6th.
        QTest::addRow("3 May on a Sunday since 2007: 6 May")
            << QDate(2026, 5, 6) << int(NationalHolidayKind::Substitute);
        QTest::addRow("citizens' holiday not yet in 1985") << QDate(1985, 5, 4) << int(NationalHolidayKind::None);
        QTest::addRow("citizens' holiday of 4 May") << QDate(1988, 5, 4) << int(NationalHolidayKind::Citizens);
        // 敬老の日 is Monday the 21st and the equinox Wednesday the 23rd, so the Tuesday between them
        // becomes a holiday.
        QTest::addRow("citizens' holiday in September") << QDate(2026, 9, 22) << int(NationalHolidayKind::Citizens);
        // 29 April and 1 May are both holidays in 2019, which makes the day between them one.
        QTest::addRow("between enthronement days") << QDate(2019, 4, 30) << int(NationalHolidayKind::Citizens);
        QTest::addRow("beyond the list: 2032") << QDate(2032, 9, 21) << int(NationalHolidayKind::Citizens);
    }
    void restDays()
    {
        QFETCH(QDate, date);
        QFETCH(int, kind);
        QCOMPARE(int(NationalHolidayOn(date).kind), kind);
    }

    void monthGridMarksTheLawsDaysWithTheUsersOwn()
    {
        const HolidayTable t = shippedAndOwn();
        const MonthGrid sep = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 9, t, QStringLiteral("0111110"),
                                             QDate(2000, 1, 1), HolidayRules::NationalLaw);
        const QStringList names = {u"敬老の日"_qs, u"国民の休日"_qs, u"秋分の日"_qs};
        // The 22nd is expected as DayKind::Holiday like its named neighbours; a substitute day is
        // tested by its own kind further down.
        for (int d = 21; d <= 23; ++d) {
            const DayMark &c = cellOf(sep, QDate(2026, 9, d));
            QVERIFY(c.is(DayKind::Holiday));
            QCOMPARE(c.foreground, (Rgb{200, 0, 0}));
            QCOMPARE(c.holidayCaption, names[d - 21]);
        }
        QVERIFY(!cellOf(sep, QDate(2026, 9, 24)).is(DayKind::Holiday));

        const MonthGrid may
            = MonthGridMarks(ScheduleView::CalendarProgram, 2026, 5, t, QString(), QDate(), HolidayRules::NationalLaw);
        QVERIFY(cellOf(may, QDate(2026, 5, 6)).is(DayKind::SubstituteHoliday));
        // The grid's caption has two blanks before the word, while HolidayName() gives the same
        // day without them.
        QCOMPARE(cellOf(may, QDate(2026, 5, 6)).holidayCaption, u"  振替休日"_qs);
        // syuku.dat's own Sunday rule would have marked Monday 4 May as
        // a substitute; the law's みどりの日 stands there.
        QCOMPARE(cellOf(may, QDate(2026, 5, 4)).holidayCaption, u"みどりの日"_qs);
        QVERIFY(!cellOf(may, QDate(2026, 5, 4)).is(DayKind::SubstituteHoliday));

        const MonthGrid jan
            = MonthGridMarks(ScheduleView::MonthlyPanel, 2027, 1, t, QString(), QDate(), HolidayRules::NationalLaw);
        // The table has no 成人の日, so the caption comes from the rules: 1 January 2027 is a Friday,
        // which puts the second Monday on the 11th.
        QCOMPARE(cellOf(jan, QDate(2027, 1, 11)).holidayCaption, u"成人の日"_qs);
        QVERIFY(!cellOf(jan, QDate(2027, 1, 15)).is(DayKind::Holiday));

        // The user's own day stays; a shipped entry the law no longer has
        // (23 February before 2020) is left to the rules.
        const MonthGrid june
            = MonthGridMarks(ScheduleView::MonthlyPanel, 2010, 6, t, QString(), QDate(), HolidayRules::NationalLaw);
        QCOMPARE(cellOf(june, QDate(2010, 6, 15)).holidayCaption, u"創立記念日"_qs);
        const MonthGrid feb
            = MonthGridMarks(ScheduleView::MonthlyPanel, 2010, 2, t, QString(), QDate(), HolidayRules::NationalLaw);
        QVERIFY(!cellOf(feb, QDate(2010, 2, 23)).is(DayKind::Holiday));
        QVERIFY(cellOf(feb, QDate(2010, 2, 11)).is(DayKind::Holiday));
        // The next year's 1 January in a December grid is a holiday too.
        const MonthGrid dec
            = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 12, t, QString(), QDate(), HolidayRules::NationalLaw);
        // 31 December 2026 is a Thursday, so the grid's last week runs into January. The rules
        // must go by each cell's own date, not by the month the grid was asked for.
        QVERIFY(cellOf(dec, QDate(2027, 1, 1)).is(DayKind::Holiday));
    }

    // The rules argument is left out of these calls, so this also pins its default: the law plays
    // no part unless asked for.
    void withoutTheKeyTheHolidayFileAloneMarks()
    {
        const HolidayTable t = shippedAndOwn();
        const MonthGrid feb = MonthGridMarks(ScheduleView::MonthlyPanel, 2010, 2, t, QString(), QDate());
        QVERIFY(cellOf(feb, QDate(2010, 2, 23)).is(DayKind::Holiday));
        const MonthGrid sep = MonthGridMarks(ScheduleView::MonthlyPanel, 2026, 9, t, QString(), QDate());
        // Both days are holidays by the law but have no entry in the table, so they must stay
        // unmarked.
        QVERIFY(!cellOf(sep, QDate(2026, 9, 21)).is(DayKind::Holiday));
        QVERIFY(!cellOf(sep, QDate(2026, 9, 22)).is(DayKind::Holiday));
        QCOMPARE(HolidayName(t, QDate(2010, 2, 23)), u"天皇誕生日"_qs);
        QCOMPARE(HolidayName(t, QDate(2026, 9, 21)), QString());
    }

    void weekAndNamesByTheLaw()
    {
        const HolidayTable t = shippedAndOwn();
        const std::array<DayMark, 7> week = WeekMarks(QDate(2026, 5, 3), t, QDate(), HolidayRules::NationalLaw);
        // 3 May 2026 is a Sunday, so 0 to 3 are the 3rd to the 6th: three named holidays and the
        // substitute. Either kind passes here; the next check settles which one the 6th has.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(week[std::size_t(i)].is(DayKind::Holiday) || week[std::size_t(i)].is(DayKind::SubstituteHoliday),
                     qPrintable(QString::number(i)));
        QVERIFY(week[3].is(DayKind::SubstituteHoliday)); // Wednesday 6 May
        QCOMPARE(week[3].foreground, (Rgb{200, 0, 0}));
        QVERIFY(!week[4].is(DayKind::Holiday));

        QCOMPARE(HolidayName(t, QDate(2026, 5, 6), HolidayRules::NationalLaw), u"振替休日"_qs);
        QCOMPARE(HolidayName(t, QDate(2026, 9, 22), HolidayRules::NationalLaw), u"国民の休日"_qs);
        QCOMPARE(HolidayName(t, QDate(2026, 3, 20), HolidayRules::NationalLaw), u"春分の日"_qs);
        // The table does have 23 February, so an empty name shows that the law overrules a shipped
        // entry, while the next line shows that the user's own is kept.
        QCOMPARE(HolidayName(t, QDate(2010, 2, 23), HolidayRules::NationalLaw), QString());
        QCOMPARE(HolidayName(t, QDate(2010, 6, 15), HolidayRules::NationalLaw), u"創立記念日"_qs);
    }
};

// No application object is created, as dates and text need none. The .moc has to be included after
// the class because Q_OBJECT is used in a .cpp file.
QTEST_APPLESS_MAIN(TestNationalHolidays)
#include "test_nationalholidays.moc"
