/*
 * Turns layouts given in millimetres into painter calls in device pixels, on a printer or on an
 * image. SetUpPrinter() readies the QPrinter first; a PrinterSurface then keeps only a pointer to
 * it, so the printer or image must outlive the surface. Positions pass through toDevice(), and
 * text is measured with font metrics of the same device, so measured and drawn text agree. begin()
 * opens the painter, newPage() and end() check the printer, and the first failure sets a flag that
 * turns later drawing calls into no-ops.
 */
#include "platform/printer.h"

#include "common/directories.h"
#include "common/settings.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace kv {

namespace {

PrinterSetUpHook &setUpHook()
{
    static PrinterSetUpHook hook;
    return hook;
}

QString messageTitle(const QString &title)
{
    if (!title.isEmpty())
        return title;
    const QString app = QGuiApplication::applicationDisplayName();
    return app.isEmpty() ? QCoreApplication::applicationName() : app;
}

bool printerExists(const QString &name)
{
    return !name.isEmpty() && !QPrinterInfo::printerInfo(name).isNull();
}

QString printerLabel(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return printer.outputFileName();
    return printer.printerName();
}

double unitsPerMmOf(const QPrinter &printer)
{
    // Dots per inch over 25.4 mm per inch: 600 dpi gives about 23.62 units per millimetre.
    return printer.resolution() / 25.4;
}

} // namespace

void setPrinterSetUpHook(PrinterSetUpHook hook)
{
    setUpHook() = std::move(hook);
}

bool SetUpPrinter(QPrinter &printer, QWidget *parent, const QString &title, const QPageSize &paper)
{
    const QString dir = programDirectory();
    const QString remembered = ReadSettingValue(dir, kPrinterKey);
    // A printer that already writes a file keeps its target, and a remembered printer that is gone
    // leaves the present one in place.
    if (printer.outputFormat() == QPrinter::NativeFormat && printerExists(remembered))
        printer.setPrinterName(remembered);
    printer.setPageSize(paper);

    bool accepted = false;
    if (setUpHook()) {
        accepted = setUpHook()(printer);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("印刷"));
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return false;

    if (printer.outputFormat() != QPrinter::NativeFormat && !printer.outputFileName().isEmpty())
        return true; // a file: nothing to remember
    // Without a printing system Qt falls back on a PDF file without a name.
    const QString chosen = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
    if (!printerExists(chosen)) {
        MessageBox::show(parent,
                         chosen.isEmpty() ? QStringLiteral("使用できるプリンタがありません。")
                                          : QStringLiteral("プリンタ「%1」が見つかりません。").arg(chosen),
                         messageTitle(title), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        return false;
    }
    // The choice holds for this print either way; only remembering it
    // failed, and the user is told so at the dialog.
    if (chosen != remembered && !WriteSettingValue(dir, kPrinterKey, chosen))
        MessageBox::show(parent,
                         QStringLiteral("選んだプリンタを設定ファイルに記録できませんでした。\n%1")
                             .arg(QDir::toNativeSeparators(dir)),
                         messageTitle(title), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
    return true;
}

PrinterSurface::PrinterSurface(QPrinter &printer, QWidget *messageParent, const QString &title)
    : m_printer(&printer)
    , m_parent(messageParent)
    , m_title(title)
{
    m_font = DesignFont(QStringLiteral("Arial"), 10);
    m_unitsPerMm = unitsPerMmOf(printer);
    // The unscaled measure stays here, so setScale() starts from it each time instead of
    // multiplying factors up.
    m_baseUnitsPerMm = m_unitsPerMm;
}

PrinterSurface::PrinterSurface(QImage &page)
    : m_image(&page)
    , m_parent(nullptr)
{
    m_font = DesignFont(QStringLiteral("Arial"), 10);
    // Dots per metre to dots per millimetre: 11811 gives 11.811, which is 300 dpi.
    m_unitsPerMm = page.dotsPerMeterX() / 1000.0;
    m_baseUnitsPerMm = m_unitsPerMm;
}

PrinterSurface::~PrinterSurface()
{
    if (m_painter.isActive() && !m_ended)
        end();
}

QPaintDevice *PrinterSurface::device() const
{
    return m_printer ? static_cast<QPaintDevice *>(m_printer) : static_cast<QPaintDevice *>(m_image);
}

void PrinterSurface::fail(const QString &detail)
{
    if (m_failed)
        return;
    m_failed = true;
    const QString who = m_printer ? printerLabel(*m_printer) : QString();
    QString text = detail;
    if (!who.isEmpty())
        text += QStringLiteral("\n(%1)").arg(who);
    MessageBox::show(m_parent, text, messageTitle(m_title), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
}

bool PrinterSurface::begin()
{
    // A second call on an open document starts nothing new. Otherwise both flags are cleared, so a
    // surface that has ended can carry another document.
    if (m_painter.isActive())
        return !m_failed;
    m_ended = false;
    m_failed = false;
    if (!m_painter.begin(device())) {
        fail(QStringLiteral("印刷を開始できませんでした。プリンタの設定を確かめてください。"));
        return false;
    }
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    return true;
}

bool PrinterSurface::isActive() const
{
    // After newPage() fails the painter is still open, so the flag is needed to stop the drawing.
    return m_painter.isActive() && !m_failed;
}

QSizeF PrinterSurface::printableArea() const
{
    // Uses the unscaled measure: the area stays in true millimetres whatever setScale() was given,
    // and can serve to work out a factor.
    if (!m_printer)
        return QSizeF(m_image->size()) / m_baseUnitsPerMm;
    return m_printer->pageRect(QPrinter::DevicePixel).size() / m_baseUnitsPerMm;
}

QSizeF PrinterSurface::layoutArea() const
{
    return m_printer->pageLayout().paintRect(QPageLayout::Millimeter).size();
}

QPointF PrinterSurface::printableAreaOffset() const
{
    if (!m_printer)
        return QPointF(0, 0);
    const QRectF page = m_printer->pageRect(QPrinter::DevicePixel);
    const QRectF paper = m_printer->paperRect(QPrinter::DevicePixel);
    return (page.topLeft() - paper.topLeft()) / m_baseUnitsPerMm;
}

void PrinterSurface::setFont(const QString &family, double pointSize, bool bold, bool italic)
{
    // The scale goes into the point size because the painter itself is not scaled here: 10 points
    // at scale 0.8 are asked for as 8.
    m_font = DesignFont(family, (pointSize > 0 ? pointSize : 10) * m_scale, bold);
    m_font.setItalic(italic);
    // Whole-pixel hinting would move glyphs off the positions the layouts
    // give in millimetres.
    m_font.setHintingPreference(QFont::PreferNoHinting);
}

double PrinterSurface::drawText(double x, double y, const QString &text)
{
    // Worked out before the early return, so a layout moves down the page the same way for empty
    // text or a failed document.
    const double next = y + lineHeight();
    if (!isActive() || text.isEmpty())
        return next;
    m_painter.setFont(m_font);
    m_painter.setPen(m_textColor);
    const QPointF at = toDevice(x, y);
    // QPainter places text by its baseline, so the ascent is added to get there from the top of
    // the line.
    m_painter.drawText(QPointF(at.x(), at.y() + ascent() * m_unitsPerMm), text);
    return next;
}

void PrinterSurface::drawTextRotated(double x, double y, const QString &text, double degrees)
{
    if (!isActive() || text.isEmpty())
        return;
    m_painter.save();
    m_painter.setFont(m_font);
    m_painter.setPen(m_textColor);
    // Moving the origin before turning makes (x, y) the pivot; save() and restore() keep the turn
    // from reaching later drawing.
    m_painter.translate(toDevice(x, y));
    m_painter.rotate(degrees);
    m_painter.drawText(QPointF(0, ascent() * m_unitsPerMm), text);
    m_painter.restore();
}

double PrinterSurface::textWidth(const QString &text) const
{
    // Font size and units shrink together under setScale(), so the answer in layout millimetres
    // stays about the same.
    return QFontMetricsF(m_font, device()).horizontalAdvance(text) / m_unitsPerMm;
}

double PrinterSurface::textHeight(const QString &text) const
{
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    return double(lines) * lineHeight();
}

double PrinterSurface::lineHeight() const
{
    return QFontMetricsF(m_font, device()).height() / m_unitsPerMm;
}

double PrinterSurface::ascent() const
{
    return QFontMetricsF(m_font, device()).ascent() / m_unitsPerMm;
}

QRectF PrinterSurface::inkBox(const QString &text) const
{
    const QFontMetricsF metrics(m_font, device());
    const QRectF ink = metrics.tightBoundingRect(text);
    // The metrics measure ink from the baseline, with up as negative: at an ascent of 40 pixels,
    // ink starting at -30 lies 10 pixels below the line's top.
    return QRectF(ink.left() / m_unitsPerMm, (ink.top() + metrics.ascent()) / m_unitsPerMm, ink.width() / m_unitsPerMm,
                  ink.height() / m_unitsPerMm);
}

bool PrinterSurface::hasGlyph(QChar c) const
{
    return QFontMetricsF(m_font, device()).inFont(c);
}

QPen PrinterSurface::linePen(LineStyle style) const
{
    QPen pen(m_lineColor);
    pen.setWidthF(m_lineWidth * m_unitsPerMm);
    if (style == LineStyle::Dotted) {
        // Short dots, about three to the millimetre at the default width.
        pen.setCapStyle(Qt::FlatCap);
        // Dash lengths count in pen widths: dash and gap take 3.5 widths, or 0.35 mm at a width of
        // 0.1 mm. Square caps would lengthen each dash by one width and halve the gap.
        pen.setDashPattern({1.5, 2.0});
    } else {
        // Runs half a line width past each end, so that lines meeting at a corner fill it.
        pen.setCapStyle(Qt::SquareCap);
    }
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void PrinterSurface::drawLine(double x1, double y1, double x2, double y2, LineStyle style)
{
    if (!isActive())
        return;
    m_painter.setPen(linePen(style));
    m_painter.drawLine(toDevice(x1, y1), toDevice(x2, y2));
}

void PrinterSurface::drawBox(double x1, double y1, double x2, double y2)
{
    if (!isActive())
        return;
    m_painter.setPen(linePen(LineStyle::Solid));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(QRectF(toDevice(x1, y1), toDevice(x2, y2)).normalized());
}

void PrinterSurface::fillBox(double x1, double y1, double x2, double y2, const QColor &color)
{
    if (!isActive())
        return;
    m_painter.fillRect(QRectF(toDevice(x1, y1), toDevice(x2, y2)).normalized(), color);
}

void PrinterSurface::setScale(double factor)
{
    // Written this way round, the test turns away NaN as well as zero and negative factors.
    if (!(factor > 0))
        return;
    // The font in use keeps its size in the new measure.
    m_font.setPointSizeF(m_font.pointSizeF() / m_scale * factor);
    // Must follow the font's line, which divides by the old factor: going from 0.5 to 0.8, 5
    // points become 8.
    m_scale = factor;
    m_unitsPerMm = m_baseUnitsPerMm * factor;
}

void PrinterSurface::setClip(double x1, double y1, double x2, double y2)
{
    // Converted to pixels now, so a later setScale() does not move a clip already set.
    if (m_painter.isActive())
        m_painter.setClipRect(QRectF(toDevice(x1, y1), toDevice(x2, y2)).normalized());
}

void PrinterSurface::clearClip()
{
    if (m_painter.isActive())
        m_painter.setClipping(false);
}

bool PrinterSurface::newPage()
{
    // An image holds one page, so it is refused without a message and without marking the surface
    // as failed.
    if (!isActive() || !m_printer)
        return false;
    if (!m_printer->newPage() || m_printer->printerState() == QPrinter::Error) {
        fail(QStringLiteral("次のページを印刷できませんでした。"));
        return false;
    }
    return true;
}

bool PrinterSurface::end()
{
    if (m_ended)
        return !m_failed;
    m_ended = true;
    if (!m_painter.isActive())
        return false;
    // The printer's state is read after the painter closes, so that an error while finishing the
    // job counts too.
    const bool ok = m_painter.end();
    if (!ok
        || (m_printer
            && (m_printer->printerState() == QPrinter::Error || m_printer->printerState() == QPrinter::Aborted)))
        fail(QStringLiteral("印刷できませんでした。プリンタの状態を確かめてください。"));
    // An earlier newPage() failure comes out here as well, without a second message box.
    return !m_failed;
}

} // namespace kv
