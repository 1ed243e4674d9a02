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
    // The exit waits for a zero timer, so the paint event seen here is still delivered first.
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

class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *window, std::function<void()> work)
        : QObject(window)
        , m_window(window)
        , m_work(std::move(work))
    {
        qApp->installEventFilter(this);
        // Queued before the loop runs: by then a window that shows has had
        // its paint asked for; one that does not show gets none.
        QTimer::singleShot(0, this, [this] {
            if (!m_window->isVisible() || m_window->isMinimized())
                runSoon();
        });
        // A window that is covered whole gets no paint on a desktop without
        // a compositor: the work waits no longer than this.
        QTimer::singleShot(kLongestWaitMsecs, this, [this] { runSoon(); });
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget *>(o)->window() == m_window)
            runSoon();
        return false;
    }

private:
    static constexpr int kLongestWaitMsecs = 2000;

    // After the paint event has been handled and the picture flushed.
    void runSoon()
    {
        if (m_queued)
            return;
        m_queued = true;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            const std::function<void()> work = std::move(m_work);
            deleteLater();
            work();
        });
    }

    QWidget *m_window;
    std::function<void()> m_work;
    bool m_queued = false;
};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // The pair must exist before the handlers are installed, as they write to it. If it cannot be
    // made, both signals keep their previous action.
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

void RunAfterFirstPaint(QWidget *window, std::function<void()> work)
{
    new AfterFirstPaint(window, std::move(work));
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
