/*
 * Drives the main window in process and checks its menus, scaling, placement, side panels, exit
 * writes and keyboard handling. Each test writes a KV.INI into a temporary program directory,
 * reads it into a Settings object, and builds FRMMAIN on that object, which has to outlive the
 * window because the exit sequence writes from it. The placement tests replace the real screens
 * with fixed work areas before the window is built, since the opening position and the size limit
 * depend on them. Tests of stored values then call runExitSequence and compare the bytes of
 * KV.INI. Positions are stored in twips, 15 to a pixel, so many checks convert or allow one pixel
 * of rounding.
 */
#include "common/settings.h"
#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/phrasepanel.h"
#include "main/schedule/weekpanel.h"
#include "main/shell/frmmain.h"
#include "platform/twips.h"
#include "support/programdir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace kv;

namespace {

// The baseline settings, with CRLF line ends as the byte comparisons expect. LEFT=1035 and
// TOP=1770 are pixel 69,118. OTHER LINE has no equals sign and stands for a line the program must
// carry through an exit unchanged.
const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nLEFT=1035\r\nTOP=1770\r\nWINSTATE=0\r\nSIZE=100\r\n"
                        "ALARM=10\r\nTEL=HOME\r\nFIELDOPTION=0\r\nDIALLEFT=100\r\nDIALTOP=200\r\n"
                        "CALTOP=300\r\nOTHER LINE\r\n";

// Returns a copy of the settings text with one value replaced, or with a new line put in front
// when the key is not found. The very first line has no newline before it, so its key counts as
// not found: DATAPATH1 in kIni would get a second line rather than a new value.
QByteArray withValue(QByteArray ini, const QByteArray &key, const QByteArray &value)
{
    // The leading newline ties the match to the start of a line. Without it, LEFT= would also
    // match inside DIALLEFT= and TOP= inside DIALTOP=.
    const qsizetype at = ini.indexOf(QByteArray("\n" + key + "="));
    if (at < 0)
        return QByteArray(key + "=" + value + "\r\n" + ini);
    // The index points at the newline before the key, so the search for the line's end starts one
    // past it. The replaced line must end in a carriage return, which then stays in the text
    // together with all that follows.
    const qsizetype end = ini.indexOf('\r', at + 1);
    // For SIZE and 120, the part up to and including the newline is kept, SIZE=120 is added, and
    // the rest resumes at the carriage return after the old 100.
    return QByteArray(ini.left(at + 1) + key + "=" + value + ini.mid(end));
}

} // namespace

class TestFrmMain : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row, even when a failed check has left the test function
    // early, so fixed screen areas cannot leak into the next test.
    void cleanup() { FRMMAIN::setScreenAreasForTest({}); }
    void menusHaveTheirCaptionsAndShortcuts_data();
    void menusHaveTheirCaptionsAndShortcuts();
    void ctrlMHidesAndShowsAllFourMenus();
    void viewShortcutsWorkWhileMenusAreHidden();
    void sizeScalesEveryControlButNotTheMenuBar_data();
    void sizeScalesEveryControlButNotTheMenuBar();
    void sizeIsClampedToWhatTheScreenHolds_data();
    void sizeIsClampedToWhatTheScreenHolds();
    void storedPositionIsBroughtOntoTheScreen_data();
    void storedPositionIsBroughtOntoTheScreen();
    void aBroughtInWindowMovedByTheUserWritesItsPosition();
    void sidePanelShiftsWindowOntoScreenAndBack();
    void secondSidePanelDoesNotMoveTwice();
    void theAddressEditorStaysOnTheScreen_data();
    void theAddressEditorStaysOnTheScreen();
    void exitWritesPositionAndKeepsOtherLines();
    void exitWhileMinimizedKeepsLeftAndTop();
    void repeatedExitsKeepOneEmptyLineAtTheEnd();
    void escapeOnAddressPanelHidesPhrasesAndChoosesAll();
    void escapeOnMonthlyPanelDoesNothingAtWindowLevel();
    void ctrlHeldFollowsTheKeys();
    void editMenuActsOnTheFocusedTextBox();
    void pasteTargetFollowsTheFocus();
};

void TestFrmMain::menusHaveTheirCaptionsAndShortcuts_data()
{
    // Index into the menu bar, from left to right. It also picks the expected title in the test.
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("caption");
    // An empty key sequence is a real expectation: that entry must have no shortcut.
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addRow("settings") << 0 << QStringLiteral("設定(&O)") << QKeySequence();
    QTest::addRow("quit") << 0 << QStringLiteral("KIVORAの終了(&X)") << QKeySequence();
    QTest::addRow("cut") << 1 << QStringLiteral("カット") << QKeySequence(Qt::CTRL | Qt::Key_X);
    QTest::addRow("copy") << 1 << QStringLiteral("コピー") << QKeySequence(Qt::CTRL | Qt::Key_C);
    QTest::addRow("paste") << 1 << QStringLiteral("貼り付け") << QKeySequence(Qt::CTRL | Qt::Key_V);
    QTest::addRow("delete") << 1 << QStringLiteral("削除") << QKeySequence(Qt::Key_Delete);
    QTest::addRow("address book") << 2 << QStringLiteral("住所録") << QKeySequence(Qt::CTRL | Qt::Key_F1);
    QTest::addRow("schedule") << 2 << QStringLiteral("スケジュール") << QKeySequence(Qt::CTRL | Qt::Key_F2);
    QTest::addRow("todo") << 2 << QStringLiteral("ToDo") << QKeySequence(Qt::CTRL | Qt::Key_F3);
    QTest::addRow("memo") << 2 << QStringLiteral("メモ") << QKeySequence(Qt::CTRL | Qt::Key_F4);
    QTest::addRow("diary") << 2 << QStringLiteral("日記") << QKeySequence(Qt::CTRL | Qt::Key_F5);
    QTest::addRow("birthdays") << 2 << QStringLiteral("誕生日") << QKeySequence(Qt::CTRL | Qt::Key_F6);
    QTest::addRow("month calendar") << 2 << QStringLiteral("月間カレンダー") << QKeySequence(Qt::CTRL | Qt::Key_F7);
    QTest::addRow("dialer") << 2 << QStringLiteral("ダイアラー") << QKeySequence(Qt::CTRL | Qt::Key_F8);
    QTest::addRow("help") << 3 << QStringLiteral("ヘルプ表示") << QKeySequence();
    QTest::addRow("about") << 3 << QStringLiteral("バージョン情報") << QKeySequence();
}

void TestFrmMain::menusHaveTheirCaptionsAndShortcuts()
{
    QFETCH(int, menu);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    const QList<QAction *> bar = w.menuBar()->actions();
    // Checked first, because the lookups by menu index below rely on there being four entries.
    QCOMPARE(bar.size(), 4);
    const QStringList titles{QStringLiteral("&FIile"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                             QStringLiteral("&Help")};
    QCOMPARE(bar.at(menu)->text(), titles.at(menu));
    QAction *found = nullptr;
    for (QAction *a : bar.at(menu)->menu()->actions()) {
        if (a->text() == caption)
            found = a;
    }
    // Stops the test when no caption matched, before the pointer is used for the shortcut.
    QVERIFY(found);
    QCOMPARE(found->shortcut(), shortcut);
}

void TestFrmMain::ctrlMHidesAndShowsAllFourMenus()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.menusVisible());
    // The key goes to the widget that has the focus, as a typed key would, and to the window only
    // when nothing has it. This shows that the shortcut works from inside a child control.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_M, Qt::ControlModifier);
    for (QAction *a : w.menuBar()->actions())
        QVERIFY(!a->isVisible());
    // The focus widget is looked up again, since hiding the menus may have changed it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_M, Qt::ControlModifier);
    for (QAction *a : w.menuBar()->actions())
        QVERIFY(a->isVisible());
}

void TestFrmMain::viewShortcutsWorkWhileMenusAreHidden()
{
    test::ProgramDir dir(withValue(kIni, "WINSTATE", "0"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.panel<AddressPanel>(u"PANELADRS")->isVisible());
    // The menus are hidden by a direct call, so a broken Ctrl+M cannot make this test fail.
    w.toggleMenus();
    QVERIFY(!w.menusVisible());
    // The address panel is already showing, so the test has to switch to the schedule first.
    // Ctrl+F1 alone would prove nothing.
    QTest::keyClick(&w, Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(w.PANELCAL->isVisible());
    QVERIFY(!w.panel<AddressPanel>(u"PANELADRS")->isVisible());
    QTest::keyClick(&w, Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(w.panel<AddressPanel>(u"PANELADRS")->isVisible());
}

void TestFrmMain::sizeScalesEveryControlButNotTheMenuBar_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<double>("scale");
    QTest::addRow("120 percent") << QByteArray("120") << 1.2;
    // A SIZE under the lower limit falls back to the designed size and is not raised to 80
    // percent.
    QTest::addRow("below 80 is drawn at 100") << QByteArray("50") << 1.0;
    QTest::addRow("100 percent") << QByteArray("100") << 1.0;
}

void TestFrmMain::sizeScalesEveryControlButNotTheMenuBar()
{
    QFETCH(QByteArray, size);
    QFETCH(double, scale);
    test::ProgramDir dir(withValue(kIni, "SIZE", size));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // At scale 1 the panel is 3705 by 5385 twips, which is 247 by 359 pixels.
    QCOMPARE(w.PANELMAIN->width(), twipsToPixels(3705 * scale));
    QCOMPARE(w.PANELMAIN->height(), twipsToPixels(5385 * scale));
    auto *memo = w.PANELCAL->SCEMEMOWidget();
    // Edges are rounded to pixels, so a width may differ by one pixel.
    QVERIFY(qAbs(memo->width() - twipsToPixels(3270 * scale)) <= 1);
    QCOMPARE(memo->x(), twipsToPixels(120 * scale));
    // The client area is the main panel plus the menu bar, whose height does
    // not grow with SIZE.
    QCOMPARE(w.height() - w.menuBar()->height(), w.PANELMAIN->height());
    // The expected widths start from the panel's real pixel width, so its rounding is included. At
    // 100 percent, 247 pixels are 3705 twips, giving 3795 for the narrow window and 7500 for the
    // wide one with a side panel open.
    QCOMPARE(w.narrowWidthTwips(), qRound(pixelsToTwips(w.PANELMAIN->width())) + 90);
    QCOMPARE(w.wideWidthTwips(), 2 * qRound(pixelsToTwips(w.PANELMAIN->width())) + 90);
}

void TestFrmMain::sizeIsClampedToWhatTheScreenHolds_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addRow("SIZE=10000") << QByteArray("10000");
    QTest::addRow("SIZE=1000000") << QByteArray("1000000");
    // This still fits a double, whose maximum is about 1.8e308, but a width in the thousands
    // scaled by it would overflow to infinity. The row covers the limit at the edge of the number
    // range.
    QTest::addRow("SIZE=1e308") << QByteArray("1e308");
}

void TestFrmMain::sizeIsClampedToWhatTheScreenHolds()
{
    QFETCH(QByteArray, size);
    const QRect area(0, 0, 1280, 1024);
    FRMMAIN::setScreenAreasForTest({area});
    test::ProgramDir dir(withValue(kIni, "SIZE", size));
    {
        Settings s = ReadSettings(dir.path());
        FRMMAIN w(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window with a side panel open still fits the work area, and
        // is drawn larger than designed, as asked.
        QVERIFY2(twipsToPixels(w.wideWidthTwips()) <= area.width(), qPrintable(QString::number(w.wideWidthTwips())));
        QVERIFY2(w.height() <= area.height(), qPrintable(QString::number(w.height())));
        // The lower bounds, 494 and 718 pixels, show that an oversized value is reduced to what
        // fits and not dropped in favour of 100 percent. The upper bound for the panel follows
        // from the wide window: twice its width plus 6 pixels must stay within 1280, so at most
        // 637.
        QVERIFY(w.PANELMAIN->width() > twipsToPixels(3705) * 2);
        QVERIFY(w.PANELMAIN->height() > twipsToPixels(5385) * 2);
        w.runExitSequence();
    }
    FRMMAIN::setScreenAreasForTest({});
    // The limit applies to drawing only. The exit must leave the user's own text in the file, down
    // to the notation of 1e308.
    QVERIFY(dir.read(QStringLiteral("KV.INI")).contains(QByteArray("\r\nSIZE=" + size + "\r\n")));
}

void TestFrmMain::storedPositionIsBroughtOntoTheScreen_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("top");
    QTest::addColumn<QPoint>("opensAt"); // pixels; x -1: against the right edge
    QTest::addRow("on the screen: as stored") << QByteArray("1035") << QByteArray("1770") << QPoint(69, 118);
    // TOP is valid here, yet the window is expected at 0,0: when the stored place is wholly off
    // the screen, both coordinates are given up, not just the bad one.
    QTest::addRow("LEFT=2147483647: where the defaults put it")
        << QByteArray("2147483647") << QByteArray("1770") << QPoint(0, 0);
    QTest::addRow("far up and left: the defaults")
        << QByteArray("-2147483648") << QByteArray("-2147483648") << QPoint(0, 0);
    // 18000 twips is pixel 1200. A narrow window of 253 pixels would reach 1453 on a screen 1280
    // wide, but part of it is visible, so only x is corrected and y stays at 118.
    QTest::addRow("half off the right edge: moved in") << QByteArray("18000") << QByteArray("1770") << QPoint(-1, 118);
    // -600 twips is 40 pixels above the screen. Only y is corrected.
    QTest::addRow("above the top: moved down") << QByteArray("1035") << QByteArray("-600") << QPoint(69, 0);
}

void TestFrmMain::storedPositionIsBroughtOntoTheScreen()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, top);
    QFETCH(QPoint, opensAt);
    const QRect area(0, 0, 1280, 1024);
    FRMMAIN::setScreenAreasForTest({area});
    test::ProgramDir dir(withValue(withValue(kIni, "LEFT", left), "TOP", top));
    {
        Settings s = ReadSettings(dir.path());
        FRMMAIN w(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The x against the right edge depends on the window's width, which is known only once it
        // is built. QRect::right() is the last pixel inside, 1279 here, hence the added 1.
        if (opensAt.x() < 0)
            opensAt.setX(area.right() + 1 - twipsToPixels(w.widthTwips())); // the outer width, frame included
        QCOMPARE(w.pos(), opensAt);
        w.runExitSequence();
    }
    FRMMAIN::setScreenAreasForTest({});
    // The user's values stay until the user moves the window.
    const QByteArray ini = dir.read(QStringLiteral("KV.INI"));
    // LEFT and TOP are neighbours in kIni, so one search covers both values and their order.
    QVERIFY2(ini.contains(QByteArray("\r\nLEFT=" + left + "\r\nTOP=" + top + "\r\n")), ini.constData());
}

void TestFrmMain::aBroughtInWindowMovedByTheUserWritesItsPosition()
{
    FRMMAIN::setScreenAreasForTest({QRect(0, 0, 1280, 1024)});
    test::ProgramDir dir(withValue(kIni, "LEFT", "2147483647"));
    {
        Settings s = ReadSettings(dir.path());
        FRMMAIN w(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The same starting LEFT is kept on exit when the window is not moved. After this move the
        // real position must replace it: 100 and 60 pixels are 1500 and 900 twips.
        w.move(100, 60);
        w.runExitSequence();
    }
    FRMMAIN::setScreenAreasForTest({});
    QVERIFY(dir.read(QStringLiteral("KV.INI")).contains("\r\nLEFT=1500\r\nTOP=900\r\n"));
}

// The figures are chosen so that only the wide window overshoots. From 12000, the narrow width of
// 3795 ends at 15795, but the wide 7500 ends at 19500, which is 300 past the edge at 19200. The
// window therefore has to move to about 11700 and return to 12000 on closing.
void TestFrmMain::sidePanelShiftsWindowOntoScreenAndBack()
{
    FRMMAIN::setScreenAreasForTest({QRect(0, 0, 1280, 1024)});
    test::ProgramDir dir(withValue(kIni, "LEFT", "12000"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // 1280 pixels in twips, to agree with the work area set above.
    w.setScreenWidthTwipsForTest(19200);
    const int startLeft = w.positionTwips().x();
    QVERIFY(qAbs(startLeft - 12000) <= 15);
    // Opening takes three steps: hide the other side panels, widen and shift the window, then show
    // the panel. ShowSidePanel is not told which panel is wanted, so showing it is left to the
    // caller.
    w.HideSidePanelsExcept(w.panel<WeekPanel>(u"PANELSYU"));
    w.ShowSidePanel();
    w.panel<WeekPanel>(u"PANELSYU")->show();
    QVERIFY(w.movedMark());
    QVERIFY(qAbs(w.positionTwips().x() + w.widthTwips() - 19200) <= 15);
    QCOMPARE(w.widthTwips(), w.wideWidthTwips());
    // Closing has to hide the panel, narrow the window, move it back and clear the mark. A mark
    // left set would show up here.
    w.CloseSidePanel(w.panel<WeekPanel>(u"PANELSYU"));
    QVERIFY(!w.movedMark());
    QVERIFY(!w.panel<WeekPanel>(u"PANELSYU")->isVisible());
    QVERIFY(qAbs(w.positionTwips().x() - startLeft) <= 15);
    QCOMPARE(w.widthTwips(), w.narrowWidthTwips());
}

void TestFrmMain::secondSidePanelDoesNotMoveTwice()
{
    FRMMAIN::setScreenAreasForTest({QRect(0, 0, 1280, 1024)});
    test::ProgramDir dir(withValue(kIni, "LEFT", "12000"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setScreenWidthTwipsForTest(19200);
    const int startLeft = w.positionTwips().x();
    w.ShowSidePanel();
    w.panel<WeekPanel>(u"PANELSYU")->show();
    const int shifted = w.positionTwips().x();
    w.HideSidePanelsExcept(w.panelWidget(u"Paneltodo"));
    // The window is already wide and shifted. A second shift, or remembering the shifted place as
    // the user's, would bring the window back to the wrong spot when the panel closes.
    w.ShowSidePanel();
    w.panelWidget(u"Paneltodo")->show();
    QCOMPARE(w.positionTwips().x(), shifted);
    QVERIFY(!w.panel<WeekPanel>(u"PANELSYU")->isVisible());
    w.CloseSidePanel(w.panelWidget(u"Paneltodo"));
    QVERIFY(qAbs(w.positionTwips().x() - startLeft) <= 15);
}

void TestFrmMain::theAddressEditorStaysOnTheScreen_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<int>("leftPixels");
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<bool>("afterTodo");
    const QList<QRect> one{QRect(0, 0, 1280, 1024)};
    const QList<QRect> two{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024)};
    // 782 pixels is 11730 twips, and with the wide width of 7500 the window ends at 19230, only 2
    // pixels past the edge. This is the near-miss case.
    QTest::addRow("x 782 on one screen") << one << 782 << QByteArray("100") << false;
    QTest::addRow("x 952 on one screen") << one << 952 << QByteArray("100") << false;
    QTest::addRow("after the ToDo list shifted it") << one << 952 << QByteArray("100") << true;
    // The larger scale makes the difference: from 9000 twips a 100 percent window would end at
    // 16500 and fit, while at 140 percent the wide window is about 10470 and ends near 19470.
    QTest::addRow("SIZE=140") << one << 600 << QByteArray("140") << false;
    // The window ends at 37500 twips, inside the second screen's edge at 38400, so it must stay.
    // Measuring against the first screen's 19200 would wrongly pull it over.
    QTest::addRow("on the right one of two screens") << two << 2000 << QByteArray("100") << false;
    QTest::addRow("far enough left: stays") << one << 100 << QByteArray("100") << false;
}

void TestFrmMain::theAddressEditorStaysOnTheScreen()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(int, leftPixels);
    QFETCH(QByteArray, size);
    QFETCH(bool, afterTodo);
    FRMMAIN::setScreenAreasForTest(screens);
    test::ProgramDir dir(withValue(withValue(kIni, "LEFT", QByteArray::number(leftPixels * 15)), "SIZE", size));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int startLeft = w.positionTwips().x();
    QVERIFY(qAbs(startLeft - leftPixels * 15) <= 15);
    if (afterTodo)
        w.actTodo->trigger();
    w.panel<AddressPanel>(u"PANELADRS")->AddCommand();
    auto *editor = w.existingPanel<AddressEditor>(u"Paneladrsedit");
    QVERIFY(editor && editor->isVisible());
    // The rows place the window on the last screen in the list, so that screen's right edge is the
    // limit.
    const QRect &last = screens.last();
    const int right = (last.x() + last.width()) * 15;
    const int left = w.positionTwips().x();
    QVERIFY2(left + w.widthTwips() <= right + 15, qPrintable(QStringLiteral("%1 + %2").arg(left).arg(w.widthTwips())));
    // Asks whether the window, now wide, would have passed the edge from its original place. The
    // starting position is used because the current one may already be corrected.
    const bool shifts = startLeft + w.widthTwips() > right;
    QCOMPARE(w.movedMark(), shifts || afterTodo);
    if (shifts)
        QVERIFY(qAbs(left + w.widthTwips() - right) <= 15);
    else
        QCOMPARE(left, startLeft);
    // Where the window returns to is where the user had it.
    if (w.movedMark())
        QVERIFY(qAbs(w.rememberedLeft() - startLeft) <= 15);
}

void TestFrmMain::exitWritesPositionAndKeepsOtherLines()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    {
        FRMMAIN w(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Both values are multiples of 15, so they survive the trip through pixels exactly and the
        // file can be compared byte for byte.
        w.moveToTwips(1500, 900);
        // Changed after the window was built: the exit has to write from this same object, not
        // from values taken at the start.
        s.TEL = QStringLiteral("OFFICE");
        s.FIELDOPTION = 1;
        w.runExitSequence();
    }
    // Four values change, each in its own place, the other lines keep their order and text, and
    // one empty line is added at the end.
    QCOMPARE(dir.read(QStringLiteral("KV.INI")),
             QByteArray("DATAPATH1=\r\nPATHNUM=1\r\nLEFT=1500\r\nTOP=900\r\nWINSTATE=0\r\nSIZE=100\r\n"
                        "ALARM=10\r\nTEL=OFFICE\r\nFIELDOPTION=1\r\nDIALLEFT=100\r\nDIALTOP=200\r\n"
                        "CALTOP=300\r\nOTHER LINE\r\n\r\n"));
}

void TestFrmMain::exitWhileMinimizedKeepsLeftAndTop()
{
    test::ProgramDir dir(withValue(kIni, "WINSTATE", "1"));
    const QByteArray before = dir.read(QStringLiteral("KV.INI"));
    Settings s = ReadSettings(dir.path());
    {
        FRMMAIN w(s);
        // There is no wait for exposure here, because a minimized window is not shown on the
        // screen.
        QVERIFY(w.windowState() & Qt::WindowMinimized);
        w.runExitSequence();
    }
    // The exit's rewrite ends the file with one empty line; LEFT and TOP
    // stay as they were.
    QCOMPARE(dir.read(QStringLiteral("KV.INI")), before + "\r\n");
}

void TestFrmMain::repeatedExitsKeepOneEmptyLineAtTheEnd()
{
    // The file already ends with the empty line that an exit leaves, so a rewrite that adds one
    // each time is caught on the first pass.
    test::ProgramDir dir(kIni + "\r\n");
    for (int i = 0; i < 3; ++i) {
        // The settings are read afresh in each round, as a new start of the program would do.
        Settings s = ReadSettings(dir.path());
        FRMMAIN w(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.runExitSequence();
    }
    const QByteArray after = dir.read(QStringLiteral("KV.INI"));
    QVERIFY(after.endsWith("OTHER LINE\r\n\r\n"));
    QVERIFY(!after.endsWith("\r\n\r\n\r\n"));
}

void TestFrmMain::escapeOnAddressPanelHidesPhrasesAndChoosesAll()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.showAddressBook();
    // Key 3 is chosen and the phrase panel shown first, so that both effects of Escape can be
    // seen. The key expected afterwards is 10.
    w.panel<AddressPanel>(u"PANELADRS")->ChooseIndexKey(3);
    w.panel<PhrasePanel>(u"Panelx")->show();
    w.panel<AddressPanel>(u"PANELADRS")->List1Widget()->setFocus();
    QTest::keyClick(w.panel<AddressPanel>(u"PANELADRS")->List1Widget(), Qt::Key_Escape);
    QVERIFY(!w.panel<PhrasePanel>(u"Panelx")->isVisible());
    QCOMPARE(w.CurrentIndexKey(), 10);
}

void TestFrmMain::escapeOnMonthlyPanelDoesNothingAtWindowLevel()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.showSchedule();
    w.setCurrentIndexKey(3);
    w.panel<PhrasePanel>(u"Panelx")->show();
    w.PANELCAL->SCEMEMOWidget()->setFocus();
    // The counterpart of the address panel test: the same key pressed in the schedule's memo must
    // leave both the phrase panel and the index key alone.
    QTest::keyClick(w.PANELCAL->SCEMEMOWidget(), Qt::Key_Escape);
    QVERIFY(w.panel<PhrasePanel>(u"Panelx")->isVisible());
    QCOMPARE(w.CurrentIndexKey(), 3);
}

void TestFrmMain::ctrlHeldFollowsTheKeys()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *target = w.panel<AddressPanel>(u"PANELADRS")->List1Widget();
    target->setFocus();
    QTest::keyPress(target, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(w.CtrlHeld());
    // The release of B still carries the Ctrl modifier, yet the held state must end with it.
    QTest::keyRelease(target, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!w.CtrlHeld());
    // Ctrl together with Shift does not count as Ctrl held.
    QTest::keyPress(target, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!w.CtrlHeld());
    QTest::keyRelease(target, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
}

void TestFrmMain::editMenuActsOnTheFocusedTextBox()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The central widget owns the box and deletes it with the window.
    auto *box = new QLineEdit(w.centralWidget());
    box->setText(QStringLiteral("予定表"));
    box->show();
    box->setFocus();
    box->setSelection(0, 2);
    w.actCut->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("予定"));
    QCOMPARE(box->text(), QStringLiteral("表"));
    // The cursor goes behind the one character left, so the two cut characters are pasted after it
    // and the result differs from the starting text.
    box->setCursorPosition(1);
    w.actPaste->trigger();
    QCOMPARE(box->text(), QStringLiteral("表予定"));
    box->selectAll();
    w.actCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("表予定"));
}

void TestFrmMain::pasteTargetFollowsTheFocus()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.pasteTarget(), 7);
    auto *box = new QLineEdit(w.centralWidget());
    // The number in parentheses in the object name is what the window is expected to report as the
    // paste target.
    box->setObjectName(QStringLiteral("Text1(3)"));
    box->show();
    box->setFocus();
    // Retried for a while, since the target may change only once the focus change has been
    // processed.
    QTRY_COMPARE(w.pasteTarget(), 3);
    w.showSchedule();
    w.PANELCAL->SCEMEMOWidget()->setFocus();
    // Focus on the schedule's memo must bring back 7, the value at the start, and not leave the 3
    // from the earlier box.
    QTRY_COMPARE(w.pasteTarget(), 7);
}

// Supplies main() with a QApplication, which the widgets need. The include below it is required
// because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmMain)
#include "test_frmmain.moc"
