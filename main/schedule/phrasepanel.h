#pragma once
// Panelx, the floating phrase list: stock phrases from LIST.DAT that a
// double-click inserts into the text box that last had the focus.

#include "platform/phraselistbox.h"
#include "platform/sscontrols.h"

#include <QStringList>

namespace kv {

class FRMMAIN;
struct Settings;

class PhrasePanel : public SSPanel
{
    Q_OBJECT
public:
    PhrasePanel(FRMMAIN *main, QWidget *parent);

    // The main window's load reads the list (ReadList); the panel, built
    // when first used, shows what was read then (LoadList, from the
    // constructor). The exit writes the panel's list, or the list as read
    // when the panel was never built (WriteList).
    static QStringList ReadList(const Settings &settings);
    static bool WriteList(const Settings &settings, QStringList phrases, QString *error = nullptr);
    void LoadList();
    bool SaveList(QString *error = nullptr);

    // "LIST" of the monthly panel: hides the list (the focus goes back to
    // the paste target) or places and shows it.
    void ToggleList();
    // Double-click: the selected phrase replaces the selection of the paste
    // target's box. False when nothing was inserted.
    bool InsertSelectedPhrase();
    // "PASTE": the clipboard's text becomes a phrase in its sorted place.
    void PasteFromClipboard();
    // "DELETE": removes the selected phrase.
    void DeleteSelectedPhrase();

    // Adds a phrase in its sorted place and returns its row.
    int addPhrase(const QString &phrase);
    QStringList phrases() const;

    PhraseListBox *List3 = nullptr;
    SSCommand *Command1 = nullptr;
    SSCommand *Command7 = nullptr;

private:
    FRMMAIN *m_main;
};

} // namespace kv
