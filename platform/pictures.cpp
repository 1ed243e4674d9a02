#include "platform/pictures.h"

#include "common/directories.h"
#include "platform/controlname.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QApplication>
#include <QProxyStyle>
#include <QStyleOption>

namespace kv {

namespace {
QPixmap loadPng(const QString &path)
{
    return ReadPng(path);
}

// The application's style, but with the menu bar's extension arrow read as
// the PNG files it is: the style's own icon offers them to every image
// plug-in first, and the menu bar asks for it when it is made.
class PngIconStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton) {
            const bool rtl = option ? option->direction == Qt::RightToLeft
                                    : (widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft());
            QIcon icon;
            for (int size : {8, 16, 32}) {
                const QPixmap pm
                    = ReadPng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-%1%2.png")
                                  .arg(rtl ? QStringLiteral("rtl-") : QString())
                                  .arg(size));
                if (pm.isNull())
                    return QProxyStyle::standardIcon(which, option, widget);
                icon.addPixmap(pm);
            }
            return icon;
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};
} // namespace

void InstallPngIconStyle()
{
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return;
    QApplication::setStyle(new PngIconStyle(QApplication::style()->name()));
}

QPixmap ReadPng(const QString &path)
{
    // Read as PNG by Qt's own reader: asked to guess, Qt first loads
    // every image plug-in (GIF, ICO, JPEG) to offer it the file, which
    // costs each start a millisecond and their memory.
    QImageReader reader(path, "PNG");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap ProgramPicture(const QString &fileName)
{
    // Several controls show the same picture: load each file once.
    static QHash<QString, QPixmap> loaded;
    const auto it = loaded.constFind(fileName);
    if (it != loaded.constEnd())
        return *it;
    const QString path = resolveFileName(programDirectory(), fileName);
    QPixmap pm = loadPng(path);
    if (pm.isNull()) {
        // Stand-in: a small cross, so that no button is ever blank.
        pm = QPixmap(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(80, 80, 80), 1.5));
        p.drawLine(4, 4, 12, 12);
        p.drawLine(12, 4, 4, 12);
    }
    loaded.insert(fileName, pm);
    return pm;
}

QIcon ProgramIcon()
{
    // cal.png is the same picture as cal.ico; reading the .ico needs an
    // image plug-in of its own, so it is the fall-back only.
    static const QIcon icon = [] {
        // Built on the first call and kept, so later calls do not touch the disk.
        QIcon i;
        const QString png = resolveFileName(programDirectory(), QStringLiteral("cal.png"));
        if (QFileInfo::exists(png))
            i.addPixmap(loadPng(png));
        else
            i.addFile(resolveFileName(programDirectory(), QStringLiteral("cal.ico")));
        return i;
    }();
    return icon;
}

SSCommand *PictureButton(QWidget *parent, const QString &name, const QString &picture, const QString &tip, double x,
                         double y, double w, double h)
{
    auto *b = new SSCommand(parent);
    setControlName(b, name);
    b->setPicture(ProgramPicture(picture));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    setGeometryTwips(b, x, y, w, h);
    return b;
}

ClosePicture::ClosePicture(QWidget *parent, const QString &name)
    : QLabel(parent)
{
    setControlName(this, name);
    setAccessibleName(QStringLiteral("閉じる"));
    setToolTip(QStringLiteral("閉じる"));
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setPixmap(ProgramPicture(QStringLiteral("close.png")));
    // Reached by Tab like a button; a click does not take the focus from
    // the box being typed in.
    setFocusPolicy(Qt::TabFocus);
    ShowFocusMark(this);
}

void ClosePicture::keyPressEvent(QKeyEvent *e)
{
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        if (!e->isAutoRepeat())
            emit clicked();
        e->accept();
        return;
    }
    QLabel::keyPressEvent(e);
}

void ClosePicture::mouseReleaseEvent(QMouseEvent *e)
{
    // Dragging off the label before letting go cancels the click. The base handler still runs
    // after the signal, so a directly connected slot must not delete this label on the spot.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

void ClosePicture::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
}

} // namespace kv
