// The phrase list (LIST.DAT) at 1 MB, in two shapes: 70,919 short
// phrases, and one single line of 1 MB (a pasted document, a file that is
// no phrase list). Each operation is printed beside the floor measured in
// the same loop of the same run:
//   Load_*   LoadPhraseList: read, split, decode, sort
//            floor: reading the file, decoding it, splitting it into lines
//            and sorting them as strings, the least a sorted list costs
//   List_*   the list box of both programs filled from the file, shown and
//            painted once: what the user waits for
//            floor: the same sorted lines shown by a plain list view of
//            the same size (a string list model, rows of one height),
//            painted once
// Target: every operation at most 3 x its floor; the program exits 1 when
// one misses it.
#include "benchcheck.h"
#include "common/phraselist.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "platform/phraselistbox.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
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

constexpr double kTarget = 3.0;

QByteArray manyPhrases()
{
    static const char *const words[]
        = {"打ち合わせ", "会議室Ａ", "歯医者", "ゴミ出し", "ｶｲｷﾞ", "買い物", "Meeting", "誕生日会", "出張", "締め切り"};
    QByteArray out;
    quint32 seed = 17;
    while (out.size() < 1024 * 1024) {
        seed = seed * 1103515245u + 12345u;
        out += toCp932(QString::fromUtf8(words[(seed >> 8) % 10])) + ' ' + QByteArray::number(seed % 100000) + "\r\n";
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
std::map<std::string, kv::bench::Paired> g_measures;

Fixture &fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// The least a sorted phrase list costs: the file read, decoded, split into
// lines and sorted as strings.
QStringList sortedLines(const QString &path)
{
    const std::optional<QByteArray> bytes = readWholeFile(path);
    QStringList lines = fromCp932(bytes.value_or(QByteArray())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The operation and its floor in turns in every iteration; the operation's
// time is the iteration's.
template<typename Body, typename Floor>
void timed(benchmark::State &state, const std::string &name, Body body, Floor floor)
{
    std::vector<double> ops, floors, ratios;
    for (auto _ : state) {
        const double o = kv::bench::timeIt(body);
        state.SetIterationTime(o);
        const double f = kv::bench::timeIt(floor);
        ops.push_back(o);
        floors.push_back(f);
        ratios.push_back(f > 0 ? o / f : 0);
    }
    const kv::bench::Paired p{kv::bench::median(ops), kv::bench::median(floors), kv::bench::median(ratios)};
    state.counters["x_floor"] = p.ratio;
    state.counters["floor_ms"] = p.floor * 1000;
    g_measures[name] = p;
}

void Load(benchmark::State &state)
{
    const QString dir = fixture().dir(int(state.range(0)));
    const QString file = dir + QStringLiteral("/LIST.DAT");
    timed(
        state, state.range(0) == 0 ? "Load_70000ShortPhrases" : "Load_OneLineOf1MB",
        [&] { benchmark::DoNotOptimize(LoadPhraseList(dir)); }, [&] { benchmark::DoNotOptimize(sortedLines(file)); });
}

void List(benchmark::State &state)
{
    Fixture &fx = fixture();
    const QString dir = fx.dir(int(state.range(0)));
    const QString file = dir + QStringLiteral("/LIST.DAT");
    static QListView *plain = nullptr;
    static QStringListModel *model = nullptr;
    if (!plain) {
        plain = new QListView;
        model = new QStringListModel(plain);
        plain->setModel(model);
        plain->setUniformItemSizes(true);
        plain->resize(fx.box->size());
        plain->show();
    }
    timed(
        state, state.range(0) == 0 ? "List_70000ShortPhrases" : "List_OneLineOf1MB",
        [&] {
            fx.box->loadFrom(dir);
            benchmark::DoNotOptimize(fx.box->grab()); // laid out and painted
        },
        [&] {
            // A row shows a few dozen characters: no list lays out more.
            QStringList lines = sortedLines(file);
            for (QString &l : lines)
                l.truncate(256);
            model->setStringList(lines);
            benchmark::DoNotOptimize(plain->grab());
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
    kv::bench::Report report;
    for (const char *name :
         {"Load_70000ShortPhrases", "Load_OneLineOf1MB", "List_70000ShortPhrases", "List_OneLineOf1MB"}) {
        const auto it = g_measures.find(name);
        if (it == g_measures.end())
            report.limit(std::string(name) + ": no measure recorded", 1, 0, "missing");
        else
            report.add(name, it->second, kTarget);
    }
    return report.exitCode();
}
