// The memo pads and the diary at realistic and large sizes, each operation
// beside its floor in the same loop (in turns, bench::paired):
//   read        reading the file once, for an opening
//   read+write  reading it once and replacing a copy of it through the
//               atomic writer (with its fsync), for a save, which can do
//               no less
// Targets (the program exits non-zero when one is missed), each at most
// 3 x its floor: opening a section of a 2 MB pad, saving it (with
// MEMOn.bak), loading a day of a 31-entry month, saving that day.
// The google-benchmark rows above them give each operation alone.
// The password check is printed with its own time (the hash's cost, run
// off the window's thread by the panels).
#include "benchcheck.h"
#include "common/diary.h"
#include "common/diarypassword.h"
#include "common/memopad.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

// Runs prep untimed before each timed body and returns the middle of the sorted times, so one slow
// run does not shift the result: with 31 runs it is t[15], with 5 it is t[2]. An even count gives
// the upper of the two middle times. runs must be at least 1, since an empty vector has no t[0].
double medianOf(int runs, const std::function<void()> &prep, const std::function<void()> &body)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        prep();
        const auto start = Clock::now();
        body();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The pad and the month are kept both as bytes and as files. The bytes stay as built, while the
// files change once a save has run, so code that needs the starting content takes pad or month and
// code that times reading uses the paths. The temporary directory goes away with the fixture.
struct Fixture
{
    QTemporaryDir dir;
    QString padPath;
    QString padBackup;
    QByteArray pad;
    QString title;
    QString monthPath;
    QByteArray month;
    QDate day;

    Fixture()
    {
        // A pad of about 2 MB: 4,000 sections of Japanese text.
        const QByteArray para = toCp932(
            QStringLiteral("今日の打ち合わせで決まったことを書き留めておく。来週までに資料をまとめること。\r\n"));
        // The size is tested before a section is added, so the pad ends at most one section past 2
        // MiB.
        for (int i = 0; pad.size() < 2 * 1024 * 1024; ++i) {
            pad += toCp932(QStringLiteral("//項目%1\r\n").arg(i));
            for (int k = 0; k < 7; ++k)
                pad += para;
        }
        pad += "\r\n";
        // Must be a heading the loop above has written. At roughly 570 bytes a section, number
        // 2000 starts about 1.1 MB in, so the wanted section lies past the middle of the pad.
        title = QStringLiteral("項目2000");
        padPath = dir.filePath(QStringLiteral("MEMO1.TXT"));
        padBackup = dir.filePath(QStringLiteral("MEMO1.bak"));
        writeFileAtomic(padPath, pad);

        // A month with 31 entries of a few lines each.
        const QString data = dir.path();
        diary::ensureDiaryDirectory(data);
        for (int d = 1; d <= 31; ++d) {
            // The line end is added here, after the date line. Six paragraphs of 80 bytes follow,
            // so the whole month comes to about 15 KB.
            month += diary::dateLine(QDate(2026, 3, d)) + "\r\n";
            for (int k = 0; k < 6; ++k)
                month += para;
        }
        month += "\r\n";
        monthPath = diary::monthFilePath(data, 2026, 3);
        writeFileAtomic(monthPath, month);
        // A day from the middle of the month: 14 entries stand before it and 16 after it.
        day = QDate(2026, 3, 15);
    }
};

// Built on the first call and shared by the benchmarks and main, so what one save leaves on disk
// is what later reads find.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::map<std::string, double> &results()
{
    static std::map<std::string, double> r;
    return r;
}

// The measuring is finished before this is called. The loop only hands the median to the library
// as the iteration's manual time, so the row shows that median, not the cost of the loop.
void report(benchmark::State &state, const std::string &name, double seconds)
{
    for (auto _ : state)
        state.SetIterationTime(seconds);
    results()[name] = seconds;
    state.counters["ms"] = seconds * 1e3;
}

// Odd, so the median is one real sample with 15 on either side.
constexpr int kRuns = 31;
void noPrep() { }

void Floor_ReadPad(benchmark::State &state)
{
    const Fixture &fx = fixture();
    report(state, "pad_read", medianOf(kRuns, noPrep, [&] { benchmark::DoNotOptimize(readWholeFile(fx.padPath)); }));
}

void Floor_ReadWritePad(benchmark::State &state)
{
    const Fixture &fx = fixture();
    const QString copy = fx.dir.filePath(QStringLiteral("COPY.TXT"));
    // Writes to a copy so that the pad stays untouched. value() throws if the read gave nothing,
    // so a missing file cannot pass as a fast floor.
    report(state, "pad_read_write",
           medianOf(kRuns, noPrep, [&] { writeFileAtomic(copy, readWholeFile(fx.padPath).value()); }));
}

void OpenSection(benchmark::State &state)
{
    const Fixture &fx = fixture();
    report(state, "pad_open", medianOf(kRuns, noPrep, [&] {
               // The read belongs inside the timed body because the floor is itself one read.
               const auto bytes = readWholeFile(fx.padPath);
               benchmark::DoNotOptimize(memo::openSection(*bytes, fx.title));
           }));
}

void SaveSection(benchmark::State &state)
{
    const Fixture &fx = fixture();
    // Opened once, from the bytes in memory and outside the timing. Every run therefore saves the
    // same content, and the added line does not pile up from run to run. Building that content is
    // timed here, while main prepares it beforehand.
    const memo::Section s = memo::openSection(fx.pad, fx.title);
    const QString edited = s.text + QStringLiteral("追記\n");
    report(state, "pad_save", medianOf(kRuns, noPrep, [&] {
               memo::saveDocument(fx.padPath, fx.padBackup, memo::sectionContent(s, edited));
           }));
}

void Floor_ReadMonth(benchmark::State &state)
{
    const Fixture &fx = fixture();
    report(state, "month_read",
           medianOf(kRuns, noPrep, [&] { benchmark::DoNotOptimize(readWholeFile(fx.monthPath)); }));
}

void Floor_ReadWriteMonth(benchmark::State &state)
{
    const Fixture &fx = fixture();
    const QString copy = fx.dir.filePath(QStringLiteral("COPY.TXT"));
    report(state, "month_read_write",
           medianOf(kRuns, noPrep, [&] { writeFileAtomic(copy, readWholeFile(fx.monthPath).value()); }));
}

void LoadDay(benchmark::State &state)
{
    const Fixture &fx = fixture();
    report(state, "day_load",
           medianOf(kRuns, noPrep, [&] { benchmark::DoNotOptimize(diary::loadDay(fx.dir.path(), fx.day)); }));
}

void SaveDay(benchmark::State &state)
{
    const Fixture &fx = fixture();
    // Loaded once, untimed. Each run passes the same loaded day and the same text, with the added
    // line in it once.
    const diary::LoadedDay loaded = diary::loadDay(fx.dir.path(), fx.day);
    const QString text = loaded.text + QStringLiteral("追記\n");
    report(state, "day_save", medianOf(kRuns, noPrep, [&] { diary::saveDay(fx.dir.path(), loaded, text, true); }));
}

void PasswordCheck(benchmark::State &state)
{
    // The record is made outside the timing, so only the check counts. The password matches, and
    // five runs are enough for an operation this slow.
    const QByteArray record = diary::makePasswordRecord("sample42");
    report(state, "password_check",
           medianOf(5, noPrep, [&] { benchmark::DoNotOptimize(diary::checkPassword(record, "sample42")); }));
}

} // namespace

// One iteration each, because the function already repeats its work. Left to choose a count, the
// library could call it several times, each with a full set of runs.
BENCHMARK(Floor_ReadPad)->UseManualTime()->Iterations(1);
BENCHMARK(Floor_ReadWritePad)->UseManualTime()->Iterations(1);
BENCHMARK(OpenSection)->UseManualTime()->Iterations(1);
BENCHMARK(SaveSection)->UseManualTime()->Iterations(1);
BENCHMARK(Floor_ReadMonth)->UseManualTime()->Iterations(1);
BENCHMARK(Floor_ReadWriteMonth)->UseManualTime()->Iterations(1);
BENCHMARK(LoadDay)->UseManualTime()->Iterations(1);
BENCHMARK(SaveDay)->UseManualTime()->Iterations(1);
BENCHMARK(PasswordCheck)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    // Takes the library's own flags out of argv first, so whatever is left is unknown and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Builds the files before any benchmark starts.
    const Fixture &fx = fixture();
    std::printf("pad %lld bytes, month file %lld bytes (31 entries)\n", static_cast<long long>(fx.pad.size()),
                static_cast<long long>(fx.month.size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Only the password time is read from here. The targets are measured afresh below, so they are
    // checked even when a filter leaves rows out.
    auto &r = results();
    // Each target beside its floor in the same loop.
    kv::bench::Report report;
    const QString copy = fx.dir.filePath(QStringLiteral("COPY.TXT"));
    const auto none = [] {};
    const auto readPad = [&] { benchmark::DoNotOptimize(readWholeFile(fx.padPath)); };
    const auto readWritePad = [&] { writeFileAtomic(copy, readWholeFile(fx.padPath).value()); };
    const auto readMonth = [&] { benchmark::DoNotOptimize(readWholeFile(fx.monthPath)); };
    const auto readWriteMonth = [&] { writeFileAtomic(copy, readWholeFile(fx.monthPath).value()); };
    // Opened from the bytes in memory, as the pad on disk may already hold SaveSection's edit.
    const memo::Section section = memo::openSection(fx.pad, fx.title);
    const QByteArray savedPad = memo::sectionContent(section, section.text + QStringLiteral("追記\n"));
    // Read from disk, so it includes what SaveDay left there if it ran.
    const diary::LoadedDay loaded = diary::loadDay(fx.dir.path(), fx.day);
    const QString dayText = loaded.text + QStringLiteral("追記\n");
    report.add("open a section of a 2 MB pad",
               kv::bench::paired(
                   kRuns, none,
                   [&] {
                       const auto bytes = readWholeFile(fx.padPath);
                       benchmark::DoNotOptimize(memo::openSection(*bytes, fx.title));
                   },
                   readPad),
               3.0, "read");
    report.add("save a section of a 2 MB pad (and MEMO1.bak)",
               kv::bench::paired(
                   kRuns, none, [&] { memo::saveDocument(fx.padPath, fx.padBackup, savedPad); }, readWritePad),
               3.0, "read+write");
    report.add("load a day of a 31-entry month",
               kv::bench::paired(
                   kRuns, none, [&] { benchmark::DoNotOptimize(diary::loadDay(fx.dir.path(), fx.day)); }, readMonth),
               3.0, "read");
    report.add("save a day of a 31-entry month",
               kv::bench::paired(
                   kRuns, none, [&] { diary::saveDay(fx.dir.path(), loaded, dayText, true); }, readWriteMonth),
               3.0, "read+write");
    QFile::remove(copy);
    // Tested with count because r[...] would insert a zero and print 0 ms when a filter skipped
    // the check. The time is information only and does not affect the exit code.
    if (r.count("password_check"))
        std::printf(
            "info password check %.0f ms (PBKDF2-HMAC-SHA256, %d rounds; 100-1000 ms is right for a password hash)\n",
            r["password_check"] * 1e3, diary::kPasswordIterations);
    return report.exitCode();
}
