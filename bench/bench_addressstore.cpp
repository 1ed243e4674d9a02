// The address file at a large size: 10,000 entries (8 MB). Each operation
// is printed beside the floor measured in the same run, as a ratio:
//   read_floor  reading KVADR.DAT once into memory
//   copy_floor  copying KVADR.DAT once (one read, one write of a new file)
// Targets, each beside its floor in the same loop: opening one entry
// <= 3 x reading its one record (cold and warm); a deletion <= 3 x
// copying the file (synced, renamed). The snapshot rows give what a build of the address list
// costs for its reading (the list itself adds sorting and widgets).
#include "common/addressstore.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kv;

namespace {

// Builds a 10,000-entry address file in a temporary directory and measures the store's operations,
// its snapshots and the legacy migration against plain reads and copies. One Fixture, made on
// first use, owns the file, its original bytes and the two floor times; the benchmark functions
// run through timed, which turns their mean time into ratios to those floors. They share that
// file, apart from the migration with its own directory, so a function that changes it must
// restore it before the next one runs. After the table, main measures the targets again with
// bench::paired, and these results give the closing exit code.
constexpr int kEntries = 10000;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Deterministic, realistic entries: kanji names, half-width readings,
// numbers, addresses, some memos, a few groups each.
QList<AddressRecord> makeEntries(int count, bool withCurrentFields = true)
{
    // Names and readings are matched by index, so each pair of tables must keep the same order;
    // the 16 and 8 used below are their lengths.
    static const char *const family[] = {"佐藤", "鈴木", "高橋", "田中", "伊藤",   "渡辺", "山本", "中村",
                                         "小林", "加藤", "吉田", "山田", "佐々木", "山口", "松本", "井上"};
    static const char *const familyKana[] = {"ｻﾄｳ",   "ｽｽﾞｷ", "ﾀｶﾊｼ", "ﾀﾅｶ",  "ｲﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾔﾏﾓﾄ", "ﾅｶﾑﾗ",
                                             "ｺﾊﾞﾔｼ", "ｶﾄｳ",  "ﾖｼﾀﾞ", "ﾔﾏﾀﾞ", "ｻｻｷ", "ﾔﾏｸﾞﾁ", "ﾏﾂﾓﾄ", "ｲﾉｳｴ"};
    static const char *const given[] = {"太郎", "花子", "一郎", "美智子", "健", "由美", "翔太", "陽菜"};
    static const char *const givenKana[] = {"ﾀﾛｳ", "ﾊﾅｺ", "ｲﾁﾛｳ", "ﾐﾁｺ", "ｹﾝ", "ﾕﾐ", "ｼｮｳﾀ", "ﾋﾅ"};
    QList<AddressRecord> out;
    out.reserve(count);
    // A fixed seed makes each run produce the same file. The multiplication wraps at 32 bits by
    // design, and the shift drops the low bits, which repeat quickly in such a generator, leaving
    // 0 to 65535. The first draw turns 12345 into 3554416254 and returns 56342, so the first
    // family index is 56342 % 16 = 6, 山本.
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int i = 0; i < count; ++i) {
        const int f = int(next() % 16), g = int(next() % 8);
        AddressRecord r;
        r.name = QString::fromUtf8(family[f]) + QString::fromUtf8(given[g]);
        r.kana = QString::fromUtf8(familyKana[f]) + QLatin1Char(' ') + QString::fromUtf8(givenKana[g]);
        r.birthday = QStringLiteral("%1/%2/%3")
                         .arg(40 + int(next() % 60))
                         .arg(1 + int(next() % 12), 2, 10, QLatin1Char('0'))
                         .arg(1 + int(next() % 28), 2, 10, QLatin1Char('0'));
        r.tel = QStringLiteral("03-%1-%2").arg(1000 + int(next() % 9000)).arg(1000 + int(next() % 9000));
        if (withCurrentFields)
            r.mobile = QStringLiteral("090-%1-%2").arg(1000 + int(next() % 9000)).arg(1000 + int(next() % 9000));
        // A draw never exceeds 65535, so these values lie between 100000 and 165535 and always
        // have six digits.
        r.zip = QStringLiteral("%1").arg(100000 + int(next() % 900000));
        r.address1 = QString::fromUtf8("東京都千代田区丸の内%1丁目").arg(1 + int(next() % 9));
        r.address2 = QString::fromUtf8("キヴォラビル%1階").arg(1 + int(next() % 30));
        r.office = QString::fromUtf8("株式会社サンプル商事");
        r.officeTel = QStringLiteral("03-5555-%1").arg(1000 + int(next() % 9000));
        r.officeAddress1 = QString::fromUtf8("東京都港区芝公園");
        if (i % 3 == 0)
            r.memo = QString::fromUtf8("打ち合わせは毎月第二火曜日。\r\n年賀状は会社宛て。");
        // Sets one of six group bits. Every fourth entry draws a second bit, which may be the same
        // one, so an entry has one or two groups: draws of 2 and 4 give 4 | 16 = 20.
        unsigned flags = 1u << (next() % 6);
        if (i % 4 == 0)
            flags |= 1u << (next() % 6);
        r.groups = groupsText(flags);
        r.userField1 = QString::fromUtf8("囲碁");
        // Without the current fields, the two draws for mobile and the one here are skipped as
        // well. The sequences therefore part at the first entry's zip, and the legacy list is not
        // the current list with two fields blanked.
        if (withCurrentFields)
            r.department = QString::fromUtf8("営業部第%1課").arg(1 + int(next() % 5));
        out.append(r);
    }
    return out;
}

// Construction order matters: the record images are built first, then the path is set and the file
// written, and then the floors are timed, since both of them read that file.
struct Fixture
{
    QTemporaryDir dir;
    QByteArray file; // the 10,000 records
    // The same number of entries in the older record layout, which MigrateLegacyFile writes out
    // before each round.
    QByteArray legacyFile;
    QString path;
    // Both floors are medians in seconds, and timed divides by them.
    double readFloor = 0;
    double copyFloor = 0;

    Fixture()
    {
        for (const AddressRecord &r : makeEntries(kEntries))
            file.append(r.toBytes());
        for (const AddressRecord &r : makeEntries(kEntries, false)) {
            LegacyAddressRecord l;
            // The table turns a legacy field index into the current field, so it needs one entry
            // for each legacy field, in legacy order; k = 4, for example, reads fax. The fields
            // mobile and department have no place in it. A wrong order would put values into the
            // wrong fields without any error.
            for (int k = 0; k < kLegacyAddressFieldCount; ++k) {
                const auto lf = LegacyAddressField(k);
                // same names, in the same order but for the two new fields
                static const AddressField map[] = {AddressField::name,
                                                   AddressField::kana,
                                                   AddressField::birthday,
                                                   AddressField::tel,
                                                   AddressField::fax,
                                                   AddressField::zip,
                                                   AddressField::address1,
                                                   AddressField::address2,
                                                   AddressField::office,
                                                   AddressField::officeZip,
                                                   AddressField::officeTel,
                                                   AddressField::officeFax,
                                                   AddressField::officeAddress1,
                                                   AddressField::officeAddress2,
                                                   AddressField::memo,
                                                   AddressField::groups,
                                                   AddressField::userField1,
                                                   AddressField::userField2,
                                                   AddressField::userField3,
                                                   AddressField::userField4,
                                                   AddressField::userField5};
                l.field(lf) = r.field(map[k]);
            }
            legacyFile.append(l.toBytes());
        }
        path = dir.filePath(QStringLiteral("KVADR.DAT"));
        restore();
        // Nothing drops the file from the cache here, so this floor is a warm read of the file
        // just written.
        readFloor = median([this] {
            const auto t = Clock::now();
            benchmark::DoNotOptimize(bench::readInPieces(path));
            return seconds(t);
        });
        // What a deletion cannot do with less: read the file, write it
        // anew beside itself, synced, and rename it over the old one.
        const QString copy = dir.filePath(QStringLiteral("COPY.DAT"));
        copyFloor = median([&] {
            const auto t = Clock::now();
            const auto bytes = readWholeFile(path);
            bench::replaceSynced(copy, *bytes);
            return seconds(t);
        });
        QFile::remove(copy);
    }

    // Rewrites the whole file from the bytes in memory, which undoes changed, added and deleted
    // records alike. It is not synced, and it is const because it alters the disk but no member.
    void restore() const
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(file);
    }

    // With 21 runs the element at index 10 is the exact middle, ten on either side, so a few slow
    // runs do not move the result.
    template<typename F> static double median(F f)
    {
        std::vector<double> t;
        for (int i = 0; i < 21; ++i)
            t.push_back(f());
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
};

// The first call builds the files and times the floors, which is slow. main calls it before the
// benchmarks run, so that this work does not fall inside one of them.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Runs body once per iteration under manual timing; prep runs before each
// iteration, untimed. Reports the ratio to the floors.
template<typename Prep, typename Body> void timed(benchmark::State &state, Prep prep, Body body)
{
    Fixture &fx = fixture();
    double total = 0;
    for (auto _ : state) {
        prep();
        const auto t = Clock::now();
        body();
        const double s = seconds(t);
        // The clock is read before this call, so neither prep nor the bookkeeping counts. The
        // value is used because the benchmarks are registered with UseManualTime.
        state.SetIterationTime(s);
        total += s;
    }
    // This is a mean over the iterations, while the floors are medians. A mean of 12 ms beside a
    // read floor of 4 ms gives x_read_floor = 3.
    const double per = total / double(state.iterations());
    state.counters["x_read_floor"] = per / fx.readFloor;
    state.counters["x_copy_floor"] = per / fx.copyFloor;
}

void noPrep() { }

// Uses readWholeFile, whereas the fixture's floor reads with bench::readInPieces, so its
// x_read_floor need not be exactly 1.
void Floor_ReadWholeFile(benchmark::State &state)
{
    const Fixture &fx = fixture();
    timed(state, noPrep, [&] { benchmark::DoNotOptimize(readWholeFile(fx.path)); });
}

// A plain copy with neither sync nor rename, unlike the fixture's copy floor, so its x_copy_floor
// can be well below 1. The output file closes at the end of the lambda, inside the measured time.
void Floor_CopyFile(benchmark::State &state)
{
    Fixture &fx = fixture();
    const QString copy = fx.dir.filePath(QStringLiteral("COPY.DAT"));
    timed(state, noPrep, [&] {
        const auto bytes = readWholeFile(fx.path);
        QFile out(copy);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(*bytes);
    });
    QFile::remove(copy);
}

void RecordCount(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    timed(state, noPrep, [&] { benchmark::DoNotOptimize(store.RecordCount()); });
}

// What the editor does to open an entry.
void ReadRecord(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    int n = 0;
    timed(state, noPrep, [&] {
        // Adding 997 keeps the result in range after the second modulo, and record numbers start
        // at 1: the first calls read 998 and 1995, and after 9971 comes 968. As 997 and 10,000
        // share no factor, the walk reaches all records before it repeats.
        n = n % kEntries + 997; // spread over the file
        benchmark::DoNotOptimize(store.ReadRecord(n % kEntries + 1));
    });
}

// Writes the same record to the same place in each iteration, so the file keeps its size and needs
// restoring just once, at the end.
void ReplaceRecord(benchmark::State &state)
{
    Fixture &fx = fixture();
    const AddressStore store(fx.dir.path());
    const AddressRecord r = makeEntries(1).front();
    timed(state, noPrep, [&] { store.ReplaceRecord(kEntries / 2, r); });
    fx.restore();
}

void AppendRecord(benchmark::State &state)
{
    Fixture &fx = fixture();
    const AddressStore store(fx.dir.path());
    const AddressRecord r = makeEntries(1).front();
    // Cutting the file back to its original size makes each append start from 10,000 entries;
    // otherwise it would grow with the iterations. The last append is still there afterwards,
    // hence the restore below.
    timed(
        state, [&] { QFile::resize(fx.path, fx.file.size()); }, [&] { store.AppendRecord(r); });
    fx.restore();
}

void DeleteRecord(benchmark::State &state)
{
    Fixture &fx = fixture();
    const AddressStore store(fx.dir.path());
    // The record to delete, taken from the registered arguments: the first, the middle and the
    // last. Each deletion shortens the file, so prep rewrites it before every iteration, untimed.
    const int n = int(state.range(0));
    timed(
        state, [&] { fx.restore(); },
        [&] {
            if (!store.DeleteRecord(n))
                state.SkipWithError("deletion failed");
        });
    fx.restore();
}

void DeleteSelection100(benchmark::State &state)
{
    Fixture &fx = fixture();
    const AddressStore store(fx.dir.path());
    QList<int> selection;
    // Gives 100 different record numbers in rising order, from 1 to 1 + 99 * 97 = 9604, all within
    // the file.
    for (int i = 0; i < 100; ++i)
        selection.append(1 + i * 97);
    timed(
        state, [&] { fx.restore(); },
        [&] {
            if (!store.DeleteRecords(selection))
                state.SkipWithError("deletion failed");
        });
    fx.restore();
}

// The reading part of a list build: one read, then for every entry the
// group test and the two texts the list shows and sorts by.
void Snapshot_Load(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    timed(state, noPrep, [&] { benchmark::DoNotOptimize(store.ReadAll()); });
}

// Includes the same ReadAll as Snapshot_Load, so the difference between the two rows is the cost
// of the group tests and the text decoding.
void Snapshot_ListFields(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    timed(state, noPrep, [&] {
        const AddressSnapshot snap = store.ReadAll();
        qsizetype chars = 0;
        for (int n = 1; n <= snap.count(); ++n) {
            // The group test comes first, so entries in none of the three groups cost no text
            // decoding. The sum of the lengths gives the decoded texts a use that the compiler
            // cannot remove.
            if (!snap.isGroupMember(n, 1) && !snap.isGroupMember(n, 2) && !snap.isGroupMember(n, 3))
                continue;
            chars += snap.text(n, AddressField::kana).size() + snap.text(n, AddressField::name).size();
        }
        benchmark::DoNotOptimize(chars);
    });
}

// For comparison: decoding all 23 fields of every record.
void Snapshot_DecodeEveryRecord(benchmark::State &state)
{
    const AddressStore store(fixture().dir.path());
    timed(state, noPrep, [&] {
        const AddressSnapshot snap = store.ReadAll();
        for (int n = 1; n <= snap.count(); ++n)
            benchmark::DoNotOptimize(snap.record(n));
    });
}

// Works in its own directory and leaves the shared file alone. Prep removes the previous round's
// result and backup and writes the legacy file again, so each round begins as a first migration.
// Its ratios still refer to the floors of the current-format file.
void MigrateLegacyFile(benchmark::State &state)
{
    Fixture &fx = fixture();
    QTemporaryDir dir;
    const QString legacy = dir.filePath(QStringLiteral("KVADRS.DAT"));
    timed(
        state,
        [&] {
            QFile::remove(dir.filePath(QStringLiteral("KVADR.DAT")));
            QFile::remove(dir.filePath(QStringLiteral("KVADRS.BAK")));
            QFile f(legacy);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(fx.legacyFile);
        },
        [&] {
            if (MigrateLegacyAddresses(dir.path()) != MigrationResult::Migrated)
                state.SkipWithError("migration failed");
        });
}

} // namespace

BENCHMARK(Floor_ReadWholeFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Floor_CopyFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RecordCount)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadRecord)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplaceRecord)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AppendRecord)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DeleteRecord)->Arg(1)->Arg(kEntries / 2)->Arg(kEntries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteSelection100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Snapshot_Load)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Snapshot_ListFields)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Snapshot_DecodeEveryRecord)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MigrateLegacyFile)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Initialize takes the library's own flags out of argv, so what remains is unknown and ends
    // the program before the fixture is built.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const Fixture &fx = fixture();
    std::printf("KVADR.DAT: %d entries, %lld bytes; read_floor %.3f ms, copy_floor %.3f ms\n"
                "(x_read_floor, x_copy_floor: information; the targets follow the table)\n",
                kEntries, static_cast<long long>(fx.file.size()), fx.readFloor * 1e3, fx.copyFloor * 1e3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The targets, each beside its floor in the same loop.
    bench::Report report;
    const AddressStore store(fx.dir.path());
    const QString copy = fx.dir.filePath(QStringLiteral("COPY.DAT"));
    // Repeats the work of the fixture's copy floor, a read and then a synced replacement, but is
    // timed in the same rounds as the deletion.
    const auto copyFloor = [&] { bench::replaceSynced(copy, *readWholeFile(fx.path)); };
    report.add("delete one entry of 10,000 (fsync, rename)",
               bench::paired(
                   15, [&] { fx.restore(); }, [&] { store.DeleteRecord(kEntries / 2); }, copyFloor),
               3.0, "copy");
    // Opening an entry reads its one record: the floor opens the file and
    // reads those 800 bytes.
    const auto readOne = [&] {
        // Record 5,000 starts at 4,999 * 800 = 3,999,200 bytes, so the floor reads the very record
        // that openOne asks for by its number. The cast makes the offset 64-bit before it is
        // multiplied.
        benchmark::DoNotOptimize(
            bench::readOneRecord(fx.path, qint64(kEntries / 2 - 1) * kAddressRecordSize, kAddressRecordSize));
    };
    // The deletion rounds may leave 9,999 entries behind, but record 5,000 still exists, so the
    // two cases below need no restore.
    const auto openOne = [&] { benchmark::DoNotOptimize(store.ReadRecord(kEntries / 2)); };
    report.add("open one entry, cold",
               bench::paired(
                   15, [&] { bench::dropFromCache(fx.path); }, openOne, readOne),
               3.0, "read 1");
    // The empty preparation leaves the pages of earlier reads in the cache, so this case compares
    // the work around the read more than the disk.
    report.add("open one entry, warm",
               bench::paired(
                   31, [] {}, openOne, readOne),
               3.0, "read 1");
    fx.restore();
    QFile::remove(copy);
    return report.exitCode();
}
