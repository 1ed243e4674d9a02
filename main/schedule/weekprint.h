#pragma once
// The weekly print: the week of the weekly view as a two-page spread of a
// personal-organiser refill, 190 x 170 mm with crop marks, at fixed
// millimetres from the top left corner of the printable area. The left
// page is ruled with dotted lines for notes; the right one has a row of
// 21 mm for each day, Sunday to Saturday, with its number, weekday name
// and schedule text.

#include <QSizeF>
#include <QString>

#include <array>

class QWidget;

namespace kv {

class PrinterSurface;

struct WeekPrint
{
    QString caption; // the year and month of the week, "1997.3"
    std::array<QString, 7> dayNumbers; // "2" .. "8", Sunday first
    std::array<QString, 7> texts; // each day's text, lines ended by CR LF
    QString fontName; // FONT, for the day texts
    double fontSize = 10; // FSIZE2
};

// How far the spread reaches from the printable area's top left corner,
// crop marks included, in mm.
QSizeF WeekRefillExtent();
// The scale the spread is drawn at on a printable area of that size: 1
// where it fits, else as large as fits both ways.
double WeekRefillScale(QSizeF printableArea);

// Draws the spread on the current page of an open surface; on a printable
// area too small for it, smaller by WeekRefillScale. Day text lines wider
// than the spread are cut at its right edge.
void DrawWeekRefill(PrinterSurface &page, const WeekPrint &week);

// SYUPRINT: the printer set-up dialog (Cancel prints nothing), then the
// spread on one page. Printer errors are shown. False when nothing was
// printed.
bool PrintWeek(const WeekPrint &week, QWidget *parent);

} // namespace kv
