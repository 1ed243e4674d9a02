#include "main/schedule/phrasepanel.h"

#include "main/shell/frmmain.h"
#include "platform/controlname.h"
#include "platform/twips.h"

namespace kv {

PhrasePanel::PhrasePanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Panelx"));
    setGeometryTwips(this, 0, 0, 1860, 3930);
}

void PhrasePanel::LoadList()
{
}

void PhrasePanel::SaveList()
{
}

} // namespace kv
