#include "main/schedule/weekpanel.h"

#include "main/shell/frmmain.h"
#include "main/shell/pictures.h"
#include "platform/controlname.h"
#include "platform/twips.h"

namespace kv {

WeekPanel::WeekPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELSYU"));
    setGeometryTwips(this, 3705, 0, 3705, 5385);
    auto *close = new ClosePicture(this, QStringLiteral("Image4"));
    setGeometryTwips(close, 0, 15, 480, 480);
    connect(close, &ClosePicture::clicked, this, [this] { m_main->CloseSidePanel(this); });
}

} // namespace kv
