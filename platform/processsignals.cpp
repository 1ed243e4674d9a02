#include "platform/processsignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

class FirstPaintExit : public QObject
{
public:
    explicit FirstPaintExit(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A window whose children cover it whole gets no paint of its own.
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget *>(o)->window() == m_window)
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        emit received();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() = default;

void ExitAfterFirstPaint(QWidget *window)
{
    new FirstPaintExit(window);
}

void ReportStartedWhenRunning()
{
    // Queued before the event loop runs: it fires once the start's work is
    // done and the loop serves events.
    QTimer::singleShot(0, [] {
        static const char line[] = "started\n";
        [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line, sizeof line - 1);
    });
}

} // namespace kv
