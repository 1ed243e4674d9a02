// The list of coming birthdays over a real address file.

#include "common/addressstore.h"
#include "common/birthdaylist.h"
#include "common/textfile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Builds a record with the birthday text exactly as given, unchecked, so that tests can store era
// forms and unreadable text as well as the usual yy/mm/dd.
AddressRecord person(const QString &name, const QString &birthday)
{
    AddressRecord r;
    r.name = name;
    r.kana = name;
    r.birthday = birthday;
    r.groups = groupsText(1);
    return r;
}

// Joins the records' bytes in list order, so a record's number is its position here counted from
// 1. The tests can then read a snapshot without writing to disk.
AddressSnapshot snapshotOf(const QList<AddressRecord> &records)
{
    QByteArray bytes;
    for (const AddressRecord &r : records)
        bytes += r.toBytes();
    return AddressSnapshot::fromBytes(bytes);
}

// Turns the lines into plain text so that one comparison covers content, order and number of rows.
QStringList rows(const QList<BirthdayListLine> &l)
{
    QStringList out;
    for (const BirthdayListLine &x : l)
        out << x.rowText();
    return out;
}

} // namespace

// The list is built from a snapshot and a date passed in as today, so the expected weekdays, ages
// and urgencies stay the same whenever the tests run.
class TestBirthdayList : public QObject
{
    Q_OBJECT

private slots:
    // Only the month decides the year: the current month and later ones stay in this year, even if
    // the day has passed, and earlier months move to the next. On 10 March 2026, 5 March stays in
    // 2026 but 2 February becomes 2027.
    void occurrence_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("occurrence");
        QTest::addRow("later this month") << 3 << 12 << QDate(2026, 3, 10) << QDate(2026, 3, 12);
        QTest::addRow("earlier this month stays this year") << 3 << 5 << QDate(2026, 3, 10) << QDate(2026, 3, 5);
        QTest::addRow("an earlier month is next year") << 2 << 2 << QDate(2026, 3, 10) << QDate(2027, 2, 2);
        // 2026 has no 29 February, so the day moves forward to 1 March instead of the birthday
        // being dropped.
        QTest::addRow("29 February in a common year is 1 March") << 2 << 29 << QDate(2026, 1, 10) << QDate(2026, 3, 1);
        QTest::addRow("29 February in a leap year") << 2 << 29 << QDate(2028, 1, 10) << QDate(2028, 2, 29);
        QTest::addRow("January seen from December") << 1 << 1 << QDate(2026, 12, 20) << QDate(2027, 1, 1);
    }
    void occurrence()
    {
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(QDate, today);
        QFETCH(QDate, occurrence);
        QCOMPARE(BirthdayOccurrence(month, day, today), occurrence);
    }

    // The rows sit on both sides of each limit: 2 and 3 days are Soon, 4 to 6 ThisWeek, and 7 is
    // already Later. The enum travels as int, which Qt Test can store without a metatype
    // declaration.
    void urgency_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("urgency");
        QTest::addRow("earlier this month") << -5 << int(BirthdayUrgency::Past);
        QTest::addRow("today") << 0 << int(BirthdayUrgency::Today);
        QTest::addRow("tomorrow") << 1 << int(BirthdayUrgency::Tomorrow);
        QTest::addRow("in two days") << 2 << int(BirthdayUrgency::Soon);
        QTest::addRow("in three days") << 3 << int(BirthdayUrgency::Soon);
        QTest::addRow("in four days") << 4 << int(BirthdayUrgency::ThisWeek);
        QTest::addRow("in six days") << 6 << int(BirthdayUrgency::ThisWeek);
        QTest::addRow("in a week") << 7 << int(BirthdayUrgency::Later);
    }
    void urgency()
    {
        QFETCH(int, days);
        QFETCH(int, urgency);
        const QDate today(2026, 3, 10);
        QCOMPARE(int(birthdayUrgency(today.addDays(days), today)), urgency);
    }

    // On 10 March: the month's birthdays first (also those past), then
    // the months after, then next year's up to February; ages from the
    // full birth year, also for people born in this century.
    void listInOrderWithWeekdaysAndAges()
    {
        // Five of the eleven records must give no row: the empty text, 99/99/99, abc, 30 February
        // and the birth year 2030, which is still ahead. The era form S40.3.20 is read like the
        // others.
        const AddressSnapshot s = snapshotOf({
            person(u"二月"_qs, u"80/02/02"_qs),
            person(u"山田"_qs, u"65/03/12"_qs),
            person(u"五日"_qs, u"01/03/05"_qs),
            person(u"空"_qs, QString()),
            person(u"壊れ"_qs, u"99/99/99"_qs),
            person(u"文字"_qs, u"abc"_qs),
            person(u"二月三十日"_qs, u"00/02/30"_qs),
            person(u"閏"_qs, u"00/02/29"_qs),
            person(u"和暦"_qs, u"S40.3.20"_qs),
            person(u"未来"_qs, u"2030/01/01"_qs),
            person(u"山田"_qs, u"70/03/12"_qs),
        });
        const QList<BirthdayListLine> l = BuildBirthdayList(s, QDate(2026, 3, 10));
        // The age is the year of the occurrence minus the birth year, so 1980 gives 47 for
        // February 2027, not 46. The two rows for 12 March keep their record order. The leap day
        // birthday is listed under 1 March 2027.
        QCOMPARE(rows(l), (QStringList{
                              u"03/05(木) 五日  （25）"_qs,
                              u"03/12(木) 山田  （61）"_qs,
                              u"03/12(木) 山田  （56）"_qs,
                              u"03/20(金) 和暦  （61）"_qs,
                              u"02/02(火) 二月  （47）"_qs,
                              u"03/01(月) 閏  （27）"_qs,
                          }));
        // The full line carries the year in front; the row text leaves it out.
        QCOMPARE(l.at(5).line, u"2027/03/01(月) 閏  （27）"_qs);
        QCOMPARE(l.at(0).urgency, BirthdayUrgency::Past);
        QCOMPARE(l.at(1).urgency, BirthdayUrgency::Soon);
        QCOMPARE(l.at(1).recordNumber, 2);
        // Record numbers count skipped records too, so the second of the equal names is 11
        // although it stands third in the list.
        QCOMPARE(l.at(2).recordNumber, 11);
        QCOMPARE(l.at(4).date, QDate(2027, 2, 2));
    }

    void onlyTheEighteenEarliest()
    {
        QList<AddressRecord> people;
        // The people are added from the 28th down to the 1st, so a list that kept file order or
        // cut before sorting would show the wrong eighteen. The day is padded to two digits, 5
        // becoming 05.
        for (int i = 28; i >= 1; --i)
            people << person(QString::number(i), QStringLiteral("90/04/%1").arg(i, 2, 10, QLatin1Char('0')));
        QTemporaryDir dir;
        AddressStore store(dir.path());
        QVERIFY(store.AppendRecords(people));
        const QList<BirthdayListLine> l = BuildBirthdayList(store.ReadAll(), QDate(2026, 4, 1));
        QCOMPARE(l.size(), 18);
        QCOMPARE(l.first().rowText(), u"04/01(水) 1  （36）"_qs);
        QCOMPARE(l.first().urgency, BirthdayUrgency::Today);
        // The 18 rows run from 1 to 18 April; the ten later birthdays are cut off.
        QCOMPARE(l.last().date, QDate(2026, 4, 18));
    }

    void emptyAndMissingFiles()
    {
        QTemporaryDir dir;
        // Nothing has been written to the new directory, so reading finds no address file; that
        // gives an empty list, not an error.
        QVERIFY(BuildBirthdayList(AddressStore(dir.path()).ReadAll(), QDate(2026, 4, 1)).isEmpty());
        // Bytes that hold no usable record must give no rows either.
        QVERIFY(BuildBirthdayList(AddressSnapshot::fromBytes(QByteArray(799, 'x')), QDate(2026, 4, 1)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBirthdayList)
#include "test_birthdaylist.moc"
