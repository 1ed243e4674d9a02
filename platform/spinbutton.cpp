/*
 * Builds a stepper from two auto-repeating arrow buttons that take no focus, and passes their
 * clicks on as the widget's own signals.
 */
#include "platform/spinbutton.h"

#include <QToolButton>

namespace kv {

namespace {

QToolButton *arrowButton(QWidget *parent, Qt::ArrowType arrow)
{
    auto *b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

SpinButton::SpinButton(QWidget *parent)
    : QWidget(parent)
    , m_up(arrowButton(this, Qt::UpArrow))
    , m_down(arrowButton(this, Qt::DownArrow))
{
    connect(m_up, &QToolButton::clicked, this, &SpinButton::spinUp);
    connect(m_down, &QToolButton::clicked, this, &SpinButton::spinDown);
}

void SpinButton::resizeEvent(QResizeEvent *)
{
    const int h = height() / 2;
    m_up->setGeometry(0, 0, width(), h);
    // The lower button takes the odd pixel: at height 17 the upper gets 8, the lower 9.
    m_down->setGeometry(0, h, width(), height() - h);
}

} // namespace kv
