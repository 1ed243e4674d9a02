#pragma once
// A spin button: two arrow buttons, one above the other, that step
// something beside them. The up arrow emits spinUp, the down arrow
// spinDown; held down, they repeat.

#include <QWidget>

class QToolButton;

namespace kv {

class SpinButton : public QWidget
{
    Q_OBJECT
public:
    explicit SpinButton(QWidget *parent = nullptr);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

signals:
    void spinUp();
    void spinDown();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QToolButton *m_up;
    QToolButton *m_down;
};

} // namespace kv
