// The schedule file at a realistic and a large size: 11,000 records (a
// 30-year file, 2.2 MB) and 60,000 records (12 MB). Each operation is
// printed beside the floor measured in the same run, as a ratio:
//   read_floor  reading YOTEI.DAT once into memory
// Target: every lookup <= 2 x read_floor (one read, a scan of the raw
// dates, text decoded only for the records used).
#include "common/schedulestore.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

const QDate kFirstDay(1996, 1, 1);

// Days in the order they were first written: mostly day by day, with a
// share of days written weeks ahead (appointments), texts of every length,
// some emptied (blank) records and some alarm lines.
QByteArray makeFile(int count)
{
    static const char *const phrases[] = {
        "会議", "打ち合わせ", "歯医者", "出張（大阪）", "締め切り", "誕生日", "ゴミの日", "買い物",
        "Meeting with K.", "call back", "ジム", "病院", "資料作成", "来客", "送別会", "旅行"};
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
                    text += QStringLiteral("*%1:%2 ").arg(8 + int(next() % 12), 2, 10, QLatin1Char('0')).arg(int(next() % 4) * 15, 2, 10, QLatin1Char('0'));
                text += QString::fromUtf8(phrases[next() % 16]);
                if (next() % 2)
                    text += QString::fromUtf8("　") + QString::fromUtf8(phrases[next() % 16]);
            }
        }
        file.append(ScheduleRecord::forDay(date, text).encode());
    }
    return file;
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    int count = 0;
    double readFloor = 0;

    explicit Fixture(int records)
        : count(records)
    {
        path = ScheduleFilePath(dir.path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(makeFile(records));
        f.close();
        readFloor = median([this] {
            const auto t = Clock::now();
            benchmark::DoNotOptimize(readWholeFile(path));
            return seconds(t);
        });
    }

    // A day near the start of the file and one near its end: the worst
    // cases of find last and find first.
    QDate earlyDay() const { return kFirstDay.addDays(3); }
    QDate lateDay() const { return kFirstDay.addDays(count - 5); }
    QDate middleDay() const { return kFirstDay.addDays(count / 2); }

    template <typename F>
    static double median(F f)
    {
        std::vector<double> t;
        for (int i = 0; i < 31; ++i)
            t.push_back(f());
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
};

Fixture &fixture(int records)
{
    static std::map<int, Fixture *> fixtures;
    Fixture *&f = fixtures[records];
    if (!f)
        f = new Fixture(records);
    return *f;
}

template <typename Body>
void timed(benchmark::State &state, Body body)
{
    const Fixture &fx = fixture(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        body(fx);
        const double s = seconds(t);
        state.SetIterationTime(s);
        total += s;
    }
    const double per = total / double(state.iterations());
    state.counters["floor_ms"] = fx.readFloor * 1e3;
    state.counters["x_read_floor"] = per / fx.readFloor;
}

void Floor_ReadWholeFile(benchmark::State &state)
{
    timed(state, [](const Fixture &fx) { benchmark::DoNotOptimize(readWholeFile(fx.path)); });
}

void FindLast(benchmark::State &state)
{
    timed(state, [&](const Fixture &fx) {
        const std::optional<int> n = FindLastRecord(fx.path, fx.earlyDay());
        if (!n)
            state.SkipWithError("day not found");
        benchmark::DoNotOptimize(n);
    });
}

void FindFirst(benchmark::State &state)
{
    timed(state, [&](const Fixture &fx) {
        const std::optional<int> n = FindFirstRecord(fx.path, fx.lateDay());
        if (!n)
            state.SkipWithError("day not found");
        benchmark::DoNotOptimize(n);
    });
}

// The 37 days of one month grid: what the monthly panel's dots and the
// calendar program's fill read.
void DayRange_MonthGrid(benchmark::State &state)
{
    timed(state, [&](const Fixture &fx) {
        const QDate first = fx.middleDay();
        const QList<DayEntry> days = ReadDayRange(fx.path, first, first.addDays(36));
        if (days.size() < 30)
            state.SkipWithError("grid not filled");
        benchmark::DoNotOptimize(days);
    });
}

void NonBlankCounts_MonthGrid(benchmark::State &state)
{
    timed(state, [&](const Fixture &fx) {
        benchmark::DoNotOptimize(ScheduleSnapshot::load(fx.path).nonBlankCounts(fx.middleDay(), 37));
    });
}

void ReadTodayAlarm_(benchmark::State &state)
{
    timed(state, [&](const Fixture &fx) {
        const TodayAlarm a = ReadTodayAlarm(QFileInfo(fx.path).path(), fx.middleDay());
        if (a.text.isEmpty())
            state.SkipWithError("no record for the day");
        benchmark::DoNotOptimize(a);
    });
}

// A weekly edit: find first, then one positioned write (of the same text,
// so that the file stays as generated).
void WriteDay_Overwrite(benchmark::State &state)
{
    const Fixture &fx0 = fixture(int(state.range(0)));
    const QString text = ReadRecord(fx0.path, *FindFirstRecord(fx0.path, fx0.lateDay()))->textString();
    timed(state, [&](const Fixture &fx) {
        const DayWriteResult w = WriteDay(fx.path, fx.lateDay(), text);
        if (w.outcome != DayWriteResult::Outcome::Overwritten)
            state.SkipWithError("not overwritten");
    });
}

} // namespace

BENCHMARK(Floor_ReadWholeFile)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FindLast)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FindFirst)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DayRange_MonthGrid)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(NonBlankCounts_MonthGrid)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadTodayAlarm_)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteDay_Overwrite)->Arg(11000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (int records : {11000, 60000}) {
        const Fixture &fx = fixture(records);
        std::printf("YOTEI.DAT: %d records, %lld bytes; read_floor %.3f ms\n", records,
                    static_cast<long long>(QFileInfo(fx.path).size()), fx.readFloor * 1e3);
    }
    std::printf("target: every lookup x_read_floor <= 2 \n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
