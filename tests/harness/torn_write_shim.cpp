// Preloaded into a writer to kill it between two pages of one write, as a
// SIGKILL can (the kernel stops a write at a page boundary when a fatal
// signal is pending), but every time rather than by chance: a write into
// a file under $KV_TORN_WRITE_DIR that crosses a 4 KiB boundary writes up
// to the boundary and the process is killed there. $KV_TORN_WRITE_SKIP
// lets that many such writes through first, so that a test can cut a
// writer at each of its writes in turn.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr off_t kPage = 4096;

bool watched(int fd)
{
    const char *dir = std::getenv("KV_TORN_WRITE_DIR");
    if (!dir || !*dir)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return std::strncmp(path, dir, std::strlen(dir)) == 0;
}

// How many bytes of a write at offset may go before the cut: all of them
// (-1) when the write crosses no boundary or is let through.
ssize_t cutAt(int fd, off_t offset, size_t size)
{
    if (size < 2 || offset < 0 || !watched(fd))
        return -1;
    const off_t boundary = (offset / kPage + 1) * kPage;
    if (off_t(offset + size) <= boundary)
        return -1;
    static long skip = [] {
        const char *v = std::getenv("KV_TORN_WRITE_SKIP");
        return v ? std::atol(v) : 0L;
    }();
    if (skip-- > 0)
        return -1;
    return ssize_t(boundary - offset);
}

template<typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

[[noreturn]] void die()
{
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

} // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    off_t offset = -1;
    if (count > 1) {
        const int flags = ::fcntl(fd, F_GETFL);
        struct stat st;
        if (flags >= 0 && (flags & O_APPEND) && ::fstat(fd, &st) == 0)
            offset = st.st_size;
        else
            offset = ::lseek(fd, 0, SEEK_CUR);
    }
    const ssize_t cut = offset >= 0 ? cutAt(fd, offset, count) : -1;
    if (cut < 0)
        return real(fd, buf, count);
    real(fd, buf, size_t(cut));
    die();
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    const ssize_t cut = cutAt(fd, offset, count);
    if (cut < 0)
        return real(fd, buf, count, offset);
    real(fd, buf, size_t(cut), offset);
    die();
}

extern "C" ssize_t pwrite64(int fd, const void *buf, size_t count, off_t offset)
{
    return pwrite(fd, buf, count, offset);
}
