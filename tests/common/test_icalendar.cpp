// The schedule as iCalendar: a day's events as we write them, read back by
// our reader and by an independent parser (python3-icalendar); calendars
// as other programs write them, expanded into the days' lines; the import
// into YOTEI.DAT, twice.
#include "common/icalendar.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "support/testfiles.h"
#include "support/exchange.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// A fixed stamp keeps the exported bytes independent of the clock. uidsAreStableAcrossExports
// moves it on purpose, to show that no UID is derived from it.
const QDateTime kStamp(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// The default lead of 10 gives a timed event two alarms, one ten minutes before and one at the
// time itself. A lead of 0 leaves just the second.
ICalExportOptions options(int lead = 10)
{
    ICalExportOptions o;
    o.alarmLeadMinutes = lead;
    o.stamp = kStamp;
    return o;
}

// Appends a record and replaces nothing, so a second call for the same date leaves two records, of
// which the later one is shown. QVERIFY returns from this helper alone: after a failure the
// calling test is marked failed but still runs on.
void writeDay(const QString &dir, QDate date, const QString &text)
{
    QVERIFY(AppendRecord(ScheduleFilePath(dir), ScheduleRecord::forDay(date, text)));
}

// Every date of the file and the text a view shows for it.
QMap<QDate, QString> shownTexts(const QString &dir)
{
    const ScheduleSnapshot s = ScheduleSnapshot::load(ScheduleFilePath(dir));
    QMap<QDate, QString> out;
    // Record numbers start at 1, so the loop includes recordCount().
    for (int n = 1; n <= s.recordCount(); ++n) {
        // A date with several records is looked up once for each of them, but every lookup finds
        // the same shown record and writes the same map entry. A date with nothing to show gets no
        // entry.
        if (const std::optional<int> shown = s.findShown(s.date(n)))
            out[s.date(n)] = s.text(*shown);
    }
    return out;
}

// Joins date and text into one string, so that a single QCOMPARE checks the dates, the lines and
// their order, and a failure prints something readable.
QStringList linesOf(const QList<DayLine> &lines)
{
    QStringList out;
    for (const DayLine &l : lines)
        out += l.date.toString(QStringLiteral("yyyy-MM-dd ")) + l.line;
    return out;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row. Tests that touch
// files make their own QTemporaryDir, so no schedule passes from one test to the next.
class TestICalendar : public QObject
{
    Q_OBJECT
private slots:
    void aDayBecomesAnAllDayEventAndOneTimedEventPerAlarmLine();
    void uidsAreStableAcrossExports();
    void controlCharactersDoNotEndTheExportedDay();
    void independentParserReadsTheExport();
    void aTimedEventReadsBackAsItsLine_data();
    void aTimedEventReadsBackAsItsLine();
    void readsWhatOtherCalendarsWrite();
    void anUnboundedRuleStopsAtTheWindow();
    void roundTripThroughTheScheduleFile();
    void aTitleChangedElsewhereChangesTheFirstLine_data();
    void aTitleChangedElsewhereChangesTheFirstLine();
    void marksAfterTheirLetterAreComposed();
    void aDayKeepsItsRepeatedLines_data();
    void aDayKeepsItsRepeatedLines();
    void aSecondImportAddsNothing();
    void aSecondImportAddsNothingWhereCp932LacksACharacter();
    void whatDoesNotFitIsReportedNeverDropped();
    void blankLinesGiveWayToALineThatFits();
    void badFiles_data();
    void badFiles();
};

void TestICalendar::aDayBecomesAnAllDayEventAndOneTimedEventPerAlarmLine()
{
    // Four lines give three events: the all-day event for the whole day, then one each for 09:30
    // and 12:00. "*9:00" has a one-digit hour, is not taken as an alarm and stays plain text.
    const QList<DayEvent> events
        = DayToEvents(QDate(2026, 3, 9), u"会議資料\r\n*09:30 打合せ\r\n昼 *12:00 昼食\r\n*9:00 形が違う", options());
    // The count comes first because QCOMPARE leaves the test on failure, which keeps the indexing
    // below within the list.
    QCOMPARE(events.size(), 3);
    QVERIFY(!events[0].timed);
    QCOMPARE(events[0].uid, QStringLiteral("20260309-day@kivora"));
    QVERIFY(events[0].vevent.contains("DTSTART;VALUE=DATE:20260309\r\n"));
    // DTEND of an all-day event is exclusive, so an event on the 9th ends on the 10th.
    QVERIFY(events[0].vevent.contains("DTEND;VALUE=DATE:20260310\r\n"));
    QVERIFY(events[0].vevent.contains("SUMMARY:会議資料\r\n"));
    QVERIFY(events[1].timed);
    QVERIFY(events[1].vevent.contains("DTSTART;TZID=Asia/Tokyo:20260309T093000\r\n"));
    // A moment: no end that would equal the start (RFC 5545 wants a DTEND
    // after DTSTART) and no length the line never gave.
    QVERIFY(!events[1].vevent.contains("DTEND"));
    QVERIFY(!events[1].vevent.contains("DURATION"));
    QVERIFY(events[1].vevent.contains("SUMMARY:打合せ\r\n"));
    // With the lead of 10 there is one VALARM for the early warning and one for the moment itself.
    QCOMPARE(events[1].vevent.count("BEGIN:VALARM"), 2);
    QVERIFY(events[1].vevent.contains("TRIGGER:-PT10M\r\n"));
    QVERIFY(events[2].vevent.contains("DTSTART;TZID=Asia/Tokyo:20260309T120000\r\n"));
    // The line as it stands in the day, for an import to find it again.
    QVERIFY(events[2].vevent.contains("DESCRIPTION:昼 *12:00 昼食\r\n"));

    // Without an early warning, one VALARM at the time itself.
    QCOMPARE(DayToEvents(QDate(2026, 3, 9), u"*09:30 x", options(0))[1].vevent.count("BEGIN:VALARM"), 1);
    // A day of nothing but spaces and line breaks yields no events at all, not even the all-day
    // one, so a caller must not take events[0] for granted.
    QVERIFY(DayToEvents(QDate(2026, 3, 9), u"  \r\n ", options()).isEmpty());

    const QByteArray cal = EventsToCalendar(events);
    QVERIFY(cal.startsWith("BEGIN:VCALENDAR\r\n"));
    QVERIFY(cal.endsWith("END:VCALENDAR\r\n"));
    // The two timed events share one zone definition.
    QCOMPARE(cal.count("BEGIN:VTIMEZONE"), 1);
    QVERIFY(cal.contains("TZID:Asia/Tokyo\r\n"));
    QCOMPARE(cal.count("BEGIN:VEVENT"), 3);
    // A calendar of all-day events alone needs no zone.
    QVERIFY(!DayToCalendar(QDate(2026, 3, 9), u"予定", options()).contains("VTIMEZONE"));
}

void TestICalendar::controlCharactersDoNotEndTheExportedDay()
{
    // A NUL in a record (a file written by another tool) once ended the
    // description there: the rest of the day was missing from the export.
    const QDate day(2026, 3, 9);
    // The NUL and the \x01 stand inside lines, the tab at the start of one, because they are
    // treated differently: the first two become a space each, the tab is kept. The escape \x01
    // ends where it does because 済 is no hex digit; a letter from a to f there would be read as
    // part of it.
    const QString text = QStringLiteral("会議") + QChar(0) + QStringLiteral("資料\r\n*09:30 打合せ\x01済\r\n\t最後");
    const QByteArray cal = DayToCalendar(day, text, options());
    QVERIFY(!cal.contains('\0'));
    QVERIFY(!cal.contains('\x01'));
    ICalReadReport report;
    const QList<DayLine> lines = CalendarToDayLines(cal, ICalWindow::around(day), &report);
    // The replaced characters must not surface as reading problems either.
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
    QStringList added, rejected;
    QStringList read;
    for (const DayLine &l : lines)
        read += l.line;
    // Merging into an empty day rebuilds the text from the lines alone, so this compare also
    // covers their order and the CRLF between them.
    QCOMPARE(MergeDayLines(QString(), read, &added, &rejected),
             QStringLiteral("会議 資料\r\n*09:30 打合せ 済\r\n\t最後"));
}

void TestICalendar::uidsAreStableAcrossExports()
{
    // The second export differs in both its stamp and the day's first line; the UIDs must depend
    // on neither. Otherwise a calendar that already holds the first export would see new events
    // instead of updated ones.
    ICalExportOptions later = options();
    later.stamp = kStamp.addDays(30);
    const QList<DayEvent> a = DayToEvents(QDate(2026, 3, 9), u"A\r\n*09:30 打合せ\r\n*09:30 打合せ", options());
    const QList<DayEvent> b
        = DayToEvents(QDate(2026, 3, 9), u"B を書き足した\r\n*09:30 打合せ\r\n*09:30 打合せ", later);
    QCOMPARE(a.size(), 3);
    QCOMPARE(b.size(), 3);
    // Index 0 is the all-day event, whose UID comes from the date although its text changed from A
    // to B. Indexes 1 and 2 are the two equal alarm lines, which keep their UIDs in order.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(a[i].uid, b[i].uid);
    // The same line twice on a day: two events, two UIDs.
    QVERIFY(a[1].uid != a[2].uid);
    // Another day, another UID.
    QVERIFY(DayToEvents(QDate(2026, 3, 10), u"*09:30 打合せ", options())[1].uid != a[1].uid);
}

void TestICalendar::independentParserReadsTheExport()
{
    QTemporaryDir dir;
    // In UTF-8 the DESCRIPTION line comes to 93 octets: 12 for the name and colon, 63 for the
    // first line, 18 for the rest. RFC 5545 folds lines at 75, so the other parser has to put this
    // one together again.
    writeDay(dir.path(), QDate(2026, 3, 9),
             QStringLiteral("会議資料を持って行く、長い一行目の予定です\r\n*09:30 打合せ"));
    writeDay(dir.path(), QDate(2026, 3, 10), QStringLiteral("休み"));
    const QString path = dir.filePath(QStringLiteral("out.ics"));
    QString error;
    int days = 0;
    QVERIFY2(ExportICalFile(dir.path(), path, options(), {}, {}, &days, &error), qPrintable(error));
    // Days are counted, not events: two days here, three VEVENTs below.
    QCOMPARE(days, 2);
    // Prints one line per VEVENT with fields split by "|". repr() keeps the line break of a
    // description as a visible \n, so an event cannot spread over two output lines. The nested
    // getattr copes with zone objects with and without a "zone" attribute, and gives None for a
    // plain date.
    const QString script = QStringLiteral(R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for ev in cal.walk('VEVENT'):
    s = ev.decoded('DTSTART')
    alarms = sorted(str(a.decoded('TRIGGER')) for a in ev.walk('VALARM'))
    print(ev['UID'], type(s).__name__, s.isoformat(), getattr(getattr(s, 'tzinfo', None), 'zone', getattr(s, 'tzinfo', None)),
          str(ev['SUMMARY']), repr(str(ev['DESCRIPTION'])), alarms, 'DTEND' in ev, 'DURATION' in ev, sep='|')
)");
    // Trimming first removes the newline at the end of the output, which would otherwise split
    // into an empty fourth entry.
    const QStringList out = test::runPython(script, {path}).trimmed().split(u'\n');
    QCOMPARE(out.size(), 3);
    QCOMPARE(out[0],
             QStringLiteral("20260309-day@kivora|date|2026-03-09|None|会議資料を持って行く、長い一行目の予定です|"
                            "'会議資料を持って行く、長い一行目の予定です\\n*09:30 打合せ'|[]|True|False"));
    // The UID is checked at both ends only: date and time here, the @kivora suffix in the next
    // check. What stands between may change without breaking this test.
    QVERIFY2(out[1].startsWith(QStringLiteral("20260309-0930-")), qPrintable(out[1]));
    // Python writes minus ten minutes as "-1 day, 23:50:00", that is -24:00 + 23:50. The triggers
    // are sorted as strings, and "-" sorts before "0", so the early warning comes first.
    QVERIFY2(
        out[1].endsWith(QStringLiteral("@kivora|datetime|2026-03-09T09:30:00+09:00|Asia/Tokyo|打合せ|'*09:30 打合せ'|"
                                       "['-1 day, 23:50:00', '0:00:00']|False|False")),
        qPrintable(out[1]));
    QCOMPARE(out[2], QStringLiteral("20260310-day@kivora|date|2026-03-10|None|休み|'休み'|[]|True|False"));
}

void TestICalendar::aTimedEventReadsBackAsItsLine_data()
{
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<QStringList>("lines");

    // Takes one event out of the day and leaves the all-day event behind, so the line has to be
    // recovered from the timed event alone.
    auto own = [](const QString &text, int index) {
        return EventsToCalendar({DayToEvents(QDate(2026, 3, 9), text, options())[index]});
    };
    // Wraps the given time properties in an event without DESCRIPTION and with a UID not of our
    // form, so the line must be built from the start time and the SUMMARY.
    auto foreign = [](const QByteArray &times) -> QByteArray {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//x//EN\r\nBEGIN:VEVENT\r\nUID:abc-123@phone\r\n"
               "DTSTAMP:20260101T000000Z\r\n"
               + times + "SUMMARY:歯医者\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    QTest::addRow("our own timed event alone")
        << own(QStringLiteral("*09:30 打合せ"), 1) << QStringList{QStringLiteral("2026-03-09 *09:30 打合せ")};
    // The words before the star come back too, which the start time and a title of 昼食 could not
    // supply.
    QTest::addRow("our own, the alarm after other words")
        << own(QStringLiteral("会議\r\n昼 *12:00 昼食"), 1) << QStringList{QStringLiteral("2026-03-09 昼 *12:00 昼食")};
    // The end is dropped without a complaint, since a schedule line has room for a start time
    // only.
    QTest::addRow("from elsewhere with DTEND")
        << foreign("DTSTART;TZID=Asia/Tokyo:20260309T093000\r\nDTEND;TZID=Asia/Tokyo:20260309T103000\r\n")
        << QStringList{QStringLiteral("2026-03-09 *09:30 歯医者")};
    // 00:30 UTC plus nine hours is 09:30 in Tokyo.
    QTest::addRow("from elsewhere with DURATION") << foreign("DTSTART:20260309T003000Z\r\nDURATION:PT45M\r\n")
                                                  << QStringList{QStringLiteral("2026-03-09 *09:30 歯医者")};
    QTest::addRow("from elsewhere as a moment, DTSTART alone")
        << foreign("DTSTART;TZID=Asia/Tokyo:20260309T093000\r\n")
        << QStringList{QStringLiteral("2026-03-09 *09:30 歯医者")};
    QTest::addRow("from elsewhere with DTEND equal to DTSTART")
        << foreign("DTSTART;TZID=Asia/Tokyo:20260309T093000\r\nDTEND;TZID=Asia/Tokyo:20260309T093000\r\n")
        << QStringList{QStringLiteral("2026-03-09 *09:30 歯医者")};
}

void TestICalendar::aTimedEventReadsBackAsItsLine()
{
    QFETCH(QByteArray, ics);
    QFETCH(QStringList, lines);
    ICalReadReport report;
    // The lines must match exactly, so an extra line fails as well as a missing one. The window is
    // centred on January and still has to take in 9 March.
    QCOMPARE(linesOf(CalendarToDayLines(ics, ICalWindow::around(QDate(2026, 1, 1)), &report)), lines);
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
}

void TestICalendar::readsWhatOtherCalendarsWrite()
{
    ICalReadReport report;
    const QList<DayLine> lines
        = CalendarToDayLines(test::fixture("calendar_mixed.ics"), ICalWindow::around(QDate(2026, 1, 1)), &report);
    // The compare is exact, so what is absent counts too: no line for 13 January, and no 09:00
    // line on the 20th beside the moved one at 11:00.
    QCOMPARE(linesOf(lines), QStringList({
                                 // 19:00 in New York (EST) is 09:00 the next day in Tokyo.
                                 QStringLiteral("2026-01-06 *09:00 定例会議"),
                                 // The moved occurrence of 19 January, from its own VEVENT.
                                 QStringLiteral("2026-01-20 *11:00 定例会議(変更)"),
                                 QStringLiteral("2026-01-27 *09:00 定例会議"),
                                 // An all-day event of three days, DTEND not included.
                                 QStringLiteral("2026-02-10 出張 大阪"),
                                 QStringLiteral("2026-02-11 出張 大阪"),
                                 QStringLiteral("2026-02-12 出張 大阪"),
                                 // A floating time as it stands.
                                 QStringLiteral("2026-02-20 *08:30 歯医者"),
                                 // 23:30 UTC is 08:30 the next morning in Tokyo.
                                 QStringLiteral("2026-02-26 *08:30 Web会議 with London"),
                                 QStringLiteral("2026-03-01 誕生日 父"),
                                 QStringLiteral("2027-03-01 誕生日 父"),
                             }));
    QCOMPARE(report.unboundedRules, 1);
    // Seven events become ten lines: a repeating or many-day event is counted once but writes a
    // line for each of its days.
    QCOMPARE(report.events, 7);
}

void TestICalendar::anUnboundedRuleStopsAtTheWindow()
{
    // Every day since 1990: only the window's days are walked and written.
    const QByteArray ics
        = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:d@x\r\nDTSTAMP:20260101T000000Z\r\n"
          "DTSTART:19900101T070000Z\r\nRRULE:FREQ=DAILY\r\nEXDATE:20260105T070000Z\r\nSUMMARY:散歩\r\n"
          "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // Both ends belong to the window: the 1st and the 10th are expected below.
    const ICalWindow window{QDate(2026, 1, 1), QDate(2026, 1, 10)};
    ICalReadReport report;
    const QStringList got = linesOf(CalendarToDayLines(ics, window, &report));
    // Ten days in the window less the EXDATE on the 5th. 07:00 UTC is 16:00 in Tokyo, so the
    // exception must be matched as a moment and not by its written hour.
    QCOMPARE(got.size(), 9);
    QCOMPARE(got.first(), QStringLiteral("2026-01-01 *16:00 散歩"));
    QVERIFY(!got.contains(QStringLiteral("2026-01-05 *16:00 散歩")));
    QCOMPARE(got.last(), QStringLiteral("2026-01-10 *16:00 散歩"));
    // The rule has neither COUNT nor UNTIL, and the report says so even though the window cut it
    // off.
    QCOMPARE(report.unboundedRules, 1);
}

void TestICalendar::roundTripThroughTheScheduleFile()
{
    QTemporaryDir from;
    writeDay(from.path(), QDate(2026, 1, 5), QStringLiteral("会議資料\r\n*09:30 打合せ"));
    writeDay(from.path(), QDate(2026, 1, 6), QStringLiteral("古い予定"));
    // A second record for the 6th: just this later text may be exported. Its blank line and the
    // leading spaces of the last line have to survive the trip.
    writeDay(from.path(), QDate(2026, 1, 6), QStringLiteral("*10:00 歯医者\r\n\r\n  持ち物: 保険証"));
    writeDay(from.path(), QDate(2026, 1, 7), QStringLiteral("   "));
    // Comma, semicolon and backslash are escaped in iCalendar text, so each must be escaped once
    // and unescaped once. The date also lies decades from the window's centre and must still
    // arrive.
    writeDay(from.path(), QDate(1999, 12, 31), QStringLiteral("昼 *12:00 昼食 , ; \\ 記号"));
    const QString path = from.filePath(QStringLiteral("out.ics"));
    QString error;
    QVERIFY2(ExportICalFile(from.path(), path, options(), {}, {}, nullptr, &error), qPrintable(error));

    QTemporaryDir to;
    ICalImportSummary summary;
    QVERIFY2(ImportICalFile(to.path(), path, ICalWindow::around(QDate(2026, 1, 1)), &summary, &error),
             qPrintable(error));
    // The expected result is what a view shows in the source and not its raw records, so the
    // replaced text of the 6th does not count.
    QMap<QDate, QString> expected = shownTexts(from.path());
    expected.remove(QDate(2026, 1, 7)); // blank: nothing to export
    QCOMPARE(shownTexts(to.path()), expected);
    // The 5th and 6th of January 2026 and 31 December 1999.
    QCOMPARE(summary.daysChanged, 3);
    QVERIFY(summary.notFitting.isEmpty());
}

void TestICalendar::aDayKeepsItsRepeatedLines_data()
{
    QTest::addColumn<QString>("text");
    // Read back into a new schedule, each of these lost its second copy.
    QTest::addRow("a separator line twice") << QStringLiteral("----\r\n午前 会議\r\n----\r\n午後 外出");
    QTest::addRow("the same errand twice") << QStringLiteral("買い物\r\n買い物");
    QTest::addRow("an alarm line twice") << QStringLiteral("*09:30 打合せ\r\nメモ\r\n*09:30 打合せ");
    // The second line is the tail of the first. Looking for a line inside the day's text instead
    // of comparing whole lines would take it as already present and lose it.
    QTest::addRow("an alarm line after words, and alone") << QStringLiteral("朝 *08:00 起床\r\n*08:00 起床");
}

void TestICalendar::aDayKeepsItsRepeatedLines()
{
    QFETCH(QString, text);
    QTemporaryDir from;
    const QDate day(2026, 2, 1);
    writeDay(from.path(), day, text);
    const QString path = from.filePath(QStringLiteral("out.ics"));
    QString error;
    QVERIFY2(ExportICalFile(from.path(), path, options(), {}, {}, nullptr, &error), qPrintable(error));

    QTemporaryDir to;
    const ICalWindow window = ICalWindow::around(QDate(2026, 1, 1));
    ICalImportSummary first;
    QVERIFY2(ImportICalFile(to.path(), path, window, &first, &error), qPrintable(error));
    QCOMPARE(shownTexts(to.path()).value(day), text);
    // Records are appended, so writing the same text again would not change what is shown but
    // would make the file longer. Comparing bytes catches that.
    const QByteArray after = test::readBytes(ScheduleFilePath(to.path()));
    ICalImportSummary second;
    QVERIFY2(ImportICalFile(to.path(), path, window, &second, &error), qPrintable(error));
    QCOMPARE(second.linesAdded, 0);
    QCOMPARE(test::readBytes(ScheduleFilePath(to.path())), after);
    // Into the day it came from, nothing either.
    const QByteArray source = test::readBytes(ScheduleFilePath(from.path()));
    ICalImportSummary home;
    // The export also goes back into its own source, where both copies of the repeated line
    // already stand and have to be matched one for one.
    QVERIFY2(ImportICalFile(from.path(), path, window, &home, &error), qPrintable(error));
    QCOMPARE(home.linesAdded, 0);
    QCOMPARE(test::readBytes(ScheduleFilePath(from.path())), source);
}

void TestICalendar::aTitleChangedElsewhereChangesTheFirstLine_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("day");
    // Each row replaces one property of the exported event, and an empty replacement removes it.
    // The \\n is the two characters backslash and n, as iCalendar writes a line break inside a
    // value.
    const QByteArray summary = "SUMMARY:会議資料\r\n";
    const QByteArray description = "DESCRIPTION:会議資料\\n*09:30 打合せ\r\n";
    // A phone shows the title: what the user typed there was lost, the
    // day read from the notes alone.
    QTest::addRow("the title changed") << summary << QByteArray("SUMMARY:会議資料を持参\r\n")
                                       << QStringLiteral("会議資料を持参\r\n*09:30 打合せ");
    // The notes emptied there once emptied the day.
    QTest::addRow("the notes emptied") << description << QByteArray() << QStringLiteral("会議資料");
    // Without a SUMMARY there is no new title to apply, so the day is read from the DESCRIPTION
    // alone.
    QTest::addRow("the title emptied keeps the day")
        << summary << QByteArray() << QStringLiteral("会議資料\r\n*09:30 打合せ");
    // The title still equals the first line of the notes, so the notes decide and the changed time
    // gets through.
    QTest::addRow("the notes changed") << description << QByteArray("DESCRIPTION:会議資料\\n*10:00 打合せ\r\n")
                                       << QStringLiteral("会議資料\r\n*10:00 打合せ");
}

void TestICalendar::aTitleChangedElsewhereChangesTheFirstLine()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, day);
    QTemporaryDir dir;
    const QDate date(2026, 3, 9);
    // Only the all-day event is kept. The *09:30 line can then come from nowhere but its
    // DESCRIPTION.
    QByteArray ics = EventsToCalendar({DayToEvents(date, QStringLiteral("会議資料\r\n*09:30 打合せ"), options())[0]});
    // Without this check a change in the export format would turn the replace below into a no-op,
    // and the row would test an unedited event.
    QVERIFY(ics.contains(from));
    ics.replace(from, to);
    const QString path = dir.filePath(QStringLiteral("edited.ics"));
    test::writeBytes(path, ics);
    ICalImportSummary summary;
    QString error;
    QVERIFY2(ImportICalFile(dir.path(), path, ICalWindow::around(date), &summary, &error), qPrintable(error));
    QCOMPARE(shownTexts(dir.path()).value(date), day);
}

void TestICalendar::marksAfterTheirLetterAreComposed()
{
    // A Mac calendar's summary with the semi-voiced mark apart: stored as
    // "ハ?ーティー" though Shift-JIS has パ.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.ics"));
    // The letter and U+309A are two code points here. They have to be composed before the text is
    // encoded, because CP932 has the single letter パ but no separate combining mark.
    test::writeBytes(path, QString::fromUtf16(u"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:mac-1\r\n"
                                              u"DTSTART;VALUE=DATE:20260110\r\nSUMMARY:ハ\u309Aーティー\r\n"
                                              u"END:VEVENT\r\nEND:VCALENDAR\r\n")
                               .toUtf8());
    ICalImportSummary summary;
    QString error;
    QVERIFY2(ImportICalFile(dir.path(), path, ICalWindow::around(QDate(2026, 1, 1)), &summary, &error),
             qPrintable(error));
    QCOMPARE(shownTexts(dir.path()).value(QDate(2026, 1, 10)), QStringLiteral("パーティー"));
    // Once composed, nothing is left to report as not encodable.
    QCOMPARE(summary.unencodable, QString());
}

void TestICalendar::aSecondImportAddsNothingWhereCp932LacksACharacter()
{
    // The day keeps "?" for the emoji of another calendar's summary: the
    // line was once not found there again and came back on every import.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.ics"));
    // Two characters are of interest: the cake, which CP932 lacks, and the wave dash 〜, which it
    // stores and gives back as the fullwidth tilde ～.
    test::writeBytes(path, QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:e@x\r\n"
                                          "DTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260106\r\n"
                                          "SUMMARY:誕生日 \U0001F382 〜夜\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                               .toUtf8());
    const ICalWindow window = ICalWindow::around(QDate(2026, 1, 1));
    ICalImportSummary first;
    QString error;
    QVERIFY2(ImportICalFile(dir.path(), path, window, &first, &error), qPrintable(error));
    QCOMPARE(first.linesAdded, 1);
    // Only the emoji is reported. The dash changes its code point but is not lost.
    QCOMPARE(first.unencodable, QString::fromUtf16(u"\U0001F382"));
    QCOMPARE(shownTexts(dir.path()).value(QDate(2026, 1, 6)), QStringLiteral("誕生日 ? ～夜"));
    const QByteArray after = test::readBytes(ScheduleFilePath(dir.path()));
    ICalImportSummary second;
    QVERIFY(ImportICalFile(dir.path(), path, window, &second, &error));
    // The stored day holds "?" and ～ where the calendar has the emoji and 〜, so the line is found
    // again only if it is compared in the form it takes once stored.
    QCOMPARE(second.linesAdded, 0);
    QCOMPARE(second.alreadyPresent, 1);
    QCOMPARE(test::readBytes(ScheduleFilePath(dir.path())), after);
}

void TestICalendar::blankLinesGiveWayToALineThatFits()
{
    // Into an empty day blank lines keep their place, but they took the
    // room of a line the first import then reported as not fitting and a
    // second import added.
    const QString full = QString(180, u'x');
    // With the blank lines kept the day would need 180 + 4 × 2 + 8 = 196 bytes. Without them it
    // needs 180 + 2 + 8 = 190, and the last line fits.
    const QStringList lines{full, QString(), QString(), QString(), QStringLiteral("abcdefgh")};
    QStringList added, rejected;
    const QString once = MergeDayLines(QString(), lines, &added, &rejected);
    QCOMPARE(once, full + QStringLiteral("\r\nabcdefgh"));
    QVERIFY(rejected.isEmpty());
    QStringList addedAgain, rejectedAgain;
    // Merging the same lines into the result must change nothing: the two texts are found, and the
    // blank lines are not put back.
    QCOMPARE(MergeDayLines(once, lines, &addedAgain, &rejectedAgain), once);
    QVERIFY(addedAgain.isEmpty());
}

void TestICalendar::aSecondImportAddsNothing()
{
    QTemporaryDir dir;
    // The 6th already has a text, so the import has to add below it and not replace it.
    writeDay(dir.path(), QDate(2026, 1, 6), QStringLiteral("前からの予定"));
    const QString path = dir.filePath(QStringLiteral("in.ics"));
    test::writeBytes(path, test::fixture("calendar_mixed.ics"));
    const ICalWindow window = ICalWindow::around(QDate(2026, 1, 1));
    ICalImportSummary first;
    QString error;
    QVERIFY2(ImportICalFile(dir.path(), path, window, &first, &error), qPrintable(error));
    // The ten lines that readsWhatOtherCalendarsWrite lists for the same fixture and window.
    QCOMPARE(first.linesAdded, 10);
    QCOMPARE(shownTexts(dir.path()).value(QDate(2026, 1, 6)), QStringLiteral("前からの予定\r\n*09:00 定例会議"));
    const QByteArray after = test::readBytes(ScheduleFilePath(dir.path()));

    ICalImportSummary second;
    QVERIFY(ImportICalFile(dir.path(), path, window, &second, &error));
    QCOMPARE(second.linesAdded, 0);
    QCOMPARE(second.alreadyPresent, 10);
    QCOMPARE(test::readBytes(ScheduleFilePath(dir.path())), after);
    // The user is told that the ten lines were already there, so an import that adds nothing does
    // not look like a failure.
    QVERIFY2(second.message().contains(QStringLiteral("すでにある 10 行")), qPrintable(second.message()));
}

void TestICalendar::whatDoesNotFitIsReportedNeverDropped()
{
    QTemporaryDir dir;
    // 180 bytes already: a line of 20 more cannot go in, a short one can.
    const QString full = QString(90, QChar(u'予'));
    writeDay(dir.path(), QDate(2026, 2, 1), full);
    const QString path = dir.filePath(QStringLiteral("in.ics"));
    // The long title is 12 characters of two bytes, so the day would reach 180 + 2 + 24 = 206
    // bytes. The short one is 5 bytes with "?" for its emoji and ends at 187. The long one comes
    // first on purpose: its refusal must not stop the next line.
    test::writeBytes(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                           "BEGIN:VEVENT\r\nUID:a@x\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260201\r\n"
                           "SUMMARY:とても長い予定の名前です\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:b@x\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260201\r\n"
                           "SUMMARY:短い😀\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ICalImportSummary summary;
    QString error;
    QVERIFY2(ImportICalFile(dir.path(), path, ICalWindow::around(QDate(2026, 1, 1)), &summary, &error),
             qPrintable(error));
    QCOMPARE(summary.notFitting, QStringList{QStringLiteral("2026/02/01 とても長い予定の名前です")});
    QCOMPARE(summary.linesAdded, 1);
    // The emoji is two UTF-16 units but becomes a single "?".
    QCOMPARE(shownTexts(dir.path()).value(QDate(2026, 2, 1)), full + QStringLiteral("\r\n短い?"));
    QCOMPARE(summary.unencodable, QStringLiteral("😀"));
    const QString message = summary.message();
    QVERIFY2(message.contains(QStringLiteral("とても長い予定の名前です")), qPrintable(message));
    // The limit counts CP932 bytes, not characters: the 90 characters of the original text already
    // take 180.
    QVERIFY(cp932Length(shownTexts(dir.path()).value(QDate(2026, 2, 1))) <= kScheduleTextSize);
}

void TestICalendar::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addRow("not iCalendar at all") << QByteArray("hello\r\n") << false;
    // Well-formed but with nothing to import, which is reported as an error and not as an empty
    // success.
    QTest::addRow("a calendar without events")
        << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n") << false;
    // One unusable event does not spoil the file: the good one beside it is still imported.
    QTest::addRow("an event without DTSTART beside a good one") << QByteArray(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:x\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20260301T100000\r\nSUMMARY:良い予定\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                                                                << true;
    // The time is taken as it is written when the zone cannot be resolved, so the event lands at
    // 10:00 and is not lost.
    QTest::addRow("a TZID that names no zone anywhere") << QByteArray(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART;TZID=Nowhere/Zone:20260301T100000\r\n"
        "SUMMARY:良い予定\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                                                        << true;
    // Nothing is written from a file that ends in the middle of an event.
    QTest::addRow("a calendar cut short") << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:b\r\n"
                                                        "DTSTART:20260301T100000\r\nSUMMARY:良い予定\r\n")
                                          << false;
}

void TestICalendar::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.ics"));
    test::writeBytes(path, bytes);
    ICalImportSummary summary;
    QString error;
    QCOMPARE(ImportICalFile(dir.path(), path, ICalWindow::around(QDate(2026, 1, 1)), &summary, &error), ok);
    if (!ok) {
        // A refused file must come with a message for the user and leave no record behind. The
        // schedule file may be missing or empty; either counts as untouched.
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(ScheduleFilePath(dir.path())) || QFileInfo(ScheduleFilePath(dir.path())).size() == 0);
        return;
    }
    // Every row that succeeds carries the same good event, so one expected line serves them all.
    QCOMPARE(shownTexts(dir.path()).value(QDate(2026, 3, 1)), QStringLiteral("*10:00 良い予定"));
}

// The tests need no window, so this main starts without a GUI application. The moc include has to
// follow the class, because Q_OBJECT is used in a source file and the generated code needs the
// full declaration.
QTEST_GUILESS_MAIN(TestICalendar)
#include "test_icalendar.moc"
