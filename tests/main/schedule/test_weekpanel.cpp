// The weekly view on the real main window: which record each box shows and
// writes, the lazy reload, the colours of the day numbers, the focus.

#include "schedulewindow.h"

#include "common/calendarrules.h"
#include "main/address/addresseditor.h"
#include "platform/pictures.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>

using namespace kv;
using namespace kv::test;

namespace {

// 5 March 1997, a Wednesday (cell 10 of the March grid from 23 February);
// its week runs from Sunday 2 March (cell 7) to Saturday 8 March.
const QDate kToday(1997, 3, 5);
// Seven cells make a grid row starting on Sunday, so cell % 7 is the day's index in the week: 10 %
// 7 = 3, the Wednesday box used as Text1[3] and sday[3].
constexpr int kTodayCell = 10;

// Reads the label's own WindowText colour instead of rendered pixels, so the comparisons are exact
// but only hold while the day numbers get their colour through the palette.
QColor textColor(QLabel *l)
{
    return l->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test runs the private slots as test functions and takes the rows for a function from the slot
// of the same name ending in _data. Each function builds its own ScheduleWindow with the starting
// file content, and nothing is carried over in members. Throughout, index 0 of the week's arrays
// is Sunday and 6 is Saturday.
class TestWeekPanel : public QObject
{
    Q_OBJECT
private slots:
    void doubleClickOpensTheWeekOfTheCell_data();
    void doubleClickOpensTheWeekOfTheCell();
    void rokuyoAndOldDatesWhenTheKeyIsOn();
    void leavingABoxWritesItAndTheMemoFollows();
    void leavingABoxWritesOrNot_data();
    void leavingABoxWritesOrNot();
    void ctrlSWritesAtOnce();
    void ctrlUpAndDownMoveBetweenDays();
    void dayNumberColours_data();
    void dayNumberColours();
    void sameWeekKeepsTheBoxesOtherWeekReloads();
    void twoRecordsForADateShowAndWriteTheEarlier();
    void weekAtTheYearsEndReadsBothYears();
    void boxTakesNoMoreThanTheRecordHolds();
    void pendingBoxIsWrittenWhenAnotherWeekIsChosen();
    void memoSaveKeepsTheFocusWhereTheUserGoes();
    void closePictureClosesAndSaves();
    void exitSavesThePendingBox();
    void unencodableCharactersAreNamedAndGoingBackKeepsTheWeek();
    void textThatCannotBeWrittenKeepsItsWeek();
    void exitSavesUnencodableCharactersReplacedAndLogsThem();
    void openingHidesTheOtherSidePanels();
    void moonFollowsTheSelectedDay();
};

// The three cells cover a week inside the month, one that runs over into April and one that starts
// in February. In the last two the month caption must come from the week's Sunday, not from the
// other month's days.
void TestWeekPanel::doubleClickOpensTheWeekOfTheCell_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<QDate>("weekStart");
    QTest::addColumn<QString>("stuki");
    QTest::addColumn<QStringList>("days");
    QTest::addRow("3 March 1997 shows the week from Sunday 2 March")
        << 8 << QDate(1997, 3, 2) << QStringLiteral("1997.3")
        << QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                       QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
    QTest::addRow("the week from 30 March is named by its Sunday")
        << 35 << QDate(1997, 3, 30) << QStringLiteral("1997.3")
        << QStringList{QStringLiteral("30"), QStringLiteral("31"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("3"),  QStringLiteral("4"),  QStringLiteral("5")};
    // Cell 2 is 25 February, as cell 0 is the 23rd. Although the grid is that of March, the
    // caption has to read 1997.2.
    QTest::addRow("the grid's first row starts in February")
        << 2 << QDate(1997, 2, 23) << QStringLiteral("1997.2")
        << QStringList{QStringLiteral("23"), QStringLiteral("24"), QStringLiteral("25"), QStringLiteral("26"),
                       QStringLiteral("27"), QStringLiteral("28"), QStringLiteral("1")};
}

void TestWeekPanel::doubleClickOpensTheWeekOfTheCell()
{
    QFETCH(int, cell);
    QFETCH(QDate, weekStart);
    QFETCH(QString, stuki);
    QFETCH(QStringList, days);
    // Both records fall on a Tuesday, so whichever of the two weeks is opened, its text belongs in
    // box 2. The row starting in February contains neither date and skips both text checks below.
    ScheduleWindow w(kToday, yoteiRecord(1997, 3, 4, QStringLiteral("火曜"))
                                 + yoteiRecord(1997, 4, 1, QStringLiteral("四月一日")));
    QVERIFY(w.start());
    // Taken before the double click, because opening the week is expected to widen the main
    // window.
    const int narrow = w.window()->width();
    w.doubleClickCell(cell);
    QVERIFY(w.week()->isVisible());
    QVERIFY(w.window()->width() > narrow);
    QCOMPARE(w.cal()->SelectedCell(), cell);
    QCOMPARE(w.week()->WeekStart(), weekStart);
    QCOMPARE(w.week()->STUKI->text(), stuki);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(w.week()->sday[std::size_t(i)]->text(), days.at(i));
        // Only the double-clicked day is underlined: cell 8 gives index 1 (Monday), cell 35 gives
        // 0 and cell 2 gives 2.
        QCOMPARE(w.week()->sday[std::size_t(i)]->font().underline(), i == cell % 7);
    }
    if (weekStart == QDate(1997, 3, 2))
        QCOMPARE(w.week()->Text1[2]->toPlainText(), QStringLiteral("火曜"));
    if (weekStart == QDate(1997, 3, 30))
        QCOMPARE(w.week()->Text1[2]->toPlainText(), QStringLiteral("四月一日"));
    QVERIFY(w.memo()->hasFocus());
}

void TestWeekPanel::leavingABoxWritesItAndTheMemoFollows()
{
    ScheduleWindow w(kToday, yoteiRecord(1997, 3, 9, QStringLiteral("他の週")));
    QVERIFY(w.start());
    // This button opens the week of the day already selected, here today, without a double click
    // on a cell.
    QTest::mouseClick(w.cal()->Command3D12, Qt::LeftButton);
    QVERIFY(w.week()->isVisible());
    RecordTextEdit *wednesday = w.week()->Text1[3];
    RecordTextEdit *thursday = w.week()->Text1[4];
    // The clicks go to the viewport because that child widget of a scrolling text editor receives
    // the mouse events, not the editor itself.
    QTest::mouseClick(wednesday->viewport(), Qt::LeftButton);
    QVERIFY(wednesday->hasFocus());
    // The paste target is the index of the week box with the focus; it has to follow the focus and
    // becomes 4 once Thursday is clicked.
    QCOMPARE(w.window()->pasteTarget(), 3);
    typeText(wednesday, QStringLiteral("打合せ"));
    QTest::mouseClick(thursday->viewport(), Qt::LeftButton);

    // The new record is appended after that of 9 March although its date is earlier: the file is
    // in order of writing, not of date.
    QCOMPARE(w.yotei(),
             yoteiRecord(1997, 3, 9, QStringLiteral("他の週")) + yoteiRecord(1997, 3, 5, QStringLiteral("打合せ")));
    // Wednesday is the day chosen in the monthly panel: its memo shows the
    // text at once, and the focus stays where the user went.
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("打合せ"));
    QCOMPARE(w.cal()->NITI[kTodayCell]->caption(), QStringLiteral("5."));
    QVERIFY(thursday->hasFocus());
    QCOMPARE(w.window()->pasteTarget(), 4);

    // Editing it again overwrites the same record.
    QTest::mouseClick(wednesday->viewport(), Qt::LeftButton);
    typeText(wednesday, QStringLiteral("!"));
    QTest::mouseClick(thursday->viewport(), Qt::LeftButton);
    QCOMPARE(w.yotei(),
             yoteiRecord(1997, 3, 9, QStringLiteral("他の週")) + yoteiRecord(1997, 3, 5, QStringLiteral("打合せ!")));
    QVERIFY(thursday->hasFocus());
}

// All rows start from a single record for Monday 3 March and use boxes other than Wednesday's, so
// the memo, which shows the 5th, has no text of its own for the same day.
void TestWeekPanel::leavingABoxWritesOrNot_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("after");
    const QByteArray monday = yoteiRecord(1997, 3, 3, QStringLiteral("月曜の予定"));
    // Emptying does not remove the record. It keeps its place and date and only its text becomes
    // blank, so the file has the same length as before.
    QTest::addRow("emptying a box with a record writes spaces")
        << monday << 1 << QString() << yoteiRecord(1997, 3, 3, QByteArray());
    QTest::addRow("emptying a box without a record writes nothing") << monday << 2 << QString() << monday;
    // What counts for a new record is whether the box is empty, not whether it has visible text:
    // two spaces are enough to append one for Saturday 8 March.
    QTest::addRow("a box of spaces without a record is appended")
        << monday << 6 << QStringLiteral("  ") << monday + yoteiRecord(1997, 3, 8, QStringLiteral("  "));
    // The editor holds a line break as a single LF, the file as two bytes. The conversion
    // therefore also counts against the space in the record.
    QTest::addRow("two lines are stored with CR LF")
        << monday << 0 << QStringLiteral("一\n二") << monday + yoteiRecord(1997, 3, 2, QStringLiteral("一\r\n二"));
}

void TestWeekPanel::leavingABoxWritesOrNot()
{
    QFETCH(QByteArray, before);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QByteArray, after);
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *b = w.week()->Text1[std::size_t(box)];
    QTest::mouseClick(b->viewport(), Qt::LeftButton);
    replaceText(b, typed);
    // Clicking the memo takes the focus out of the box, and that loss of focus is what sets off
    // the write or the decision not to write.
    QTest::mouseClick(w.memo()->viewport(), Qt::LeftButton);
    QCOMPARE(w.yotei(), after);
}

// Saving by key must leave the focus in the box and also remember that the date now has a record;
// otherwise leaving the box later would append a second one.
void TestWeekPanel::ctrlSWritesAtOnce()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *friday = w.week()->Text1[5];
    QTest::mouseClick(friday->viewport(), Qt::LeftButton);
    typeText(friday, QStringLiteral("金曜"));
    QTest::keyClick(friday, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 7, QStringLiteral("金曜")));
    QVERIFY(friday->hasFocus());
    // Leaving afterwards overwrites the same record, no second one.
    typeText(friday, QStringLiteral("日"));
    QTest::mouseClick(w.memo()->viewport(), Qt::LeftButton);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 7, QStringLiteral("金曜日")));
}

// The keys stop at Sunday and Saturday instead of wrapping round or changing the week. A move to a
// neighbouring box is a loss of focus like any other, so it writes what was typed.
void TestWeekPanel::ctrlUpAndDownMoveBetweenDays()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    auto box = [&](int i) { return w.week()->Text1[std::size_t(i)]; };
    box(6)->setFocus();
    QTest::keyClick(box(6), Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(box(6)->hasFocus());
    QTest::keyClick(box(6), Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(box(5)->hasFocus());
    box(0)->setFocus();
    QTest::keyClick(box(0), Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(box(0)->hasFocus());
    typeText(box(0), QStringLiteral("日曜"));
    // No save key is pressed here: the record for 2 March comes solely from the focus moving on to
    // Monday.
    QTest::keyClick(box(0), Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(box(1)->hasFocus());
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 2, QStringLiteral("日曜")));
}

// The rows fix which colour wins when several apply. A holiday and a Sunday both take precedence
// over today, while today takes precedence over a Saturday and a plain weekday.
void TestWeekPanel::dayNumberColours_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("box");
    QTest::addColumn<QColor>("colour");
    QTest::addRow("today on a weekday is yellow") << QDate(1997, 3, 5) << 3 << QColor(255, 255, 0);
    QTest::addRow("today on a Sunday stays red") << QDate(1997, 3, 2) << 0 << QColor(255, 0, 0);
    QTest::addRow("today on a Saturday is yellow") << QDate(1997, 3, 8) << 6 << QColor(255, 255, 0);
    QTest::addRow("a weekday is nearly white") << QDate(1997, 3, 5) << 1 << QColor(250, 250, 250);
    QTest::addRow("a Saturday is blue") << QDate(1997, 3, 5) << 6 << QColor(0, 0, 255);
    // With 18 March as today the week starts on the 16th, so box 4 is Thursday 20 March. Today is
    // in another box, which leaves only the holiday to decide the colour.
    QTest::addRow("the vernal equinox is red 200") << QDate(1997, 3, 18) << 4 << QColor(200, 0, 0);
    // 29 April 1997 is a Tuesday, hence box 2. Without the holiday it would be yellow as today.
    QTest::addRow("a holiday that is today shows the holiday") << QDate(1997, 4, 29) << 2 << QColor(200, 0, 0);
}

void TestWeekPanel::dayNumberColours()
{
    QFETCH(QDate, today);
    QFETCH(int, box);
    QFETCH(QColor, colour);
    ScheduleWindow w(today, QByteArray());
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->Command3D12, Qt::LeftButton);
    QCOMPARE(w.week()->WeekStart(), WeekStartOf(today));
    QCOMPARE(textColor(w.week()->sday[std::size_t(box)]), colour);
}

// The boxes are filled from the file only when the week changes, whereas the memo reads its day at
// each selection. The same date can therefore show two different texts for a while, as checked
// here for 4 March.
void TestWeekPanel::sameWeekKeepsTheBoxesOtherWeekReloads()
{
    ScheduleWindow w(kToday, yoteiRecord(1997, 3, 4, QStringLiteral("元の文")));
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    QCOMPARE(w.week()->Text1[2]->toPlainText(), QStringLiteral("元の文"));
    // The calendar program changes the file meanwhile.
    w.writeYotei(yoteiRecord(1997, 3, 4, QStringLiteral("変わった"))
                 + yoteiRecord(1997, 3, 11, QStringLiteral("次週")));
    // Cell 9 is 4 March, still in the open week: the underline moves from Wednesday to Tuesday but
    // the box keeps the text it was loaded with.
    w.clickCell(9);
    QVERIFY(w.week()->sday[2]->font().underline());
    QVERIFY(!w.week()->sday[3]->font().underline());
    QCOMPARE(w.week()->Text1[2]->toPlainText(), QStringLiteral("元の文"));
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("変わった"));
    // Cell 16 is 11 March, in the week from the 9th, so now the boxes are read again and the
    // second record written above appears.
    w.clickCell(16);
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 3, 9));
    QCOMPARE(w.week()->Text1[2]->toPlainText(), QStringLiteral("次週"));
    QCOMPARE(w.week()->Text1[1]->toPlainText(), QString());
}

// With two records for one date the week box works on the first in the file and the memo on the
// last. A write from the box must go to the record it was read from, or the other text would be
// lost.
void TestWeekPanel::twoRecordsForADateShowAndWriteTheEarlier()
{
    const QByteArray before = yoteiRecord(1997, 3, 6, QStringLiteral("先の記録"))
                              + yoteiRecord(1997, 3, 2, QStringLiteral("日曜"))
                              + yoteiRecord(1997, 3, 6, QStringLiteral("後の記録"));
    ScheduleWindow w(kToday, before);
    QVERIFY(w.start());
    w.doubleClickCell(11);
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("後の記録"));
    RecordTextEdit *thursday = w.week()->Text1[4];
    QCOMPARE(thursday->toPlainText(), QStringLiteral("先の記録"));
    QTest::mouseClick(thursday->viewport(), Qt::LeftButton);
    replaceText(thursday, QStringLiteral("週で直した"));
    QTest::mouseClick(w.week()->Text1[5]->viewport(), Qt::LeftButton);
    // A record is 200 bytes long, so mid(200) is everything after the first one. Both the record
    // of 2 March and the later one of 6 March must be unchanged byte for byte.
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 6, QStringLiteral("週で直した")) + before.mid(200));
    // The memo still shows the day's later record.
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("後の記録"));
}

void TestWeekPanel::weekAtTheYearsEndReadsBothYears()
{
    // The 1998 record stands before the 1997 one, so neither the order in the file nor a single
    // year can be relied on when the week is filled.
    const QByteArray before
        = yoteiRecord(1998, 1, 1, QStringLiteral("初詣")) + yoteiRecord(1997, 12, 31, QStringLiteral("大晦日"));
    ScheduleWindow w(QDate(1997, 12, 30), before);
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->Command3D12, Qt::LeftButton);
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 12, 28));
    QCOMPARE(w.week()->STUKI->text(), QStringLiteral("1997.12"));
    QCOMPARE(w.week()->sday[4]->text(), QStringLiteral("1"));
    // The week panel colours 1 January as a holiday, although the monthly grid below shows the
    // same date in grey because it lies outside December.
    QCOMPARE(textColor(w.week()->sday[4]), QColor(200, 0, 0));
    QCOMPARE(w.week()->Text1[3]->toPlainText(), QStringLiteral("大晦日"));
    QCOMPARE(w.week()->Text1[4]->toPlainText(), QStringLiteral("初詣"));
    // The December grid shows 1 January unmarked (another year).
    QCOMPARE(w.cal()->NITI[32]->caption(), QStringLiteral("1."));
    QCOMPARE(w.cal()->NITI[32]->foreColor(), QColor(128, 128, 128));
    // Writing the next year's day goes to its own record.
    RecordTextEdit *thursday = w.week()->Text1[4];
    QTest::mouseClick(thursday->viewport(), Qt::LeftButton);
    typeText(thursday, QStringLiteral("・"));
    QTest::mouseClick(w.memo()->viewport(), Qt::LeftButton);
    QCOMPARE(w.yotei(), yoteiRecord(1998, 1, 1, QStringLiteral("初詣・")) + before.mid(200));
}

// The limit is counted in encoded bytes, not characters. The text part holds 194 bytes: 95 × 2 =
// 190, plus 2 for CR LF and 1 for the letter makes 193, which leaves 1.
void TestWeekPanel::boxTakesNoMoreThanTheRecordHolds()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *box = w.week()->Text1[1];
    QTest::mouseClick(box->viewport(), Qt::LeftButton);
    // 95 double-byte characters, a line break and a letter: 193 bytes; one
    // more double-byte character would not fit, a half-width one does.
    typeText(box, QString(95, u'予') + QStringLiteral("\na"));
    QCOMPARE(box->remainingBytes(), 1);
    // Needs two bytes where one is left, so it is refused whole and the count stays at 1.
    typeText(box, QStringLiteral("定"));
    QCOMPARE(box->remainingBytes(), 1);
    // Each half-width character takes one byte: the first fills the record and the second is
    // refused, which is why only ｱ is in the expected file.
    typeText(box, QStringLiteral("ｱｲ"));
    QCOMPARE(box->remainingBytes(), 0);
    QVERIFY(box->remainingNote()->isVisible());
    QCOMPARE(box->remainingNote()->text(), QStringLiteral("残り 0 バイト"));
    QTest::mouseClick(w.memo()->viewport(), Qt::LeftButton);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 3, QString(95, u'予') + QStringLiteral("\r\naｱ")));
}

void TestWeekPanel::pendingBoxIsWrittenWhenAnotherWeekIsChosen()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *tuesday = w.week()->Text1[2];
    QTest::mouseClick(tuesday->viewport(), Qt::LeftButton);
    typeText(tuesday, QStringLiteral("火曜の用事"));
    // A click on a day cell takes no focus: the box is still being typed in
    // when the week changes.
    w.clickCell(17);
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 3, 9));
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 4, QStringLiteral("火曜の用事")));
    QCOMPARE(w.cal()->NITI[9]->caption(), QStringLiteral("4."));
    // Going back to 4 March makes the memo read the text from the file, which shows that it was
    // stored under its own date and not under the newly chosen one.
    w.clickCell(9);
    QCOMPARE(w.memo()->toPlainText(), QStringLiteral("火曜の用事"));
}

// The opposite direction to leaving a box: the memo's text is written and must reach the open
// week's Wednesday box, without that update pulling the focus away from the box just clicked.
void TestWeekPanel::memoSaveKeepsTheFocusWhereTheUserGoes()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    QVERIFY(w.memo()->hasFocus());
    typeText(w.memo(), QStringLiteral("メモから"));
    RecordTextEdit *saturday = w.week()->Text1[6];
    QTest::mouseClick(saturday->viewport(), Qt::LeftButton);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 5, QStringLiteral("メモから")));
    QCOMPARE(w.week()->Text1[3]->toPlainText(), QStringLiteral("メモから"));
    QVERIFY(saturday->hasFocus());
}

// Closing with the picture must write the box being edited, give the window its former width again
// and hand the focus to the memo, since the box that had it is now hidden.
void TestWeekPanel::closePictureClosesAndSaves()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    const int narrow = w.window()->width();
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *monday = w.week()->Text1[1];
    QTest::mouseClick(monday->viewport(), Qt::LeftButton);
    typeText(monday, QStringLiteral("閉じる前"));
    QTest::mouseClick(w.week()->Image4, Qt::LeftButton);
    QVERIFY(!w.week()->isVisible());
    QCOMPARE(w.window()->width(), narrow);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 3, QStringLiteral("閉じる前")));
    QVERIFY(w.memo()->hasFocus());
}

// The box still has the focus when the window closes, so the exit itself has to write it.
void TestWeekPanel::exitSavesThePendingBox()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *sunday = w.week()->Text1[0];
    QTest::mouseClick(sunday->viewport(), Qt::LeftButton);
    typeText(sunday, QStringLiteral("終了前"));
    w.close();
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 2, QStringLiteral("終了前")));
}

void TestWeekPanel::unencodableCharactersAreNamedAndGoingBackKeepsTheWeek()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *tuesday = w.week()->Text1[2];
    RecordTextEdit *thursday = w.week()->Text1[4];
    QTest::mouseClick(tuesday->viewport(), Qt::LeftButton);
    typeText(tuesday, QStringLiteral("Caf"));
    // An input method commit delivers the characters in one piece. That matters for U+1F375, which
    // is a surrogate pair of two UTF-16 units and no single key press.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\u00e9 \U0001F375"));
    QApplication::sendEvent(tuesday, &commit);

    // Leaving the box: 戻る brings the focus back to the first one named.
    MessageBox::queueAnswer(MessageBox::Cancel);
    QTest::mouseClick(thursday->viewport(), Qt::LeftButton);
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    // Only the first line of the message is compared. It names the characters in the order of the
    // text; the space between them can be encoded and is not listed.
    QCOMPARE(MessageBox::shownBoxes().last().text.section(u'\n', 0, 0),
             QString::fromUtf16(u"次の文字は保存できません：\u00e9、\U0001F375"));
    QVERIFY(!w.yoteiExists());
    QVERIFY(tuesday->hasFocus());
    // Position 3 is just after "Caf", directly before the first character that cannot be stored.
    QCOMPARE(tuesday->textCursor().position(), 3);

    // Another week would refill the boxes: 戻る keeps this one. (Right
    // after 戻る the same text is not asked about again: see the next save.)
    QTest::qWait(600);
    MessageBox::queueAnswer(MessageBox::Cancel);
    w.clickCell(17);
    QCOMPARE(MessageBox::shownBoxes().size(), 2);
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 3, 2));
    // The refused change must not leave the monthly panel on cell 17 while the boxes still show
    // the old week, so the selection is checked as well.
    QCOMPARE(w.cal()->SelectedCell(), kTodayCell);
    QCOMPARE(tuesday->toPlainText(), QString::fromUtf16(u"Caf\u00e9 \U0001F375"));
    QVERIFY(!w.yoteiExists());

    QTest::qWait(600);
    MessageBox::queueAnswer(MessageBox::Ok);
    w.clickCell(17);
    // One question mark stands for each character, not for each UTF-16 unit: the surrogate pair
    // also becomes a single "?".
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 4, QByteArray("Caf? ?")));
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 3, 9));
}

void TestWeekPanel::textThatCannotBeWrittenKeepsItsWeek()
{
    // The data directory's place is taken by a file: nothing can be written.
    ScheduleWindow w(kToday, QByteArray(), /*dataDirExists*/ false);
    // A plain file under the directory's name makes every attempt to write below it fail. It is
    // put there before the window starts, so the directory cannot be created first.
    QVERIFY(writeFileAtomic(w.dataDir(), "not a directory"));
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *tuesday = w.week()->Text1[2];
    QTest::mouseClick(tuesday->viewport(), Qt::LeftButton);
    typeText(tuesday, QStringLiteral("火曜の用事"));
    w.clickCell(17);
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes().first().icon, MessageBox::Icon::Warning);
    // The text is still in front of the user, on its own week.
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 3, 2));
    QCOMPARE(tuesday->toPlainText(), QStringLiteral("火曜の用事"));
    QVERIFY(QFile::remove(w.dataDir()));
    // The same click now succeeds. The text was kept as unsaved after the failure, so it is
    // written first and only then does the week change.
    w.clickCell(17);
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 4, QStringLiteral("火曜の用事")));
    QCOMPARE(w.week()->WeekStart(), QDate(1997, 3, 9));
}

// At exit nobody is asked: the replacement is made straight away, and the log line is the only
// trace of the lost character.
void TestWeekPanel::exitSavesUnencodableCharactersReplacedAndLogsThem()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *sunday = w.week()->Text1[0];
    QTest::mouseClick(sunday->viewport(), Qt::LeftButton);
    typeText(sunday, QString::fromUtf16(u"\u00fc"));
    // Must be set up before close(), as the message is logged during it. Qt Test also fails the
    // function if the expected message never comes, so this line checks the warning and does not
    // just silence it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^kivora: the weekly view's box of 1997-03-02: .*: ü$")));
    w.close();
    QVERIFY(MessageBox::shownBoxes().isEmpty());
    QCOMPARE(w.yotei(), yoteiRecord(1997, 3, 2, QByteArray("?")));
}

void TestWeekPanel::openingHidesTheOtherSidePanels()
{
    ScheduleWindow w(kToday, QByteArray());
    QVERIFY(w.start());
    // These two are opened on purpose so that there is something to hide; the other panels are
    // only checked for not being visible.
    w.window()->panelWidget(u"Paneltodo")->show();
    w.window()->panelWidget(u"Panelmemo")->show();
    w.doubleClickCell(kTodayCell);
    QVERIFY(w.week()->isVisible());
    QVERIFY(!w.window()->panelWidget(u"Paneltodo")->isVisible());
    QVERIFY(!w.window()->panelWidget(u"Panelmemo")->isVisible());
    QVERIFY(!w.window()->panelWidget(u"Paneldiary")->isVisible());
    QVERIFY(!w.window()->panelWidget(u"panelpw")->isVisible());
    QVERIFY(!w.window()->panel<AddressEditor>(u"Paneladrsedit")->isVisible());
}

// The expected picture comes from MoonPicture too, so the test settles which day the moon is shown
// for, not whether the phase is right.
void TestWeekPanel::moonFollowsTheSelectedDay()
{
    ScheduleWindow w(QDate(1993, 9, 30), QByteArray());
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->Command3D12, Qt::LeftButton);
    QCOMPARE(w.week()->moonShown(), MoonPicture(QDate(1993, 9, 30)));
    int shown = 0;
    // Several labels can show the moon, and exactly one may be visible at a time.
    for (QLabel *moon : w.week()->image5)
        shown += moon->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
    w.clickCell(17); // 15 September 1993
    QCOMPARE(w.week()->moonShown(), MoonPicture(QDate(1993, 9, 15)));
}

void TestWeekPanel::rokuyoAndOldDatesWhenTheKeyIsOn()
{
    // The week from Sunday 2 March 1997 is 1/23 to 1/29 of the old calendar;
    // the next week begins with 2/1 (the first month had 29 days).
    ScheduleWindow w(kToday, QByteArray());
    // The key is added to the existing settings before start(), so that the window finds it when
    // it comes up.
    w.dir().write(QStringLiteral("KV.INI"), w.dir().read(QStringLiteral("KV.INI")) + "ROKUYO=2\r\n");
    QVERIFY(w.start());
    w.doubleClickCell(8);
    QVERIFY(w.week()->isVisible());
    // The names follow a cycle of six, so the seventh day, 1/29, has the same one as the first,
    // 1/23.
    const QStringList rokuyo
        = {QStringLiteral("大安"), QStringLiteral("赤口"), QStringLiteral("先勝"), QStringLiteral("友引"),
           QStringLiteral("先負"), QStringLiteral("仏滅"), QStringLiteral("大安")};
    for (int i = 0; i < 7; ++i) {
        QLabel *label = w.week()->rokuyoLabel[std::size_t(i)];
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), rokuyo[i]);
        QCOMPARE(w.week()->lunarLabel[std::size_t(i)]->text(), QStringLiteral("1/%1").arg(23 + i));
        QCOMPARE(w.week()->dayPanel[std::size_t(i)]->toolTip(), rokuyo[i] + QStringLiteral(" 1/%1").arg(23 + i));
        // Inside the day's panel, clear of the weekday's name.
        QVERIFY(w.week()->dayPanel[std::size_t(i)]->rect().contains(label->geometry()));
        QVERIFY(!label->geometry().intersects(w.week()->weekdayLabel[std::size_t(i)]->geometry()));
    }
    w.doubleClickCell(15);
    QCOMPARE(w.week()->lunarLabel[0]->text(), QStringLiteral("2/1"));
    // The cycle starts anew with each old month: it follows (month + day) % 6. For 1/29 that is 30
    // % 6 = 0, 大安, and for 2/1 it is 3, 友引, instead of the 赤口 that would come next in the row.
    QCOMPARE(w.week()->rokuyoLabel[0]->text(), QStringLiteral("友引"));
    QCOMPARE(w.week()->rokuyoLabel[1]->text(), QStringLiteral("先負"));

    // Without the key the day panels hold what they were designed with.
    ScheduleWindow plain(kToday, QByteArray());
    QVERIFY(plain.start());
    plain.doubleClickCell(8);
    // Searched by object name, which shows that without the key the label does not exist at all
    // and is not merely hidden.
    QVERIFY(plain.week()->findChildren<QLabel *>(QStringLiteral("ROKUYO(0)")).isEmpty());
    QCOMPARE(plain.week()->dayPanel[0]->toolTip(), QString());
}

// Supplies main() with an application object, which the widgets need. As the class with Q_OBJECT
// is defined in a .cpp, its moc output has to be included at the end.
QTEST_MAIN(TestWeekPanel)
#include "test_weekpanel.moc"
