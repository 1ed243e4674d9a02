#pragma once
// PANELCAL, the monthly calendar panel.

#include "platform/sscontrols.h"

class QPlainTextEdit;

namespace kv {

class FRMMAIN;

class CalendarPanel : public SSPanel
{
    Q_OBJECT
public:
    CalendarPanel(FRMMAIN *main, QWidget *parent);

    // --- What the main window calls ---
    void ShowMonthlyPanel();
    // Saves the day memo when it differs from the text loaded for the day.
    void SaveDayMemoIfChanged();
    QWidget *SCEMEMOWidget() const;

private:
    FRMMAIN *m_main;
    QPlainTextEdit *SCEMEMO = nullptr;
};

} // namespace kv
