// mesira's month fill with each day's 六曜 and old-calendar date (KV.INI
// ROKUYO=2) against the same fill without them (ROKUYO absent), two
// windows offscreen on the same ten-year YOTEI.DAT, stepping forward a
// month at a time from January 1901 so that every twelfth fill meets a year
// whose lunisolar table is not yet computed (the table of a year, a dozen
// new moons and principal terms, is the one thing kept: it is computed on
// the first fill that needs it). Paired fills, in turns.
// Target: the fill with 六曜 <= 1.2 x the fill without.
// Also printed, for reading only: the old-calendar dates of 37 days of a
// year not computed before, against the marking of a month grid.
// Exits 1 when the target is missed.
#include "benchcheck.h"
#include "calendar/calendarwindow.h"
#include "common/calendarrules.h"
#include "common/clock.h"
#include "common/lunisolar.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace kv;

namespace {

const QDate kToday(2024, 5, 14);

QByteArray makeFile(int count)
{
    QByteArray file;
    for (int i = count - 1; i >= 0; --i)
        file.append(ScheduleRecord::forDay(kToday.addDays(-i), QStringLiteral("会議\r\n歯医者")).encode());
    return file;
}

struct Window
{
    Window(const QString &path, const QByteArray &extraKey)
    {
        writeFileAtomic(dir.filePath(QStringLiteral("KV.INI")),
                        "DATAPATH1=\r\nPATHNUM=1\r\nYASUMI=0111110\r\nCALLEFT=0\r\nCALTOP=0\r\nCALWIDTH=12000\r\n"
                        "CALHEIGHT=9000\r\nFSIZE3=9\r\n"
                            + extraKey);
        QFile::copy(path, dir.filePath(QStringLiteral("YOTEI.DAT")));
        window = std::make_unique<CalendarWindow>(ReadCalendarSettings(dir.path()));
        window->Timer1->stop();
        window->show();
    }
    QTemporaryDir dir;
    std::unique_ptr<CalendarWindow> window;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MessageBox::setTestMode(true);
    // The windows start on the month of "today": the walk starts in 1901.
    Clock::setNow(QDateTime(QDate(1901, 1, 10), QTime(10, 0)));
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("YOTEI.DAT"));
    writeFileAtomic(path, makeFile(3650));
    Window plain(path, QByteArray());
    Window rokuyo(path, "ROKUYO=2\r\n");

    bench::Report report;
    // 1901 to 2090, a fill a month on each window.
    report.add("mesira month fill with 六曜 and 旧暦, every month 1901-2090",
               bench::paired(
                   190 * 12, [] {}, [&] { rokuyo.window->NextMonth(); }, [&] { plain.window->NextMonth(); }),
               1.2);

    // For reading: the lunar part alone, on years never computed before.
    int year = 2100;
    int sink = 0;
    const HolidayTable none;
    const bench::Paired part = bench::paired(
        90, [] {},
        [&] {
            LunarDate out[37];
            LunarDates(QDate(++year, 6, 1), 37, out);
            sink += out[3].day;
        },
        [&] {
            const MonthGrid g
                = MonthGridMarks(ScheduleView::CalendarProgram, 2024, 6, none, QStringLiteral("0111110"), kToday);
            sink += g.cells[3].kinds;
        });
    std::printf("37 days' old-calendar dates, year not computed before: %.1f us; month grid marks: %.1f us (%d)\n",
                part.op * 1e6, part.floor * 1e6, sink & 1);
    return report.exitCode();
}
