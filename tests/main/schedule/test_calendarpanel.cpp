// The monthly calendar panel on the real main window: what the day memo
// writes to YOTEI.DAT, byte for byte, and how the grid follows the months.

#include "schedulewindow.h"

#include "platform/programstart.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

// 5 March 1997, a Wednesday: the March grid starts on Sunday 23 February,
// so 5 March is cell 10 and 7 March cell 12.
const QDate kToday(1997, 3, 5);
// Cells count from 0 in rows of seven, so 10 is the second row and 10 % 7 = 3 its fourth column,
// Wednesday.
constexpr int kTodayCell = 10;

// A blank text that fills the record's whole text area. An emptied memo is expected to leave this
// behind instead of a shorter file.
QByteArray spaces194()
{
    return QByteArray(194, ' ');
}

// k must be a cell the panel has; the tests use 0 to 36. The result carries the day number and its
// dots, for example "5." for a day with one written record.
QString caption(const ScheduleWindow &w, int k)
{
    return w.cal()->NITI[std::size_t(k)]->caption();
}

// Text as the input method commits it, in one piece (an emoji is a pair of
// UTF-16 units).
void commitText(QWidget *w, const QString &text)
{
    // The text travels as a commit event, not as key presses, so characters that no single key
    // stands for can be entered. sendEvent delivers it before returning, so the memo has the text
    // by the next line of the test.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(w, &commit);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of its _data partner. Each test builds its own ScheduleWindow and so its own files; the
// clipboard, PATH and the directory programs are started from belong to the whole process and
// outlive a test.
class TestCalendarPanel : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void leavingTheDayWritesTheMemo_data();
    void leavingTheDayWritesTheMemo();
    void leavingTheMemoSavesAndCtrlSSaves();
    void exitSavesThePendingMemo();
    void monthStepSavesThePendingMemoFirst_data();
    void monthStepSavesThePendingMemoFirst();
    void afterAMonthStepNothingCanBeTypedOrWritten();
    void monthSteps_data();
    void monthSteps();
    void sixthRowShowsOnlyTheThirtiethAndThirtyFirst_data();
    void sixthRowShowsOnlyTheThirtiethAndThirtyFirst();
    void ctrlArrowSelectsWithinTheGrid_data();
    void ctrlArrowSelectsWithinTheGrid();
    void dotsAndTwoRecordsForADate();
    void gridColoursAndHolidayNames();
    void holidaysByTheLawWhenTheKeyIsOn();
    void rokuyoWhenTheKeyIsOn_data();
    void rokuyoWhenTheKeyIsOn();
    void memoTakesNoMoreThanTheRecordHolds();
    void searchResultsAreReadOnlyAndNeverSaved();
    void missingDataDirectoryIsCreatedOnlyByTheFirstText();
    void unwritableFileKeepsTheTextOnItsDay();
    void unencodableCharactersAreNamedBeforeTheMemoIsWritten_data();
    void unencodableCharactersAreNamedBeforeTheMemoIsWritten();
    void exitSavesUnencodableCharactersReplacedAndLogsThem();
    void partialLastRecordAndInvalidTextDamageNothing();
    void recordMovedByAnotherProgramIsFoundAgain();
    void appendByAnotherProgramIsKept();
    void calendarButtonStartsMesiraByItsBareName();
};

// Qt Test calls this after each test and each data row, also when a check has failed and returned
// early. That is why the directory is put back here and not at the end of the test that sets it.
void TestCalendarPanel::cleanup()
{
    setProgramBesideDirectory(QString());
}

// Each row gives the file before, the text typed on 5 March, and the file and caption expected
// once 7 March has been chosen.
void TestCalendarPanel::leavingTheDayWritesTheMemo_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("selectBeforeLeaving");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("caption");

    // A record of another day stands in every row. It shows that saving leaves its neighbours
    // alone, and it gives the memo something to load when cell 12 is clicked.
    const QByteArray seventh = yoteiRecord(1997, 3, 7, QStringLiteral("歯医者"));
    // The new record goes behind that of 7 March: the file keeps the order of writing, not of
    // dates. The dot in "5." says the day now has a record with text.
    QTest::addRow("typed text on a day without record is appended")
        << seventh << QStringLiteral("会議 10:00") << false
        << seventh + yoteiRecord(1997, 3, 5, QStringLiteral("会議 10:00")) << QStringLiteral("5.");
    QTest::addRow("a selection in the memo does not drop the change")
        << seventh << QStringLiteral("会議") << true << seventh + yoteiRecord(1997, 3, 5, QStringLiteral("会議"))
        << QStringLiteral("5.");
    // The day's record comes first here, so writing in place and appending give different files.
    // The memo's single line feed must reach the file as CR LF.
    QTest::addRow("editing a day's record overwrites it in place")
        << yoteiRecord(1997, 3, 5, QStringLiteral("古い予定")) + seventh << QStringLiteral("新しい\n二行目") << false
        << yoteiRecord(1997, 3, 5, QStringLiteral("新しい\r\n二行目")) + seventh << QStringLiteral("5.");
    // The record stays in the file with a blank text, so later records keep their numbers. A blank
    // record earns no dot, hence "5" without one.
    QTest::addRow("emptying a day's memo writes spaces and keeps the record")
        << yoteiRecord(1997, 3, 5, QStringLiteral("abc")) + seventh << QString() << false
        << yoteiRecord(1997, 3, 5, spaces194()) + seventh << QStringLiteral("5");
    // With no record to blank out, blank text counts as no text: the file must not grow by an
    // empty record.
    QTest::addRow("spaces and line ends on a day without record write nothing")
        << seventh << QStringLiteral("  \n  \n") << false << seventh << QStringLiteral("5");
}

void TestCalendarPanel::leavingTheDayWritesTheMemo()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, typed);
    QFETCH(bool, selectBeforeLeaving);
    QFETCH(QByteArray, after);
    QFETCH(QString, caption);

    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    QCOMPARE(w.cal()->SelectedCell(), kTodayCell);
    QVERIFY(w.memo()->hasFocus());
    replaceText(w.memo(), typed);
    // Selects the first character, with the anchor at 0 and the cursor at 1, so that the day is
    // left while a selection is open.
    if (selectBeforeLeaving) {
        QTextCursor c = w.memo()->textCursor();
        c.setPosition(0);
        c.setPosition(1, QTextCursor::KeepAnchor);
        w.memo()->setTextCursor(c);
    }
    // One click does two jobs in order: it saves the memo of 5 March, then loads that of 7 March.
    // The checks below cover both halves.
    w.clickCell(12);

    QCOMPARE(w.yotei(), after);
    // The fetched column caption hides the function of the same name inside this body, so the
    // function needs the leading ::.
    QCOMPARE(::caption(w, kTodayCell), caption);
    QCOMPARE(w.cal()->SelectedDay(), QDate(1997, 3, 7));
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("歯医者"));
    QCOMPARE(::caption(w, 12), QStringLiteral("7."));
    // The underline marks the chosen cell and has to move with the choice, so the old cell is
    // checked as well.
    QVERIFY(w.cal()->NITI[12]->font().underline());
    QVERIFY(!w.cal()->NITI[kTodayCell]->font().underline());
}

// Two saves of one day, the first by key and the second by loss of focus. The second must find the
// record the first one made.
void TestCalendarPanel::leavingTheMemoSavesAndCtrlSSaves()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    typeText(w.memo(), QStringLiteral("予定A"));
    // Ctrl+S writes at once, without leaving.
    QTest::keyClick(w.memo(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("予定A")));
    // Ctrl+S leaves the focus and the cursor where they were, so the B typed next lands right
    // behind the A.
    QVERIFY(w.memo()->hasFocus());

    // Leaving the memo for a button writes the change to the same record.
    typeText(w.memo(), QStringLiteral("B"));
    // A real mouse click moves the focus to the button; the memo's loss of it is what triggers
    // this save.
    QTest::mouseClick(w.cal()->Command2, Qt::LeftButton);
    QVERIFY(w.cal()->Command2->hasFocus());
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("予定AB")));
    // Records are numbered from 1. The first save created record 1 in an empty file and the second
    // overwrote it; a second append would have left two records.
    QCOMPARE(w.cal()->dayRecord(), std::optional<int>(1));
}

void TestCalendarPanel::exitSavesThePendingMemo()
{
    ScheduleWindow w(kToday, yoteiRecord(1997, 3, 5, QStringLiteral("朝")));
    QVERIFY(w.start());
    // Puts the cursor behind the loaded text, so the result does not depend on where loading left
    // it.
    w.memo()->moveCursor(QTextCursor::End);
    typeText(w.memo(), QStringLiteral("と夜"));
    // No other cell is chosen and nothing is clicked before this, so closing the window has to
    // write the memo by itself.
    w.close();
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("朝と夜")));
}

// The month column counts from March: one step gives 4 or 2, while RAINEN moves half a year, 3 + 6
// = 9.
void TestCalendarPanel::monthStepSavesThePendingMemoFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("month");
    QTest::addRow("RAIGETU clicked without taking the focus") << QStringLiteral("RAIGETU") << 4;
    QTest::addRow("SENGETU clicked without taking the focus") << QStringLiteral("SENGETU") << 2;
    QTest::addRow("RAINEN clicked without taking the focus") << QStringLiteral("RAINEN") << 9;
    QTest::addRow("PageDown in the memo") << QStringLiteral("PageDown") << 4;
    QTest::addRow("PageUp in the memo") << QStringLiteral("PageUp") << 2;
}

// The month step itself must save before it clears the memo. click() presses the button from code
// and the page keys stay in the memo, so no loss of focus does the saving beforehand.
void TestCalendarPanel::monthStepSavesThePendingMemoFirst()
{
    QFETCH(QString, how);
    QFETCH(int, month);
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    typeText(w.memo(), QStringLiteral("出張"));
    if (how == QLatin1String("PageDown"))
        QTest::keyClick(w.memo(), Qt::Key_PageDown);
    else if (how == QLatin1String("PageUp"))
        QTest::keyClick(w.memo(), Qt::Key_PageUp);
    else
        w.cal()->findChild<SSCommand *>(how)->click();
    // The text must be filed under 5 March, the day it was typed on, although the panel already
    // shows another month.
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("出張")));
    QCOMPARE(w.cal()->displayedMonth(), month);
    QCOMPARE(w.cal()->TUKI->text(), QString::number(month));
    // After a step no day is open for typing: the memo is empty and locked until a day is chosen.
    QVERIFY(!w.cal()->DayEditable());
    QVERIFY(w.memo()->toPlainText().isEmpty());
}

// The danger here is the empty memo: saved against the old day, it would overwrite the record of 5
// March with spaces, as an emptied memo does.
void TestCalendarPanel::afterAMonthStepNothingCanBeTypedOrWritten()
{
    const QByteArray before = yoteiRecord(1997, 3, 5, QStringLiteral("今日"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->RAIGETU, Qt::LeftButton);
    QCOMPARE(w.cal()->displayedMonth(), 4);
    QVERIFY(w.memo()->isReadOnly());
    QVERIFY(!w.memo()->placeholderText().isEmpty());

    // The click gave the focus to the button. The memo gets it back so that typing, Ctrl+S and
    // closing are each tried on a memo that could react.
    w.memo()->setFocus();
    typeText(w.memo(), QStringLiteral("消える文字"));
    QVERIFY(w.memo()->toPlainText().isEmpty());
    QTest::keyClick(w.memo(), Qt::Key_S, Qt::ControlModifier);
    w.close();
    QCOMPARE(w.yotei(), before);
}

// KYONEN and RAINEN move six months, and the rows take both sides of the year's end: March 1997
// less six is September 1996, July less six is January of the same year. December plus six is June
// 1998, June plus six is December 1997.
void TestCalendarPanel::monthSteps_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addRow("KYONEN in March 1997 shows September 1996")
        << QDate(1997, 3, 5) << QStringLiteral("KYONEN") << 1996 << 9;
    QTest::addRow("KYONEN in July 1997 shows January 1997")
        << QDate(1997, 7, 5) << QStringLiteral("KYONEN") << 1997 << 1;
    QTest::addRow("RAINEN in December 1997 shows June 1998")
        << QDate(1997, 12, 5) << QStringLiteral("RAINEN") << 1998 << 6;
    QTest::addRow("RAINEN in June 1997 shows December 1997")
        << QDate(1997, 6, 5) << QStringLiteral("RAINEN") << 1997 << 12;
    QTest::addRow("SENGETU in January 1997 shows December 1996")
        << QDate(1997, 1, 5) << QStringLiteral("SENGETU") << 1996 << 12;
    QTest::addRow("RAIGETU in December 1997 shows January 1998")
        << QDate(1997, 12, 5) << QStringLiteral("RAIGETU") << 1998 << 1;
}

void TestCalendarPanel::monthSteps()
{
    QFETCH(QDate, today);
    QFETCH(QString, button);
    QFETCH(int, year);
    QFETCH(int, month);
    ScheduleWindow w(today, QByteArray());
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->findChild<SSCommand *>(button), Qt::LeftButton);
    QCOMPARE(w.cal()->displayedYear(), year);
    QCOMPARE(w.cal()->displayedMonth(), month);
    QCOMPARE(w.cal()->NEN->text(), QString::number(year));
    QCOMPARE(w.cal()->TUKI->text(), QString::number(month));
    const QDate first(year, month, 1);
    // Qt numbers Monday 1 to Sunday 7, and % 7 turns Sunday into 0, the days to go back to the
    // grid's first Sunday. 1 January 1997 is a Wednesday, so its grid starts three days earlier,
    // on 29 December; 1 September 1996 is a Sunday and starts its own grid.
    QCOMPARE(w.cal()->GridStart(), first.addDays(-(first.dayOfWeek() % 7)));
    QVERIFY(!w.cal()->DayEditable());
    // KONGETU comes back to today, ready for typing.
    QTest::mouseClick(w.cal()->KONGETU, Qt::LeftButton);
    QCOMPARE(w.cal()->displayedMonth(), today.month());
    QCOMPARE(w.cal()->SelectedDay(), today);
    QVERIFY(w.cal()->DayEditable());
    QVERIFY(!w.memo()->isReadOnly());
}

// The sixth row has just cells 35 and 36. That is enough: a month of 31 days starting on a
// Saturday begins in cell 6 and ends in 6 + 30 = 36.
void TestCalendarPanel::sixthRowShowsOnlyTheThirtiethAndThirtyFirst_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("visible35");
    QTest::addColumn<bool>("visible36");
    QTest::addColumn<QString>("caption35");
    QTest::addColumn<QString>("caption36");
    // 1 February 1997 is cell 6, so the 28th is cell 33 and the sixth row would hold nothing but
    // days of March.
    QTest::addRow("February 1997 hides both") << QDate(1997, 2, 10) << false << false << QString() << QString();
    QTest::addRow("March 1997 shows 30 and 31")
        << QDate(1997, 3, 10) << true << true << QStringLiteral("30") << QStringLiteral("31");
    // 1 August 1997 is a Friday, cell 5, so the 31st is cell 35 and cell 36 would already be in
    // September.
    QTest::addRow("August 1997 shows 31 only")
        << QDate(1997, 8, 10) << true << false << QStringLiteral("31") << QString();
}

void TestCalendarPanel::sixthRowShowsOnlyTheThirtiethAndThirtyFirst()
{
    QFETCH(QDate, today);
    QFETCH(bool, visible35);
    QFETCH(bool, visible36);
    QFETCH(QString, caption35);
    QFETCH(QString, caption36);
    ScheduleWindow w(today, QByteArray());
    QVERIFY(w.start());
    QCOMPARE(w.cal()->NITI[35]->isVisible(), visible35);
    QCOMPARE(w.cal()->NITI[36]->isVisible(), visible36);
    // The caption of a hidden cell is left unchecked; the empty strings in the rows merely fill
    // the column.
    if (visible35)
        QCOMPARE(caption(w, 35), caption35);
    if (visible36)
        QCOMPARE(caption(w, 36), caption36);
}

// Left and right move by 1, up and down by 7. A move whose target does not exist or is hidden
// leaves the selection where it was instead of stopping at the nearest cell.
void TestCalendarPanel::ctrlArrowSelectsWithinTheGrid_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    // The three months differ in the sixth row: March 1997 shows cells 35 and 36, February
    // neither, August 35 alone.
    const QDate mar(1997, 3, 10), feb(1997, 2, 10), aug(1997, 8, 10);
    QTest::addRow("right moves on") << mar << 10 << int(Qt::Key_Right) << 11;
    QTest::addRow("right from 36 stays") << mar << 36 << int(Qt::Key_Right) << 36;
    QTest::addRow("right from 34 stays when 35 is hidden") << feb << 34 << int(Qt::Key_Right) << 34;
    QTest::addRow("right from 35 stays when 36 is hidden") << aug << 35 << int(Qt::Key_Right) << 35;
    QTest::addRow("left from 0 stays") << mar << 0 << int(Qt::Key_Left) << 0;
    // From 7 to 6 the selection passes from a Sunday to the Saturday of the row above, so left and
    // right do not stop at a week's edge.
    QTest::addRow("left moves back") << mar << 7 << int(Qt::Key_Left) << 6;
    QTest::addRow("up from the first row stays") << mar << 3 << int(Qt::Key_Up) << 3;
    QTest::addRow("up moves a week back") << mar << 17 << int(Qt::Key_Up) << 10;
    QTest::addRow("down into a shown sixth-row cell") << mar << 29 << int(Qt::Key_Down) << 36;
    // 30 + 7 = 37 lies past the last cell, so here the limit is the grid itself and not a hidden
    // cell.
    QTest::addRow("down past 36 stays") << mar << 30 << int(Qt::Key_Down) << 30;
    QTest::addRow("down into a hidden cell stays (February)") << feb << 28 << int(Qt::Key_Down) << 28;
    QTest::addRow("down into a hidden cell stays (August)") << aug << 29 << int(Qt::Key_Down) << 29;
    QTest::addRow("down into August's 31st") << aug << 28 << int(Qt::Key_Down) << 35;
}

// The key goes to the memo, where the focus is after a day is chosen, and must move the day
// instead of the text cursor. Cells of the neighbouring months take part too: cell 0 in March is
// 23 February.
void TestCalendarPanel::ctrlArrowSelectsWithinTheGrid()
{
    QFETCH(QDate, today);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    // The record of the 1st gives one cell a memo with text. In March that is cell 6, which the
    // "left moves back" row reaches.
    ScheduleWindow w(today, yoteiRecord(today.year(), today.month(), 1, QStringLiteral("一日")));
    QVERIFY(w.start());
    w.clickCell(from);
    QCOMPARE(w.cal()->SelectedCell(), from);
    QTest::keyClick(w.memo(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(w.cal()->SelectedCell(), to);
    QCOMPARE(w.cal()->SelectedDay(), w.cal()->GridStart().addDays(to));
    QVERIFY(w.cal()->NITI[std::size_t(to)]->font().underline());
}

void TestCalendarPanel::dotsAndTwoRecordsForADate()
{
    // 12 March has two records (the later one is the day's), 13 March only
    // a blank one, 20 April lies outside the grid.
    const QByteArray before
        = yoteiRecord(1997, 3, 12, QStringLiteral("前の記録")) + yoteiRecord(1997, 3, 13, QStringLiteral("  \r\n"))
          + yoteiRecord(1997, 4, 20, QStringLiteral("四月")) + yoteiRecord(1997, 3, 12, QStringLiteral("後の記録"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    // One dot for each record with text gives 12 two of them, the blank record gives 13 none. 20
    // April would be cell 56, so it may not add a dot anywhere.
    QCOMPARE(caption(w, 17), QStringLiteral("12.."));
    QCOMPARE(caption(w, 18), QStringLiteral("13"));
    QCOMPARE(caption(w, 35), QStringLiteral("30"));

    w.clickCell(17);
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("後の記録"));
    // Choosing the day brings its dots down to one, without any edit.
    QCOMPARE(caption(w, 17), QStringLiteral("12."));
    // The last record of a date wins: number 4 of the file, not number 1, is the one the memo
    // shows and will overwrite.
    QCOMPARE(w.cal()->dayRecord(), std::optional<int>(4));
    replaceText(w.memo(), QStringLiteral("直した"));
    w.clickCell(kTodayCell);
    // A record takes 200 bytes, so left(600) is the first three records. The earlier record of 12
    // March is among them and must keep its text.
    QCOMPARE(w.yotei(), before.left(600) + yoteiRecord(1997, 3, 12, QStringLiteral("直した")));
}

void TestCalendarPanel::gridColoursAndHolidayNames()
{
    // 20 March 1997 is the vernal equinox day, a Thursday; 11 February is
    // National Foundation Day.
    ScheduleWindow w(QDate(1997, 3, 20), QByteArray());
    QVERIFY(w.start());
    CalendarPanel *cal = w.cal();
    const int today = 25; // 23 February + 25
    // Yellow marks today through the background while the text colour still tells the kind of day,
    // so a holiday that is today shows both.
    QCOMPARE(cal->NITI[today]->backColor(), QColor(255, 255, 0));
    QCOMPARE(cal->NITI[today]->foreColor(), QColor(200, 0, 0));
    QCOMPARE(cal->SYUKU->text(), QStringLiteral("春分の日"));
    QVERIFY(cal->NITI[today]->font().underline());
    QCOMPARE(cal->NITI[7]->foreColor(), QColor(200, 0, 0)); // Sunday 2 March
    QCOMPARE(cal->NITI[13]->foreColor(), QColor(0, 0, 128)); // Saturday 8 March
    QCOMPARE(cal->NITI[8]->foreColor(), QColor(0, 0, 0)); // Monday 3 March
    // A day outside the displayed month is grey.
    QCOMPARE(cal->NITI[1]->foreColor(), QColor(128, 128, 128)); // 24 February
    QCOMPARE(cal->NITI[8]->backColor(), QColor(255, 255, 255));

    QTest::mouseClick(cal->SENGETU, Qt::LeftButton);
    // February: 11 February (cell 16 of the grid from 26 January) is red.
    QCOMPARE(cal->GridStart(), QDate(1997, 1, 26));
    // Cell 16 is a Tuesday (16 % 7 = 2), so its red can come from the holiday alone.
    QCOMPARE(cal->NITI[16]->foreColor(), QColor(200, 0, 0));
    w.clickCell(16);
    QCOMPARE(cal->SYUKU->text(), QStringLiteral("建国記念の日"));
}

void TestCalendarPanel::holidaysByTheLawWhenTheKeyIsOn()
{
    // September 2026: the grid starts on Sunday 30 August, so the 21st is
    // cell 22. 敬老の日, 国民の休日 and 秋分の日 stand on 21, 22 and 23;
    // syuku.dat's fixed 15 September (敬老の日 before 2003) is left to the
    // rules.
    ScheduleWindow w(QDate(2026, 9, 1), QByteArray());
    // The key is added behind the existing KV.INI so that its other lines stay, and before
    // start(), so the panel comes up with the key in place.
    w.dir().write(QStringLiteral("KV.INI"), w.dir().read(QStringLiteral("KV.INI")) + "HOLIDAYRULES=1\r\n");
    QVERIFY(w.start());
    CalendarPanel *cal = w.cal();
    QCOMPARE(cal->GridStart(), QDate(2026, 8, 30));
    const QStringList names = {QStringLiteral("敬老の日"), QStringLiteral("国民の休日"), QStringLiteral("秋分の日")};
    // The 22nd is no holiday of its own; it becomes one because it stands between two. The names
    // are therefore checked in order, one cell at a time.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(cal->NITI[std::size_t(22 + i)]->foreColor(), QColor(200, 0, 0));
        w.clickCell(22 + i);
        QCOMPARE(cal->SYUKU->text(), names[i]);
    }
    // Neither the colour nor the name may remain: a Tuesday that is no holiday is black, and the
    // name field must also be emptied of 秋分の日, shown just before.
    QCOMPARE(cal->NITI[16]->foreColor(), QColor(0, 0, 0)); // Tuesday 15 September
    w.clickCell(16);
    QCOMPARE(cal->SYUKU->text(), QString());

    // May 2026: 6 May is the substitute for Sunday 3 May.
    QTest::mouseClick(cal->SENGETU, Qt::LeftButton);
    QTest::mouseClick(cal->SENGETU, Qt::LeftButton);
    QTest::mouseClick(cal->SENGETU, Qt::LeftButton);
    QTest::mouseClick(cal->SENGETU, Qt::LeftButton);
    // Four steps lead from September to May. 1 May 2026 is a Friday, so the grid starts five days
    // earlier.
    QCOMPARE(cal->GridStart(), QDate(2026, 4, 26));
    // Cell 10 is 6 May. The 4th and 5th are holidays already, so the day off for Sunday the 3rd
    // falls on the next free day.
    QCOMPARE(cal->NITI[10]->foreColor(), QColor(200, 0, 0));
    w.clickCell(10);
    QCOMPARE(cal->SYUKU->text(), QStringLiteral("振替休日"));
}

void TestCalendarPanel::memoTakesNoMoreThanTheRecordHolds()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    // 100 double-byte characters would be 200 bytes: 97 fit.
    typeText(w.memo(), QString(100, u'あ'));
    // 97 characters of two bytes fill the 194 bytes exactly; the other three are dropped.
    QCOMPARE(w.memo()->toPlainText(), QString(97, u'あ'));
    QCOMPARE(w.memo()->remainingBytes(), 0);
    QVERIFY(w.memo()->remainingNote()->isVisible());
    // Nothing more goes in, not even a one-byte character or a line break.
    typeText(w.memo(), QStringLiteral("x\n"));
    QCOMPARE(w.memo()->toPlainText(), QString(97, u'あ'));
    // A paste is cut where the record ends.
    replaceText(w.memo(), QStringLiteral("a"));
    QApplication::clipboard()->setText(QString(5, u'漢') + QString(200, u'b'));
    w.memo()->paste();
    // The a takes 1 byte and the five kanji 10, which leaves 194 - 11 = 183 for the b's. The limit
    // counts bytes of CP932, not characters.
    QCOMPARE(cp932Length(w.memo()->recordText()), 194);
    w.clickCell(12);
    QCOMPARE(w.yotei(),
             yoteiRecord(1997, 3, 5, toCp932(QString(QStringLiteral("a") + QString(5, u'漢') + QString(183, u'b')))));
    // With room to spare, the note keeps quiet.
    w.clickCell(kTodayCell);
    replaceText(w.memo(), QStringLiteral("短い"));
    QVERIFY(!w.memo()->remainingNote()->isVisible());
}

void TestCalendarPanel::searchResultsAreReadOnlyAndNeverSaved()
{
    const QByteArray before = yoteiRecord(1997, 3, 5, QStringLiteral("会議"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    const QString results = QStringLiteral("--------\r\n1997/3/5\r\n会議\r\n");
    // The results take over the memo while 5 March is the chosen day, so anything saved now would
    // land in that day's record.
    w.cal()->ShowSearchResults(results);
    QVERIFY(w.cal()->SearchResultsShown());
    QVERIFY(w.memo()->isReadOnly());
    // recordText() gives line ends as the file has them, CR LF. The clipboard check further down
    // expects the same text with plain line feeds.
    QCOMPARE(w.memo()->recordText(), results);
    // Selecting and copying still work.
    QTest::keyClick(w.memo(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.memo(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("--------\n1997/3/5\n会議\n"));
    typeText(w.memo(), QStringLiteral("x"));
    QCOMPARE(w.memo()->recordText(), results);

    // Choosing a day ends the results view and makes the memo editable again. 7 March has no
    // record, so the memo must be empty and keep nothing of the results.
    w.clickCell(12);
    QVERIFY(!w.cal()->SearchResultsShown());
    QVERIFY(w.memo()->toPlainText().isEmpty());
    QVERIFY(!w.memo()->isReadOnly());
    w.close();
    QCOMPARE(w.yotei(), before);
}

// Starting, choosing days and changing months just read, and a missing directory counts as an
// empty calendar. The first save that has text creates both the directory and the file, without a
// message.
void TestCalendarPanel::missingDataDirectoryIsCreatedOnlyByTheFirstText()
{
    ScheduleWindow w(kToday, QByteArray(), /*dataDirExists*/ false);
    QVERIFY(w.start());
    QVERIFY(w.cal()->isVisible());
    QCOMPARE(caption(w, kTodayCell), QStringLiteral("5"));
    w.clickCell(12);
    QTest::mouseClick(w.cal()->RAIGETU, Qt::LeftButton);
    QTest::mouseClick(w.cal()->KONGETU, Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(w.dataDir()));

    typeText(w.memo(), QStringLiteral("初めての予定"));
    w.clickCell(12);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("初めての予定")));
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

void TestCalendarPanel::unwritableFileKeepsTheTextOnItsDay()
{
    // The data directory's place is taken by a file: nothing can be written.
    ScheduleWindow w(kToday, QByteArray(), /*dataDirExists*/ false);
    // With a plain file under the directory's name, neither the directory nor YOTEI.DAT in it can
    // be created, so each save fails.
    QVERIFY(writeFileAtomic(w.dataDir(), "not a directory"));
    QVERIFY(w.start());
    typeText(w.memo(), QStringLiteral("大事な予定"));
    w.clickCell(12);
    // The failed save must stop the change of day: loading cell 12 would replace the one copy of
    // the text there is.
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes().first().icon, MessageBox::Icon::Warning);
    QCOMPARE(w.cal()->SelectedCell(), kTodayCell);
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("大事な予定"));
    QTest::keyClick(w.memo(), Qt::Key_PageDown);
    // Shown boxes add up, so 2 means one more warning for the second attempt. The month step is
    // held back in the same way as the change of day.
    QCOMPARE(MessageBox::shownBoxes().size(), 2);
    QCOMPARE(w.cal()->displayedMonth(), 3);
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("大事な予定"));
    // Once the place is free again, the text goes where it belongs.
    QVERIFY(QFile::remove(w.dataDir()));
    // The text still counts as unsaved after two failures, so the same click now creates the
    // directory, writes the record and moves on.
    w.clickCell(12);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("大事な予定")));
    QCOMPARE(w.cal()->SelectedCell(), 12);
}

// The four ways to trigger a save all have to ask first. Cancel is tried with each of them, Ok
// with the change of day.
void TestCalendarPanel::unencodableCharactersAreNamedBeforeTheMemoIsWritten_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    const int back = MessageBox::Cancel;
    QTest::addRow("Ctrl+S, 戻る") << QStringLiteral("ctrl+s") << back;
    QTest::addRow("choosing another day, 戻る") << QStringLiteral("day") << back;
    QTest::addRow("a month step, 戻る") << QStringLiteral("month") << back;
    QTest::addRow("leaving the memo, 戻る") << QStringLiteral("leave") << back;
    QTest::addRow("choosing another day, 置き換えて保存") << QStringLiteral("day") << int(MessageBox::Ok);
}

void TestCalendarPanel::unencodableCharactersAreNamedBeforeTheMemoIsWritten()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    const QByteArray before = yoteiRecord(1997, 3, 4, QStringLiteral("前"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    // The emoji stands twice, and the first one is at position 1, right behind a single character;
    // the cursor check below relies on that.
    commitText(w.memo(), QString::fromUtf16(u"絵\U0001F600文字\U0001F600 \u301c"));
    // The answer has to be queued before the action, because the box opens and is answered while
    // the action is still running.
    MessageBox::queueAnswer(MessageBox::Button(answer));
    if (how == QLatin1String("ctrl+s"))
        QTest::keyClick(w.memo(), Qt::Key_S, Qt::ControlModifier);
    else if (how == QLatin1String("day"))
        w.clickCell(12);
    else if (how == QLatin1String("month"))
        QTest::keyClick(w.memo(), Qt::Key_PageDown);
    else
        w.cal()->Command2->setFocus(Qt::TabFocusReason);

    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    // The emoji is named once; the wave dash has its Windows twin.
    QCOMPARE(boxes[0].text.section(u'\n', 0, 0), QString::fromUtf16(u"次の文字は保存できません：\U0001F600"));
    QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
    QCOMPARE(boxes[0].buttons, MessageBox::Buttons(MessageBox::Ok | MessageBox::Cancel));
    QCOMPARE(boxes[0].captions.value(MessageBox::Ok), QStringLiteral("置き換えて保存(&R)"));
    if (answer == MessageBox::Cancel) {
        // Nothing written; the text stays on its day, the cursor on the
        // emoji, the month where it was.
        QCOMPARE(w.yotei(), before);
        QCOMPARE(w.cal()->SelectedCell(), kTodayCell);
        QCOMPARE(w.cal()->displayedMonth(), 3);
        QCOMPARE(w.memo()->toPlainText(), QString::fromUtf16(u"絵\U0001F600文字\U0001F600 \u301c"));
        QVERIFY(w.memo()->hasFocus());
        // Position 1 is directly before the first emoji, so the user lands on the character that
        // has to go.
        QCOMPARE(w.memo()->textCursor().position(), 1);
        return;
    }
    // Each emoji becomes one question mark although it is two UTF-16 units. The wave dash is
    // written as the two bytes 81 60 and not replaced.
    QCOMPARE(w.yotei(), before + yoteiRecord(1997, 3, 5, QByteArray("\x8A\x47?\x95\xB6\x8E\x9A? \x81\x60")));
    QCOMPARE(w.cal()->SelectedCell(), 12);
}

// On exit there is no question to answer: the text is saved with replacements, and a warning in
// the log names the lost character.
void TestCalendarPanel::exitSavesUnencodableCharactersReplacedAndLogsThem()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    commitText(w.memo(), QString::fromUtf16(u"\U00020BB7野家"));
    // The expectation must be set before close(). Qt Test also fails the test if the message does
    // not come, so this line checks the log as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^kivora: the day memo of 1997-03-05: .*: \U00020BB7$")));
    w.close();
    QVERIFY(MessageBox::shownBoxes().isEmpty());
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QByteArray("?\x96\xEC\x89\xC6")));
}

void TestCalendarPanel::partialLastRecordAndInvalidTextDamageNothing()
{
    // Record 1 holds bytes that are not CP932; a torn record follows the
    // second one.
    QByteArray invalid = yoteiRecord(1997, 3, 6, QByteArray("\x81\x20\xff\xfe\xa0 ok", 8));
    const QByteArray second = yoteiRecord(1997, 3, 5, QStringLiteral("今日"));
    // 120 of 200 bytes: the file is 520 bytes long and its last record is incomplete.
    const QByteArray torn = yoteiRecord(1997, 3, 7, QStringLiteral("途中")).left(120);
    ScheduleWindow w(kToday, invalid + second + torn);
    QVERIFY(w.start());
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("今日"));
    QCOMPARE(caption(w, 11), QStringLiteral("6."));
    // The torn record does not count, so 7 March has no dot and opens as a day without a record.
    QCOMPARE(caption(w, 12), QStringLiteral("7"));

    // The day is opened and left without typing. Its bytes must not be rewritten, since decoding
    // and encoding them again could change them; the final comparison covers this.
    w.clickCell(11);
    QVERIFY(!w.memo()->toPlainText().isEmpty());
    w.clickCell(12);
    typeText(w.memo(), QStringLiteral("新規"));
    w.clickCell(kTodayCell);
    // The new record takes the torn record's place; the others stay.
    QCOMPARE(w.yotei(), invalid + second + yoteiRecord(1997, 3, 7, QStringLiteral("新規")));
}

void TestCalendarPanel::recordMovedByAnotherProgramIsFoundAgain()
{
    const QByteArray ninth = yoteiRecord(1997, 3, 9, QStringLiteral("九日"));
    ScheduleWindow w(kToday, ninth + yoteiRecord(1997, 3, 5, QStringLiteral("五日")));
    QVERIFY(w.start());
    // The panel now holds number 2 for the day, which stops being true once the file is rewritten
    // below.
    QCOMPARE(w.cal()->dayRecord(), std::optional<int>(2));
    // The file is rewritten by someone else: the day's record moves to 1.
    w.writeYotei(yoteiRecord(1997, 3, 5, QStringLiteral("五日")) + ninth);
    replaceText(w.memo(), QStringLiteral("書き換え"));
    w.clickCell(12);
    // Writing to the remembered number 2 would destroy the record of 9 March, so the save has to
    // look at the dates in the file again.
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("書き換え")) + ninth);
}

void TestCalendarPanel::appendByAnotherProgramIsKept()
{
    ScheduleWindow w(kToday, yoteiRecord(1997, 3, 5, QStringLiteral("五日")));
    QVERIFY(w.start());
    // The calendar program appends a record while the day is shown.
    const QByteArray appended = yoteiRecord(1997, 3, 6, QStringLiteral("他から"));
    // Reads the file as it stands and writes it back one record longer, behind the panel's back.
    w.writeYotei(w.yotei() + appended);
    replaceText(w.memo(), QStringLiteral("こちら"));
    w.clickCell(11);
    // 6 March had no record when the window started, so choosing the day must read the file anew.
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("他から"));
    // Saving replaces the day's own 200 bytes. Writing back a whole copy taken at the start would
    // lose the appended record.
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("こちら")) + appended);
}

void TestCalendarPanel::calendarButtonStartsMesiraByItsBareName()
{
    // Declared before the window, so the directory is still there while the window and its button
    // exist.
    QTemporaryDir beside;
    const QString marker = beside.filePath(QStringLiteral("started"));
    {
        QFile script(beside.filePath(QStringLiteral("mesira")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
        // Linux refuses to run a file that is open for writing, so the script is closed before it
        // is made executable and started.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setProgramBesideDirectory(beside.path());
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->Command3D13, Qt::LeftButton);
    // The program runs as a process of its own, so its marker may appear some time after the
    // click; the check repeats until it does or the time runs out.
    QTRY_VERIFY(QFile::exists(marker));

    // Without the program nothing happens, and nothing is said.
    QFile::remove(beside.filePath(QStringLiteral("mesira")));
    // The marker of the first start has to go, or the last check would find it.
    QFile::remove(marker);
    // A bare name may also be looked up in PATH. PATH is narrowed to the directory just emptied of
    // mesira, so that one installed on the machine is not started, and restored before the checks,
    // which may return early.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", beside.path().toUtf8());
    QTest::mouseClick(w.cal()->Command3D13, Qt::LeftButton);
    qputenv("PATH", path);
    // A process started by mistake gets a moment to leave its marker, which makes its absence
    // below mean something.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

// The six names follow the sum of lunar month and day, modulo 6. 1/1 gives 2, 先勝; 12/24 gives 36,
// remainder 0, 大安. With the value 2 the lunar date is added behind the name.
void TestCalendarPanel::rokuyoWhenTheKeyIsOn_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("newYear"); // cell 16, 17 February 2026: 旧正月
    QTest::addColumn<QString>("holiday"); // cell 10, 11 February: 建国記念の日, 12/24
    QTest::newRow("absent") << QByteArray() << QString() << QStringLiteral("建国記念の日");
    QTest::newRow("六曜") << QByteArray("ROKUYO=1\r\n") << QStringLiteral("先勝")
                          << QStringLiteral("建国記念の日 大安");
    QTest::newRow("六曜 and 旧暦") << QByteArray("ROKUYO=2\r\n") << QStringLiteral("先勝 1/1")
                                   << QStringLiteral("建国記念の日 大安 12/24");
}

void TestCalendarPanel::rokuyoWhenTheKeyIsOn()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, newYear);
    QFETCH(QString, holiday);
    // February 2026 starts on a Sunday: cell k is the (k + 1)th.
    ScheduleWindow w(QDate(2026, 2, 1), QByteArray());
    // As with the holiday key, the line is added before start(). The "absent" row adds nothing and
    // so shows the panel without the key.
    w.dir().write(QStringLiteral("KV.INI"), w.dir().read(QStringLiteral("KV.INI")) + key);
    QVERIFY(w.start());
    CalendarPanel *cal = w.cal();
    QCOMPARE(cal->GridStart(), QDate(2026, 2, 1));
    // The tooltip tells the day's name without a click; choosing the cell shows the same text in
    // SYUKU.
    QCOMPARE(cal->NITI[16]->toolTip(), newYear);
    w.clickCell(16);
    QCOMPARE(cal->SYUKU->text(), newYear);
    w.clickCell(10);
    // The holiday name comes first and the additions follow after a space; on a plain day like the
    // 17th they stand alone.
    QCOMPARE(cal->SYUKU->text(), holiday);
    QCOMPARE(cal->NITI[16]->caption(), QStringLiteral("17")); // the day number stays alone
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestCalendarPanel)
#include "test_calendarpanel.moc"
