// The schedule views on a large schedule file: what a 60,000-record
// YOTEI.DAT (12 MB) adds to the operations the user waits for, on the real
// main window (offscreen):
//   select_day          SelectDay with the weekly view open (another week
//                       each time, so the week's boxes are read as well)
//   month_step          the next or previous month (grid, colours, dots)
//   show_monthly_panel  today's month from the menu (holidays, grid, dots,
//                       the day, the week)
// Each runs on an empty file and on the large one; the counters of the
// large run give
//   added_ms      its time minus the time on the empty file
//   floor_ms      reading the file once in 256 KB pieces, in the same loop
//   x_read_floor  added_ms / floor_ms - target <= 3: every operation reads
//                 the file once and scans the raw dates.
#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/weekpanel.h"
#include "main/shell/frmmain.h"
#include "platform/messagebox.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace kv;

namespace {

using SteadyClock = std::chrono::steady_clock;

const QDate kToday(2024, 5, 14);

double secondsSince(SteadyClock::time_point from)
{
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

// count records, one per day back from today in the order a diary grows,
// every twentieth emptied, some with alarm lines.
QByteArray makeFile(int count)
{
    static const char16_t *const phrases[] = {u"会議",   u"打ち合わせ", u"歯医者", u"出張（大阪）", u"締め切り",
                                              u"誕生日", u"ゴミの日",   u"買い物", u"資料作成",     u"来客"};
    QByteArray file;
    file.reserve(qsizetype(count) * kScheduleRecordSize);
    for (int i = count - 1; i >= 0; --i) {
        const QDate date = kToday.addDays(-i);
        QString text;
        if (i % 20 == 0) {
            text = QStringLiteral("  ");
        } else {
            text = QString::fromUtf16(phrases[i % 10]) + QStringLiteral("\r\n")
                   + QString::fromUtf16(phrases[(i / 10) % 10]);
            if (i % 7 == 0)
                text += QStringLiteral("\r\n*09:30 定例");
        }
        file.append(ScheduleRecord::forDay(date, text).encode());
    }
    return file;
}

struct Fixture : bench::MainWindowFixture
{
    explicit Fixture(int records)
        : MainWindowFixture(makeFile(records), QDateTime(kToday, QTime(10, 0, 0)), "FSIZE1=10\r\nFSIZE2=10\r\n")
    {
        window->panel<WeekPanel>(u"PANELSYU")->OpenWeekView(window->PANELCAL->SelectedCell());
    }

    CalendarPanel *cal() const { return window->PANELCAL; }
};

Fixture &fixture(int records)
{
    return bench::fixture<Fixture>(records);
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
}

// The added time over the floor of each large run, by benchmark name.
std::map<std::string, double> g_results;

// The operation i of a run on a fixture.
using Operation = std::function<void(Fixture &, qint64 i)>;

double medianTime(Fixture &f, const Operation &op, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        op(f, i);
        t.push_back(secondsSince(start));
    }
    return median(t);
}

void measure(benchmark::State &state, const char *name, const Operation &prepare, const Operation &op)
{
    const int records = int(state.range(0));
    Fixture &f = fixture(records);
    prepare(f, 0);
    // The floor is read between the operations, so that both see the same
    // machine.
    std::vector<double> times;
    std::vector<double> floors;
    qint64 i = 0;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        op(f, i++);
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        times.push_back(s);
        if (records > 0) {
            const auto readStart = SteadyClock::now();
            benchmark::DoNotOptimize(bench::readInPieces(f.path));
            floors.push_back(secondsSince(readStart));
        }
    }
    const double per = median(times);
    state.counters["ms"] = per * 1e3;
    if (records == 0)
        return;
    Fixture &empty = fixture(0);
    prepare(empty, 0);
    const double base = medianTime(empty, op, 101);
    prepare(f, 0);
    const double floor = median(floors);
    state.counters["added_ms"] = (per - base) * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["x_read_floor"] = (per - base) / floor;
    g_results[name] = (per - base) / floor;
}

void showToday(Fixture &f, qint64)
{
    f.cal()->ShowMonthlyPanel();
}

void BM_SelectDay(benchmark::State &state)
{
    // Two days of different weeks of May 2024, chosen in turn.
    measure(state, "select day, week open", showToday,
            [](Fixture &f, qint64 i) { f.cal()->SelectDay(i % 2 ? 8 : 22); });
}

void BM_MonthStep(benchmark::State &state)
{
    measure(state, "month step", showToday, [](Fixture &f, qint64 i) {
        if (i % 2)
            f.cal()->PreviousMonth();
        else
            f.cal()->NextMonth();
    });
}

void BM_ShowMonthlyPanel(benchmark::State &state)
{
    measure(state, "monthly panel of today", showToday, [](Fixture &f, qint64) { f.cal()->ShowMonthlyPanel(); });
}

void BM_ReadFloor(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readWholeFile(f.path));
}

} // namespace

BENCHMARK(BM_ReadFloor)->Name("read_floor")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectDay)->Name("select_day")->Arg(0)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthStep)->Name("month_step")->Arg(0)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowMonthlyPanel)
    ->Name("show_monthly_panel")
    ->Arg(0)
    ->Arg(60000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::fixtures<Fixture>().clear();
    bench::Report report;
    for (const auto &[name, ratio] : g_results)
        report.limit(name + ": added time / floor", ratio, 3.0, "x");
    return report.exitCode();
}
