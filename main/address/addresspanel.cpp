#include "main/address/addresspanel.h"

#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"
#include "platform/controlname.h"
#include "platform/twips.h"

#include <QListWidget>

namespace kv {

AddressPanel::AddressPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELADRS"));
    setGeometryTwips(this, 90, 75, 3510, 5250);
    List1 = new QListWidget(this);
    setControlName(List1, QStringLiteral("List1"));
    setGeometryTwips(List1, 60, 900, 3390, 3700);
}

void AddressPanel::ShowAddressPanel()
{
    m_main->PANELCAL->hide();
    show();
}

void AddressPanel::ClearList()
{
    List1->clear();
}

void AddressPanel::ChooseIndexKey(int key)
{
    m_main->setCurrentIndexKey(key);
}

void AddressPanel::OpenSelectedEntry() {}
void AddressPanel::AddCommand() {}
void AddressPanel::DeleteCommand() {}
void AddressPanel::PrintCommand() {}
void AddressPanel::GroupCommand() {}

QWidget *AddressPanel::List1Widget() const
{
    return List1;
}

} // namespace kv
