/*
 * Paints a picture or a shape on a widget that leaves its background to the parent, and turns
 * mouse and key events on the picture into signals. Each setter stores its value and asks for a
 * repaint, and paintEvent reads the stored values. Presses, releases and double clicks go through
 * the click tracker, whose answer decides whether a click follows the release signal. Shapes take
 * no mouse input.
 */
#include "platform/imagecontrol.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace kv {

// ------------------------------------------------------------ ImageControl

ImageControl::ImageControl(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
}

ImageControl::ImageControl(const QPixmap &picture, QWidget *parent)
    : ImageControl(parent)
{
    setPicture(picture);
}

void ImageControl::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    // The size hint comes from the picture, so a layout has to ask for it again; setStretch leaves
    // the hint alone and only repaints.
    updateGeometry();
    update();
}

void ImageControl::setStretch(bool on)
{
    m_stretch = on;
    update();
}

QSize ImageControl::sizeHint() const
{
    return m_picture.isNull() ? QSize(16, 16) : m_picture.deviceIndependentSize().toSize();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    if (m_stretch) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawPixmap(rect(), m_picture);
    } else {
        p.drawPixmap(QPoint(0, 0), m_picture);
    }
}

void ImageControl::mousePressEvent(QMouseEvent *event)
{
    m_clicks.press(event);
    emit mousePressed(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void ImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_clicks.release(event, rect());
    // A slot of mouseReleased may delete this control. The tracker is therefore asked before the
    // signal, and the guarded pointer keeps clicked() from going out on a dead object.
    QPointer<ImageControl> self(this);
    emit mouseReleased(event->button(), event->modifiers(), event->position().toPoint());
    if (click && self)
        emit clicked();
    event->accept();
}

void ImageControl::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries the keypad modifier, which is masked out here; a key with
    // Ctrl or Shift goes on to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && !event->isAutoRepeat()
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Menu)) {
        const QPoint centre = rect().center();
        QPointer<ImageControl> self(this);
        if (key == Qt::Key_Menu) {
            emit mouseReleased(Qt::RightButton, Qt::NoModifier, centre);
        } else {
            emit mouseReleased(Qt::LeftButton, Qt::NoModifier, centre);
            if (self)
                emit clicked();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this event in place of the second press, so when the tracker does not take it as a
    // double click it is reported as a press.
    if (m_clicks.doubleClick(event))
        emit doubleClicked();
    else
        emit mousePressed(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

// ------------------------------------------------------------ ShapeControl

ShapeControl::ShapeControl(Shape shape, QWidget *parent)
    : QWidget(parent)
    , m_shape(shape)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void ShapeControl::setShape(Shape shape)
{
    m_shape = shape;
    update();
}

void ShapeControl::setFillColor(const QColor &color)
{
    m_fill = color;
    update();
}

void ShapeControl::setBorderColor(const QColor &color)
{
    m_border = color;
    update();
}

void ShapeControl::setBorderWidth(int pixels)
{
    m_borderWidth = qMax(0, pixels);
    update();
}

void ShapeControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool square = m_shape == Shape::Square || m_shape == Shape::Circle || m_shape == Shape::RoundedSquare;
    QRectF r = rect();
    if (square) {
        // Squares and circles are centred in the control.
        const qreal side = qMin(r.width(), r.height());
        // In a control of 100 by 40 the side is 40 and the square starts at x = 50 - 20 = 30, y =
        // 0.
        r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    }
    const qreal half = m_borderWidth / 2.0;
    // A pen draws half its width on each side of the path, so this inset keeps the outline within
    // the control: a border of 3 moves each edge in by 1.5.
    r.adjust(half, half, -half, -half);
    // Qt draws a pen of width 0 as a one-pixel line, so a shape without a border needs NoPen.
    if (m_borderWidth > 0)
        p.setPen(QPen(m_border, m_borderWidth));
    else
        p.setPen(Qt::NoPen);
    p.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    switch (m_shape) {
    case Shape::Rectangle:
    case Shape::Square:
        p.drawRect(r);
        break;
    case Shape::Oval:
    case Shape::Circle:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawEllipse(r);
        break;
    case Shape::RoundedRectangle:
    case Shape::RoundedSquare: {
        p.setRenderHint(QPainter::Antialiasing, true);
        const qreal radius = qMin(r.width(), r.height()) / 6.0;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    }
}

} // namespace kv
