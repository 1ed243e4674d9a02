// Preloaded into a program: notes every ICU converter it opens, by name, one
// line each, in the file named by KV_CONVERTER_LOG, and opens it as asked.
// The first line, "(preloaded)", shows that the program ran with it. ICU's
// header gives the function its versioned name.

#include <unicode/ucnv.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define KV_NAME_TEXT2(x) #x
#define KV_NAME_TEXT(x) KV_NAME_TEXT2(x)

namespace {

void note(const char *text)
{
    const char *log = std::getenv("KV_CONVERTER_LOG");
    if (!log)
        return;
    char line[256];
    const std::size_t n = std::min(std::strlen(text), sizeof line - 1);
    std::memcpy(line, text, n);
    line[n] = '\n';
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::write(fd, line, n + 1) < 0) { }
        ::close(fd);
    }
}

[[gnu::constructor]] void preloaded()
{
    note("(preloaded)");
}

} // namespace

extern "C" UConverter *ucnv_open(const char *name, UErrorCode *err)
{
    note(name ? name : "(default)");
    using Open = UConverter *(*)(const char *, UErrorCode *);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, KV_NAME_TEXT(ucnv_open)));
    return real(name, err);
}
