// The address list and the editor at a large size: 10,000 entries (8 MB).
// Each operation is printed beside the floor measured in the same run,
// reading KVADR.DAT once into memory (x_read_floor). Targets: building the
// list under ALL and under a row key, and opening an entry, each at most
// 3 x the floor.
//   BuildList_*    one read of the file, filter, sort, list lines
//   ChooseKey_*    the same through the address panel, the list widget
//                  filled (for information)
//   OpenEntry      the editor reading one record and showing its fields
#include "common/addresslist.h"
#include "common/addressstore.h"
#include "common/directories.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/shell/frmmain.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Deterministic entries with readings over every row, kanji names, and
// every field filled as a well-kept address book has them.
QByteArray makeFile(int count)
{
    static const char *const family[][2] = {
        {"青木", "ｱｵｷ"},   {"伊藤", "ｲﾄｳ"},   {"上田", "ｳｴﾀﾞ"},   {"加藤", "ｶﾄｳ"},   {"木村", "ｷﾑﾗ"},
        {"後藤", "ｺﾞﾄｳ"},  {"佐藤", "ｻﾄｳ"},   {"鈴木", "ｽｽﾞｷ"},   {"高橋", "ﾀｶﾊｼ"},  {"田中", "ﾀﾅｶ"},
        {"土屋", "ﾂﾁﾔ"},   {"中村", "ﾅｶﾑﾗ"},  {"西田", "ﾆｼﾀﾞ"},   {"野口", "ﾉｸﾞﾁ"},  {"林", "ﾊﾔｼ"},
        {"藤田", "ﾌｼﾞﾀ"},  {"本田", "ﾎﾝﾀﾞ"},  {"松本", "ﾏﾂﾓﾄ"},   {"村上", "ﾑﾗｶﾐ"},  {"山田", "ﾔﾏﾀﾞ"},
        {"吉田", "ﾖｼﾀﾞ"},  {"渡辺", "ﾜﾀﾅﾍﾞ"}, {"和田", "ﾜﾀﾞ"},    {"力石", "ﾘｷｲｼ"},  {"ヴィトン", "ｳﾞｨﾄﾝ"},
    };
    static const char *const given[][2] = {{"太郎", "ﾀﾛｳ"}, {"花子", "ﾊﾅｺ"}, {"一郎", "ｲﾁﾛｳ"},
                                           {"美智子", "ﾐﾁｺ"}, {"健", "ｹﾝ"}, {"由美", "ﾕﾐ"},
                                           {"翔太", "ｼｮｳﾀ"}, {"陽菜", "ﾋﾅ"}};
    QByteArray file;
    file.reserve(qsizetype(count) * kAddressRecordSize);
    quint32 seed = 4711;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int i = 0; i < count; ++i) {
        const auto &f = family[next() % std::size(family)];
        const auto &g = given[next() % std::size(given)];
        AddressRecord r;
        r.name = u8(f[0]) + u8(g[0]);
        r.kana = u8(f[1]) + QLatin1Char(' ') + u8(g[1]);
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
    double readFloor = 0;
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
        std::vector<double> t;
        for (int i = 0; i < 31; ++i) {
            const auto start = SteadyClock::now();
            benchmark::DoNotOptimize(readWholeFile(path));
            t.push_back(seconds(start));
        }
        std::sort(t.begin(), t.end());
        readFloor = t[t.size() / 2];
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

template <typename Body>
void timed(benchmark::State &state, Body body)
{
    Fixture &fx = fixture();
    double total = 0;
    for (auto _ : state) {
        const auto t = SteadyClock::now();
        body();
        const double s = seconds(t);
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["x_read_floor"] = total / double(state.iterations()) / fx.readFloor;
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
        const AddressListResult r = BuildAddressListLines(store.ReadAll(), key, kAllGroups);
        lines = int(r.lines.size());
        benchmark::DoNotOptimize(r);
    });
    state.counters["lines"] = lines;
}

void ChooseKey(benchmark::State &state)
{
    Fixture &fx = fixture();
    const int key = int(state.range(0));
    timed(state, [&] { fx.main->PANELADRS->ChooseIndexKey(key); });
    state.counters["lines"] = fx.main->PANELADRS->List1->count();
}

void OpenEntry(benchmark::State &state)
{
    Fixture &fx = fixture();
    AddressEditor *ed = fx.main->Paneladrsedit;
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
BENCHMARK(ChooseKey)->Name("ChooseKey_All")->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ChooseKey)->Name("ChooseKey_RowTA")->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenEntry)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
