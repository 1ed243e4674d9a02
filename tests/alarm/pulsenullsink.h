#pragma once
// A private PulseAudio sound server with one null sink, for tests that check
// what a program really played. The server lives in a temporary directory of
// its own (XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH, HOME), so it never touches a
// user's server; every process it starts is killed by stop() or the
// destructor, also when a test fails half way.
//
//     kv::test::PulseNullSink pulse;
//     QString why;
//     if (!pulse.start(&why))
//         QSKIP(qPrintable(why));
//     QProcess player;
//     player.setProcessEnvironment(pulse.environment());
//     QVERIFY(pulse.startRecording());
//     ... run the player ...
//     const QByteArray pcm = pulse.stopRecording();   // s16le, 44100 Hz, stereo
//     const auto bursts = kv::test::findBursts(pcm);

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kv::test {

class PulseNullSink
{
public:
    static constexpr int SampleRate = 44100;
    static constexpr int Channels = 2;
    static constexpr int BytesPerSecond = SampleRate * Channels * 2;
    static inline const QString SinkName = QStringLiteral("nullsink");

    PulseNullSink();
    ~PulseNullSink();
    PulseNullSink(const PulseNullSink &) = delete;
    PulseNullSink &operator=(const PulseNullSink &) = delete;

    // Starts the server and waits until it takes connections (normally well
    // under a second, at most timeoutMs). On failure returns false and puts
    // the reason, with the server's own log, into whyNot: a test that cannot
    // have a server skips with it.
    bool start(QString *whyNot = nullptr, int timeoutMs = 10000);
    void stop();
    bool isRunning() const;

    // "unix:<dir>/pulse/native"
    QString serverAddress() const;
    // base with PULSE_SERVER, PULSE_RUNTIME_PATH and XDG_RUNTIME_DIR pointing
    // at this server, for the programs a test
    // starts.
    QProcessEnvironment environment(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment()) const;
    // The same variables set in this process, for code that a test runs
    // in-process; restoreEnvironment() puts the old values back.
    void applyToThisProcess();
    void restoreEnvironment();

    // Records the sink's monitor (everything played) with parec into a file,
    // from when this returns until stopRecording().
    bool startRecording(QString *error = nullptr);
    // Stops the recording and returns it: signed 16-bit little-endian,
    // SampleRate, Channels interleaved.
    QByteArray stopRecording();
    // How much the running recording holds so far, in seconds: read it when
    // something happens to know where in the recording it happened.
    double recordedSeconds() const;

    // What the server wrote on its standard error so far (for a failing
    // test's message).
    QString log() const;

private:
    bool waitForSocket(int timeoutMs) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_recorder;
    QString m_recordingPath;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_savedEnv;
};

// A stretch of sound in a recording, in seconds from its start.
struct SoundBurst
{
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
};

// The stretches of a recording (s16le, interleaved channels) whose peak
// exceeds threshold in 10 ms windows; gaps shorter than minGapSeconds are
// bridged.
QList<SoundBurst> findBursts(const QByteArray &pcm, int sampleRate = PulseNullSink::SampleRate,
                             int channels = PulseNullSink::Channels, int threshold = 1000, double minGapSeconds = 0.1);

// The recording's length in seconds.
double recordingSeconds(const QByteArray &pcm, int sampleRate = PulseNullSink::SampleRate,
                        int channels = PulseNullSink::Channels);

// A RIFF WAVE file: PCM, 16-bit, stereo, sampleRate, a sine tone of the
// given length, frequency and amplitude (0..1), with 5 ms fades so that its
// edges do not click.
QByteArray makeToneWav(double seconds, double frequency = 880.0, double amplitude = 0.5, int sampleRate = 44100);

} // namespace kv::test
