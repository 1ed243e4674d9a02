/*
 * Takes an exclusive flock on a data file by trying, pausing and trying again until the deadline.
 * A process-wide registry, keyed by device and inode, lets the holding thread enter again by
 * raising a count instead of locking anew. The constructor and unlock change the registry and the
 * counts under one mutex, and the last unlock releases the file.
 */
#include "common/filelock.h"

#include "common/filehelpers.h"
#include "common/textfile.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kv {

// One held lock, shared by the nested FileLock objects of its owner thread. The open descriptor
// keeps the inode from being reused, so key stays unique while the entry lives.
struct FileLock::Entry
{
    int fd = -1;
    int depth = 0;
    std::thread::id owner;
    std::pair<dev_t, ino_t> key;
};

namespace {

// The locks this process holds, by file identity, for re-entry.
std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::pair<dev_t, ino_t>, FileLock::Entry *> &registry()
{
    static std::map<std::pair<dev_t, ino_t>, FileLock::Entry *> r;
    return r;
}

std::atomic<quint64> g_busyRetries{0};

int openForLock(const QByteArray &path)
{
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A file this process may only read (or a read-only folder) can
        // still be locked; the write that follows reports its own error.
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    return fd;
}

bool sameFile(const QByteArray &path, const std::pair<dev_t, ino_t> &key)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && st.st_dev == key.first && st.st_ino == key.second;
}

} // namespace

FileLock::FileLock(const QString &path, int timeoutMs)
{
    const std::optional<QString> real = resolveSymbolicLinks(path, &m_error);
    if (!real)
        return;
    const QByteArray bytes = QFile::encodeName(*real);
    // A negative timeout becomes 0, which means a single try; QDeadlineTimer would take -1 as no
    // limit.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    auto pause = std::chrono::microseconds(100);

    for (;;) {
        const int fd = openForLock(bytes);
        if (fd < 0) {
            m_error = *real + QStringLiteral(": ") + errnoText(errno);
            return;
        }
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_error = *real + QStringLiteral(": not a regular file");
            ::close(fd);
            return;
        }
        const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
        {
            const std::lock_guard<std::mutex> guard(registryMutex());
            const auto held = registry().find(key);
            // The new descriptor would conflict with this thread's own lock, so it is closed and
            // the depth raised. An entry of another thread is passed over; the flock below then
            // fails and that caller waits.
            if (held != registry().end() && held->second->owner == std::this_thread::get_id()) {
                ::close(fd);
                ++held->second->depth;
                m_entry = held->second;
                return;
            }
            int r;
            do {
                // Non-blocking because the registry mutex is held: a blocking call would keep the
                // owner thread from reaching unlock.
                r = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (r != 0 && errno == EINTR);
            if (r == 0) {
                if (sameFile(bytes, key)) {
                    m_entry = new Entry{fd, 1, std::this_thread::get_id(), key};
                    registry().emplace(key, m_entry);
                    m_error.clear();
                    return;
                }
                // Replaced (or removed) while we waited: lock the file that
                // now has the name.
                ::flock(fd, LOCK_UN);
                ::close(fd);
                continue;
            }
            // Saved first, as close may change errno.
            const int e = errno;
            ::close(fd);
            if (e != EWOULDBLOCK) {
                m_error = *real + QStringLiteral(": ") + errnoText(e);
                return;
            }
        }
        g_busyRetries.fetch_add(1, std::memory_order_relaxed);
        if (deadline.hasExpired()) {
            m_error = *real
                      + QStringLiteral(": another program is writing this file (waited %1 s)")
                            .arg(double(timeoutMs) / 1000.0);
            return;
        }
        // Sleeps outside the mutex. The pause doubles from 100 microseconds through 3200 and then
        // stays at 5000. Each round opens the path again and so meets a file that was renamed into
        // place.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

quint64 FileLock::busyRetries()
{
    return g_busyRetries.load(std::memory_order_relaxed);
}

FileLock::~FileLock()
{
    unlock();
}

void FileLock::unlock()
{
    // Makes a second call harmless, such as the destructor's after an early release.
    if (!m_entry)
        return;
    const std::lock_guard<std::mutex> guard(registryMutex());
    if (--m_entry->depth == 0) {
        // Taken out while the mutex is held, so that no thread can find an entry about to be
        // deleted.
        registry().erase(m_entry->key);
        ::flock(m_entry->fd, LOCK_UN);
        ::close(m_entry->fd);
        delete m_entry;
    }
    m_entry = nullptr;
}

} // namespace kv
