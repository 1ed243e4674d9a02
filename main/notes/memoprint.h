#pragma once
// The memo print: the text being edited in the memo panel, printed as it
// stands from x = 20 mm, y = 20 mm in the memo font, a line end starting a
// new line one line of the font lower, and a line that reaches past
// x = 160 mm going on at the margin one "A" height plus 1 mm lower. A text
// that runs past the foot of the page goes on on a new page.

#include <QString>

class QWidget;

namespace kv {

class PrinterSurface;

struct MemoPrintResult
{
    int pages = 0;
};

// Draws text on an open surface, starting new pages as needed.
MemoPrintResult DrawMemoText(PrinterSurface &page, const QString &text, const QString &fontName, double fontSize);

// memoprint: the printer set-up dialog (Cancel prints nothing), then the
// text. Printer errors are shown. False when nothing was printed.
// fontName and fontSize: the settings FONT and FSIZE1.
bool PrintMemoText(const QString &text, const QString &fontName, double fontSize, QWidget *parent);

} // namespace kv
