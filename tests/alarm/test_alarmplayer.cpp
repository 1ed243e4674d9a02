// The alarm player's rules (sound file name, repeat limit) and its window,
// in-process on the offscreen platform.

#include "alarmplayer.h"
#include "soundfile.h"
#include "watchdog.h"
#include "wavsound.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace kv;
using namespace Qt::Literals::StringLiterals;

namespace {
// Creates the file with its parent directories, or overwrites it. The four bytes are no playable
// sound, which is enough for tests that only look files up. A failed QVERIFY2 leaves this helper
// only, and the calling test runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write("RIFF");
}

QByteArray le16(int v)
{
    QByteArray b(2, Qt::Uninitialized);
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}

// Takes a qint64 so that sizes can be passed without a cast; only the low 32 bits are written.
QByteArray le32(qint64 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(v), b.data());
    return b;
}

// Builds one RIFF chunk; id must have at least four characters. Without statedLength the header
// tells the true size and an odd body gets a zero byte that the size leaves out: "abc" is stated
// as 3 and takes up 4. A given statedLength is written as it is, without padding, to make a chunk
// that promises more than it holds.
QByteArray chunk(const char *id, const QByteArray &body, qint64 statedLength = -1)
{
    QByteArray c = QByteArray(id, 4) + le32(statedLength < 0 ? body.size() : statedLength) + body;
    if (statedLength < 0 && body.size() % 2)
        c += '\0';
    return c;
}

// The 16 bytes of a plain format chunk. align is the size of one frame: 2 channels of 16 bits give
// 4 bytes, and at 44100 Hz that makes 176400 bytes per second.
QByteArray fmtBody(int tag, int channels, int rate, int bits)
{
    const int align = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(qint64(rate) * align) + le16(align) + le16(bits);
}

QByteArray extensibleBody(int subTag, int channels, int rate, int bits)
{
    // cbSize, valid bits, channel mask, then the sub-format GUID.
    return fmtBody(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(3) + le16(subTag)
           + QByteArray::fromHex("000000001000800000aa00389b71");
}

QByteArray wave(const QByteArray &chunks)
{
    // The size covers "WAVE" and the chunks, not the 8 bytes of "RIFF" and the size itself.
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once for each row, with init() and
// cleanup() around each run.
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
    void wavSound_data();
    void wavSound();
    void unplayableWavIsRefused_data();
    void unplayableWavIsRefused();

private:
    // Shared by the whole run, so tests that create files do it in subdirectories of their own
    // (case, usr).
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_dataHome;
    QByteArray m_oldDataHome;
};

void TestAlarmPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No sound server: the window's logic must not depend on one.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

void TestAlarmPlayer::init()
{
    // The fallback places must never find a user's real sound file, nor
    // one that another test put there.
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    // Saved before the change, for cleanup(). An unset variable reads as empty here and is put
    // back as empty, which the XDG rules treat like unset.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome->path()));
}

void TestAlarmPlayer::cleanup()
{
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

// The extension starts at the last dot, unless a slash, backslash or colon comes after it: in
// a.b:c the colon follows the dot, so .WAV is appended to the whole name. None of these paths
// exists; only the string is computed.
void TestAlarmPlayer::soundFileName_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("sound");
    QTest::addRow("a name without extension gets .WAV appended") << u"/opt/kv/alarm"_s << u"/opt/kv/alarm.WAV"_s;
    QTest::addRow("the extension is replaced") << u"/opt/kv/Alarm.exe"_s << u"/opt/kv/Alarm.WAV"_s;
    QTest::addRow("only the last extension is replaced") << u"/opt/kv/alarm.tar.gz"_s << u"/opt/kv/alarm.tar.WAV"_s;
    QTest::addRow("a dot in the directory is not an extension") << u"/opt/k.v/alarm"_s << u"/opt/k.v/alarm.WAV"_s;
    QTest::addRow("a name ending in a dot") << u"/opt/kv/alarm."_s << u"/opt/kv/alarm.WAV"_s;
    QTest::addRow("a colon after the last dot ends the extension") << u"/opt/kv/a.b:c"_s << u"/opt/kv/a.b:c.WAV"_s;
    QTest::addRow("a backslash after the last dot ends the extension")
        << u"/opt/kv/a.b\\c"_s << u"/opt/kv/a.b\\c.WAV"_s;
    QTest::addRow("katakana name") << u"/opt/kv/ベル"_s << u"/opt/kv/ベル.WAV"_s;
    // 表 and ソ end in the byte of "\" in Shift-JIS: a byte-wise search
    // would take them for directory separators.
    QTest::addRow("double-byte characters whose second byte is a backslash")
        << u"/opt/表示/ソ.bin"_s << u"/opt/表示/ソ.WAV"_s;
    QTest::addRow("double-byte directory, name without extension") << u"/opt/表示.d/ソ"_s << u"/opt/表示.d/ソ.WAV"_s;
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
    // The name fits exactly, so a search that compared names alone would return this directory.
    QDir().mkpath(dir + QStringLiteral("/chime.WAV")); // a directory is not a sound file

    // This call takes the sound file's full name, while locateSoundFile() takes the program's path
    // and derives the name from it. Both must answer with the spelling on disk, ALARM.WAV, not the
    // one asked for.
    QCOMPARE(findFileIgnoringCase(dir + QStringLiteral("/alarm.WAV")),
             std::optional(dir + QStringLiteral("/ALARM.WAV")));
    QCOMPARE(locateSoundFile(dir + QStringLiteral("/alarm")), std::optional(dir + QStringLiteral("/ALARM.WAV")));
    QCOMPARE(locateSoundFile(dir + QStringLiteral("/chime")), std::nullopt);
    QCOMPARE(locateSoundFile(dir + QStringLiteral("/bell")), std::nullopt);
}

void TestAlarmPlayer::soundFileFallsBackToTheUserProgramDirectory()
{
    // An installed player (bin/alarm) finds no sound file beside it: it
    // plays the one in the user's program directory, else the shipped one.
    const QString install = m_dir.path() + QStringLiteral("/usr");
    const QString program = install + QStringLiteral("/bin/alarm");
    touch(program);
    // The files are added from the last choice to the first and none is removed, so each new one
    // has to win over those already there. The program file itself must not count as a sound.
    QCOMPARE(locateSoundFile(program), std::nullopt);

    const QString shipped = install + QStringLiteral("/share/kivora/ALARM.WAV");
    touch(shipped);
    QCOMPARE(locateSoundFile(program), std::optional(shipped));

    // This lies under the XDG_DATA_HOME that init() has set for this test.
    const QString user = m_dataHome->path() + QStringLiteral("/kivora/alarm.wav");
    touch(user);
    QCOMPARE(locateSoundFile(program), std::optional(user));

    const QString beside = install + QStringLiteral("/bin/Alarm.Wav");
    touch(beside);
    QCOMPARE(locateSoundFile(program), std::optional(beside));
}

// A bad argument gives 0 together with an error, not the 3 that stands for no argument.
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
    QTest::addRow("full-width digits") << QStringList{u"５"_s} << 0 << true;
    // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464 and pass for a valid count.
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
    // first() has something to return because each row with an error has an argument; for the
    // empty one the message must contain two quotes in a row.
    if (error) // the message names the argument
        QVERIFY2(r.error.contains(u'\'' + arguments.first() + u'\''), qPrintable(r.error));
}

void TestAlarmPlayer::windowLiesLeftOfTheScreen()
{
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), {});
    QCOMPARE(w.windowTitle(), u"ALARM"_s);
    QCOMPARE(w.geometry(), QRect(-300, 543, 289, 109));
    // right() is the last column inside the window: -300 + 289 - 1 = -12, so no part of it reaches
    // a screen that starts at 0.
    QVERIFY(w.geometry().right() < 0);
    auto *mp = w.findChild<QWidget *>(u"MediaPlayer1"_s);
    QVERIFY(mp);
    QCOMPARE(mp->geometry(), QRect(13, 9, 253, 30));
    QCOMPARE(w.timer()->interval(), 1000);
    QVERIFY(!w.timer()->isActive()); // enabled by the activation
}

void TestAlarmPlayer::showingCountsAsTheActivation()
{
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), {u"4"_s});
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    QSignalSpy expected(&w, &AlarmPlayer::expectedEndIn);
    w.show();
    // wait() counts only a signal emitted while it waits, so the activation has to come from the
    // event loop after show() has returned, not from within it.
    QVERIFY(activated.wait(2000));
    QCOMPARE(w.repeatLimit(), 4);
    QVERIFY(w.timer()->isActive());
    QCOMPARE(w.tickCount(), 0);
    // Five ticks to go, and some room for a slow machine.
    QVERIFY(!expected.isEmpty());
    // A limit of 4 closes the window at the fifth tick, and five ticks of 1000 ms make the lower
    // bound of 5000.
    const int ms = expected.last().at(0).toInt();
    QVERIFY2(ms >= 5000 && ms <= 10000, qPrintable(QString::number(ms)));
    // Lets pending events run, so that a second activation following the first would be counted.
    QTest::qWait(50);
    QCOMPARE(activated.count(), 1);
}

void TestAlarmPlayer::aRealActivationRepeatsTheStepsOnlyAfterTheFocusWasLost()
{
    AlarmPlayer w(m_dir.path() + QStringLiteral("/alarm"), {u"4"_s});
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    w.show();
    QVERIFY(activated.wait(2000));

    // A window manager's activation right after the show is the same one.
    QEvent activate(QEvent::WindowActivate);
    // sendEvent() delivers at once, so the count can be checked on the next line. No focus loss
    // came before this event, so it must add nothing.
    QCoreApplication::sendEvent(&w, &activate);
    QCOMPARE(activated.count(), 1);

    // Two ticks stay below the limit of 4, so the window is still open when the focus changes.
    w.tick();
    w.tick();
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&w, &deactivate);
    QCoreApplication::sendEvent(&w, &activate);
    QCOMPARE(activated.count(), 2);
    // The tick count runs on.
    QCOMPARE(w.tickCount(), 2);
    QVERIFY(w.timer()->isActive());
}

// The window closes once the count passes the limit, so the closing tick is the limit plus one: 2
// gives 3, the default 3 gives 4, and a bad argument counts as 0 and gives 1.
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
    // Otherwise a real tick could come between the calls and the count would no longer match the
    // loop.
    w.timer()->stop(); // the test ticks by hand
    // Each tick before the closing one must leave the window open; with closingTick 1 the loop
    // does not run at all.
    for (int i = 1; i < closingTick; ++i) {
        w.tick();
        QVERIFY2(w.isVisible(), qPrintable(QStringLiteral("closed at tick %1").arg(i)));
    }
    w.tick();
    QCOMPARE(w.tickCount(), closingTick);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.timer()->isActive());
    QVERIFY(!w.audioSink()); // stopped and released before the program quits
}

void TestAlarmPlayer::missingSoundFileIsReportedAndTheTimerStillRuns()
{
    const QString program = m_dir.path() + QStringLiteral("/nosound/ベル");
    AlarmPlayer w(program, {u"1"_s});
    // The spy is connected after the constructor, so the problem has to be reported during show()
    // or later to be seen.
    QSignalSpy problems(&w, &AlarmPlayer::problemReported);
    QSignalSpy activated(&w, &AlarmPlayer::activated);
    w.show();
    QVERIFY(activated.wait(2000));
    QVERIFY(w.soundFile().isEmpty());
    QVERIFY(!problems.isEmpty());
    QVERIFY2(problems.first().at(0).toString().contains(soundFileNameFor(program)),
             qPrintable(problems.first().at(0).toString()));
    QVERIFY(w.timer()->isActive());
    // It still ends by itself: at the second tick, about two seconds on.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 6000);
    QCOMPARE(w.tickCount(), 2);
}

// The least times lie a little below the deadlines to allow for inexact timing. In the second row
// an early deadline still in force would end the child after about 100 ms, well short of 600.
void TestAlarmPlayer::watchdog_data()
{
    QTest::addColumn<QList<int>>("armMs"); // deadlines set one after another
    QTest::addColumn<bool>("disarm");
    QTest::addColumn<int>("exitCode"); // what the child ends with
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
    clock.start();
    // The watchdog ends the process it lives in, so it runs in a child and the test reads the exit
    // code from outside.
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
        // Disarmed, the child outlives its 200 ms deadline by 300 ms, so a watchdog still armed
        // would show as exit code 7. Armed, it would sleep for 10 s, past the 5 s limit checked
        // below. _exit() skips the destructors and exit handlers that the child has copied from
        // the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(disarm ? 500 : 10000));
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    const qint64 ms = clock.elapsed();
    // Only a regular exit counts; a child killed by a signal has no exit code to compare.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), exitCode);
    QVERIFY2(ms >= atLeastMs && ms < 5000, qPrintable(QString::number(ms)));
}

void TestAlarmPlayer::wavSound_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("samples");
    // Eight bytes: two frames of 16-bit stereo, or two mono samples of 32 bits.
    const QByteArray four = QByteArray::fromHex("0102030405060708");
    QTest::addRow("16-bit stereo PCM") << wave(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", four))
                                       << int(QAudioFormat::Int16) << 2 << 44100 << four;
    // "abc" has 3 bytes and one of padding. A parser that forgot the padding would look for the
    // data chunk one byte too early.
    QTest::addRow("8-bit mono, an odd chunk before the samples is padded")
        << wave(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("LIST", "abc") + chunk("data", "\x80\x90\xa0"))
        << int(QAudioFormat::UInt8) << 1 << 8000 << QByteArray("\x80\x90\xa0");
    QTest::addRow("32-bit float in the extensible header")
        << wave(chunk("fmt ", extensibleBody(3, 1, 48000, 32)) + chunk("data", four)) << int(QAudioFormat::Float) << 1
        << 48000 << four;
    // Each sample gets a zero as its new lowest byte, which comes first in little-endian order: 11
    // 22 33 becomes 00 11 22 33.
    QTest::addRow("24-bit samples are widened to 32 bits")
        << wave(chunk("fmt ", fmtBody(1, 1, 22050, 24)) + chunk("data", QByteArray::fromHex("112233445566")))
        << int(QAudioFormat::Int32) << 1 << 22050 << QByteArray::fromHex("0011223300445566");
    // The chunk states 4000 bytes but holds 10. With 4 bytes to a frame that is two whole frames,
    // and the last two bytes are dropped.
    QTest::addRow("a data chunk cut short plays its whole frames")
        << wave(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", four + "\x09\x0a", 4000))
        << int(QAudioFormat::Int16) << 2 << 44100 << four;
}

void TestAlarmPlayer::wavSound()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QByteArray, samples);
    QString error;
    const std::optional<WavSound> s = parseWavSound(file, &error);
    QVERIFY2(s, qPrintable(error));
    QCOMPARE(int(s->format.sampleFormat()), format);
    QCOMPARE(s->format.channelCount(), channels);
    QCOMPARE(s->format.sampleRate(), rate);
    QCOMPARE(s->samples, samples);
}

void TestAlarmPlayer::unplayableWavIsRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const QByteArray four = QByteArray::fromHex("01020304");
    QTest::addRow("a text file") << QByteArray("this is no sound\r\n") << u"not a RIFF/WAVE"_s;
    // The length 12 is given because the text contains zero bytes, at which a plain conversion
    // would stop.
    QTest::addRow("a RIFF file of another kind") << QByteArray("RIFF\x04\0\0\0AVI ", 12) << u"not a RIFF/WAVE"_s;
    QTest::addRow("no format chunk") << wave(chunk("data", four)) << u"no format"_s;
    QTest::addRow("no samples") << wave(chunk("fmt ", fmtBody(1, 1, 8000, 16))) << u"no samples"_s;
    QTest::addRow("an empty data chunk") << wave(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", {}))
                                         << u"no samples"_s;
    QTest::addRow("compressed samples (IMA ADPCM)")
        << wave(chunk("fmt ", fmtBody(0x11, 1, 8000, 4)) + chunk("data", four)) << u"only PCM"_s;
    QTest::addRow("no channels") << wave(chunk("fmt ", fmtBody(1, 0, 8000, 16)) + chunk("data", four))
                                 << u"0 channels"_s;
    // Only the tag and the channel count are there, 4 of the 16 bytes.
    QTest::addRow("a format chunk cut short") << wave(chunk("fmt ", le16(1) + le16(1))) << u"cut short"_s;
}

void TestAlarmPlayer::unplayableWavIsRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!parseWavSound(file, &error));
    // Each row gives a fragment of the message, so a file refused for another reason than its own
    // fails the test.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Supplies main(). The moc file is included after it because a class with Q_OBJECT in a .cpp file
// needs its generated code in the same file, after the class.
QTEST_MAIN(TestAlarmPlayer)
#include "test_alarmplayer.moc"
