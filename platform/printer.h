#pragma once
// The printer as the print layouts use it: millimetres from the top left
// corner of the printable area, fonts by name and point size, text at a
// position, text measurement, solid and dotted lines, boxes, filled boxes,
// the printable area and the page end; and the printer set-up dialog.
//
// A print goes like this:
//
//     QPrinter printer(QPrinter::HighResolution);
//     if (!kv::SetUpPrinter(printer, window))   // Cancel: nothing is printed
//         return;
//     kv::PrinterSurface page(printer, window, QStringLiteral("KIVORA"));
//     if (!page.begin())                        // the error was shown
//         return;
//     page.setFont(QStringLiteral("ARIAL"), 10);
//     page.drawText(125, 26, caption);          // top left of the text at (125, 26) mm
//     page.drawLine(118, 53, 195, 53);
//     page.newPage();                           // more pages, when needed
//     page.end();                               // false: the error was shown
//
// Every failure of the printer (no printer, a document that cannot be
// started, a page or job the printer refuses) is shown to the user in a
// message box through platform/messagebox.h, once per print, and reported
// to the caller; drawing on a surface whose document failed does nothing.
//
// Fonts are set in device units, not in a millimetre coordinate system:
// with one unit per millimetre Qt rounds font sizes to whole units (10 pt
// would come out as 11.34 pt), so every coordinate is converted here and
// the painter always draws in device pixels.

#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QImage;
class QPrinter;
class QWidget;

namespace kv {

// The printer set-up dialog (QPrintDialog) on printer. It opens on the
// printer the programs printed on last (the KV.INI key PRINTER, shared by
// kivora and mesira) when that printer still exists, else on the system's
// default printer, with the paper given (A4 unless told). A printer chosen there is remembered in
// PRINTER for later prints of both programs; the system's default printer
// is never changed. Returns false when the user cancels (nothing must be
// printed then), and false, after showing a message, when the chosen
// printer does not exist (Qt would print on another one without a word).
// title: the caption of that message box.
bool SetUpPrinter(QPrinter &printer, QWidget *parent, const QString &title = QString(),
                  const QPageSize &paper = QPageSize(QPageSize::A4));

// For tests: a hook that takes the place of the dialog. It gets the printer
// as the dialog would (remembered printer and paper already set) and returns
// whether the user pressed OK; it may point the printer at a PDF file, set
// margins or choose a printer name. An empty function restores the dialog.
using PrinterSetUpHook = std::function<bool(QPrinter &)>;
void setPrinterSetUpHook(PrinterSetUpHook hook);

// The KV.INI key of the remembered printer.
inline constexpr char kPrinterKey[] = "PRINTER";

enum class LineStyle { Solid, Dotted };

class PrinterSurface
{
public:
    // Nothing is started until begin(). messageParent and title are those
    // of the error message box (title empty: the application's name).
    explicit PrinterSurface(QPrinter &printer, QWidget *messageParent = nullptr, const QString &title = QString());
    // A preview: the same drawing on an image that stands for one page
    // whose printable area is the whole image, at the image's dots per
    // metre. newPage() is refused on it (one surface per page).
    explicit PrinterSurface(QImage &page);
    // Ends a document still open, as end() does.
    ~PrinterSurface();
    PrinterSurface(const PrinterSurface &) = delete;
    PrinterSurface &operator=(const PrinterSurface &) = delete;

    // Starts the document. False (the error shown) when the printer cannot
    // be opened: no printing system, an output file that cannot be written.
    bool begin();
    // Begun and not failed.
    bool isActive() const;
    // A failure was reported (begin, newPage or end).
    bool failed() const { return m_failed; }

    // Width and height of the printable area in millimetres.
    QSizeF printableArea() const;
    // The same as the page layout gives it, before the device rounds it to
    // its pixels (and a PDF page to whole points: A4 without margins is
    // 210 x 297 here, 209.9 x 297.04 above). For layouts whose measures are
    // rounded from the paper's size.
    QSizeF layoutArea() const;
    // Where the printable area's top left corner lies on the paper, in mm
    // from the paper's top left corner (the printer's margins, as the
    // device rounds them): layouts tied to the paper's edges (a postcard)
    // subtract it.
    QPointF printableAreaOffset() const;

    // Font by name and size in points; the name as written ("ARIAL",
    // "ＭＳ ゴシック") goes through the font substitution of
    // platform/fonts.h. A size of 0 or less keeps 10 points.
    void setFont(const QString &family, double pointSize, bool bold = false, bool italic = false);
    QFont font() const { return m_font; }
    void setTextColor(const QColor &color) { m_textColor = color; }

    // Prints text on one line with the top left corner of its line box at
    // (x, y) mm; no wrapping, no line ends interpreted. Returns the y of
    // the next line (y + lineHeight()).
    double drawText(double x, double y, const QString &text);
    // The same, turned by degrees clockwise about (x, y): for characters
    // set sideways in vertical writing.
    void drawTextRotated(double x, double y, const QString &text, double degrees);

    // Measures in millimetres in the current font: the advance of text,
    // and the height of its lines (number of lines times lineHeight(); one
    // line for an empty text).
    double textWidth(const QString &text) const;
    double textHeight(const QString &text = QStringLiteral("A")) const;
    // One line of the current font (ascent and descent).
    double lineHeight() const;
    // The font's ascent: from the top of a line to its baseline.
    double ascent() const;
    // The ink of text in the current font: the rectangle its glyphs cover,
    // in mm from the top left corner of the line box drawText would give
    // it at (0, 0).
    QRectF inkBox(const QString &text) const;
    // The current font (or the font Qt falls back on for it) has a glyph
    // for c.
    bool hasGlyph(QChar c) const;

    // Lines and boxes, in mm. A box is the outline of the rectangle with
    // the corners (x1, y1) and (x2, y2); a filled box is filled with color
    // and has no outline.
    void setLineWidth(double mm) { m_lineWidth = mm; }
    double lineWidth() const { return m_lineWidth; }
    void setLineColor(const QColor &color) { m_lineColor = color; }
    void drawLine(double x1, double y1, double x2, double y2, LineStyle style = LineStyle::Solid);
    void drawBox(double x1, double y1, double x2, double y2);
    void fillBox(double x1, double y1, double x2, double y2, const QColor &color);

    // Ends the page and starts the next one. False (the error shown) when
    // the printer refuses.
    bool newPage();
    // Ends the page and the document and hands it to the printer. False
    // (the error shown) when the printer reports an error or the document
    // had failed before.
    bool end();

    // Draws everything after it smaller (factor below 1) or larger, about
    // the printable area's top left corner: positions, line widths and
    // font sizes alike, and the measures above answer in the scaled
    // millimetres. For a layout of fixed size that must still fit a
    // smaller printable area. 1 restores the true millimetres.
    void setScale(double factor);
    double scale() const { return m_scale; }
    // Nothing is drawn outside the rectangle (x1, y1)-(x2, y2) mm until
    // clearClip().
    void setClip(double x1, double y1, double x2, double y2);
    void clearClip();

    // Device pixels per millimetre, and the painter in device pixels, for
    // drawing that the calls above do not cover.
    double unitsPerMm() const { return m_unitsPerMm; }
    QPointF toDevice(double x, double y) const { return QPointF(x * m_unitsPerMm, y * m_unitsPerMm); }
    QPainter *painter() { return &m_painter; }

private:
    void fail(const QString &detail);
    QPaintDevice *device() const;
    QPen linePen(LineStyle style) const;

    QPrinter *m_printer = nullptr;
    QImage *m_image = nullptr;
    QWidget *m_parent;
    QString m_title;
    QPainter m_painter;
    QFont m_font;
    QColor m_textColor = Qt::black;
    QColor m_lineColor = Qt::black;
    double m_lineWidth = 0.1;
    double m_unitsPerMm = 1;
    double m_baseUnitsPerMm = 1;
    double m_scale = 1;
    bool m_failed = false;
    bool m_ended = false;
};

} // namespace kv
