// Work that waits for the window to be on the screen: it runs once, after
// the window's first paint, or soon where the window does not paint at
// start, and never after the window is gone.
#include "platform/processsignals.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace kv;

namespace {

// Counts its paints, and what the work saw when it ran.
class PaintedWindow : public QLabel
{
public:
    PaintedWindow()
        : QLabel(QStringLiteral("予定 12月31日"))
    {
        resize(200, 80);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QLabel::paintEvent(e);
        ++paints;
    }
};

} // namespace

class TestAfterFirstPaint : public QObject
{
    Q_OBJECT
private slots:
    void runsOnceAfterThePaint();
    void windowThatDoesNotPaintStillGetsTheWork_data();
    void windowThatDoesNotPaintStillGetsTheWork();
    void windowGoneFirstNeverRunsTheWork();
};

void TestAfterFirstPaint::runsOnceAfterThePaint()
{
    PaintedWindow w;
    w.show();
    int runs = 0;
    int paintsSeen = -1;
    RunAfterFirstPaint(&w, [&] {
        ++runs;
        paintsSeen = w.paints;
    });
    // Nothing before the event loop serves the window.
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QVERIFY(paintsSeen >= 1);
    // More paints bring no second run.
    w.update();
    w.repaint();
    QTest::qWait(100);
    QCOMPARE(runs, 1);
}

void TestAfterFirstPaint::windowThatDoesNotPaintStillGetsTheWork_data()
{
    QTest::addColumn<bool>("minimized");
    QTest::addRow("hidden") << false;
    QTest::addRow("minimized") << true;
}

void TestAfterFirstPaint::windowThatDoesNotPaintStillGetsTheWork()
{
    QFETCH(bool, minimized);
    PaintedWindow w;
    if (minimized)
        w.showMinimized();
    int runs = 0;
    RunAfterFirstPaint(&w, [&] { ++runs; });
    QCOMPARE(runs, 0);
    // Well before the longest wait for a paint.
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 1000);
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

void TestAfterFirstPaint::windowGoneFirstNeverRunsTheWork()
{
    auto w = std::make_unique<PaintedWindow>();
    w->show();
    int runs = 0;
    RunAfterFirstPaint(w.get(), [&] { ++runs; });
    w.reset();
    QTest::qWait(300);
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TestAfterFirstPaint)
#include "test_afterfirstpaint.moc"
