// The clock and the alarm watch on a real main window over a real
// YOTEI.DAT: what rings when, with which caption and line, how often the
// player starts, and when the alarm lines are read again.

#include "test_alarmwatch_support.h"

#include "main/schedule/alarmwatch.h"
#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>

#include <memory>

using namespace kv;
using namespace kv::test;

namespace {

// Steps the alarm watch of a complete main window by hand: the test clock is set, Tick() runs, and
// the windows caught by a WindowRecorder are compared with what should ring at that moment. Each
// case builds a Watched, which sets the clock and writes the day's records before the window
// loads, because loading is when the alarm lines are first read. Many cases tick just before a
// moment and again just after it, since the seconds between two ticks are what the watch checks.
// The clock and the FRMINFO show hook outlive a case, so cleanup() resets both.
const QDate kToday(2024, 5, 14);
// The 10 is the lead that ALARM=10 gives; a test with another lead builds its own caption. The
// leading space is part of the caption and is compared exactly.
const QString kEarly10 = QStringLiteral(" 10分前！");
const QString kReached = QStringLiteral(" 予定時間です！");

// A main window over its own program and data directories, with the clock
// set before it loads and Timer1 stopped: the test drives every tick.
class Watched
{
public:
    // Takes the settings text, the moment of loading and an optional step that writes records. By
    // the time the body runs, dirs exists already, so the step can write into it.
    explicit Watched(const QByteArray &ini = "ALARM=10\r\n", const QDateTime &now = at(kToday, 8, 0, 0),
                     const std::function<void(const AlarmDirs &)> &before = {})
        : dirs(ini)
    {
        // Must precede the window: the day whose alarm lines are loaded comes from this clock, not
        // from the machine's date.
        Clock::setNow(now);
        // Calling an empty std::function throws, so a test that wants no record to begin with may
        // simply leave the argument out.
        if (before)
            before(dirs);
        settings = dirs.settings();
        window = std::make_unique<FRMMAIN>(settings);
        // A tick from the real timer, let in by a waiting QTRY_COMPARE, could check a second
        // before the test gets to it.
        window->Timer1->stop();
    }

    AlarmWatch *watch() const { return window->alarmWatch; }
    // Sets the clock and ticks once.
    void tickAt(const QDateTime &t) const
    {
        Clock::setNow(t);
        watch()->Tick();
    }
    // The date is the one the clock stands on now, not kToday. Once a test has crossed into 15
    // May, tickAt(7, 0, 0) means 07:00 on 15 May.
    void tickAt(int h, int m, int s, int ms = 0) const { tickAt(at(Clock::today(), h, m, s, ms)); }

    // Members are destroyed from the last to the first, so the window goes before the settings and
    // directories it was built on. Keep this order.
    AlarmDirs dirs;
    Settings settings;
    std::unique_ptr<FRMMAIN> window;
};

// Writes the file as another program does: a complete file written beside
// it and renamed over it, by a process of its own.
bool replaceByAnotherProcess(const AlarmDirs &dirs, const QByteArray &bytes)
{
    const QString scratch = dirs.programDir() + QStringLiteral("/YOTEI.new");
    QFile f(scratch);
    // A short write counts as a failure too, so a truncated file is never moved into place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    // Closing flushes what QFile still buffers; otherwise mv could put an incomplete file in
    // place.
    f.close();
    // A rename puts a different file under the old name, which a write in place does not.
    // QProcess::execute gives a negative value when mv cannot start or crashes, so only 0 is
    // success.
    return QProcess::execute(QStringLiteral("mv"), {scratch, dirs.yotei()}) == 0;
}

// Gives one record as it stands in the file; several results joined together make up a whole file.
QByteArray recordBytes(QDate date, const QString &text)
{
    return ScheduleRecord::forDay(date, text).encode();
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row, with
// cleanup() after every row. A new table has to keep that naming.
class TestAlarmWatch : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void earlyWarningThenAlarmTime();
    void everySecondIsCheckedOnce_data();
    void everySecondIsCheckedOnce();
    void alarmZeroOpensOneWindow();
    void earlyWarningCarriesOverHoursAndMidnight_data();
    void earlyWarningCarriesOverHoursAndMidnight();
    void onlyClockTimesRing();
    void todaysAlarmIsReadAtStartWhateverInfosw();
    void severalLinesRingEachAtItsOwnTime();
    void linesOfOneMinuteShareOneWindow();
    void oneWindowAtATimeAndNothingLost();
    void aWriteByThisProgramIsReadAtOnce();
    void aWriteOnDiskIsPickedUp_data();
    void aWriteOnDiskIsPickedUp();
    void aNewDayRingsTheNewDaysAlarmOnly();
    void aNewDayMovesTheMonthlyPanel();
    void clockShowsHourAndMinute_data();
    void clockShowsHourAndMinute();
    void ticksReadNoFile();
};

// Runs even if a failed QCOMPARE has left the test early, so the next case meets neither a frozen
// clock nor a hook pointing at locals that are gone.
void TestAlarmWatch::cleanup()
{
    Clock::reset();
    FRMINFO::setShowHookForTest({});
}

// Follows one alarm through both of its windows: the warning at 09:20, which is 09:30 less
// ALARM=10, and then the alarm itself. The silent stretch between them is ticked through as well.
void TestAlarmWatch::earlyWarningThenAlarmTime()
{
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(kToday, 8, 0, 0),
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("会議の準備\r\n*09:30 定例会議"))); });
    // The line without an asterisk adds nothing. The message keeps the space after the time; the
    // label puts two more before it, which makes the three spaces expected below.
    QCOMPARE(w.watch()->AlarmTime(), QStringLiteral("09:30"));
    QCOMPARE(w.watch()->AlarmMessage(), QStringLiteral(" 定例会議"));

    // Half a second early must show nothing; the next 500 ms land exactly on 09:20:00.0, the first
    // instant that may warn.
    w.tickAt(9, 19, 59, 500);
    QCOMPARE(rec.shown.size(), 0);
    Clock::advance(500); // 09:20:00.0
    w.watch()->Tick();
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).mode, 2);
    QCOMPARE(rec.shown.at(0).caption, kEarly10);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("09:30   定例会議"));
    QVERIFY(rec.shown.at(0).playerStarted);
    QCOMPARE(w.window->alarmWindowMode(), 2);

    // Nothing more until the time itself.
    for (int ms = 900; ms < 600000; ms += 900) {
        // The first step, 09:20:00.9, is still in the second that has just warned. The last is
        // 599400 ms, or 09:29:59.4, so the loop stops short of the alarm time.
        Clock::setNow(at(kToday, 9, 20, 0).addMSecs(ms));
        w.watch()->Tick();
    }
    QCOMPARE(rec.shown.size(), 1);
    w.tickAt(9, 29, 59, 500);
    w.tickAt(9, 30, 0, 400);
    QCOMPARE(rec.shown.size(), 2);
    QCOMPARE(rec.shown.at(1).mode, 1);
    QCOMPARE(rec.shown.at(1).caption, kReached);
    QCOMPARE(rec.shown.at(1).label, QStringLiteral("09:30   定例会議"));
    QCOMPARE(w.window->alarmWindowMode(), 1);

    // The player was started once per window, with the one argument 5.
    QVERIFY(player.waitForStarts(2));
    // Each entry holds the argument count and the argument. Two entries show that the hundreds of
    // ticks in between started nothing.
    QCOMPARE(player.starts(), (QStringList{QStringLiteral("1:5"), QStringLiteral("1:5")}));
}

void TestAlarmWatch::everySecondIsCheckedOnce_data()
{
    QTest::addColumn<QList<QTime>>("ticks");
    QTest::addColumn<int>("windows");
    // Steps of 900 ms are shorter than a second, so no second is skipped, but two ticks can fall
    // in the same one.
    QTest::addRow("ticks every 900 ms") << QList<QTime>{QTime(9, 29, 58, 300), QTime(9, 29, 59, 200),
                                                        QTime(9, 30, 0, 100), QTime(9, 30, 1, 0), QTime(9, 30, 1, 900)}
                                        << 1;
    // 09:30:00.050 and 09:30:00.950 share a second. The first rings, and the second must not ring
    // again although no window is open any more.
    QTest::addRow("two ticks in the alarm's second, the window closed at once")
        << QList<QTime>{QTime(9, 29, 59, 900), QTime(9, 30, 0, 50), QTime(9, 30, 0, 950), QTime(9, 30, 1, 850)} << 1;
    // No tick falls within 09:30:00, but the gap of 2.8 seconds is short enough for the skipped
    // seconds to be caught up.
    QTest::addRow("a late tick still rings") << QList<QTime>{QTime(9, 29, 59, 500), QTime(9, 30, 2, 300)} << 1;
    // Here the gap is two minutes and the alarm lies a full minute back, so it is dropped instead
    // of ringing late.
    QTest::addRow("a tick a minute late rings nothing of the past")
        << QList<QTime>{QTime(9, 29, 0, 0), QTime(9, 31, 0, 500)} << 0;
    // The clock goes from 09:30:00.3 back to 09:29:59.8 and passes 09:30:00 again. That second has
    // been checked already, so the count stays at one.
    QTest::addRow("the clock set back a little rings nothing twice")
        << QList<QTime>{QTime(9, 29, 59, 500), QTime(9, 30, 0, 300), QTime(9, 29, 59, 800), QTime(9, 30, 0, 100)} << 1;
}

void TestAlarmWatch::everySecondIsCheckedOnce()
{
    QFETCH(QList<QTime>, ticks);
    QFETCH(int, windows);
    WindowRecorder rec;
    // With ALARM=0 there is no separate early warning, so the count is of the alarm time alone.
    Watched w("ALARM=0\r\n", at(kToday, 8, 0, 0),
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 定例会議"))); });
    for (const QTime &t : ticks)
        w.tickAt(QDateTime(kToday, t));
    QCOMPARE(rec.shown.size(), windows);
}

// A lead of zero puts the warning and the alarm on the same second. Just one window may come of
// it, and it must be the alarm (mode 1), not a warning of zero minutes.
void TestAlarmWatch::alarmZeroOpensOneWindow()
{
    StandInPlayer player;
    // The window is closed after a few seconds, as a user would.
    WindowRecorder rec([](FRMINFO *win) {
        // The clock moves while the window is open, so the tick that opened it at 09:30:00.4 ends
        // at 09:30:03.4. The ten ticks that follow reach 09:30:12.4 and must find nothing left to
        // ring.
        Clock::advance(3000);
        QTest::keyClick(win, Qt::Key_Space);
    });
    Watched w("ALARM=0\r\n", at(kToday, 8, 0, 0),
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 定例会議"))); });
    w.tickAt(9, 29, 59, 500);
    w.tickAt(9, 30, 0, 400);
    for (int i = 0; i < 10; ++i) {
        Clock::advance(900);
        w.watch()->Tick();
    }
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).mode, 1);
    QCOMPARE(rec.shown.at(0).caption, kReached);
    QVERIFY(player.waitForStarts(1));
}

void TestAlarmWatch::earlyWarningCarriesOverHoursAndMidnight_data()
{
    QTest::addColumn<int>("lead");
    QTest::addColumn<QString>("todayText");
    QTest::addColumn<QString>("tomorrowText");
    QTest::addColumn<QTime>("tickTime");
    QTest::addColumn<QString>("label"); // empty: no window

    // 09:55 plus 10 minutes is 10:05: the minutes carry into the next hour.
    QTest::addRow("09:55 with ALARM 10 warns for 10:05")
        << 10 << QStringLiteral("*10:05 来客") << QString() << QTime(9, 55, 0) << QStringLiteral("10:05   来客");
    // A lead longer than an hour: 08:50 plus 90 minutes is 10:20.
    QTest::addRow("08:50 with ALARM 90 warns for 10:20")
        << 90 << QStringLiteral("*10:20 出発") << QString() << QTime(8, 50, 0) << QStringLiteral("10:20   出発");
    // Both days have a 00:05 line with different text, so the label shows whose record was used.
    // 23:55 plus 10 minutes falls on tomorrow.
    QTest::addRow("23:55 with ALARM 10 warns for 00:05 of the next day")
        << 10 << QStringLiteral("*00:05 今日の夜中") << QStringLiteral("*00:05 明日の夜中") << QTime(23, 55, 0)
        << QStringLiteral("00:05   明日の夜中");
    // Only today has the line, and tomorrow has no record. Matching on the time of day alone would
    // ring here by mistake.
    QTest::addRow("23:55 never warns for today's 00:05, which is past")
        << 10 << QStringLiteral("*00:05 今日の夜中") << QString() << QTime(23, 55, 0) << QString();
    // The ticks fall at 09:55:01.5 and 09:55:02.3, so neither the ticks nor the span between them
    // includes 09:55:00.
    QTest::addRow("the warning comes at the minute's first second only")
        << 10 << QStringLiteral("*10:05 来客") << QString() << QTime(9, 55, 2) << QString();
}

void TestAlarmWatch::earlyWarningCarriesOverHoursAndMidnight()
{
    QFETCH(int, lead);
    QFETCH(QString, todayText);
    QFETCH(QString, tomorrowText);
    QFETCH(QTime, tickTime);
    QFETCH(QString, label);
    WindowRecorder rec;
    Watched w("ALARM=" + QByteArray::number(lead) + "\r\n", at(kToday, 8, 0, 0), [&](const AlarmDirs &d) {
        // QVERIFY leaves only the lambda when it fails. The failure is still recorded, but the
        // window is built all the same.
        QVERIFY(d.writeDay(kToday, todayText));
        if (!tomorrowText.isEmpty())
            QVERIFY(d.writeDay(kToday.addDays(1), tomorrowText));
    });
    // The pair of ticks closes in on the moment: for 09:55:00 they are 09:54:59.5 and 09:55:00.3.
    w.tickAt(QDateTime(kToday, tickTime).addMSecs(-500));
    w.tickAt(QDateTime(kToday, tickTime).addMSecs(300));
    if (label.isEmpty()) {
        QCOMPARE(rec.shown.size(), 0);
        return;
    }
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).mode, 2);
    QCOMPARE(rec.shown.at(0).caption, QLatin1Char(' ') + QString::number(lead) + QStringLiteral("分前！"));
    QCOMPARE(rec.shown.at(0).label, label);
}

// None of these lines may ring: one lacks the leading zero, one the colon, and 24:00 is outside
// the day.
void TestAlarmWatch::onlyClockTimesRing()
{
    WindowRecorder rec;
    Watched w("ALARM=0\r\n", at(kToday, 8, 0, 0), [](const AlarmDirs &d) {
        QVERIFY(d.writeDay(kToday, QStringLiteral("*9:30 一桁\r\n*0930 コロンなし\r\n*24:00 範囲外")));
    });
    // AlarmTime() takes the text as written and so still says 24:00, while the list of lines that
    // can ring stays empty. The two must not be taken for one another.
    QCOMPARE(w.watch()->AlarmTime(), QStringLiteral("24:00"));
    QVERIFY(w.watch()->todayAlarmLines().isEmpty());
    for (const QTime &t : {QTime(9, 30, 0), QTime(0, 0, 0), QTime(9, 3, 0)})
        w.tickAt(QDateTime(kToday, t));
    QCOMPARE(rec.shown.size(), 0);
}

void TestAlarmWatch::todaysAlarmIsReadAtStartWhateverInfosw()
{
    // INFOSW 0, nothing written since the start: the alarm still rings.
    WindowRecorder rec;
    Watched w("ALARM=10\r\nINFOSW=0\r\n", at(kToday, 8, 0, 0),
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*11:00 歯医者"))); });
    // Makes sure the setting really was read as 0; otherwise the rest would prove nothing about
    // it.
    QCOMPARE(w.settings.INFOSW, 0);
    QCOMPARE(w.watch()->AlarmTime(), QStringLiteral("11:00"));
    // This is the first tick since loading at 08:00, and it still checks its own second. The 10:50
    // warning lies in the skipped hours and is dropped, which leaves one window.
    w.tickAt(11, 0, 0, 200);
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).caption, kReached);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("11:00   歯医者"));
}

void TestAlarmWatch::severalLinesRingEachAtItsOwnTime()
{
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(kToday, 8, 0, 0),
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:00 A\r\n*17:30 B"))); });
    // The today's window keeps the one AlarmTime and the messages run together.
    QCOMPARE(w.watch()->AlarmTime(), QStringLiteral("17:30"));
    QCOMPARE(w.watch()->AlarmMessage(), QStringLiteral(" A B"));

    // With a lead of 10 the moments are 08:50 and 09:00 for A, 17:20 and 17:30 for B. Ticks come
    // 400 ms before and 500 ms after each, in rising order as on a real day.
    for (const QTime &t : {QTime(8, 50, 0), QTime(9, 0, 0), QTime(17, 20, 0), QTime(17, 30, 0)}) {
        w.tickAt(QDateTime(kToday, t).addMSecs(-400));
        w.tickAt(QDateTime(kToday, t).addMSecs(500));
    }
    QCOMPARE(rec.shown.size(), 4);
    const QList<std::pair<QString, QString>> expected = {
        {kEarly10, QStringLiteral("09:00   A")},
        {kReached, QStringLiteral("09:00   A")},
        {kEarly10, QStringLiteral("17:30   B")},
        {kReached, QStringLiteral("17:30   B")},
    };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rec.shown.at(i).caption, expected.at(i).first);
        QCOMPARE(rec.shown.at(i).label, expected.at(i).second);
    }
    QVERIFY(player.waitForStarts(4));
}

// Two lines of the same minute are joined by a newline in one window with one start of the player.
// The line between them has no asterisk and is left out.
void TestAlarmWatch::linesOfOneMinuteShareOneWindow()
{
    StandInPlayer player;
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(kToday, 8, 0, 0), [](const AlarmDirs &d) {
        QVERIFY(d.writeDay(kToday, QStringLiteral("*12:00 昼食\r\n買い物\r\n*12:00 電話")));
    });
    // The first tick comes after 11:50, when the warning was due, so only the alarm window is
    // counted.
    w.tickAt(11, 59, 59, 500);
    w.tickAt(12, 0, 0, 400);
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("12:00   昼食\n12:00   電話"));
    QVERIFY(player.waitForStarts(1));
}

void TestAlarmWatch::oneWindowAtATimeAndNothingLost()
{
    // The first window stays open over the next alarm; the next alarm
    // waits for it and comes after it, never beside it.
    Watched *watched = nullptr;
    // The highest number of visible FRMINFO windows seen at any showing; anything above 1 means
    // that two stood side by side.
    int openAtOnce = 0;
    WindowRecorder rec([&](FRMINFO *win) {
        int open = 0;
        for (QWidget *tl : QApplication::topLevelWidgets())
            open += qobject_cast<FRMINFO *>(tl) && tl->isVisible() ? 1 : 0;
        openAtOnce = qMax(openAtOnce, open);
        if (win->labelText().startsWith(QLatin1String("09:30"))) {
            // Timer1 goes on ticking while the window is open.
            watched->tickAt(9, 30, 59, 500);
            watched->tickAt(9, 31, 0, 300);
            QVERIFY(watched->watch()->windowOpen());
        }
        // The key must come after the nested ticks. Closed sooner, the first window would not be
        // open at 09:31 and nothing would have to wait.
        QTest::keyClick(win, Qt::Key_Escape);
    });
    Watched w("ALARM=0\r\n", at(kToday, 8, 0, 0), [](const AlarmDirs &d) {
        QVERIFY(d.writeDay(kToday, QStringLiteral("*09:30 一つ目\r\n*09:31 二つ目")));
    });
    // The recorder is made before the window, so its hook can reach the window only through this
    // pointer. It has to be set before the first tick, which runs the hook.
    watched = &w;
    // This one call returns only after both windows: the second alarm is noted by a tick inside
    // the first window and shown once that has closed.
    w.tickAt(9, 30, 0, 100);
    QCOMPARE(rec.shown.size(), 2);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("09:30   一つ目"));
    QCOMPARE(rec.shown.at(1).label, QStringLiteral("09:31   二つ目"));
    QCOMPARE(openAtOnce, 1);
    QVERIFY(!w.watch()->windowOpen());
}

void TestAlarmWatch::aWriteByThisProgramIsReadAtOnce()
{
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(kToday, 8, 0, 0));
    QCOMPARE(w.watch()->AlarmTime(), QString());
    // The weekly view (or any other writer) writes today's record and
    // tells the main window.
    QVERIFY(w.dirs.writeDay(kToday, QStringLiteral("*10:00 打ち合わせ")));
    // The record is read within this call; the check that follows does not wait for events.
    w.window->notifyScheduleWritten(kToday);
    QCOMPARE(w.watch()->AlarmTime(), QStringLiteral("10:00"));
    // A write of another day leaves the state alone.
    const int reads = w.watch()->readCount();
    QVERIFY(w.dirs.writeDay(kToday.addDays(5), QStringLiteral("*10:00 別の日")));
    w.window->notifyScheduleWritten(kToday.addDays(5));
    // No events are handled between the write and this check, so a file change notice cannot have
    // caused a read. It tests the notification alone.
    QCOMPARE(w.watch()->readCount(), reads);

    w.tickAt(10, 0, 0, 100);
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("10:00   打ち合わせ"));
}

// Covers both ways to write, with and without a file at the start. A file that is missing at first
// leaves nothing to watch but its place, and a renamed one replaces the file that was being
// watched.
void TestAlarmWatch::aWriteOnDiskIsPickedUp_data()
{
    QTest::addColumn<bool>("fileAtStart");
    QTest::addColumn<bool>("replace"); // by another process, else overwritten in place
    QTest::addRow("overwritten in place") << true << false;
    QTest::addRow("replaced by another program") << true << true;
    QTest::addRow("created where there was none") << false << true;
    QTest::addRow("created in place where there was none") << false << false;
}

void TestAlarmWatch::aWriteOnDiskIsPickedUp()
{
    QFETCH(bool, fileAtStart);
    QFETCH(bool, replace);
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(kToday, 8, 0, 0), [&](const AlarmDirs &d) {
        if (fileAtStart) {
            QVERIFY(d.writeDay(kToday.addDays(-3), QStringLiteral("前の予定")));
            QVERIFY(d.writeDay(kToday, QStringLiteral("*09:00 古い")));
        }
    });
    QCOMPARE(w.watch()->AlarmTime(), fileAtStart ? QStringLiteral("09:00") : QString());

    // The calendar program writes the day; nobody tells the main window.
    if (replace) {
        // A replacement is the whole file, so the earlier day's record has to be written again
        // along with today's.
        QByteArray bytes = recordBytes(kToday.addDays(-3), QStringLiteral("前の予定"));
        bytes += recordBytes(kToday, QStringLiteral("*10:15 新しい"));
        QVERIFY(replaceByAnotherProcess(w.dirs, bytes));
    } else {
        QVERIFY(w.dirs.writeDay(kToday, QStringLiteral("*10:15 新しい")));
    }
    // The notice of the change arrives through the event loop, which QTRY_COMPARE keeps running
    // until the value matches or its time is up.
    QTRY_COMPARE(w.watch()->AlarmTime(), QStringLiteral("10:15"));

    // The watch follows the file that is there now: the next write in
    // place is seen as well.
    QVERIFY(w.dirs.writeDay(kToday, QStringLiteral("*10:45 もっと新しい")));
    QTRY_COMPARE(w.watch()->AlarmTime(), QStringLiteral("10:45"));

    // The 10:15 line has been overwritten, so this tick must stay silent. One window, for 10:45,
    // shows that the old lines were dropped and not added to.
    w.tickAt(10, 15, 0, 100);
    w.tickAt(10, 45, 0, 100);
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("10:45   もっと新しい"));
}

void TestAlarmWatch::aNewDayRingsTheNewDaysAlarmOnly()
{
    WindowRecorder rec;
    const QDate tomorrow = kToday.addDays(1);
    Watched w("ALARM=0\r\n", at(kToday, 23, 0, 0), [&](const AlarmDirs &d) {
        QVERIFY(d.writeDay(kToday, QStringLiteral("*00:00 昨日の分\r\n*07:00 昨日の朝")));
        QVERIFY(d.writeDay(tomorrow, QStringLiteral("*00:00 今日の分")));
    });
    w.tickAt(at(kToday, 23, 59, 59, 500));
    // The watch has to change to the new day's lines before it checks the second. In the other
    // order yesterday's own 00:00 line would ring here.
    w.tickAt(at(tomorrow, 0, 0, 0, 400));
    QCOMPARE(w.watch()->alarmDate(), tomorrow);
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("00:00   今日の分"));
    // Yesterday's 07:00 never rings on the new day.
    w.tickAt(at(tomorrow, 7, 0, 0, 100));
    QCOMPARE(rec.shown.size(), 1);
}

void TestAlarmWatch::aNewDayMovesTheMonthlyPanel()
{
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(QDate(2024, 5, 31), 23, 59, 0));
    QVERIFY(w.window->PANELCAL->isVisible());
    QCOMPARE(w.window->StartDay(), 31);
    // Connected only after loading, so the count starts from nothing and covers just the ticks
    // below.
    QSignalSpy newDay(w.watch(), &AlarmWatch::newDayBegan);
    w.tickAt(at(QDate(2024, 5, 31), 23, 59, 59, 500));
    QCOMPARE(newDay.size(), 0);
    w.tickAt(at(QDate(2024, 6, 1), 0, 0, 0, 400));
    QCOMPARE(newDay.size(), 1);
    QCOMPARE(newDay.at(0).at(0).toDate(), QDate(2024, 6, 1));
    QCOMPARE(w.window->StartDay(), 1);
    // A second tick on the same date must not announce the day again.
    w.tickAt(at(QDate(2024, 6, 1), 0, 0, 1, 300));
    QCOMPARE(newDay.size(), 1);
    // The same day of the next month is a new day too.
    w.tickAt(at(QDate(2024, 7, 1), 8, 0, 0));
    // From 1 June to 1 July the day number stays 1, so the comparison has to be of whole dates.
    QCOMPARE(newDay.size(), 2);
}

void TestAlarmWatch::clockShowsHourAndMinute_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addRow("one-digit hour") << QTime(9, 5, 30) << QStringLiteral("9:05");
    QTest::addRow("midnight") << QTime(0, 0, 0) << QStringLiteral("0:00");
    // Seconds are cut off, not rounded: 23:59:59.9 still reads 23:59.
    QTest::addRow("two-digit hour") << QTime(23, 59, 59, 900) << QStringLiteral("23:59");
    QTest::addRow("noon") << QTime(12, 30, 0) << QStringLiteral("12:30");
}

void TestAlarmWatch::clockShowsHourAndMinute()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    Watched w("ALARM=10\r\n", at(kToday, 8, 0, 0));
    w.tickAt(QDateTime(kToday, time));
    QCOMPARE(w.watch()->clockText(), text);
    // The label is found by its object name, so renaming it in the panel breaks this test.
    // findChild gives null when nothing matches, hence the check before use.
    auto *jikan = w.window->PANELCAL->findChild<QLabel *>(QStringLiteral("jikan"));
    QVERIFY2(jikan, "the monthly panel shows the clock in its jikan label");
    QCOMPARE(jikan->text(), text);
}

// Guards the cost of a tick: the lines are held in memory, and neither ticking nor ringing may
// read the file again.
void TestAlarmWatch::ticksReadNoFile()
{
    WindowRecorder rec;
    Watched w("ALARM=10\r\n", at(kToday, 9, 0, 0),
              [](const AlarmDirs &d) { QVERIFY(d.writeDay(kToday, QStringLiteral("*09:05 一つ\r\n*09:08 二つ"))); });
    const int reads = w.watch()->readCount();
    // 1000 ticks of 900 ms make 15 minutes, from 09:00 to 09:15. Both alarms fall inside; their
    // warnings, 08:55 and 08:58, were over before the start, so two windows come.
    for (int i = 0; i < 1000; ++i) {
        Clock::advance(900);
        w.watch()->Tick();
    }
    QCOMPARE(rec.shown.size(), 2);
    QCOMPARE(w.watch()->readCount(), reads);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it or the program will not link.
QTEST_MAIN(TestAlarmWatch)
#include "test_alarmwatch.moc"
