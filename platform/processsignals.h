#pragma once
// What the system tells a running program from outside: SIGTERM and SIGHUP
// (the system shutting down, the terminal going away), brought onto the
// event loop, where the program's normal exit can run.

#include <QObject>

#include <functional>

class QSocketNotifier;
class QWidget;

namespace kv {

// One per process, made before the event loop starts: from then on SIGTERM
// and SIGHUP no longer end the process but emit received() on the event
// loop.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};

// For the start-up benchmarks: ends the process, without any exit sequence,
// right after the first paint of window or of any widget on it.
void ExitAfterFirstPaint(QWidget *window);

// Runs work that can wait until the window is on the screen (writing the
// login entry, reaching the session bus): once, on the event loop, right
// after the first paint of window or of a widget on it. Where the window
// does not paint at start (hidden, minimized), the work runs as soon as the
// event loop serves events; it never runs when window is gone first.
void RunAfterFirstPaint(QWidget *window, std::function<void()> work);

// For tests of the running program: writes the line "started" to stderr
// once the start is done and the event loop runs, so that a test waits for
// the program to be up instead of sleeping a while.
void ReportStartedWhenRunning();

} // namespace kv
