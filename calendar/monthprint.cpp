/*
 * Lays out one month as a printed page: heading, large month number, weekday band and a six-row
 * grid of day numbers, holidays and day texts. PrintCalendarMonth runs the printer set-up, opens
 * the surface and hands it to DrawCalendarMonth, which derives positions from the printable area
 * and from text heights the surface reports. Font and colour are state of that surface: text is
 * measured and drawn with whatever was set last, so the order of the calls matters.
 */
#include "calendar/monthprint.h"

#include "calendar/calendarwindow.h"
#include "platform/printer.h"

#include <QPrinter>

#include <cmath>

namespace kv {

namespace {

const QString kTimes = QStringLiteral("Times New Roman");
const QString kGothic = QStringLiteral("ＭＳ ゴシック");

int wholePart(double v)
{
    return int(std::floor(v));
}

// The day text of one cell, cut into lines where a line reaches maxWidth,
// at most maxLines of them, from (x, y) down.
void printCellText(PrinterSurface &p, double x, double y, const QString &text, double maxWidth, int maxLines)
{
    int printed = 0;
    QString line;
    // An empty line is drawn and counted too, so a blank line in the text uses up one of maxLines.
    auto flush = [&] {
        if (printed < maxLines)
            y = p.drawText(x, y, line);
        ++printed;
        line.clear();
    };
    for (qsizetype i = 0; i < text.size() && printed < maxLines; ++i) {
        const QChar c = text.at(i);
        // Lines end at the CR; the LF after it must not reach the output.
        if (c == u'\n')
            continue;
        if (c == u'\r') {
            flush();
            continue;
        }
        // A character and its low surrogate stay together.
        QString ch(c);
        if (c.isHighSurrogate() && i + 1 < text.size())
            ch += text.at(++i);
        if (!line.isEmpty() && p.textWidth(line) >= maxWidth)
            flush();
        if (printed >= maxLines)
            break;
        line += ch;
    }
    // Text after the last CR has no line end to flush it.
    if (!line.isEmpty() && printed < maxLines)
        flush();
}

} // namespace

// A printable area of 200 x 287 gives W = 190, H = 244, X0 = 5, Y0 = 22 (21.5 goes to the even
// neighbour), titleSize 13 and numberSize 38.
MonthPrintMeasures ComputeMonthPrintMeasures(double PW, double PH)
{
    MonthPrintMeasures m;
    m.W = RoundHalfEven(0.95 * PW);
    m.H = RoundHalfEven(0.85 * PH);
    m.X0 = RoundHalfEven((PW - m.W) / 2);
    m.Y0 = RoundHalfEven((PH - m.H) / 2);
    m.titleSize = wholePart(m.W / 14.0);
    m.numberSize = wholePart(m.W / 5.0);
    return m;
}

void DrawCalendarMonth(PrinterSurface &p, const MonthPrint &month)
{
    const QSizeF area = p.layoutArea();
    const MonthPrintMeasures m = ComputeMonthPrintMeasures(area.width(), area.height());
    const int W = m.W, H = m.H, X0 = m.X0, Y0 = m.Y0;

    // Heading: the month's name and year, and the month number centred.
    p.setTextColor(Qt::black);
    p.setFont(kTimes, m.titleSize);
    p.drawText(X0, Y0, month.heading);
    p.setFont(kTimes, m.numberSize);
    const double after = p.drawText(X0 + W / 2.0 - p.textWidth(month.month) / 2, Y0, month.month);
    const int D = RoundHalfEven(after - Y0);

    // Rounding makes the grid 7 * r wide, not W: W = 190 gives r = 27 and a width of 189, so right
    // edges are taken from r.
    const int r = RoundHalfEven(W / 7.0);
    const int o = RoundHalfEven((H - D) / 6.0);
    p.setFont(kTimes, m.titleSize);
    const int a = RoundHalfEven(p.textHeight(QStringLiteral("1")));
    // The weekday band runs from u to t, one day-number line high; row k starts at t + o * k.
    const int u = Y0 + D;
    const int t = u + a;

    // The holiday names: 9 points, smaller on a page whose day-number line
    // is lower than a line of them.
    p.setFont(kGothic, 9);
    const double holidaySize = a < p.textHeight(QStringLiteral("あ")) ? wholePart(W / 18.0) : 9;

    // Six leading blanks and 31 days need 37 cells; the last, i = 36, falls in column 1 of row 5.
    for (int i = 0; i < 37; ++i) {
        const MonthPrint::Cell &cell = month.cells[std::size_t(i)];
        const int c = i % 7;
        const int k = i / 7;
        QColor color = cell.color.isValid() ? cell.color : QColor(Qt::black);
        // White would not show on paper, so it prints as grey.
        if (color == QColor(Qt::white))
            color = QColor(150, 150, 150);
        p.setTextColor(color);
        p.setFont(kTimes, m.titleSize);
        p.drawText(X0 + r * c, t + o * k, cell.caption);
        if (!cell.lunar.isEmpty()) {
            // At the cell's right edge, in grey, below the holiday's size.
            p.setFont(kGothic, std::min(holidaySize, 7.0));
            p.setTextColor(QColor(96, 96, 96));
            p.drawText(X0 + r * (c + 1) - p.textWidth(cell.lunar) - 0.5,
                       t + o * k + a / 2.0 - p.textHeight(cell.lunar) / 2, cell.lunar);
            p.setTextColor(color);
        }
        if (cell.holiday.isEmpty())
            continue;
        const double x = X0 + r * c + p.textWidth(cell.caption);
        p.setFont(kGothic, holidaySize);
        const QString name = QStringLiteral("  ") + cell.holiday;
        p.drawText(x, t + o * k + a / 2.0 - p.textHeight(name) / 2, name);
    }

    // The weekday band and its names.
    p.fillBox(X0, u, X0 + 7 * r, t, QColor(0, 0, 125));
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    p.setFont(kTimes, m.titleSize);
    // One width serves all seven names, so each starts at the same offset in its column.
    const double abc = p.textWidth(QStringLiteral("ABC"));
    for (int k = 1; k <= 7; ++k) {
        p.setTextColor(k == 1 ? QColor(255, 0, 0) : QColor(Qt::white));
        p.drawText(X0 + r * (k - 1) + r / 2.0 - abc / 2, u - 0.5, QString::fromLatin1(days[k - 1]));
    }

    // The grid.
    p.setLineColor(Qt::black);
    for (int k = 1; k <= 6; ++k)
        p.drawLine(X0, t + o * k, X0 + 7 * r, t + o * k);
    for (int k = 0; k <= 5; ++k)
        p.drawLine(X0, t + o * k + a, X0 + 7 * r, t + o * k + a);
    for (int k = 0; k <= 7; ++k)
        p.drawLine(X0 + r * k, u, X0 + r * k, t + 6 * o);

    // The day texts.
    p.setTextColor(Qt::black);
    const QString font = month.fontName.isEmpty() ? kGothic : month.fontName;
    p.setFont(font, 8);
    if (a < p.textHeight(QStringLiteral("あ")))
        p.setFont(font, wholePart(W / 18.0));
    const double lineHeight = p.textHeight(QStringLiteral("あ"));
    // Lines that fit below the day number: o = 35, a = 5 and a line height of 4 give 7. Where none
    // fits, the page stays without day texts.
    const int n = lineHeight > 0 ? wholePart((o - a) / lineHeight) : 0;
    if (n <= 0)
        return;
    for (int i = 0; i < 37; ++i) {
        const QString &text = month.cells[std::size_t(i)].text;
        if (text.isEmpty())
            continue;
        const int c = i % 7;
        const int k = i / 7;
        // The 3 held back from the column width leave room for the character that may pass the
        // limit.
        printCellText(p, X0 + r * c, t + o * k + a + 1, text, r - 3, n);
    }
}

bool PrintCalendarMonth(const MonthPrint &month, QWidget *parent, const QString &title)
{
    // Declared before page, so the printer outlives the surface that draws on it.
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer, parent, title))
        return false;
    PrinterSurface page(printer, parent, title);
    if (!page.begin())
        return false;
    DrawCalendarMonth(page, month);
    return page.end();
}

} // namespace kv
