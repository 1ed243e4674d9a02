// The clock tick of the main window (every 900 ms) with a tiny schedule file
// and with a 60,000-record one (12 MB), side by side. The alarm lines live in
// memory, so a tick reads no file and costs the same at both sizes; reading
// happens only at start, at a new day and after a write. Printed beside:
//   read_floor        reading YOTEI.DAT once in 256 KB pieces
//   read_alarm_state  what one of those moments costs (a read and a scan)
// The counter file_reads of the tick must stay 0.
#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "main/schedule/alarmwatch.h"
#include "main/shell/frmmain.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace kv;

namespace {

const QDate kToday(2024, 5, 14);

// count records, one per day up to today, a few with alarm lines; today's
// holds two alarm lines that the ticks never reach.
QByteArray makeFile(int count)
{
    QByteArray file;
    file.reserve(qsizetype(count) * kScheduleRecordSize);
    for (int i = count - 1; i >= 1; --i) {
        const QDate date = kToday.addDays(-i);
        const QString text
            = i % 7 == 0 ? QStringLiteral("会議の準備\r\n*09:30 定例会議") : QStringLiteral("打ち合わせ　資料作成");
        file.append(ScheduleRecord::forDay(date, text).encode());
    }
    file.append(ScheduleRecord::forDay(kToday, QStringLiteral("*18:00 歯医者\r\n買い物\r\n*21:00 電話")).encode());
    return file;
}

struct Fixture : bench::MainWindowFixture
{
    explicit Fixture(int records)
        : MainWindowFixture(makeFile(records), QDateTime(kToday, QTime(10, 0, 0)))
    { }
};

Fixture &fixture(int records)
{
    return bench::fixture<Fixture>(records);
}

void BM_Tick(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    AlarmWatch *watch = f.window->alarmWatch;
    const QDateTime start(kToday, QTime(10, 0, 0));
    const int readsBefore = watch->readCount();
    qint64 i = 0;
    for (auto _ : state) {
        // 900 ms steps within the morning: a new second (and now and then
        // a new minute for the clock label) on every tick, no alarm.
        Clock::setNow(start.addMSecs((i++ % 4000) * 900));
        watch->Tick();
    }
    state.counters["file_reads"] = watch->readCount() - readsBefore;
    state.counters["records"] = double(state.range(0));
}

void BM_ReadFloor(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::readInPieces(f.path));
}

void BM_ReadAlarmState(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state)
        f.window->alarmWatch->ReadAlarmState();
}

} // namespace

BENCHMARK(BM_Tick)->Name("tick")->Arg(10)->Arg(60000);
BENCHMARK(BM_ReadFloor)->Name("read_floor")->Arg(10)->Arg(60000);
BENCHMARK(BM_ReadAlarmState)->Name("read_alarm_state")->Arg(10)->Arg(60000);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The targets: a tick reads no file; a read of the alarm state (the
    // file read from its end to today's and tomorrow's last records) at
    // most 2 x reading the file once, beside it in the same loop.
    bench::Report report;
    {
        Fixture &f = fixture(60000);
        AlarmWatch *watch = f.window->alarmWatch;
        const int before = watch->readCount();
        for (int i = 0; i < 1000; ++i) {
            Clock::setNow(QDateTime(kToday, QTime(10, 0, 0)).addMSecs(i * 900));
            watch->Tick();
        }
        report.limit("file reads of 1,000 ticks, 60,000 records", watch->readCount() - before, 0, "reads");
        const auto floor = [&] { benchmark::DoNotOptimize(bench::readInPieces(f.path)); };
        const auto read = [&] { watch->ReadAlarmState(); };
        report.add("alarm state read, 60,000 records, cold",
                   bench::paired(
                       9, [&] { bench::dropFromCache(f.path); }, read, floor),
                   2.0, "read");
        report.add("alarm state read, 60,000 records, warm",
                   bench::paired(
                       31, [] {}, read, floor),
                   2.0, "read");
    }
    bench::fixtures<Fixture>().clear();
    return report.exitCode();
}
