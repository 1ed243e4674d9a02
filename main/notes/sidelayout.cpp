/*
 * Fits a side panel with its text box and list to the main window's current layout, and gives both
 * boxes the font from the settings. Nothing is remembered between calls, so callers repeat them
 * after the layout or the settings change.
 */
#include "main/notes/sidelayout.h"

#include "main/shell/frmmain.h"
#include "platform/fonts.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QListWidget>
#include <QPlainTextEdit>

namespace kv {

void PlaceBySidePanelLayout(FRMMAIN *main, QWidget *panel, QPlainTextEdit *text, QListWidget *list, bool setLeft)
{
    // With W = 3705, layout 2 gives a panel of 7410 and boxes of 7210 twips; any other layout
    // value is handled as 1.
    const double w = widthTwips(main->PANELMAIN);
    const bool wide = main->SidePanelLayout() == 2;
    const double panelWidth = wide ? 2 * w : w;
    setLeftTwips(panel, wide ? 0 : w);
    setWidthTwips(panel, panelWidth);
    for (QWidget *box : {static_cast<QWidget *>(text), static_cast<QWidget *>(list)}) {
        if (setLeft)
            setLeftTwips(box, 100);
        setWidthTwips(box, panelWidth - 200);
    }
}

void ApplyNotesFonts(FRMMAIN *main, QPlainTextEdit *text, QListWidget *list)
{
    const Settings &s = main->settings();
    const QFont f = DesignFont(s.FONT, s.FSIZE1 > 0 ? s.FSIZE1 : 10);
    text->setFont(f);
    QPalette tp = text->palette();
    tp.setColor(QPalette::Text, Qt::black);
    text->setPalette(tp);
    QFont lf = f;
    lf.setUnderline(true);
    list->setFont(lf);
    QPalette lp = list->palette();
    lp.setColor(QPalette::Text, QColor(0, 170, 0));
    list->setPalette(lp);
}

} // namespace kv
