/*
 * Loads pictures and the window icon from the program directory and gives panels a clickable close
 * picture. Missing files are tolerated: a picture falls back to a drawn cross, while the icon just
 * comes back empty.
 */
#include "main/shell/pictures.h"

#include "common/directories.h"
#include "platform/controlname.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

QPixmap ProgramPicture(const QString &fileName)
{
    const QString path = resolveFileName(programDirectory(), fileName);
    QPixmap pm;
    // A file that exists but cannot be decoded also falls through to the drawn cross.
    if (QFileInfo::exists(path) && pm.load(path))
        return pm;
    // Stand-in: a small framed cross.
    pm = QPixmap(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 80, 80), 1.5));
    p.drawLine(4, 4, 12, 12);
    p.drawLine(12, 4, 4, 12);
    return pm;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (const QString &name : {QStringLiteral("cal.png"), QStringLiteral("cal.ico")}) {
        const QString path = resolveFileName(programDirectory(), name);
        // With both files present the icon holds both, the PNG added first.
        if (QFileInfo::exists(path))
            icon.addFile(path);
    }
    return icon;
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
}

void ClosePicture::mouseReleaseEvent(QMouseEvent *e)
{
    // The release must fall inside the label, so pressing and then dragging off it cancels the
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

void ClosePicture::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
}

} // namespace kv
