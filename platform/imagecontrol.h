#pragma once
// The picture and shape controls of the layouts: a picture that may be
// stretched and reacts to the mouse (the close pictures, the toolbar
// pictures, the moon phases), and a drawn shape (the group circles).

#include <QColor>
#include <QPixmap>
#include "platform/clicktracker.h"

#include <QWidget>

namespace kv {

// A picture. Unstretched it is drawn at its own size at the top left;
// stretched it fills the control. Nothing else is drawn: the parent shows
// around and through it.
class ImageControl : public QWidget
{
    Q_OBJECT
public:
    explicit ImageControl(QWidget *parent = nullptr);
    explicit ImageControl(const QPixmap &picture, QWidget *parent = nullptr);

    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap &picture);
    bool stretch() const { return m_stretch; } // default off
    void setStretch(bool on);

    QSize sizeHint() const override;

signals:
    // A left-button press and release on the picture.
    void clicked();
    void doubleClicked();
    // Every press and release, left or right.
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A picture given a Tab focus policy is a control of the keyboard too:
    // Enter and Space click it, the menu key is its right click.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_picture;
    bool m_stretch = false;
    ClickTracker m_clicks;
};

// A shape drawn inside the control: outlined, optionally filled.
class ShapeControl : public QWidget
{
    Q_OBJECT
public:
    enum class Shape { Rectangle, Square, Oval, Circle, RoundedRectangle, RoundedSquare };

    explicit ShapeControl(Shape shape = Shape::Rectangle, QWidget *parent = nullptr);

    Shape shape() const { return m_shape; }
    void setShape(Shape shape);
    // No fill colour (the default) leaves the inside transparent.
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &color);
    QColor borderColor() const { return m_border; } // default black
    void setBorderColor(const QColor &color);
    int borderWidth() const { return m_borderWidth; } // pixels, default 1
    void setBorderWidth(int pixels);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    QColor m_fill;
    QColor m_border = Qt::black;
    int m_borderWidth = 1;
};

} // namespace kv
