// The address CSV import and export at a large size, each beside its floor
// measured in the same loop, cold where the operation reads cold:
//   import 100,000 rows (Shift-JIS and UTF-8, replace and add mode)
//     floor: reading the CSV once (cold) and writing the resulting
//     KVADR.DAT once, synced — target <= 3 x floor
//   export 10,000 entries
//     floor: reading KVADR.DAT once (cold) and writing KVADR.CSV once,
//     synced — target <= 3 x floor
// Prints the medians and their ratios; exits 1 when a target is missed.
#include "benchcheck.h"
#include "common/addresscsv.h"
#include "common/addressstore.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace kv;
using kv::bench::dropFromCache;

namespace {

// Times the address CSV import and export against plain reads and synced writes of the same files.
// makeCsv builds one list in memory, which main saves in two encodings; an untimed import then
// yields the KVADR.DAT bytes that serve as the import floor's payload and, cut to 10,000 records,
// as the export's input. Every case passes a prepare step, the operation and its floor to
// kv::bench::paired, and the report gathers the results. The cases share one data directory and
// book file, so each sets up its own starting state, and the export must follow the import that
// fills `imported`.
constexpr int kImportRows = 100000;
constexpr int kExportEntries = 10000;
constexpr int kRounds = 7;
constexpr double kTarget = 3.0;

// Flush comes before fsync because QFile buffers in the process, and fsync covers just what has
// reached the descriptor. An empty array leaves an empty file, which the add-mode preparation
// relies on.
void writeSynced(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.flush();
    ::fsync(f.handle());
}

// Rows as a spreadsheet exports them: a header-free list of 23 columns,
// readings in hiragana, some quoted addresses with commas.
QString makeCsv(int rows)
{
    // The name and reading tables are read with the same index, so each pair must keep its order
    // and length; the 8 and 6 in the loop are those lengths.
    static const char16_t *const family[] = {u"佐藤", u"鈴木", u"高橋", u"田中", u"伊藤", u"渡辺", u"山本", u"中村"};
    static const char16_t *const familyKana[]
        = {u"さとう", u"すずき", u"たかはし", u"たなか", u"いとう", u"わたなべ", u"やまもと", u"なかむら"};
    static const char16_t *const given[] = {u"太郎", u"花子", u"一郎", u"美智子", u"健", u"翔太"};
    static const char16_t *const givenKana[] = {u"たろう", u"はなこ", u"いちろう", u"みちこ", u"けん", u"しょうた"};
    QString out;
    // Reserves about 190 UTF-16 units a row, 19,000,000 for 100,000 rows, to avoid regrowing the
    // string while it is filled.
    out.reserve(rows * 190);
    for (int i = 0; i < rows; ++i) {
        // The family name changes with each row and the given name after eight rows, so names
        // repeat after 48. Row i = 9 gives f = 1 and g = 1, 鈴木花子.
        const int f = i % 8, g = (i / 8) % 6;
        out += QString::fromUtf16(family[f]) + QString::fromUtf16(given[g]) + u',';
        out += QString::fromUtf16(familyKana[f]) + u'　' + QString::fromUtf16(givenKana[g]) + u',';
        // Two-digit years run from 40 to 99 and days stop at 28, so each date exists in its month.
        // Row i = 13 gives 53/02/14.
        out += QStringLiteral("%1/%2/%3,")
                   .arg(40 + i % 60)
                   .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        out += QStringLiteral("03-%1-%2,090-%3-%4,,%5,")
                   .arg(1000 + i % 9000)
                   .arg(2000 + i % 7000)
                   .arg(3000 + i % 6000)
                   .arg(4000 + i % 5000)
                   .arg(100000 + i % 900000);
        out += QStringLiteral("\"東京都千代田区丸の内%1丁目, 第%2ビル\",%3階,")
                   .arg(1 + i % 9)
                   .arg(1 + i % 5)
                   .arg(1 + i % 30);
        out += QStringLiteral("株式会社サンプル商事,営業部,03-5555-%1,,100000,東京都港区芝公園,,").arg(1000 + i % 9000);
        // The comma is added with or without a memo, which keeps the row at 23 columns.
        out += (i % 3 == 0 ? QStringLiteral("年賀状は会社宛て。") : QString()) + u',';
        out += QStringLiteral("101000,囲碁,,,,\r\n");
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    const QString book = QDir(data).filePath(QStringLiteral("KVADR.DAT"));
    CsvMapping mapping{};
    // Maps label k to column k + 1, as the generated columns stand in label order and are numbered
    // from 1.
    for (int k = 0; k < kCsvLabelCount; ++k)
        mapping[size_t(k)] = k + 1;

    const QString csvText = makeCsv(kImportRows);
    const QString sjPath = dir.filePath(QStringLiteral("sj.csv"));
    const QString u8Path = dir.filePath(QStringLiteral("u8.csv"));
    writeSynced(sjPath, toCp932(csvText));
    writeSynced(u8Path, csvText.toUtf8());

    // The KVADR.DAT the import makes, for the floor's write.
    QByteArray imported;
    {
        const std::optional<CsvText> t = loadCsvFile(sjPath, false);
        QFile::remove(book);
        importAddressCsv(data, *t, kCsvLabelCount, mapping, CsvImportMode::Replace);
        imported = *readWholeFile(book);
    }
    std::printf("import: %d rows, CSV %lld bytes, KVADR.DAT %lld bytes\n", kImportRows,
                (long long)QFileInfo(sjPath).size(), (long long)imported.size());

    kv::bench::Report report;
    // `modern` goes to both the loading and the import, so the two agree on the format. The floor
    // reads the case's own CSV but writes the same `imported` bytes in all three cases.
    const auto importCase = [&](const char *name, const QString &csvPath, bool modern, CsvImportMode mode) {
        const auto prepare = [&] {
            QFile::remove(book);
            QFile::remove(QDir(data).filePath(QStringLiteral("KVADR.BAK")));
            // Add mode starts from a book that exists but holds no entries, so the expected count
            // is kImportRows in both modes.
            if (mode == CsvImportMode::Add)
                writeSynced(book, QByteArray());
            dropFromCache(csvPath);
        };
        const auto floor = [&] {
            const std::optional<QByteArray> b = readWholeFile(csvPath);
            writeSynced(book, imported);
        };
        const auto op = [&] {
            const std::optional<CsvText> t = loadCsvFile(csvPath, modern);
            const CsvImportResult res = importAddressCsv(data, *t, kCsvLabelCount, mapping, mode, {}, modern);
            if (!res.ok || res.entries != kImportRows)
                std::fprintf(stderr, "import failed: %s\n", qPrintable(res.error));
            // Syncs the book inside the timed operation, to match the floor's synced write.
            // ReadWrite matters here: opening with WriteOnly alone would truncate the file just
            // imported.
            if (mode == CsvImportMode::Add) {
                QFile f(book);
                f.open(QIODevice::ReadWrite);
                ::fsync(f.handle());
            }
        };
        report.add(name, kv::bench::paired(kRounds, prepare, op, floor), kTarget);
    };
    importCase("import 100,000 rows, Shift-JIS, replace", sjPath, false, CsvImportMode::Replace);
    importCase("import 100,000 rows, Shift-JIS, add", sjPath, false, CsvImportMode::Add);
    importCase("import 100,000 rows, UTF-8, replace", u8Path, true, CsvImportMode::Replace);

    // Export of 10,000 entries.
    {
        QFile::remove(book);
        // Records have a fixed size, so this cut falls on a record boundary. The count is widened
        // to qsizetype before the multiplication.
        writeSynced(book, imported.left(qsizetype(kExportEntries) * kAddressRecordSize));
        const QString csvOut = QDir(data).filePath(QStringLiteral("KVADR.CSV"));
        // This untimed export supplies the bytes that the floor writes, and it leaves a KVADR.CSV
        // in place, so the first round already finds one.
        exportAddressCsv(data, true);
        const QByteArray exported = *readWholeFile(csvOut);
        report.add("export 10,000 entries",
                   kv::bench::paired(
                       kRounds, [&] { dropFromCache(book); },
                       [&] {
                           if (!exportAddressCsv(data, true).ok)
                               std::fprintf(stderr, "export failed\n");
                       },
                       [&] {
                           const std::optional<QByteArray> b = readWholeFile(book);
                           writeSynced(csvOut, exported);
                       }),
                   kTarget);
    }
    return report.exitCode();
}
