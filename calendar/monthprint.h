#pragma once
// The month print of the calendar program: the month shown in the grid on
// one page, every measure taken from the printable area, so that the page
// fills any paper size in either orientation.

#include <QColor>
#include <QString>

#include <array>

class QWidget;

namespace kv {

class PrinterSurface;

// What the grid shows, as the print takes it.
struct MonthPrint
{
    struct Cell
    {
        QString caption; // " 5": a blank and the day number
        QString holiday; // the holiday name or "  振替休日"; empty on other days
        QColor color; // the day number's colour on the screen
        QString text; // the day's text, lines ended by CR LF
        QString lunar; // KV.INI ROKUYO: the 六曜 (and old-calendar date); else empty
    };

    QString heading; // "March 1997"
    QString month; // "3"
    std::array<Cell, 37> cells;
    QString fontName; // FONT, for the day texts
};

// The measures of the page, in millimetres (sizes of fonts in points).
struct MonthPrintMeasures
{
    int W = 0; // 0.95 x the printable width, rounded (halves to even)
    int H = 0; // 0.85 x the printable height, rounded
    int X0 = 0; // (PW - W) / 2, rounded: the left edge of the print
    int Y0 = 0; // (PH - H) / 2, rounded: its top edge
    int titleSize = 0; // whole part of W / 14
    int numberSize = 0; // whole part of W / 5
};

MonthPrintMeasures ComputeMonthPrintMeasures(double printableWidth, double printableHeight);

// Draws the month on the current page of an open surface.
void DrawCalendarMonth(PrinterSurface &page, const MonthPrint &month);

// The printer set-up dialog (Cancel prints nothing), then the month on one
// page. Printer errors are shown, with title as the boxes' caption. False
// when nothing was printed.
bool PrintCalendarMonth(const MonthPrint &month, QWidget *parent, const QString &title);

} // namespace kv
