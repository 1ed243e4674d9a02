/*
 * Checks the reading and writing of a schedule file made of 200-byte records: three 16-bit numbers
 * for year, month and day, then 194 bytes of CP932 text padded with spaces. Record numbers count
 * from 1 in file order, and a day may have several records, so much of the code pins down which of
 * them a lookup or a write picks. Expected bytes come mainly from recordBytes, which builds a
 * record without ScheduleRecord, so that a mistake in the encoder cannot hide itself. Tests that
 * write work in a QTemporaryDir of their own, on a copied fixture or a fresh file, and leave the
 * fixtures untouched. The last part takes the text of a day and checks the alarm times and
 * messages found after asterisks in it.
 */
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace kv;

namespace {

// KV_FIXTURE_DIR must be a string literal given by the build, because it is joined to the slash at
// compile time. Names are taken as Latin-1, so a fixture name outside that range would not be
// found.
QString fixture(const char *name)
{
    return QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1String(name);
}

// A file that cannot be read gives an empty array here. A test that expects bytes then fails in
// its comparison, but an empty result alone does not tell a missing file from an empty one.
QByteArray fileBytes(const QString &path)
{
    return readWholeFile(path).value_or(QByteArray());
}

// A copy of a fixture in a scratch directory, for tests that write.
QString copyFixture(const QTemporaryDir &dir, const char *name, const QString &as = QStringLiteral("YOTEI.DAT"))
{
    // QFile::copy does not replace an existing target, so each name can be copied only once into a
    // scratch directory.
    const QString target = dir.filePath(as);
    QFile::copy(fixture(name), target);
    // The copy takes over the permissions of its source. In a read-only source tree the writes
    // under test would fail without this line.
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Builds one record by hand, independent of the encoder under test. The text must already be CP932
// and at most 194 bytes: nothing is cut here, and a longer text would give a record of more than
// 200 bytes and shift all records after it.
QByteArray recordBytes(int y, int m, int d, const QByteArray &text)
{
    QByteArray out;
    // Low byte first: 1997 is 0x07CD and becomes cd 07. Masking also gives the two's complement
    // bytes of a negative value, so -1 becomes ff ff.
    const auto put16 = [&](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    put16(y);
    put16(m);
    put16(d);
    out.append(text);
    out.append(QByteArray(194 - text.size(), ' '));
    return out;
}

// Years of QDate as the file stores them (no year 0 in QDate).
int fromQDateYearForTest(int y)
{
    // QDate counts the year before 1 as -1, while the file has a year 0 there: -1 becomes 0 and -2
    // becomes -1. Positive years pass unchanged.
    return y < 0 ? y + 1 : y;
}

// Takes UTF-8 and returns a QString, with no Shift-JIS conversion despite the name. Where bytes
// are needed, toCp932 or ScheduleRecord::forDay does the encoding.
QString sjis(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Qt Test runs the private slots one by one in the order declared here. A slot ending in _data is
// not a test itself but fills the table of rows for the slot of the same name, which then runs
// once per row. The tests share no members, so one can be moved or run alone.
class TestScheduleStore : public QObject
{
    Q_OBJECT
private slots:
    void recordBytesAsStored();
    void textIsFittedIntoTheField_data();
    void textIsFittedIntoTheField();
    void impossibleDatesCountOn_data();
    void impossibleDatesCountOn();
    void blankness_data();
    void blankness();

    void twoRecordsForOneDate();
    void dayRangeInFileOrder();
    void recordsWithImpossibleDatesAreFoundByTheirDate();
    void garbageTextBytesNeverBreakReading();
    void nonBlankCountsForDotMarks();
    void partialRecordAtTheEndIsNotRead();
    void scansInPiecesAnswerAsAWholeRead();
    void backwardScansOfAColdFileAnswerAsAWholeRead();
    void snapshotOfDaysHoldsOnlyItsDays();

    void missingFileIsEmpty();
    void firstWriteCreatesTheFileButNotTheDirectory();
    void overwriteWritesOnlyItsRecord();
    void overwriteOutsideTheFileFails();
    void appendAfterAFragmentKeepsRecordsAligned();

    void newDayIsAppendedThenOverwrittenThenEmptied();
    void weeklyEditOverwritesTheEarlierRecord();
    void appendRules_data();
    void appendRules();
    void monthlyPanelOverwritesItsRememberedRecord();
    void rememberedRecordOfAnotherDayIsNeverOverwritten();
    void batchWritesThroughOneSnapshot();
    void batchSnapshotNoticesAnotherWriter();
    void shownDayOfAMonthGrid_data();
    void shownDayOfAMonthGrid();
    void shownDaysBatchInOneLockedRead();
    void shownDaysBatchOfDaysFarApart();
    void prependKeepsOldBytesAndCutsTheirEnd();
    void prependToADayWithoutRecord();

    void alarmWalk_data();
    void alarmWalk();
    void todayAlarmFromTheFile();
    void todayAlarmWithoutFile();
    void alarmLinesEachWithItsOwnTime_data();
    void alarmLinesEachWithItsOwnTime();
    void clockTimes_data();
    void clockTimes();
};

// ------------------------------------------------------------ records

void TestScheduleStore::recordBytesAsStored()
{
    // The text mixes double-byte characters, a CR LF pair and ASCII, so that a wrong code page or
    // a changed line end shows up in the bytes.
    const ScheduleRecord r = ScheduleRecord::forDay(QDate(1997, 3, 5), sjis("会議\r\nabc"));
    QByteArray expected = QByteArray::fromHex("cd07"
                                              "0300"
                                              "0500")
                          + QByteArray::fromHex("89ef8b63") + "\r\nabc";
    // The padding is counted from the whole record: 6 bytes of date and 9 bytes of text (4 for the
    // two kanji, 2 for the line end, 3 for abc) leave 185 spaces.
    expected.append(QByteArray(200 - expected.size(), ' '));
    QCOMPARE(r.encode(), expected);

    const std::optional<ScheduleRecord> back = ScheduleRecord::decode(expected);
    QVERIFY(back);
    QCOMPARE(back->date(), QDate(1997, 3, 5));
    QCOMPARE(back->textString(), sjis("会議\r\nabc"));
    // Decoding and encoding again must give the same 200 bytes, or saving an unchanged record
    // would alter the file.
    QCOMPARE(back->encode(), expected);

    // Signed fields: a negative value is stored in two's complement.
    ScheduleRecord neg;
    // Month -2 and day 300 are no calendar values, yet encode writes them as they are. Only date()
    // counts them on to a real day, so a record read from the file can be written back unchanged.
    // 300 is 0x012C and is stored as 2c 01.
    neg.year = -1;
    neg.month = -2;
    neg.day = 300;
    QCOMPARE(neg.encode().first(6), QByteArray::fromHex("ffff"
                                                        "feff"
                                                        "2c01"));
    // One byte short of a record is refused, not padded.
    QVERIFY(!ScheduleRecord::decode(QByteArray(199, ' ')));
}

void TestScheduleStore::textIsFittedIntoTheField_data()
{
    QTest::addColumn<QString>("text");
    // The rows give only the bytes that carry text. The test adds the spaces up to 194 itself,
    // which keeps the rows readable.
    QTest::addColumn<QByteArray>("stored"); // without the padding
    QTest::addColumn<QString>("readBack");

    const QString longAscii = QString(200, u'x');
    QTest::addRow("a text of 200 bytes keeps its first 194") << longAscii << QByteArray(194, 'x') << QString(194, u'x');
    QTest::addRow("trailing spaces are not kept")
        << QStringLiteral("memo   ") << QByteArray("memo") << QStringLiteral("memo");
    QTest::addRow("leading spaces and inner line ends are kept")
        << QStringLiteral("  a\r\n b") << QByteArray("  a\r\n b") << QStringLiteral("  a\r\n b");
    // 193 bytes are taken, so one byte is left for a character that needs two. Storing its first
    // half would leave a lone lead byte at the end of the field, so the last byte becomes a space.
    QTest::addRow("a double-byte character across the end is dropped whole")
        << (QString(193, u'y') + sjis("あ")) << QByteArray(193, 'y') << QString(193, u'y');
    // The other side of the limit: 97 characters of 2 bytes are exactly 194, so nothing is dropped
    // and no padding follows.
    QTest::addRow("97 double-byte characters fill the field exactly")
        << QString(97, QChar(0x3042)) << toCp932(QString(97, QChar(0x3042))) << QString(97, QChar(0x3042));
    // U+301C and U+FF5E look alike, but CP932 on Windows maps the bytes 81 60 to U+FF5E. The text
    // read back therefore differs from the text typed, and a caller must not expect to get the
    // same string again.
    QTest::addRow("wave dash from Linux input is stored as the Windows tilde")
        << QString(QChar(0x301C)) << QByteArray::fromHex("8160") << QString(QChar(0xFF5E));
}

void TestScheduleStore::textIsFittedIntoTheField()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    QFETCH(QString, readBack);
    const ScheduleRecord r = ScheduleRecord::forDay(QDate(2024, 1, 1), text);
    QCOMPARE(r.text.size(), 194);
    // The text member holds the whole padded field, while textString drops the spaces at the end.
    // Both are compared, because a writer relies on the first and a view on the second.
    QCOMPARE(r.text, stored + QByteArray(194 - stored.size(), ' '));
    QCOMPARE(r.textString(), readBack);
}

// A record may hold any 16-bit values as its date. The rows fix how they are read: the month is
// counted on or back first, then the day from the start of that month, with no value rejected.
void TestScheduleStore::impossibleDatesCountOn_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<QDate>("date");
    QTest::addRow("day 32 of January counts on to 1 February") << 1997 << 1 << 32 << QDate(1997, 2, 1);
    QTest::addRow("day 29 of February in a common year is 1 March") << 1997 << 2 << 29 << QDate(1997, 3, 1);
    QTest::addRow("day 29 of February in a leap year stays") << 1996 << 2 << 29 << QDate(1996, 2, 29);
    QTest::addRow("month 13 is January of the next year") << 1997 << 13 << 1 << QDate(1998, 1, 1);
    QTest::addRow("month 0 is December of the year before") << 1997 << 0 << 5 << QDate(1996, 12, 5);
    QTest::addRow("day 0 is the last day of the month before") << 1996 << 3 << 0 << QDate(1996, 2, 29);
    // Day 0 is 31 December 1996, the day before 1 January, so day -1 is 30 December.
    QTest::addRow("a negative day counts back") << 1997 << 1 << -1 << QDate(1996, 12, 30);
    QTest::addRow("a negative month counts back") << 1997 << -1 << 1 << QDate(1996, 11, 1);
    // Months 13 to 24 are those of 1998, so month 25 is January 1999.
    QTest::addRow("month 25 is two years on") << 1997 << 25 << 1 << QDate(1999, 1, 1);
    QTest::addRow("an ordinary date stands as it is") << 2026 << 12 << 31 << QDate(2026, 12, 31);
}

void TestScheduleStore::impossibleDatesCountOn()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(QDate, date);
    // The rule is checked twice, in the free function and through the fields of a record. The two
    // must agree, since lookups in the file compare the dates of records while other code may
    // count on numbers directly.
    QCOMPARE(countedOnDate(y, m, d), date);
    ScheduleRecord r;
    // The fields are 16 bits wide. The values in the rows fit, so the casts lose nothing.
    r.year = qint16(y);
    r.month = qint16(m);
    r.day = qint16(d);
    QCOMPARE(r.date(), date);

    // Every extreme of the 16-bit fields still gives a date.
    for (int a : {-32768, -1, 0, 1, 32767})
        for (int b : {-32768, -1, 0, 1, 32767})
            for (int c : {-32768, -1, 0, 1, 32767})
                QVERIFY(countedOnDate(a, b, c).isValid());
}

// Only space, CR and LF count as blank. A tab or an ideographic space is text, so a general
// whitespace test such as QString::trimmed would give other answers for these rows.
void TestScheduleStore::blankness_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::addRow("empty") << QString() << true;
    QTest::addRow("spaces and line ends") << QStringLiteral("  \r\n \r\n") << true;
    QTest::addRow("a lone LF") << QStringLiteral("\n") << true;
    QTest::addRow("a tab is a character") << QStringLiteral(" \t ") << false;
    QTest::addRow("an ideographic space is a character") << QString(QChar(0x3000)) << false;
    QTest::addRow("a word") << QStringLiteral(" x ") << false;
}

// The same question is asked of a string, of its CP932 bytes and of a padded record. The padding
// is spaces and so cannot change the answer. If the three drifted apart, a day could count as
// blank in one place and hold text in another.
void TestScheduleStore::blankness()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(isBlankText(text), blank);
    QCOMPARE(isBlankBytes(toCp932(text)), blank);
    QCOMPARE(ScheduleRecord::forDay(QDate(2024, 5, 1), text).isBlank(), blank);
}

// ------------------------------------------------------------- reading

void TestScheduleStore::twoRecordsForOneDate()
{
    // The fixture holds 5 March, 6 March and 5 March again, in that order, so first and last
    // differ for one day and are the same for the other.
    const QString path = fixture("yotei_duplicates.dat");
    QCOMPARE(ScheduleRecordCount(path), 3);
    QCOMPARE(FindFirstRecord(path, QDate(1997, 3, 5)), std::optional<int>(1));
    QCOMPARE(FindLastRecord(path, QDate(1997, 3, 5)), std::optional<int>(3));
    QCOMPARE(FindFirstRecord(path, QDate(1997, 3, 6)), std::optional<int>(2));
    QCOMPARE(FindLastRecord(path, QDate(1997, 3, 6)), std::optional<int>(2));
    QCOMPARE(FindFirstRecord(path, QDate(1997, 3, 7)), std::nullopt);
    QCOMPARE(FindLastRecord(path, QDate(1997, 3, 7)), std::nullopt);

    const ScheduleSnapshot s = ScheduleSnapshot::load(path);
    // The texts show that the numbers found point at the right records, and not merely at two
    // different ones.
    QCOMPARE(s.text(*s.findFirst(QDate(1997, 3, 5))), sjis("古い予定"));
    QCOMPARE(s.text(*s.findLast(QDate(1997, 3, 5))), sjis("新しい予定\r\n*09:30 会議"));
    QCOMPARE(ReadRecord(path, 3)->textString(), sjis("新しい予定\r\n*09:30 会議"));
    // Record numbers run from 1 to the count. One past the end and 0 both give no record, so a
    // caller may pass a number that is out of date.
    QCOMPARE(ReadRecord(path, 4), std::nullopt);
    QCOMPARE(ReadRecord(path, 0), std::nullopt);
}

void TestScheduleStore::dayRangeInFileOrder()
{
    // The range is a week from Sunday to Saturday. Entries come in the order of the file and not
    // by date: record 3 for 5 March stands after record 2 for 6 March.
    const QList<DayEntry> week = ReadDayRange(fixture("yotei_duplicates.dat"), QDate(1997, 3, 2), QDate(1997, 3, 8));
    QCOMPARE(week.size(), 3);
    QCOMPARE(week[0].recordNumber, 1);
    QCOMPARE(week[0].date, QDate(1997, 3, 5));
    QCOMPARE(week[0].text, sjis("古い予定"));
    QCOMPARE(week[1].recordNumber, 2);
    QCOMPARE(week[1].date, QDate(1997, 3, 6));
    QCOMPARE(week[2].recordNumber, 3);
    QVERIFY(!week[2].blank);

    // Both ends are included; a day range of one day works.
    QCOMPARE(ReadDayRange(fixture("yotei_duplicates.dat"), QDate(1997, 3, 6), QDate(1997, 3, 6)).size(), 1);
    // A range without records and a range whose end lies before its start both give an empty list,
    // not an error.
    QCOMPARE(ReadDayRange(fixture("yotei_duplicates.dat"), QDate(1997, 3, 7), QDate(1997, 3, 31)).size(), 0);
    QCOMPARE(ReadDayRange(fixture("yotei_duplicates.dat"), QDate(1997, 3, 6), QDate(1997, 3, 5)).size(), 0);
}

void TestScheduleStore::recordsWithImpossibleDatesAreFoundByTheirDate()
{
    // The records of this fixture hold dates beyond the calendar, among them the extremes of the
    // 16-bit fields. They must be found under the day they count on to.
    const ScheduleSnapshot s = ScheduleSnapshot::load(fixture("yotei_impossible.dat"));
    QCOMPARE(s.recordCount(), 8);
    QCOMPARE(s.findFirst(QDate(1997, 2, 1)), std::optional<int>(1));
    // This record lands in the next year, so a search that compared the stored fields with the
    // year asked for could miss it.
    QCOMPARE(s.findLast(QDate(1998, 1, 1)), std::optional<int>(2));
    QCOMPARE(s.findFirst(QDate(1997, 2, 28)), std::optional<int>(3));
    QCOMPARE(s.date(4), countedOnDate(-5, 99, -300));
    QCOMPARE(s.findLast(countedOnDate(32767, 32767, 32767)), std::optional<int>(5));
    QCOMPARE(s.findFirst(countedOnDate(-32768, -32768, -32768)), std::optional<int>(6));

    // Four of the eight records fall into the range, and file order is kept again: 28 February is
    // record 3 and stands before records 7 and 8, which hold earlier days of that month.
    const QList<DayEntry> feb = s.dayRange(QDate(1997, 2, 1), QDate(1997, 3, 1));
    QCOMPARE(feb.size(), 4);
    QCOMPARE(feb[0].date, QDate(1997, 2, 1));
    QCOMPARE(feb[0].text, QStringLiteral("day 32 of January"));
    QCOMPARE(feb[1].date, QDate(1997, 2, 28));
    QCOMPARE(feb[2].recordNumber, 7);
    QCOMPARE(feb[3].recordNumber, 8);
    QVERIFY(feb[3].blank);
}

void TestScheduleStore::garbageTextBytesNeverBreakReading()
{
    const ScheduleSnapshot s = ScheduleSnapshot::load(fixture("yotei_impossible.dat"));
    // Record 7 holds bytes that are no valid CP932. Decoding still has to return a text with its
    // readable part intact. The literal of the raw bytes needs its length of 16, because the zero
    // byte inside would otherwise end it early.
    const QString text = s.text(7);
    QVERIFY(!text.isEmpty());
    QVERIFY(text.contains(QStringLiteral(" garbage ")));
    QVERIFY(!s.isBlank(7));
    // The raw bytes stay as they are for writers that keep them.
    QCOMPARE(s.textBytes(7), QByteArrayView("\xff\xa0\x80\xfd\x00\x1a garbage \x81", 16));
    // Unreadable bytes count as a schedule, but without an asterisk among the characters there is
    // no alarm.
    const TodayAlarm a = TodayAlarmFromText(text);
    QVERIFY(a.hasSchedule);
    QVERIFY(!a.hasAlarm);
}

void TestScheduleStore::nonBlankCountsForDotMarks()
{
    const ScheduleSnapshot s = ScheduleSnapshot::load(fixture("yotei_duplicates.dat"));
    // One count for each day from the first one on. 5 March is three days after 2 March and so
    // stands at index 3, where both of its records are counted, not just the day.
    const QList<int> counts = s.nonBlankCounts(QDate(1997, 3, 2), 7);
    QCOMPARE(counts, (QList<int>{0, 0, 0, 2, 1, 0, 0}));

    const ScheduleSnapshot odd = ScheduleSnapshot::load(fixture("yotei_impossible.dat"));
    // 1 February (day 32 of January) has text; 3 February only blanks.
    QCOMPARE(odd.nonBlankCounts(QDate(1997, 2, 1), 3), (QList<int>{1, 1, 0}));
}

void TestScheduleStore::partialRecordAtTheEndIsNotRead()
{
    const QString path = fixture("yotei_partial.dat");
    // 477 is two records of 200 bytes and a fragment of 77. The size is checked first, because the
    // rest of the test means nothing if the fixture changes.
    QCOMPARE(QFileInfo(path).size(), 477);
    // The count is the number of whole records, 477 / 200 rounded down. The fragment has no number
    // and cannot be found, read or listed.
    QCOMPARE(ScheduleRecordCount(path), 2);
    QCOMPARE(FindLastRecord(path, QDate(1997, 3, 3)), std::nullopt);
    QCOMPARE(ReadRecord(path, 3), std::nullopt);
    QCOMPARE(ReadDayRange(path, QDate(1997, 3, 1), QDate(1997, 3, 31)).size(), 2);
}

void TestScheduleStore::scansInPiecesAnswerAsAWholeRead()
{
    // More records than two pieces of the readers: days whose records lie
    // in different pieces, on a piece's edge, only in the first record (the
    // backward scan must reach it), a counted-on date, and a fragment.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QDate base(2000, 1, 1);
    QByteArray bytes;
    // Record n normally holds day n after the base, so a number can be told from a date at once.
    // These days run from 2 January 2000 to 19 March 2008. The special dates below lie outside
    // that span and so occur only in the records that are set here.
    for (int n = 1; n <= 3000; ++n) {
        QDate d = base.addDays(n);
        QByteArray text = "day " + QByteArray::number(n);
        if (n == 1)
            d = QDate(2030, 6, 1); // only here
        if (n == 5 || n == 2900)
            d = QDate(2020, 2, 2); // first and last far apart
        // With pieces of 1280 records the two stand on either side of a border. The first must be
        // found as 1280 and the last as 1281, which catches an error of one record in the
        // numbering of a piece.
        if (n == 1280 || n == 1281)
            d = QDate(2021, 3, 3); // on the edge of the first piece
        // February 1997 has 28 days, so its day 31 is 3 March. The record is the first one after
        // two full pieces (2 x 1280 + 1). It takes the place of the ordinary record, which keeps
        // all later numbers equal to n.
        if (n == 2561) {
            bytes += recordBytes(1997, 2, 31, "counted on to 3 March"); // 1997-03-03
            continue;
        }
        bytes += recordBytes(fromQDateYearForTest(d.year()), d.month(), d.day(), text);
    }
    // With these 77 bytes the end of the file is no longer a border between records. A backward
    // scan has to start from the end of the last whole record, or it would read each record
    // shifted.
    bytes += QByteArray(77, 'x');
    QVERIFY(writeFileAtomic(path, bytes));

    // The whole read serves as the reference for the readers that work in pieces. The fixed
    // numbers further down guard against both being wrong in the same way.
    const ScheduleSnapshot whole = ScheduleSnapshot::load(path);
    // The list also asks for the day of the last record, for a day in the middle and for one that
    // no record holds.
    const QList<QDate> dates{QDate(2030, 6, 1),  QDate(2020, 2, 2),  QDate(2021, 3, 3), QDate(1997, 3, 3),
                             base.addDays(3000), base.addDays(1500), QDate(1980, 1, 1)};
    // The answers stand in the order of the dates asked for, one for each, and a day without a
    // record gives nullopt instead of being left out.
    const QList<std::optional<QString>> last = ReadLastTexts(path, dates);
    for (qsizetype k = 0; k < dates.size(); ++k) {
        const QDate d = dates[k];
        QCOMPARE(FindFirstRecord(path, d), whole.findFirst(d));
        QCOMPARE(FindLastRecord(path, d), whole.findLast(d));
        const std::optional<int> n = whole.findLast(d);
        QCOMPARE(last[k], n ? std::optional<QString>(whole.text(*n)) : std::nullopt);
    }
    QCOMPARE(FindFirstRecord(path, QDate(2020, 2, 2)), std::optional<int>(5));
    QCOMPARE(FindLastRecord(path, QDate(2020, 2, 2)), std::optional<int>(2900));
    QCOMPARE(FindLastRecord(path, QDate(2021, 3, 3)), std::optional<int>(1281));
    QCOMPARE(FindLastRecord(path, QDate(2030, 6, 1)), std::optional<int>(1));
    QCOMPARE(FindLastRecord(path, QDate(1997, 3, 3)), std::optional<int>(2561));

    // A range that spans the pieces, record for record as the whole read.
    const QDate first = base.addDays(1200);
    // The span covers 1501 days, but only 1498 records fall into it: numbers 1280, 1281 and 2561
    // lie between its ends and hold other dates. A reader that took the numbers from 1200 to 2700
    // without looking at the dates would fail.
    const QDate lastDay = base.addDays(2700);
    const QList<DayEntry> range = ReadDayRange(path, first, lastDay);
    const QList<DayEntry> expected = whole.dayRange(first, lastDay);
    QCOMPARE(range.size(), expected.size());
    for (qsizetype i = 0; i < range.size(); ++i) {
        QCOMPARE(range[i].recordNumber, expected[i].recordNumber);
        QCOMPARE(range[i].date, expected[i].date);
        QCOMPARE(range[i].text, expected[i].text);
    }
    const ScheduleSnapshot days = ScheduleSnapshot::loadDays(path, first, lastDay);
    // A snapshot of some days still reports the record count of the whole file, because the
    // numbers it gives out are those of the file.
    QCOMPARE(days.recordCount(), 3000);
    QCOMPARE(days.nonBlankCounts(first, 1501), whole.nonBlankCounts(first, 1501));
}

void TestScheduleStore::backwardScansOfAColdFileAnswerAsAWholeRead()
{
    // A file larger than the megabyte a cold backward scan reads first,
    // dropped from the page cache before each scan: the stretch below that
    // is read forwards before it is scanned. Days only in the first record,
    // on both sides of the megabyte's edge (record 2880 of 8000 from the
    // start, as the pieces of 1280 records count from the end), in the
    // middle and at the end.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QDate base(2000, 1, 1);
    QByteArray bytes;
    // 8000 records are 1,600,000 bytes, more than the 1,048,576 of a megabyte. Four pieces of 1280
    // records from the end make 1,024,000 bytes and reach down to record 2881, so 2880 is the
    // first one below them.
    for (int n = 1; n <= 8000; ++n) {
        QDate d = base.addDays(n);
        if (n == 1)
            d = QDate(2030, 6, 1);
        if (n == 2880 || n == 2881 || n == 7999)
            d = QDate(2021, 3, 3);
        // Record 2880 meets both conditions and the later one stands, so it holds 4 April 2022.
        // The last record of 3 March 2021 is then 7999, near the end, while the last one of 4
        // April 2022 lies just below the edge.
        if (n == 2 || n == 2880)
            d = QDate(2022, 4, 4);
        bytes += recordBytes(fromQDateYearForTest(d.year()), d.month(), d.day(), "day " + QByteArray::number(n));
    }
    QVERIFY(writeFileAtomic(path, bytes));
    // DONTNEED passes over pages that are not yet written to disk, hence fdatasync before it;
    // without it, the file just written would stay cached. A length of 0 means up to the end of
    // the file.
    const auto dropFromCache = [&] {
        // The system call takes the name as bytes, so the path goes through QFile::encodeName.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    };
    const ScheduleSnapshot whole = ScheduleSnapshot::load(path);
    const QList<QDate> dates{QDate(2030, 6, 1),  QDate(2022, 4, 4),  QDate(2021, 3, 3),
                             base.addDays(4000), base.addDays(8000), QDate(1980, 1, 1)};
    for (const QDate &d : dates) {
        // Loading the whole file and each search before this one bring pages into the cache, so
        // the file is dropped again for each date.
        dropFromCache();
        QCOMPARE(FindLastRecord(path, d), whole.findLast(d));
    }
    // These two run on what the last search left in the cache, and compare with fixed numbers
    // instead of the whole read.
    QCOMPARE(FindLastRecord(path, QDate(2022, 4, 4)), std::optional<int>(2880));
    QCOMPARE(FindLastRecord(path, QDate(2030, 6, 1)), std::optional<int>(1));
    // The batch reader looks for all dates in one call and has to start cold as well.
    dropFromCache();
    const QList<std::optional<QString>> last = ReadLastTexts(path, dates);
    for (qsizetype k = 0; k < dates.size(); ++k) {
        const std::optional<int> n = whole.findLast(dates[k]);
        QCOMPARE(last[k], n ? std::optional<QString>(whole.text(*n)) : std::nullopt);
    }
}

void TestScheduleStore::snapshotOfDaysHoldsOnlyItsDays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    // The April record lies between the two of March, so the numbers of the records held have a
    // gap: 1 and 3.
    QVERIFY(writeFileAtomic(path, recordBytes(1997, 3, 1, "one") + recordBytes(1997, 4, 1, "april")
                                      + recordBytes(1997, 3, 2, "two")));
    ScheduleSnapshot s = ScheduleSnapshot::loadDays(path, QDate(1997, 3, 1), QDate(1997, 3, 31));
    // A caller must ask this before it relies on the snapshot for other days. For a day outside
    // its range a missing record may just not have been loaded.
    QVERIFY(!s.holdsWholeFile());
    QCOMPARE(s.recordCount(), 3);
    QCOMPARE(s.findLast(QDate(1997, 3, 2)), std::optional<int>(3));
    QCOMPARE(s.text(3), QStringLiteral("two"));
    // Record 2 lies outside the days: not held.
    QCOMPARE(s.findFirst(QDate(1997, 4, 1)), std::nullopt);
    // The text of a record that is not held is an empty string, the same as for a record without
    // text.
    QCOMPARE(s.text(2), QString());

    // A batch writer's day lands in the snapshot as in the file.
    QVERIFY(WriteDay(path, QDate(1997, 3, 9), u"nine", AppendWhen::TextNotEmpty, &s).written());
    // WriteDay has the snapshot as an argument and adds the appended record to it. The new number
    // is 4, after the last record of the file and not after the last one held.
    QCOMPARE(s.recordCount(), 4);
    QCOMPARE(s.findFirst(QDate(1997, 3, 9)), std::optional<int>(4));
    // Overwriting a record it did not hold (moved into its days).
    QVERIFY(OverwriteRecord(path, 2, ScheduleRecord::forDay(QDate(1997, 3, 20), u"moved")));
    // OverwriteRecord knows nothing of the snapshot, so the caller has to report the write.
    // Without this call the snapshot would go on leaving out record 2.
    s.recordWritten(2, ScheduleRecord::forDay(QDate(1997, 3, 20), u"moved"));
    QCOMPARE(s.findLast(QDate(1997, 3, 20)), std::optional<int>(2));
    const QList<DayEntry> month = s.dayRange(QDate(1997, 3, 1), QDate(1997, 3, 31));
    QCOMPARE(month.size(), 4);
    // Record 2 was added to the snapshot last and has the latest date, yet it stands second,
    // because the order stays that of the file.
    QCOMPARE(month[1].recordNumber, 2);
    // A fresh read of the same days finds four entries too, so the updated snapshot has not moved
    // away from the file.
    QCOMPARE(ScheduleSnapshot::loadDays(path, QDate(1997, 3, 1), QDate(1997, 3, 31))
                 .dayRange(QDate(1997, 3, 1), QDate(1997, 3, 31))
                 .size(),
             4);
}

// ------------------------------------------------------------- writing

void TestScheduleStore::missingFileIsEmpty()
{
    QTemporaryDir dir;
    // For an empty directory the path still names the file that a first write will create.
    const QString path = ScheduleFilePath(dir.path());
    QCOMPARE(path, dir.filePath(QStringLiteral("YOTEI.DAT")));
    QCOMPARE(ScheduleRecordCount(path), 0);
    QCOMPARE(FindFirstRecord(path, QDate(2024, 1, 1)), std::nullopt);
    QCOMPARE(FindLastRecord(path, QDate(2024, 1, 1)), std::nullopt);
    QVERIFY(ReadDayRange(path, QDate(2024, 1, 1), QDate(2024, 2, 6)).isEmpty());
    QVERIFY(ScheduleSnapshot::load(path).isEmpty());
    // Record 1 does not exist yet, so there is nothing to overwrite. Only an append may make the
    // file.
    QVERIFY(!OverwriteRecord(path, 1, ScheduleRecord::forDay(QDate(2024, 1, 1), u"x")));
    QVERIFY(!QFile::exists(path)); // an overwrite never creates the file

    // A file of another letter case is the schedule file.
    QFile::copy(fixture("yotei_duplicates.dat"), dir.filePath(QStringLiteral("yotei.dat")));
    // The name is looked up without regard to letter case, and the spelling found on disk is
    // returned. On a file system that tells case apart, a fixed name would start a second, empty
    // schedule beside the existing one.
    QCOMPARE(ScheduleFilePath(dir.path()), dir.filePath(QStringLiteral("yotei.dat")));
    QCOMPARE(ScheduleRecordCount(ScheduleFilePath(dir.path())), 3);
}

void TestScheduleStore::firstWriteCreatesTheFileButNotTheDirectory()
{
    QTemporaryDir dir;
    const QString path = ScheduleFilePath(dir.path());
    const DayWriteResult r = WriteDay(path, QDate(2024, 6, 1), u"first");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Appended);
    QCOMPARE(r.recordNumber, 1);
    // The file is exactly one record, with no header before it and nothing after it. That is why
    // record n can start at byte (n - 1) x 200.
    QCOMPARE(fileBytes(path), recordBytes(2024, 6, 1, "first"));

    const QString missingDir = dir.filePath(QStringLiteral("nowhere"));
    const QString elsewhere = ScheduleFilePath(missingDir);
    QString error;
    // A failed append returns nullopt and puts a reason into the error string.
    QCOMPARE(AppendRecord(elsewhere, ScheduleRecord::forDay(QDate(2024, 6, 1), u"x"), &error), std::nullopt);
    QVERIFY(!error.isEmpty());
    const DayWriteResult failed = WriteDay(elsewhere, QDate(2024, 6, 1), u"x");
    // WriteDay reports the same condition through its outcome. Failed is kept apart from
    // NothingWritten, for which ok() still holds.
    QCOMPARE(failed.outcome, DayWriteResult::Outcome::Failed);
    QVERIFY(!failed.ok());
    QVERIFY(!QFileInfo::exists(missingDir));
}

void TestScheduleStore::overwriteWritesOnlyItsRecord()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_duplicates.dat");
    const QByteArray before = fileBytes(path);
    QVERIFY(OverwriteRecord(path, 2, ScheduleRecord::forDay(QDate(1997, 3, 6), sjis("変更"))));
    const QByteArray after = fileBytes(path);
    QCOMPARE(after.size(), 600);
    // Record 2 takes up bytes 200 to 399. The bytes before and after it must stay identical, since
    // they belong to other days.
    QCOMPARE(after.first(200), before.first(200));
    QCOMPARE(after.mid(200, 200), recordBytes(1997, 3, 6, toCp932(sjis("変更"))));
    QCOMPARE(after.mid(400), before.mid(400));
}

void TestScheduleStore::overwriteOutsideTheFileFails()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_partial.dat");
    const QByteArray before = fileBytes(path);
    QString error;
    // The fixture has two whole records. 3 would be the place of the fragment and 4 lies past the
    // end, so neither is a record, just as 0 and -1 are not.
    for (int n : {0, -1, 3, 4}) {
        QVERIFY2(!OverwriteRecord(path, n, ScheduleRecord::forDay(QDate(1997, 3, 3), u"x"), &error),
                 qPrintable(QString::number(n)));
        QVERIFY(!error.isEmpty());
    }
    // A refused overwrite must not have touched the file, not even the fragment at its end.
    QCOMPARE(fileBytes(path), before);
}

void TestScheduleStore::appendAfterAFragmentKeepsRecordsAligned()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_partial.dat");
    const QByteArray before = fileBytes(path);
    const std::optional<int> n = AppendRecord(path, ScheduleRecord::forDay(QDate(1997, 3, 3), u"three"));
    // The new record starts at byte 400, over the fragment, and not at byte 477 after it. Writing
    // at the raw end would put it and all later ones 77 bytes out of step with their numbers.
    QCOMPARE(n, std::optional<int>(3));
    const QByteArray after = fileBytes(path);
    QCOMPARE(after.size(), 600);
    QCOMPARE(after.first(400), before.first(400));
    QCOMPARE(after.mid(400), recordBytes(1997, 3, 3, "three"));
    QCOMPARE(AppendRecord(path, ScheduleRecord::forDay(QDate(1997, 3, 4), u"four")), std::optional<int>(4));
    // The next append finds a file of whole records and simply adds 200 bytes.
    QCOMPARE(QFileInfo(path).size(), 800);
}

void TestScheduleStore::newDayIsAppendedThenOverwrittenThenEmptied()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_duplicates.dat");
    // A leap day, which also has to pass through the stored numbers unchanged.
    const QDate day(2024, 2, 29);

    DayWriteResult r = WriteDay(path, day, sjis("新しい日"));
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Appended);
    QCOMPARE(r.recordNumber, 4);

    r = WriteDay(path, day, sjis("書き直し"));
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Overwritten);
    // The second write finds the record that the first one appended, so editing a day again does
    // not make the file grow.
    QCOMPARE(r.recordNumber, 4);
    QCOMPARE(ScheduleRecordCount(path), 4);

    r = WriteDay(path, day, u"");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Overwritten);
    // Record 4 starts at byte 600. Emptying a day keeps its date and fills the text with spaces;
    // removing the record would change the numbers of those after it.
    QCOMPARE(fileBytes(path).mid(600), recordBytes(2024, 2, 29, QByteArray()));
    QCOMPARE(ScheduleRecordCount(path), 4); // the record stays

    // An emptied text for a day without record writes nothing.
    r = WriteDay(path, QDate(2024, 3, 1), u"");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::NothingWritten);
    QVERIFY(r.ok());
    QCOMPARE(ScheduleRecordCount(path), 4);
}

void TestScheduleStore::weeklyEditOverwritesTheEarlierRecord()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_duplicates.dat");
    const QByteArray before = fileBytes(path);
    const DayWriteResult r = WriteDay(path, QDate(1997, 3, 5), u"weekly");
    // WriteDay takes the first record of a day, here 1 of 1 and 3. WriteDayAt, used by the monthly
    // panel below, picks the later one for the same day.
    QCOMPARE(r.recordNumber, 1);
    const QByteArray after = fileBytes(path);
    QCOMPARE(after.first(200), recordBytes(1997, 3, 5, "weekly"));
    QCOMPARE(after.mid(200), before.mid(200));
}

// The two ways of saving differ in when a day without a record gets one: WriteDay asks that the
// text is not empty, WriteDayAt that it is not blank. The rules concern appending only; an
// existing record is overwritten even with a blank text.
void TestScheduleStore::appendRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("monthlyPanel");
    QTest::addColumn<bool>("appended");
    QTest::addRow("weekly view appends spaces and line ends") << QStringLiteral(" \r\n") << false << true;
    QTest::addRow("weekly view does not append an empty text") << QString() << false << false;
    QTest::addRow("monthly panel does not append a blank text") << QStringLiteral("  \r\n  ") << true << false;
    QTest::addRow("monthly panel appends a text") << QStringLiteral(" a") << true << true;
}

void TestScheduleStore::appendRules()
{
    QFETCH(QString, text);
    QFETCH(bool, monthlyPanel);
    QFETCH(bool, appended);
    QTemporaryDir dir;
    const QString path = ScheduleFilePath(dir.path());
    // Without a remembered record, WriteDayAt has to look for the day first. The file does not
    // exist here, so it comes to the question of appending.
    const DayWriteResult r = monthlyPanel ? WriteDayAt(path, std::nullopt, QDate(2025, 1, 1), text)
                                          : WriteDay(path, QDate(2025, 1, 1), text);
    QCOMPARE(r.outcome, appended ? DayWriteResult::Outcome::Appended : DayWriteResult::Outcome::NothingWritten);
    // When nothing is written, no file may appear either. An empty one would otherwise be left
    // behind merely by looking at a day.
    QCOMPARE(QFile::exists(path), appended);
}

void TestScheduleStore::monthlyPanelOverwritesItsRememberedRecord()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_duplicates.dat");
    // The panel loaded the day by find last and remembered record 3.
    const std::optional<int> loaded = FindLastRecord(path, QDate(1997, 3, 5));
    QCOMPARE(loaded, std::optional<int>(3));
    DayWriteResult r = WriteDayAt(path, loaded, QDate(1997, 3, 5), u"monthly");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Overwritten);
    QCOMPARE(r.recordNumber, 3);
    QCOMPARE(fileBytes(path).mid(400), recordBytes(1997, 3, 5, "monthly"));
    // The earlier record of the same day keeps its old text. Overwriting one record does not bring
    // the duplicates into line.
    QCOMPARE(ReadRecord(path, 1)->textString(), sjis("古い予定"));

    // Emptying it writes spaces over it, even though the text is blank.
    r = WriteDayAt(path, loaded, QDate(1997, 3, 5), u"  ");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Overwritten);
    QVERIFY(ReadRecord(path, 3)->isBlank());
}

void TestScheduleStore::rememberedRecordOfAnotherDayIsNeverOverwritten()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_duplicates.dat");
    // Record 2 holds 6 March: the panel's memory is out of date.
    DayWriteResult r = WriteDayAt(path, 2, QDate(1997, 3, 5), u"memo");
    // The number is only a hint: the record must still hold the day that is saved. Since record 2
    // does not, the day is looked up again and its later record, 3, is taken.
    QCOMPARE(r.recordNumber, 3);
    QCOMPARE(ReadRecord(path, 2)->textString(), sjis("別の日"));
    // A remembered record beyond the end: the day has none, so it is appended.
    r = WriteDayAt(path, 9, QDate(1997, 4, 1), u"april");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Appended);
    QCOMPARE(r.recordNumber, 4);
}

void TestScheduleStore::batchWritesThroughOneSnapshot()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_partial.dat");
    // The fixture ends in a fragment, so the first append through the snapshot must replace it in
    // memory as well as in the file.
    ScheduleSnapshot snap = ScheduleSnapshot::load(path);
    // The snapshot saves a search of the file for each day of a batch. It has to be passed to each
    // call, as every write updates it for the next one.
    QCOMPARE(WriteDay(path, QDate(1997, 3, 2), u"TWO", AppendWhen::TextNotEmpty, &snap).recordNumber, 2);
    QCOMPARE(WriteDay(path, QDate(1997, 3, 9), u"nine", AppendWhen::TextNotEmpty, &snap).recordNumber, 3);
    // The snapshot knows the record it appended: the same day overwrites it.
    QCOMPARE(WriteDay(path, QDate(1997, 3, 9), u"NINE", AppendWhen::TextNotEmpty, &snap).recordNumber, 3);
    QCOMPARE(WriteDay(path, QDate(1997, 3, 10), u"ten", AppendWhen::TextNotEmpty, &snap).recordNumber, 4);
    // Byte for byte the same after two overwrites and two appends. If they differed, a later write
    // of the batch could choose a wrong record.
    QCOMPARE(snap.bytes(), fileBytes(path));
    QCOMPARE(snap.text(3), QStringLiteral("NINE"));
}

// The record shown for a day is the last one with text, and if all are blank, the first one. Each
// row is a small file around 7 March 1997, with the number and text expected for it.
void TestScheduleStore::shownDayOfAMonthGrid_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("record"); // 0: none
    QTest::addColumn<QString>("text");
    const QByteArray a = recordBytes(1997, 3, 7, "first");
    const QByteArray b = recordBytes(1997, 3, 7, "second");
    const QByteArray blank = recordBytes(1997, 3, 7, "\r\n  ");
    const QByteArray other = recordBytes(1997, 3, 8, "other");
    QTest::addRow("no record") << other << 0 << QString();
    QTest::addRow("one record") << other + a << 2 << QStringLiteral("first");
    QTest::addRow("of two, the last") << a + other + b << 3 << QStringLiteral("second");
    // The blank record comes later but does not hide the text in record 1, which a plain search
    // for the last record would do.
    QTest::addRow("a blank record after a text keeps the text") << a + blank << 1 << QStringLiteral("first");
    QTest::addRow("all blank: the first, no text") << other + blank + recordBytes(1997, 3, 7, "") << 2 << QString();
    // February 1997 has 28 days, so its day 35 is 7 March.
    QTest::addRow("a record counted on to the day")
        << recordBytes(1997, 2, 35, "counted") << 1 << QStringLiteral("counted");
}

void TestScheduleStore::shownDayOfAMonthGrid()
{
    QFETCH(QByteArray, file);
    QFETCH(int, record);
    QFETCH(QString, text);
    const ScheduleSnapshot snap = ScheduleSnapshot::fromBytes(file);
    // Three days from 6 March on, so the day of the rows stands at index 1.
    const QList<ShownDay> days = snap.shownDays(QDate(1997, 3, 6), 3);
    QCOMPARE(days.size(), 3);
    // Record numbers start at 1, which leaves 0 free to stand for no record, as in the rows.
    QCOMPARE(days[1].recordNumber.value_or(0), record);
    QCOMPARE(days[1].text, text);
    // The search for a single day must name the same record as the grid, or an edit could go to
    // another record than the one on view.
    QCOMPARE(snap.findShown(QDate(1997, 3, 7)).value_or(0), record);
}

void TestScheduleStore::shownDaysBatchInOneLockedRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QByteArray a = recordBytes(1997, 3, 1, "one");
    const QByteArray b = recordBytes(1997, 3, 7, "seven");
    QVERIFY(writeFileAtomic(path, a + b));
    // An edit is a day, its new text and the record remembered for it, if there is one. They are
    // carried out in order, and each sees the results of those before it: the last edit overwrites
    // record 3, which the third one has only just appended.
    const QList<DayEdit> edits = {
        {QDate(1997, 3, 7), QStringLiteral("SEVEN"), 2}, // its own record
        {QDate(1997, 3, 1), QStringLiteral("ONE"), 2}, // record 2 holds another day now: found again
        {QDate(1997, 3, 9), QStringLiteral("nine"), {}}, // appended
        {QDate(1997, 3, 10), QStringLiteral("ten"), {}}, // appended after it
        {QDate(1997, 3, 11), QString(), {}}, // empty without record: nothing
        {QDate(1997, 3, 9), QString(), 3}, // emptied: spaces, the record stays
    };
    const QList<DayWriteResult> r = WriteShownDays(path, edits);
    // One result for each edit in the same order, including the edit that wrote nothing.
    QCOMPARE(r.size(), 6);
    QCOMPARE(r[0].recordNumber, 2);
    QCOMPARE(r[1].recordNumber, 1);
    QCOMPARE(r[2].outcome, DayWriteResult::Outcome::Appended);
    QCOMPARE(r[2].recordNumber, 3);
    QCOMPARE(r[3].recordNumber, 4);
    QCOMPARE(r[4].outcome, DayWriteResult::Outcome::NothingWritten);
    QCOMPARE(r[5].outcome, DayWriteResult::Outcome::Overwritten);
    // The emptied 9 March still takes up record 3, so 10 March stays record 4.
    QCOMPARE(fileBytes(path), recordBytes(1997, 3, 1, "ONE") + recordBytes(1997, 3, 7, "SEVEN")
                                  + recordBytes(1997, 3, 9, "") + recordBytes(1997, 3, 10, "ten"));
    // An empty batch is no error and gives no results.
    QVERIFY(WriteShownDays(path, {}).isEmpty());
}

void TestScheduleStore::shownDaysBatchOfDaysFarApart()
{
    // The save reads only the records of its days; a remembered record
    // that holds a day not saved is still never overwritten, and of
    // several records of a day the shown one is found.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    // The far day stands at records 2 and 4, which two of the edits wrongly remember. Its bytes
    // have to come out unchanged.
    const QByteArray far = recordBytes(2020, 5, 5, "far");
    QVERIFY(writeFileAtomic(path, recordBytes(1997, 3, 1, "one") + far + recordBytes(1997, 3, 1, "") + far
                                      + recordBytes(2041, 1, 2, "two") + recordBytes(2041, 1, 2, "")));
    // None of the remembered numbers holds the day of its edit, so all three days have to be
    // looked up by date.
    const QList<DayWriteResult> r = WriteShownDays(path, {{QDate(1997, 3, 1), QStringLiteral("ONE"), 2},
                                                          {QDate(2041, 1, 2), QStringLiteral("TWO"), 4},
                                                          {QDate(1950, 7, 7), QStringLiteral("new"), 5}});
    QCOMPARE(r.size(), 3);
    // Record 3 is also 1 March 1997 but blank, so the shown one is record 1. The same rule picks 5
    // over 6 for the day in 2041.
    QCOMPARE(r[0].recordNumber, 1);
    QCOMPARE(r[1].recordNumber, 5);
    QCOMPARE(r[2].outcome, DayWriteResult::Outcome::Appended);
    // 1950 has no record. The number 5 belongs to another day, so the text is appended after the
    // six existing records.
    QCOMPARE(r[2].recordNumber, 7);
    QCOMPARE(fileBytes(path), recordBytes(1997, 3, 1, "ONE") + far + recordBytes(1997, 3, 1, "") + far
                                  + recordBytes(2041, 1, 2, "TWO") + recordBytes(2041, 1, 2, "")
                                  + recordBytes(1950, 7, 7, "new"));
}

void TestScheduleStore::batchSnapshotNoticesAnotherWriter()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_duplicates.dat");
    ScheduleSnapshot snap = ScheduleSnapshot::load(path);
    // The calendar program appends two days meanwhile.
    AppendRecord(path, ScheduleRecord::forDay(QDate(2000, 1, 1), u"other"));
    AppendRecord(path, ScheduleRecord::forDay(QDate(2000, 1, 2), u"other"));
    // The snapshot still counts three records while the file has five. Going by the snapshot, the
    // new day would become record 4 and destroy the first of the two added meanwhile.
    QCOMPARE(WriteDay(path, QDate(2000, 1, 3), u"mine", AppendWhen::TextNotEmpty, &snap).recordNumber, 6);
    QCOMPARE(snap.recordCount(), 6);
    // The write also brings in the records of the other writer, so the snapshot can serve the next
    // day of the batch.
    QCOMPARE(snap.bytes(), fileBytes(path));
}

void TestScheduleStore::prependKeepsOldBytesAndCutsTheirEnd()
{
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "yotei_impossible.dat");
    // Record 7 holds bytes that are no valid CP932: they are kept as they are.
    DayWriteResult r = PrependToDay(path, QDate(1997, 2, 2), u"ToDo...", u"\r\n");
    QCOMPARE(r.recordNumber, 7);
    // 7 bytes of the new entry, 2 for the line end and the 16 old bytes make 25. Passing the old
    // text through a QString would replace the invalid bytes, so it is joined as bytes.
    QCOMPARE(ReadRecord(path, 7)->textBytes(), QByteArrayView("ToDo...\r\n\xff\xa0\x80\xfd\x00\x1a garbage \x81", 25));

    // Recurring entries: the new entry on top, the old text cut at the end.
    QTemporaryDir dir2;
    const QString path2 = ScheduleFilePath(dir2.path());
    // 186 of the 194 bytes are in use, so an entry in front cannot fit without cutting.
    const QString old = QString(93, QChar(0x3042)); // 186 bytes
    QVERIFY(WriteDay(path2, QDate(2024, 3, 10), old).written());
    r = PrependToDay(path2, QDate(2024, 3, 10), sjis("【定例】"), u"\r\n", u"\r\n");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Overwritten);
    // The entry takes 8 bytes and the line end 2, which leaves 184 for the old text: 92 of its 93
    // characters. The second line end, which would follow the old text, no longer fits. The field
    // is full, so the padding below comes to 0.
    const QByteArray expected = toCp932(QString(sjis("【定例】") + u"\r\n" + QString(92, QChar(0x3042))));
    QCOMPARE(ReadRecord(path2, 1)->text, expected + QByteArray(194 - expected.size(), ' '));
}

void TestScheduleStore::prependToADayWithoutRecord()
{
    QTemporaryDir dir;
    const QString path = ScheduleFilePath(dir.path());
    DayWriteResult r = PrependToDay(path, QDate(2024, 3, 10), sjis("【定例】"), u"\r\n", u"\r\n");
    QCOMPARE(r.outcome, DayWriteResult::Outcome::Appended);
    // On a new day the entry stands alone: neither of the two line ends is added, since there is
    // no old text to set apart.
    QCOMPARE(fileBytes(path), recordBytes(2024, 3, 10, toCp932(sjis("【定例】"))));
    // A second run puts the new entry on top of the first.
    PrependToDay(path, QDate(2024, 3, 10), sjis("【次】"), u"\r\n", u"\r\n");
    // The first line end separates the new entry from the old text and the second one closes the
    // old text. The record had no line end at its end before this run.
    QCOMPARE(ReadRecord(path, 1)->textString(), sjis("【次】\r\n【定例】\r\n"));
    // A blank record: the entry line, then an empty line.
    WriteDay(path, QDate(2024, 3, 11), u"   ");
    PrependToDay(path, QDate(2024, 3, 11), sjis("【x】"), u"\r\n", u"\r\n");
    // The three spaces of the blank record vanish, but both line ends are written, unlike for a
    // day that has no record at all.
    QCOMPARE(ReadRecord(path, 2)->textString(), sjis("【x】\r\n\r\n"));
    // An empty entry does not create a record, even though a separator was passed along.
    QCOMPARE(PrependToDay(path, QDate(2024, 3, 12), u"", u"\r\n").outcome, DayWriteResult::Outcome::NothingWritten);
}

// --------------------------------------------------------------- alarm

void TestScheduleStore::alarmWalk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasSchedule");
    QTest::addColumn<bool>("hasAlarm");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("message");

    QTest::addRow("second line holds the alarm")
        << sjis("会議の準備\r\n*14:00 打合せ") << true << true << QStringLiteral("14:00") << sjis(" 打合せ");
    // The messages " A" and " B" are joined with nothing between them; the space seen there is the
    // one that followed the time.
    QTest::addRow("two alarms run their messages together, time of the last")
        << QStringLiteral("*09:00 A\r\n*17:30 B") << true << true << QStringLiteral("17:30") << QStringLiteral(" A B");
    // Five characters are always counted, so "9:30 " takes the space with it and the message
    // starts at the next letter.
    QTest::addRow("one-digit hour takes the space after it")
        << QStringLiteral("*9:30 call") << true << true << QStringLiteral("9:30 ") << QStringLiteral("call");
    QTest::addRow("asterisk in the middle of a line") << QStringLiteral("lunch *12:15 with K\r\nnext") << true << true
                                                      << QStringLiteral("12:15") << QStringLiteral(" with K");
    QTest::addRow("asterisk at the end with fewer than five characters after it")
        << QStringLiteral("memo *12") << true << true << QStringLiteral("12") << QString();
    QTest::addRow("asterisk as the last character")
        << QStringLiteral("memo *") << true << true << QString() << QString();
    QTest::addRow("time directly before the line end")
        << QStringLiteral("*08:00\r\nrest") << true << true << QStringLiteral("08:00") << QString();
    // The first asterisk gives 10:00 and the message " a*b". The walk then goes on inside that
    // message, meets the second asterisk and replaces the time with the single character b.
    QTest::addRow("an asterisk inside a message counts too")
        << QStringLiteral("*10:00 a*b") << true << true << QStringLiteral("b") << QStringLiteral(" a*b");
    QTest::addRow("no asterisk") << QStringLiteral("plain") << true << false << QString() << QString();
    QTest::addRow("blank text") << QStringLiteral(" \r\n ") << false << false << QString() << QString();
    QTest::addRow("no text") << QString() << false << false << QString() << QString();
}

void TestScheduleStore::alarmWalk()
{
    QFETCH(QString, text);
    QFETCH(bool, hasSchedule);
    QFETCH(bool, hasAlarm);
    QFETCH(QString, time);
    QFETCH(QString, message);
    const TodayAlarm a = TodayAlarmFromText(text);
    QCOMPARE(a.hasSchedule, hasSchedule);
    QCOMPARE(a.hasAlarm, hasAlarm);
    QCOMPARE(a.alarmTime, time);
    QCOMPARE(a.alarmMessage, message);
}

void TestScheduleStore::todayAlarmFromTheFile()
{
    QTemporaryDir dir;
    // The file name is in mixed case, so this also shows that the alarm reader finds the file as
    // ScheduleFilePath does.
    copyFixture(dir, "yotei_duplicates.dat", QStringLiteral("Yotei.dat"));
    // Of two records for the day, the last one in the file is today's.
    const TodayAlarm a = ReadTodayAlarm(dir.path(), QDate(1997, 3, 5));
    QCOMPARE(a.text, sjis("新しい予定\r\n*09:30 会議"));
    QVERIFY(a.hasSchedule);
    QVERIFY(a.hasAlarm);
    QCOMPARE(a.alarmTime, QStringLiteral("09:30"));
    QCOMPARE(a.alarmMessage, sjis(" 会議"));

    const TodayAlarm none = ReadTodayAlarm(dir.path(), QDate(1997, 3, 7));
    // A day without a record gives an empty result, the same as a day without a file.
    QVERIFY(none.text.isEmpty());
    QVERIFY(!none.hasSchedule);
    QVERIFY(!none.hasAlarm);
}

void TestScheduleStore::todayAlarmWithoutFile()
{
    QTemporaryDir dir;
    const TodayAlarm a = ReadTodayAlarm(dir.path(), QDate(2024, 1, 1));
    QVERIFY(!a.hasSchedule);
    QVERIFY(!a.hasAlarm);
    QVERIFY(a.alarmTime.isEmpty());
    // Asking for the alarm only reads. It must not leave an empty schedule file behind.
    QVERIFY(!QFile::exists(ScheduleFilePath(dir.path())));
    const TodayAlarm elsewhere = ReadTodayAlarm(dir.filePath(QStringLiteral("missing")), QDate(2024, 1, 1));
    QVERIFY(!elsewhere.hasSchedule);
}

// AlarmLines keeps the alarms apart, where the walk above joins them: the text with 09:00 and
// 17:30 gives two entries, each with its own time and message.
void TestScheduleStore::alarmLinesEachWithItsOwnTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QStringList>("messages");
    QTest::addRow("two alarm lines") << QStringLiteral("*09:00 A\r\n*17:30 B")
                                     << QStringList{QStringLiteral("09:00"), QStringLiteral("17:30")}
                                     << QStringList{QStringLiteral(" A"), QStringLiteral(" B")};
    QTest::addRow("lone LF line ends") << QStringLiteral("x *07:05 up\n*22:00 down\n")
                                       << QStringList{QStringLiteral("07:05"), QStringLiteral("22:00")}
                                       << QStringList{QStringLiteral(" up"), QStringLiteral(" down")};
    // The time ends at the line end even if it has fewer than five characters. Otherwise "9:3"
    // would take in the CR and LF.
    QTest::addRow("a short time stops at the line end")
        << QStringLiteral("*9:3\r\n*10:00") << QStringList{QStringLiteral("9:3"), QStringLiteral("10:00")}
        << QStringList{QString(), QString()};
    QTest::addRow("asterisk at the end") << QStringLiteral("end *") << QStringList{QString()} << QStringList{QString()};
    QTest::addRow("none") << QStringLiteral("no alarm") << QStringList{} << QStringList{};
}

void TestScheduleStore::alarmLinesEachWithItsOwnTime()
{
    QFETCH(QString, text);
    QFETCH(QStringList, times);
    QFETCH(QStringList, messages);
    const QList<AlarmLine> lines = AlarmLines(text);
    QStringList gotTimes, gotMessages;
    // Times and messages are collected into two lists, so that comparing them also checks the
    // number of lines found and their order.
    for (const AlarmLine &l : lines) {
        gotTimes << l.time;
        gotMessages << l.message;
    }
    QCOMPARE(gotTimes, times);
    QCOMPARE(gotMessages, messages);
}

// Only two ASCII digits, a colon and two ASCII digits within 00:00 to 23:59 count as a clock time.
// The text after an asterisk can be anything, so this check tells real times from the rest.
void TestScheduleStore::clockTimes_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("clock");
    QTest::addRow("09:30") << QStringLiteral("09:30") << true;
    QTest::addRow("00:00") << QStringLiteral("00:00") << true;
    QTest::addRow("23:59") << QStringLiteral("23:59") << true;
    QTest::addRow("one-digit hour") << QStringLiteral("9:30 ") << false;
    QTest::addRow("hour 24") << QStringLiteral("24:00") << false;
    QTest::addRow("minute 60") << QStringLiteral("12:60") << false;
    QTest::addRow("missing colon") << QStringLiteral("12.30") << false;
    // Full-width digits are digits to QChar::isDigit as well, so a check built on it would accept
    // this row.
    QTest::addRow("full-width digits") << QString::fromUtf8("１２:３０") << false;
    QTest::addRow("short") << QStringLiteral("12") << false;
}

void TestScheduleStore::clockTimes()
{
    QFETCH(QString, time);
    QFETCH(bool, clock);
    const AlarmLine line{time, QString()};
    QCOMPARE(line.hasClockTime(), clock);
}

// Runs the tests with a QCoreApplication, so no display is needed. Since the class with Q_OBJECT
// is defined in a .cpp file, the output of moc has to be included after it for the slots to be
// found and linked.
QTEST_GUILESS_MAIN(TestScheduleStore)
#include "test_schedulestore.moc"
