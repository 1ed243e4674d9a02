#include "alarmplayer.h"

#include "soundfile.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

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

void prepareMediaBackend()
{
    // Qt 6.4's GStreamer backend loses most of the first second of a sound
    // that stood prerolled until its first play, and now and then deadlocks
    // in setSource(); the ffmpeg backend plays the whole sound every time.
    // A backend named in QT_MEDIA_BACKEND is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // The ffmpeg backend writes a debug line at start; the player says
    // nothing on a normal run. Warnings still come through.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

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
    addButton(QStyle::SP_MediaPause, QStringLiteral("Pause"), [this] {
        if (m_player)
            m_player->pause();
    });
    addButton(QStyle::SP_MediaStop, QStringLiteral("Stop"), [this] {
        if (m_player)
            m_player->stop();
    });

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

void AlarmPlayer::createPlayer()
{
    // Made at the first activation rather than with the window: loading the
    // media backend takes several times as long as bringing the window up.
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error == QMediaPlayer::NoError || m_errorReported)
            return;
        m_errorReported = true;
        report(QStringLiteral("cannot play %1: %2").arg(m_soundFile, text.isEmpty() ? QStringLiteral("media error") : text));
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia && !m_errorReported) {
            m_errorReported = true;
            report(QStringLiteral("cannot play %1: not a playable sound file").arg(m_soundFile));
        }
    });
}

void AlarmPlayer::openSound()
{
    m_opened = false;
    m_errorReported = false;
    m_soundFile.clear();
    if (m_closing)
        return;
    if (!m_player)
        createPlayer();
    const std::optional<QString> found = locateSoundFile(m_programPath);
    if (!found) {
        m_player->setSource(QUrl());
        m_soundDevice.reset();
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
    // Given to the player as an open file: Qt 6.4's ffmpeg backend cannot
    // open a file URL whose path holds characters outside ASCII.
    auto file = std::make_unique<QFile>(m_soundFile);
    if (!file->open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot open %1: %2").arg(m_soundFile, file->errorString()));
        return;
    }
    if (m_output)
        m_output->setDevice(QMediaDevices::defaultAudioOutput());
    m_player->setSourceDevice(file.get(), QUrl::fromLocalFile(m_soundFile));
    m_soundDevice = std::move(file); // the one given before is no longer used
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
    if (!m_opened || !m_player || m_errorReported)
        return;
    // The media backend crashes when it plays with no output device (a
    // sound server that went away): stay silent instead.
    if (!hasOutputDevice()) {
        if (!m_deviceReported) {
            m_deviceReported = true;
            report(QStringLiteral("the sound output device went away"));
        }
        return;
    }
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState:
        // Still playing: let it run on. A sound that has hardly moved in a
        // whole tick is not playing but stuck: it starts afresh.
        if (m_player->position() - m_positionAtTick >= StuckBelowMs) {
            m_positionAtTick = m_player->position();
            return;
        }
        break;
    case QMediaPlayer::PausedState:
        // Paused from its own buttons: go on from where it stands.
        m_player->play();
        m_positionAtTick = m_player->position();
        return;
    case QMediaPlayer::StoppedState:
        if (m_player->mediaStatus() != QMediaPlayer::EndOfMedia) {
            // Opened and not played yet.
            m_player->play();
            m_positionAtTick = m_player->position();
            return;
        }
        break;
    }
    // Finished (or stuck): start again from the beginning.
    restartSound();
}

void AlarmPlayer::restartSound()
{
    // On a new player: Qt 6.4's ffmpeg backend, asked to play the same
    // player again after the end (rewound or reloaded), now and then stays
    // "playing" without a sound; a new player starts like the first one.
    // The backend is loaded by now, so this takes a few milliseconds.
    if (m_player)
        m_player->stop();
    delete m_player;
    delete m_output;
    createPlayer();
    auto file = std::make_unique<QFile>(m_soundFile);
    if (!file->open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot open %1: %2").arg(m_soundFile, file->errorString()));
        m_opened = false;
        return;
    }
    m_output->setDevice(QMediaDevices::defaultAudioOutput());
    m_player->setSourceDevice(file.get(), QUrl::fromLocalFile(m_soundFile));
    m_soundDevice = std::move(file);
    m_player->play();
    m_positionAtTick = 0;
}

void AlarmPlayer::tick()
{
    // A wave file's start position is always 0, so every tick plays and
    // counts. The tick that ends the player would start the sound only to
    // cut it off in the same moment, before any of it could be heard: it
    // closes without starting it.
    ++m_tickCount;
    if (m_trace && m_player) {
        std::fprintf(stderr, "alarm: tick %d, playback state %d, media status %d, position %lld of %lld ms\n",
                     m_tickCount, int(m_player->playbackState()), int(m_player->mediaStatus()),
                     static_cast<long long>(m_player->position()), static_cast<long long>(m_player->duration()));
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
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
        delete m_player;
    }
    delete m_output;
    m_soundDevice.reset();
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
