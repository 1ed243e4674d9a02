// The old calendar and the six-day cycle: every day of 1900-2100 against a
// computation of PyEphem's (other theories of the sun and moon), the
// published New Years and leap months, and the cycle's rule.
//
// Instants within minutes of midnight JST in 1900-2100, by PyEphem and
// by the program:
//   new moons  1908-09-25 23:59 (ours 23:59:09), 1913-12-27 23:58 (23:58:26),
//              2005-12-02 00:00:57 (00:00:52), 2017-02-26 23:58 (23:58:19),
//              2051-11-03 23:58 (23:59:08), 2074-08-22 23:58 (23:59:06),
//              2097-01-13 23:59:29 (23:59:55); about 35 more within ten minutes
//   terms      秋分 1917-09-24 00:00:15 (ours 09-23 23:58:00),
//              霜降 1998-10-23 23:58 (23:57:27), 夏至 2023-06-21 23:57:56
//              (ours 06-22 00:02:15), 冬至 2025-12-22 00:02:51 (00:00:32),
//              冬至 2095-12-21 23:59:58 (23:54:24)
// Each is decided by the computed instant alone: the day in JST on which it
// falls, no table of exceptions. The new moons agree to seconds; the sun's
// longitude of the shorter series is good to a few minutes, so the day of a
// term itself may differ (1917, 2023), but none of those terms falls on the
// first day of a month, and no month of 1900-2100 changes: the comparison
// below is of every day. 2033-2034, where the reform's rules alone leave the
// months undetermined, get the leap month from the rule stated in the header
// (the first month without a term after the solstice month): 閏11月 2033, as
// the almanacs publish it.

#include "common/lunisolar.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

class TestLunisolar : public QObject
{
    Q_OBJECT

private slots:
    void everyDayAgreesWithPyEphem();
    void newYear_data();
    void newYear();
    void leapMonths_data();
    void leapMonths();
    void rokuyo_data();
    void rokuyo();
    void outOfRange();
    void rangeFillMatchesSingleDays();
};

void TestLunisolar::everyDayAgreesWithPyEphem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("expected.txt"));
    QProcess py;
    py.start(QStringLiteral(KV_SYSTEM_PYTHON3), {QStringLiteral(KV_FIXTURE_DIR "/make_lunisolar_table.py"),
                                                 QStringLiteral("1900"), QStringLiteral("2100"), out});
    QVERIFY(py.waitForFinished(300000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());

    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QDate first(1900, 1, 1), last(2100, 12, 31);
    const int days = int(first.daysTo(last)) + 1;
    std::vector<LunarDate> ours(days);
    LunarDates(first, days, ours.data());

    int lines = 0;
    QStringList mismatches;
    while (!f.atEnd()) {
        const QList<QByteArray> p = f.readLine().trimmed().split(' ');
        QCOMPARE(p.size(), 5);
        const QDate d = QDate::fromString(QString::fromLatin1(p[0]), Qt::ISODate);
        const LunarDate expected{p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4] == "1"};
        const LunarDate got = ours[first.daysTo(d)];
        if (!(got == expected) && mismatches.size() < 20)
            mismatches << QStringLiteral("%1: %2 %3 expected %4 %5")
                              .arg(d.toString(Qt::ISODate))
                              .arg(got.year)
                              .arg(LunarDateText(got))
                              .arg(expected.year)
                              .arg(LunarDateText(expected));
        ++lines;
    }
    QCOMPARE(lines, days);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
}

void TestLunisolar::newYear_data()
{
    QTest::addColumn<QDate>("day");
    // 旧正月 as the almanacs publish it.
    const char *days[] = {
        "1985-02-20", "1986-02-09", "1987-01-29", "1988-02-18", "1989-02-06", "1990-01-27", "1991-02-15", "1992-02-04",
        "1993-01-23", "1994-02-10", "1995-01-31", "1996-02-19", "1997-02-08", "1998-01-28", "1999-02-16", "2000-02-05",
        "2001-01-24", "2002-02-12", "2003-02-01", "2004-01-22", "2005-02-09", "2006-01-29", "2007-02-18", "2008-02-07",
        "2009-01-26", "2010-02-14", "2011-02-03", "2012-01-23", "2013-02-10", "2014-01-31", "2015-02-19", "2016-02-08",
        "2017-01-28", "2018-02-16", "2019-02-05", "2020-01-25", "2021-02-12", "2022-02-01", "2023-01-22", "2024-02-10",
        "2025-01-29", "2026-02-17", "2027-02-07", "2028-01-27", "2029-02-13", "2030-02-03"};
    for (const char *d : days)
        QTest::newRow(d) << QDate::fromString(QString::fromLatin1(d), Qt::ISODate);
}

void TestLunisolar::newYear()
{
    QFETCH(QDate, day);
    QCOMPARE(LunarDateOf(day), (LunarDate{day.year(), 1, 1, false}));
    const auto before = LunarDateOf(day.addDays(-1));
    QVERIFY(before);
    QCOMPARE(before->year, day.year() - 1);
    QCOMPARE(before->month, 12);
    QVERIFY(before->day == 29 || before->day == 30);
}

void TestLunisolar::leapMonths_data()
{
    QTest::addColumn<QDate>("firstDay");
    QTest::addColumn<int>("month");
    QTest::newRow("2012 閏3") << QDate(2012, 4, 21) << 3;
    QTest::newRow("2014 閏9") << QDate(2014, 10, 24) << 9;
    QTest::newRow("2017 閏5") << QDate(2017, 6, 24) << 5;
    QTest::newRow("2020 閏4") << QDate(2020, 5, 23) << 4;
    QTest::newRow("2023 閏2") << QDate(2023, 3, 22) << 2;
    QTest::newRow("2025 閏6") << QDate(2025, 7, 25) << 6;
    QTest::newRow("2033 閏11") << QDate(2033, 12, 22) << 11;
}

void TestLunisolar::leapMonths()
{
    QFETCH(QDate, firstDay);
    QFETCH(int, month);
    const auto l = LunarDateOf(firstDay);
    QVERIFY(l);
    QCOMPARE(l->month, month);
    QCOMPARE(l->day, 1);
    QVERIFY(l->leap);
    QCOMPARE(LunarDateText(*l), QStringLiteral("閏%1/1").arg(month));
    const auto before = LunarDateOf(firstDay.addDays(-1));
    QCOMPARE(before->month, month);
    QVERIFY(!before->leap);
}

void TestLunisolar::rokuyo_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label2");
    // New Year's day of the old calendar is always 先勝; the rest as
    // printed calendars show them.
    QTest::newRow("旧正月") << QDate(2026, 2, 17) << QStringLiteral("先勝") << QStringLiteral("先勝 1/1");
    QTest::newRow("2024-01-01") << QDate(2024, 1, 1) << QStringLiteral("赤口") << QStringLiteral("赤口 11/20");
    QTest::newRow("2026-01-01") << QDate(2026, 1, 1) << QStringLiteral("大安") << QStringLiteral("大安 11/13");
    QTest::newRow("leap month") << QDate(2025, 7, 25) << QStringLiteral("赤口") << QStringLiteral("赤口 閏6/1");
    QTest::newRow("2025-07-24") << QDate(2025, 7, 24) << QStringLiteral("大安") << QStringLiteral("大安 6/30");
}

void TestLunisolar::rokuyo()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    QFETCH(QString, label2);
    const auto l = LunarDateOf(day);
    QVERIFY(l);
    QCOMPARE(RokuyoName(RokuyoOf(*l)), name);
    QCOMPARE(LunarDayLabel(*l, 1), name);
    QCOMPARE(LunarDayLabel(*l, 2), label2);
    QCOMPARE(LunarDayLabel(*l, 0), QString());
}

void TestLunisolar::outOfRange()
{
    QVERIFY(!LunarDateOf(QDate()));
    QVERIFY(!LunarDateOf(QDate(1699, 12, 31)));
    QVERIFY(!LunarDateOf(QDate(2200, 1, 1)));
    QVERIFY(LunarDateOf(QDate(1700, 1, 1)));
    QCOMPARE(LunarDayLabel(LunarDate{}, 2), QString());
}

void TestLunisolar::rangeFillMatchesSingleDays()
{
    // A fill that crosses a year's table and the edge of the range.
    const QDate first(2199, 11, 1);
    LunarDate fill[92];
    LunarDates(first, 92, fill);
    for (int i = 0; i < 92; ++i)
        QCOMPARE(fill[i], LunarDateOf(first.addDays(i)).value_or(LunarDate{}));
    QCOMPARE(fill[91].month, 0);
}

QTEST_GUILESS_MAIN(TestLunisolar)
#include "test_lunisolar.moc"
