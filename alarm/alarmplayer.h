#pragma once
// The alarm player's window: it lies off the screen, opens the sound file
// named after the program when it comes up, plays it at every tick of Timer1
// at which it is not still playing, and closes after the repeat limit.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>

namespace kv {

class AlarmPlayer : public QWidget
{
    Q_OBJECT
public:
    // programPath: the player's own full path, from which the sound file's
    // name comes; arguments: the command line after the program path.
    AlarmPlayer(const QString &programPath, const QStringList &arguments, QWidget *parent = nullptr);
    ~AlarmPlayer() override;

    int tickCount() const { return m_tickCount; }
    int repeatLimit() const { return m_repeatLimit; }
    // The sound file opened at the last activation; empty when none was.
    QString soundFile() const { return m_soundFile; }
    // The output of the sound now playing (or paused, or at its end); none
    // before the first play and after the close.
    QAudioSink *audioSink() const { return m_sink; }
    QTimer *timer() { return &m_timer; }

    // The activation steps: open the sound file, read the repeat limit,
    // enable Timer1. They run right after the window is first shown and
    // again whenever the window becomes active after having lost the focus.
    void activate();
    // One tick of Timer1.
    void tick();

signals:
    // The activation steps have run.
    void activated();
    // The player expects to have ended within ms milliseconds from now (so
    // that a guard can end a process whose media backend hangs).
    void expectedEndIn(int ms);
    // A problem that the player also wrote on standard error.
    void problemReported(const QString &text);

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    static bool hasOutputDevice();
    void openSound();
    void play();
    void pause();
    void stop();
    void startSound();
    void releaseSink();
    void report(const QString &text);
    void releasePlayer();
    void scheduleActivation();

    QString m_programPath;
    QStringList m_arguments;
    QString m_soundFile;
    QAudioFormat m_format;
    QByteArray m_samples;
    QBuffer m_source;
    QPointer<QAudioSink> m_sink;
    QWidget *m_mediaPlayer1 = nullptr;
    QTimer m_timer;
    int m_tickCount = 0;
    int m_repeatLimit = 0;
    qint64 m_processedAtTick = 0; // microseconds of sound handed out at the last tick
    bool m_activatedSinceFocus = false;
    bool m_activationQueued = false;
    bool m_opened = false;
    bool m_deviceReported = false;
    bool m_outputReported = false; // a failed output said once per open
    bool m_trace = false;
    bool m_closing = false;
};

} // namespace kv
