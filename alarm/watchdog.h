#pragma once
// A last resort against a media backend that blocks the event loop: when the
// deadline passes, the process ends from a thread of its own.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv {

class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // Sets (or moves) the moment at which the process is ended with
    // exitCode unless disarm() comes first.
    void arm(Clock::time_point deadline, int exitCode = 2);
    void disarm();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    Clock::time_point m_deadline{};
    int m_exitCode = 2;
    bool m_armed = false;
    bool m_quit = false;
};

} // namespace kv
