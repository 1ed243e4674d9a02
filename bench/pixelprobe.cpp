// Input to pixels: starts a program on an X display, waits for its window
// (by title) to settle, then, round after round, sends keys through XTest
// and polls the window's pixels until they stop changing. A round's time
// runs from the key to the last change of the pixels. Prints one line:
//     median_ms=<m> rounds=<n> width=<w> height=<h>   (the window's last size)
// and exits 1 when the window never came or a key changed nothing.
//
// Usage: pixelprobe TITLE ROUNDS [--restart] [--click X,Y:H] [--below H] STEPS... -- PROGRAM ARGS...
//   STEPS     key names of XStringToKeysym, "ctrl+Right" for a modifier,
//             or "click:X,Y"; the rounds take them in turn; a step written
//             "~step" is waited for but not measured
//   --below   Y of the clicks counts from the window's height less H
//   --click   one left click at X,Y of the window (Y below the menu bar:
//             the window's height less HEIGHT given as Y:HEIGHT) before
//             the rounds
//   --restart a new process for every round (for an action that shows the
//             same pixels when repeated)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

Window findByTitle(Display *d, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
                return w;
        }
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = findByTitle(d, kids[i], title);
    if (kids)
        XFree(kids);
    return found;
}

std::vector<char> grab(Display *d, Window w, int width, int height)
{
    XImage *img = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img)
        return {};
    std::vector<char> out(img->data, img->data + std::size_t(img->bytes_per_line) * std::size_t(img->height));
    XDestroyImage(img);
    return out;
}

// The width in pixels of the columns in which two grabs differ (0 when
// they are the same).
int changedWidth(const std::vector<char> &a, const std::vector<char> &b, int width, int height)
{
    if (a.size() != b.size() || height <= 0)
        return a == b ? 0 : width;
    const std::size_t line = a.size() / std::size_t(height);
    const int bytesPerPixel = std::max<int>(1, int(line / std::size_t(std::max(width, 1))));
    int left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const char *pa = a.data() + std::size_t(y) * line;
        const char *pb = b.data() + std::size_t(y) * line;
        if (std::memcmp(pa, pb, line) == 0)
            continue;
        for (int x = 0; x < width; ++x) {
            if (std::memcmp(pa + x * bytesPerPixel, pb + x * bytesPerPixel, std::size_t(bytesPerPixel)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0 : right - left + 1;
}

// Polls until the pixels have not changed for settleMs; returns the time
// of the last change after start (or -1 when nothing changed in timeoutMs).
// A change no wider than a text caret is its blinking, not the answer to
// the key: it is not counted.
double waitForPixels(Display *d, Window w, int width, int height, const std::vector<char> &before,
                     Clock::time_point start, double settleMs, double timeoutMs)
{
    std::vector<char> last = before;
    double lastChange = -1;
    for (;;) {
        std::vector<char> now = grab(d, w, width, height);
        const double t = msSince(start);
        if (now != last) {
            if (changedWidth(now, last, width, height) > 2)
                lastChange = t;
            last.swap(now);
        }
        if (lastChange >= 0 && t - lastChange >= settleMs)
            return lastChange;
        if (lastChange < 0 && t >= timeoutMs)
            return -1;
    }
}

void sendKey(Display *d, const std::string &spec)
{
    std::string name = spec;
    KeyCode mod = 0;
    if (name.rfind("ctrl+", 0) == 0) {
        mod = XKeysymToKeycode(d, XK_Control_L);
        name = name.substr(5);
    }
    const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (mod)
        XTestFakeKeyEvent(d, mod, True, 0);
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    if (mod)
        XTestFakeKeyEvent(d, mod, False, 0);
    XFlush(d);
}

struct Program
{
    pid_t pid = -1;
    ~Program() { stop(); }
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

bool startProgram(Program &p, char **argv)
{
    return posix_spawn(&p.pid, argv[0], nullptr, nullptr, argv, environ) == 0;
}

struct Target
{
    Window window = 0;
    int width = 0;
    int height = 0;
};

bool waitForWindow(Display *d, const char *title, Target &t)
{
    const auto start = Clock::now();
    while (msSince(start) < 20000) {
        t.window = findByTitle(d, DefaultRootWindow(d), title);
        if (t.window) {
            XWindowAttributes a;
            XGetWindowAttributes(d, t.window, &a);
            t.width = a.width;
            t.height = a.height;
            // Settled: the same pixels for 300 ms.
            waitForPixels(d, t.window, t.width, t.height, {}, Clock::now(), 300, 5000);
            XSetInputFocus(d, t.window, RevertToParent, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The window's size now: a click may have widened it (the weekly view
// opens beside the month), and the grabs must cover all of it.
void remeasure(Display *d, Target &t)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(d, t.window, &a)) {
        t.width = a.width;
        t.height = a.height;
    }
}

void click(Display *d, const Target &t, int x, int y)
{
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, t.window, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, -1, rx, ry, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: pixelprobe TITLE ROUNDS [--restart] [--click X,Y:H] KEYS... -- PROGRAM ARGS...\n");
        return 2;
    }
    const char *title = argv[1];
    const int rounds = std::atoi(argv[2]);
    bool restart = false;
    int clickX = -1, clickY = -1, clickBelow = 0;
    std::vector<std::string> keys;
    int i = 3;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--restart") == 0)
            restart = true;
        else if (std::strcmp(argv[i], "--click") == 0 && i + 1 < argc)
            std::sscanf(argv[++i], "%d,%d:%d", &clickX, &clickY, &clickBelow);
        else if (std::strcmp(argv[i], "--below") == 0 && i + 1 < argc)
            clickBelow = std::atoi(argv[++i]);
        else
            keys.emplace_back(argv[i]);
    }
    if (i + 1 >= argc || keys.empty())
        return 2;
    char **program = argv + i + 1;

    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "pixelprobe: no X display\n");
        return 1;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) {
        std::fprintf(stderr, "pixelprobe: the display has no XTest\n");
        return 1;
    }

    Program p;
    Target t;
    const auto prepare = [&]() {
        p.stop();
        if (!startProgram(p, program) || !waitForWindow(d, title, t))
            return false;
        if (clickX >= 0) {
            // Y counts from the top of the client area below the menu bar:
            // the window's height less the designed height of the panels.
            click(d, t, clickX, clickY + (clickBelow > 0 ? t.height - clickBelow : 0));
            waitForPixels(d, t.window, t.width, t.height, grab(d, t.window, t.width, t.height), Clock::now(), 200, 500);
            XSync(d, False);
            remeasure(d, t);
            // Settled again at the new size.
            waitForPixels(d, t.window, t.width, t.height, grab(d, t.window, t.width, t.height), Clock::now(), 200, 500);
        }
        return true;
    };
    if (!prepare()) {
        std::fprintf(stderr, "pixelprobe: no window titled %s\n", title);
        return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        if (restart && r > 0 && !prepare())
            return 1;
        std::string step = keys[std::size_t(r) % keys.size()];
        // "~step": done and waited for, not measured (it brings the window
        // back for the next measured step).
        const bool measured = step[0] != '~';
        if (!measured)
            step = step.substr(1);
        remeasure(d, t);
        const std::vector<char> before = grab(d, t.window, t.width, t.height);
        const auto start = Clock::now();
        int cx = 0, cy = 0;
        if (std::sscanf(step.c_str(), "click:%d,%d", &cx, &cy) == 2)
            click(d, t, cx, cy + (clickBelow > 0 ? t.height - clickBelow : 0));
        else
            sendKey(d, step);
        const double ms = waitForPixels(d, t.window, t.width, t.height, before, start, 150, 3000);
        if (ms < 0) {
            std::fprintf(stderr, "pixelprobe: %s changed nothing\n", step.c_str());
            return 1;
        }
        if (measured)
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    if (times.empty())
        return 1;
    std::printf("median_ms=%.2f rounds=%d width=%d height=%d\n", times[times.size() / 2], int(times.size()), t.width,
                t.height);
    XCloseDisplay(d);
    return 0;
}
