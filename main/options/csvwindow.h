#pragma once
// The CSV conversion window "住所データ変換": the address import from a
// comma-separated file through a column mapping (upper frame) and the
// export of the whole address book to KVADR.CSV (lower frame). Modal,
// created afresh at every opening.

#include "common/addresscsv.h"
#include "common/settings.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace kv {

class SSCheck;
class SSCommand;
class SSFrame;
class SSOption;
class SSPanel;

class CSV : public QDialog
{
    Q_OBJECT
public:
    explicit CSV(const Settings &settings, QWidget *parent = nullptr);

    // The directory shown in the directory list.
    QString currentDirectory() const { return m_dir; }
    // Shows dir in the directory list and its files in the file list.
    // False (and nothing changes) when it cannot be read.
    bool openDirectory(const QString &dir);
    // The file choice of the import (the double-click in the file list):
    // the first line's values become the column list, the labels are
    // cleared and D(1) becomes current.
    void chooseFile(const QString &fileName);
    // The column count N of the chosen file.
    int columnCount() const { return m_columns; }
    // The encoding the chosen file is read in: the one detected, or the
    // one the user picked in CSVCODE.
    CsvEncoding inputEncoding() const { return m_encoding; }
    QString inputPath() const { return m_inputPath; }
    // The current mapping label, 1..23.
    int currentLabel() const { return m_current; }
    void setCurrentLabel(int label);
    // A click on item row of the column list.
    void assignColumnItem(int row);
    // The width of the export's red bar, in pixels (1 when empty).
    int progressWidth() const;

    // The buttons' handlers.
    void runImport();
    void runExport();

    // The exchange with other address books and calendars (VCARDICAL=1):
    // the imports read the file chosen in the file list, the exports write
    // KVADR.VCF and KVYOTEI.ICS into the data directory, as the CSV export
    // writes KVADR.CSV there.
    void runVCardImport();
    void runVCardExport();
    void runICalImport();
    void runICalExport();
    // The file chosen in the file list, with its folder; empty when none.
    QString chosenFile() const;

    // --- controls, by their designed names ---------------------------------
    SSFrame *Frame3D1 = nullptr;
    SSPanel *Panel3D2 = nullptr;
    QList<SSPanel *> D; // D[1]..D[23]; D[0] unused
    QList<SSPanel *> FIELD; // FIELD[1]..FIELD[5]; FIELD[0] unused
    QLabel *Label18 = nullptr;
    QListWidget *List1 = nullptr;
    QLabel *Image1 = nullptr;
    QListWidget *File1 = nullptr;
    QListWidget *Dir1 = nullptr;
    QLineEdit *DirPath = nullptr; // a path typed or pasted
    QLineEdit *filepatan = nullptr;
    SSOption *Option3D2 = nullptr; // 追加
    SSOption *Option3D1 = nullptr; // 書き換え
    SSCommand *Command1 = nullptr; // 取り込み
    SSCommand *Command2 = nullptr; // SELECT (hidden)
    SSFrame *Frame3D2 = nullptr;
    SSPanel *Panel3D7 = nullptr;
    QLabel *Label17 = nullptr;
    SSCommand *Command3 = nullptr; // 書き出し
    SSCommand *Command4 = nullptr; // 中 止
    // With the modern CSV handling: the encoding of the input file (shown
    // once read, to be changed by the user) and of the export.
    QLabel *CSVCODELABEL = nullptr;
    QComboBox *CSVCODE = nullptr;
    QComboBox *OUTCODE = nullptr;
    // VCARDICAL=1 only (null otherwise).
    SSFrame *Frame3D3 = nullptr;
    SSCommand *Command5 = nullptr; // vCard 取り込み
    SSCommand *Command6 = nullptr; // vCard 書き出し
    SSCommand *Command7 = nullptr; // iCalendar 取り込み
    SSCommand *Command8 = nullptr; // iCalendar 書き出し
    SSCheck *Check3D1 = nullptr; // vCard 3.0 (older phones)
    QComboBox *Combo1 = nullptr; // the encoding of a vCard without its own: 自動, UTF-8, シフトJIS

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void buildFilesList();
    void pathTyped();
    void dirItemOpened(QListWidgetItem *item);
    void showEntry(const CsvEntry &entry);
    void setProgress(int done, int total);
    void readChosenFile(std::optional<CsvEncoding> encoding);
    void showInputEncoding();
    void buildExchangeFrame();

    const Settings &m_settings;
    QString m_dir;
    QString m_inputPath;
    int m_columns = 0;
    CsvEncoding m_encoding = CsvEncoding::Cp932;
    bool m_encodingChosen = false; // by the user, for the file chosen
    int m_current = 1;
};

} // namespace kv
