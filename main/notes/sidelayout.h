#pragma once
// What the memo and the diary panel share: the layout SidePanelLayout
// gives them (1 beside the main panel, 2 over the whole window) and the
// fonts and colours of their text box and list.

class QListWidget;
class QPlainTextEdit;
class QWidget;

namespace kv {

class FRMMAIN;

// Places panel by the main window's SidePanelLayout (W the width of
// PANELMAIN: layout 1 left W, width W; layout 2 left 0, width 2 W) and
// makes the text box and the list 200 twips narrower than the panel; with
// setLeft their left edge becomes 100.
void PlaceBySidePanelLayout(FRMMAIN *main, QWidget *panel, QPlainTextEdit *text, QListWidget *list, bool setLeft);

// FONT and FSIZE1 for both; the text black, the list green (0, 170, 0)
// and underlined.
void ApplyNotesFonts(FRMMAIN *main, QPlainTextEdit *text, QListWidget *list);

} // namespace kv
