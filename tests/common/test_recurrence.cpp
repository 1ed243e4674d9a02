/*
 * Checks recurring entries from the rule to the file: which days a rule picks, whether it is
 * complete enough to run, how the year, month and day boxes become a date, the default range, and
 * the bytes a run leaves in the schedule. The rule and date tests are tables and touch no file.
 * The file tests work in a temporary directory, call WriteRecurringEntries and compare bytes,
 * since records are found by position and the text field has a fixed width. One of them also runs
 * PrependToDay day by day on a copy, as the yardstick for the batch run.
 */
#include "common/recurrence.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "support/testfiles.h"
#include "support/yoteirecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

Q_DECLARE_METATYPE(kv::RecurrenceRule)

namespace {

QByteArray sj(const char *utf8)
{
    return toCp932(QString::fromUtf8(utf8));
}

// Text field of record n, counted from 1: a record is 200 bytes, 6 for the date and 194 for the
// text. For n = 2 the field starts at 1 * 200 + 6 = 206.
QByteArray textOf(const QByteArray &file, int n)
{
    return file.mid(qsizetype(n - 1) * 200 + 6, 194);
}

// The file fills the text field up with spaces, so an expected text must be filled the same way.
// The text passed in must be no longer than 194 bytes.
QByteArray padded(const QByteArray &text)
{
    return text + QByteArray(194 - text.size(), ' ');
}

// Weekdays count from 0 for Sunday to 6 for Saturday. Weeks count from 1, the array from 0, so
// week 2 sets weeks[1]. The text is filled in because a rule without text is not sufficient; tests
// of monthly rules set those fields on the result.
RecurrenceRule weekdayRule(std::initializer_list<int> weekdays, std::initializer_list<int> weeks, bool everyWeek)
{
    RecurrenceRule r;
    r.text = QStringLiteral("会議");
    r.everyWeek = everyWeek;
    for (int w : weekdays)
        r.weekdays[std::size_t(w)] = true;
    for (int w : weeks)
        r.weeks[std::size_t(w - 1)] = true;
    return r;
}

} // namespace

class TestRecurrence : public QObject
{
    Q_OBJECT
private slots:
    void chosenDays_data();
    void chosenDays();
    void sufficiency_data();
    void sufficiency();
    void dateBoxes_data();
    void dateBoxes();
    void defaultRange_data();
    void defaultRange();

    void entryGoesOnTopOrIntoANewRecord();
    void secondRunStacksEntries();
    void longTextIsCutAtACharacterBoundary();
    void tornLastRecordIsReplacedByTheFirstAppend();
    void sameBytesAsOneLookupPerDay();
    void missingDirectoryIsAnError();
};

// Both ends of the range belong to it: 1 May 2024 and 29 February 2024 are chosen below as first
// and last day.
void TestRecurrence::chosenDays_data()
{
    QTest::addColumn<RecurrenceRule>("rule");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QList<QDate>>("expected");

    const QDate mar1(2024, 3, 1), mar31(2024, 3, 31);
    // A week here is the nth time the weekday falls in the month, not a row of the calendar: the
    // Sundays of March 2024 are the 3rd, 10th, 17th, 24th and 31st, so week 2 is the 10th.
    QTest::addRow("Sunday of the second week in March 2024 is the 10th alone")
        << weekdayRule({0}, {2}, false) << mar1 << mar31 << QList<QDate>{QDate(2024, 3, 10)};
    QTest::addRow("every Saturday includes one on the 30th")
        << weekdayRule({6}, {}, true) << mar1 << mar31
        << QList<QDate>{{2024, 3, 2}, {2024, 3, 9}, {2024, 3, 16}, {2024, 3, 23}, {2024, 3, 30}};
    QTest::addRow("Saturday of weeks one to four skips the 30th")
        << weekdayRule({6}, {1, 2, 3, 4}, false) << mar1 << mar31
        << QList<QDate>{{2024, 3, 2}, {2024, 3, 9}, {2024, 3, 16}, {2024, 3, 23}};
    QTest::addRow("Wednesday with every week, as the frame starts")
        << weekdayRule({3}, {}, true) << QDate(2024, 5, 1) << QDate(2024, 5, 31)
        << QList<QDate>{{2024, 5, 1}, {2024, 5, 8}, {2024, 5, 15}, {2024, 5, 22}, {2024, 5, 29}};
    {
        // A month without the day is skipped, not cut short to its last day: February and April
        // give nothing for day 31.
        RecurrenceRule r = weekdayRule({}, {}, false);
        r.monthly = true;
        r.monthlyDay = 31;
        QTest::addRow("day 31 only in months of 31 days")
            << r << QDate(2024, 1, 1) << QDate(2024, 4, 30) << QList<QDate>{{2024, 1, 31}, {2024, 3, 31}};
    }
    {
        RecurrenceRule r = weekdayRule({}, {}, false);
        r.monthEnd = true;
        QTest::addRow("month end of February 2024 is the 29th")
            << r << QDate(2024, 2, 1) << QDate(2024, 2, 29) << QList<QDate>{{2024, 2, 29}};
        QTest::addRow("month end of February 2023 is the 28th")
            << r << QDate(2023, 2, 1) << QDate(2023, 3, 1) << QList<QDate>{{2023, 2, 28}};
        QTest::addRow("a first date after the last chooses nothing")
            << r << QDate(2024, 3, 31) << QDate(2024, 3, 1) << QList<QDate>{};
    }
    {
        // Several rules choose a day once.
        RecurrenceRule r = weekdayRule({0}, {}, true);
        // 31 March 2024 is a Sunday, a month end and a day 31 at once, while the 24th matches the
        // Sunday rule alone.
        r.monthEnd = true;
        r.monthly = true;
        r.monthlyDay = 31;
        QTest::addRow("a day chosen by three rules comes once")
            << r << QDate(2024, 3, 24) << QDate(2024, 3, 31) << QList<QDate>{{2024, 3, 24}, {2024, 3, 31}};
    }
}

void TestRecurrence::chosenDays()
{
    QFETCH(RecurrenceRule, rule);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QList<QDate>, expected);
    QCOMPARE(ChosenDays(rule, first, last), expected);
}

void TestRecurrence::sufficiency_data()
{
    QTest::addColumn<RecurrenceRule>("rule");
    QTest::addColumn<bool>("sufficient");

    QTest::addRow("a weekday with every week") << weekdayRule({3}, {}, true) << true;
    QTest::addRow("a weekday with a week") << weekdayRule({3}, {1}, false) << true;
    QTest::addRow("a weekday without a week") << weekdayRule({3}, {}, false) << false;
    QTest::addRow("a week without a weekday") << weekdayRule({}, {2}, false) << false;
    // One rule is changed step by step from here; each row keeps a copy of it as it stood when
    // streamed in.
    RecurrenceRule r = weekdayRule({}, {}, true);
    QTest::addRow("nothing ticked") << r << false;
    r.monthly = true;
    for (int day : {0, 32}) {
        r.monthlyDay = day;
        QTest::addRow("monthly day %d", day) << r << false;
    }
    r.monthlyDay = 1;
    QTest::addRow("monthly day 1") << r << true;
    // Day 1 stays set, so the rule does pick days and the blank text alone makes it insufficient.
    r.text = QStringLiteral("   ");
    QTest::addRow("a text of blanks") << r << false;
    r.text.clear();
    QTest::addRow("no text") << r << false;
    RecurrenceRule end = weekdayRule({}, {}, false);
    end.monthEnd = true;
    QTest::addRow("month end") << end << true;
    end.text = QStringLiteral("　"); // a full-width space is a character
    QTest::addRow("a full-width space is text") << end << true;
}

void TestRecurrence::sufficiency()
{
    QFETCH(RecurrenceRule, rule);
    QFETCH(bool, sufficient);
    QCOMPARE(rule.isSufficient(), sufficient);
}

// A null QDate as the expected value stands for a refusal. A day up to 31 is accepted even in a
// shorter month and runs over into the next one; 0 and 32 are refused outright.
void TestRecurrence::dateBoxes_data()
{
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("m");
    QTest::addColumn<QString>("d");
    QTest::addColumn<QDate>("expected");

    QTest::addRow("plain") << "2024"
                           << "3"
                           << "10" << QDate(2024, 3, 10);
    QTest::addRow("blanks around") << " 2024 "
                                   << "03 "
                                   << " 9" << QDate(2024, 3, 9);
    QTest::addRow("full-width digits") << "２０２４"
                                       << "１２"
                                       << "３１" << QDate(2024, 12, 31);
    QTest::addRow("31 April counts on to 1 May") << "2024"
                                                 << "4"
                                                 << "31" << QDate(2024, 5, 1);
    // February 2023 has 28 days, so 31 - 28 = 3 days over gives 3 March.
    QTest::addRow("31 February 2023 counts on to 3 March") << "2023"
                                                           << "2"
                                                           << "31" << QDate(2023, 3, 3);
    QTest::addRow("text") << "2024"
                          << "abc"
                          << "1" << QDate();
    QTest::addRow("empty") << ""
                           << "3"
                           << "1" << QDate();
    QTest::addRow("month 0") << "2024"
                             << "0"
                             << "1" << QDate();
    QTest::addRow("month 13") << "2024"
                              << "13"
                              << "1" << QDate();
    QTest::addRow("day 0") << "2024"
                           << "3"
                           << "0" << QDate();
    QTest::addRow("day 32") << "2024"
                            << "3"
                            << "32" << QDate();
    QTest::addRow("year 0") << "0"
                            << "3"
                            << "1" << QDate();
    QTest::addRow("a sign") << "2024"
                            << "-3"
                            << "1" << QDate();
    QTest::addRow("a fraction") << "2024"
                                << "3"
                                << "1.5" << QDate();
}

void TestRecurrence::dateBoxes()
{
    QFETCH(QString, y);
    QFETCH(QString, m);
    QFETCH(QString, d);
    QFETCH(QDate, expected);
    // The optional is flattened so that no value compares equal to the null date of the table.
    const std::optional<QDate> got = dateFromBoxes(y, m, d);
    QCOMPARE(got.value_or(QDate()), expected);
}

// The range ends with the last day of the third month after today's, whatever day today is: three
// months after November 2024 is February 2025, so the 28th; in a leap year it is the 29th.
void TestRecurrence::defaultRange_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("last");
    QTest::addRow("November 2024 runs to 28 February 2025") << QDate(2024, 11, 17) << QDate(2025, 2, 28);
    QTest::addRow("December 2023 runs to 31 March 2024") << QDate(2023, 12, 31) << QDate(2024, 3, 31);
    QTest::addRow("November 2023 runs to 29 February 2024") << QDate(2023, 11, 1) << QDate(2024, 2, 29);
}

void TestRecurrence::defaultRange()
{
    QFETCH(QDate, today);
    QFETCH(QDate, last);
    const auto [first, end] = DefaultRecurrenceRange(today);
    QCOMPARE(first, today);
    QCOMPARE(end, last);
}

// The three days take the three paths of a write: the 2nd has text, the 9th has a blank record,
// the 16th has no record and is appended. A second record for the 2nd shows that the search stops
// at the first.
void TestRecurrence::entryGoesOnTopOrIntoANewRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QByteArray before = yoteiRecord(2024, 3, 2, sj("*09:30 歯医者"))
                              + yoteiRecord(2024, 3, 9, QByteArray(194, ' '))
                              + yoteiRecord(2024, 3, 2, "second record of the day");
    writeBytes(path, before);

    const RecurrenceWriteResult r
        = WriteRecurringEntries(path, u"ゴミ出し", {QDate(2024, 3, 2), QDate(2024, 3, 9), QDate(2024, 3, 16)});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.overwritten, 2);
    QCOMPARE(r.appended, 1);

    const QByteArray after = readBytes(path);
    QCOMPARE(after.size(), 4 * 200);
    QCOMPARE(after.left(6), before.left(6));
    // The entry is set in 【】, then come CR LF, the old text without its padding, and a closing CR
    // LF.
    QCOMPARE(textOf(after, 1), padded(sj("【ゴミ出し】\r\n*09:30 歯医者\r\n")));
    // A record of blanks gets the entry and an empty line.
    QCOMPARE(textOf(after, 2), padded(sj("【ゴミ出し】\r\n\r\n")));
    // Only the first record of a day is written.
    QCOMPARE(after.mid(400, 200), before.mid(400, 200));
    // Unlike an entry put on top of an existing record, one in a new record has no line break
    // after it.
    QCOMPARE(after.mid(600, 200), yoteiRecord(2024, 3, 16, sj("【ゴミ出し】")));
}

// The newest entry comes first. A went into a new record without a line break; the CR LF after it
// comes from the second run, which puts B on top.
void TestRecurrence::secondRunStacksEntries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QList<QDate> days{QDate(2025, 1, 31)};
    QVERIFY(WriteRecurringEntries(path, u"A", days).ok); // creates the file
    QVERIFY(WriteRecurringEntries(path, u"B", days).ok);
    const QByteArray after = readBytes(path);
    QCOMPARE(after.size(), 200);
    QCOMPARE(textOf(after, 1), padded(sj("【B】\r\n【A】\r\n")));
}

void TestRecurrence::longTextIsCutAtACharacterBoundary()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    // "【X】" CR LF takes 7 bytes, "ab" 2 more: the field ends inside the
    // 93rd double-byte character of the old text.
    const QByteArray old = QByteArray("ab") + sj("あ").repeated(95);
    // The old text is 2 + 95 * 2 = 192 bytes and fits its record alone; the 7 bytes of the new
    // entry push it past 194.
    writeBytes(path, yoteiRecord(2024, 6, 1, old));
    QVERIFY(WriteRecurringEntries(path, u"X", {QDate(2024, 6, 1)}).ok);
    const QByteArray text = textOf(readBytes(path), 1);
    const QByteArray head = sj("【X】\r\n") + "ab";
    QCOMPARE(text.left(head.size()), head);
    // 194 - 9 = 185 bytes remain: 92 whole characters, then a space where
    // half a character would have been.
    QCOMPARE(text.mid(head.size()), sj("あ").repeated(92) + ' ');
}

// Day 5 is found in the whole record, day 6 has none. The append must start at byte 200, over the
// 6 stray bytes; starting at 206 would put this and later records out of step with the 200-byte
// grid.
void TestRecurrence::tornLastRecordIsReplacedByTheFirstAppend()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QByteArray whole = yoteiRecord(2024, 1, 5, "kept");
    writeBytes(path, whole + QByteArray("\x08\x07torn", 6));
    const RecurrenceWriteResult r = WriteRecurringEntries(path, u"new", {QDate(2024, 1, 5), QDate(2024, 1, 6)});
    QVERIFY(r.ok);
    const QByteArray after = readBytes(path);
    QCOMPARE(after.size(), 400);
    QCOMPARE(textOf(after, 1), padded(sj("【new】\r\nkept\r\n")));
    QCOMPARE(after.mid(200), yoteiRecord(2024, 1, 6, sj("【new】")));
}

// The run reads the file once and finds each day through an index: it must
// write exactly what a lookup of each day in the file as it then stands
// writes.
void TestRecurrence::sameBytesAsOneLookupPerDay()
{
    QTemporaryDir dir;
    QByteArray file;
    // Days with a record, some twice, some with dates out of range that
    // count on into the range (31 June is 1 July), some blank.
    quint32 seed = 7;
    // The fixed seed gives the same file on each run, so a failure can be repeated. The upper bits
    // are used because the low bits of such a generator repeat after a short cycle.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 400; ++i) {
        const int m = int(next() % 14); // 0 and 13 count on
        const int d = int(next() % 33); // 0 and 32 count on
        const QByteArray text = next() % 5 == 0 ? QByteArray() : "entry " + QByteArray::number(i);
        file += yoteiRecord(2024, m, d, text);
    }
    const QString a = dir.filePath(QStringLiteral("a.dat"));
    const QString b = dir.filePath(QStringLiteral("b.dat"));
    writeBytes(a, file);
    writeBytes(b, file);

    // Mondays, Fridays and month ends, over a range that starts before 2024 and ends after it, so
    // that days without a record are appended as well as others overwritten.
    RecurrenceRule rule = weekdayRule({1, 5}, {}, true);
    rule.monthEnd = true;
    const QList<QDate> days = ChosenDays(rule, QDate(2023, 11, 1), QDate(2025, 2, 28));
    QVERIFY(WriteRecurringEntries(a, u"定例", days).ok);
    // WriteRecurringEntries adds the 【】 itself, while PrependToDay takes them from the caller. The
    // days go in the same order as in the batch run, since that order decides where appended
    // records land.
    for (const QDate &d : days)
        QVERIFY(PrependToDay(b, d, u"【定例】", u"\r\n", u"\r\n").ok());
    QCOMPARE(readBytes(a), readBytes(b));
}

// The missing folder is not created on the way. The result has to carry an error text and an empty
// list of written days, so that a caller can tell that nothing was done.
void TestRecurrence::missingDirectoryIsAnError()
{
    QTemporaryDir dir;
    const RecurrenceWriteResult r
        = WriteRecurringEntries(dir.filePath(QStringLiteral("gone/YOTEI.DAT")), u"x", {QDate(2024, 1, 1)});
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(r.written.isEmpty());
}

QTEST_GUILESS_MAIN(TestRecurrence)
#include "test_recurrence.moc"
