// The address list and the editor at a large size: 10,000 entries (8 MB).
// Each operation is printed beside the floor measured in the same run,
// reading KVADR.DAT once into memory (x_read_floor). Targets: choosing ALL
// on the panel (the click: the list built and shown) at most 3 x the read
// in the same loop, cold and warm; ALL and the address search over 100,000
// entries at most 11 x the same over 10,000, in the same loop.
//   BuildList_*    one read of the file, filter, sort: the list ready to
//                  show, each line decoded when the list box shows it
//   BuildListLines_All  the same with all 10,000 lines decoded (information)
//   BuildAddressList_*  the address panel's build: the file read, the list
//                  built and handed to the list box
//   ChooseKey_*    the whole key choice of the address panel: the key
//                  highlighted, the list built and shown, its first line
//                  selected
//   OpenEntry      the editor reading one record and showing its fields
#include "common/addresslist.h"
#include "common/addressstore.h"
#include "common/directories.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/textsearch.h"
#include "main/address/addresseditor.h"
#include "main/address/addresslistbox.h"
#include "main/address/addresspanel.h"
#include "main/shell/frmmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kv;

namespace {

constexpr int kEntries = 10000;
using SteadyClock = std::chrono::steady_clock;

double seconds(SteadyClock::time_point from)
{
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Deterministic entries: 10,000 different names (100 family names by 100
// given names, in a shuffled order), whose readings fall in every row and
// sometimes coincide (健斗 and 健人 are both ｹﾝﾄ), and every field filled
// as a well-kept address book has them.
QByteArray makeFile(int count)
{
    static const char *const familyHead[][2] = {{"田", "ﾀ"},  {"山", "ﾔﾏ"}, {"中", "ﾅｶ"}, {"小", "ｺ"},  {"大", "ｵｵ"},
                                                {"高", "ﾀｶ"}, {"石", "ｲｼ"}, {"木", "ｷ"},  {"松", "ﾏﾂ"}, {"森", "ﾓﾘ"}};
    static const char *const familyTail[][2] = {{"田", "ﾀﾞ"}, {"川", "ｶﾜ"}, {"村", "ﾑﾗ"}, {"本", "ﾓﾄ"}, {"野", "ﾉ"},
                                                {"井", "ｲ"},  {"原", "ﾊﾗ"}, {"島", "ｼﾏ"}, {"沢", "ｻﾜ"}, {"谷", "ﾀﾆ"}};
    static const char *const givenHead[][2]
        = {{"健", "ｹﾝ"}, {"翔", "ｼｮｳ"}, {"大", "ﾀﾞｲ"}, {"美", "ﾐ"},   {"優", "ﾕｳ"},
           {"太", "ﾀ"},  {"花", "ﾊﾅ"},  {"真", "ﾏ"},   {"和", "ｶｽﾞ"}, {"誠", "ﾏｺﾄ"}};
    static const char *const givenTail[][2] = {{"郎", "ﾛｳ"}, {"子", "ｺ"}, {"介", "ｽｹ"}, {"樹", "ｷ"}, {"斗", "ﾄ"},
                                               {"香", "ｶ"},  {"奈", "ﾅ"}, {"也", "ﾔ"},  {"人", "ﾄ"}, {"美", "ﾐ"}};
    std::vector<int> combos(10000);
    for (int i = 0; i < 10000; ++i)
        combos[std::size_t(i)] = i;
    quint32 seed = 4711;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int i = 9999; i > 0; --i)
        std::swap(combos[std::size_t(i)], combos[std::size_t((next() << 8 ^ next()) % quint32(i + 1))]);
    QByteArray file;
    file.reserve(qsizetype(count) * kAddressRecordSize);
    for (int i = 0; i < count; ++i) {
        const int c = combos[std::size_t(i % 10000)];
        const auto &fh = familyHead[c / 1000];
        const auto &ft = familyTail[c / 100 % 10];
        const auto &gh = givenHead[c / 10 % 10];
        const auto &gt = givenTail[c % 10];
        AddressRecord r;
        r.name = u8(fh[0]) + u8(ft[0]) + u8(gh[0]) + u8(gt[0]);
        r.kana = u8(fh[1]) + u8(ft[1]) + QLatin1Char(' ') + u8(gh[1]) + u8(gt[1]);
        r.birthday = QStringLiteral("%1/%2/%3")
                         .arg(40 + int(next() % 60))
                         .arg(1 + int(next() % 12), 2, 10, QLatin1Char('0'))
                         .arg(1 + int(next() % 28), 2, 10, QLatin1Char('0'));
        r.tel = QStringLiteral("03-%1-%2").arg(1000 + int(next() % 9000)).arg(1000 + int(next() % 9000));
        r.mobile = QStringLiteral("090-%1-%2").arg(1000 + int(next() % 9000)).arg(1000 + int(next() % 9000));
        r.fax = r.tel;
        r.zip = QString::number(100000 + int(next() % 900000));
        r.address1 = u8("東京都千代田区丸の内%1丁目").arg(1 + int(next() % 9));
        r.address2 = u8("キヴォラビル%1階").arg(1 + int(next() % 30));
        r.office = u8("株式会社サンプル商事");
        r.officeZip = QString::number(100000 + int(next() % 900000));
        r.officeTel = QStringLiteral("03-5555-%1").arg(1000 + int(next() % 9000));
        r.officeFax = r.officeTel;
        r.officeAddress1 = u8("東京都港区芝公園");
        r.officeAddress2 = u8("芝公園ビル");
        r.memo = u8("打ち合わせは毎月第二火曜日。\r\n年賀状は会社宛て。");
        unsigned flags = 1u << (next() % 6);
        if (i % 4 == 0)
            flags |= 1u << (next() % 6);
        r.groups = groupsText(flags);
        r.userField1 = QStringLiteral("user%1@example.jp").arg(i);
        r.userField4 = u8("ニックネーム");
        r.department = u8("営業部第%1課").arg(1 + int(next() % 5));
        file.append(r.toBytes());
    }
    return file;
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    Settings settings;
    std::unique_ptr<FRMMAIN> main;

    Fixture()
    {
        path = dir.filePath(QStringLiteral("KVADR.DAT"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(makeFile(kEntries));
        f.close();
        QFile ini(dir.filePath(QStringLiteral("KV.INI")));
        ini.open(QIODevice::WriteOnly);
        ini.write(toCp932(u8("PATHNUM=0\r\nFONT=ＭＳ ゴシック\r\nFSIZE1=10\r\nSIZE=100\r\nWINSTATE=0\r\n"
                             "ALARM=10\r\nGROUP=111111\r\nADRSKEY=2\r\nTEL=HOME\r\nIMEMODE=1\r\nFIELDOPTION=1\r\n")));
        ini.close();
        setProgramDirectory(dir.path());
        settings = ReadSettings(dir.path());
        main = std::make_unique<FRMMAIN>(settings);
        main->showAddressBook();
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture &fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// The floor, measured afresh before each benchmark: the median of reading
// the file once into memory.
double readFloor()
{
    Fixture &fx = fixture();
    std::vector<double> t;
    for (int i = 0; i < 51; ++i) {
        const auto start = SteadyClock::now();
        benchmark::DoNotOptimize(readWholeFile(fx.path));
        t.push_back(seconds(start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

template<typename Body> void timed(benchmark::State &state, Body body)
{
    const double floor = readFloor();
    double total = 0;
    for (auto _ : state) {
        const auto t = SteadyClock::now();
        body();
        const double s = seconds(t);
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["x_read_floor"] = total / double(state.iterations()) / floor;
}

void Floor_ReadWholeFile(benchmark::State &state)
{
    const Fixture &fx = fixture();
    timed(state, [&] { benchmark::DoNotOptimize(readWholeFile(fx.path)); });
}

void BuildList(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    const int key = int(state.range(0));
    int lines = 0;
    timed(state, [&] {
        const AddressList list = AddressList::load(store, key, kAllGroups);
        lines = list.size();
        benchmark::DoNotOptimize(list);
    });
    state.counters["lines"] = lines;
}

// Every line decoded as text, as the print hand-off or a copy of the whole
// list would need them (the list box decodes only the lines it shows).
void BuildListLines(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    const int key = int(state.range(0));
    timed(state, [&] { benchmark::DoNotOptimize(BuildAddressListLines(store.ReadAll(), key, kAllGroups)); });
}

void ChooseKey(benchmark::State &state)
{
    Fixture &fx = fixture();
    const int key = int(state.range(0));
    timed(state, [&] { fx.main->panel<AddressPanel>(u"PANELADRS")->ChooseIndexKey(key); });
    state.counters["lines"] = fx.main->panel<AddressPanel>(u"PANELADRS")->List1->count();
}

// The panel's own list build for the current key: the file read, the list
// built and handed to the list box.
void PanelBuild(benchmark::State &state)
{
    Fixture &fx = fixture();
    fx.main->panel<AddressPanel>(u"PANELADRS")->ChooseIndexKey(int(state.range(0)));
    timed(state, [&] { fx.main->panel<AddressPanel>(u"PANELADRS")->BuildAddressList(); });
}

void OpenEntry(benchmark::State &state)
{
    Fixture &fx = fixture();
    AddressEditor *ed = fx.main->panel<AddressEditor>(u"Paneladrsedit");
    int n = 0;
    timed(state, [&] {
        n = (n + 997) % kEntries;
        ed->OpenRecord(n + 1);
    });
}

} // namespace

BENCHMARK(Floor_ReadWholeFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BuildList)->Name("BuildList_All")->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BuildList)->Name("BuildList_RowTA")->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BuildListLines)->Name("BuildListLines_All")->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ChooseKey)->Name("ChooseKey_All")->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ChooseKey)->Name("ChooseKey_RowTA")->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PanelBuild)->Name("BuildAddressList_All")->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PanelBuild)->Name("BuildAddressList_RowTA")->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenEntry)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The targets, each beside the floor in the same loop (reading the file
    // whole, as the list's build does), cold and warm.
    bench::Report report;
    {
        Fixture &fx = fixture();
        const AddressStore store(fx.dir.path());
        auto *panel = fx.main->panel<AddressPanel>(u"PANELADRS");
        const auto floor = [&] { benchmark::DoNotOptimize(readWholeFile(fx.path)); };
        const auto cold = [&] { bench::dropFromCache(fx.path); };
        const auto build = [&] { benchmark::DoNotOptimize(AddressList::load(store, 10, kAllGroups)); };
        const auto choose = [&] {
            panel->ChooseIndexKey(10);
            QCoreApplication::processEvents();
        };
        // The click a user makes carries the target: the key chosen, the
        // list built and handed to the list box, the events of its repaint.
        report.add("ALL chosen on the panel, 10,000 entries, cold", bench::paired(15, cold, choose, floor), 3.0,
                   "read");
        report.add("ALL chosen on the panel, 10,000 entries, warm",
                   bench::paired(
                       21, [] {}, choose, floor),
                   3.0, "read");
        report.info("list under ALL, 10,000 entries, cold", bench::paired(15, cold, build, floor), "read");
        report.info("list under ALL, 10,000 entries, warm",
                    bench::paired(
                        21, [] {}, build, floor),
                    "read");
    }
    {
        // Ten times the entries must cost at most eleven times as much:
        // the list and the search read in pieces, in step with the file.
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("small")));
        QDir().mkpath(dir.filePath(QStringLiteral("large")));
        const AddressStore small(dir.filePath(QStringLiteral("small")));
        const AddressStore large(dir.filePath(QStringLiteral("large")));
        QFile s(dir.filePath(QStringLiteral("small/KVADR.DAT")));
        QFile l(dir.filePath(QStringLiteral("large/KVADR.DAT")));
        if (!s.open(QIODevice::WriteOnly) || s.write(makeFile(kEntries)) < 0 || !l.open(QIODevice::WriteOnly)
            || l.write(makeFile(kEntries * 10)) < 0) {
            std::printf("MISS address files of 10,000 and 100,000 entries: cannot write them\n");
            return 1;
        }
        s.close();
        l.close();
        // What the list box shows at first: the lines of one screen.
        const auto all = [](const AddressStore &store) {
            const AddressList list = AddressList::load(store, 10, kAllGroups);
            for (int i = 0; i < std::min(list.size(), 40); ++i)
                benchmark::DoNotOptimize(list.line(i));
        };
        const QString word = u8("丸の内3丁目");
        // Each side from the page cache but not from the processor's caches,
        // which hold the whole small file (8 MB) after a run of it and
        // never the large one: the sizes compare what the work costs.
        const auto evict = [] { bench::evictCpuCaches(); };
        report.add("ALL, 100,000 / 10,000 entries, warm",
                   bench::paired(
                       15, evict, [&] { all(large); }, [&] { all(small); }),
                   11.0, "10,000");
        report.add("address search, 100,000 / 10,000 entries, warm",
                   bench::paired(
                       15, evict, [&] { benchmark::DoNotOptimize(SearchAddressFile(large, word)); },
                       [&] { benchmark::DoNotOptimize(SearchAddressFile(small, word)); }),
                   11.0, "10,000");
        // The read alone, for comparison.
        report.info("read in pieces, 100,000 / 10,000 entries, warm",
                    bench::paired(
                        15, evict, [&] { benchmark::DoNotOptimize(bench::readInPieces(large.filePath())); },
                        [&] { benchmark::DoNotOptimize(bench::readInPieces(small.filePath())); }),
                    "10,000");
        // The same with the small file in the processor's caches.
        report.info("ALL, 100,000 / 10,000 entries, processor's caches warm",
                    bench::paired(
                        15, [] {}, [&] { all(large); }, [&] { all(small); }),
                    "10,000");
    }
    g_fixture.reset(); // the window goes before the application object
    return report.exitCode();
}
