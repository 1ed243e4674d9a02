// The tray icon (KV.INI TRAYICON=1) on a real main window over a real
// YOTEI.DAT: the next alarm in its tooltip as the clock and the file move
// on, its menu, and closing the window to the tray (CLOSETOTRAY=1), which
// only the user's own close does and only while a tray is there.

#include "main/schedule/test_alarmwatch_support.h"

#include "main/schedule/alarmwatch.h"
#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"
#include "main/shell/trayicon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest/qtestspontaneevent.h>

#include <memory>

using namespace kv;
using namespace kv::test;

namespace {

const QDate kToday(2024, 5, 14);

struct Tray
{
    explicit Tray(const QByteArray &ini, const QString &todayText = {}, const QString &tomorrowText = {})
        : dirs(ini)
    {
        Clock::setNow(at(kToday, 8, 0, 0));
        if (!todayText.isEmpty())
            dirs.writeDay(kToday, todayText);
        if (!tomorrowText.isEmpty())
            dirs.writeDay(kToday.addDays(1), tomorrowText);
        settings = dirs.settings();
        window = std::make_unique<FRMMAIN>(settings);
        window->Timer1->stop();
        tray = new TrayIcon(window.get());
    }
    void tickAt(int h, int m, int s) const
    {
        Clock::setNow(at(Clock::today(), h, m, s));
        window->alarmWatch->Tick();
        tray->updateToolTip();
    }
    // The window's close as the desktop sends it when the user clicks the
    // title bar's close button. True when the window agreed to close.
    bool userCloses() const
    {
        QCloseEvent e;
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(window.get(), &e);
        return e.isAccepted();
    }
    AlarmDirs dirs;
    Settings settings;
    std::unique_ptr<FRMMAIN> window;
    TrayIcon *tray = nullptr;
};

} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void tooltipShowsTheNextAlarm_data();
    void tooltipShowsTheNextAlarm();
    void tooltipFollowsTheFile();
    void menuOpensTheViewsAndEnds();
    void closeButtonHidesToTheTray_data();
    void closeButtonHidesToTheTray();
};

void TestTrayIcon::cleanup()
{
    Clock::reset();
    TrayIcon::setTrayAvailableForTest(-1);
}

void TestTrayIcon::tooltipShowsTheNextAlarm_data()
{
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("tomorrow");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("tip");

    const QString day = QStringLiteral("*09:30 定例会議\r\n*07:00 起床\r\n*12:00 昼食");
    QTest::addRow("earliest ahead, not the first written")
        << day << QString() << QTime(8, 0) << QStringLiteral("KIVORA\n次のアラーム 09:30   定例会議");
    QTest::addRow("a rung alarm gives way")
        << day << QString() << QTime(9, 30, 30) << QStringLiteral("KIVORA\n次のアラーム 12:00   昼食");
    QTest::addRow("after the last, tomorrow's first")
        << day << QStringLiteral("*10:00 歯医者\r\n*00:05 夜の電話") << QTime(12, 1)
        << QStringLiteral("KIVORA\n次のアラーム あす 00:05   夜の電話");
    QTest::addRow("none left") << day << QString() << QTime(12, 0, 10)
                               << QStringLiteral("KIVORA\nきょうのアラームはありません");
    QTest::addRow("a line without hh:mm never rings") << QStringLiteral("*9:30 会議") << QString() << QTime(8, 0)
                                                      << QStringLiteral("KIVORA\nきょうのアラームはありません");
}

void TestTrayIcon::tooltipShowsTheNextAlarm()
{
    QFETCH(QString, today);
    QFETCH(QString, tomorrow);
    QFETCH(QTime, now);
    QFETCH(QString, tip);
    StandInPlayer player;
    WindowRecorder rec;
    Tray t("ALARM=10\r\nTRAYICON=1\r\n", today, tomorrow);
    t.tickAt(now.hour(), now.minute(), now.second());
    QCOMPARE(t.tray->toolTipText(), tip);
    QCOMPARE(t.tray->icon()->toolTip(), tip);
    QVERIFY(t.tray->icon()->isVisible());
    QVERIFY(!t.tray->icon()->icon().isNull());
}

void TestTrayIcon::tooltipFollowsTheFile()
{
    Tray t("ALARM=10\r\nTRAYICON=1\r\n");
    QCOMPARE(t.tray->toolTipText(), QStringLiteral("KIVORA\nきょうのアラームはありません"));
    // A view of the program writes today's record.
    QVERIFY(t.dirs.writeDay(kToday, QStringLiteral("*15:00 打ち合わせ")));
    t.window->notifyScheduleWritten(kToday);
    QCOMPARE(t.tray->toolTipText(), QStringLiteral("KIVORA\n次のアラーム 15:00   打ち合わせ"));
}

void TestTrayIcon::menuOpensTheViewsAndEnds()
{
    Tray t("ALARM=10\r\nTRAYICON=1\r\nWINSTATE=2\r\n");
    QCOMPARE(t.tray->icon()->contextMenu(), t.tray->menu());
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    t.window->showMinimized();
    t.tray->actTrayAddress->trigger();
    QVERIFY(!t.window->isMinimized());
    QWidget *adrs = t.window->existingPanelWidget(u"PANELADRS");
    QVERIFY(adrs && adrs->isVisible());
    QVERIFY(!t.window->PANELCAL->isVisible());
    t.window->hide();
    t.tray->actTraySchedule->trigger();
    QVERIFY(t.window->isVisible());
    QVERIFY(t.window->PANELCAL->isVisible());
    QVERIFY(!adrs->isVisible());

    // The menu's exit ends the program through the exit sequence, even
    // with the close button set to hide the window.
    TrayIcon::setTrayAvailableForTest(1);
    t.settings.CLOSETOTRAY = 1;
    QSignalSpy exiting(t.window.get(), &FRMMAIN::aboutToExit);
    t.tray->actTrayQuit->trigger();
    QCOMPARE(exiting.size(), 1);
    QVERIFY(!t.window->isVisible());
}

void TestTrayIcon::closeButtonHidesToTheTray_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("trayThere");
    QTest::addColumn<bool>("hides");
    QTest::addRow("chosen, tray there") << QByteArray("TRAYICON=1\r\nCLOSETOTRAY=1\r\n") << 1 << true;
    QTest::addRow("chosen, no tray on the desktop") << QByteArray("TRAYICON=1\r\nCLOSETOTRAY=1\r\n") << 0 << false;
    QTest::addRow("not chosen") << QByteArray("TRAYICON=1\r\nCLOSETOTRAY=0\r\n") << 1 << false;
    QTest::addRow("key missing") << QByteArray("TRAYICON=1\r\n") << 1 << false;
}

void TestTrayIcon::closeButtonHidesToTheTray()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, trayThere);
    QFETCH(bool, hides);
    TrayIcon::setTrayAvailableForTest(trayThere);
    Tray t("ALARM=10\r\n" + ini);
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    QSignalSpy exiting(t.window.get(), &FRMMAIN::aboutToExit);
    const bool closed = t.userCloses();
    QCOMPARE(closed, !hides);
    QCOMPARE(exiting.size(), hides ? 0 : 1);
    if (hides) {
        QVERIFY(t.window->isHidden());
        // The clock keeps running in the hidden window, and a click on the
        // icon brings the window back.
        QVERIFY(t.window->Timer1);
        emit t.tray->icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(t.window->isVisible());
    }
}

QTEST_MAIN(TestTrayIcon)
#include "test_trayicon.moc"
