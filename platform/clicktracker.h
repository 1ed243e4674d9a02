#pragma once
// When a press and a release of the left button make a click, for the
// controls that report clicks themselves (panels, labels, pictures).

#include <QMouseEvent>
#include <QRect>

namespace kv {

class ClickTracker
{
public:
    void press(const QMouseEvent *e)
    {
        if (e->button() == Qt::LeftButton) {
            m_down = true;
            m_suppress = false;
        }
    }

    // True when this release ends a click inside area.
    bool release(const QMouseEvent *e, const QRect &area)
    {
        if (e->button() != Qt::LeftButton)
            return false;
        const bool click = m_down && !m_suppress && area.contains(e->position().toPoint());
        m_down = false;
        m_suppress = false;
        return click;
    }

    // True for a left double click. The press that makes a double click is
    // not a second click: the release after it ends the double click.
    bool doubleClick(const QMouseEvent *e)
    {
        if (e->button() != Qt::LeftButton)
            return false;
        m_down = true;
        m_suppress = true;
        return true;
    }

private:
    bool m_down = false;
    bool m_suppress = false;
};

} // namespace kv
