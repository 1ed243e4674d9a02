/*
 * Builds the options dialog in code, fills it from Settings and KV.INI, and carries out what its
 * buttons ask for. The constructor makes the five fixed tabs, then lets the registered page
 * builders add theirs, and load() fills the fixed controls last. OK runs as a chain of checks, any
 * of which can leave the dialog open, before SaveOptions writes and settingsSaved tells the added
 * pages to save. The スケジュール tab stands apart: its buttons write holidays, recurring entries, the
 * cleanup and the CSV at once, without waiting for OK. After a change to the records, the main
 * window is told through notifyWritten() or forgetRecord().
 */
#include "main/options/frmoption.h"

#include "common/clock.h"
#include "common/diarypassword.h"
#include "common/directories.h"
#include "common/recurrence.h"
#include "common/schedulecleanup.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "main/schedule/alarmwatch.h"
#include "main/shell/dayselection.h"
#include "main/notes/frmdpw.h"
#include "main/shell/frmmain.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/inputmethod.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

namespace kv {

namespace {

// The hook is a static inside a function, so it exists from the first call on, even when it is set
// during static initialization. It stays empty until setCsvWindowOpener() fills it, and users have
// to test it before calling.
FRMOPTION::CsvWindowOpener &csvOpener()
{
    static FRMOPTION::CsvWindowOpener opener;
    return opener;
}

// Empty by default; Ok() then asks through ConfirmDiaryLockOff() instead.
FRMOPTION::DiaryLockOffConfirmation &diaryConfirmation()
{
    static FRMOPTION::DiaryLockOffConfirmation confirm;
    return confirm;
}

// Shared by the dialogs of the whole program; the order of registration is the order of the added
// tabs.
QList<FRMOPTION::PageBuilder> &pageBuilders()
{
    static QList<FRMOPTION::PageBuilder> builders;
    return builders;
}

// Index 0 is Sunday. Both the weekday boxes of the recurring entries and the holiday boxes take
// their captions from here, so their array indexes mean the same days.
const QStringList kWeekdayCaptions
    = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
       QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土")};

// Names a new control, sets its geometry in twips and hands the same pointer back, so that
// creating, placing and storing fit in one expression. Ownership stays with the Qt parent given to
// the constructor.
template<typename W> W *place(W *w, const QString &name, double left, double top, double width, double height)
{
    setControlName(w, name);
    setGeometryTwips(w, left, top, width, height);
    return w;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, double left, double top, double width,
              double height = 240)
{
    auto *l = new QLabel(text, parent);
    return place(l, name, left, top, width, height);
}

QLineEdit *textBox(QWidget *parent, const QString &name, double left, double top, double width, double height = 300)
{
    return place(new QLineEdit(parent), name, left, top, width, height);
}

SSCheck *check(QWidget *parent, const QString &name, const QString &caption, double left, double top, double width,
               double height = 270)
{
    return place(new SSCheck(caption, parent), name, left, top, width, height);
}

SSOption *option(QWidget *parent, const QString &name, const QString &caption, double left, double top, double width,
                 double height = 270)
{
    return place(new SSOption(caption, parent), name, left, top, width, height);
}

SSFrame *frame(QWidget *parent, const QString &name, const QString &caption, double left, double top, double width,
               double height)
{
    return place(new SSFrame(caption, parent), name, left, top, width, height);
}

SSCommand *command(QWidget *parent, const QString &name, const QString &caption, double left, double top, double width,
                   double height = 390)
{
    return place(new SSCommand(caption, parent), name, left, top, width, height);
}

} // namespace

// -------------------------------------------------------------- FRMOPTION

void FRMOPTION::setCsvWindowOpener(CsvWindowOpener opener)
{
    // Replaces the earlier opener; an empty one turns the CSV button into a button without effect.
    csvOpener() = std::move(opener);
}

void FRMOPTION::setDiaryLockOffConfirmation(DiaryLockOffConfirmation confirm)
{
    diaryConfirmation() = std::move(confirm);
}

// Takes effect for dialogs constructed afterwards; one already open has run through the list.
void FRMOPTION::addPageBuilder(PageBuilder builder)
{
    pageBuilders().append(std::move(builder));
}

// The dialog lives on the stack and exec() blocks until it closes. It works on the main window's
// own Settings object, not on a copy, so handlers that write to m_settings change the running
// program.
void FRMOPTION::Open(FRMMAIN &main)
{
    FRMOPTION dialog(main.settings(), &main, &main);
    dialog.exec();
}

// main may be null, and its uses are guarded for that; settings is held by reference and must
// outlive the dialog.
FRMOPTION::FRMOPTION(Settings &settings, FRMMAIN *main, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_main(main)
{
    setControlName(this, QStringLiteral("FRMOPTION"));
    setWindowTitle(QStringLiteral("OPTION"));
    setModal(true);
    setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    setFixedSize(twipsToPixels(8400), twipsToPixels(6480));

    SSTab1 = place(new QTabWidget(this), QStringLiteral("SSTab1"), 120, 120, 8160, 5700);
    // The tab widget takes ownership of the page. The caption doubles as the object name and is
    // what page() searches for.
    const auto addPage = [this](const QString &caption) {
        auto *p = new QWidget;
        p->setObjectName(caption);
        SSTab1->addTab(p, caption);
        return p;
    };
    buildDisplayTab(addPage(QStringLiteral("表示")));
    buildAddressTab(addPage(QStringLiteral("アドレス")));
    buildScheduleTab(addPage(QStringLiteral("スケジュール")));
    buildLineTab(addPage(QStringLiteral("電話回線")));
    buildDirectoryTab(addPage(QStringLiteral("ディレクトリ")));

    Command3 = command(this, QStringLiteral("Command3"), QStringLiteral("CANCEL"), 5580, 5940, 1260, 420);
    Command1 = command(this, QStringLiteral("Command1"), QStringLiteral("OK"), 6960, 5940, 1260, 420);
    connect(Command3, &SSCommand::clicked, this, &FRMOPTION::Cancel);
    connect(Command1, &SSCommand::clicked, this, &FRMOPTION::Ok);

    // The builders come after the fixed tabs and the buttons, so SSTab1 is there to receive their
    // pages. They have to fill their own controls, because load() below knows only the fixed ones.
    for (const PageBuilder &b : pageBuilders())
        b(*this);

    // The controls are disabled through their parent while load() fills them. Enabling the dialog
    // again leaves a child disabled that was switched off on its own, such as txtmaituki.
    setEnabled(false);
    load();
    setEnabled(true);
}

FRMOPTION::~FRMOPTION() = default;

// Finds a tab by its visible caption, the first one if two share it; null when there is none.
QWidget *FRMOPTION::page(const QString &caption) const
{
    for (int i = 0; i < SSTab1->count(); ++i) {
        if (SSTab1->tabText(i) == caption)
            return SSTab1->widget(i);
    }
    return nullptr;
}

void FRMOPTION::buildDisplayTab(QWidget *p)
{
    Frame3D4 = frame(p, QStringLiteral("Frame3D4"), QStringLiteral("フォント"), 240, 180, 3720, 1860);
    Label1 = label(Frame3D4, QStringLiteral("Label1"), QStringLiteral("基本サイズ"), 240, 420, 1200);
    Text1 = textBox(Frame3D4, QStringLiteral("Text1"), 1500, 390, 600);
    Label2 = label(Frame3D4, QStringLiteral("Label2"), QStringLiteral("週間予定"), 240, 840, 1200);
    Text2 = textBox(Frame3D4, QStringLiteral("Text2"), 1500, 810, 600);
    // Two characters at most, so a font size cannot go beyond 99.
    for (QLineEdit *t : {Text1, Text2}) {
        t->setAlignment(Qt::AlignRight);
        t->setMaxLength(2);
    }
    COMBOFONT = place(new QComboBox(Frame3D4), QStringLiteral("COMBOFONT"), 240, 1290, 3240, 330);
    // A font name may be typed that is not in the list; NoInsert keeps typed names from being
    // added to the choices.
    COMBOFONT->setEditable(true);
    COMBOFONT->setInsertPolicy(QComboBox::NoInsert);

    Frame3D3 = frame(p, QStringLiteral("Frame3D3"), QStringLiteral("サイズ変更"), 4200, 180, 3720, 1860);
    kvsize = label(Frame3D3, QStringLiteral("kvsize"), QStringLiteral("100%"), 360, 600, 1320, 420);
    kvsize->setFrameStyle(QFrame::Box | QFrame::Plain);
    kvsize->setAlignment(Qt::AlignCenter);
    Spin1 = place(new SpinButton(Frame3D3), QStringLiteral("Spin1"), 1740, 540, 300, 540);
    Check3D3 = check(Frame3D3, QStringLiteral("Check3D3"), QStringLiteral("ノーマル"), 2280, 675, 1300);
    connect(Spin1, &SpinButton::spinUp, this, [this] { stepSize(10); });
    connect(Spin1, &SpinButton::spinDown, this, [this] { stepSize(-10); });
    // Ticking sets the size back to 100 straight in m_settings, where choices() later reads it.
    // Taking the tick away leaves the size as it is.
    connect(Check3D3, &SSCheck::clicked, this, [this] {
        if (Check3D3->value()) {
            m_settings.SIZE = 100;
            showSize();
        }
    });

    Frame3D7 = frame(p, QStringLiteral("Frame3D7"), QStringLiteral("インデックス表示"), 240, 2280, 3720, 900);
    // The three index scripts; position i stands for adrsKey i + 1 in load() and choices().
    const QStringList keys = {QStringLiteral("Ａ"), QStringLiteral("あ"), QStringLiteral("ア")};
    for (int i = 0; i < 3; ++i)
        ADRSIND[std::size_t(i)]
            = option(Frame3D7, arrayName(QStringLiteral("ADRSIND"), i), keys[i], 360 + i * 1100, 420, 900);

    Check3D5 = check(p, QStringLiteral("Check3D5"), QStringLiteral("IMEモード自動制御"), 4320, 2340, 3400);
    CheckDPW = check(p, QStringLiteral("CheckDPW"), QStringLiteral("日記パスワード"), 4320, 2700, 3400);
    Check3D4 = check(p, QStringLiteral("Check3D4"), QStringLiteral("カレンダーで起動"), 4320, 3060, 3400);
    Check3D2 = check(p, QStringLiteral("Check3D2"), QStringLiteral("アイコンで起動"), 4320, 3420, 3400);
    CHECKINFO = check(p, QStringLiteral("CHECKINFO"), QStringLiteral("今日の予定を表示"), 4320, 3780, 3400);
    // The two ways of starting exclude each other: ticking one clears the other. Both may be off,
    // so clearing a box does not tick its partner.
    connect(Check3D4, &SSCheck::clicked, this, [this] {
        if (Check3D4->value())
            Check3D2->setValue(false);
    });
    connect(Check3D2, &SSCheck::clicked, this, [this] {
        if (Check3D2->value())
            Check3D4->setValue(false);
    });
    Label4 = label(p, QStringLiteral("Label4"), QStringLiteral("アラーム時間"), 4320, 4260, 1200);
    TXTALARM = textBox(p, QStringLiteral("TXTALARM"), 5580, 4230, 600);
    TXTALARM->setAlignment(Qt::AlignRight);
    Label5 = label(p, QStringLiteral("Label5"), QStringLiteral("分前"), 6270, 4260, 700);
}

void FRMOPTION::buildAddressTab(QWidget *p)
{
    Frame3D6 = frame(p, QStringLiteral("Frame3D6"), QStringLiteral("アドレスグループ設定"), 240, 180, 3720, 2760);
    for (int i = 0; i < 6; ++i) {
        label(Frame3D6, arrayName(QStringLiteral("Label7"), i), QString::number(i + 1), 240, 450 + i * 380, 240);
        TXTGROUP[std::size_t(i)]
            = textBox(Frame3D6, arrayName(QStringLiteral("TXTGROUP"), i), 540, 420 + i * 380, 2940);
    }
    Frame3D2 = frame(p, QStringLiteral("Frame3D2"), QStringLiteral("追加項目設定"), 4200, 180, 3720, 2760);
    Label6 = label(Frame3D2, QStringLiteral("Label6"), QStringLiteral("IME自動切替"), 2400, 300, 1200);
    for (int i = 0; i < 5; ++i) {
        label(Frame3D2, arrayName(QStringLiteral("Label8"), i), QString::number(i + 1), 240, 630 + i * 400, 240);
        TXTKOUMOKU[std::size_t(i)]
            = textBox(Frame3D2, arrayName(QStringLiteral("TXTKOUMOKU"), i), 540, 600 + i * 400, 1860);
        // The control names count from 1 here although the array counts from 0: IMECHEK[0] carries
        // the name with index 1. The group and field boxes are named from 0.
        IMECHEK[std::size_t(i)]
            = check(Frame3D2, arrayName(QStringLiteral("IMECHEK"), i + 1), QString(), 2880, 615 + i * 400, 300);
        // The box has no caption, so assistive technology needs a name of its own for it.
        IMECHEK[std::size_t(i)]->setAccessibleName(QStringLiteral("IME自動切替 %1").arg(i + 1));
    }
    Command2 = command(p, QStringLiteral("Command2"), QStringLiteral("CSVファイル変換"), 240, 3240, 2400, 450);
    // The CSV window is reached through the hook, which keeps this dialog free of its class.
    connect(Command2, &SSCommand::clicked, this, [this] {
        if (csvOpener())
            csvOpener()(*this);
    });
}

// Lays out the recurring-entry form, the holiday boxes, the cleanup and the schedule export. Most
// of the small handlers here only move the focus on, so that an entry can be made from the
// keyboard without hunting for the next box.
void FRMOPTION::buildScheduleTab(QWidget *p)
{
    Frame2 = frame(p, QStringLiteral("Frame2"), QStringLiteral("連続予定登録"), 120, 120, 5160, 3900);
    txtyotei = textBox(Frame2, QStringLiteral("txtyotei"), 180, 330, 4800);
    maituki = check(Frame2, QStringLiteral("maituki"), QStringLiteral("毎月      日"), 180, 780, 1500);
    // The box sits inside the caption's gap.
    txtmaituki = textBox(Frame2, QStringLiteral("txtmaituki"), 780, 765, 420);
    txtmaituki->setAlignment(Qt::AlignRight);
    txtmaituki->setMaxLength(2);
    // The day of the month cannot be typed until 毎月 has been clicked once.
    txtmaituki->setEnabled(false);
    getumatu = check(Frame2, QStringLiteral("getumatu"), QStringLiteral("毎月末日"), 2100, 780, 1500);

    Frame1 = frame(Frame2, QStringLiteral("Frame1"), QString(), 180, 1170, 4800, 1140);
    const QStringList weeks
        = {QStringLiteral("第１"), QStringLiteral("第２"), QStringLiteral("第３"), QStringLiteral("第４")};
    for (int i = 0; i < 4; ++i) {
        youbi1234[std::size_t(i)]
            = check(Frame1, arrayName(QStringLiteral("youbi1234"), i + 1), weeks[i], 150 + i * 900, 180, 800);
        // A click on one of the numbered weeks clears 毎週, which load() switches on at the start.
        // The lambda looks up youbi5 when it runs, so it does not matter that the control is
        // created after this connection.
        connect(youbi1234[std::size_t(i)], &SSCheck::clicked, this, [this] { youbi5->setValue(false); });
    }
    youbi5 = option(Frame1, QStringLiteral("youbi5"), QStringLiteral("毎週"), 3750, 180, 900);
    for (int i = 0; i < 7; ++i) {
        youbi[std::size_t(i)]
            = check(Frame1, arrayName(QStringLiteral("youbi"), i + 1), kWeekdayCaptions[i], 150 + i * 660, 690, 600);
        // i is captured by value, since the loop variable is gone by the time of the click.
        // Ticking a weekday sends the focus to the entry's text; clearing one leaves it where it
        // is.
        connect(youbi[std::size_t(i)], &SSCheck::clicked, this, [this, i] {
            if (youbi[std::size_t(i)]->value())
                txtyotei->setFocus();
        });
    }

    const double dateTop = 2580;
    yyfrom = textBox(Frame2, QStringLiteral("yyfrom"), 180, dateTop, 660);
    label(Frame2, QStringLiteral("Label9"), QStringLiteral("/"), 870, dateTop + 30, 120);
    mmfrom = textBox(Frame2, QStringLiteral("mmfrom"), 1000, dateTop, 420);
    label(Frame2, QStringLiteral("Label10"), QStringLiteral("/"), 1450, dateTop + 30, 120);
    ddfrom = textBox(Frame2, QStringLiteral("ddfrom"), 1580, dateTop, 420);
    label(Frame2, QStringLiteral("Label11"), QStringLiteral("->"), 2130, dateTop + 30, 300);
    yylast = textBox(Frame2, QStringLiteral("yylast"), 2520, dateTop, 660);
    label(Frame2, QStringLiteral("Label12"), QStringLiteral("/"), 3210, dateTop + 30, 120);
    mmlast = textBox(Frame2, QStringLiteral("mmlast"), 3340, dateTop, 420);
    label(Frame2, QStringLiteral("Label13"), QStringLiteral("/"), 3790, dateTop + 30, 120);
    ddlast = textBox(Frame2, QStringLiteral("ddlast"), 3920, dateTop, 420);
    yylast->setMaxLength(4);
    mmlast->setMaxLength(2);
    ddlast->setMaxLength(2);
    // The date boxes are for digits, so the input method is switched off in them and the numbers
    // are right-aligned.
    for (QLineEdit *t : {yyfrom, mmfrom, ddfrom, yylast, mmlast, ddlast}) {
        t->setAlignment(Qt::AlignRight);
        SetImeMode(t, ImeMode::Disable);
    }
    SetImeMode(txtmaituki, ImeMode::Disable);
    renzoku = command(Frame2, QStringLiteral("renzoku"), QStringLiteral("設定"), 3840, 3180, 1140, 450);

    connect(maituki, &SSCheck::clicked, this, [this] {
        txtmaituki->setEnabled(true);
        txtmaituki->setFocus();
    });
    connect(getumatu, &SSCheck::clicked, this, [this] {
        if (getumatu->value())
            txtyotei->setFocus();
    });
    // These two boxes need the filter for the Return key; see eventFilter().
    txtmaituki->installEventFilter(this);
    txtyotei->installEventFilter(this);
    connect(renzoku, &SSCommand::clicked, this, &FRMOPTION::WriteRecurring);

    Frame3 = frame(p, QStringLiteral("Frame3"), QStringLiteral("休日"), 5400, 120, 2640, 1500);
    for (int i = 0; i < 7; ++i) {
        // Seven boxes in rows of four: 土 is i = 6, thus row 1 and column 2, at left 150 + 2 * 600
        // = 1350 and top 300 + 330 = 630.
        const int row = i / 4, col = i % 4;
        YASUMI[std::size_t(i)] = check(Frame3, arrayName(QStringLiteral("YASUMI"), i + 1), kWeekdayCaptions[i],
                                       150 + col * 600, 300 + row * 330, 560);
    }
    HOLIDAYLAW = check(Frame3, QStringLiteral("HOLIDAYLAW"), QStringLiteral("祝日を計算"), 150, 1050, 1380);
    HOLIDAYLAW->setToolTip(QStringLiteral("国民の祝日を法律の決まりで計算して表示します（振替休日、国民の休日も）"));
    KYUJITU = command(Frame3, QStringLiteral("KYUJITU"), QStringLiteral("設定"), 1620, 990, 840, 390);
    connect(KYUJITU, &SSCommand::clicked, this, &FRMOPTION::SaveHolidays);

    Frame4 = frame(p, QStringLiteral("Frame4"), QStringLiteral("データ整理"), 5400, 1740, 2640, 2280);
    SSOption1 = option(Frame4, QStringLiteral("SSOption1"), QStringLiteral("空白データ削除"), 180, 330, 2300);
    SSOption2 = option(Frame4, QStringLiteral("SSOption2"), QStringLiteral("１年分を残す"), 180, 690, 2300);
    SSOption3 = option(Frame4, QStringLiteral("SSOption3"), QStringLiteral("６ヶ月分を残す"), 180, 1050, 2300);
    SSOption4 = option(Frame4, QStringLiteral("SSOption4"), QStringLiteral("３ヶ月分を残す"), 180, 1410, 2300);
    // One year is the preset, matching the value that CleanUp() starts from.
    SSOption2->setValue(true);
    Command8 = command(Frame4, QStringLiteral("Command8"), QStringLiteral("実行"), 1560, 1770, 900, 390);
    connect(Command8, &SSCommand::clicked, this, &FRMOPTION::CleanUp);

    yoteiout = command(p, QStringLiteral("yoteiout"), QStringLiteral("予定データ出力"), 5400, 4200, 2640, 450);
    connect(yoteiout, &SSCommand::clicked, this, &FRMOPTION::OutputSchedule);
}

void FRMOPTION::buildLineTab(QWidget *p)
{
    SSFrame1 = frame(p, QStringLiteral("SSFrame1"), QStringLiteral("ポート"), 240, 180, 3720, 900);
    for (int i = 0; i < 4; ++i)
        Option3D1[std::size_t(i)] = option(SSFrame1, arrayName(QStringLiteral("Option3D1"), i),
                                           QStringLiteral("COM%1").arg(i + 1), 180 + i * 870, 420, 840);
    SSFrame2 = frame(p, QStringLiteral("SSFrame2"), QStringLiteral("回線種類"), 4200, 180, 3720, 900);
    Option3D2[0] = option(SSFrame2, arrayName(QStringLiteral("Option3D2"), 0), QStringLiteral("TONE"), 300, 420, 1200);
    Option3D2[1]
        = option(SSFrame2, arrayName(QStringLiteral("Option3D2"), 1), QStringLiteral("PALSE"), 1800, 420, 1200);
    // Something is chosen in both groups from the start; load() then selects the stored port and
    // dial type.
    Option3D1[0]->setValue(true);
    Option3D2[0]->setValue(true);
    Label3 = label(p, QStringLiteral("Label3"), QStringLiteral("MODEM初期化ｺﾏﾝﾄﾞ"), 240, 1440, 2000);
    TXTATCMD = textBox(p, QStringLiteral("TXTATCMD"), 2280, 1410, 4200);
    SetImeMode(TXTATCMD, ImeMode::Disable);
    Check3D1 = check(p, QStringLiteral("Check3D1"), QStringLiteral("内線発信"), 240, 1980, 2000);
}

// Lays out eight data paths in two columns of four, each with an option that makes it the one in
// use. The sixth (i = 5) is in column 1, row 1: left 180 + 3780 = 3960, top 450 + 520 = 970. Its
// controls are named Option3D8 and Text8, as the numbering starts at 3; Text1 and Text2 are the
// font sizes on the 表示 tab.
void FRMOPTION::buildDirectoryTab(QWidget *p)
{
    SSFrame3 = frame(p, QStringLiteral("SSFrame3"), QStringLiteral("データディレクトリ"), 240, 180, 7680, 2640);
    for (int i = 0; i < 8; ++i) {
        const int col = i / 4, row = i % 4;
        const double left = 180 + col * 3780;
        const double top = 450 + row * 520;
        pathOptions[std::size_t(i)]
            = option(SSFrame3, QStringLiteral("Option3D%1").arg(i + 3), QString(), left, top + 15, 300);
        pathOptions[std::size_t(i)]->setAccessibleName(QStringLiteral("DATAPATH%1").arg(i + 1));
        pathBoxes[std::size_t(i)] = textBox(SSFrame3, QStringLiteral("Text%1").arg(i + 3), left + 360, top, 3240);
        // Paths start with the input method off, but unlike the digit boxes it is not disabled, as
        // a folder name may well be Japanese.
        SetImeMode(pathBoxes[std::size_t(i)], ImeMode::Off);
    }
}

// Turns Settings and the raw values of KV.INI into control states; choices() is the way back. A
// new option on a fixed tab needs a line in both, or OK would save something other than what was
// shown.
void FRMOPTION::load()
{
    // Without a readable KV.INI the table is empty and LoadOptionChoices() has to work from
    // m_settings alone.
    const QHash<QByteArray, QByteArray> raw
        = ReadRawSettingValues(m_settings.programDirectory).value_or(QHash<QByteArray, QByteArray>());
    const OptionChoices c = LoadOptionChoices(m_settings, raw);

    TXTATCMD->setText(c.modemCommand);
    Text1->setText(c.fontSize1);
    Text2->setText(c.fontSize2);
    for (std::size_t i = 0; i < TXTGROUP.size(); ++i)
        TXTGROUP[i]->setText(c.groupNames[i]);
    for (std::size_t i = 0; i < TXTKOUMOKU.size(); ++i)
        TXTKOUMOKU[i]->setText(c.fieldNames[i]);
    for (std::size_t i = 0; i < pathBoxes.size(); ++i) {
        pathBoxes[i]->setText(c.dataPath[i]);
        // Puts the cursor at the start, so that a long path shows its beginning rather than its
        // end.
        pathBoxes[i]->setCursorPosition(0);
    }
    TXTALARM->setText(c.alarm);

    Check3D5->setValue(c.imeAuto);
    for (std::size_t i = 0; i < IMECHEK.size(); ++i)
        IMECHEK[i]->setValue(c.ime[i]);
    Check3D1->setValue(c.extensionLine);
    CheckDPW->setValue(c.diaryPassword);
    CHECKINFO->setValue(c.todayInfo);
    Check3D3->setValue(c.normalSize);
    Check3D2->setValue(c.startMinimized);
    Check3D4->setValue(c.startCalendar);
    // YASUMI holds one character per weekday from Sunday on, and '0' marks a day off: "0111110"
    // ticks 日 and 土. Days beyond the end of a short string stay unticked.
    const QString yasumi = m_settings.YASUMI;
    for (int i = 0; i < 7; ++i)
        YASUMI[std::size_t(i)]->setValue(i < yasumi.size() && yasumi[i] == u'0');
    HOLIDAYLAW->setValue(m_settings.HOLIDAYRULES == 1);

    // The numbers count from 1 and the array accesses do not check them: comPort has to be 1 to 4
    // and adrsKey 1 to 3. A 0 would wrap to a huge index.
    Option3D1[std::size_t(c.comPort - 1)]->setValue(true);
    Option3D2[c.dial == QLatin1String("PALSE") ? 1 : 0]->setValue(true);
    ADRSIND[std::size_t(c.adrsKey - 1)]->setValue(true);
    // 0 means that none of the eight paths is selected, and the options then stay clear.
    if (c.pathNum >= 1)
        pathOptions[std::size_t(c.pathNum - 1)]->setValue(true);

    showSize();

    QStringList fonts = FontChoiceNames(InstalledFontFamilies());
    COMBOFONT->addItems(fonts);
    // Set as text rather than by index, so a stored font that is not among the choices is still
    // shown and kept on OK.
    COMBOFONT->setEditText(c.font);

    // The range offered for recurring entries is worked out afresh from today's date at each
    // opening; it is not a stored setting.
    const auto [first, last] = DefaultRecurrenceRange(Clock::today());
    yyfrom->setText(QString::number(first.year()));
    mmfrom->setText(QString::number(first.month()));
    ddfrom->setText(QString::number(first.day()));
    yylast->setText(QString::number(last.year()));
    mmlast->setText(QString::number(last.month()));
    ddlast->setText(QString::number(last.day()));
    youbi5->setValue(true);
}

// Centres the dialog on its screen whenever it is shown, with the primary screen as the fallback
// when it has none yet.
void FRMOPTION::showEvent(QShowEvent *event)
{
    if (const QScreen *sc = screen() ? screen() : QGuiApplication::primaryScreen())
        move(sc->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

// Makes Return and Enter walk through the recurring-entry form: day of the month, then text, then
// the 設定 button. Returning true ends the key press here, so it does not reach the dialog, where
// Return can press a button. Other keys and other objects go to QDialog.
bool FRMOPTION::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == txtmaituki) {
                txtyotei->setFocus();
                return true;
            }
            if (watched == txtyotei) {
                renzoku->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Changes the size by delta and holds it to the limit on the side it moves toward: 135 + 10
// becomes 140, 85 - 10 becomes 80. The new value goes into m_settings at once. ノーマル is cleared
// even if the steps land on 100.
void FRMOPTION::stepSize(int delta)
{
    double size = m_settings.SIZE + delta;
    if (delta > 0)
        size = std::min(size, 140.0);
    else
        size = std::max(size, 80.0);
    m_settings.SIZE = size;
    Check3D3->setValue(false);
    showSize();
}

void FRMOPTION::showSize()
{
    const double v = m_settings.SIZE;
    kvsize->setText((v == std::trunc(v) ? QString::number(qint64(v)) : QString::number(v)) + QStringLiteral("%"));
}

// Takes a snapshot of the controls without changing anything, so that Ok() can have it checked
// before it is saved. If no option of the port or index group is on, the default of OptionChoices
// stands for that group.
OptionChoices FRMOPTION::choices() const
{
    OptionChoices c;
    c.diaryPassword = CheckDPW->value();
    c.todayInfo = CHECKINFO->value();
    c.alarm = TXTALARM->text();
    for (int i = 0; i < 4; ++i) {
        if (Option3D1[std::size_t(i)]->value())
            c.comPort = i + 1;
    }
    c.dial = Option3D2[1]->value() ? QStringLiteral("PALSE") : QStringLiteral("TONE");
    c.extensionLine = Check3D1->value();
    c.imeAuto = Check3D5->value();
    for (std::size_t i = 0; i < IMECHEK.size(); ++i)
        c.ime[i] = IMECHEK[i]->value();
    c.normalSize = Check3D3->value();
    // The size has no input box; the label merely shows it, and m_settings holds the value itself.
    c.size = m_settings.SIZE;
    c.font = COMBOFONT->currentText();
    c.fontSize1 = Text1->text();
    c.fontSize2 = Text2->text();
    c.startMinimized = Check3D2->value();
    c.startCalendar = Check3D4->value();
    // Starts from 0 so that "no path selected" comes out as such; a selected option i gives i + 1,
    // the inverse of load().
    c.pathNum = 0;
    for (std::size_t i = 0; i < pathBoxes.size(); ++i) {
        c.dataPath[i] = pathBoxes[i]->text();
        if (pathOptions[i]->value())
            c.pathNum = int(i) + 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (ADRSIND[std::size_t(i)]->value())
            c.adrsKey = i + 1;
    }
    c.modemCommand = TXTATCMD->text();
    for (std::size_t i = 0; i < TXTGROUP.size(); ++i)
        c.groupNames[i] = TXTGROUP[i]->text();
    for (std::size_t i = 0; i < TXTKOUMOKU.size(); ++i)
        c.fieldNames[i] = TXTKOUMOKU[i]->text();
    return c;
}

// Prefers the directory already settled in Settings, and derives one from the settings only while
// that is still empty. The diary check, the recurring entries, the cleanup and the CSV export go
// through here, so they work on the same directory.
QString FRMOPTION::dataDirectory() const
{
    return m_settings.dataDirectory.isEmpty() ? DataDirectory(m_settings) : m_settings.dataDirectory;
}

// The order of the steps matters: questions first, then the check of the data directory, then
// writing, then telling the others. A return before accept() keeps the dialog open with the user's
// input intact.
void FRMOPTION::Ok()
{
    // The diary lock goes off only with the password.
    if (!CheckDPW->value() && diary::passwordFileExists(dataDirectory())) {
        // A refused password does not stop the OK: the tick is put back and the other options are
        // saved with the lock still on. This has to happen before choices() reads the box.
        const bool confirmed
            = diaryConfirmation() ? diaryConfirmation()(*this) : ConfirmDiaryLockOff(dataDirectory(), this);
        if (!confirmed)
            CheckDPW->setValue(true);
    }

    // Names and paths typed here go to KV.INI in Shift-JIS: what it cannot
    // hold (a folder named with an emoji would no longer be found) is named
    // first, and 戻る shows the box that holds it, on its own tab.
    QList<QLineEdit *> texts(pathBoxes.begin(), pathBoxes.end());
    // The path boxes lead the list, so when several boxes hold such characters, the search below
    // stops at a path first.
    texts.append(TXTATCMD);
    texts.append(QList<QLineEdit *>(TXTGROUP.begin(), TXTGROUP.end()));
    texts.append(QList<QLineEdit *>(TXTKOUMOKU.begin(), TXTKOUMOKU.end()));
    QString typed;
    // The texts are joined, one per line, so that a single question covers them together instead
    // of one per box.
    for (const QLineEdit *box : texts)
        typed += box->text() + u'\n';
    if (!confirmUnencodable(this, typed, QStringLiteral("OPTION"))) {
        for (QLineEdit *box : texts) {
            if (findUnencodable(box->text()).isEmpty())
                continue;
            // The box sits in a frame inside the page, so the page is found by ancestry, not by
            // parent. Its tab is brought to the front before the focus moves, because a box on a
            // hidden tab could not show it.
            for (int i = 0; i < SSTab1->count(); ++i) {
                if (SSTab1->widget(i)->isAncestorOf(box))
                    SSTab1->setCurrentIndex(i);
            }
            focusFirstUnencodable(box);
            break;
        }
        return;
    }

    // Record numbers may change with the data directory.
    if (m_main)
        m_main->daySelection->forgetRecord();

    // The data directory chosen is checked before anything is written, so
    // that one the check refuses never becomes the data directory: not in
    // memory, not in KV.INI for the next start.
    const OptionChoices chosen = choices();
    QString why;
    // Works on the snapshot and leaves m_settings to the later steps; why receives the text shown
    // for a failure.
    const DataDirectoryCheck check = CheckChosenDataDirectory(m_settings, chosen, &why);
    switch (check) {
    case DataDirectoryCheck::Ok:
        break;
    case DataDirectoryCheck::NoDrive:
        MessageBox::show(this, QStringLiteral("ドライブがありません"), QStringLiteral("DISK ERROR"),
                         MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    case DataDirectoryCheck::Failed:
        MessageBox::show(this, QStringLiteral("データディレクトリが使えません。\n") + why, QStringLiteral("DISK ERROR"),
                         MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }

    // The same snapshot that passed the check is saved. When the write fails, the dialog stays
    // open and neither the main window nor the added pages are told.
    const OptionsSaveResult saved = SaveOptions(m_settings, chosen);
    if (!saved.ok) {
        MessageBox::show(this, QStringLiteral("設定ファイル（KV.INI）に書き込めませんでした。"),
                         QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }

    // The address editor's user fields, their names and the group names
    // follow at once.
    if (m_main)
        m_main->notifyOptionsSaved();

    // Comes after the save, because it settles the directory from the settings just stored. A
    // failure here is reported but does not hold the dialog back: the options are already written.
    if (SettleDataDirectory(m_settings, &why) != DataDirectoryCheck::Ok) {
        // Taken away between the check and now; the files are in place
        // again at the next OK.
        MessageBox::show(this, QStringLiteral("データディレクトリが使えません。\n") + why, QStringLiteral("DISK ERROR"),
                         MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
    }
    // Read again after the directory is settled, since both the lead time and the schedule file
    // behind the alarm may be different now.
    if (m_main && m_main->alarmWatch)
        m_main->alarmWatch->ReadAlarmState();
    // The slots of the added pages run inside this call, while their controls still exist and
    // before the dialog closes.
    emit settingsSaved();
    accept();
}

// Closes without settingsSaved. What the buttons of the スケジュール tab have written by then stays
// written.
void FRMOPTION::Cancel()
{
    reject();
}

// Saves the days off and the holiday calculation at once, apart from OK, and leaves the dialog
// open.
void FRMOPTION::SaveHolidays()
{
    QString yasumi;
    // The reverse of load(): a ticked day becomes '0', a working day '1', always seven characters
    // beginning with Sunday.
    for (SSCheck *c : YASUMI)
        yasumi += c->value() ? u'0' : u'1';
    m_settings.YASUMI = yasumi;
    const QString ini = resolveFileName(m_settings.programDirectory, QStringLiteral("KV.INI"));
    bool saved = SaveHolidaySetting(m_settings);
    // The second key is written only when its box differs from the setting and the first write
    // succeeded, so one message at most is shown.
    if (saved && HOLIDAYLAW->value() != (m_settings.HOLIDAYRULES == 1)) {
        m_settings.HOLIDAYRULES = HOLIDAYLAW->value() ? 1 : 0;
        saved = SaveHolidayRulesSetting(m_settings);
    }
    // A failed write is reported when KV.INI is there but could not be written; without the file
    // there is no message.
    if (!saved && QFileInfo::exists(ini))
        MessageBox::show(this, QStringLiteral("設定ファイル（KV.INI）に書き込めませんでした。"),
                         QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
}

// Collects the rule and the date range from the form, checks and confirms them, then writes the
// entry on the days they yield. An early return leaves the form as it is, so the user can correct
// it and press 設定 again.
void FRMOPTION::WriteRecurring()
{
    RecurrenceRule rule;
    rule.text = txtyotei->text();
    rule.monthly = maituki->value();
    // An empty or unreadable day becomes 0, which is no day of a month.
    rule.monthlyDay = boxNumber(txtmaituki->text()).value_or(0);
    rule.monthEnd = getumatu->value();
    for (std::size_t i = 0; i < 4; ++i)
        rule.weeks[i] = youbi1234[i]->value();
    rule.everyWeek = youbi5->value();
    for (std::size_t i = 0; i < 7; ++i)
        rule.weekdays[i] = youbi[i]->value();
    // Both ends of the range are optional values: boxes that do not give a date yield nothing, and
    // the test below then refuses the input together with an insufficient rule.
    const std::optional<QDate> first = dateFromBoxes(yyfrom->text(), mmfrom->text(), ddfrom->text());
    const std::optional<QDate> last = dateFromBoxes(yylast->text(), mmlast->text(), ddlast->text());
    if (!rule.isSufficient() || !first || !last) {
        MessageBox::show(this, QStringLiteral("条件が足りません。"), QString(), MessageBox::Icon::Warning,
                         MessageBox::Ok, MessageBox::Ok);
        return;
    }
    // Asked before the confirmation, so that the user can go back to the text before anything is
    // written.
    if (!confirmUnencodableIn(txtyotei, rule.text, QStringLiteral("連続予定入力")))
        return;
    // Cancel is the preset button, so a stray Return does not write a whole series of entries.
    if (MessageBox::show(this, QStringLiteral("連続予定を書き込みます。よろしいですか？"),
                         QStringLiteral("連続予定入力"), MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel,
                         MessageBox::Cancel)
        != MessageBox::Ok)
        return;

    const QList<QDate> days = ChosenDays(rule, *first, *last);
    const RecurrenceWriteResult r = WriteRecurringEntries(ScheduleFilePath(dataDirectory()), rule.text, days);
    // Told before the result is looked at: when writing stops halfway, the days in r.written are
    // in the file all the same, and the views and the alarm have to follow them.
    notifyWritten(r.written);
    if (!r.ok) {
        MessageBox::show(this, QStringLiteral("予定を書き込めませんでした。\n") + r.error,
                         QStringLiteral("連続予定入力"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    MessageBox::information(this, QStringLiteral("書き込みました。"), QStringLiteral("終 了"));
}

// Asks first, with Cancel preset, then has CleanUpSchedule() thin out the records as the option in
// データ整理 says, counted from today.
void FRMOPTION::CleanUp()
{
    if (MessageBox::show(
            this, QStringLiteral("予定データを整理します。古い予定はテキストファイル\n(yotei.txt)に追加保存されます。"),
            QStringLiteral("予定データ整理"), MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel,
            MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    // The preset covers SSOption2 as well as no choice, which is why that option is not tested
    // below.
    CleanupKeep keep = CleanupKeep::OneYear;
    if (SSOption1->value())
        keep = CleanupKeep::BlankOnly;
    else if (SSOption3->value())
        keep = CleanupKeep::SixMonths;
    else if (SSOption4->value())
        keep = CleanupKeep::ThreeMonths;

    // The remembered record number is dropped below even after a failure, because part of the file
    // may have been rewritten by then.
    const ScheduleToolResult r = CleanUpSchedule(dataDirectory(), keep, Clock::today());
    // The records have new numbers now.
    if (m_main)
        m_main->daySelection->forgetRecord();
    if (!r.ok) {
        MessageBox::show(this, QStringLiteral("予定データを整理できませんでした。\n") + r.error,
                         QStringLiteral("予定データ整理"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    // No single day was written, so today stands in for the change; that also makes the alarm
    // follow the renumbered records.
    notifyWritten({Clock::today()});
    MessageBox::information(this, QStringLiteral("終了しました。"), QStringLiteral("予定データ整理"));
}

// Exports the schedule to YOTEI.CSV after a confirmation. The records are only read, so unlike
// CleanUp() nobody has to be notified.
void FRMOPTION::OutputSchedule()
{
    if (MessageBox::show(this, QStringLiteral("予定データをＣＳＶ形式で出力します。\nファイル名　YOTEI.CSV"),
                         QStringLiteral("予定データ出力"), MessageBox::Icon::Warning,
                         MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    const ScheduleToolResult r = WriteScheduleCsv(dataDirectory());
    if (!r.ok) {
        MessageBox::show(this, QStringLiteral("YOTEI.CSVを書き込めませんでした。\n") + r.error,
                         QStringLiteral("予定データ出力"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    MessageBox::information(this, QStringLiteral("終了しました。"), QStringLiteral("予定データ出力"));
}

// Today's alarm follows whoever wrote today's or tomorrow's record; other
// listeners get the first day written.
void FRMOPTION::notifyWritten(const QList<QDate> &days)
{
    // Nothing to tell without a main window, or when no day was written; days.first() below relies
    // on the list not being empty.
    if (!m_main || days.isEmpty())
        return;
    const QDate today = Clock::today();
    bool sent = false;
    // With today the 10th, the days 10, 11 and 17 give two calls, for the 10th and the 11th. The
    // days 17 and 24 match neither, so a single call for the 17th follows below.
    for (const QDate &d : {today, today.addDays(1)}) {
        if (days.contains(d)) {
            m_main->notifyScheduleWritten(d);
            sent = true;
        }
    }
    if (!sent)
        m_main->notifyScheduleWritten(days.first());
}

} // namespace kv
