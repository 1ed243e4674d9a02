// Twips placement, line controls and the SIZE scaling of a window.
#include "platform/controlname.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include <cmath>

using namespace kv;

// Exercises the placement of widgets in twips, where 15 twips make one pixel, and the scaling and
// positioning of whole windows. The placement tests set geometry through the twips helpers and
// compare both the exact twips read back and the whole pixels Qt received. The scaling tests
// mostly build a fresh Layout, call ScaleWindowControls and compare against the values from
// before. The two data-driven window tests only do arithmetic on sizes and rectangles and need no
// widget.
class TestTwips : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void placementKeepsDesignedTwips();
    void edgeToEdgeControlsStayEdgeToEdge();
    void pixelMoveFallsBackToPixels();
    void singleEdgeSetters();
    void lineCoversItsEndPoints();
    void scalingAt120();
    void scalingRepeatedHasNoDrift();
    void scalingLeavesOtherWindowsAndUndesignedChildren();
    void scalingLeavesFittedChildToItsPanel();
    void scalingByOneOrNonsenseDoesNothing();
    void windowScaleFitsTheScreen_data();
    void windowScaleFitsTheScreen();
    void windowPlacementOnSeveralScreens_data();
    void windowPlacementOnSeveralScreens();
};

void TestTwips::windowScaleFitsTheScreen_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("fitted");
    // 500 x 360 scalable plus 6 x 20 fixed on a 1280 x 1024 work area: at
    // most 2.548 wide, 2.789 high.
    QTest::addRow("fits: as asked") << 2.0 << 2.0;
    // The fixed 6 pixels come off before dividing: (1280 - 6) / 500 = 2.548. The height would
    // allow (1024 - 20) / 360 = 2.789, so the width is the tighter limit and decides.
    QTest::addRow("too wide: the widest that fits") << 100.0 << (1280.0 - 6) / 500;
    QTest::addRow("1e306: the widest that fits") << 1e306 << (1280.0 - 6) / 500;
    QTest::addRow("below 1: as asked") << 0.9 << 0.9;
    QTest::addRow("not a number: 1") << std::nan("") << 1.0;
    QTest::addRow("infinite: 1") << HUGE_VAL << 1.0;
    QTest::addRow("negative: 1") << -3.0 << 1.0;
}

void TestTwips::windowScaleFitsTheScreen()
{
    QFETCH(double, scale);
    QFETCH(double, fitted);
    QCOMPARE(FitWindowScale(scale, QSizeF(500, 360), QSize(6, 20), QSize(1280, 1024)), fitted);
    // A screen smaller than the design still gets the designed size.
    QCOMPARE(FitWindowScale(3.0, QSizeF(500, 360), QSize(6, 20), QSize(320, 240)), 1.0);
}

void TestTwips::windowPlacementOnSeveralScreens_data()
{
    // The window being placed is 240 x 400 and the fallback position is (0, 0).
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("placed");
    // Two screens side by side, the right one with a 30-pixel panel on top.
    QTest::addRow("inside the left screen") << QPoint(100, 100) << QPoint(100, 100);
    QTest::addRow("inside the right screen") << QPoint(1500, 300) << QPoint(1500, 300);
    QTest::addRow("under the right screen's panel") << QPoint(1500, 10) << QPoint(1500, 30);
    // The window spans x 1200 to 1440, 80 pixels on the left screen and 160 on the right. The
    // right screen wins and the window is pushed to that screen's left edge at 1280.
    QTest::addRow("mostly on the right screen") << QPoint(1200, 300) << QPoint(1280, 300);
    // The right screen ends at 1280 + 1120 = 2400, so the furthest left edge that still fits is
    // 2400 - 240 = 2160.
    QTest::addRow("partly beyond the right screen") << QPoint(2300, 300) << QPoint(2160, 300);
    // 2400 is the first column past the right screen. The window overlaps no area at all, so it
    // goes to the fallback instead of being pushed back to the nearest edge.
    QTest::addRow("right of every screen") << QPoint(2400, 300) << QPoint(0, 0);
    QTest::addRow("below every screen") << QPoint(100, 5000) << QPoint(0, 0);
    QTest::addRow("far off") << QPoint(143165576, 118) << QPoint(0, 0);
}

void TestTwips::windowPlacementOnSeveralScreens()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    // These are work areas, not full screens: the right one starts at y 30, which is why a stored
    // y of 10 becomes 30.
    const QList<QRect> areas = {QRect(0, 0, 1280, 1024), QRect(1280, 30, 1120, 870)};
    QCOMPARE(PlaceWindowOnScreens(stored, QSize(240, 400), areas, QPoint(0, 0)), placed);
}

void TestTwips::conversion_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixels");
    QTest::addRow("zero") << 0.0 << 0;
    QTest::addRow("one pixel") << 15.0 << 1;
    QTest::addRow("main window width 7935") << 7935.0 << 529;
    QTest::addRow("panel 3705 rounds up from 247") << 3705.0 << 247;
    // 7 / 15 = 0.47 goes to 0 and 8 / 15 = 0.53 goes to 1, so conversion rounds to the nearest
    // pixel and does not truncate.
    QTest::addRow("7 twips rounds down") << 7.0 << 0;
    QTest::addRow("8 twips rounds up") << 8.0 << 1;
    QTest::addRow("negative left -90") << -90.0 << -6;
    // 4446 / 15 = 296.4, a value between pixels as scaling produces them.
    QTest::addRow("scaled 3705 x 1.2") << 4446.0 << 296;
}

void TestTwips::conversion()
{
    QFETCH(double, twips);
    QFETCH(int, pixels);
    QCOMPARE(twipsToPixels(twips), pixels);
    QCOMPARE(pixelsToTwips(7), 105.0);
}

void TestTwips::placementKeepsDesignedTwips()
{
    QWidget window;
    SSPanel panel(&window);
    // Every value here is a multiple of 15 (135 / 15 = 9, 3450 / 15 = 230), so pixels and twips
    // agree exactly.
    setGeometryTwips(&panel, 135, 75, 3450, 345);
    QCOMPARE(panel.geometry(), QRect(9, 5, 230, 23));
    QCOMPARE(geometryTwips(&panel), QRectF(135, 75, 3450, 345));

    // Values between pixels are kept exactly, not read back from pixels.
    setGeometryTwips(&panel, 1003, 2007, 4446, 6462);
    QCOMPARE(leftTwips(&panel), 1003.0);
    QCOMPARE(topTwips(&panel), 2007.0);
    QCOMPARE(widthTwips(&panel), 4446.0);
    QCOMPARE(heightTwips(&panel), 6462.0);
    QVERIFY(hasDesignedGeometry(&panel));
}

void TestTwips::edgeToEdgeControlsStayEdgeToEdge()
{
    // Seven header panels 465 wide every 450 twips, scaled by 1.2: each
    // one's left edge is where the previous one's designed right edge
    // would be, whatever the rounding.
    QWidget window;
    QList<SSPanel *> cells;
    for (int k = 0; k < 7; ++k) {
        auto *p = new SSPanel(&window);
        // The first cell starts at 72 twips and the second at 612, which is 4.8 and 40.8 pixels,
        // rounded to 5 and 41. A gap or an overlap of one pixel would show as a broken grid line.
        setGeometryTwips(p, (60 + 450 * k) * 1.2, 45 * 1.2, 450 * 1.2, 255 * 1.2);
        cells << p;
    }
    // QRect::right() is the last column inside the rectangle, so a touching neighbour starts at
    // right() + 1.
    for (int k = 1; k < 7; ++k)
        QCOMPARE(cells[k]->geometry().left(), cells[k - 1]->geometry().right() + 1);
}

void TestTwips::pixelMoveFallsBackToPixels()
{
    QWidget window;
    QWidget w(&window);
    setGeometryTwips(&w, 1003, 0, 300, 300);
    // A plain move() leaves the stored twips out of step with the widget. The helpers must then
    // trust the pixels: (10, 20) reads as (150, 300), not as the old left of 1003.
    w.move(10, 20); // placed in pixels by someone else
    QCOMPARE(geometryTwips(&w), QRectF(150, 300, 300, 300));
}

void TestTwips::singleEdgeSetters()
{
    QWidget window;
    QWidget w(&window);
    setGeometryTwips(&w, 0, 15, 3705, 5385);
    // Each setter changes one value and must keep the other three, so the checks compare the whole
    // rectangle after one or more calls.
    setLeftTwips(&w, 3705);
    QCOMPARE(geometryTwips(&w), QRectF(3705, 15, 3705, 5385));
    setWidthTwips(&w, 5325);
    setTopTwips(&w, 0);
    setHeightTwips(&w, 5385 * 1.2);
    QCOMPARE(geometryTwips(&w), QRectF(3705, 0, 5325, 5385 * 1.2));
    moveTwips(&w, 30, 45);
    resizeTwips(&w, 480, 480);
    QCOMPARE(geometryTwips(&w), QRectF(30, 45, 480, 480));
    QCOMPARE(w.geometry(), QRect(2, 3, 32, 32));
}

void TestTwips::lineCoversItsEndPoints()
{
    QWidget window;
    window.resize(400, 400);
    // The line runs from upper right to lower left, so its x values decrease. The widget's
    // rectangle must still cover both ends: 1500 / 15 = 100 down to 150 / 15 = 10.
    LineControl line(1500, 300, 150, 3000, &window);
    line.setLineWidth(3);
    QCOMPARE(line.pixelStart(), QPoint(100, 20));
    QCOMPARE(line.pixelEnd(), QPoint(10, 200));
    QVERIFY(line.geometry().contains(line.pixelStart()));
    QVERIFY(line.geometry().contains(line.pixelEnd()));
    QVERIFY(line.testAttribute(Qt::WA_TransparentForMouseEvents));
    // A line keeps its own end points in twips and does not count as a control with designed
    // geometry; scaling has to handle it through those end points.
    QVERIFY(!hasDesignedGeometry(&line));

    // The pixels under the line are drawn in its colour.
    line.setColor(Qt::red);
    // The line now lies level at y = 1500 / 15 = 100 from x 10 to 200. Pixel (100, 100) is on it,
    // and (100, 110) is well outside its 3-pixel width.
    line.setLineTwips(150, 1500, 3000, 1500);
    window.setStyleSheet(QString());
    const QImage img = window.grab().toImage();
    QCOMPARE(img.pixelColor(100, 100), QColor(Qt::red));
    QVERIFY(img.pixelColor(100, 110) != QColor(Qt::red));
}

namespace {
// A window laid out as designed: panels holding controls holding
// controls, and lines.
struct Layout
{
    // The window is a member by value and parent of everything below, so its destructor deletes
    // the controls. The raw pointers are only for looking things up and die with the Layout.
    QWidget window;
    SSPanel *main = nullptr;
    SSCommand *button = nullptr;
    QLineEdit *edit = nullptr;
    SSFrame *frame = nullptr;
    SSOption *option = nullptr;
    LineControl *line = nullptr;
    LineControl *innerLine = nullptr;
    // Holds the controls placed with setGeometryTwips. The two lines are left out because tests
    // compare them by end points.
    QList<QWidget *> designed;

    Layout()
    {
        window.resize(600, 400);
        main = new SSPanel(&window);
        setControlName(main, QStringLiteral("PANELMAIN"));
        setGeometryTwips(main, 0, 15, 3705, 5385);
        button = new SSCommand(QStringLiteral("ADD"), main);
        button->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        setGeometryTwips(button, 30, 4155, 510, 285);
        edit = new QLineEdit(main);
        edit->setFont(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
        setGeometryTwips(edit, 1230, 480, 3945, 300);
        frame = new SSFrame(QStringLiteral("ポート"), &window);
        setGeometryTwips(frame, 3800, 100, 2000, 1500);
        option = new SSOption(QStringLiteral("COM1"), frame);
        // Positions are relative to the parent, here the frame, not the window.
        setGeometryTwips(option, 120, 300, 900, 255);
        line = new LineControl(0, 600, 3600, 600, &window);
        innerLine = new LineControl(35, 31, 112, 900, frame);
        designed = {main, button, edit, frame, option};
    }
};
} // namespace

void TestTwips::scalingAt120()
{
    Layout l;
    QHash<QWidget *, QRectF> before;
    QHash<QWidget *, QFont> fonts;
    // Geometry and fonts have to be recorded before the scaling call, as it changes the same
    // widgets in place.
    for (QWidget *w : l.designed) {
        before.insert(w, geometryTwips(w));
        fonts.insert(w, w->font());
    }
    const QSize windowSize = l.window.size();

    ScaleWindowControls(&l.window, 1.2);

    for (QWidget *w : l.designed) {
        const QRectF b = before.value(w);
        const QRectF a = geometryTwips(w);
        QCOMPARE(a.x(), b.x() * 1.2);
        QCOMPARE(a.y(), b.y() * 1.2);
        QCOMPARE(a.width(), b.width() * 1.2);
        QCOMPARE(a.height(), b.height() * 1.2);
        QCOMPARE(w->geometry(), twipsRectToPixels(a));
        // Scaling moves and resizes controls but leaves their fonts as they were.
        QCOMPARE(w->font(), fonts.value(w));
    }
    QCOMPARE(l.line->x1(), 0.0);
    QCOMPARE(l.line->y1(), 720.0);
    QCOMPARE(l.line->x2(), 4320.0);
    QCOMPARE(l.line->y2(), 720.0);
    // A nested item is scaled once, in its parent's coordinates: 35 x 1.2 = 42. If the frame's
    // factor were applied again it would come to 50.4.
    QCOMPARE(l.innerLine->x1(), 42.0);
    QCOMPARE(l.innerLine->y1(), 31 * 1.2);
    QCOMPARE(l.innerLine->x2(), 112 * 1.2);
    QCOMPARE(l.innerLine->y2(), 1080.0);
    // 4320 / 15 = 288 and 720 / 15 = 48.
    QCOMPARE(l.line->pixelEnd(), QPoint(288, 48));
    // The window itself is the caller's to size (its title and menu bars
    // keep their height).
    QCOMPARE(l.window.size(), windowSize);
    QCOMPARE(geometryTwips(l.main), QRectF(0, 18, 4446, 6462));
}

void TestTwips::scalingRepeatedHasNoDrift()
{
    Layout l;
    for (int i = 0; i < 10; ++i) {
        ScaleWindowControls(&l.window, 1.1);
        ScaleWindowControls(&l.window, 1.0 / 1.1);
    }
    // Neither 1.1 nor its inverse is exact in binary, so the twips are compared to a thousandth.
    // The pixels must match exactly: 30 / 15 = 2, 4155 / 15 = 277, 510 / 15 = 34, 285 / 15 = 19.
    QCOMPARE(qRound(leftTwips(l.button) * 1000), 30 * 1000);
    QCOMPARE(qRound(widthTwips(l.button) * 1000), 510 * 1000);
    QCOMPARE(l.button->geometry(), QRect(2, 277, 34, 19));
    QCOMPARE(qRound(l.line->y1() * 1000), 600 * 1000);
}

void TestTwips::scalingLeavesOtherWindowsAndUndesignedChildren()
{
    Layout l;
    // A dialog the window owns is a window of its own.
    QDialog dialog(&l.window);
    QWidget inDialog(&dialog);
    setGeometryTwips(&inDialog, 150, 150, 1500, 300);
    // A multi-line box's scroll bars and viewport are its own business.
    auto *memo = new QTextEdit(l.main);
    setGeometryTwips(memo, 100, 1000, 3000, 1500);

    // A named control placed in pixels is a control all the same.
    auto *named = new QWidget(l.main);
    // The control name alone makes this widget scalable, although it has no designed twips. The
    // unnamed sibling has neither and must stay put.
    setControlName(named, QStringLiteral("TELKIND"));
    named->setGeometry(70, 3, 50, 17);
    auto *unnamed = new QWidget(l.main);
    unnamed->setGeometry(70, 30, 50, 17);

    ScaleWindowControls(&l.window, 1.5);

    // The pixels are first turned into twips and then scaled: 70 x 15 x 1.5 = 1575 and 3 x 15 x
    // 1.5 = 67.5.
    QCOMPARE(named->geometry(), twipsRectToPixels(QRectF(1575, 67.5, 1125, 382.5)));
    QCOMPARE(unnamed->geometry(), QRect(70, 30, 50, 17));
    QCOMPARE(geometryTwips(&inDialog), QRectF(150, 150, 1500, 300));
    QCOMPARE(geometryTwips(memo), QRectF(150, 1500, 4500, 2250));
    QVERIFY(!hasDesignedGeometry(memo->viewport()));
}

void TestTwips::scalingLeavesFittedChildToItsPanel()
{
    QWidget window;
    auto *panel = new SSPanel(&window);
    setGeometryTwips(panel, 150, 150, 1500, 1500);
    panel->setAutoSize(SSPanel::AutoSize::ChildToPanel);
    auto *child = new QWidget(panel);
    setGeometryTwips(child, 0, 0, 300, 300); // will be fitted anyway
    // The panel fits its child to its own rectangle less one pixel a side, which overrides the 300
    // x 300 set above. The test waits for the window to be exposed before reading the result.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(child->geometry(), panel->rect().adjusted(1, 1, -1, -1));

    ScaleWindowControls(&window, 1.2);
    // Pending events are handled before reading geometry. The panel goes from 100 to 1800 / 15 =
    // 120 pixels, and the child must follow the panel and not be scaled on its own.
    QCoreApplication::processEvents();
    QCOMPARE(panel->geometry(), QRect(12, 12, 120, 120));
    QCOMPARE(child->geometry(), panel->rect().adjusted(1, 1, -1, -1));
}

void TestTwips::scalingByOneOrNonsenseDoesNothing()
{
    Layout l;
    const QRectF b = geometryTwips(l.button);
    // A factor of one, zero or below zero and a null window must all return without touching
    // anything.
    ScaleWindowControls(&l.window, 1.0);
    ScaleWindowControls(&l.window, 0.0);
    ScaleWindowControls(&l.window, -2.0);
    ScaleWindowControls(nullptr, 1.2);
    QCOMPARE(geometryTwips(l.button), b);
}

QTEST_MAIN(TestTwips)
#include "test_twips.moc"
