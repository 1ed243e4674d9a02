// How the schedule search grows with the file: a 60,000-record YOTEI.DAT
// (12 MB) and one ten times as large (120 MB), searched in interleaved
// rounds. The search must cost in step with the file's size. Targets: the
// large search warm at most 11x the small one (the median of the rounds'
// own ratios); each cold at most 3x reading the same file once in pieces,
// cold, in the same rounds. Exits 1 on a miss.
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textsearch.h"

#include <QFile>
#include <QTemporaryDir>

#include "benchcheck.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kv;

namespace {

// One record a day; about one day in a hundred holds the searched word.
bool writeFile(const QString &path, int records)
{
    static const char16_t *const texts[] = {u"会議 10:00 第二会議室",
                                            u"歯医者\r\n*15:30 予約",
                                            u"買い物",
                                            u"打ち合わせ\r\n資料を持参",
                                            u"映画",
                                            u"締め切り"};
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    const QDate first(1, 1, 1);
    for (int i = 0; i < records; ++i) {
        const QString text = i % 97 == 0 ? QStringLiteral("出張（大阪） 新幹線") : QString::fromUtf16(texts[i % 6]);
        chunk += ScheduleRecord::forDay(first.addDays(i), text).encode();
        if (chunk.size() >= (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size() && f.flush();
}

volatile qsizetype g_sink = 0;

} // namespace

int main()
{
    using namespace kv::bench;
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.DAT"));
    const QString large = dir.filePath(QStringLiteral("large.DAT"));
    if (!writeFile(small, 60000) || !writeFile(large, 600000)) {
        std::printf("MISS search scaling: cannot write the schedule files\n");
        return 1;
    }
    const QString word = QStringLiteral("大阪");
    const auto searchSmall = [&] { g_sink = g_sink + SearchScheduleFile(small, word).size(); };
    const auto searchLarge = [&] { g_sink = g_sink + SearchScheduleFile(large, word).size(); };
    Report report;
    // The warm rounds first: the cold ones drop the files from the cache.
    report.add("schedule search, 600,000 / 60,000 records",
               paired(
                   15, [] {}, searchLarge, searchSmall),
               11.0, "60,000");
    // For comparison: the read alone, and the search over a whole-file copy
    // made for it.
    report.info(
        "read in pieces, 600,000 / 60,000",
        paired(
            15, [] {}, [&] { g_sink = g_sink + readInPieces(large); }, [&] { g_sink = g_sink + readInPieces(small); }),
        "60,000");
    report.add("schedule search, 60,000 records, cold",
               paired(
                   15, [&] { dropFromCache(small); }, searchSmall, [&] { g_sink = g_sink + readInPieces(small); }),
               3.0, "read");
    report.add("schedule search, 600,000 records, cold",
               paired(
                   15, [&] { dropFromCache(large); }, searchLarge, [&] { g_sink = g_sink + readInPieces(large); }),
               3.0, "read");
    const auto copySmall = [&] { g_sink = g_sink + SearchSchedule(ScheduleSnapshot::load(small), word).size(); };
    const auto copyLarge = [&] { g_sink = g_sink + SearchSchedule(ScheduleSnapshot::load(large), word).size(); };
    report.info("search over a whole-file copy, 600,000 / 60,000",
                paired(
                    15, [] {}, copyLarge, copySmall),
                "60,000");
    return report.exitCode();
}
