// The schedule file at a realistic and a large size: 11,000 records (a
// 30-year file, 2.2 MB) and 60,000 records (12 MB). Each operation runs
// beside its floor in the same loop, both cold (the file dropped from the
// page cache before each) and both warm:
//   floor  reading YOTEI.DAT once, in 256 KB pieces
// Target: every lookup <= 2 x the floor (one pass, a scan of the raw
// dates, text decoded only for the records used). Exits 1 on a miss. The
// floor of the overwrite adds what any overwrite that a kill cannot tear
// costs: a small synced write beside the file, the record's synced write.
#include "common/schedulestore.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "benchcheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace kv;

namespace {

const QDate kFirstDay(1996, 1, 1);

// Days in the order they were first written: mostly day by day, with a
// share of days written weeks ahead (appointments), texts of every length,
// some emptied (blank) records and some alarm lines.
QByteArray makeFile(int count)
{
    static const char *const phrases[]
        = {"会議",     "打ち合わせ", "歯医者",          "出張（大阪）", "締め切り", "誕生日",
           "ゴミの日", "買い物",     "Meeting with K.", "call back",    "ジム",     "病院",
           "資料作成", "来客",       "送別会",          "旅行"};
    quint32 seed = 4242;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    for (int i = 0; i + 1 < count; ++i) {
        if (next() % 5 == 0)
            std::swap(order[i], order[std::min(count - 1, i + 1 + int(next() % 60))]);
    }
    QByteArray file;
    file.reserve(qsizetype(count) * kScheduleRecordSize);
    for (int i = 0; i < count; ++i) {
        const QDate date = kFirstDay.addDays(order[i]);
        QString text;
        const int kind = int(next() % 10);
        if (kind == 0) {
            text = QStringLiteral("  \r\n");
        } else {
            const int lines = 1 + int(next() % 4);
            for (int l = 0; l < lines; ++l) {
                if (l)
                    text += u"\r\n";
                if (kind == 1 && l == lines - 1)
                    text += QStringLiteral("*%1:%2 ")
                                .arg(8 + int(next() % 12), 2, 10, QLatin1Char('0'))
                                .arg(int(next() % 4) * 15, 2, 10, QLatin1Char('0'));
                text += QString::fromUtf8(phrases[next() % 16]);
                if (next() % 2)
                    text += QString::fromUtf8("　") + QString::fromUtf8(phrases[next() % 16]);
            }
        }
        file.append(ScheduleRecord::forDay(date, text).encode());
    }
    return file;
}

volatile qint64 g_sink = 0;

template<typename T> void keep(const T &v)
{
    g_sink = g_sink + qint64(sizeof(v));
}

} // namespace

int main()
{
    using namespace kv::bench;
    Report report;
    for (int records : {11000, 60000}) {
        QTemporaryDir dir;
        const QString path = ScheduleFilePath(dir.path());
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(makeFile(records));
        }
        std::printf("YOTEI.DAT: %d records, %lld bytes\n", records, static_cast<long long>(QFileInfo(path).size()));
        // A day near the start of the file and one near its end: the worst
        // cases of find last and find first; the middle for a month grid.
        const QDate early = kFirstDay.addDays(3);
        const QDate late = kFirstDay.addDays(records - 5);
        const QDate middle = kFirstDay.addDays(records / 2);
        const QString lateText = ReadRecord(path, *FindFirstRecord(path, late))->textString();

        struct Op
        {
            const char *name;
            std::function<void()> run;
            bool writes = false; // its floor also makes an overwrite durable
        };
        const std::vector<Op> ops{
            {"find last, a day at the start", [&] { keep(FindLastRecord(path, early)); }},
            {"find first, a day at the end", [&] { keep(FindFirstRecord(path, late)); }},
            {"day range, one month grid", [&] { keep(ReadDayRange(path, middle, middle.addDays(36))); }},
            {"dots of one month grid",
             [&] { keep(ScheduleSnapshot::loadDays(path, middle, middle.addDays(41)).nonBlankCounts(middle, 37)); }},
            {"today's alarm, a day near the end", [&] { keep(ReadTodayAlarm(dir.path(), late)); }},
            {"today's alarm, a day in the middle", [&] { keep(ReadTodayAlarm(dir.path(), middle)); }},
            {"weekly edit: find first and overwrite", [&] { keep(WriteDay(path, late, lateText)); }, true},
        };
        const int lateRecord = *FindFirstRecord(path, late);
        const QByteArray lateBytes = ReadRecord(path, lateRecord)->encode();
        const auto readFloor = [&] { g_sink = g_sink + readInPieces(path); };
        // An overwrite that a kill cannot tear costs at least a small synced
        // write beside the file and the record's own synced write.
        const auto writeFloor = [&] {
            readFloor();
            if (!overwriteSynced(path, {qint64(lateRecord - 1) * kScheduleRecordSize}, lateBytes))
                std::abort();
        };
        for (const Op &op : ops) {
            const std::string size = " (" + std::to_string(records) + ")";
            const std::function<void()> floor = op.writes ? std::function<void()>(writeFloor) : readFloor;
            report.add(std::string(op.name) + size + ", cold",
                       paired(
                           15, [&] { dropFromCache(path); }, op.run, floor),
                       2.0);
            report.add(std::string(op.name) + size + ", warm",
                       paired(
                           31, [] {}, op.run, floor),
                       2.0);
        }
    }
    return report.exitCode();
}
