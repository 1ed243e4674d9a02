#include "alarmplayer.h"

#include "soundfile.h"
#include "wavsound.h"

#include <QAudioDevice>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

#include <cstdio>

namespace kv {

namespace {
constexpr int TickInterval = 1000;
// A playing sound moves on by about a tick's length between two ticks.
constexpr qint64 StuckBelowMs = 250;
// How long after its expected end the player may take before the guard
// ends it: slow machines and a busy sound server get some room.
int graceMs(int remainingTicks)
{
    return 3000 + remainingTicks * TickInterval / 10;
}
} // namespace

AlarmPlayer::AlarmPlayer(const QString &programPath, const QStringList &arguments, QWidget *parent)
    : QWidget(parent)
    , m_programPath(programPath)
    , m_arguments(arguments)
    , m_trace(qEnvironmentVariableIntValue("KV_ALARM_TRACE") != 0)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ALARM"));
    // The player must not take the keyboard from the alarm window of the
    // main program that starts it (that window closes on Enter, Esc, Space).
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Nobody is to see the window: a window manager would pull a window
    // placed off the screen back on, frame it and give it a task bar
    // button. Shown, it runs its activation; it is never mapped.
    setAttribute(Qt::WA_DontShowOnScreen);
    // Left edge -300: the 289 pixels wide window lies left of the screen.
    setGeometry(-300, 543, 289, 109);

    // The media player's own buttons; nobody sees them while the window is
    // off the screen, but a window manager that pulls it back shows a
    // working player.
    m_mediaPlayer1 = new QWidget(this);
    m_mediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    m_mediaPlayer1->setGeometry(13, 9, 253, 30);
    auto *row = new QHBoxLayout(m_mediaPlayer1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    const auto addButton = [&](QStyle::StandardPixmap icon, const QString &name, auto action) {
        auto *b = new QToolButton(m_mediaPlayer1);
        b->setObjectName(name);
        b->setAccessibleName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(b, &QToolButton::clicked, this, action);
        row->addWidget(b);
    };
    addButton(QStyle::SP_MediaPlay, QStringLiteral("Play"), [this] { play(); });
    addButton(QStyle::SP_MediaPause, QStringLiteral("Pause"), [this] { pause(); });
    addButton(QStyle::SP_MediaStop, QStringLiteral("Stop"), [this] { stop(); });

    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setInterval(TickInterval);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AlarmPlayer::tick);
}

AlarmPlayer::~AlarmPlayer()
{
    releasePlayer();
}

void AlarmPlayer::report(const QString &text)
{
    const QByteArray line = QStringLiteral("alarm: %1\n").arg(text).toLocal8Bit();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    emit problemReported(text);
}

void AlarmPlayer::openSound()
{
    m_opened = false;
    m_soundFile.clear();
    if (m_closing)
        return;
    const std::optional<QString> found = locateSoundFile(m_programPath);
    if (!found) {
        releaseSink();
        m_samples.clear();
        report(QStringLiteral("sound file not found: %1").arg(soundFileNameFor(m_programPath)));
        return;
    }
    m_soundFile = *found;
    if (!hasOutputDevice()) {
        m_deviceReported = true;
        report(QStringLiteral("no sound output device (is a sound server such as PulseAudio or PipeWire running?)"));
        return;
    }
    m_deviceReported = false;
    m_outputReported = false;
    // The sound is read whole once; every play hands out the same bytes.
    QString why;
    std::optional<WavSound> sound = readWavSound(m_soundFile, &why);
    if (!sound) {
        report(QStringLiteral("cannot play %1: %2").arg(m_soundFile, why));
        return;
    }
    // Opening the file again stops what plays, as the first open stood:
    // the next tick plays it from the start.
    releaseSink();
    m_format = sound->format;
    m_samples = std::move(sound->samples);
    m_opened = true;
}

void AlarmPlayer::activate()
{
    m_activatedSinceFocus = true;
    if (m_trace) {
        std::fputs("alarm: activated\n", stderr);
        std::fflush(stderr);
    }
    openSound();
    const RepeatLimit limit = repeatLimitFromArguments(m_arguments);
    m_repeatLimit = limit.value;
    if (!limit.error.isEmpty())
        report(limit.error);
    if (!m_timer.isActive())
        m_timer.start();
    const int remaining = qMax(0, m_repeatLimit + 1 - m_tickCount);
    emit expectedEndIn(remaining * TickInterval + graceMs(remaining));
    if (m_trace) {
        std::fputs("alarm: sound opened\n", stderr);
        std::fflush(stderr);
    }
    emit activated();
}

bool AlarmPlayer::hasOutputDevice()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

void AlarmPlayer::play()
{
    if (!m_opened)
        return;
    // A stream opened with no output device (a sound server that went
    // away) never plays: stay silent and say so once.
    if (!hasOutputDevice()) {
        if (!m_deviceReported) {
            m_deviceReported = true;
            report(QStringLiteral("the sound output device went away"));
        }
        return;
    }
    if (m_sink) {
        switch (m_sink->state()) {
        case QAudio::ActiveState:
            // Still playing: let it run on. A sound that has hardly moved
            // in a whole tick is not playing but stuck: it starts afresh.
            if (m_sink->processedUSecs() - m_processedAtTick >= StuckBelowMs * 1000) {
                m_processedAtTick = m_sink->processedUSecs();
                return;
            }
            break;
        case QAudio::SuspendedState:
            // Paused from its own buttons: go on from where it stands.
            m_sink->resume();
            m_processedAtTick = m_sink->processedUSecs();
            return;
        case QAudio::IdleState: // every sample handed out: at its end
        case QAudio::StoppedState: // stopped from its buttons, or failed
            break;
        }
    }
    startSound();
}

void AlarmPlayer::pause()
{
    if (m_sink && m_sink->state() == QAudio::ActiveState)
        m_sink->suspend();
}

void AlarmPlayer::stop()
{
    if (m_sink)
        m_sink->stop();
}

void AlarmPlayer::startSound()
{
    // A new stream for every play from the start: the sound server gives
    // it a fresh buffer, so nothing of the last play's end stands in front.
    releaseSink();
    m_sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), m_format, this);
    connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || !m_sink || m_closing || m_outputReported)
            return;
        const QAudio::Error error = m_sink->error();
        if (error == QAudio::NoError || error == QAudio::UnderrunError)
            return;
        // Said once: every later tick would try again and fail alike.
        m_outputReported = true;
        report(QStringLiteral("cannot play %1: the sound output failed (error %2)").arg(m_soundFile).arg(int(error)));
    });
    m_source.close();
    m_source.setData(m_samples);
    m_source.open(QIODevice::ReadOnly);
    m_sink->start(&m_source);
    m_processedAtTick = 0;
}

void AlarmPlayer::releaseSink()
{
    if (m_sink) {
        m_sink->stop();
        delete m_sink;
    }
    m_source.close();
}

void AlarmPlayer::tick()
{
    // A wave file's start position is always 0, so every tick plays and
    // counts. The tick that ends the player would start the sound only to
    // cut it off in the same moment, before any of it could be heard: it
    // closes without starting it.
    ++m_tickCount;
    if (m_trace && m_sink) {
        std::fprintf(stderr, "alarm: tick %d, output state %d, %lld ms handed out\n", m_tickCount, int(m_sink->state()),
                     static_cast<long long>(m_sink->processedUSecs() / 1000));
        std::fflush(stderr);
    }
    if (m_tickCount > m_repeatLimit) {
        m_timer.stop();
        close();
        return;
    }
    play();
}

void AlarmPlayer::releasePlayer()
{
    m_closing = true;
    // Stopped and released before the program quits: a stream still open
    // when the process ends can make libpulse abort at exit.
    releaseSink();
    m_opened = false;
}

void AlarmPlayer::scheduleActivation()
{
    if (m_activationQueued)
        return;
    m_activationQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_activationQueued = false;
            if (!m_activatedSinceFocus && isVisible())
                activate();
        },
        Qt::QueuedConnection);
}

void AlarmPlayer::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Without a window manager, and off the screen, the window never becomes
    // active: showing it counts as its activation.
    if (!e->spontaneous())
        scheduleActivation();
}

bool AlarmPlayer::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (!m_activatedSinceFocus)
            activate();
        break;
    case QEvent::WindowDeactivate:
        m_activatedSinceFocus = false;
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void AlarmPlayer::closeEvent(QCloseEvent *e)
{
    m_timer.stop();
    releasePlayer();
    if (m_trace) {
        std::fputs("alarm: closed\n", stderr);
        std::fflush(stderr);
    }
    emit expectedEndIn(graceMs(0));
    QWidget::closeEvent(e);
}

} // namespace kv
