#pragma once
// Paneladrsedit, the address editor: one entry in 22 text fields and six
// group buttons, written back to the address file as a new record or over
// the record it was opened from. While the name is typed in romaji the
// reading follows in half-width katakana.

#include "common/postalcodes.h"
#include "common/readingconverter.h"
#include "platform/sscontrols.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QLineEdit;

namespace kv {

class FRMMAIN;
class FieldBox;
class MemoBox;
class AddressStore;
struct AddressRecord;

class AddressEditor : public SSPanel
{
    Q_OBJECT
public:
    AddressEditor(FRMMAIN *main, QWidget *parent);

    // Window activation, the TELKIND picture, showing the address panel:
    // the label of the number the dialer uses (HOME, OFFICE or HANDY) in
    // yellow, the other two black; any other value changes nothing.
    void ColourTelLabels(const QString &tel);

    // What showing the address panel prepares: the input-method modes of
    // the user fields (IME1..IME5), the group buttons' captions (GROUP1..6),
    // the user fields' titles (FIELDNAME1..5), the number labels' colours.
    void PrepareFromSettings();

    // Opens the entry of a list line (its record number at character 41)
    // that stands at position listPosition of the list.
    void OpenEntry(const QString &listLine, int listPosition);
    // Opens record n directly (the search and tests).
    void OpenRecord(int recordNumber, int listPosition = -1);
    // A new entry; while Ctrl is held (CtrlHeld) the fields and groups stay
    // as the starting point of the new entry.
    void NewEntry();
    // Writes the entry: appended in ADD mode, over the opened entry in REP
    // mode. Returns false when nothing was written (incomplete entry, or a
    // write that failed).
    bool SaveEntry();
    // Deletes the entry of the address list's selected line after asking.
    void DeleteEntry();
    // Empties every field and group; the mode stays.
    void ClearEditor();
    // "MODE": shows or hides the user-field page (FIELDOPTION 0 / -1).
    void SwitchFieldPage();
    // Enter in BDAY: rewrites a valid date as yy/mm/dd and moves on to
    // zip, or empties the field and complains.
    void CheckBirthdayField();

    // Records were removed from the address file (the numbers above each
    // fell by one): the opened entry's number follows; when the opened
    // entry itself is gone the editor turns to ADD mode, keeping the
    // fields, so that a SAVE makes it a new entry again instead of
    // overwriting another one.
    void RecordsDeleted(const QList<int> &recordNumbers);

    // True when the fields hold text typed and not saved (in REP mode the
    // group flags count too).
    bool HasUnsavedEntry() const;
    // Before anything replaces or hides an entry typed and not saved: asks
    // whether to save it. True when the caller may go on (saved, discarded,
    // or nothing to save); false when the user stays with the entry.
    bool ConfirmLeave();

    // The postal-code look-ups (ZIPLOOKUP=1 with ZIP7=1, POSTAL.DAT). Row 0
    // is zip with ADRS1, row 1 officezip with officeadrs1.
    bool postalLookupEnabled() const;
    // A code typed in the row's 〒: fills an empty 住所-1 (with what the
    // code's towns share when it has several), and offers the address by
    // the 〒 mark at 住所-1's end when 住所-1 holds something else.
    void FillAddressFromCode(int row);
    // F4 in 住所-1, or its 〒 mark: the address of the code puts itself in
    // place of the address 住所-1 starts with (house numbers stay); a
    // code of several towns gives a choice.
    void TakeOfferedAddress(int row);
    // F4 in 〒, or the 〒 mark of an empty 〒: the code of the address in
    // 住所-1; several codes give a choice.
    void LookUpCodeOfAddress(int row);
    // The marks: the offer at 住所-1's end, the look-up at 〒's end.
    QAction *addressOffer(int row) const { return m_postal[std::size_t(row)].offer; }
    QAction *codeLookup(int row) const { return m_postal[std::size_t(row)].lookup; }

    // --- State ---
    // "ADD", "REP", or empty before the first new or opened entry.
    QString EditMode() const { return m_editMode; }
    int CurrentRecordNumber() const { return m_currentRecord; }
    int SavedListPosition() const { return m_savedListPosition; }
    // Bit k - 1 set: the entry belongs to group k.
    unsigned EntryGroups() const { return m_entryGroups; }
    bool userFieldPageShown() const;
    const ReadingConverter &readingConverter() const { return m_converter; }

    // The entry as the fields hold it, as the record SAVE would write.
    AddressRecord entryFromFields() const;

    // --- Controls (designed names) ---
    std::array<SSCommand *, 6> GROUPBTN{};
    SSPanel *NameLabel = nullptr;
    FieldBox *ADDNAME = nullptr;
    SSPanel *MainPage = nullptr;
    SSPanel *KanaLabel = nullptr;
    FieldBox *TXTKANA = nullptr;
    FieldBox *zip = nullptr;
    FieldBox *BDAY = nullptr;
    FieldBox *ADRS1 = nullptr;
    FieldBox *ADRS2 = nullptr;
    SSPanel *TELHOME = nullptr;
    FieldBox *addtel = nullptr;
    FieldBox *ADDFAX = nullptr;
    SSPanel *TELHANDY = nullptr;
    FieldBox *TEL2 = nullptr;
    FieldBox *office = nullptr;
    FieldBox *officezip = nullptr;
    FieldBox *SYOZOKU = nullptr;
    FieldBox *officeadrs1 = nullptr;
    FieldBox *officeadrs2 = nullptr;
    SSPanel *TELOFFICE = nullptr;
    FieldBox *officetel = nullptr;
    FieldBox *officefax = nullptr;
    SSPanel *PANELEDIT = nullptr;
    std::array<SSPanel *, 5> KOUMOKU{};
    std::array<FieldBox *, 5> koumokutxt{};
    MemoBox *ADDMEMO = nullptr;
    SSCommand *CHGBTN = nullptr;
    SSCommand *ADRSCLEAR = nullptr;
    SSCommand *adrsSAVE = nullptr;

signals:
    // A record was written or deleted by the editor.
    void addressFileChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    FieldBox *addField(QWidget *page, const QString &name, int left, int top, int width, int byteLimit);
    SSPanel *addLabel(QWidget *page, const QString &name, const QString &caption, int left, int top, int width);
    void setInitialImeModes();
    void showFieldPage();
    void showEditor();
    void setEditMode(const QString &mode);
    void setGroupButtonColours();
    void toggleGroup(int k);
    void fillFields(const AddressRecord &r);
    bool sevenDigitPostalCodes() const;
    // A seven-digit code typed in any form is shown as "100-0001".
    void showPostalCode(FieldBox *box);
    void clearFields();
    QList<FieldBox *> textFields() const;
    // Before a save: names what CP932 cannot hold in any field; false when
    // the user goes back to it (the focus is then in that field).
    bool confirmEncodableFields();
    QString dataDirectory() const;
    bool writeOverOpenedEntry(const AddressStore &store, const QByteArray &bytes, QString *error);
    bool handleNavigationKey(QWidget *field, int key);
    void nameReleased(QKeyEvent *e);
    void nameInputMethod(const class QInputMethodEvent *e);
    void nameEdited(const QString &text);
    void appendReading(const QString &kana);
    void setUpPostalLookup();
    void updateAddressOffer(int row);
    void updateCodeLookup(int row);
    void resetPostalOffers();
    void putAddress(int row, const QString &address);
    void putCode(int row, const QString &code);
    void postalMessage(const QString &text, bool error);
    // Several towns or codes: a menu under the box; chosen(k) for the k-th.
    void offerChoice(QWidget *under, const QStringList &texts, const std::function<void(int)> &chosen);
    QStringList entrySnapshot() const;
    void takeBaseline() { m_baseline = entrySnapshot(); }

    FRMMAIN *m_main;
    QString m_editMode;
    int m_currentRecord = 0;
    int m_savedListPosition = -1;
    QByteArray m_openedBytes; // the record as it was read at opening
    QStringList m_baseline; // the fields as opened, cleared or saved
    unsigned m_entryGroups = 0;
    ReadingConverter m_converter;

    struct PostalRow
    {
        FieldBox *zip = nullptr;
        FieldBox *address = nullptr;
        QAction *offer = nullptr;
        QAction *lookup = nullptr;
        QList<PostalTown> towns; // of the code typed last, for the offer
        QString error; // why the table could not answer
    };
    std::array<PostalRow, 2> m_postal{};

    // Composition in the name field: whether the input method delivered
    // key releases during it (then the keys built the reading), and the
    // last all-kana text it showed (the reading when no keys came).
    bool m_composing = false;
    int m_releasesInComposition = 0;
    QString m_lastKanaPreedit;
    // The reading and the converter as they were when the composition
    // began: a composition cancelled (Esc, or its text deleted) takes back
    // what its keys added, the reading follows committed text only.
    QString m_readingBeforeComposition;
    ReadingConverter m_converterBeforeComposition;
};

} // namespace kv
