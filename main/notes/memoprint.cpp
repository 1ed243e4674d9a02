#include "main/notes/memoprint.h"

#include "platform/printer.h"

#include <QPrinter>

namespace kv {

namespace {

constexpr double kLeft = 20;
constexpr double kTop = 20;
constexpr double kWrapAt = 160;
// The foot of the text: as far above the printable area's bottom as the
// text starts below its top.
constexpr double kBottomMargin = 20;

} // namespace

MemoPrintResult DrawMemoText(PrinterSurface &p, const QString &text, const QString &fontName, double fontSize)
{
    MemoPrintResult result;
    p.setFont(fontName.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : fontName, fontSize > 0 ? fontSize : 10);
    const double lineHeight = p.lineHeight();
    const double wrapStep = p.textHeight(QStringLiteral("A")) + 1;
    const double foot = p.printableArea().height() - kBottomMargin;
    result.pages = 1;

    double x = kLeft;
    double y = kTop;
    // Characters go out in runs that share a line; each one advances x by
    // its own width, as printed one by one.
    QString run;
    double runX = x;
    const auto flush = [&] {
        if (!run.isEmpty())
            p.drawText(runX, y, run);
        run.clear();
    };
    const auto nextLine = [&](double step) {
        flush();
        y += step;
        x = kLeft;
        runX = x;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is one line end, as are a lone CR and a lone LF.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            nextLine(lineHeight);
            continue;
        }
        // A surrogate pair is one character.
        QString ch(c);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ch += text.at(++i);
        if (run.isEmpty()) {
            // A line that would pass the foot starts the next page; line
            // ends after the last character start none.
            if (y + lineHeight > foot && y > kTop && p.newPage()) {
                ++result.pages;
                y = kTop;
            }
            runX = x;
        }
        run += ch;
        x += p.textWidth(ch);
        if (x > kWrapAt)
            nextLine(wrapStep);
    }
    flush();
    return result;
}

bool PrintMemoText(const QString &text, const QString &fontName, double fontSize, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer, parent, QStringLiteral("KIVORA")))
        return false;
    PrinterSurface page(printer, parent, QStringLiteral("KIVORA"));
    if (!page.begin())
        return false;
    DrawMemoText(page, text, fontName, fontSize);
    return page.end();
}

} // namespace kv
