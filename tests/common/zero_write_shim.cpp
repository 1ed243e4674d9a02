// Preloaded into a writer to make the file system answer a write with 0
// bytes written and no error, which a write loop must take as a failure
// rather than retry forever. Only writes into a file whose path ends with
// $KV_ZERO_WRITE_SUFFIX are answered so; every other write goes through.
// With $KV_SHORT_WRITE_BYTES set, the first such write writes that many
// bytes (a write that stops part-way, as on a failing disk) and only the
// later ones write nothing.

#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool answersZero(int fd)
{
    const char *suffix = std::getenv("KV_ZERO_WRITE_SUFFIX");
    if (!suffix || !*suffix)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const size_t len = std::strlen(suffix);
    return size_t(n) >= len && std::strcmp(path + n - len, suffix) == 0;
}

// The bytes the next matching write may still write; -1 once used up.
long shortWrite()
{
    static long left = [] {
        const char *v = std::getenv("KV_SHORT_WRITE_BYTES");
        return v && *v ? std::atol(v) : -1L;
    }();
    const long n = left;
    left = -1;
    return n;
}

template<typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buf, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (!answersZero(fd))
        return real(fd, buf, count);
    const long n = shortWrite();
    return n > 0 ? real(fd, buf, count < size_t(n) ? count : size_t(n)) : 0;
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    if (!answersZero(fd))
        return real(fd, buf, count, offset);
    const long n = shortWrite();
    return n > 0 ? real(fd, buf, count < size_t(n) ? count : size_t(n), offset) : 0;
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    if (!answersZero(fd))
        return real(fd, buf, count, offset);
    const long n = shortWrite();
    return n > 0 ? real(fd, buf, count < size_t(n) ? count : size_t(n), offset) : 0;
}
}
