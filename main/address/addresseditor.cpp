#include "main/address/addresseditor.h"

#include "main/shell/frmmain.h"
#include "main/shell/pictures.h"
#include "platform/controlname.h"
#include "platform/twips.h"

namespace kv {

AddressEditor::AddressEditor(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Paneladrsedit"));
    setGeometryTwips(this, 3705, 0, 5325, 5385);
    auto *close = new ClosePicture(this, QStringLiteral("Image6"));
    setGeometryTwips(close, 135, 4875, 480, 480);
    connect(close, &ClosePicture::clicked, this,
            [this] { m_main->CloseSidePanel(this, FRMMAIN::CloseKind::AddressEditor); });
}

void AddressEditor::ColourTelLabels(const QString &)
{
}

} // namespace kv
