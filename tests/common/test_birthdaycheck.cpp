// Birthdays typed in the usual Japanese forms, stored as yy/mm/dd.
#include "common/birthdaycheck.h"
#include "common/clock.h"

#include <QTest>

using namespace kv;

namespace {
// The Japanese test strings are UTF-8 bytes in the source, so they are decoded explicitly here; a
// Latin-1 conversion would garble the era names and full-width digits.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

// Table-driven checks of reading, century choice and writing of birthdays. Reading a two-digit
// year depends on the current date, so tests that read text first pin the clock; FullBirthdayYear
// takes the year as an argument and needs no clock.
class TestBirthdayCheck : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row as well as after each plain test, so a pinned date
    // can't leak into the next one.
    void cleanup() { Clock::reset(); }

    void forms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // empty: invalid
        QTest::addRow("yyyy/m/d") << s("1965/3/12") << s("65/03/12");
        QTest::addRow("yyyy/mm/dd") << s("1965/03/12") << s("65/03/12");
        QTest::addRow("yy/m/d") << s("65/3/12") << s("65/03/12");
        QTest::addRow("the stored form reads back") << s("65/03/12") << s("65/03/12");
        QTest::addRow("yyyy-m-d") << s("1965-3-12") << s("65/03/12");
        QTest::addRow("yyyy.m.d") << s("1965.3.12") << s("65/03/12");
        QTest::addRow("yyyy年m月d日") << s("1965年3月12日") << s("65/03/12");
        QTest::addRow("yyyy年m月d without 日") << s("1965年3月12") << s("65/03/12");
        QTest::addRow("blanks around the parts") << s(" 1965 / 3 / 12 ") << s("65/03/12");
        QTest::addRow("full-width digits and slashes") << s("１９６５／３／１２") << s("65/03/12");
        QTest::addRow("yyyymmdd") << s("19650312") << s("65/03/12");
        QTest::addRow("yymmdd") << s("650312") << s("65/03/12");
        QTest::addRow("昭和40年3月12日") << s("昭和40年3月12日") << s("65/03/12");
        QTest::addRow("S40.3.12") << s("S40.3.12") << s("65/03/12");
        QTest::addRow("s40/3/12 in lower case") << s("s40/3/12") << s("65/03/12");
        QTest::addRow("昭40.3.12") << s("昭40.3.12") << s("65/03/12");
        QTest::addRow("㍼40年3月12日") << s("㍼40年3月12日") << s("65/03/12");
        // Era years count from 1, so Heisei 2 is 1988 + 2 = 1990.
        QTest::addRow("H2/1/1") << s("H2/1/1") << s("90/01/01");
        QTest::addRow("平成元年1月8日 is the first day of Heisei") << s("平成元年1月8日") << s("89/01/08");
        QTest::addRow("平成元年1月7日 was still Showa") << s("平成元年1月7日") << QString();
        QTest::addRow("平成31年4月30日") << s("平成31年4月30日") << s("19/04/30");
        // Heisei ended on 30 April 2019, in its year 31. Year 32 would work out as 2020 by plain
        // addition, but the era's end is checked and the text is refused.
        QTest::addRow("平成32 was never counted") << s("H32/1/1") << QString();
        QTest::addRow("R1/5/1") << s("R1/5/1") << s("19/05/01");
        QTest::addRow("令和元年5月1日") << s("令和元年5月1日") << s("19/05/01");
        QTest::addRow("令和2年2月29日") << s("令和2年2月29日") << s("20/02/29");
        QTest::addRow("大正15年12月24日") << s("大正15年12月24日") << s("26/12/24");
        QTest::addRow("T1.7.30") << s("T1.7.30") << s("12/07/30");
        // Meiji 33 is 1867 + 33 = 1900, the first year accepted; Meiji 32 in the next row is 1899
        // and falls outside the range.
        QTest::addRow("明治33年1月1日") << s("明治33年1月1日") << s("00/01/01");
        QTest::addRow("M32.12.31 lies before 1900") << s("M32.12.31") << QString();
        // The stored form drops the century: 1900 and 2000 both give 00, as the leap day row below
        // shows. The range is therefore checked on the full year, before it is shortened.
        QTest::addRow("1900/1/1 is the first valid day") << s("1900/1/1") << s("00/01/01");
        QTest::addRow("1899/12/31 is too early") << s("1899/12/31") << QString();
        QTest::addRow("9999/1/1 is the last valid day") << s("9999/1/1") << s("99/01/01");
        QTest::addRow("9999/1/2 is too late") << s("9999/1/2") << QString();
        QTest::addRow("29 February of a leap year") << s("2000/2/29") << s("00/02/29");
        QTest::addRow("29 February of a common year") << s("1999/2/29") << QString();
        QTest::addRow("month 13") << s("1965/13/1") << QString();
        QTest::addRow("day 32") << s("1965/1/32") << QString();
        QTest::addRow("no day") << s("1965/3") << QString();
        QTest::addRow("three-digit year") << s("965/3/12") << QString();
        QTest::addRow("mixed separators") << s("1965/3-12") << QString();
        QTest::addRow("trailing text") << s("1965/3/12x") << QString();
        QTest::addRow("words") << s("birthday") << QString();
        QTest::addRow("blank") << s("   ") << QString();
    }
    void forms()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        // The rows with a two-digit year depend on this date: 65 is greater than 26, so it is read
        // as 1965.
        Clock::setNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
        const std::optional<QString> result = CheckBirthday(text);
        // A refused text gives no value, which becomes the empty string the table uses for
        // invalid.
        QCOMPARE(result.value_or(QString()), stored);
    }

    // The rule is the latest year with these last two digits that isn't after the current one. In
    // 2026, 26 gives 2026 itself, while 27 would lie ahead and falls back to 1927.
    void twoDigitYears_data()
    {
        QTest::addColumn<int>("yy");
        QTest::addColumn<int>("currentYear");
        QTest::addColumn<int>("year");
        QTest::addRow("this year's own digits") << 26 << 2026 << 2026;
        QTest::addRow("one ahead is a hundred years back") << 27 << 2026 << 1927;
        QTest::addRow("65 in 2026") << 65 << 2026 << 1965;
        QTest::addRow("00 in 2026") << 0 << 2026 << 2000;
        QTest::addRow("99 in 2000") << 99 << 2000 << 1999;
        // The century is that of the current year, even when the result is 99 years back.
        QTest::addRow("00 in 2099") << 0 << 2099 << 2000;
    }
    void twoDigitYears()
    {
        QFETCH(int, yy);
        QFETCH(int, currentYear);
        QFETCH(int, year);
        QCOMPARE(FullBirthdayYear(yy, currentYear), year);
    }

    void theCurrentYearComesFromTheClock()
    {
        // With the clock in 2030, 28 is already past and gives 2028, while 31 is still ahead and
        // gives 1931. A limit fixed at 2026 would put 28 in 1928.
        Clock::setNow(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        QCOMPARE(ReadBirthday(u"28/5/1"), std::optional<QDate>(QDate(2028, 5, 1)));
        QCOMPARE(ReadBirthday(u"31/5/1"), std::optional<QDate>(QDate(1931, 5, 1)));
        // Writing pads each part to two digits and keeps the last two of the year, so 2005 becomes
        // 05.
        QCOMPARE(BirthdayFieldText(QDate(2005, 7, 4)), s("05/07/04"));
    }
};

QTEST_APPLESS_MAIN(TestBirthdayCheck)
#include "test_birthdaycheck.moc"
