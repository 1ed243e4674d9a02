// The calendar window of mesira, offscreen: its layout at given sizes, the
// month it shows, and what its save writes to YOTEI.DAT, byte for byte.

#include "calendarfixture.h"
#include "support/fulldisk.h"

#include "common/schedulestore.h"
#include "platform/phraselistbox.h"
#include "platform/programstart.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

// Wednesday 5 March 1997. The March grid starts on Sunday 23 February: the
// 1st is cell 6, today cell 10, the 31st cell 36.
const QDate kToday(1997, 3, 5);
// Holds only while the grid shows March 1997, where the cell is the day plus 5. The tests below
// use cell 12 for the 7th and cell 13 for the 8th in the same way.
constexpr int kTodayCell = 10;

const QColor kRed(255, 0, 0);
const QColor kDarkBlue(0, 0, 128);
// Serves twice: as the number colour of days outside the shown month and as the text background of
// working days.
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
// The background of days off, and also the colour of every day box itself, which monthFill()
// checks apart from the text background.
const QColor kGrey(0xC0, 0xC0, 0xC0);
const QColor kYellow(255, 255, 0);
const QColor kEquinox(190, 0, 0);

// The text part of a record whose day was emptied: the record stays in the file and its 194 text
// bytes are blanks.
QByteArray spaces()
{
    return QByteArray(194, ' ');
}

// Reads the Base colour of the palette, which a text edit paints behind its text.
QColor textBackground(const CalendarFixture &f, int i)
{
    return f.box(i)->palette().color(QPalette::Base);
}

// Gives an empty box when none was shown, so that a comparison fails in the ordinary way instead
// of last() being called on an empty list.
MessageBox::ShownBox lastBox()
{
    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    return boxes.isEmpty() ? MessageBox::ShownBox() : boxes.last();
}

} // namespace

// Each test builds a CalendarFixture of its own, with a fresh program directory, a fixed clock and
// message boxes in test mode. Answers are queued before the action that asks, and the boxes shown
// are read back afterwards. The clock and the message box state are global, and the fixture's
// destructor resets them.
class TestCalendarWindow : public QObject
{
    Q_OBJECT
private slots:
    void gridGeometryFollowsTheInnerSize_data();
    void gridGeometryFollowsTheInnerSize();
    void windowOfSevenHundredByFiveHundredLaysOutAsDesigned();
    void largerWindowMakesEveryBoxLarger();
    void startSizeIsAppliedWithoutLayoutAndShowingLaysOutOnce();
    void missingWindowKeysGiveTheDesignSize();
    void monthFill_data();
    void monthFill();
    void holidaysByTheLawWhenTheKeyIsOn();
    void rokuyoAndOldDatesWhenTheKeyIsOn();
    void lastNonBlankRecordOfADateIsShown();
    void saveWritesOnlyTheTypedDays_data();
    void saveWritesOnlyTheTypedDays();
    void memoWrittenByAnotherProgramSurvivesTheSave();
    void recordsReplacedMeanwhileAreFoundAgain();
    void failedWriteKeepsTheChangesAndSaysSo();
    void everySaveReportsAFullDisk_data();
    void everySaveReportsAFullDisk();
    void unencodableCharactersAreNamedBeforeTheSave_data();
    void unencodableCharactersAreNamedBeforeTheSave();
    void endOfTheSessionSavesUnencodableCharactersReplacedAndLogsThem();
    void undoAndKeysOfTheWindow();
    void saveQuestionBeforeMonthSteps_data();
    void saveQuestionBeforeMonthSteps();
    void monthSteps_data();
    void monthSteps();
    void textSizeButtons_data();
    void textSizeButtons();
    void textSizeButtonsKeepTypedText();
    void clockAndDayChange();
    void phraseList();
    void exitRewritesOnlyTheWindowLines_data();
    void exitRewritesOnlyTheWindowLines();
    void exitWithChangesAsksAndCancelKeepsTheWindow();
    void endOfTheSessionSavesWithoutAsking();
    void kivoraButtonStartsKivoraByItsBareName();
};

// ------------------------------------------------------------------ layout

void TestCalendarWindow::gridGeometryFollowsTheInnerSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colW");
    QTest::addColumn<int>("rowH");
    QTest::addColumn<int>("gridTop");
    // The grid area is 500 - 21 = 479 pixels high. Six rows of 68 are 408, and with 10 pixels left
    // below them the grid begins at 479 - 10 - 408 = 61.
    QTest::addRow("700 x 500: the designed example") << 700 << 500 << 100 << 68 << 61;
    // 706 / 7 is 100.86 and gives 100. The rows grow to 69, and 485 - 10 - 6 x 69 is again 61.
    QTest::addRow("widths and heights are floored") << 706 << 506 << 100 << 69 << 61;
    QTest::addRow("large window") << 1400 << 1021 << 200 << 142 << 138;
}

void TestCalendarWindow::gridGeometryFollowsTheInnerSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // 21 is the height of the upper panel, as the layout test below shows. It is taken off the
    // height before the rows are worked out.
    const GridGeometry g = ComputeGridGeometry(width, height, 21);
    QTEST(g.colW, "colW");
    QTEST(g.rowH, "rowH");
    QTEST(g.gridTop, "gridTop");
    QCOMPARE(g.GH, height - 21);
    // The six rows end 10 pixels above the bottom edge.
    QCOMPARE(g.dayBox(35).bottom() + 1, g.GH - 10);
}

void TestCalendarWindow::windowOfSevenHundredByFiveHundredLaysOutAsDesigned()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    QCOMPARE(w->size(), QSize(700, 500));
    QCOMPARE(w->Panel3D2->geometry(), QRect(0, 0, 700, 21));
    QCOMPARE(w->Panel3D1->geometry(), QRect(0, 21, 700, 479));
    // Positions are relative to the lower panel. Cell i is in column i % 7 and row i / 7: cell 17
    // is in column 3 and row 2, so it lies at 300 and 61 + 2 x 68 = 197.
    QCOMPARE(w->NITI[0]->geometry(), QRect(0, 61, 100, 68));
    QCOMPARE(w->NITI[36]->geometry(), QRect(100, 401, 100, 68));
    QCOMPARE(w->NITI[17]->geometry(), QRect(300, 197, 100, 68));

    // The text box inside its day box, under the day number.
    const QRect text = w->Text1[17]->geometry();
    QCOMPARE(text.left(), 1);
    QCOMPARE(text.width(), 98);
    // One pixel stays free below the text box. bottom() is the last row inside the box, so one
    // more is subtracted.
    QCOMPARE(68 - text.bottom() - 1, 1);
    QVERIFY(text.top() >= QFontMetrics(w->NITI[17]->font()).height());
    QVERIFY(text.height() > 30);

    for (int k = 0; k < 7; ++k) {
        // The weekday headings are 17 pixels high and end exactly where the grid begins.
        QCOMPARE(w->YOUBI[std::size_t(k)]->geometry(), QRect(k * 100, 61 - 17, 100, 17));
    }
    // The size of the month number follows the row height: 68 / 2.5 is 27.2 points.
    QCOMPARE(w->TUKI->font().pointSizeF(), 68 / 2.5);
    QCOMPARE(w->TUKI->y(), 0);
    QCOMPARE(w->TUKI->x(), (700 - w->TUKI->width()) / 2);
    QCOMPARE(w->TUKI->text(), QStringLiteral("3"));
    // At 15 twips to the pixel, 144 is 9.6 and 72 is 4.8; both are rounded up, to 10 and 5.
    QCOMPARE(w->NEN->pos(), QPoint(10, 5)); // 144, 72 twips
}

void TestCalendarWindow::largerWindowMakesEveryBoxLarger()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    const QRect before = w->NITI[8]->geometry();
    const QRect textBefore = w->Text1[8]->geometry();
    const double numberBefore = w->TUKI->font().pointSizeF();
    const int layouts = w->layoutCount();

    // 770 / 7 gives columns of 110. The grid area of 549 pixels gives rows of 78, so each day box
    // grows by 10 both ways.
    w->resize(700 + 70, 500 + 70);
    // One resize has to cause one layout pass. More would mean that the layout sets itself off
    // again.
    QCOMPARE(w->layoutCount(), layouts + 1);
    const QRect after = w->NITI[8]->geometry();
    QCOMPARE(after.size(), before.size() + QSize(10, 10));
    QCOMPARE(after.topLeft(), QPoint(110, w->gridGeometry().gridTop + 78));
    QCOMPARE(w->Text1[8]->width(), textBefore.width() + 10 - 2 * (1 - 1)); // 0.01 x 110 is still 1
    QCOMPARE(w->Text1[8]->height() > textBefore.height(), true);
    QVERIFY(w->TUKI->font().pointSizeF() > numberBefore);
    QCOMPARE(w->TUKI->x(), (770 - w->TUKI->width()) / 2);
}

void TestCalendarWindow::startSizeIsAppliedWithoutLayoutAndShowingLaysOutOnce()
{
    CalendarFixture f(kToday);
    // Loads the window without showing it, which is the state between the reading of the settings
    // and the first show.
    QVERIFY(f.start(false));
    CalendarWindow *w = f.w();
    // Loaded but not shown: placed and sized, disabled, the grid hidden.
    QCOMPARE(w->pos(), QPoint(100, 100));
    // KV.INI holds twips, 15 to the pixel: 1500 is 100, 10500 is 700 and 7500 is 500.
    QCOMPARE(w->size(), QSize(700, 500));
    QCOMPARE(w->layoutCount(), 0);
    QVERIFY(!w->isEnabled());
    QVERIFY(w->Panel3D1->isHidden());
    QCOMPARE(w->windowTitle(), QStringLiteral("MESIRA"));

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The start size was set while hidden, so showing must not lay out once for the size and again
    // for the show.
    QCOMPARE(w->layoutCount(), 1);
    QVERIFY(w->isEnabled());
    QVERIFY(w->Panel3D1->isVisible());
    // Today's box has the focus: typing goes there.
    QCOMPARE(w->focusWidget(), f.box(kTodayCell));
}

void TestCalendarWindow::missingWindowKeysGiveTheDesignSize()
{
    // An empty line ends the calendar program's reading: the keys behind it
    // are not seen.
    CalendarFixture f(kToday, QByteArray(), "PATHNUM=1\r\n\r\nCALWIDTH=15000\r\nCALHEIGHT=9000\r\nFSIZE3=12\r\n");
    QVERIFY(f.start());
    // The CALWIDTH of 15000 would have given 1000 pixels. This size and the 9 points below are the
    // defaults, which shows that the lines behind the empty one had no effect.
    QCOMPARE(f.w()->size(), QSize(552, 435));
    QCOMPARE(f.w()->dayTextSize(), 9.0);
    QCOMPARE(f.w()->windowTitle(), QStringLiteral("MESIRA"));
}

// -------------------------------------------------------------------- fill

void TestCalendarWindow::monthFill_data()
{
    // Each row names a month, one cell of it and what that cell has to show. Number colour and
    // text background are separate columns because different rules set them: a day outside the
    // month has a white number but keeps the background of its weekday.
    QTest::addColumn<QDate>("month"); // the 1st of the month shown
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("number");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("holiday");
    QTest::addColumn<QColor>("background");

    const QDate march97(1997, 3, 1);
    QTest::addRow("a day of the month before, in white")
        << march97 << 0 << QStringLiteral(" 23") << kWhite << true << QString() << kGrey;
    QTest::addRow("the 1st on a Saturday, a day off")
        << march97 << 6 << QStringLiteral(" 1") << kDarkBlue << true << QString() << kGrey;
    QTest::addRow("a Sunday, a day off") << march97 << 7 << QStringLiteral(" 2") << kRed << true << QString() << kGrey;
    QTest::addRow("a weekday") << march97 << 8 << QStringLiteral(" 3") << kBlack << true << QString() << kWhite;
    QTest::addRow("today is yellow") << march97 << kTodayCell << QStringLiteral(" 5") << kBlack << true << QString()
                                     << kYellow;
    // An equinox gets a colour of its own and no holiday name. As a working day in the settings it
    // keeps the white background.
    QTest::addRow("vernal equinox 20 March 1997")
        << march97 << 25 << QStringLiteral(" 20") << kEquinox << true << QString() << kWhite;
    QTest::addRow("the 31st of a month that begins on a Saturday")
        << march97 << 36 << QStringLiteral(" 31") << kBlack << true << QString() << kWhite;
    // The equinox moves between years. This row and the next make sure that the 20th is not simply
    // marked every March.
    QTest::addRow("20 March 1998 is no equinox")
        << QDate(1998, 3, 1) << 19 << QStringLiteral(" 20") << kBlack << true << QString() << kWhite;
    QTest::addRow("21 March 1998, a Saturday, is")
        << QDate(1998, 3, 1) << 20 << QStringLiteral(" 21") << kEquinox << true << QString() << kGrey;
    QTest::addRow("the 1st on a Sunday is cell 0")
        << QDate(1997, 6, 1) << 0 << QStringLiteral(" 1") << kRed << true << QString() << kGrey;
    // June 1997 begins in cell 0 and has 30 days, so the fifth row already reaches past its end.
    // The sixth row, from cell 35 on, is hidden, though its captions are still filled.
    QTest::addRow("June 1997: cell 35 would be 6 July, hidden")
        << QDate(1997, 6, 1) << 35 << QStringLiteral(" 6") << kWhite << false << QString() << kGrey;
    // February 2015 fills exactly four rows. The fifth row is still visible and shows days of
    // March; the sixth is hidden, as the next row checks.
    QTest::addRow("February 2015: 1 March in white")
        << QDate(2015, 2, 1) << 28 << QStringLiteral(" 1") << kWhite << true << QString() << kGrey;
    QTest::addRow("February 2015: cell 36 hidden")
        << QDate(2015, 2, 1) << 36 << QStringLiteral(" 9") << kWhite << false << QString() << kWhite;
    QTest::addRow("holiday on a weekday")
        << QDate(2015, 2, 1) << 10 << QStringLiteral(" 11") << kRed << true << QStringLiteral("建国記念の日") << kWhite;
    QTest::addRow("holiday on a Sunday") << QDate(2025, 11, 1) << 28 << QStringLiteral(" 23") << kRed << true
                                         << QStringLiteral("勤労感謝の日") << kGrey;
    // The name of a substitute holiday begins with two blanks, which belong to the expected text.
    QTest::addRow("the Monday after it") << QDate(2025, 11, 1) << 29 << QStringLiteral(" 24") << kRed << true
                                         << QStringLiteral("  振替休日") << kWhite;
    QTest::addRow("a holiday of December")
        << QDate(1997, 12, 1) << 23 << QStringLiteral(" 23") << kRed << true << QStringLiteral("天皇誕生日") << kWhite;
    // 1 January is outside the shown month, so neither the holiday name nor the red number may
    // appear.
    QTest::addRow("1 January of the next year is not marked")
        << QDate(1997, 12, 1) << 32 << QStringLiteral(" 1") << kWhite << true << QString() << kWhite;
}

void TestCalendarWindow::monthFill()
{
    QFETCH(QDate, month);
    QFETCH(int, cell);
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    // Steps from March 1997 to the month wanted.
    const int steps = (month.year() * 12 + month.month()) - (1997 * 12 + 3);
    // The window opens in March 1997 and is moved there month by month: February 2015 takes 18 x
    // 12 - 1 = 215 steps. Each step has to succeed, as nothing was typed and no save question can
    // stop it.
    for (int i = 0; i < std::abs(steps); ++i)
        QVERIFY(steps > 0 ? w->NextMonth() : w->PreviousMonth());
    QCOMPARE(w->shownYear(), month.year());
    QCOMPARE(w->shownMonth(), month.month());
    // The C locale gives English month names whatever the language of the machine.
    QCOMPARE(w->NEN->text(), QLocale::c().toString(month, QStringLiteral("MMMM yyyy")));
    QCOMPARE(w->TUKI->text(), QString::number(month.month()));

    QTEST(w->NITI[std::size_t(cell)]->caption(), "caption");
    QTEST(w->dayNumberColor(cell), "number");
    QTEST(w->NITI[std::size_t(cell)]->isVisible(), "visible");
    QTEST(w->SYUKU[std::size_t(cell)]->text(), "holiday");
    QTEST(textBackground(f, cell), "background");
    // Weekends, holidays and today change the text background but not the colour of the day box
    // around it.
    QCOMPARE(w->NITI[std::size_t(cell)]->backColor(), kGrey);
}

void TestCalendarWindow::holidaysByTheLawWhenTheKeyIsOn()
{
    // September 2026 from Sunday 30 August: the 21st is cell 22.
    CalendarFixture f(QDate(2026, 9, 1), QByteArray(), calendarIni("HOLIDAYRULES=1\r\n"));
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    QCOMPARE(w->shownMonth(), 9);
    const QStringList names = {QStringLiteral("敬老の日"), QStringLiteral("国民の休日"), QStringLiteral("秋分の日")};
    // The 21st, 22nd and 23rd follow each other. The middle one is a holiday because it lies
    // between two others.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(w->SYUKU[std::size_t(22 + i)]->text(), names[i]);
        QCOMPARE(w->dayNumberColor(22 + i), kRed);
    }
    // syuku.dat's 15 September (before 2003) is left to the rules.
    QCOMPARE(w->SYUKU[16]->text(), QString());
    // Four steps back lead to May 2026, whose grid begins on Sunday 26 April, so that cell 10 is
    // the 6th.
    for (int i = 0; i < 4; ++i)
        QVERIFY(w->PreviousMonth());
    QCOMPARE(w->shownMonth(), 5);
    QCOMPARE(w->SYUKU[10]->text(), QStringLiteral("  振替休日")); // Wednesday 6 May
    QCOMPARE(w->dayNumberColor(10), kRed);
}

void TestCalendarWindow::rokuyoAndOldDatesWhenTheKeyIsOn()
{
    // February 2026 from Sunday 1 February: 旧正月 is the 17th, cell 16.
    {
        // The blocks end each window before the next fixture is made. A fixture's destructor
        // resets the global clock, which would otherwise take the date away from the next one.
        CalendarFixture f(QDate(2026, 2, 1), QByteArray(), calendarIni("ROKUYO=2\r\n"));
        QVERIFY(f.start());
        CalendarWindow *w = f.w();
        QCOMPARE(w->ROKUYO[16]->text(), QStringLiteral("先勝 1/1"));
        // The day before the old new year still belongs to month 12, so the count of days has to
        // go back to 1 between these two cells.
        QCOMPARE(w->ROKUYO[15]->text(), QStringLiteral("仏滅 12/29"));
        QCOMPARE(w->ROKUYO[10]->text(), QStringLiteral("大安 12/24"));
        QCOMPARE(w->SYUKU[10]->text(), QStringLiteral("建国記念の日"));
        QVERIFY(w->ROKUYO[16]->isVisible());
        // The longer label with the old date has to fit inside the day box.
        QVERIFY(w->ROKUYO[16]->geometry().right() < w->NITI[16]->width());
        // The print takes what the grid shows.
        QCOMPARE(w->monthPrint().cells[16].lunar, QStringLiteral("先勝 1/1"));
        // The next month's labels follow.
        QVERIFY(w->NextMonth());
        // The 17th of February is 1/1, and 1 March comes 12 days later, so it is 1/13.
        QCOMPARE(w->ROKUYO[0]->text(), QStringLiteral("先勝 1/13")); // Sunday 1 March
    }
    {
        CalendarFixture f(QDate(2026, 2, 1), QByteArray(), calendarIni("ROKUYO=1\r\n"));
        QVERIFY(f.start());
        // With the value 1 the label has the name of the day but not the date of the old calendar.
        QCOMPARE(f.w()->ROKUYO[16]->text(), QStringLiteral("先勝"));
    }
    // Without the key the grid is as designed: no label at all.
    CalendarFixture f(QDate(2026, 2, 1), QByteArray(), calendarIni(""));
    QVERIFY(f.start());
    // Looked up by object name, so that the check also holds when no label was made for the cell.
    QVERIFY(f.w()->findChildren<QLabel *>(QStringLiteral("ROKUYO(16)")).isEmpty());
    QVERIFY(f.w()->monthPrint().cells[16].lunar.isEmpty());
}

void TestCalendarWindow::lastNonBlankRecordOfADateIsShown()
{
    // Three records share 7 March and the last of them is blank. One record lies on 6 April, just
    // past the last cell, which is 5 April, and must not show up anywhere.
    const QByteArray yotei
        = yoteiRecord(1997, 3, 7, QStringLiteral("最初")) + yoteiRecord(1997, 3, 7, QStringLiteral("二番目"))
          + yoteiRecord(1997, 3, 7, QByteArray("\r\n  ")) + yoteiRecord(1997, 2, 23, QStringLiteral("前の月"))
          + yoteiRecord(1997, 4, 6, QStringLiteral("グリッドの外"))
          + yoteiRecord(1997, 3, 8, QStringLiteral("一行目\r\n二行目"));
    CalendarFixture f(kToday, yotei);
    QVERIFY(f.start());
    QCOMPARE(f.box(12)->toPlainText(), QStringLiteral("二番目"));
    // Records are counted from 1. The blank third record is passed over, so the second is both the
    // one shown and the one a save would overwrite.
    QCOMPARE(f.w()->loadedRecord(12), std::optional<int>(2));
    QCOMPARE(f.box(0)->toPlainText(), QStringLiteral("前の月"));
    QCOMPARE(f.box(13)->toPlainText(), QStringLiteral("一行目\n二行目"));
    // The box uses a single line feed inside, while the text for the record has CR LF. The two
    // forms must not be mixed up when texts are compared.
    QCOMPARE(f.w()->cellText(13), QStringLiteral("一行目\r\n二行目"));
    for (int i : {1, 11, 36})
        QCOMPARE(f.box(i)->toPlainText(), QString());
    // Filling is no change.
    QVERIFY(!f.w()->isChanged());
}

// -------------------------------------------------------------------- save

void TestCalendarWindow::saveWritesOnlyTheTypedDays_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("text"); // replaces the box's text; empty empties it
    QTest::addColumn<QByteArray>("after");

    const QByteArray a = yoteiRecord(1997, 3, 7, QStringLiteral("最初"));
    const QByteArray b = yoteiRecord(1997, 3, 7, QStringLiteral("二番目"));
    const QByteArray other = yoteiRecord(1997, 3, 20, QStringLiteral("春分"));
    QTest::addRow("a new day is appended")
        << other << 12 << QStringLiteral("会議 10:00") << other + yoteiRecord(1997, 3, 7, QStringLiteral("会議 10:00"));
    QTest::addRow("a day of the month before is stored under its own date")
        << other << 0 << QStringLiteral("前の月") << other + yoteiRecord(1997, 2, 23, QStringLiteral("前の月"));
    QTest::addRow("two lines are stored with CR LF")
        << QByteArray() << 12 << QStringLiteral("一\n二") << yoteiRecord(1997, 3, 7, QStringLiteral("一\r\n二"));
    // The save has to write to the record the user saw. Writing to the first would leave the old
    // text on view, because the last non-blank one is shown.
    QTest::addRow("of two records the shown (last) one is overwritten")
        << a + b << 12 << QStringLiteral("変更") << a + yoteiRecord(1997, 3, 7, QStringLiteral("変更"));
    QTest::addRow("all blank: the first record is overwritten")
        << yoteiRecord(1997, 3, 7, QByteArray("  ")) + yoteiRecord(1997, 3, 7, QByteArray("\r\n")) << 12
        << QStringLiteral("x")
        << yoteiRecord(1997, 3, 7, QByteArray("x")) + yoteiRecord(1997, 3, 7, QByteArray("\r\n"));
    // The record is not removed, so the file keeps its length and the numbers of later records do
    // not move.
    QTest::addRow("an emptied day keeps its record, all spaces")
        << other + b << 12 << QString() << other + yoteiRecord(1997, 3, 7, spaces());
    // あ takes two bytes in code page 932, so 97 of them fill the 194 bytes and the x is dropped.
    QTest::addRow("a long text is cut to 194 bytes at a character")
        << QByteArray() << 12 << QString(97, QChar(u'あ')) + QStringLiteral("x")
        << yoteiRecord(1997, 3, 7, QString(97, QChar(u'あ')));
}

void TestCalendarWindow::saveWritesOnlyTheTypedDays()
{
    QFETCH(QByteArray, before);
    QFETCH(int, cell);
    QFETCH(QString, text);
    CalendarFixture f(kToday, before);
    QVERIFY(f.start());
    // The box refuses what the record cannot hold; set the text as a paste
    // beyond the box's limit would not, to see the record's own cut.
    f.box(cell)->setFocus();
    f.box(cell)->setPlainText(text);
    QVERIFY(f.w()->isChanged());
    QVERIFY(f.w()->Save());
    QVERIFY(!f.w()->isChanged());
    QTEST(f.yotei(), "after");
    // A second save writes nothing more.
    const QByteArray once = f.yotei();
    // After the first save no day counts as typed any more, so a second save has to leave the file
    // as it is.
    QVERIFY(f.w()->Save());
    QCOMPARE(f.yotei(), once);
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

void TestCalendarWindow::memoWrittenByAnotherProgramSurvivesTheSave()
{
    CalendarFixture f(kToday, yoteiRecord(1997, 3, 20, QStringLiteral("春分")));
    QVERIFY(f.start());
    // kivora writes a memo for a day that mesira shows empty, and changes
    // another one that mesira shows with its old text.
    const QByteArray kivora = yoteiRecord(1997, 3, 20, QStringLiteral("春分の予定"))
                              + yoteiRecord(1997, 3, 12, QStringLiteral("kivora のメモ"));
    // Changes the file behind the window's back, after it was loaded. The window still holds the
    // old texts.
    f.writeYotei(kivora);
    f.type(kTodayCell, QStringLiteral("mesira"));
    QVERIFY(f.w()->Save());
    // Only today was typed, so only today's record is added. A save of every box would bring back
    // the old text of the 20th and blank the 12th.
    QCOMPARE(f.yotei(), kivora + yoteiRecord(1997, 3, 5, QByteArray("mesira")));
}

void TestCalendarWindow::recordsReplacedMeanwhileAreFoundAgain()
{
    // The clean-up rewrote the file: the record number of the load now
    // holds another day, which must not be overwritten.
    const QByteArray a = yoteiRecord(1997, 3, 1, QStringLiteral("一日"));
    const QByteArray b = yoteiRecord(1997, 3, 7, QStringLiteral("七日"));
    CalendarFixture f(kToday, a + b);
    QVERIFY(f.start());
    QCOMPARE(f.w()->loadedRecord(12), std::optional<int>(2));
    // Swaps the two records. Number 2, remembered for 7 March, now belongs to 1 March.
    f.writeYotei(b + a);
    f.type(12, QStringLiteral("!"));
    QVERIFY(f.w()->Save());
    // The save has to look for the record by its date and overwrite the first one, and the other
    // day must come through unchanged.
    QCOMPARE(f.yotei(), yoteiRecord(1997, 3, 7, QStringLiteral("七日!")) + a);
}

void TestCalendarWindow::failedWriteKeepsTheChangesAndSaysSo()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    // The schedule file is a directory: nothing can be written.
    QVERIFY(QDir().mkpath(f.yoteiPath()));
    f.type(kTodayCell, QStringLiteral("a"));
    QVERIFY(!f.w()->Save());
    // The day stays marked as changed, so the user can try again once the cause is gone.
    QVERIFY(f.w()->isChanged());
    QCOMPARE(lastBox().icon, MessageBox::Icon::Critical);
    QVERIFY(lastBox().text.startsWith(QStringLiteral("予定を保存できませんでした。")));
    // Leaving the month after OK does not drop the text.
    MessageBox::queueAnswer(MessageBox::Ok);
    // OK to the save question leads to a second failing save. The step has to be given up, since
    // filling the grid for April would discard the text.
    QVERIFY(!f.w()->NextMonth());
    QCOMPARE(f.w()->shownMonth(), 3);
    QCOMPARE(f.box(kTodayCell)->toPlainText(), QStringLiteral("a"));
}

void TestCalendarWindow::everySaveReportsAFullDisk_data()
{
    QTest::addColumn<bool>("button");
    QTest::addRow("the 保存 button") << true;
    QTest::addRow("Ctrl+S") << false;
}

void TestCalendarWindow::everySaveReportsAFullDisk()
{
    QFETCH(bool, button);
    // A small file system of its own, so that a full disk can be brought about without touching
    // the real one.
    FullDisk disk;
    QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
    // 512 records fill whole pages: the new day's record needs a new one.
    QByteArray before;
    // The dates all lie in January of 1990 and 1991, outside the grid, so today's text cannot
    // reuse a record and the file has to grow.
    for (int i = 0; i < 512; ++i)
        before += yoteiRecord(1990 + i / 365, 1, 1 + i % 28, QStringLiteral("前"));
    QVERIFY(writeFileAtomic(disk.file(QStringLiteral("YOTEI.DAT")), before));
    QByteArray ini = calendarIni();
    // Only the schedule file moves to the small disk; KV.INI stays in the fixture's directory.
    ini.replace("DATAPATH1=\r\n", QByteArray("DATAPATH1=" + QFile::encodeName(disk.path()) + "\r\n"));
    CalendarFixture f(kToday, QByteArray(), ini);
    QVERIFY(f.start());
    f.type(kTodayCell, QStringLiteral("abc"));

    // Filled only now, after the window was loaded and the text typed, so that the save is the
    // first thing to run out of space.
    QVERIFY(disk.fill());
    if (button)
        QTest::mouseClick(f.w()->save, Qt::LeftButton);
    else
        QTest::keyClick(f.box(kTodayCell), Qt::Key_S, Qt::ControlModifier);
    disk.release();

    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(lastBox().icon, MessageBox::Icon::Critical);
    QVERIFY2(lastBox().text.startsWith(QStringLiteral("予定を保存できませんでした。")), qPrintable(lastBox().text));
    QVERIFY(f.w()->isChanged());
    // A failed save must leave the old file byte for byte, with no part of the new record at its
    // end.
    QCOMPARE(*readWholeFile(disk.file(QStringLiteral("YOTEI.DAT"))), before);
    QCOMPARE(f.box(kTodayCell)->toPlainText(), QStringLiteral("abc"));
}

void TestCalendarWindow::unencodableCharactersAreNamedBeforeTheSave_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("button");
    QTest::addRow("戻る, by the 保存 button") << int(MessageBox::Cancel) << true;
    QTest::addRow("戻る, by Ctrl+S") << int(MessageBox::Cancel) << false;
    QTest::addRow("置き換えて保存") << int(MessageBox::Ok) << true;
}

void TestCalendarWindow::unencodableCharactersAreNamedBeforeTheSave()
{
    QFETCH(int, answer);
    QFETCH(bool, button);
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    f.w()->activateWindow();
    // A box can have the focus only in an active window, and the check of the cursor below relies
    // on hasFocus().
    QVERIFY(QTest::qWaitForWindowActive(f.w()));
    f.type(12, QStringLiteral("Müller"));
    // The same character stands here twice, and this cell comes before cell 12 although it is
    // typed later. The message has to name the character once and go by cell order, not by typing
    // order.
    f.type(kTodayCell, QString::fromUtf16(u"絵\U0001F600文字\U0001F600"));
    MessageBox::queueAnswer(MessageBox::Button(answer));
    if (button)
        QTest::mouseClick(f.w()->save, Qt::LeftButton);
    else
        QTest::keyClick(f.box(kTodayCell), Qt::Key_S, Qt::ControlModifier);

    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    const MessageBox::ShownBox box = lastBox();
    QCOMPARE(box.text.section(u'\n', 0, 0), QString::fromUtf16(u"次の文字は保存できません：\U0001F600、ü"));
    // Cancel is the default, so that a quick Enter does not replace characters for good.
    QCOMPARE(box.defaultButton, MessageBox::Cancel);
    QCOMPARE(box.captions.value(MessageBox::Cancel), QStringLiteral("戻る(&B)"));
    if (answer == MessageBox::Cancel) {
        // Nothing is written; the text stays, and the cursor goes to the
        // first character named, in the first box that holds one.
        QVERIFY(!f.dir().exists(QStringLiteral("YOTEI.DAT")));
        QVERIFY(f.w()->isChanged());
        QVERIFY(f.box(kTodayCell)->hasFocus());
        // Position 1 is behind the first character and right in front of the one that cannot be
        // stored.
        QCOMPARE(f.box(kTodayCell)->textCursor().position(), 1);
        QCOMPARE(f.box(12)->toPlainText(), QStringLiteral("Müller"));
        return;
    }
    QVERIFY(!f.w()->isChanged());
    // Each character that cannot be stored becomes one question mark, also one that takes two
    // UTF-16 units. The records are added in cell order, so the 5th comes before the 7th.
    QCOMPARE(f.yotei(), yoteiRecord(1997, 3, 5, QByteArray("\x8A\x47?\x95\xB6\x8E\x9A?"))
                            + yoteiRecord(1997, 3, 7, QByteArray("M?ller")));
}

void TestCalendarWindow::endOfTheSessionSavesUnencodableCharactersReplacedAndLogsThem()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    f.type(kTodayCell, QString::fromUtf16(u"5\u20ac"));
    // Has to be set before the save. Qt Test fails the test if the announced message does not
    // come, so this also checks that it is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^mesira: .*YOTEI.DAT.*: €$")));
    f.w()->EndSession();
    // At the end of a session nobody may be there to answer, so the replacement is made without a
    // question.
    QVERIFY(MessageBox::shownBoxes().isEmpty());
    QCOMPARE(f.yotei(), yoteiRecord(1997, 3, 5, QByteArray("5?")));
}

// ------------------------------------------------------------ undo, keys

void TestCalendarWindow::undoAndKeysOfTheWindow()
{
    CalendarFixture f(kToday, yoteiRecord(1997, 3, 7, QStringLiteral("七日")));
    QVERIFY(f.start());
    f.type(12, QStringLiteral("x"));
    f.type(13, QStringLiteral("y"));
    // Ctrl+Z in a box is the window's undo: every box goes back.
    QTest::keyClick(f.box(13), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.box(12)->toPlainText(), QStringLiteral("七日"));
    QCOMPARE(f.box(13)->toPlainText(), QString());
    // Undo restores the loaded texts in all boxes, not just the one with the focus, so nothing is
    // left to save.
    QVERIFY(!f.w()->isChanged());
    // Ctrl+S saves.
    f.type(13, QStringLiteral("y"));
    QTest::keyClick(f.box(13), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!f.w()->isChanged());
    QCOMPARE(f.yotei(), yoteiRecord(1997, 3, 7, QStringLiteral("七日")) + yoteiRecord(1997, 3, 8, QByteArray("y")));
    QCOMPARE(f.box(13)->toPlainText(), QStringLiteral("y"));
    // The undo button after a save keeps the saved text.
    QTest::mouseClick(f.w()->undo, Qt::LeftButton);
    // A save makes the stored text the new starting point. Undo goes back to that and not to the
    // text first loaded.
    QCOMPARE(f.box(13)->toPlainText(), QStringLiteral("y"));
}

void TestCalendarWindow::saveQuestionBeforeMonthSteps_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("month");
    QTest::addColumn<QByteArray>("yotei");
    QTest::addRow("Cancel keeps the month and the text") << int(MessageBox::Cancel) << 3 << QByteArray();
    QTest::addRow("OK saves and goes on") << int(MessageBox::Ok) << 4 << yoteiRecord(1997, 3, 5, QByteArray("abc"));
}

void TestCalendarWindow::saveQuestionBeforeMonthSteps()
{
    QFETCH(int, answer);
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    f.type(kTodayCell, QStringLiteral("abc"));
    // Queued before the click, since the box opens and is answered inside the click itself.
    MessageBox::queueAnswer(MessageBox::Button(answer));
    QTest::mouseClick(f.w()->RAIGETU, Qt::LeftButton);
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    const MessageBox::ShownBox box = lastBox();
    QCOMPARE(box.text, QStringLiteral("変更を保存しますか"));
    QCOMPARE(box.icon, MessageBox::Icon::Warning);
    QCOMPARE(box.buttons, MessageBox::Buttons(MessageBox::Ok | MessageBox::Cancel));
    QTEST(f.w()->shownMonth(), "month");
    // After Cancel there is no schedule file at all, which the fixture reads as empty bytes.
    QTEST(f.yotei(), "yotei");
    if (answer == MessageBox::Cancel) {
        QCOMPARE(f.box(kTodayCell)->toPlainText(), QStringLiteral("abc"));
        QVERIFY(f.w()->isChanged());
    }
    // Without a change no question is asked.
    MessageBox::resetTestState();
    // Drops the text kept by Cancel; in the OK row there is nothing left to drop. Either way the
    // next step has to pass without a question.
    f.w()->Undo();
    QVERIFY(f.w()->PreviousMonth());
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

// No row may end in March 1997: monthSteps() expects the yellow of today to be gone from cell 10
// after the clicks.
void TestCalendarWindow::monthSteps_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QDate>("expected");
    QTest::addRow("SENGETU from March") << QStringLiteral("SENGETU") << 1 << QDate(1997, 2, 1);
    QTest::addRow("SENGETU over the new year") << QStringLiteral("SENGETU") << 3 << QDate(1996, 12, 1);
    QTest::addRow("RAIGETU over the new year") << QStringLiteral("RAIGETU") << 10 << QDate(1998, 1, 1);
    // kyonen and rainen move by six months, not twelve: March 1997 goes back to September 1996,
    // and two steps forward make a full year.
    QTest::addRow("kyonen from March") << QStringLiteral("kyonen") << 1 << QDate(1996, 9, 1);
    QTest::addRow("rainen twice") << QStringLiteral("rainen") << 2 << QDate(1998, 3, 1);
    QTest::addRow("rainen from March to September") << QStringLiteral("rainen") << 1 << QDate(1997, 9, 1);
}

void TestCalendarWindow::monthSteps()
{
    QFETCH(QString, button);
    QFETCH(int, steps);
    QFETCH(QDate, expected);
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    // The buttons are found by their object names, which therefore have to match the names in the
    // data rows.
    auto *b = f.w()->findChild<SSCommand *>(button);
    QVERIFY(b);
    for (int i = 0; i < steps; ++i)
        QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(QDate(f.w()->shownYear(), f.w()->shownMonth(), 1), expected);
    // Qt counts the days of the week from Monday as 1, so 7 is Sunday, the first column.
    QCOMPARE(f.w()->firstCellDate().dayOfWeek(), 7);
    // Today's yellow only in today's month; kongetu comes back to it.
    QCOMPARE(textBackground(f, kTodayCell) == kYellow, false);
    QTest::mouseClick(f.w()->kongetu, Qt::LeftButton);
    QCOMPARE(f.w()->shownMonth(), 3);
    QCOMPARE(textBackground(f, kTodayCell), kYellow);
}

void TestCalendarWindow::textSizeButtons_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<double>("size");
    QTest::addRow("larger from 9") << QByteArray("9") << QStringLiteral("Command3D2") << 2 << 11.0;
    // One click is one point. From 13 the first click reaches 14 and the other two change nothing.
    QTest::addRow("larger stops at 14") << QByteArray("13") << QStringLiteral("Command3D2") << 3 << 14.0;
    QTest::addRow("smaller stops at 6") << QByteArray("7") << QStringLiteral("Command3D3") << 4 << 6.0;
}

void TestCalendarWindow::textSizeButtons()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, button);
    QFETCH(int, clicks);
    QByteArray ini = calendarIni();
    ini.replace(QByteArray("FSIZE3=9"), QByteArray(QByteArray("FSIZE3=") + start));
    CalendarFixture f(kToday, QByteArray(), ini);
    QVERIFY(f.start());
    auto *b = f.w()->findChild<SSCommand *>(button);
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(b, Qt::LeftButton);
    QTEST(f.w()->dayTextSize(), "size");
    // Checked on a box as well, because the value kept by the window could change without reaching
    // the fonts.
    QTEST(f.box(20)->font().pointSizeF(), "size");
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

void TestCalendarWindow::textSizeButtonsKeepTypedText()
{
    CalendarFixture f(kToday, yoteiRecord(1997, 3, 7, QStringLiteral("七日")));
    QVERIFY(f.start());
    f.type(kTodayCell, QStringLiteral("未保存"));
    // Another program writes a day meanwhile: the refill shows it.
    f.writeYotei(yoteiRecord(1997, 3, 7, QStringLiteral("七日")) + yoteiRecord(1997, 3, 8, QStringLiteral("八日")));
    // The size button also fills the grid again from the file. Typed days have to be left out of
    // that, while days changed on disk are brought up to date.
    QTest::mouseClick(f.w()->Command3D2, Qt::LeftButton);
    QCOMPARE(f.box(kTodayCell)->toPlainText(), QStringLiteral("未保存"));
    QCOMPARE(f.box(13)->toPlainText(), QStringLiteral("八日"));
    QVERIFY(f.w()->isChanged());
    QVERIFY(MessageBox::shownBoxes().isEmpty());
    QVERIFY(f.w()->Save());
    // The refill must not clear the mark of the typed day, or this save would write nothing.
    QVERIFY(f.yotei().endsWith(yoteiRecord(1997, 3, 5, QStringLiteral("未保存"))));
}

// ------------------------------------------------------------------ clock

void TestCalendarWindow::clockAndDayChange()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    // Called directly, so that the test does not have to wait for a timer.
    w->Tick();
    QCOMPARE(w->GAPPI->caption(), QStringLiteral("1997/03/05 (水)"));
    QCOMPARE(w->jikan->caption(), QStringLiteral("10:00:00"));
    // At midnight the grid moves to the current month (after the save
    // question) and marks the new day.
    QVERIFY(w->NextMonth());
    QVERIFY(w->NextMonth());
    // The window shows May 1997 here, which begins on a Thursday. Its grid starts on 27 April, so
    // cell 3 is 30 April.
    f.type(3, QStringLiteral("四月末"));
    MessageBox::queueAnswer(MessageBox::Ok);
    // Only the date of the clock decides. The next Tick() sees a new day and goes to its month,
    // which asks the save question first because of the typed text.
    Clock::setNow(QDateTime(QDate(1997, 3, 6), QTime(0, 0, 1)));
    w->Tick();
    QCOMPARE(lastBox().text, QStringLiteral("変更を保存しますか"));
    QCOMPARE(w->shownMonth(), 3);
    QCOMPARE(w->GAPPI->caption(), QStringLiteral("1997/03/06 (木)"));
    // The 6th is cell 11. The yellow has to move there, and cell 10 goes back to the white of a
    // weekday.
    QCOMPARE(textBackground(f, 11), kYellow);
    QCOMPARE(textBackground(f, kTodayCell), kWhite);
    QCOMPARE(f.yotei(), yoteiRecord(1997, 4, 30, QStringLiteral("四月末")));
    // Later ticks of the same day leave the month alone.
    QVERIFY(w->NextMonth());
    // The day was already handled, so this tick must not pull the user back from the month he went
    // to.
    w->Tick();
    QCOMPARE(w->shownMonth(), 4);
}

// ------------------------------------------------------------ phrase list

void TestCalendarWindow::phraseList()
{
    CalendarFixture f(kToday);
    // Written before start(), as the window reads the phrases while it loads. The file is in code
    // page 932.
    f.dir().write(QStringLiteral("LIST.DAT"), toCp932(QStringLiteral("会議\r\n打ち合わせ\r\n")));
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    QCOMPARE(w->List3->count(), 2);
    f.type(15, QStringLiteral("10時 "));
    // The box typed in last is remembered, because the list takes the focus when it opens and the
    // phrase still has to find its way back.
    QCOMPARE(w->pasteTarget(), 15);

    QTest::mouseClick(w->CMDLIST, Qt::LeftButton);
    QVERIFY(w->Panelx->isVisible());
    QVERIFY(w->List3->hasFocus());
    // The row is looked up because the list is kept in sorted order, which need not be the order
    // of the file.
    const int row = w->List3->phrases().indexOf(QStringLiteral("会議"));
    w->List3->setCurrentRow(row);
    QListWidgetItem *item = w->List3->item(row);
    // Forces the layout, so that the rectangle of the item is right even if the list has not been
    // painted yet.
    w->List3->doItemsLayout();
    const QPoint at = w->List3->visualItemRect(item).center();
    QTest::mouseClick(w->List3->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->List3->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(f.box(15)->toPlainText(), QStringLiteral("10時 会議"));
    QVERIFY(f.box(15)->hasFocus());
    QVERIFY(!w->Panelx->isVisible());

    // PASTE adds the clipboard in its sorted place; DEL removes the selection.
    QApplication::clipboard()->setText(QStringLiteral("あいさつ"));
    QTest::mouseClick(w->CMDLIST, Qt::LeftButton);
    QTest::mouseClick(w->Command3D8, Qt::LeftButton);
    QCOMPARE(w->List3->count(), 3);
    QCOMPARE(w->List3->selectedPhrase(), QStringLiteral("あいさつ"));
    // Works because the phrase just added is also the selected one, as the line above checks.
    QTest::mouseClick(w->Command3D9, Qt::LeftButton);
    QCOMPARE(w->List3->count(), 2);
    QTest::mouseClick(w->CMDLIST, Qt::LeftButton);
    QVERIFY(!w->Panelx->isVisible());
}

// ------------------------------------------------------------------- exit

void TestCalendarWindow::exitRewritesOnlyTheWindowLines_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::addRow("normal window") << false;
    QTest::addRow("maximized window") << true;
}

void TestCalendarWindow::exitRewritesOnlyTheWindowLines()
{
    QFETCH(bool, maximized);
    // LEFT and TOP end like CALLEFT and CALTOP. Together with the empty line at the end they show
    // that the other lines are kept byte for byte.
    const QByteArray ini = "LEFT=1035\r\n" + calendarIni() + "TOP=1770\r\n\r\n";
    CalendarFixture f(kToday, QByteArray(), ini);
    f.dir().write(QStringLiteral("LIST.DAT"), "b\r\na\r\n");
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    w->move(120, 90);
    w->resize(720, 510);
    QTest::mouseClick(w->Command3D2, Qt::LeftButton);
    // Sizes and text size were already changed above, so an INI file left as it was proves that a
    // maximized window writes none of them.
    if (maximized) {
        w->showMaximized();
        QTRY_VERIFY(w->windowState() & Qt::WindowMaximized);
    }
    QVERIFY(w->close());
    // The phrases are written back in sorted order, even though the user did not touch the list.
    QCOMPARE(f.dir().read(QStringLiteral("LIST.DAT")), QByteArray("a\r\nb\r\n"));
    QByteArray expected = ini;
    if (!maximized) {
        // Pixels are turned back into twips with 15 to the pixel: 120 is 1800, 90 is 1350, 720 is
        // 10800 and 510 is 7650.
        expected.replace("CALLEFT=1500", "CALLEFT=1800");
        expected.replace("CALTOP=1500", "CALTOP=1350");
        expected.replace("CALWIDTH=10500", "CALWIDTH=10800");
        expected.replace("CALHEIGHT=7500", "CALHEIGHT=7650");
        expected.replace("FSIZE3=9", "FSIZE3=10");
    }
    QCOMPARE(f.ini(), expected);
}

void TestCalendarWindow::exitWithChangesAsksAndCancelKeepsTheWindow()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    CalendarWindow *w = f.w();
    const QByteArray ini = f.ini();
    f.type(kTodayCell, QStringLiteral("abc"));
    MessageBox::queueAnswer(MessageBox::Cancel);
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(f.box(kTodayCell)->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(f.ini(), ini);
    // LIST.DAT is written on the way out, so its absence shows that Cancel stopped the exit before
    // any file was touched.
    QVERIFY(!f.dir().exists(QStringLiteral("LIST.DAT")));

    MessageBox::queueAnswer(MessageBox::Ok);
    QVERIFY(w->close());
    QCOMPARE(f.yotei(), yoteiRecord(1997, 3, 5, QByteArray("abc")));
    QVERIFY(f.dir().exists(QStringLiteral("LIST.DAT")));
}

void TestCalendarWindow::endOfTheSessionSavesWithoutAsking()
{
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    f.type(kTodayCell, QStringLiteral("abc"));
    // Stands for the end of the desktop session: typed text is saved and the window closes, with
    // no question that could hold things up.
    f.w()->EndSession();
    QVERIFY(MessageBox::shownBoxes().isEmpty());
    QVERIFY(!f.w()->isVisible());
    QCOMPARE(f.yotei(), yoteiRecord(1997, 3, 5, QByteArray("abc")));
    QVERIFY(f.dir().exists(QStringLiteral("LIST.DAT")));
}

void TestCalendarWindow::kivoraButtonStartsKivoraByItsBareName()
{
    QTemporaryDir beside;
    const QString marker = beside.filePath(QStringLiteral("started"));
    {
        QFile script(beside.filePath(QStringLiteral("kivora")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started\"\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A setting for the whole process, so it is cleared again at the end of the test.
    setProgramBesideDirectory(beside.path());
    CalendarFixture f(kToday);
    QVERIFY(f.start());
    QTest::mouseClick(f.w()->Command3D1, Qt::LeftButton);
    // Started without arguments, and the window goes on at once.
    QTRY_COMPARE(readWholeFile(marker).value_or(QByteArray()), QByteArray("0\n"));
    QVERIFY(MessageBox::shownBoxes().isEmpty());

    // Without the program nothing happens, and nothing is said.
    QFile::remove(beside.filePath(QStringLiteral("kivora")));
    // The search path is narrowed to the now empty of kivora directory, so that a copy installed
    // on the machine is not started.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", beside.path().toUtf8());
    QTest::mouseClick(f.w()->Command3D1, Qt::LeftButton);
    // Put back before the last check, because a failing check leaves the function and the changed
    // path would stay.
    qputenv("PATH", path);
    setProgramBesideDirectory(QString());
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

QTEST_MAIN(TestCalendarWindow)
#include "test_calendarwindow.moc"
