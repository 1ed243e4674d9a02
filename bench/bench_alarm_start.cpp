// Start of the alarm player to its activation (the sound opened, Timer1
// running), beside the start of a minimal Qt Widgets program to its shown
// window, both as real processes on the offscreen platform, the player with
// a private sound server. Target: x_minimal_window <= 1.5.
//   MinimalWindow        spawn to exit of bench/minimal_window (it ends as
//                        soon as its window is shown)
//   AlarmToActivation    spawn to the player's "activated" trace line
//                        (KV_ALARM_TRACE=1), with a 1.35 s sound file
//   AlarmToSoundOpened   spawn to the end of the activation steps: the media
//                        backend loaded, the sound file opened, Timer1
//                        running (for information: the first tick comes a
//                        second after it)
#include "pulsenullsink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Fixture
{
    QTemporaryDir dir;
    kv::test::PulseNullSink pulse;
    QString alarm;
    QString minimal;
    QProcessEnvironment env;
    double minimalFloor = 0; // median seconds
    QString problem;
};

Fixture *fixture = nullptr;

// Seconds from spawn to the moment `until` says the start is done.
template<typename Until>
double timeStart(const QString &program, const QStringList &args, const QProcessEnvironment &env, Until until)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto from = SteadyClock::now();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    const bool ok = until(p);
    const double s = std::chrono::duration<double>(SteadyClock::now() - from).count();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    return ok ? s : -1;
}

double minimalWindowStart()
{
    return timeStart(fixture->minimal, {}, fixture->env, [](QProcess &p) { return p.waitForFinished(20000); });
}

double alarmStartTo(const char *traceLine)
{
    return timeStart(fixture->alarm, {QStringLiteral("0")}, fixture->env, [traceLine](QProcess &p) {
        QByteArray err;
        p.setReadChannel(QProcess::StandardError);
        while (p.waitForReadyRead(20000)) {
            err += p.readAllStandardError();
            if (err.contains(traceLine))
                return true;
        }
        return false;
    });
}

double alarmStart()
{
    return alarmStartTo("alarm: activated");
}

double alarmSoundOpened()
{
    return alarmStartTo("alarm: sound opened");
}

bool setUp(Fixture &fx)
{
    const QString programDir = QStringLiteral(KV_PROGRAM_DIR);
    fx.minimal = QCoreApplication::applicationDirPath() + QStringLiteral("/minimal_window");
    fx.alarm = fx.dir.path() + QStringLiteral("/alarm");
    if (!QFile::copy(programDir + QStringLiteral("/alarm"), fx.alarm)) {
        fx.problem = QStringLiteral("no alarm in ") + programDir;
        return false;
    }
    QFile wav(fx.dir.path() + QStringLiteral("/ALARM.WAV"));
    if (!wav.open(QIODevice::WriteOnly) || wav.write(kv::test::makeToneWav(1.35)) < 0)
        return false;
    wav.close();
    QString why;
    if (!fx.pulse.start(&why)) {
        fx.problem = why;
        return false;
    }
    fx.env = fx.pulse.environment();
    fx.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    fx.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    fx.env.insert(QStringLiteral("KV_ALARM_TRACE"), QStringLiteral("1"));
    // Warm the caches, then take the floor's median.
    minimalWindowStart();
    alarmStart();
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i)
        runs.push_back(minimalWindowStart());
    std::sort(runs.begin(), runs.end());
    fx.minimalFloor = runs[runs.size() / 2];
    return fx.minimalFloor > 0;
}

void run(benchmark::State &state, double (*start)())
{
    if (!fixture->problem.isEmpty()) {
        state.SkipWithError(qPrintable(fixture->problem));
        return;
    }
    std::vector<double> runs;
    for (auto _ : state) {
        const double s = start();
        if (s < 0) {
            state.SkipWithError("the program did not come up");
            return;
        }
        runs.push_back(s);
        state.SetIterationTime(s);
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    state.counters["median_ms"] = median * 1000;
    state.counters["x_minimal_window"] = median / fixture->minimalFloor;
}

void MinimalWindow(benchmark::State &state)
{
    run(state, &minimalWindowStart);
}

void AlarmToActivation(benchmark::State &state)
{
    run(state, &alarmStart);
}

BENCHMARK(MinimalWindow)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
void AlarmToSoundOpened(benchmark::State &state)
{
    run(state, &alarmSoundOpened);
}

BENCHMARK(AlarmToActivation)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(AlarmToSoundOpened)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

// The machine's load, printed beside the figures.
void printLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("machine load (1, 5, 15 min) %s: %.2f %.2f %.2f on %d CPUs\n", when, load[0], load[1], load[2],
                    QThread::idealThreadCount());
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    printLoad("before");
    Fixture fx;
    fixture = &fx;
    if (!setUp(fx) && fx.problem.isEmpty())
        fx.problem = QStringLiteral("cannot set up the benchmark");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The target: the player to its sound opened beside the minimal window
    // to its first paint, in the same rounds.
    kv::bench::Report report;
    if (fx.problem.isEmpty()) {
        report.add("alarm player to the sound opened",
                   kv::bench::pairedTimings(15, &alarmSoundOpened, &minimalWindowStart), 1.5, "minimal window");
    } else {
        std::printf("MISS alarm player start: %s\n", qPrintable(fx.problem));
        fixture = nullptr;
        return 1;
    }
    fixture = nullptr;
    printLoad("after");
    return report.exitCode();
}
