/*
 * Runs a PulseAudio server of its own in a temporary directory, records what is played into its
 * null sink, and finds or makes sounds for tests to compare. start() sets up the directory, script
 * and server and returns true once the socket takes a connection; startRecording() needs that
 * server and lets parec write into the same directory. Since both processes use the directory,
 * stop() ends them first and removes it last. The functions on PCM and WAV bytes at the end need
 * no server.
 */
#include "pulsenullsink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::test {

namespace {

// The sink comes first and the socket last, so that a server that takes
// connections already has its sink. Exactly one sink: with two, some
// clients ignore the default. Without norewinds and a low recording
// latency most of a short sound is lost from the monitor.
const char ServerScript[] = "load-module module-null-sink sink_name=nullsink rate=44100 channels=2 norewinds=1\n"
                            "set-default-sink nullsink\n"
                            "load-module module-native-protocol-unix auth-anonymous=1\n";

// Sends the signal, waits up to three seconds, then falls back to SIGKILL and waits again. The
// state check matters: without a process processId() is 0, and ::kill(0, ...) would signal the
// test's own process group.
void terminate(QProcess *p, int signal)
{
    if (!p || p->state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(p->processId()), signal);
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
    }
}

} // namespace

PulseNullSink::PulseNullSink() = default;

PulseNullSink::~PulseNullSink()
{
    stop();
}

bool PulseNullSink::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

QString PulseNullSink::serverAddress() const
{
    return m_dir ? QStringLiteral("unix:") + m_dir->path() + QStringLiteral("/run/pulse/native") : QString();
}

bool PulseNullSink::waitForSocket(int timeoutMs) const
{
    const QByteArray path = QFile::encodeName(m_dir->path() + QStringLiteral("/run/pulse/native"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning())
            return false;
        // The file alone is not enough: a unix socket exists from bind() on but refuses
        // connections until listen(). So the loop makes a real connection and closes it at once.
        if (QFileInfo::exists(QFile::decodeName(path))) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // Strictly shorter, so that a zero byte from addr{} still ends the path. It is 36
            // bytes here: 19 for the directory and 17 for /run/pulse/native.
            if (fd >= 0 && static_cast<size_t>(path.size()) < sizeof addr.sun_path) {
                memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
                const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
                ::close(fd);
                if (ok)
                    return true;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        m_server->waitForReadyRead(20);
    }
    return false;
}

bool PulseNullSink::start(QString *whyNot, int timeoutMs)
{
    const auto fail = [&](const QString &why) {
        if (whyNot)
            *whyNot = why;
        // Takes down whatever a half-done start left behind: process, directory and saved
        // environment.
        stop();
        return false;
    };
    stop();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty())
        return fail(QStringLiteral("no PulseAudio server on this machine (package pulseaudio)"));

    // A short path: a unix socket's path has room for about 100 bytes.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kvpulse-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a directory for the sound server"));
    const QString root = m_dir->path();
    // "run" is listed by itself although mkpath() would create it on the way to "run/pulse": it
    // too needs the owner-only permissions set below.
    for (const char *sub : {"run", "run/pulse", "home", "config", "state"}) {
        const QString d = root + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(d);
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QFile script(root + QStringLiteral("/null.pa"));
    if (!script.open(QIODevice::WriteOnly) || script.write(ServerScript) < 0)
        return fail(QStringLiteral("cannot write the sound server's script"));
    // Closing writes out the buffered bytes before the server reads the file by name.
    script.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/run/pulse"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DISPLAY"));

    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(env);
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardOutputFile(QProcess::nullDevice());
    // -n skips the default script, so only null.pa is loaded. --daemonize=no keeps the server a
    // direct child, which state() and terminate() rely on; an idle time of -1 keeps it from ending
    // while no client is connected; the stderr log is what log() reads.
    m_server->start(program,
                    {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--high-priority=no"), QStringLiteral("--realtime=no"),
                     QStringLiteral("--disallow-exit=yes"), QStringLiteral("--log-target=stderr")});
    if (!m_server->waitForStarted(5000))
        return fail(QStringLiteral("the PulseAudio server does not start: ") + m_server->errorString());
    if (!waitForSocket(timeoutMs)) {
        // The log is read before fail(), whose stop() destroys the QProcess that holds the text.
        const QString why = QStringLiteral("the PulseAudio server does not take connections: ") + log();
        return fail(why);
    }
    return true;
}

QString PulseNullSink::log() const
{
    if (!m_server)
        return {};
    // Reading empties the buffer: a second call returns only what arrived after the first.
    return QString::fromLocal8Bit(m_server->readAllStandardError());
}

void PulseNullSink::stop()
{
    // The recorder goes first because it is a client of the server, and the directory last because
    // both use files in it. Each step copes with nothing to do, so stop() can be called
    // repeatedly.
    if (m_recorder)
        terminate(m_recorder.get(), SIGINT);
    m_recorder.reset();
    if (m_server)
        terminate(m_server.get(), SIGTERM);
    m_server.reset();
    restoreEnvironment();
    m_dir.reset();
}

QProcessEnvironment PulseNullSink::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment env = base;
    if (!m_dir)
        return env;
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir->path() + QStringLiteral("/run/pulse"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path() + QStringLiteral("/run"));
    return env;
}

void PulseNullSink::applyToThisProcess()
{
    if (!m_dir)
        return;
    // Without this a second call would save this server's own values as the old ones. The empty
    // base below limits the change to the three variables that environment() inserts.
    restoreEnvironment();
    const QProcessEnvironment env = environment(QProcessEnvironment());
    for (const QString &key : env.keys()) {
        const QByteArray k = key.toLocal8Bit();
        // An empty optional means the variable was not set, which restoreEnvironment() answers by
        // unsetting it; a variable set to an empty string is kept apart from that.
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(k.constData()))
            old = qgetenv(k.constData());
        m_savedEnv.append({k, old});
        qputenv(k.constData(), env.value(key).toLocal8Bit());
    }
}

void PulseNullSink::restoreEnvironment()
{
    for (const auto &[key, old] : std::as_const(m_savedEnv)) {
        if (old)
            qputenv(key.constData(), *old);
        else
            qunsetenv(key.constData());
    }
    m_savedEnv.clear();
}

bool PulseNullSink::startRecording(QString *error)
{
    // Unlike the helper in start(), this leaves the server running. A recorder already created
    // stays until stopRecording(), stop() or the next startRecording().
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isRunning())
        return fail(QStringLiteral("the sound server is not running"));
    const QString program = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (program.isEmpty())
        return fail(QStringLiteral("no parec on this machine (package pulseaudio-utils)"));
    if (m_recorder)
        stopRecording();
    m_recordingPath = m_dir->path() + QStringLiteral("/recording.raw");
    // The wait below takes a size above zero as the sign of a live recording, so bytes of an
    // earlier one must be gone.
    QFile::remove(m_recordingPath);
    m_recorder = std::make_unique<QProcess>();
    m_recorder->setProcessEnvironment(environment());
    m_recorder->setStandardOutputFile(m_recordingPath);
    m_recorder->start(program,
                      {QStringLiteral("--device=") + SinkName + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(SampleRate),
                       QStringLiteral("--channels=%1").arg(Channels), QStringLiteral("--latency-msec=20")});
    if (!m_recorder->waitForStarted(5000))
        return fail(QStringLiteral("parec does not start: ") + m_recorder->errorString());
    // The monitor of a running null sink delivers silence all the time: the
    // first bytes say the recording is live.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (m_recorder->state() != QProcess::Running)
            return fail(QStringLiteral("parec ended: ") + QString::fromLocal8Bit(m_recorder->readAllStandardError()));
        if (QFileInfo(m_recordingPath).size() > 0)
            return true;
        QThread::msleep(10);
    }
    return fail(QStringLiteral("parec records nothing"));
}

QByteArray PulseNullSink::stopRecording()
{
    if (!m_recorder)
        return {};
    terminate(m_recorder.get(), SIGINT);
    m_recorder.reset();
    QFile f(m_recordingPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

double PulseNullSink::recordedSeconds() const
{
    if (!m_recorder)
        return 0;
    // parec's output goes straight into the file, so its size is the time recorded: 88200 bytes at
    // 176400 bytes per second are 0.5 s.
    return double(QFileInfo(m_recordingPath).size()) / BytesPerSecond;
}

double recordingSeconds(const QByteArray &pcm, int sampleRate, int channels)
{
    return double(pcm.size()) / (2.0 * channels * sampleRate);
}

// Walks the recording in windows of a hundredth of a second, 441 frames at 44100 Hz, and joins
// loud windows into bursts. sampleRate must be at least 100, or the window would be zero frames
// long. An incomplete last frame is ignored.
QList<SoundBurst> findBursts(const QByteArray &pcm, int sampleRate, int channels, int threshold, double minGapSeconds)
{
    const qsizetype frames = pcm.size() / (2 * channels);
    const qsizetype window = sampleRate / 100;
    const auto *samples = reinterpret_cast<const uchar *>(pcm.constData());
    QList<SoundBurst> bursts;
    // Both are window numbers, not frames; -1 in burstStart means that no burst is open.
    qsizetype burstStart = -1;
    qsizetype lastLoud = -1;
    for (qsizetype w = 0; w * window < frames; ++w) {
        int peak = 0;
        const qsizetype end = qMin(frames, (w + 1) * window);
        for (qsizetype f = w * window; f < end; ++f) {
            for (int c = 0; c < channels; ++c) {
                const int v = qFromLittleEndian<qint16>(samples + 2 * (f * channels + c));
                peak = qMax(peak, std::abs(v));
            }
        }
        if (peak <= threshold)
            continue;
        // The silence runs from the end of the last loud window to the start of this one. With
        // windows 10 and 20 loud it is 9 windows or 0.09 s, which the default of 0.1 s bridges;
        // with 10 and 25 it is 0.14 s, and a new burst begins.
        const double gap = burstStart < 0 ? 0 : double(w * window - (lastLoud + 1) * window) / sampleRate;
        if (burstStart >= 0 && gap >= minGapSeconds) {
            bursts.append({double(burstStart * window) / sampleRate, double((lastLoud + 1) * window) / sampleRate});
            burstStart = -1;
        }
        if (burstStart < 0)
            burstStart = w;
        lastLoud = w;
    }
    if (burstStart >= 0)
        bursts.append(
            {double(burstStart * window) / sampleRate, double(qMin(frames, (lastLoud + 1) * window)) / sampleRate});
    return bursts;
}

QByteArray makeToneWav(double seconds, double frequency, double amplitude, int sampleRate)
{
    const int channels = 2;
    const quint32 frames = quint32(std::lround(seconds * sampleRate));
    const quint32 dataBytes = frames * channels * 2;
    QByteArray wav;
    wav.reserve(int(44 + dataBytes));
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: one second at 44100 Hz has 176400 data bytes, so
    // 176436 stands here and the file is 176444 bytes long.
    u32(36 + dataBytes);
    wav.append("WAVE", 4);
    wav.append("fmt ", 4);
    u32(16);
    u16(1); // PCM
    u16(channels);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    wav.append("data", 4);
    u32(dataBytes);
    // 220.5 frames at 44100 Hz. The gain rises from 0 at the first frame and falls to 1/220.5 at
    // the last.
    const double fade = 0.005 * sampleRate;
    for (quint32 i = 0; i < frames; ++i) {
        double gain = amplitude;
        if (i < fade)
            gain *= i / fade;
        else if (frames - i < fade)
            gain *= (frames - i) / fade;
        // The amplitude must stay within 0..1, or the product leaves the range of qint16.
        const auto v = qint16(std::lround(32767.0 * gain * std::sin(2.0 * M_PI * frequency * i / sampleRate)));
        for (int c = 0; c < channels; ++c)
            u16(quint16(v));
    }
    return wav;
}

} // namespace kv::test
