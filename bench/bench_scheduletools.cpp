// The whole-file tools of the options dialog on a large schedule file
// (60,000 records, 12 MB), each beside the floor of the file work it must
// do, measured in the same run on the same files:
//   clean-up   one read of YOTEI.DAT, one synced write of the kept records,
//              a small synced intent and one synced append of the archive
//   CSV        one read of YOTEI.DAT, one synced write of YOTEI.CSV
//   recurring  (two years of every day) one read of YOTEI.DAT, the old and
//              new records put down beside it and synced, one positioned
//              write per day written and a sync: what writing them all or
//              none across a kill costs at least
// Target: each at most 3 x its floor. Exits 1 when one misses it.
#include "benchcheck.h"
#include "common/recurrence.h"
#include "common/schedulecleanup.h"
#include "common/schedulestore.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace kv;

namespace {

const QDate kFirstDay(1860, 1, 1);
constexpr int kRecords = 60000;
constexpr double kTarget = 3.0;

// One record a day from kFirstDay with a share of blank ones and texts of
// one to three lines; days written out of order now and then.
QByteArray makeFile()
{
    static const char *const phrases[] = {"会議",   "打ち合わせ",      "歯医者",    "出張（大阪）", "締め切り",
                                          "誕生日", "Meeting with K.", "call back", "ジム",         "資料作成"};
    quint32 seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    QByteArray file;
    file.reserve(qsizetype(kRecords) * kScheduleRecordSize);
    for (int i = 0; i < kRecords; ++i) {
        const int day = next() % 7 == 0 ? int(next() % kRecords) : i;
        QString text;
        if (next() % 10 == 0) {
            text = QStringLiteral("  \r\n");
        } else {
            const int lines = 1 + int(next() % 3);
            for (int l = 0; l < lines; ++l) {
                if (l)
                    text += u"\r\n";
                text += QString::fromUtf8(phrases[next() % 10]);
            }
        }
        file.append(ScheduleRecord::forDay(kFirstDay.addDays(day), text).encode());
    }
    return file;
}

bool appendSynced(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    return f.write(bytes) == bytes.size() && ::fsync(f.handle()) == 0;
}

// The operation and its floor in turns, each after an untimed prepare.
template<typename Prepare, typename Floor, typename Op>
kv::bench::Paired measure(Prepare &&prepare, Floor &&floor, Op &&op)
{
    return kv::bench::paired(15, prepare, op, floor);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString data = dir.path();
    const QString yotei = data + QStringLiteral("/YOTEI.DAT");
    const QByteArray master = makeFile();
    const auto restore = [&] {
        writeFileAtomic(yotei, master);
        for (const char *name : {"YOTEI.txt", "KVYOTEI.bak", "YOTEI.CSV", "floor.tmp", "floor.txt"})
            QFile::remove(data + QLatin1Char('/') + QLatin1String(name));
    };
    std::printf("YOTEI.DAT: %d records, %lld bytes\n", kRecords, static_cast<long long>(master.size()));
    kv::bench::Report report;

    // Clean-up keeping records from 1 January 1960 on: a third of the file
    // goes to the archive.
    const QDate today(1960, 4, 15);
    const CleanupPlan plan
        = PlanCleanup(ScheduleSnapshot::fromBytes(master), CleanupCutoff(CleanupKeep::OneYear, today));
    const QByteArray &archive = plan.archive;
    const kv::bench::Paired cleanup = measure(
        restore,
        [&] {
            const std::optional<QByteArray> read = readWholeFile(yotei);
            writeFileAtomic(data + QStringLiteral("/floor.tmp"), plan.kept);
            kv::bench::syncedSideFile(yotei, 128);
            appendSynced(data + QStringLiteral("/floor.txt"), archive);
            if (!read)
                std::abort();
        },
        [&] {
            if (!CleanUpSchedule(data, CleanupKeep::OneYear, today).ok)
                std::abort();
        });
    report.add("clean-up (60,000 records)", cleanup, kTarget);

    restore();
    const QByteArray csv = ScheduleCsv(ScheduleSnapshot::fromBytes(master));
    const kv::bench::Paired csvTime = measure([] {},
                                              [&] {
                                                  const std::optional<QByteArray> read = readWholeFile(yotei);
                                                  writeFileAtomic(data + QStringLiteral("/floor.tmp"), csv);
                                                  if (!read)
                                                      std::abort();
                                              },
                                              [&] {
                                                  if (!WriteScheduleCsv(data).ok)
                                                      std::abort();
                                              });
    report.add("YOTEI.CSV (60,000 records)", csvTime, kTarget);

    // Every day of two years in the middle of the file: each day has a
    // record to put the entry on top of.
    RecurrenceRule every;
    every.text = QStringLiteral("定例");
    every.weekdays.fill(true);
    const QList<QDate> days = ChosenDays(every, QDate(1950, 1, 1), QDate(1951, 12, 31));
    const QByteArray record = ScheduleRecord::forDay(days.first(), u"【定例】").encode();
    // The records the entries go on, as the operation finds them.
    const ScheduleSnapshot snapshot = ScheduleSnapshot::fromBytes(master);
    std::vector<qint64> offsets;
    for (const QDate &d : days)
        offsets.push_back(qint64(snapshot.findFirst(d).value_or(1) - 1) * kScheduleRecordSize);
    const kv::bench::Paired recurring = measure(
        restore,
        [&] {
            const std::optional<QByteArray> read = readWholeFile(yotei);
            if (!read || !kv::bench::overwriteSynced(yotei, offsets, record))
                std::abort();
        },
        [&] {
            if (!WriteRecurringEntries(yotei, every.text, days).ok)
                std::abort();
        });
    report.add("recurring, 730 days (60,000 records)", recurring, kTarget);

    return report.exitCode();
}
