#pragma once
// The small pictures of the program: picture buttons, close pictures and the
// window icon, from the program directory.

#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace kv {

// A picture of the program directory by file name ("close.png"); a drawn
// stand-in when the file is missing, so that no button is ever blank.
QPixmap ProgramPicture(const QString &fileName);
QIcon ProgramIcon();

// A PNG file read as PNG (no guessing of its format, which would load every
// image plug-in first); null when it cannot be read.
QPixmap ReadPng(const QString &path);

// Before the first window: the application's Fusion style with the menu
// bar's extension arrow read as the PNG it is (the same pictures), so that
// making a menu bar loads no image plug-in. Other styles stay as they are.
void InstallPngIconStyle();

class SSCommand;

// A 3-D button that shows a picture of the program directory, with its
// designed name, a tip (also its accessible name) and its place in twips.
SSCommand *PictureButton(QWidget *parent, const QString &name, const QString &picture, const QString &tip, double x,
                         double y, double w, double h);

// The close picture at the top left of a side panel: a click closes it.
class ClosePicture : public QLabel
{
    Q_OBJECT
public:
    ClosePicture(QWidget *parent, const QString &name);
    // What a click on it does.
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
};

} // namespace kv
