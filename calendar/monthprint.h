#pragma once
// The month print of the calendar program: the month shown in the grid on
// one page, every measure taken from the printable area.

#include <QString>

#include <optional>

class QWidget;

namespace kv {

class CalendarWindow;

// The printer set-up dialog over parent, starting at current (empty: the
// default printer). The printer chosen, or nullopt when the dialog was
// cancelled (which is not an error: the print goes on as before).
std::optional<QString> ChooseCalendarPrinter(QWidget *parent, const QString &current);

// Prints the month the window shows on printerName (empty: the default
// printer). False when nothing could be printed.
bool PrintCalendarMonth(const CalendarWindow &window, const QString &printerName);

} // namespace kv
