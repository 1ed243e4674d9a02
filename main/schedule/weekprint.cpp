#include "main/schedule/weekprint.h"

#include "platform/printer.h"

#include <QPrinter>

#include <algorithm>

namespace kv {

namespace {

const QString kArial = QStringLiteral("ARIAL");

void cropMarks(PrinterSurface &p)
{
    // Corners: two lines of 2 mm; the middle of the fold: 4 mm across.
    p.drawLine(20, 20, 22, 20);
    p.drawLine(20, 20, 20, 22);
    p.drawLine(113, 20, 117, 20);
    p.drawLine(115, 20, 115, 22);
    p.drawLine(208, 20, 210, 20);
    p.drawLine(210, 20, 210, 22);
    p.drawLine(20, 188, 20, 190);
    p.drawLine(20, 190, 22, 190);
    p.drawLine(113, 190, 117, 190);
    p.drawLine(115, 188, 115, 190);
    p.drawLine(208, 190, 210, 190);
    p.drawLine(210, 188, 210, 190);
}

// The text of one day in its row: a line is printed while the running
// height, grown by h for each line, stays within the row's 20 mm; the rest
// of the day is dropped.
void dayText(PrinterSurface &p, int day, const QString &text, double h)
{
    double y = 33 + 21 * day;
    double running = 0;
    QString line;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            continue;
        if (c != QLatin1Char('\r')) {
            line += c;
            continue;
        }
        running += h;
        if (running > 20)
            return;
        y = p.drawText(140, y, line);
        line.clear();
    }
    running += h;
    if (running < 20)
        p.drawText(140, y, line);
}

} // namespace

QSizeF WeekRefillExtent()
{
    return QSizeF(210, 190);
}

double WeekRefillScale(QSizeF printableArea)
{
    const QSizeF extent = WeekRefillExtent();
    const double scale = std::min(printableArea.width() / extent.width(), printableArea.height() / extent.height());
    return std::min(1.0, scale);
}

void DrawWeekRefill(PrinterSurface &p, const WeekPrint &week)
{
    // The refill's measures are fixed; only a printable area too small to
    // hold the spread with its crop marks (A4 upright on most printers)
    // makes all of it smaller, so that nothing falls off the sheet.
    const double previousScale = p.scale();
    p.setScale(WeekRefillScale(p.printableArea()));
    cropMarks(p);

    // Head rules: a bold rule (a flat box) and a thin one under it.
    p.drawBox(35, 31.3, 112, 31.5);
    p.drawLine(35, 32, 112, 32);
    p.drawBox(118, 31.3, 195, 31.5);
    p.drawLine(118, 32, 195, 32);

    p.setFont(kArial, 10);
    p.drawText(125, 26, week.caption);

    for (int k = 1; k <= 7; ++k)
        p.drawLine(118, 32 + 21 * k, 195, 32 + 21 * k);
    for (int k = 1; k <= 30; ++k)
        p.drawLine(35, 32 + 5 * k, 112, 32 + 5 * k, LineStyle::Dotted);

    static const char *const names[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (int i = 0; i < 7; ++i) {
        QString number = week.dayNumbers[std::size_t(i)];
        bool isNumber = false;
        if (number.toInt(&isNumber) < 10 && isNumber)
            number.prepend(QLatin1Char(' '));
        p.setFont(kArial, 14);
        p.drawText(120, 35 + 21 * i, number);
        p.setFont(kArial, 7);
        p.drawText(127, 36 + 21 * i, QString::fromLatin1(names[i]));
    }

    p.setFont(week.fontName.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : week.fontName,
              week.fontSize > 0 ? week.fontSize : 10);
    const double h = p.textHeight(QStringLiteral("あ"));
    // A line longer than its row runs on only to the spread's right edge:
    // past it the refill is cut off anyway.
    p.setClip(0, 0, WeekRefillExtent().width(), WeekRefillExtent().height());
    for (int i = 0; i < 7; ++i)
        dayText(p, i, week.texts[std::size_t(i)], h);
    p.clearClip();
    p.setScale(previousScale);
}

bool PrintWeek(const WeekPrint &week, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // The spread is wider than A4 upright: landscape unless the user turns
    // the paper in the dialog.
    printer.setPageOrientation(QPageLayout::Landscape);
    if (!SetUpPrinter(printer, parent, QStringLiteral("KIVORA")))
        return false;
    PrinterSurface page(printer, parent, QStringLiteral("KIVORA"));
    if (!page.begin())
        return false;
    DrawWeekRefill(page, week);
    return page.end();
}

} // namespace kv
