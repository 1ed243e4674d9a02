// The chosen day as the other panels see it, and what they ask of the day
// memo through it, on the real main window over real schedule files.

#include "main/shell/dayselection.h"
#include "schedulewindow.h"

#include <QSignalSpy>

using namespace kv;
using namespace kv::test;

namespace {

const QDate kToday(1997, 3, 5);
// The grid for March 1997 starts on Sunday 23 February, so 5 March is 10 days in and 7 March, used
// below, is cell 12. Another date needs its cell worked out again.
constexpr int kTodayCell = 10;

} // namespace

// Each test builds its own window from a date and the bytes of a schedule file, then acts either
// through the widgets or through DaySelection and checks the other side. The file is compared as
// whole bytes, so a stray or doubled record fails a test as surely as a missing one.
class TestDaySelection : public QObject
{
    Q_OBJECT
private slots:
    void followsTheDayChosenInTheMonthlyPanel();
    void aFlushWritesTheTypedMemoOnceToItsDay();
    void holdingForASearchSavesFirstAndThenTakesNoTyping();
    void searchResultsShowWholeAndAreNeverStored();
    void showTodayComesBackFromAnotherMonth();
    void aDayWrittenElsewhereMarksItsCell_data();
    void aDayWrittenElsewhereMarksItsCell();
    void closingIsSetByTheExitSequence();
};

void TestDaySelection::followsTheDayChosenInTheMonthlyPanel()
{
    ScheduleWindow w(kToday, QByteArray(""));
    QVERIFY(w.start());
    DaySelection *sel = w.window()->daySelection;
    QCOMPARE(sel->day(), kToday);
    QVERIFY(sel->editable());
    QCOMPARE(sel->memo(), static_cast<QWidget *>(w.memo()));

    w.clickCell(12);
    QCOMPARE(sel->day(), QDate(1997, 3, 7));
    QVERIFY(sel->editable());

    // A month step leaves no day chosen until a cell is clicked.
    w.cal()->NextMonth();
    QVERIFY(!sel->editable());
    w.clickCell(3);
    // The expected day is taken from the new month's grid start, because cell numbers worked out
    // for March do not hold after the step.
    QCOMPARE(sel->day(), w.cal()->GridStart().addDays(3));
    QVERIFY(sel->editable());
}

void TestDaySelection::aFlushWritesTheTypedMemoOnceToItsDay()
{
    ScheduleWindow w(kToday, QByteArray(""));
    QVERIFY(w.start());
    typeText(w.memo(), QStringLiteral("歯医者"));
    // The text is still in the widget alone. Qt compares a null and an empty QByteArray as equal,
    // so this matches the empty file the window began with.
    QCOMPARE(w.yotei(), QByteArray());

    w.window()->daySelection->flushPending();
    const QByteArray once = yoteiRecord(1997, 3, 5, QStringLiteral("歯医者"));
    QCOMPARE(w.yotei(), once);
    QVERIFY(w.memo()->hasFocus());

    // Nothing pending: a second flush writes nothing more.
    w.window()->daySelection->flushPending();
    QCOMPARE(w.yotei(), once);
}

void TestDaySelection::holdingForASearchSavesFirstAndThenTakesNoTyping()
{
    ScheduleWindow w(kToday, QByteArray(""));
    QVERIFY(w.start());
    typeText(w.memo(), QStringLiteral("会議"));

    w.window()->daySelection->holdForSearch();
    // The save has to come before the hold, because the same memo box later shows the search
    // results in place of the day's text.
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("会議")));
    QVERIFY(!w.window()->daySelection->editable());
    QVERIFY(w.memo()->isReadOnly());
    QVERIFY(!w.cal()->DayEditable());
}

void TestDaySelection::searchResultsShowWholeAndAreNeverStored()
{
    const QByteArray before = yoteiRecord(1997, 3, 5, QStringLiteral("歯医者"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    DaySelection *sel = w.window()->daySelection;
    // Longer than the memo takes for a day.
    const QString results = QString(CalendarPanel::kMemoChars + 50, u'あ');

    sel->showSearchResults(results);
    QCOMPARE(w.memo()->toPlainText(), results);
    QVERIFY(w.cal()->SearchResultsShown());
    QVERIFY(!sel->editable());

    // A flush and a change of day are the two moments at which typed text could reach the file.
    // With the results on show, both must leave the record of 5 March as it was.
    sel->flushPending();
    w.clickCell(12);
    QCOMPARE(w.yotei(), before);

    sel->showSearchResults(QStringLiteral("x"));
    sel->dropSearchResults();
    QVERIFY(!w.cal()->SearchResultsShown());
}

void TestDaySelection::showTodayComesBackFromAnotherMonth()
{
    ScheduleWindow w(kToday, QByteArray(""));
    QVERIFY(w.start());
    w.cal()->SixMonthsAhead();
    QCOMPARE(w.cal()->displayedMonth(), 9);

    w.window()->daySelection->showToday();
    QCOMPARE(w.cal()->displayedYear(), 1997);
    QCOMPARE(w.cal()->displayedMonth(), 3);
    QCOMPARE(w.cal()->SelectedCell(), kTodayCell);
    QCOMPARE(w.window()->daySelection->day(), kToday);
}

void TestDaySelection::aDayWrittenElsewhereMarksItsCell_data()
{
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("caption");
    QTest::addRow("a day given text shows a dot") << true << QStringLiteral("7.");
    QTest::addRow("a day emptied shows none") << false << QStringLiteral("7");
}

void TestDaySelection::aDayWrittenElsewhereMarksItsCell()
{
    QFETCH(bool, hasText);
    QFETCH(QString, caption);
    // Each row starts from the opposite state, an empty file for the dot to appear and a record on
    // 7 March for it to vanish, so the caption has to change for the test to pass.
    const QByteArray before = hasText ? QByteArray("") : yoteiRecord(1997, 3, 7, QStringLiteral("歯医者"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    QCOMPARE(w.cal()->NITI[12]->caption(), hasText ? QStringLiteral("7") : QStringLiteral("7."));

    w.window()->daySelection->noteDayWritten(QDate(1997, 3, 7), hasText);
    QCOMPARE(w.cal()->NITI[12]->caption(), caption);
}

void TestDaySelection::closingIsSetByTheExitSequence()
{
    ScheduleWindow w(kToday, QByteArray(""));
    QVERIFY(w.start());
    QVERIFY(!w.window()->daySelection->closing());
    typeText(w.memo(), QStringLiteral("a"));
    w.window()->runExitSequence();
    QVERIFY(w.window()->daySelection->closing());
    // The exit sequence saved what was pending.
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, "a"));
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output must be included after it or
// the test does not link.
QTEST_MAIN(TestDaySelection)
#include "test_dayselection.moc"
