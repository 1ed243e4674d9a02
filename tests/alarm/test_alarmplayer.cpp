// The alarm player's rules (sound file name, repeat limit) and its window,
// in-process on the offscreen platform.

#include "alarmplayer.h"
#include "soundfile.h"
#include "watchdog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace kv;
using namespace Qt::Literals::StringLiterals;

namespace {
// Creates the file with its directories, or overwrites it. Four bytes are enough here, since the
// tests using it look files up and do not play them.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write("RIFF");
}
} // namespace

// Functions ending in _data supply the rows for the test of the same name. The window tests build
// an AlarmPlayer on the stack and follow it through its signals, ticking by hand where exact
// counts matter; the watchdog test works in a forked child, because a firing watchdog ends the
// process.
class TestAlarmPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void soundFileName_data();
    void soundFileName();
    void soundFileIsFoundWithoutRegardToCase();
    void soundFileFallsBackToTheUserProgramDirectory();
    void repeatLimit_data();
    void repeatLimit();

    void windowLiesLeftOfTheScreen();
    void showingCountsAsTheActivation();
    void aRealActivationRepeatsTheStepsOnlyAfterTheFocusWasLost();
    void ticksCountOnAndCloseAfterTheLimit_data();
    void ticksCountOnAndCloseAfterTheLimit();
    void missingSoundFileIsReportedAndTheTimerStillRuns();
    void watchdog_data();
    void watchdog();

private:
    // Shared by all tests, so each test that creates files works in a subdirectory of its own.
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_dataHome;
    QByteArray m_oldDataHome;
};

void TestAlarmPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    prepareMediaBackend();
    // No sound server: the window's logic must not depend on one.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

// Runs before each test function. Assigning the new directory also deletes the previous test's one
// with its files.
void TestAlarmPlayer::init()
{
    // The fallback places must never find a user's real sound file, nor
    // one that another test put there.
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome->path()));
}

void TestAlarmPlayer::cleanup()
{
    // If the variable was unset before, it is now set but empty, which the XDG base directory
    // standard treats the same way.
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

// The rows pin down one rule: cut at the last dot if no slash, backslash or colon follows it, then
// append .WAV. In /opt/k.v/alarm a slash follows the last dot, so nothing is cut.
void TestAlarmPlayer::soundFileName_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("sound");
    QTest::addRow("a name without extension gets .WAV appended")
        << u"/opt/kv/alarm"_s << u"/opt/kv/alarm.WAV"_s;
    QTest::addRow("the extension is replaced") << u"/opt/kv/Alarm.exe"_s << u"/opt/kv/Alarm.WAV"_s;
    QTest::addRow("only the last extension is replaced")
        << u"/opt/kv/alarm.tar.gz"_s << u"/opt/kv/alarm.tar.WAV"_s;
    QTest::addRow("a dot in the directory is not an extension")
        << u"/opt/k.v/alarm"_s << u"/opt/k.v/alarm.WAV"_s;
    QTest::addRow("a name ending in a dot") << u"/opt/kv/alarm."_s << u"/opt/kv/alarm.WAV"_s;
    // The name is kept whole here: a.b:c becomes a.b:c.WAV, not a.WAV.
    QTest::addRow("a colon after the last dot ends the extension")
        << u"/opt/kv/a.b:c"_s << u"/opt/kv/a.b:c.WAV"_s;
    QTest::addRow("a backslash after the last dot ends the extension")
        << u"/opt/kv/a.b\\c"_s << u"/opt/kv/a.b\\c.WAV"_s;
    QTest::addRow("katakana name") << u"/opt/kv/ベル"_s << u"/opt/kv/ベル.WAV"_s;
    // 表 and ソ end in the byte of "\" in Shift-JIS: a byte-wise search
    // would take them for directory separators.
    QTest::addRow("double-byte characters whose second byte is a backslash")
        << u"/opt/表示/ソ.bin"_s << u"/opt/表示/ソ.WAV"_s;
    QTest::addRow("double-byte directory, name without extension")
        << u"/opt/表示.d/ソ"_s << u"/opt/表示.d/ソ.WAV"_s;
}

void TestAlarmPlayer::soundFileName()
{
    QFETCH(QString, program);
    QFETCH(QString, sound);
    QCOMPARE(soundFileNameFor(program), sound);
}

void TestAlarmPlayer::soundFileIsFoundWithoutRegardToCase()
{
    const QString dir = m_dir.path() + QStringLiteral("/case");
    touch(dir + QStringLiteral("/ALARM.WAV"));
    QDir().mkpath(dir + QStringLiteral("/chime.WAV")); // a directory is not a sound file

    // The result must carry the spelling found on disk, not the one asked for, since a
    // case-sensitive file system opens no other.
    QCOMPARE(findFileIgnoringCase(dir + QStringLiteral("/alarm.WAV")), std::optional(dir + QStringLiteral("/ALARM.WAV")));
    // Takes the program's path rather than the sound file's: /alarm is first turned into
    // /alarm.WAV, then searched for.
    QCOMPARE(locateSoundFile(dir + QStringLiteral("/alarm")), std::optional(dir + QStringLiteral("/ALARM.WAV")));
    QCOMPARE(locateSoundFile(dir + QStringLiteral("/chime")), std::nullopt);
    QCOMPARE(locateSoundFile(dir + QStringLiteral("/bell")), std::nullopt);
}

// The places are filled from the lowest rank to the highest, so each lookup shows that the newly
// added file wins over those already there. The three names differ in case, which checks the
// case-blind search in each place.
void TestAlarmPlayer::soundFileFallsBackToTheUserProgramDirectory()
{
    // An installed player (bin/alarm) finds no sound file beside it: it
    // plays the one in the user's program directory, else the shipped one.
    const QString install = m_dir.path() + QStringLiteral("/usr");
    const QString program = install + QStringLiteral("/bin/alarm");
    touch(program);
    // Finding nothing here depends on init(), which has pointed XDG_DATA_HOME at an empty
    // directory.
    QCOMPARE(locateSoundFile(program), std::nullopt);

    const QString shipped = install + QStringLiteral("/share/kivora/ALARM.WAV");
    touch(shipped);
    QCOMPARE(locateSoundFile(program), std::optional(shipped));

    const QString user = m_dataHome->path() + QStringLiteral("/kivora/alarm.wav");
    touch(user);
    QCOMPARE(locateSoundFile(program), std::optional(user));

    const QString beside = install + QStringLiteral("/bin/Alarm.Wav");
    touch(beside);
    QCOMPARE(locateSoundFile(program), std::optional(beside));
}

// A valid first argument is made of plain ASCII digits and lies within 0 to 65535. Bad ones must
// give limit 0 together with an error, while a missing one gives 3 without an error.
void TestAlarmPlayer::repeatLimit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("error");
    QTest::addRow("no argument gives 3") << QStringList() << 3 << false;
    QTest::addRow("5, as the main program passes") << QStringList{u"5"_s} << 5 << false;
    QTest::addRow("0") << QStringList{u"0"_s} << 0 << false;
    QTest::addRow("leading zeros") << QStringList{u"007"_s} << 7 << false;
    QTest::addRow("the largest count") << QStringList{u"65535"_s} << 65535 << false;
    QTest::addRow("only the first argument counts") << QStringList{u"2"_s, u"9"_s} << 2 << false;
    QTest::addRow("letters are a conversion error") << QStringList{u"abc"_s} << 0 << true;
    QTest::addRow("digits then letters") << QStringList{u"5x"_s} << 0 << true;
    QTest::addRow("an empty argument") << QStringList{QString()} << 0 << true;
    QTest::addRow("a negative number") << QStringList{u"-1"_s} << 0 << true;
    QTest::addRow("hexadecimal") << QStringList{u"$10"_s} << 0 << true;
    // Qt counts this character as a digit with the value 5, so a check by QChar::isDigit() alone
    // would let it through.
    QTest::addRow("full-width digits") << QStringList{u"５"_s} << 0 << true;
    // Cut to 16 bits, 70000 would turn into 70000 - 65536 = 4464.
    QTest::addRow("past 16 bits does not wrap round") << QStringList{u"70000"_s} << 0 << true;
    QTest::addRow("far past 32 bits") << QStringList{u"99999999999999999999"_s} << 0 << true;
}

void TestAlarmPlayer::repeatLimit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, limit);
    QFETCH(bool, error);
    const RepeatLimit r = repeatLimitFromArguments(arguments);
    QCOMPARE(int(r.value), limit);
    QCOMPARE(!r.error.isEmpty(), error);
    // For 5x the message must contain '5x', quotes included. Each row that expects an error has an
    // argument, so first() has something to return.
    if (error) // the message names the argument
        QVERIFY2(r.error.contains(u'\'' + arguments.first() + u'\''), qPrintable(r.error));
}

void TestAlarmPlayer::windowLiesLeftOfTheScreen()
{
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), {});
    QCOMPARE(w.windowTitle(), u"ALARM"_s);
    QCOMPARE(w.geometry(), QRect(-300, 543, 289, 109));
    // QRect::right() is x + width - 1, here -300 + 289 - 1 = -12, so even the right edge lies off
    // a screen that starts at 0.
    QVERIFY(w.geometry().right() < 0);
    auto *mp = w.findChild<QWidget *>(u"MediaPlayer1"_s);
    QVERIFY(mp);
    QCOMPARE(mp->geometry(), QRect(13, 9, 253, 30));
    QCOMPARE(w.timer()->interval(), 1000);
    // The window is never shown in this test, so no activation has taken place.
    QVERIFY(!w.timer()->isActive()); // enabled by the activation
}

void TestAlarmPlayer::showingCountsAsTheActivation()
{
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), {u"4"_s});
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    QSignalSpy expected(&w, &AlarmPlayer::expectedEndIn);
    w.show();
    // wait() succeeds for a signal that arrives while it runs, so the activation has to come from
    // the event loop after show() has returned, not from within it.
    QVERIFY(activated.wait(2000));
    QCOMPARE(w.repeatLimit(), 4);
    QVERIFY(w.timer()->isActive());
    QCOMPARE(w.tickCount(), 0);
    // Five ticks to go, and some room for a slow machine.
    QVERIFY(!expected.isEmpty());
    // A limit of 4 closes at the fifth tick, and five intervals of 1000 ms make the lower bound of
    // 5000. The latest announcement is the one that counts.
    const int ms = expected.last().at(0).toInt();
    QVERIFY2(ms >= 5000 && ms <= 10000, qPrintable(QString::number(ms)));
    // Leaves time for a second activation to arrive, which the count below would show.
    QTest::qWait(50);
    QCOMPARE(activated.count(), 1);
}

// Activation events are sent by hand, so the order of gaining and losing the focus is fixed and
// does not depend on a window manager.
void TestAlarmPlayer::aRealActivationRepeatsTheStepsOnlyAfterTheFocusWasLost()
{
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), {u"4"_s});
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    w.show();
    QVERIFY(activated.wait(2000));

    // A window manager's activation right after the show is the same one.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w, &activate);
    QCOMPARE(activated.count(), 1);

    // Two ticks stay below the limit of 4, so the window is still open, and they give a count that
    // a restart would visibly reset.
    w.tick();
    w.tick();
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&w, &deactivate);
    // The same event that was ignored above counts now, because a deactivation came in between.
    QCoreApplication::sendEvent(&w, &activate);
    QCOMPARE(activated.count(), 2);
    // The tick count runs on.
    QCOMPARE(w.tickCount(), 2);
    QVERIFY(w.timer()->isActive());
}

// The window closes when the tick count exceeds the limit, so the closing tick is limit + 1: 0
// gives 1, 2 gives 3, and the default of 3 gives 4. A bad argument has limit 0 and so behaves like
// 0.
void TestAlarmPlayer::ticksCountOnAndCloseAfterTheLimit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("closingTick");
    QTest::addRow("limit 0 closes at the first tick") << QStringList{u"0"_s} << 1;
    QTest::addRow("a bad argument closes at the first tick") << QStringList{u"x"_s} << 1;
    QTest::addRow("limit 2 closes at the third tick") << QStringList{u"2"_s} << 3;
    QTest::addRow("no argument closes at the fourth tick") << QStringList() << 4;
}

void TestAlarmPlayer::ticksCountOnAndCloseAfterTheLimit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, closingTick);
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), arguments);
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    w.show();
    QVERIFY(activated.wait(2000));
    // Without this a timer tick could slip in between the manual ones and shift the count.
    w.timer()->stop(); // the test ticks by hand
    // With closing tick 3 this makes ticks 1 and 2 and checks that the window survives both; with
    // closing tick 1 it does not run at all.
    for (int i = 1; i < closingTick; ++i) {
        w.tick();
        QVERIFY2(w.isVisible(), qPrintable(QStringLiteral("closed at tick %1").arg(i)));
    }
    w.tick();
    // Closing hides the window but the object lives on the stack, so its state can still be
    // examined.
    QCOMPARE(w.tickCount(), closingTick);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.timer()->isActive());
    QVERIFY(!w.mediaPlayer()); // stopped and released before the program quits
}

void TestAlarmPlayer::missingSoundFileIsReportedAndTheTimerStillRuns()
{
    const QString program = m_dir.path() + QStringLiteral("/nosound/ベル");
    AlarmPlayer w(program, {u"1"_s});
    // The spies are attached after construction, so the problem must be reported during or after
    // show() to be seen; a report from the constructor would be missed.
    QSignalSpy problems(&w, &AlarmPlayer::problemReported);
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    w.show();
    QVERIFY(activated.wait(2000));
    QVERIFY(w.soundFile().isEmpty());
    QVERIFY(!problems.isEmpty());
    // The message must give the full path that was looked for, here ending in /nosound/ベル.WAV.
    QVERIFY2(problems.first().at(0).toString().contains(soundFileNameFor(program)),
             qPrintable(problems.first().at(0).toString()));
    QVERIFY(w.timer()->isActive());
    // It still ends by itself: at the second tick, about two seconds on.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 6000);
    QCOMPARE(w.tickCount(), 2);
}

// Exit code 7 is the one handed to arm() and means that the watchdog fired; 0 comes from the
// child's own _exit(). The 600 ms minimum lies well above the replaced deadline of 100 ms, so an
// exit at that first deadline would fail the row.
void TestAlarmPlayer::watchdog_data()
{
    QTest::addColumn<QList<int>>("armMs");  // deadlines set one after another
    QTest::addColumn<bool>("disarm");
    QTest::addColumn<int>("exitCode");      // what the child ends with
    QTest::addColumn<int>("atLeastMs");
    QTest::addRow("ends a process that hangs past its deadline") << QList<int>{200} << false << 7 << 150;
    QTest::addRow("a later deadline replaces an earlier one") << QList<int>{100, 700} << false << 7 << 600;
    QTest::addRow("disarmed, it lets the process end by itself") << QList<int>{200} << true << 0 << 500;
}

void TestAlarmPlayer::watchdog()
{
    QFETCH(QList<int>, armMs);
    QFETCH(bool, disarm);
    QFETCH(int, exitCode);
    QFETCH(int, atLeastMs);
    QElapsedTimer clock;
    // Started before the fork, so the measured time covers the child's whole life.
    clock.start();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child touches nothing of Qt: it stands for a player whose
        // event loop is stuck. The guard lives on while it hangs.
        Watchdog w;
        for (int ms : armMs)
            w.arm(Watchdog::Clock::now() + std::chrono::milliseconds(ms), 7);
        if (disarm)
            w.disarm();
        // Disarmed, the child outlives the 200 ms deadline and would still end with 7 if that were
        // in force. Armed, it hangs for 10 s, which also bounds the parent's wait: a watchdog that
        // fails to fire gives exit code 0 and breaks the 5000 ms limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(disarm ? 500 : 10000));
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    const qint64 ms = clock.elapsed();
    // Has to come first, because WEXITSTATUS means something only for a process that exited by
    // itself and was not killed by a signal.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), exitCode);
    QVERIFY2(ms >= atLeastMs && ms < 5000, qPrintable(QString::number(ms)));
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file,
// not in a header.
QTEST_MAIN(TestAlarmPlayer)
#include "test_alarmplayer.moc"
