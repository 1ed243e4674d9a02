#pragma once
// The options dialog FRMOPTION: the settings of KV.INI on five tabs, and
// the tools that act on the data at once (day-off weekdays, recurring
// entries, schedule clean-up and output, the CSV window).
//
// Other parts plug in without touching this class: the CSV window and the
// diary's lock-off confirmation through their hooks, further settings
// through page builders that add controls or tabs to SSTab1 and save their
// own keys on settingsSaved().

#include "common/optionsettings.h"
#include "platform/spinbutton.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace kv {

class FRMMAIN;
class SSCheck;
class SSCommand;
class SSFrame;
class SSOption;
struct Settings;

class FRMOPTION : public QDialog
{
    Q_OBJECT
public:
    // main: the window whose panels follow the settings (nullptr where there
    // is none, as in tests); settings: the settings in memory.
    FRMOPTION(Settings &settings, FRMMAIN *main, QWidget *parent = nullptr);
    ~FRMOPTION() override;

    // Opens the dialog modally over main, created afresh.
    static void Open(FRMMAIN &main);

    // --- hooks ----------------------------------------------------------
    // "CSVファイル変換": opens the CSV window modally over the dialog.
    using CsvWindowOpener = std::function<void(FRMOPTION &dialog)>;
    static void setCsvWindowOpener(CsvWindowOpener opener);
    // The diary lock-off confirmation, shown when "日記パスワード" was
    // unticked and a diary password exists: returns true when the password
    // was confirmed (the lock may go off). Without one, FRMDPW asks.
    using DiaryLockOffConfirmation = std::function<bool(FRMOPTION &dialog)>;
    static void setDiaryLockOffConfirmation(DiaryLockOffConfirmation confirm);
    // Builders run when a dialog is created, after its own controls.
    using PageBuilder = std::function<void(FRMOPTION &dialog)>;
    static void addPageBuilder(PageBuilder builder);

    Settings &settings() { return m_settings; }
    FRMMAIN *mainWindow() const { return m_main; }
    // The tab page with the caption, for page builders.
    QWidget *page(const QString &caption) const;

    // What the controls say now.
    OptionChoices choices() const;

    // --- buttons, callable from tests --------------------------------------
    void Ok();
    void Cancel();
    void SaveHolidays();
    void WriteRecurring();
    void CleanUp();
    void OutputSchedule();

    // --- controls -----------------------------------------------------------
    QTabWidget *SSTab1 = nullptr;
    SSCommand *Command1 = nullptr; // OK
    SSCommand *Command3 = nullptr; // CANCEL

    // 表示
    SSFrame *Frame3D4 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QComboBox *COMBOFONT = nullptr;
    SSFrame *Frame3D3 = nullptr;
    QLabel *kvsize = nullptr;
    SpinButton *Spin1 = nullptr;
    SSCheck *Check3D3 = nullptr;
    SSFrame *Frame3D7 = nullptr;
    std::array<SSOption *, 3> ADRSIND{};
    SSCheck *Check3D5 = nullptr;
    SSCheck *CheckDPW = nullptr;
    SSCheck *Check3D4 = nullptr;
    SSCheck *Check3D2 = nullptr;
    SSCheck *CHECKINFO = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *TXTALARM = nullptr;
    QLabel *Label5 = nullptr;

    // アドレス
    SSFrame *Frame3D6 = nullptr;
    std::array<QLineEdit *, 6> TXTGROUP{};
    SSFrame *Frame3D2 = nullptr;
    std::array<QLineEdit *, 5> TXTKOUMOKU{};
    QLabel *Label6 = nullptr;
    std::array<SSCheck *, 5> IMECHEK{}; // IMECHEK(1)..IMECHEK(5)
    SSCommand *Command2 = nullptr;

    // スケジュール
    SSFrame *Frame2 = nullptr;
    QLineEdit *txtyotei = nullptr;
    SSCheck *maituki = nullptr;
    QLineEdit *txtmaituki = nullptr;
    SSCheck *getumatu = nullptr;
    SSFrame *Frame1 = nullptr;
    std::array<SSCheck *, 4> youbi1234{}; // youbi1234(1)..(4)
    SSOption *youbi5 = nullptr;
    std::array<SSCheck *, 7> youbi{}; // youbi(1)..(7), Sunday first
    QLineEdit *yyfrom = nullptr;
    QLineEdit *mmfrom = nullptr;
    QLineEdit *ddfrom = nullptr;
    QLineEdit *yylast = nullptr;
    QLineEdit *mmlast = nullptr;
    QLineEdit *ddlast = nullptr;
    SSCommand *renzoku = nullptr;
    SSFrame *Frame3 = nullptr;
    std::array<SSCheck *, 7> YASUMI{}; // YASUMI(1)..(7), Sunday first
    // The law's national holidays (HOLIDAYRULES); stored with KYUJITU, and
    // only when changed, so that a file without the key keeps its lines.
    SSCheck *HOLIDAYLAW = nullptr;
    SSCommand *KYUJITU = nullptr;
    SSFrame *Frame4 = nullptr;
    SSOption *SSOption1 = nullptr;
    SSOption *SSOption2 = nullptr;
    SSOption *SSOption3 = nullptr;
    SSOption *SSOption4 = nullptr;
    SSCommand *Command8 = nullptr;
    SSCommand *yoteiout = nullptr;

    // 電話回線
    SSFrame *SSFrame1 = nullptr;
    std::array<SSOption *, 4> Option3D1{};
    SSFrame *SSFrame2 = nullptr;
    std::array<SSOption *, 2> Option3D2{};
    QLabel *Label3 = nullptr;
    QLineEdit *TXTATCMD = nullptr;
    SSCheck *Check3D1 = nullptr;

    // ディレクトリ
    SSFrame *SSFrame3 = nullptr;
    std::array<QLineEdit *, 8> pathBoxes{}; // Text3..Text10
    std::array<SSOption *, 8> pathOptions{}; // Option3D3..Option3D10

signals:
    // OK rewrote KV.INI and updated the settings in memory; page builders
    // save their own keys here.
    void settingsSaved();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildDisplayTab(QWidget *page);
    void buildAddressTab(QWidget *page);
    void buildScheduleTab(QWidget *page);
    void buildLineTab(QWidget *page);
    void buildDirectoryTab(QWidget *page);
    void load();
    void stepSize(int delta);
    void showSize();
    QString dataDirectory() const;
    void notifyWritten(const QList<QDate> &days);

    Settings &m_settings;
    FRMMAIN *m_main;
};

} // namespace kv
