// The postal-code look-up as the address editor makes its first one: in a
// fresh process, the table found, opened, mapped and checked, then one code
// to its towns (with what they share, for the fill) or one address to its
// codes. Each round starts a new process of this program that times its own
// look-up, with the table dropped from the page cache (as after a start of
// the machine) and with the table in it (a second start of the editor).
// The floor, in the same rounds: a fresh process that opens the same file
// and reads its first page and one page of its body.
// Targets: the shipped table <= 3 MB; the first look-up in a fresh process,
// code to towns (what typing a code in 〒 does) and address to codes (F4 in
// 〒), <= 1 ms with the table in the page cache. With the table dropped from
// the cache the time is the disk's, against the floor of two cold reads:
// the code's look-up (four reads: the header's page, the directory in one
// piece, an entry, a town) within 6 x, the address's (the header, the
// directory, then a few pages of its city's run of the index, entries and
// towns) within 10 x.
// Exits 1 when a target is missed.

#include "bench/benchcheck.h"
#include "common/directories.h"
#include "common/postalcodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace kv;

namespace {

// Codes and addresses from the data: one town, a town with a note, dozens
// of towns, two prefectures; a town, a town of several codes, no
// prefecture.
const char16_t *const kCodes[] = {u"1000001", u"1000004", u"4520961", u"4980000", u"0287915", u"1006501"};
const char16_t *const kAddresses[] = {u"東京都千代田区千代田１－１", u"東京都港区芝3-5-1", u"府中市宮西町２丁目",
                                      u"岩手県九戸郡洋野町種市第２３地割", u"北海道札幌市中央区北一条西２丁目"};

int child(const QString &dir, const QString &what, int n)
{
    setProgramDirectory(dir);
    double seconds = 0;
    int found = 0;
    if (what == QLatin1String("floor")) {
        seconds = bench::timeIt([&] {
            const QString path = resolveFileName(dir, QStringLiteral("POSTAL.DAT"));
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            char page[4096];
            if (fd >= 0 && ::pread(fd, page, sizeof page, 0) == sizeof page
                && ::pread(fd, page, sizeof page, ::lseek(fd, 0, SEEK_END) / 2) == sizeof page)
                found = 1;
            if (fd >= 0)
                ::close(fd);
        });
    } else if (what == QLatin1String("code")) {
        const QString code = QString::fromUtf16(kCodes[n % std::size(kCodes)]);
        seconds = bench::timeIt([&] {
            const PostalCodes table(postalDataPath());
            const PostalLookup towns = table.townsOfCode(code);
            const QString fill
                = towns.towns.size() == 1 ? towns.towns.first().address : table.commonAddress(towns.towns);
            found = int(towns.towns.size()) + int(fill.size() > 0);
        });
    } else {
        const QString address = QString::fromUtf16(kAddresses[n % std::size(kAddresses)]);
        seconds = bench::timeIt([&] {
            const PostalCodes table(postalDataPath());
            found = int(table.codesOfAddress(address).towns.size());
        });
    }
    if (found <= 0) {
        std::fprintf(stderr, "%s %d: nothing found\n", qPrintable(what), n);
        return 1;
    }
    std::printf("%.9f\n", seconds);
    return 0;
}

double runChild(const QString &dir, const char *what, int n)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), dir, QString::fromLatin1(what), QString::number(n)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s", p.readAllStandardError().constData());
        return -1;
    }
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));

    const QString shipped = QStringLiteral(KV_SOURCE_DIR "/dist/POSTAL.DAT");
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("POSTAL.DAT"));
    if (!QFile::copy(shipped, table)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(shipped));
        return 1;
    }
    bench::Report report;
    report.limit("shipped POSTAL.DAT", double(QFileInfo(shipped).size()) / 1e6, 3.0, "MB");

    constexpr int kRounds = 21;
    for (const bool cold : {true, false}) {
        for (const char *what : {"code", "address"}) {
            int n = 0;
            const bench::Paired p = bench::pairedTimings(
                kRounds,
                [&] {
                    if (cold)
                        bench::dropFromCache(table);
                    return runChild(dir.path(), what, n++);
                },
                [&] {
                    if (cold)
                        bench::dropFromCache(table);
                    return runChild(dir.path(), "floor", n);
                });
            const std::string name = std::string("first look-up, ")
                                     + (what[0] == 'c' ? "code to towns" : "address to codes")
                                     + (cold ? ", table cold" : ", table cached");
            if (p.op < 0) {
                std::printf("MISS %s: the look-up failed\n", name.c_str());
                return 1;
            }
            if (!cold) {
                report.info(name, p, "open + 2 pages");
                report.limit(name, p.op * 1e3, 1.0, "ms");
            } else {
                report.add(name, p, what[0] == 'c' ? 6.0 : 10.0, "open + 2 pages");
            }
        }
    }
    return report.exitCode();
}
