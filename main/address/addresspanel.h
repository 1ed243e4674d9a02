#pragma once
// PANELADRS, the address list with its kana index: eleven index keys, the
// group filter, the list of entries (each line carrying its record number
// from character 41 on), and the commands on the selected entries.

#include "platform/sscontrols.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kv {

class FRMMAIN;
class AddressEditor;
class AddressListBox;
class ImageControl;
class ShapeControl;

class AddressPanel : public SSPanel
{
    Q_OBJECT
public:
    AddressPanel(FRMMAIN *main, QWidget *parent);

    // --- What the main window calls ---
    // Shows the panel in place of the monthly panel, with captions, the
    // group filter and the editor prepared from the settings, and an empty
    // list (a key has to be chosen).
    void ShowAddressPanel();
    void ClearList();
    // Makes key 0..10 the current index key, highlights it, builds its list
    // and selects the first line (which opens it while the editor is shown).
    void ChooseIndexKey(int key);
    // Shift+Enter, double click: the selected entry in the editor.
    void OpenSelectedEntry();
    // "ADD", Ctrl+A: a new entry (keeps the fields while Ctrl is held).
    void AddCommand();
    // "DEL", Ctrl+D: deletes the entry of the selected line after asking.
    void DeleteCommand();
    // "DIAL", Enter in the list, the right button on the list: dials the
    // selected entry's number of the kind, or hangs up the list's call.
    void DialSelectedEntry(const QString &kind);
    // "PRINT", Ctrl+P: PrintSelectedEntries, then printRequested.
    void PrintCommand();
    // The print hand-off: the selected lines, in list order, go to LIST.TMP
    // in the data directory, and the print program beside the executable
    // (or in the install's libexec, never from PATH) is started without
    // arguments. With nothing selected, "印刷データを選択してください"
    // and no start. A missing print program: nothing visible happens.
    void PrintSelectedEntries();
    // "GROUP", Ctrl+G: opens or closes the group popup.
    void GroupCommand();
    QWidget *List1Widget() const;

    // --- The list ---
    // Rebuilds the list of CurrentIndexKey from the address file.
    void BuildAddressList();
    // The lines of the list, in list order.
    QStringList ListLines() const;
    // The selected lines, in list order (the print hand-off writes these).
    QStringList SelectedLines() const;
    // The line the entry commands act on: the current line when it is
    // selected, else the first selected line; -1 when none is selected.
    int SelectedLineIndex() const;
    QString SelectedLine() const;
    // The record number at character 41 of the selected line.
    std::optional<int> SelectedRecordNumber() const;
    // Shows other lines, such as the results of the address search (each
    // with its record number at character 41): NO shows their count, IND
    // and the highlighted key stay.
    void ShowListLines(const QStringList &lines);
    // Selects line i as a click on it does (-1 selects nothing).
    void SelectLine(int i);

    // --- Group filter and number kind ---
    unsigned GroupFilter() const { return m_groupFilter; }
    // Sets the filter, writes it into the in-memory GROUP setting, redraws
    // and rebuilds the list of the current key.
    void SetGroupFilter(unsigned flags);
    // HOME, OFFICE or HANDY (the TEL setting).
    QString TelKind() const;
    // HOME -> OFFICE -> HANDY -> HOME, as a click on the TELKIND picture.
    void StepTelKind();

    // --- Controls (designed names) ---
    SSPanel *IND = nullptr;
    SSPanel *NO = nullptr;
    SSPanel *TELKIND = nullptr;
    ImageControl *Image19 = nullptr;
    SSCommand *cmdDIAL = nullptr;
    std::array<SSCommand *, 11> KEY{};
    AddressListBox *List1 = nullptr;
    SSCommand *COMADD = nullptr;
    SSCommand *COMDEL = nullptr;
    SSCommand *CMDPRINT = nullptr;
    SSCommand *SEARCHADRS = nullptr;
    SSPanel *GroupPanel = nullptr;
    std::array<ShapeControl *, 6> Shape1{};
    std::array<ImageControl *, 6> Image21{};
    SSPanel *Label1 = nullptr;
    SSPanel *PANELGROUP = nullptr;
    std::array<SSCommand *, 6> Command3D5{};

signals:
    // "DIAL", Enter in the list, the right button on the list (with lines):
    // the dialer dials the selected entry with TelKind().
    void dialRequested();
    // "PRINT", Ctrl+P.
    void printRequested();
    // SEARCHADRS: the address search bar.
    void searchRequested();
    // TelKind() changed by a click on its picture.
    void telKindChanged(const QString &kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The editor, built when a command needs it; existingEditor() only
    // when it has been built (nothing to refresh otherwise).
    AddressEditor *editor() const;
    AddressEditor *existingEditor() const;
    void buildControls();
    void setKeyLook(int chosen);
    void redrawGroups();
    void showTelKind();
    void lineClicked(int row);
    void leftClickCircle(int k);
    void rightClickCircle();
    void chooseGroupAlone(int k);
    void applyListFont();

    FRMMAIN *m_main;
    unsigned m_groupFilter = 0;
    bool m_rightClickAllOn = true; // the next right click on a circle turns all on
    bool m_groupPopupOpens = true; // the next GROUP click opens the popup
    int m_rowBeforeKey = -1;
};

} // namespace kv
