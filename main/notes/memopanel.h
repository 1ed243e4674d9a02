#pragma once
// Panelmemo, the memo side panel: three memo pads (MEMO1.TXT to MEMO3.TXT
// in the data directory) and the help text (help.TXT in the program
// directory), each divided into sections by "//" title lines. The panel
// lists the titles; the user opens one section or the whole text. A pad is
// saved when the text box loses the focus, on Ctrl+S, on EDIT/TITLE and at
// exit, keeping the previous file as MEMOn.bak; the help text only on
// Ctrl+Shift+S and at exit.

#include "common/memopad.h"
#include "platform/sscontrols.h"

#include <QString>

#include <array>

class QListWidget;
class QPlainTextEdit;

namespace kv {

class FRMMAIN;
class ClosePicture;

class MemoPanel : public SSPanel
{
    Q_OBJECT
public:
    MemoPanel(FRMMAIN *main, QWidget *parent);

    enum class Mode { Titles, Whole, Section };

    // Menu メモ (Ctrl+F4): the panel on pad 1. Menu ヘルプ表示: on the help
    // text.
    void OpenMemo();
    void OpenHelp();

    // The title list of document d (0 help, 1-3 pads). False, leaving the
    // text where it is, when a pending change could not be saved.
    bool ShowTitleList(int d);
    // Opens the section of the selected title (none selected: an empty
    // section whose text goes at the end of the file).
    void OpenSection();
    // The whole file for editing.
    void OpenWholeText();
    // EDIT / TITLE.
    void ToggleEdit();
    // memosw.
    void ToggleLayout();
    // memoprint.
    void PrintText();

    // Writes the text as it was loaded (section or whole). True when there
    // was nothing to write or it was written; false after telling the user.
    bool Save();
    // Saves when the changed flag is set and a pad is shown.
    bool SavePadIfChanged();

    int document() const { return m_document; }
    // The ToDo panel sets a value outside 0..3 when it opens: a save then
    // writes nothing.
    void setDocument(int d) { m_document = d; }
    Mode mode() const { return m_mode; }
    bool changed() const { return m_changed; }
    QString documentPath() const;

    // --- Controls, by their designed names ---
    ClosePicture *Image3 = nullptr;
    SSCommand *memosw = nullptr;
    SSPanel *pmemo = nullptr;
    SSCommand *memoprint = nullptr;
    SSCommand *btnmemosw = nullptr;
    QListWidget *listmemo = nullptr;
    QPlainTextEdit *txtmemo = nullptr;
    std::array<SSCommand *, 3> btnmemo{};

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    // The document's bytes, or none (with one message) when the file is
    // there but cannot be read or is larger than a memo can be.
    QByteArray readDocument(const QString &path);
    void buildControls();
    void openPanel();
    void applyLayout();
    void applyFonts();
    void setBoxText(const QString &text);
    bool textKey(QKeyEvent *e);

    FRMMAIN *m_main;
    int m_document = 1;
    Mode m_mode = Mode::Titles;
    bool m_changed = false;
    bool m_loading = false;
    bool m_saving = false;
    bool m_failureShown = false;
    memo::Section m_section;
    bool m_exiting = false;
};

} // namespace kv
