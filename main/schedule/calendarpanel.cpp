#include "main/schedule/calendarpanel.h"

#include "main/shell/frmmain.h"
#include "main/address/addresspanel.h"
#include "platform/controlname.h"
#include "platform/twips.h"

#include <QPlainTextEdit>

namespace kv {

CalendarPanel::CalendarPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELCAL"));
    setGeometryTwips(this, 75, 75, 3555, 5250);
    SCEMEMO = new QPlainTextEdit(this);
    setControlName(SCEMEMO, QStringLiteral("SCEMEMO"));
    setGeometryTwips(SCEMEMO, 120, 2655, 3270, 2100);
}

void CalendarPanel::ShowMonthlyPanel()
{
    m_main->PANELADRS->hide();
    show();
}

void CalendarPanel::SaveDayMemoIfChanged()
{
}

QWidget *CalendarPanel::SCEMEMOWidget() const
{
    return SCEMEMO;
}

} // namespace kv
