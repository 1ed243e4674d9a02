/*
 * Ends the process from a separate thread once a deadline passes. The first arm() starts that
 * thread; later calls change the shared state under the mutex and wake it to read that state
 * again.
 */
#include "watchdog.h"

#include <unistd.h>

namespace kv {

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_armed = false;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Watchdog::arm(Clock::time_point deadline, int exitCode)
{
    {
        std::lock_guard lock(m_mutex);
        m_deadline = deadline;
        m_exitCode = exitCode;
        m_armed = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

void Watchdog::disarm()
{
    {
        std::lock_guard lock(m_mutex);
        m_armed = false;
    }
    m_changed.notify_all();
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_quit)
            return;
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        // arm() may move the deadline between the timeout and regaining the mutex, so the clock is
        // checked against the current one.
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed && !m_quit
            && Clock::now() >= m_deadline) {
            static const char message[] = "alarm: the sound system did not respond; ending\n";
            // write() and _exit() avoid stdio locks and exit handlers, which a hung thread could
            // block.
            [[maybe_unused]] const auto n = ::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(m_exitCode);
        }
    }
}

} // namespace kv
