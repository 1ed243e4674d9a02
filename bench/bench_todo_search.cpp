// The ToDo list, the birthday list and the three searches at a large size,
// on the real main window (offscreen): TODO.TXT with 5,000 entries,
// KVADR.DAT with 10,000 addresses, YOTEI.DAT with 60,000 records and 132
// diary month files of 31 entries each.
//
// Each operation runs on the large data and on empty data, and beside
// them, in the same loop (bench::pairedBeyond), the floor: reading the
// files the operation reads once into memory (for the ToDo list, whose
// entries are found at line starts, also looking once at every byte for
// the line ends). What the large data adds is set beside the floor:
//   (large - empty) / floor, the median of the rounds' own, target <= 3.
// The program exits non-zero when an operation misses its target. The
// google-benchmark rows give each operation on the large data alone.
#include "benchcheck.h"
#include "common/addressrecord.h"
#include "common/clock.h"
#include "common/diary.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/todofile.h"
#include "main/address/birthdaylistview.h"
#include "main/schedule/searchbar.h"
#include "main/schedule/todopanel.h"
#include "main/shell/frmmain.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace kv;

namespace {

using SteadyClock = std::chrono::steady_clock;
const QDateTime kNow(QDate(2026, 12, 20), QTime(10, 0));
constexpr double kTarget = 3.0;

double seconds(SteadyClock::time_point from)
{
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

quint32 g_seed = 4711;
quint32 next()
{
    return g_seed = g_seed * 1103515245u + 12345u, (g_seed >> 8) & 0xFFFF;
}

QByteArray makeTodo()
{
    QByteArray f;
    for (int i = 0; i < 5000; ++i) {
        // The offset runs from -1000 to +999 days, so entries fall on both sides of kNow and in no
        // date order.
        const QDate d = kNow.date().addDays(int(next() % 2000) - 1000);
        f += todoHeaderPrefix(d) + toCp932(u8("打ち合わせの準備 %1...").arg(i)) + "\r\n";
        f += toCp932(u8("資料を印刷して持っていく。会議室は三階。")) + "\r\n";
    }
    return f;
}

QByteArray makeAddresses()
{
    QByteArray f;
    for (int i = 0; i < 10000; ++i) {
        AddressRecord r;
        r.name = u8("山田太郎%1").arg(i);
        // The index leads the reading, so no two records share one.
        r.kana = QStringLiteral("%1").arg(i) + u8("ﾔﾏﾀﾞ ﾀﾛｳ");
        // Two-digit years 40 to 99, months 01 to 12 and days 01 to 28. Stopping at 28 keeps the
        // date valid in February too.
        r.birthday = QStringLiteral("%1/%2/%3")
                         .arg(40 + int(next() % 60))
                         .arg(1 + int(next() % 12), 2, 10, QLatin1Char('0'))
                         .arg(1 + int(next() % 28), 2, 10, QLatin1Char('0'));
        r.tel = QStringLiteral("03-1234-%1").arg(i, 4, 10, QLatin1Char('0'));
        // Ten of the 10,000 records (0, 1000, ... 9000) get the address that search_tel looks for;
        // the rest are read without a match.
        r.address1 = i % 1000 == 0 ? u8("東京都港区芝公園") : u8("大阪府大阪市北区梅田");
        r.address2 = u8("キヴォラビル%1階").arg(1 + int(next() % 30));
        r.office = u8("株式会社サンプル商事");
        r.officeAddress1 = u8("大阪府大阪市中央区");
        r.memo = u8("打ち合わせは毎月第二火曜日。\r\n年賀状は会社宛て。");
        r.groups = groupsText(1);
        r.userField1 = QStringLiteral("user%1@example.jp").arg(i);
        f += r.toBytes();
    }
    return f;
}

QByteArray makeSchedule()
{
    QByteArray f;
    f.reserve(60000 * 200);
    QDate d(1990, 1, 1);
    for (int i = 0; i < 60000; ++i) {
        QByteArray r(200, ' ');
        const QDate day = d.addDays(i / 2);
        qToLittleEndian<qint16>(qint16(day.year()), r.data());
        qToLittleEndian<qint16>(qint16(day.month()), r.data() + 2);
        qToLittleEndian<qint16>(qint16(day.day()), r.data() + 4);
        const QByteArray t = toCp932(i % 5000 == 0 ? u8("*10:00 東京本社で会議\r\n資料持参")
                                                   : u8("*09:00 定例ミーティング\r\n昼食は社食"));
        std::memcpy(r.data() + 6, t.constData(), size_t(t.size()));
        f += r;
    }
    return f;
}

void writeDiary(const QString &data)
{
    const QString dir = data + QStringLiteral("/DIARY");
    QDir().mkpath(dir);
    const int year = kNow.date().year();
    // Both ends count: 2016 to 2026 is 11 years, hence 132 files. filesOf walks the same range for
    // the floor and must change with it.
    for (int y = year - 10; y <= year; ++y) {
        for (int m = 1; m <= 12; ++m) {
            QByteArray f;
            for (int d = 1; d <= QDate(y, m, 1).daysInMonth() && d <= 31; ++d) {
                f += diary::dateLine(QDate(y, m, d)) + "\r\n";
                // Only the 15th mentions the word search_diary looks for, which gives one hit in
                // each month file, scrambled ones included.
                f += toCp932(d == 15 ? u8("東京へ出張した。") : u8("今日は良い天気だった。")) + "\r\n";
                f += toCp932(u8("夕方から雨。駅前の本屋で新刊を買った。")) + "\r\n";
            }
            // Every third month scrambled, as a locked diary writes it.
            if (m % 3 == 0) {
                QByteArray s;
                // Lines are scrambled one at a time and the CR LF is added afterwards, so the line
                // ends themselves stay unscrambled.
                for (const QByteArray &l : splitLines(f))
                    s += diary::scrambleLine(l) + "\r\n";
                f = s;
            }
            writeFileAtomic(dir + QLatin1Char('/') + diary::monthFileName(y, m), f);
        }
    }
}

struct Fixture
{
    explicit Fixture(bool large)
    {
        MessageBox::setTestMode(true);
        data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        writeFileAtomic(dir.path() + QStringLiteral("/KV.INI"),
                        "DATAPATH1=" + data.toUtf8()
                            + "\r\nPATHNUM=1\r\nWINSTATE=2\r\nSIZE=100\r\nALARM=10\r\nFSIZE1=10\r\n");
        if (large) {
            writeFileAtomic(data + QStringLiteral("/TODO.TXT"), makeTodo());
            writeFileAtomic(data + QStringLiteral("/KVADR.DAT"), makeAddresses());
            writeFileAtomic(data + QStringLiteral("/YOTEI.DAT"), makeSchedule());
            writeDiary(data);
        }
        Clock::setNow(kNow);
        settings = ReadSettings(dir.path());
        window = std::make_unique<FRMMAIN>(settings);
        window->Timer1->stop();
    }
    TodoPanel *todo() { return window->panel<TodoPanel>(u"Paneltodo"); }
    SearchBar *bar() { return window->panel<SearchBar>(u"PANELSEARCH"); }

    // Members are destroyed in reverse order: the window goes first and the temporary directory
    // last, so the files outlive the window that uses them.
    QTemporaryDir dir;
    QString data;
    Settings settings;
    std::unique_ptr<FRMMAIN> window;
};

// Each of the two fixtures is built on first use and then shared by the operations, so window
// state left by one carries over to the next. Whatever an operation depends on belongs in its
// prepare step.
std::map<bool, std::unique_ptr<Fixture>> g_fixtures;
Fixture &fixture(bool large)
{
    auto &f = g_fixtures[large];
    if (!f)
        f = std::make_unique<Fixture>(large);
    return *f;
}

// The files each operation reads, for its floor.
QStringList filesOf(const QString &op, const Fixture &f)
{
    if (op == QLatin1String("todo_list"))
        return {f.data + QStringLiteral("/TODO.TXT")};
    if (op == QLatin1String("birthday_list") || op == QLatin1String("search_tel"))
        return {f.data + QStringLiteral("/KVADR.DAT")};
    if (op == QLatin1String("search_yotei"))
        return {f.data + QStringLiteral("/YOTEI.DAT")};
    // Any name not matched above gets the diary files. A new operation that reads something else
    // needs its own branch, or its floor is measured on the wrong files.
    QStringList all;
    const int year = kNow.date().year();
    for (int y = year - 10; y <= year; ++y)
        for (int m = 1; m <= 12; ++m)
            all << diary::monthFilePath(f.data, y, m);
    return all;
}

// prepare runs untimed, once per fixture in each BM_Operation call, while run is repeated many
// times after it. So run must do the same work each time without being prepared again.
struct Operation
{
    const char *name;
    std::function<void(Fixture &)> prepare;
    std::function<void(Fixture &)> run;
};

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> ops = {
        {"todo_list", [](Fixture &) {}, [](Fixture &f) { f.todo()->ShowTodoList(); }},
        {"birthday_list", [](Fixture &) {}, [](Fixture &f) { ShowBirthdayList(f.window.get()); }},
        {"search_tel",
         [](Fixture &f) {
             f.window->showAddressBook();
             f.bar()->OpenSearchBar(QStringLiteral("TEL"));
             f.bar()->SEARCHTEXT->setText(u8("東京都港区"));
         },
         [](Fixture &f) { f.bar()->RunSearch(); }},
        {"search_yotei",
         [](Fixture &f) {
             f.window->showSchedule();
             f.bar()->OpenSearchBar(QStringLiteral("YOTEI"));
             f.bar()->SEARCHTEXT->setText(u8("東京本社"));
         },
         [](Fixture &f) { f.bar()->RunSearch(); }},
        {"search_diary",
         [](Fixture &f) {
             f.window->showSchedule();
             f.bar()->OpenSearchBar(QStringLiteral("DIARY"));
             f.bar()->SEARCHTEXT->setText(u8("出張"));
         },
         [](Fixture &f) { f.bar()->RunSearch(); }},
    };
    return ops;
}

void BM_Operation(benchmark::State &state, const Operation &op)
{
    Fixture &large = fixture(true);
    op.prepare(large);
    for (auto _ : state) {
        const auto s = SteadyClock::now();
        op.run(large);
        state.SetIterationTime(seconds(s));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const Operation &op : operations())
        benchmark::RegisterBenchmark(op.name, BM_Operation, op)
            ->UseManualTime()
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every operation beside its floor and its run on empty data, in the
    // same loop.
    kv::bench::Report report;
    for (const Operation &op : operations()) {
        Fixture &large = fixture(true);
        Fixture &empty = fixture(false);
        op.prepare(large);
        op.prepare(empty);
        const QStringList files = filesOf(QString::fromLatin1(op.name), large);
        // The ToDo list is made of the entries of a text file, each found
        // at a line's start: no list of them can do less than read the file
        // and look at each of its bytes for the line ends. (The others read
        // records, or search, which their read bounds.)
        const bool lines = op.name == std::string("todo_list");
        const auto floor = [&] {
            for (const QString &p : files) {
                if (lines)
                    benchmark::DoNotOptimize(kv::bench::readAndFindLines(p));
                else
                    benchmark::DoNotOptimize(readWholeFile(p));
            }
        };
        report.add(std::string(op.name) + ", beyond the empty files",
                   kv::bench::pairedBeyond(
                       31, [] {}, [&] { op.run(large); }, [&] { op.run(empty); }, floor),
                   kTarget, lines ? "read+lines" : "read");
        if (lines) // the plain read beside it, for comparison
            report.info(std::string(op.name) + ", beyond the empty files",
                        kv::bench::pairedBeyond(
                            31, [] {}, [&] { op.run(large); }, [&] { op.run(empty); },
                            [&] { benchmark::DoNotOptimize(readWholeFile(files.first())); }),
                        "read");
    }
    g_fixtures.clear();
    return report.exitCode();
}
