// The weekly print's document, built through the printer surface, beside
// the floor measured in the same run: the same lines and texts drawn
// straight onto a QPdfWriter with a painter in device units. Both write a
// PDF file of one page into the same temporary directory. Target: the
// weekly print at most 3 x the floor (median of paired runs); the program
// exits non-zero when it misses.
#include "main/schedule/weekprint.h"
#include "platform/fonts.h"
#include "platform/printer.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

// Index i of dayNumbers and of texts is the same day, and floorRun pairs index 0 with SUN. Each
// text holds four lines joined by CRLF, the separator floorRun splits on.
WeekPrint busyWeek()
{
    WeekPrint w;
    w.caption = QStringLiteral("2026.12");
    w.dayNumbers = {QStringLiteral("6"),  QStringLiteral("7"),  QStringLiteral("8"), QStringLiteral("9"),
                    QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12")};
    for (int i = 0; i < 7; ++i)
        w.texts[std::size_t(i)] = QStringLiteral("*09:30 定例会議 第%1会議室\r\n12:00 昼食 取引先と\r\n"
                                                 "15:00 資料の見直し\r\n18:30 帰宅")
                                      .arg(i + 1);
    w.fontName = QStringLiteral("ＭＳ ゴシック");
    w.fontSize = 9;
    return w;
}

// The clock covers creating the printer through page.end(), but not the destructors of page and
// printer, which run after the return value is computed.
double surfaceRun(const QString &file, const WeekPrint &week)
{
    const auto t = Clock::now();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    PrinterSurface page(printer);
    page.begin();
    DrawWeekRefill(page, week);
    page.end();
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The same marks with nothing in between: positions computed inline.
double floorRun(const QString &file, const WeekPrint &week)
{
    const auto t = Clock::now();
    QPdfWriter writer(file);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    // Device units per millimetre, about 47.24, so 20 mm lands at about 945. The 1200 must equal
    // the resolution set on the writer, or every mark changes size and place.
    const double u = 1200 / 25.4;
    const auto pt = [u](double x, double y) { return QPointF(x * u, y * u); };
    QPen pen(Qt::black);
    pen.setWidthF(0.1 * u);
    p.setPen(pen);
    // Each row is x1, y1, x2, y2 in millimetres: the first is a 2 mm stroke from (20, 20) to (22,
    // 20).
    const double crop[12][4] = {{20, 20, 22, 20},     {20, 20, 20, 22},     {113, 20, 117, 20},   {115, 20, 115, 22},
                                {208, 20, 210, 20},   {210, 20, 210, 22},   {20, 188, 20, 190},   {20, 190, 22, 190},
                                {113, 190, 117, 190}, {115, 188, 115, 190}, {208, 190, 210, 190}, {210, 188, 210, 190}};
    for (const auto &c : crop)
        p.drawLine(pt(c[0], c[1]), pt(c[2], c[3]));
    p.drawRect(QRectF(pt(35, 31.3), pt(112, 31.5)));
    p.drawLine(pt(35, 32), pt(112, 32));
    p.drawRect(QRectF(pt(118, 31.3), pt(195, 31.5)));
    p.drawLine(pt(118, 32), pt(195, 32));
    // Rules 21 mm apart, from y = 53 to y = 179, each closing one day's row in the right column.
    for (int k = 1; k <= 7; ++k)
        p.drawLine(pt(118, 32 + 21 * k), pt(195, 32 + 21 * k));
    QPen dotted = pen;
    // Dash lengths count in pen widths: with the 0.1 mm pen, 0.15 mm drawn and 0.2 mm left blank.
    dotted.setDashPattern({1.5, 2.0});
    p.setPen(dotted);
    for (int k = 1; k <= 30; ++k)
        p.drawLine(pt(35, 32 + 5 * k), pt(112, 32 + 5 * k));
    p.setPen(Qt::black);
    QFont arial = DesignFont(QStringLiteral("ARIAL"), 10);
    p.setFont(arial);
    // drawText takes the baseline, so 3.2 mm is added to the text's top at 26.
    p.drawText(pt(125, 26 + 3.2), week.caption);
    static const char *const names[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    QFont big = DesignFont(QStringLiteral("ARIAL"), 14);
    QFont small = DesignFont(QStringLiteral("ARIAL"), 7);
    for (int i = 0; i < 7; ++i) {
        p.setFont(big);
        p.drawText(pt(120, 35 + 21 * i + 4.5), week.dayNumbers[std::size_t(i)]);
        p.setFont(small);
        p.drawText(pt(127, 36 + 21 * i + 2.2), QString::fromLatin1(names[i]));
    }
    p.setFont(DesignFont(week.fontName, week.fontSize));
    // Measured against the writer, the height comes in its device units, not the screen's. The
    // font must be set on the painter first, since p.font() is what gets measured.
    const double lh = QFontMetricsF(p.font(), &writer).height();
    for (int i = 0; i < 7; ++i) {
        // Already in device units, so the points below bypass pt. For i = 2 the text starts at 75
        // mm.
        double y = (33 + 21 * i) * u;
        for (const QString &line : week.texts[std::size_t(i)].split(QStringLiteral("\r\n"))) {
            p.drawText(QPointF(140 * u, y + lh * 0.8), line);
            y += lh;
        }
    }
    // Ending the painter completes the PDF, so this must come before the clock is read.
    p.end();
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Takes a copy, so the caller's order stays. It needs at least one value; of 41 it picks index 20,
// the middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so the default is set before it; a
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    QTemporaryDir dir;
    const WeekPrint week = busyWeek();
    const QString a = dir.filePath(QStringLiteral("surface.pdf"));
    const QString b = dir.filePath(QStringLiteral("floor.pdf"));
    // Warm the font caches of both.
    surfaceRun(a, week);
    floorRun(b, week);
    std::vector<double> surface, floor;
    // Taking turns lets a slow spell of the machine fall on both sides.
    for (int i = 0; i < 41; ++i) {
        surface.push_back(surfaceRun(a, week));
        floor.push_back(floorRun(b, week));
    }
    const double s = median(surface);
    const double f = median(floor);
    // A ratio of the two medians, not a median of per-round ratios: 6 ms beside 2.5 ms gives 2.4
    // and passes.
    const double ratio = s / f;
    std::printf("weekly print document: %.2f ms; the same marks on a QPdfWriter: %.2f ms; ratio %.2f (target <= 3)\n",
                s * 1000, f * 1000, ratio);
    return ratio <= 3 ? 0 : 1;
}
