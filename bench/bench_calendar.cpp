// mesira's month grid, offscreen, on a 60,000-record YOTEI.DAT (12 MB):
//   month_fill   the next or previous month: marks, holidays and the texts
//                of the 37 days. Its time on the large file less its time on
//                an empty one, against one read of the file (read_floor)
//                measured between the fills: target <= 3.
//   resize       the window between two sizes: the 37 day boxes with their
//                text boxes and holiday labels, the weekday headers and the
//                month number laid out anew, against the same number of
//                empty day boxes (each with an empty text box and label)
//                placed at the same sizes in the same loop: target <= 3.
// Exits non-zero when a target is missed.
#include "calendar/calendarwindow.h"
#include "benchcheck.h"
#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "platform/messagebox.h"
#include "platform/recordtextedit.h"
#include "platform/sscontrols.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace kv;

namespace {

using kv::bench::median;
using kv::bench::SteadyClock;

const QDate kToday(2024, 5, 14);

double secondsSince(SteadyClock::time_point from)
{
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

// count records, one a day back from today, every twentieth emptied.
QByteArray makeFile(int count)
{
    static const char16_t *const phrases[] = {u"会議",   u"打ち合わせ", u"歯医者", u"出張（大阪）", u"締め切り",
                                              u"誕生日", u"ゴミの日",   u"買い物", u"資料作成",     u"来客"};
    QByteArray file;
    file.reserve(qsizetype(count) * kScheduleRecordSize);
    for (int i = count - 1; i >= 0; --i) {
        const QString text = i % 20 == 0 ? QStringLiteral("  ")
                                         : QString::fromUtf16(phrases[i % 10]) + QStringLiteral("\r\n")
                                               + QString::fromUtf16(phrases[(i / 10) % 10]);
        file.append(ScheduleRecord::forDay(kToday.addDays(-i), text).encode());
    }
    return file;
}

struct Fixture
{
    explicit Fixture(int records)
    {
        MessageBox::setTestMode(true);
        writeFileAtomic(dir.filePath(QStringLiteral("KV.INI")),
                        "DATAPATH1=\r\nPATHNUM=1\r\nYASUMI=0111110\r\nCALLEFT=0\r\nCALTOP=0\r\nCALWIDTH=12000\r\n"
                        "CALHEIGHT=9000\r\nFSIZE3=9\r\n");
        path = dir.filePath(QStringLiteral("YOTEI.DAT"));
        writeFileAtomic(path, makeFile(records));
        Clock::setNow(QDateTime(kToday, QTime(10, 0)));
        window = std::make_unique<CalendarWindow>(ReadCalendarSettings(dir.path()));
        window->Timer1->stop();
        window->show();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<CalendarWindow> window;
};

Fixture &fixture(int records)
{
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto &f = all[records];
    if (!f)
        f = std::make_unique<Fixture>(records);
    return *f;
}

void step(CalendarWindow &w, qint64 i)
{
    if (i % 2)
        w.PreviousMonth();
    else
        w.NextMonth();
}

// Each measure with its floor, for the report at the end.
std::map<std::string, kv::bench::Paired> g_measures;

void BM_MonthFill(benchmark::State &state)
{
    Fixture &large = fixture(60000);
    Fixture &empty = fixture(0);
    std::vector<double> fills, bases, floors;
    qint64 i = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        step(*large.window, i);
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        fills.push_back(s);
        start = SteadyClock::now();
        step(*empty.window, i);
        bases.push_back(secondsSince(start));
        start = SteadyClock::now();
        benchmark::DoNotOptimize(readWholeFile(large.path));
        floors.push_back(secondsSince(start));
        ++i;
    }
    const double added = median(fills) - median(bases);
    const double floor = median(floors);
    state.counters["ms"] = median(fills) * 1e3;
    state.counters["added_ms"] = added * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["x_read_floor"] = added / floor;
    g_measures["month fill of 60,000 records, beyond an empty file"] = {added, floor, added / floor};
}

// The floor of the layout: as many empty day boxes as the grid has, each
// with an empty text box and label, placed at the same sizes.
struct EmptyGrid
{
    explicit EmptyGrid(QWidget *parent)
        : area(new QWidget(parent))
    {
        area->setGeometry(0, 21, 800, 579);
        for (int i = 0; i < CalendarWindow::kCells; ++i) {
            auto *box = new QWidget(area);
            auto *text = new QPlainTextEdit(box);
            text->setFrameShape(QFrame::NoFrame);
            text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            boxes.push_back({box, text, new QLabel(box)});
        }
        area->show();
    }
    void place(const CalendarWindow &like)
    {
        for (int i = 0; i < CalendarWindow::kCells; ++i) {
            const Box &b = boxes[std::size_t(i)];
            b.box->setGeometry(like.NITI[std::size_t(i)]->geometry());
            b.text->setGeometry(like.Text1[std::size_t(i)]->geometry());
            b.label->setGeometry(like.SYUKU[std::size_t(i)]->geometry());
        }
    }
    struct Box
    {
        QWidget *box;
        QPlainTextEdit *text;
        QLabel *label;
    };
    QWidget *area;
    std::vector<Box> boxes;
};

void BM_Resize(benchmark::State &state)
{
    Fixture &f = fixture(60000);
    CalendarWindow &w = *f.window;
    QWidget host;
    host.resize(1300, 1000);
    host.show();
    EmptyGrid grid(&host);
    const QSize sizes[2] = {QSize(800, 600), QSize(1000, 760)};
    std::vector<double> layouts, floors;
    qint64 i = 0;
    for (auto _ : state) {
        const QSize size = sizes[i % 2];
        auto start = SteadyClock::now();
        w.resize(size);
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        layouts.push_back(s);
        start = SteadyClock::now();
        grid.place(w);
        floors.push_back(secondsSince(start));
        ++i;
    }
    const double ratio = median(layouts) / median(floors);
    state.counters["ms"] = median(layouts) * 1e3;
    state.counters["floor_ms"] = median(floors) * 1e3;
    state.counters["x_empty_widgets"] = ratio;
    g_measures["resize"] = {median(layouts), median(floors), ratio};
}

} // namespace

BENCHMARK(BM_MonthFill)->Name("month_fill")->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)->Name("resize")->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kv::bench::Report report;
    if (g_measures.size() != 2)
        report.limit("measures recorded (month fill, resize)", 2 - double(g_measures.size()), 0, "missing");
    report.add("month fill of 60,000 records, beyond an empty file",
               g_measures["month fill of 60,000 records, beyond an empty file"], 3.0, "read");
    report.add("resize", g_measures["resize"], 3.0, "empty widgets");
    const int status = report.exitCode();
    std::fflush(stdout);
    // Ends without tearing down the windows kept in the fixtures.
    std::quick_exit(status);
}
