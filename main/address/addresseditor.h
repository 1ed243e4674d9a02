#pragma once
// Paneladrsedit, the address editor (a side panel of its own width).

#include "platform/sscontrols.h"

namespace kv {

class FRMMAIN;

class AddressEditor : public SSPanel
{
    Q_OBJECT
public:
    AddressEditor(FRMMAIN *main, QWidget *parent);

    // Window activation: the number labels coloured by the TEL setting.
    void ColourTelLabels(const QString &tel);

private:
    FRMMAIN *m_main;
};

} // namespace kv
