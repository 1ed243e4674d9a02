// The alarm player as a real process: when it ends, which sound file it
// takes, what it reports, and the sound that reaches a real sound server.

#include "pulsenullsink.h"
#include "support/testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace kv::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Starts copies of the player as child processes and judges each by its exit status, its running
// time, its standard error and, where a sound server could be started, the bursts of sound found
// in a recording. A test installs the player with a sound file, starts a recording if it needs
// one, and calls run(), which returns the result that VERIFY_ENDED_ON_TIME checks. The window test
// drives its processes itself instead. The tests share the sound server and the two tones made by
// initTestCase(), which has to run first. Burst times and the offsets taken by run() are both
// positions in the same recording, so they can be compared.
struct Run
{
    // Stays false both when the player had to be killed and when it could not be started, since
    // run() then returns the defaults. The first check of VERIFY_ENDED_ON_TIME catches both.
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    double seconds = 0; // from start to end of the process
    QString err; // its standard error
    // Compared with burst times by the tests that measure timing, so the recording has to be
    // started before run() is called.
    double startOffset = 0; // where in the recording it started
    double endOffset = 0; // and ended
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // The comparison with the full size turns a short write into a failure, so no test goes on
    // with a truncated sound file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Text for failure messages. A burst from 1.0 to 1.3 s gives "bursts: 1.00-1.30", and an empty
// list gives "bursts: none".
QString describe(const QList<SoundBurst> &bursts)
{
    QStringList parts;
    for (const SoundBurst &b : bursts)
        parts << QStringLiteral("%1-%2").arg(b.start, 0, 'f', 2).arg(b.end, 0, 'f', 2);
    return QStringLiteral("bursts: ") + (parts.isEmpty() ? QStringLiteral("none") : parts.join(u", "));
}

} // namespace

// Qt Test calls initTestCase first, then the test slots, each once for every row of its _data
// slot, and cleanupTestCase last. Every test installs its own copy of the player, so no test
// depends on the files of another.
class TestAlarmProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void endsByItselfAfterTheLimit_data();
    void endsByItselfAfterTheLimit();
    void badArgumentEndsAtTheFirstTick_data();
    void badArgumentEndsAtTheFirstTick();
    void copyUnderAnotherNamePlaysItsOwnSound_data();
    void copyUnderAnotherNamePlaysItsOwnSound();
    void missingSoundFileIsReported();
    void unplayableSoundFileIsReported();
    void noSoundServerIsReported();
    void showsNoWindowUnderAWindowManager();

    void shortSoundRestartsAtEveryTick();
    void longSoundPlaysThroughAndIsCutAtTheEnd();
    void shippedSoundPlaysWhole();

private:
    // A fresh directory holding a copy of the player named name and, when
    // soundName is not empty, the sound file soundName.
    QString installPlayer(const QString &name, const QString &soundName, const QByteArray &sound);
    QProcessEnvironment environment() const;
    // The limit only sets how long run() waits; it is not passed to the player. The caller has to
    // put the matching number into arguments itself.
    Run run(const QString &program, const QStringList &arguments, int limit, const QProcessEnvironment &env,
            const QString &workingDir = QString());

    // Holds the installs, the empty data directory and the other working files, and removes them
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    // Numbers the install directories so that a sound file left by one test or data row is not
    // beside the player of the next.
    int m_installs = 0;
    PulseNullSink m_pulse;
    // Set once in initTestCase(). When false, most tests still check the time and the messages but
    // leave out the sound, and environment() points the player at a socket that does not exist.
    bool m_haveServer = false;
    QString m_whyNoServer;
    // The short tone ends before the next one-second tick; the long one lasts past one tick but
    // ends before the second. The expected burst counts depend on these lengths.
    QByteArray m_shortTone;
    QByteArray m_longTone;
};

void TestAlarmProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // KV_PROGRAM_DIR is a string literal from the build, joined to "/alarm" at compile time.
    // Checking the file here gives one clear failure instead of one in every test.
    QVERIFY2(QFileInfo(QStringLiteral(KV_PROGRAM_DIR "/alarm")).isExecutable(), KV_PROGRAM_DIR "/alarm");
    // Left empty on purpose: environment() names it as XDG_DATA_HOME, where a sound file would
    // spoil the test of a sound that is not found.
    QDir().mkpath(m_dir.path() + QStringLiteral("/data-home"));
    m_shortTone = makeToneWav(0.3, 880.0);
    m_longTone = makeToneWav(1.5, 660.0);
    // A server that does not start is no failure here, only a warning, so that the timing and the
    // messages can still be checked on such a machine.
    m_haveServer = m_pulse.start(&m_whyNoServer);
    if (!m_haveServer)
        qWarning("no sound server, the sound is not checked: %s", qPrintable(m_whyNoServer));
}

void TestAlarmProcess::cleanupTestCase()
{
    m_pulse.stop();
}

// Returns the path of the copy, or an empty string when a step fails. The callers check for that
// before they start anything.
QString TestAlarmProcess::installPlayer(const QString &name, const QString &soundName, const QByteArray &sound)
{
    // The counter is raised before use, so the directories are install1, install2 and so on.
    // QFile::copy() does not overwrite, which is another reason for a new directory each time.
    const QString dir = m_dir.path() + QStringLiteral("/install%1").arg(++m_installs);
    if (!QDir().mkpath(dir))
        return {};
    const QString program = dir + QLatin1Char('/') + name;
    if (!QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/alarm"), program))
        return {};
    // Keeps the permission bits the copy has and adds execution by the owner, without which the
    // process could not start.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    if (!soundName.isEmpty() && !writeFile(dir + QLatin1Char('/') + soundName, sound))
        return {};
    return program;
}

// Starts from the variables of the test's sound server and then overrides what would tie the
// player to the desktop of whoever runs the tests. Callers may insert more afterwards; a later
// insert replaces the value set here.
QProcessEnvironment TestAlarmProcess::environment() const
{
    QProcessEnvironment env = m_pulse.environment();
    // Needs no display. The window test replaces this with xcb.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"disabled:"_s);
    // The player's fallback places hold no sound file.
    env.insert(u"XDG_DATA_HOME"_s, m_dir.path() + QStringLiteral("/data-home"));
    env.remove(u"KV_ALARM_TRACE"_s);
    // Without this the player could find a sound server of the user's own and play there. The
    // socket named here does not exist.
    if (!m_haveServer) {
        env.insert(u"PULSE_SERVER"_s, QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/no-server"));
    }
    return env;
}

// Runs the player to its end and collects what the checks need. If the process does not start, the
// defaults of Run come back and fail those checks; if it does not end, it is killed and finished
// stays false.
Run TestAlarmProcess::run(const QString &program, const QStringList &arguments, int limit,
                          const QProcessEnvironment &env, const QString &workingDir)
{
    Run r;
    QProcess p; // its destructor kills the player if a check fails early
    p.setProcessEnvironment(env);
    // The default directory has no sound file directly in it, so one found through the working
    // directory cannot make a test pass by chance.
    p.setWorkingDirectory(workingDir.isEmpty() ? m_dir.path() : workingDir);
    p.setStandardOutputFile(QProcess::nullDevice());
    // Read before the start, so the distance from here to the first burst includes the time the
    // process needs to come up.
    r.startOffset = m_pulse.recordedSeconds();
    QElapsedTimer clock;
    clock.start();
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return r;
    // The player should end at tick limit + 1; 20 seconds are added for a slow machine. For a
    // limit of 3 that is 24000 ms.
    r.finished = p.waitForFinished((limit + 1 + 20) * 1000);
    r.seconds = clock.elapsed() / 1000.0;
    // Read right after the end and before any kill, so that sound recorded later than this can be
    // told from sound played during the run.
    r.endOffset = m_pulse.recordedSeconds();
    if (!r.finished) {
        p.kill();
        p.waitForFinished(3000);
    }
    r.exitCode = p.exitCode();
    r.exitStatus = p.exitStatus();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// A macro and not a function, because a failing QVERIFY2 returns from the function it stands in
// and must leave the test itself. For a limit of 3 the accepted time is 3.75 to 7 seconds: an
// early end is a fault in counting, while a late one may be slow starting, so the upper margin is
// wider.
#define VERIFY_ENDED_ON_TIME(r, limit)                                                                                 \
    do {                                                                                                               \
        QVERIFY2((r).finished, "the player did not end by itself");                                                    \
        QCOMPARE((r).exitStatus, QProcess::NormalExit);                                                                \
        QVERIFY2((r).exitCode == 0,                                                                                    \
                 qPrintable(QStringLiteral("exit code %1, stderr: %2").arg((r).exitCode).arg((r).err)));               \
        /* ticks at 1, 2, ... seconds; the one after the limit ends it */                                              \
        QVERIFY2((r).seconds >= (limit) + 1 - 0.25 && (r).seconds <= (limit) + 1 + 3.0,                                \
                 qPrintable(QStringLiteral("ended after %1 s").arg((r).seconds)));                                     \
    } while (false)

void TestAlarmProcess::endsByItselfAfterTheLimit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("limit");
    QTest::addRow("without an argument the limit is 3") << QStringList() << 3;
    // Tick 1 is already past the limit 0, so the run has to take between 0.75 and 4 seconds.
    QTest::addRow("0 closes at the first tick") << QStringList{u"0"_s} << 0;
    QTest::addRow("3") << QStringList{u"3"_s} << 3;
    QTest::addRow("5, as the main program starts it") << QStringList{u"5"_s} << 5;
}

void TestAlarmProcess::endsByItselfAfterTheLimit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, limit);
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, m_shortTone);
    QVERIFY(!program.isEmpty());
    const Run r = run(program, arguments, limit, environment());
    VERIFY_ENDED_ON_TIME(r, limit);
    // Without a server the player has something to report, as noSoundServerIsReported() expects,
    // so silence is demanded only with one.
    if (m_haveServer) // a normal run says nothing
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

void TestAlarmProcess::badArgumentEndsAtTheFirstTick_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addRow("letters") << u"abc"_s;
    QTest::addRow("a negative number") << u"-1"_s;
    // The largest unsigned 16-bit number is 65535.
    QTest::addRow("past 16 bits") << u"70000"_s;
    QTest::addRow("katakana") << u"ベル"_s;
}

// A bad argument has to act like the limit 0, so the run is timed against 0, and the message has
// to quote the argument as it was given.
void TestAlarmProcess::badArgumentEndsAtTheFirstTick()
{
    QFETCH(QString, argument);
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, m_shortTone);
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {argument}, 0, environment());
    VERIFY_ENDED_ON_TIME(r, 0);
    QVERIFY2(r.err.contains(u'\'' + argument + u'\''), qPrintable(r.err));
    // The rows do not say which of the two messages belongs to which argument, so either is
    // accepted.
    QVERIFY2(r.err.contains(u"not a valid integer value"_s) || r.err.contains(u"out of range"_s), qPrintable(r.err));
}

void TestAlarmProcess::copyUnderAnotherNamePlaysItsOwnSound_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("soundName");
    QTest::addRow("katakana name without extension") << u"ベル"_s << u"ベル.WAV"_s;
    // Shows that .WAV takes the place of the old extension and is not added behind it, which would
    // give chime.bin.WAV.
    QTest::addRow("an extension is replaced") << u"chime.bin"_s << u"chime.WAV"_s;
    QTest::addRow("the sound file's name in another letter case") << u"表示.exe"_s << u"表示.wav"_s;
    QTest::addRow("the name as shipped for Windows") << u"Alarm.exe"_s << u"ALARM.WAV"_s;
}

void TestAlarmProcess::copyUnderAnotherNamePlaysItsOwnSound()
{
    QFETCH(QString, name);
    QFETCH(QString, soundName);
    // Its own sound is the only sound file there: any sound heard is it.
    const QString program = installPlayer(name, soundName, m_shortTone);
    QVERIFY(!program.isEmpty());
    if (m_haveServer) {
        QString error;
        QVERIFY2(m_pulse.startRecording(&error), qPrintable(error));
    }
    // With the limit 1 the sound starts at tick 1 and tick 2 closes the player, so the 0.3 s tone
    // has to be heard exactly once.
    const Run r = run(program, {u"1"_s}, 1, environment());
    QTest::qWait(300);
    // Stopped before the checks, since a failing check leaves the function and the recording would
    // run on into the next test.
    const QByteArray pcm = m_pulse.stopRecording();
    VERIFY_ENDED_ON_TIME(r, 1);
    QVERIFY2(!r.err.contains(u"not found"_s), qPrintable(r.err));
    if (m_haveServer) {
        const QList<SoundBurst> bursts = findBursts(pcm);
        QVERIFY2(bursts.size() == 1, qPrintable(describe(bursts)));
    }
}

void TestAlarmProcess::missingSoundFileIsReported()
{
    // ALARM.WAV beside a copy named ベル is not its sound; nor is a ベル.WAV
    // in the directory it is started from.
    const QString program = installPlayer(u"ベル"_s, u"ALARM.WAV"_s, m_shortTone);
    QVERIFY(!program.isEmpty());
    const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QVERIFY(writeFile(elsewhere + QStringLiteral("/ベル.WAV"), m_shortTone));
    if (m_haveServer)
        QVERIFY(m_pulse.startRecording());
    // Started from the directory that holds a ベル.WAV, to show that the working directory is not
    // searched. The run still has to last until tick 3.
    const Run r = run(program, {u"2"_s}, 2, environment(), elsewhere);
    const QByteArray pcm = m_pulse.stopRecording();
    VERIFY_ENDED_ON_TIME(r, 2);
    QVERIFY2(r.err.contains(u"sound file not found"_s), qPrintable(r.err));
    // The message has to name the full path beside the program, so a user can see where the file
    // was expected.
    QVERIFY2(r.err.contains(QFileInfo(program).absolutePath() + QStringLiteral("/ベル.WAV")), qPrintable(r.err));
    if (m_haveServer)
        QVERIFY2(findBursts(pcm).isEmpty(), qPrintable(describe(findBursts(pcm))));
}

void TestAlarmProcess::unplayableSoundFileIsReported()
{
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, QByteArray("this is no sound\r\n"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {u"2"_s}, 2, environment());
    VERIFY_ENDED_ON_TIME(r, 2);
    // Without a server the player may complain about the output device before it comes to the
    // file, so then any message will do.
    if (m_haveServer)
        QVERIFY2(r.err.contains(u"cannot play"_s), qPrintable(r.err));
    else
        QVERIFY2(!r.err.isEmpty(), "nothing reported");
}

void TestAlarmProcess::noSoundServerIsReported()
{
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, m_shortTone);
    QVERIFY(!program.isEmpty());
    const QString runtime = m_dir.path() + QStringLiteral("/empty-runtime");
    QDir().mkpath(runtime);
    // These inserts come after environment() and replace its values, so no server is reached even
    // when the test's own one runs. The runtime directories are changed too, because a PulseAudio
    // client can also find a socket through them.
    QProcessEnvironment env = environment();
    env.insert(u"PULSE_SERVER"_s, QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native"));
    env.insert(u"PULSE_RUNTIME_PATH"_s, runtime + QStringLiteral("/pulse"));
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    const Run r = run(program, {u"2"_s}, 2, env);
    VERIFY_ENDED_ON_TIME(r, 2);
    QVERIFY2(r.err.contains(u"no sound output device"_s), qPrintable(r.err));
}

// On a real X display with a window manager (which places and frames
// whatever is mapped, and gives it a task bar entry) no window of the
// player is ever mapped while it plays.
void TestAlarmProcess::showsNoWindowUnderAWindowManager()
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh)").arg(QLatin1String(tool))));
    // Taking the number from the process id keeps parallel runs apart: process 1234 begins at 150
    // + 34 = 184. The loop then steps past displays that have a socket or a lock file.
    int display = 150 + int(QCoreApplication::applicationPid() % 100);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
           || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    const QString name = QStringLiteral(":%1").arg(display);
    QProcess xvfb;
    xvfb.start(u"Xvfb"_s, {name, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s});
    QVERIFY(xvfb.waitForStarted(5000));
    // A started Xvfb does not yet accept connections; its socket file is the sign that clients can
    // be launched.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);
    QProcessEnvironment env = environment();
    env.insert(u"DISPLAY"_s, name);
    // Has to come after environment(), which sets offscreen. With that platform no X window could
    // appear and the test would prove nothing.
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // Keeps the window manager away from the settings in the real home directory.
    env.insert(u"HOME"_s, m_dir.path());
    QProcess wm;
    wm.setProcessEnvironment(env);
    wm.start(u"openbox"_s, {});
    QVERIFY(wm.waitForStarted(5000));
    QTest::qWait(500);

    // What X has viewable under the player's title, asked again and again.
    auto mapped = [&env] {
        QProcess q;
        q.setProcessEnvironment(env);
        // The pattern is anchored, so only a window titled exactly ALARM counts. Nothing is
        // printed when none is visible, and the caller takes empty output as no window.
        q.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^ALARM$"_s});
        q.waitForFinished(3000);
        return QString::fromLatin1(q.readAllStandardOutput()).trimmed();
    };
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, m_shortTone);
    QVERIFY(!program.isEmpty());
    QProcess player;
    player.setProcessEnvironment(env);
    player.setStandardOutputFile(QProcess::nullDevice());
    player.start(program, {u"1"_s});
    QVERIFY(player.waitForStarted(10000));
    QStringList seen;
    int looks = 0;
    // The wait is both the pause between two looks and the test for the end: it gives false after
    // 100 ms while the player still runs.
    while (!player.waitForFinished(100)) {
        ++looks;
        const QString ids = mapped();
        if (!ids.isEmpty())
            seen << ids;
        // At 100 ms or more for each look this gives up after at least 20 seconds; the state check
        // below then fails.
        if (looks > 200)
            break;
    }
    const QString err = QString::fromLocal8Bit(player.readAllStandardError());
    // Both servers are stopped before the checks, so that a failing check does not leave them to
    // be killed by the destructors.
    wm.kill();
    xvfb.terminate();
    wm.waitForFinished(3000);
    xvfb.waitForFinished(3000);
    QVERIFY2(player.state() == QProcess::NotRunning, "the player did not end by itself");
    QVERIFY2(player.exitCode() == 0, qPrintable(err));
    // Few looks would make the empty list of windows worthless. The player lasts about two
    // seconds, which leaves room for many more than five.
    QVERIFY2(looks >= 5, "the player ended before it could be looked at");
    QVERIFY2(seen.isEmpty(), qPrintable(QStringLiteral("mapped windows: ") + seen.join(u' ')));
}

void TestAlarmProcess::shortSoundRestartsAtEveryTick()
{
    KV_REQUIRE_KIT(m_haveServer, m_whyNoServer);
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, m_shortTone);
    QVERIFY(!program.isEmpty());
    QString error;
    QVERIFY2(m_pulse.startRecording(&error), qPrintable(error));
    const Run r = run(program, {u"3"_s}, 3, environment());
    QTest::qWait(1000); // to hear whether anything plays on after the end
    const QByteArray pcm = m_pulse.stopRecording();
    VERIFY_ENDED_ON_TIME(r, 3);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

    const QList<SoundBurst> bursts = findBursts(pcm);
    const QString seen
        = describe(bursts) + QStringLiteral(", player %1-%2").arg(r.startOffset, 0, 'f', 2).arg(r.endOffset, 0, 'f', 2);
    // Played at the ticks 1, 2 and 3; the fourth closes it.
    QVERIFY2(bursts.size() == 3, qPrintable(seen));
    // Tick 1 comes one second after the player's timer starts, and the start of the process adds
    // to that, hence the wide upper bound.
    const double first = bursts.first().start - r.startOffset;
    QVERIFY2(first >= 0.8 && first <= 2.5, qPrintable(seen));
    for (qsizetype i = 0; i < bursts.size(); ++i) {
        QVERIFY2(bursts[i].length() >= 0.2 && bursts[i].length() <= 0.45, qPrintable(seen));
        if (i > 0) {
            // Measured from start to start, so it shows the one-second tick whatever the length of
            // the tone.
            const double step = bursts[i].start - bursts[i - 1].start;
            QVERIFY2(step >= 0.8 && step <= 1.25, qPrintable(seen));
        }
    }
    // Silence from the player's end to the end of the recording.
    QVERIFY2(bursts.last().end <= r.endOffset + 0.3, qPrintable(seen));
    // The recording has to reach well past the player's end, or the silence checked above would
    // only mean that nobody listened. The wait gave it about one second.
    QVERIFY2(recordingSeconds(pcm) - r.endOffset >= 0.7, qPrintable(seen));
}

void TestAlarmProcess::longSoundPlaysThroughAndIsCutAtTheEnd()
{
    KV_REQUIRE_KIT(m_haveServer, m_whyNoServer);
    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, m_longTone);
    QVERIFY(!program.isEmpty());
    QString error;
    QVERIFY2(m_pulse.startRecording(&error), qPrintable(error));
    const Run r = run(program, {u"3"_s}, 3, environment());
    QTest::qWait(1000);
    const QByteArray pcm = m_pulse.stopRecording();
    VERIFY_ENDED_ON_TIME(r, 3);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

    // In the ideal case the 1.5 s tone runs from 1.0 to 2.5, starts again at 3.0 and is cut at
    // 4.0. That gives a gap of 0.5, a step of 2.0 and a second burst of 1.0 seconds, and the
    // ranges below lie around these values.
    const QList<SoundBurst> bursts = findBursts(pcm);
    const QString seen
        = describe(bursts) + QStringLiteral(", player %1-%2").arg(r.startOffset, 0, 'f', 2).arg(r.endOffset, 0, 'f', 2);
    // Tick 1 starts it, tick 2 lets it run on, tick 3 starts it again after
    // its end, tick 4 closes the player in the middle of it.
    QVERIFY2(bursts.size() == 2, qPrintable(seen));
    QVERIFY2(bursts[0].length() >= 1.35 && bursts[0].length() <= 1.65, qPrintable(seen)); // the whole sound
    const double gap = bursts[1].start - bursts[0].end;
    QVERIFY2(gap >= 0.2 && gap <= 0.9, qPrintable(seen));
    const double step = bursts[1].start - bursts[0].start;
    QVERIFY2(step >= 1.8 && step <= 2.3, qPrintable(seen));
    QVERIFY2(bursts[1].length() >= 0.5 && bursts[1].length() <= 1.3, qPrintable(seen)); // cut short
    // It stopped when the player ended, not later.
    QVERIFY2(bursts[1].end >= r.endOffset - 0.8 && bursts[1].end <= r.endOffset + 0.3, qPrintable(seen));
}

void TestAlarmProcess::shippedSoundPlaysWhole()
{
    KV_REQUIRE_KIT(m_haveServer, m_whyNoServer);
    QFile shipped(QStringLiteral(KV_SOURCE_DIR "/dist/ALARM.WAV"));
    QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
    const QByteArray sound = shipped.readAll();
    // Its length from the header: 16-bit PCM, any channel count and rate.
    QVERIFY(sound.size() > 44 && sound.startsWith("RIFF"));
    // In a WAV file whose format chunk comes first, the channel count is at byte 22 and the sample
    // rate at byte 24, both little-endian.
    const int channels = qFromLittleEndian<quint16>(sound.constData() + 22);
    const int rate = qFromLittleEndian<quint32>(sound.constData() + 24);
    // Searched for instead of assumed at a fixed place, since other chunks may stand before the
    // samples. The chunk's size follows its four-letter name.
    const qsizetype data = sound.indexOf("data");
    QVERIFY(data > 0 && channels > 0 && rate > 0);
    // Bytes divided by bytes per second: 44100 bytes at 22050 Hz, mono, two bytes a sample, are
    // 1.0 second.
    const double length = qFromLittleEndian<quint32>(sound.constData() + data + 4) / double(rate * channels * 2);
    // The sound starts at tick 1 and the player closes at tick 3, two seconds later. A sound of
    // 1.9 seconds or more could be cut and would fail below for the wrong reason.
    QVERIFY2(length > 0.3 && length < 1.9, qPrintable(QString::number(length)));

    const QString program = installPlayer(u"alarm"_s, u"ALARM.WAV"_s, sound);
    QVERIFY(!program.isEmpty());
    QString error;
    QVERIFY2(m_pulse.startRecording(&error), qPrintable(error));
    // The limit 2 lets it play once to its end before the player closes.
    const Run r = run(program, {u"2"_s}, 2, environment());
    QTest::qWait(500);
    const QByteArray pcm = m_pulse.stopRecording();
    VERIFY_ENDED_ON_TIME(r, 2);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const QList<SoundBurst> bursts = findBursts(pcm, PulseNullSink::SampleRate, PulseNullSink::Channels, 300, 0.25);
    QVERIFY2(bursts.size() == 1, qPrintable(describe(bursts)));
    // A fading chime ends below the threshold a little before its last sample.
    QVERIFY2(bursts[0].length() >= length - 0.35 && bursts[0].length() <= length + 0.1,
             qPrintable(describe(bursts) + QStringLiteral(", file %1 s").arg(length)));
}

QTEST_MAIN(TestAlarmProcess)
#include "test_alarmprocess.moc"
