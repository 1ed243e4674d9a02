// The alarm's desktop notification (KV.INI NOTIFY=1) on a private session
// bus with a stand-in notification service: what the Notify call carries
// for an alarm and an early warning, the click that brings the main window
// to the alarm's day, and the alarm window ringing as before where no
// service answers.

#include "test_alarmwatch_support.h"

#include "main/schedule/alarmwatch.h"
#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"
#include "platform/desktopnotifier.h"
#include "support/sessionbus.h"

#include <QApplication>
#include <QSignalSpy>

#include <memory>

using namespace kv;
using namespace kv::test;

namespace {

const QDate kToday(2024, 5, 14);

class Watched
{
public:
    explicit Watched(const QByteArray &ini, const std::function<void(const AlarmDirs &)> &before)
        : dirs(ini)
    {
        Clock::setNow(at(kToday, 8, 0, 0));
        before(dirs);
        settings = dirs.settings();
        window = std::make_unique<FRMMAIN>(settings);
        window->Timer1->stop();
    }
    AlarmWatch *watch() const { return window->alarmWatch; }
    void tickAt(const QDateTime &t) const
    {
        Clock::setNow(t);
        watch()->Tick();
    }
    AlarmDirs dirs;
    Settings settings;
    std::unique_ptr<FRMMAIN> window;
};

} // namespace

class TestAlarmNotify : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    // First: the process's own connection to the bus is made once and kept.
    void busReachedOnceTheWindowIsOnScreen();
    void noticeBesideTheWindow_data();
    void noticeBesideTheWindow();
    void markupServiceGetsTheLineEscaped();
    void noticeBeforeTheFirstPaintStillGoesOut();
    void clickBringsTheWindowToTheDay();
    void withoutServiceOnlyTheWindowRings();
    void withoutTheKeyNothingIsSent();

private:
    std::unique_ptr<SessionBus> m_bus;
};

void TestAlarmNotify::initTestCase()
{
    m_bus = std::make_unique<SessionBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
}

void TestAlarmNotify::cleanup()
{
    Clock::reset();
}

void TestAlarmNotify::noticeBesideTheWindow_data()
{
    QTest::addColumn<QString>("dayText");
    QTest::addColumn<QTime>("tickTime");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<int>("expiry");

    QTest::addRow("alarm: critical, stays")
        << QStringLiteral("*09:30 定例会議") << QTime(9, 30, 0, 300) << QStringLiteral(" 予定時間です！")
        << QStringLiteral("09:30   定例会議") << 2 << 0;
    QTest::addRow("early warning: normal, goes by itself")
        << QStringLiteral("*09:30 定例会議") << QTime(9, 20, 0, 300) << QStringLiteral(" 10分前！")
        << QStringLiteral("09:30   定例会議") << 1 << -1;
    QTest::addRow("lines of one moment in one notice")
        << QStringLiteral("*12:00 昼食\r\n*12:00 電話") << QTime(12, 0, 0, 100) << QStringLiteral(" 予定時間です！")
        << QStringLiteral("12:00   昼食\n12:00   電話") << 2 << 0;
}

void TestAlarmNotify::noticeBesideTheWindow()
{
    QFETCH(QString, dayText);
    QFETCH(QTime, tickTime);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(int, urgency);
    QFETCH(int, expiry);

    NotificationService service(m_bus->address());
    QVERIFY(service.registered());
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\nNOTIFY=1\r\n", [&](const AlarmDirs &d) {
        QVERIFY(d.writeDay(kToday, dayText));
        QVERIFY(
            QFile::copy(QStringLiteral(KV_SOURCE_DIR "/dist/cal.png"), d.programDir() + QStringLiteral("/cal.png")));
    });
    QVERIFY(w.watch()->notifier());
    w.tickAt(at(kToday, tickTime.hour(), tickTime.minute(), 0).addSecs(-1));
    w.tickAt(QDateTime(kToday, tickTime));

    // The alarm window rang as ever, and the notice went out beside it.
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).caption, summary);
    QTRY_COMPARE(service.calls.size(), 1);
    const NotifyCall &c = service.calls.at(0);
    QCOMPARE(c.appName, QStringLiteral("kivora"));
    QCOMPARE(c.summary, summary);
    QCOMPARE(c.body, body);
    QCOMPARE(c.hints.value(QStringLiteral("urgency")).toInt(), urgency);
    QCOMPARE(c.expireTimeout, expiry);
    QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("kivora"));
    QVERIFY(c.actions.contains(QStringLiteral("default")));
    // The program's own picture, from the program directory.
    QCOMPARE(c.icon, w.dirs.programDir() + QStringLiteral("/cal.png"));
    QVERIFY(QFileInfo(c.icon).isAbsolute());
}

void TestAlarmNotify::markupServiceGetsTheLineEscaped()
{
    // The user's text is never read as markup, by the window or the notice.
    NotificationService service(m_bus->address(), {QStringLiteral("body"), QStringLiteral("body-markup")});
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\nNOTIFY=1\r\n",
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 <b>a</b> & b"))); });
    // The service is asked what it can when the window loads.
    QTRY_VERIFY(w.watch()->notifier()->capabilitiesKnown());
    w.tickAt(at(kToday, 9, 29, 59));
    w.tickAt(at(kToday, 9, 30, 0));
    QTRY_COMPARE(service.calls.size(), 1);
    // Without the program's picture beside it, the icon of the theme.
    QCOMPARE(service.calls.at(0).icon, QStringLiteral("kivora"));
    QCOMPARE(service.calls.at(0).body, QStringLiteral("09:30   &lt;b&gt;a&lt;/b&gt; &amp; b"));
}

void TestAlarmNotify::busReachedOnceTheWindowIsOnScreen()
{
    NotificationService service(m_bus->address());
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\nNOTIFY=1\r\nWINSTATE=2\r\n", [](const AlarmDirs &) {});
    // The window is built and shown, but not painted yet: the start has not
    // waited for the bus (only the stand-in service is connected).
    QVERIFY(w.window->isVisible());
    QCOMPARE(service.connectionsOnTheBus(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_VERIFY(w.watch()->notifier()->capabilitiesKnown());
    QCOMPARE(service.connectionsOnTheBus(), 2);
    QCOMPARE(service.capabilityQuestions, 1);
}

void TestAlarmNotify::noticeBeforeTheFirstPaintStillGoesOut()
{
    // An alarm that rings before the event loop has painted anything.
    NotificationService service(m_bus->address());
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\nNOTIFY=1\r\n",
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 定例会議"))); });
    w.tickAt(at(kToday, 9, 29, 59));
    w.tickAt(at(kToday, 9, 30, 0));
    QCOMPARE(rec.shown.size(), 1);
    QTRY_COMPARE(service.calls.size(), 1);
    QCOMPARE(service.calls.at(0).summary, QStringLiteral(" 予定時間です！"));
    // One connection, asked once what the service can.
    QTRY_VERIFY(w.watch()->notifier()->capabilitiesKnown());
    QTest::qWait(100);
    QCOMPARE(service.capabilityQuestions, 1);
}

void TestAlarmNotify::clickBringsTheWindowToTheDay()
{
    NotificationService service(m_bus->address());
    StandInPlayer player;
    WindowRecorder rec;
    // An alarm just after midnight: its warning rings on the evening before
    // and the click chooses the alarm's day, tomorrow.
    const QDate tomorrow = kToday.addDays(1);
    Watched w("ALARM=10\r\nNOTIFY=1\r\n",
              [&](const AlarmDirs &d) { QVERIFY(d.writeDay(tomorrow, QStringLiteral("*00:05 夜の電話"))); });
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.window->showMinimized();
    w.tickAt(at(kToday, 23, 54, 59));
    w.tickAt(at(kToday, 23, 55, 0));
    QCOMPARE(rec.shown.size(), 1);
    QTRY_COMPARE(service.calls.size(), 1);
    QCOMPARE(service.calls.at(0).summary, QStringLiteral(" 10分前！"));

    QSignalSpy delivered(w.watch()->notifier(), &DesktopNotifier::delivered);
    QTRY_VERIFY(w.watch()->notifier()->pending() == 0);
    QSignalSpy clicked(w.watch()->notifier(), &DesktopNotifier::activated);
    // Another program's notice and another action change nothing.
    service.click(999);
    service.click(101, QStringLiteral("other"));
    service.click(101);
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).toDate(), tomorrow);
    QVERIFY(!w.window->isMinimized());
    QVERIFY(w.window->isVisible());
    QCOMPARE(w.window->PANELCAL->SelectedDay(), tomorrow);
    QVERIFY(w.window->PANELCAL->isVisible());
}

void TestAlarmNotify::withoutServiceOnlyTheWindowRings()
{
    // A bus but nobody registered as the notification service.
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\nNOTIFY=1\r\n",
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 定例会議"))); });
    QSignalSpy delivered(w.watch()->notifier(), &DesktopNotifier::delivered);
    w.tickAt(at(kToday, 9, 29, 59));
    w.tickAt(at(kToday, 9, 30, 0));
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).caption, QStringLiteral(" 予定時間です！"));
    QVERIFY(player.waitForStarts(1));
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(delivered.at(0).at(0).toUInt(), 0u);
}

void TestAlarmNotify::withoutTheKeyNothingIsSent()
{
    NotificationService service(m_bus->address());
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\n",
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 定例会議"))); });
    QVERIFY(!w.watch()->notifier());
    w.tickAt(at(kToday, 9, 29, 59));
    w.tickAt(at(kToday, 9, 30, 0));
    QCOMPARE(rec.shown.size(), 1);
    QTest::qWait(300);
    QVERIFY(service.calls.isEmpty());
}

QTEST_MAIN(TestAlarmNotify)
#include "test_alarmnotify.moc"
