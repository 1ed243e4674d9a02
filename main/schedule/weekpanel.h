#pragma once
// PANELSYU, the weekly schedule view (a side panel).

#include "platform/sscontrols.h"

namespace kv {

class FRMMAIN;

class WeekPanel : public SSPanel
{
    Q_OBJECT
public:
    WeekPanel(FRMMAIN *main, QWidget *parent);

private:
    FRMMAIN *m_main;
};

} // namespace kv
