#pragma once
// What every benchmark of the program shares: timing, cold files, an
// operation measured beside its floor in the same loop, and the targets
// that make the program exit non-zero when one is missed.
//
//     kv::bench::Report report;
//     report.add("find last, 60,000 records, cold", kv::bench::paired(
//         15, [&] { dropFromCache(path); },          // before each side, untimed
//         [&] { FindLastRecord(path, day); },         // the operation
//         [&] { readInPieces(path); }), 2.0);          // its floor
//     return report.exitCode();

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kv::bench {

using SteadyClock = std::chrono::steady_clock;

// The fewest rounds of a paired measure: fewer let one slow moment of the
// machine decide the median.
inline constexpr int kMinPairs = 15;

// The machine's load, printed beside the figures it weighs on.
inline void printLoad()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load (1, 5, 15 min): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fflush(stdout);
}

template<typename F> double timeIt(F &&f)
{
    const auto t = SteadyClock::now();
    f();
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Drops a file's pages from the page cache (synced first, so that every
// page is clean and goes): the next read is cold, as the first read after
// a start of the machine.
inline void dropFromCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The least that reading a whole file can cost: one pass of read() in
// 256 KB pieces into a small buffer. Returns the bytes read.
inline qint64 readInPieces(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::unique_ptr<char[]> buf(new char[256000]);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.get(), 256000);
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

// The least that listing the entries of a text file can cost: the file
// read once into memory and every byte of it looked at once, 16 at a time,
// for the line ends (an entry starts a line). Returns the line ends found.
inline qint64 readAndFindLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    const QByteArray bytes = f.readAll();
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qint64 lines = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        // Up to 255 steps counted in bytes, then summed.
        __m128i counts = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
            counts
                = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), lf));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < n; ++i)
        lines += p[i] == '\n';
    return lines;
}

// Pushes everything out of the processor's caches (a write to every line
// of a buffer twice the size of the last-level cache): what a second run of
// an operation finds there is what its first left, which a small file
// leaves whole and a large one does not. Called before each side of a
// comparison of sizes, untimed, it lets both start as an action after
// other work does, from the page cache but not from the processor's.
inline void evictCpuCaches()
{
    static std::vector<char> junk = [] {
        const long l3 = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
        return std::vector<char>(std::size_t(std::max<long>(l3 > 0 ? 2 * l3 : 0, 64L << 20)));
    }();
    for (std::size_t i = 0; i < junk.size(); i += 64)
        junk[i] = char(junk[i] + 1);
}

// The least that reading one record can cost: the file opened, size bytes
// read at offset, the file closed. Returns the bytes read.
inline qint64 readOneRecord(const QString &path, qint64 offset, int size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[4096];
    const ssize_t n = ::pread(fd, buf, std::min<std::size_t>(sizeof buf, std::size_t(size)), off_t(offset));
    ::close(fd);
    return n > 0 ? qint64(n) : 0;
}

// A small file of size bytes beside path, written, synced and removed: what
// a write that a kill cannot tear first puts down (a journal, an intent).
inline bool syncedSideFile(const QString &path, qsizetype size)
{
    const QByteArray side = QFile::encodeName(path + QStringLiteral(".floor"));
    const int fd = ::open(side.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes(size, 'j');
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fdatasync(fd) == 0;
    ::close(fd);
    ::unlink(side.constData());
    return ok;
}

// The least an overwrite of bytes at each offset that a kill cannot tear
// costs: the old and new bytes put down beside the file and synced, then
// the bytes written in place and the file synced.
inline bool overwriteSynced(const QString &path, const std::vector<qint64> &offsets, const QByteArray &bytes)
{
    if (!syncedSideFile(path, 2 * bytes.size() * qsizetype(offsets.size())))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (qint64 offset : offsets)
        ok = ok && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(offset)) == bytes.size();
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes a file as a whole-file save does: a new file beside it, synced,
// renamed over the old one, the directory synced.
inline bool replaceSynced(const QString &path, const QByteArray &bytes)
{
    const QString tmp = path + QStringLiteral(".floor");
    const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return done == bytes.size();
}

struct Paired
{
    double op = 0; // median seconds of the operation
    double floor = 0; // median seconds of its floor
    double ratio = 0; // median of the rounds' own ratios
};

// An operation beside its floor, both in every round, in turns (which goes
// first alternates), each after prepare (untimed): a load on the machine
// falls on both alike.
template<typename Prepare, typename Op, typename Floor>
Paired paired(int rounds, Prepare &&prepare, Op &&op, Floor &&floor)
{
    rounds = std::max(rounds, kMinPairs);
    std::vector<double> ops, floors, ratios;
    // One round unmeasured: the code and the allocator warm.
    prepare();
    op();
    prepare();
    floor();
    for (int r = 0; r < rounds; ++r) {
        double o = 0, f = 0;
        if (r % 2) {
            prepare();
            f = timeIt(floor);
            prepare();
            o = timeIt(op);
        } else {
            prepare();
            o = timeIt(op);
            prepare();
            f = timeIt(floor);
        }
        ops.push_back(o);
        floors.push_back(f);
        ratios.push_back(f > 0 ? o / f : 0);
    }
    return {median(ops), median(floors), median(ratios)};
}

// What an operation adds on the large data to the same on no data, beside
// the floor of what the large data adds (reading its files), all three in
// every round, in turns: op and base each after prepare (untimed). The
// ratio of a round is (op - base) / floor.
template<typename Prepare, typename Op, typename Base, typename Floor>
Paired pairedBeyond(int rounds, Prepare &&prepare, Op &&op, Base &&base, Floor &&floor)
{
    rounds = std::max(rounds, kMinPairs);
    std::vector<double> added, floors, ratios;
    prepare();
    op();
    prepare();
    base();
    floor();
    for (int r = 0; r < rounds; ++r) {
        double o = 0, b = 0, f = 0;
        const auto timeOp = [&] {
            prepare();
            o = timeIt(op);
        };
        const auto timeBase = [&] {
            prepare();
            b = timeIt(base);
        };
        switch (r % 3) {
        case 0:
            timeOp();
            timeBase();
            f = timeIt(floor);
            break;
        case 1:
            f = timeIt(floor);
            timeOp();
            timeBase();
            break;
        default:
            timeBase();
            f = timeIt(floor);
            timeOp();
            break;
        }
        const double a = std::max(0.0, o - b);
        added.push_back(a);
        floors.push_back(f);
        ratios.push_back(f > 0 ? a / f : 0);
    }
    return {median(added), median(floors), median(ratios)};
}

// The same for operations that time themselves (a process to a line it
// prints): op and floor return seconds, or a negative value on failure.
template<typename Op, typename Floor> Paired pairedTimings(int rounds, Op &&op, Floor &&floor)
{
    rounds = std::max(rounds, kMinPairs);
    std::vector<double> ops, floors, ratios;
    op();
    floor();
    for (int r = 0; r < rounds; ++r) {
        double o, f;
        if (r % 2) {
            f = floor();
            o = op();
        } else {
            o = op();
            f = floor();
        }
        if (o < 0 || f <= 0)
            return {-1, -1, 1e9};
        ops.push_back(o);
        floors.push_back(f);
        ratios.push_back(o / f);
    }
    return {median(ops), median(floors), median(ratios)};
}

// The targets of one benchmark program: each line says ok or MISS; the
// exit code is 1 when any was missed.
class Report
{
public:
    Report() { printLoad(); }
    void add(const std::string &name, const Paired &p, double target, const char *floorName = "floor")
    {
        const bool miss = p.ratio > target;
        m_missed |= miss;
        std::printf("%s %-52s %9.3f ms  %s %9.3f ms  %5.2fx (target <= %.1fx)\n", miss ? "MISS" : "ok  ", name.c_str(),
                    p.op * 1e3, floorName, p.floor * 1e3, p.ratio, target);
        std::fflush(stdout);
    }
    // A plain limit on a value (milliseconds, megabytes).
    void limit(const std::string &name, double value, double max, const char *unit)
    {
        const bool miss = value > max;
        m_missed |= miss;
        std::printf("%s %-52s %9.2f %s (target <= %.1f %s)\n", miss ? "MISS" : "ok  ", name.c_str(), value, unit, max,
                    unit);
        std::fflush(stdout);
    }
    void info(const std::string &name, const Paired &p, const char *floorName = "floor")
    {
        std::printf("info %-52s %9.3f ms  %s %9.3f ms  %5.2fx\n", name.c_str(), p.op * 1e3, floorName, p.floor * 1e3,
                    p.ratio);
        std::fflush(stdout);
    }
    bool missed() const { return m_missed; }
    int exitCode() const { return m_missed ? 1 : 0; }

private:
    bool m_missed = false;
};

} // namespace kv::bench
