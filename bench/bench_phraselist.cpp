// The phrase list (LIST.DAT) at 1 MB, in two shapes: 70,919 short
// phrases, and one single line of 1 MB (a pasted document, a file that is
// no phrase list). Each operation is printed beside the floor measured in
// the same run: reading LIST.DAT once into memory (x_read_floor).
//   Load_*   LoadPhraseList: read, split, decode, sort
//   List_*   the list box of both programs filled from the file, shown and
//            painted once: what the user waits for
// Target: every List_* well under 100 ms (at most 70 ms a run, on a shared
// machine under load); the program exits 1 when one misses it.
#include "common/phraselist.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "platform/phraselistbox.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kv;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kTargetSeconds = 0.070;

double seconds(SteadyClock::time_point from)
{
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

QByteArray manyPhrases()
{
    static const char *const words[] = {"打ち合わせ", "会議室Ａ", "歯医者", "ゴミ出し", "ｶｲｷﾞ", "買い物",
                                        "Meeting", "誕生日会", "出張", "締め切り"};
    QByteArray out;
    quint32 seed = 17;
    while (out.size() < 1024 * 1024) {
        seed = seed * 1103515245u + 12345u;
        out += toCp932(QString::fromUtf8(words[(seed >> 8) % 10])) + ' ' + QByteArray::number(seed % 100000)
               + "\r\n";
    }
    return out;
}

QByteArray oneLine()
{
    QByteArray out;
    const QByteArray piece = toCp932(QString::fromUtf8("長い一行の定型文です。"));
    while (out.size() < 1024 * 1024)
        out += piece;
    return out + "\r\n";
}

struct Fixture
{
    QTemporaryDir many;
    QTemporaryDir single;
    std::unique_ptr<PhraseListBox> box;

    Fixture()
    {
        writeFileAtomic(many.filePath(QStringLiteral("LIST.DAT")), manyPhrases());
        writeFileAtomic(single.filePath(QStringLiteral("LIST.DAT")), oneLine());
        box = std::make_unique<PhraseListBox>();
        box->resize(116, 230); // the panel's list at SIZE=100
        box->show();
    }
    QString dir(int shape) const { return shape == 0 ? many.path() : single.path(); }
};

std::unique_ptr<Fixture> g_fixture;
std::map<std::string, double> g_means;

Fixture &fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

double readFloor(const QString &path)
{
    std::vector<double> t;
    for (int i = 0; i < 31; ++i) {
        const auto start = SteadyClock::now();
        benchmark::DoNotOptimize(readWholeFile(path));
        t.push_back(seconds(start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

template<typename Body>
void timed(benchmark::State &state, const std::string &name, const QString &file, Body body)
{
    const double floor = readFloor(file);
    double total = 0;
    for (auto _ : state) {
        const auto t = SteadyClock::now();
        body();
        const double s = seconds(t);
        state.SetIterationTime(s);
        total += s;
    }
    const double mean = total / double(state.iterations());
    state.counters["x_read_floor"] = mean / floor;
    state.counters["floor_ms"] = floor * 1000;
    g_means[name] = mean;
}

void Load(benchmark::State &state)
{
    const QString dir = fixture().dir(int(state.range(0)));
    timed(state, "Load_" + std::to_string(state.range(0)), dir + QStringLiteral("/LIST.DAT"),
          [&] { benchmark::DoNotOptimize(LoadPhraseList(dir)); });
}

void List(benchmark::State &state)
{
    Fixture &fx = fixture();
    const QString dir = fx.dir(int(state.range(0)));
    timed(state, state.range(0) == 0 ? "List_70000ShortPhrases" : "List_OneLineOf1MB", dir + QStringLiteral("/LIST.DAT"), [&] {
        fx.box->loadFrom(dir);
        benchmark::DoNotOptimize(fx.box->grab()); // laid out and painted
    });
    state.counters["items"] = fx.box->count();
}

} // namespace

BENCHMARK(Load)->Name("Load_70000ShortPhrases")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Name("Load_OneLineOf1MB")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(List)->Name("List_70000ShortPhrases")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(List)->Name("List_OneLineOf1MB")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    int missed = 0;
    for (const auto &[name, mean] : g_means) {
        if (name.rfind("List_", 0) == 0 && mean > kTargetSeconds) {
            std::fprintf(stderr, "%s: %.1f ms, target %.0f ms\n", name.c_str(), mean * 1000, kTargetSeconds * 1000);
            ++missed;
        }
    }
    return missed ? 1 : 0;
}
