#pragma once
// PANELADRS, the address list with its kana index.

#include "platform/sscontrols.h"

class QListWidget;

namespace kv {

class FRMMAIN;

class AddressPanel : public SSPanel
{
    Q_OBJECT
public:
    AddressPanel(FRMMAIN *main, QWidget *parent);

    // --- What the main window calls ---
    void ShowAddressPanel();
    void ClearList();
    void ChooseIndexKey(int key);
    void OpenSelectedEntry();
    void AddCommand();
    void DeleteCommand();
    void PrintCommand();
    void GroupCommand();
    QWidget *List1Widget() const;

private:
    FRMMAIN *m_main;
    QListWidget *List1 = nullptr;
};

} // namespace kv
