#pragma once
// Panelx, the floating phrase list.

#include "platform/sscontrols.h"

namespace kv {

class FRMMAIN;

class PhrasePanel : public SSPanel
{
    Q_OBJECT
public:
    PhrasePanel(FRMMAIN *main, QWidget *parent);

    // The main window's load and exit.
    void LoadList();
    void SaveList();

private:
    FRMMAIN *m_main;
};

} // namespace kv
