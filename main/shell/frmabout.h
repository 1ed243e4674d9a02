#pragma once

#include <QDialog>

namespace kv {

// The About window: borderless, white, centred on the screen.
class FRMABOUT : public QDialog
{
    Q_OBJECT
public:
    explicit FRMABOUT(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *e) override;
};

} // namespace kv
