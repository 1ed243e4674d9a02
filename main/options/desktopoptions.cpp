/*
 * Adds two pages to the options dialog through FRMOPTION's page-builder list: a table of on/off
 * keys, and the three-valued ROKUYO key split over two check boxes. The builders run inside the
 * dialog's constructor and fill their boxes from Settings there, since FRMOPTION::load() does not
 * touch these controls. Saving hangs on the settingsSaved signal: a lambda per page compares the
 * boxes with Settings, then changes memory and KV.INI where they differ. Cancel does not emit that
 * signal, so the ticks are dropped.
 */
#include "main/options/desktopoptions.h"

#include "common/settings.h"
#include "main/options/frmoption.h"
#include "platform/autostart.h"
#include "platform/controlname.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QCoreApplication>
#include <QTabWidget>

namespace kv {

namespace {

// One check box and the setting behind it; a further on/off key needs just another row in
// kChoices.
struct Choice
{
    const char *key;
    // A pointer to member, so that one loop can read and write any of these ints as s.*c.member.
    int Settings::*member;
    const char *name;
    const char *caption;
    const char *tip;
};

// The row order is the order on the page, and the index ties boxes[i] to kChoices[i] when saving.
const Choice kChoices[] = {
    {"NOTIFY", &Settings::NOTIFY, "CHKNOTIFY", "アラームをデスクトップに通知する",
     "予定時間と事前のお知らせを、アラームの窓と一緒にデスクトップの通知でも知らせます（次回の起動から）"},
    {"TRAYICON", &Settings::TRAYICON, "CHKTRAY", "トレイにアイコンを表示する",
     "次のアラームをツールチップに表示するアイコンをトレイに置きます（次回の起動から）"},
    {"CLOSETOTRAY", &Settings::CLOSETOTRAY, "CHKCLOSETOTRAY", "閉じるボタンでトレイにしまう",
     "ウィンドウの閉じるボタンで終了せずにトレイにしまいます。終了はメニューの「KIVORAの終了」から"},
    {"CSVMODERN", &Settings::CSVMODERN, "CHKCSVMODERN", "CSVをUTF-8でも読み、値を\"で囲んで書き出す",
     "住所のCSVファイル入力でUTF-8やUTF-16のファイルも読み、出力ではカンマや\"を含む値を\"で囲みます"},
    {"ESCCLOSE", &Settings::ESCCLOSE, "CHKESCCLOSE", "Escキーでサイドパネルを閉じる",
     "ボタンや一覧にいるとき、Escキーでそのサイドパネルを閉じます（文字の欄のEscはそのまま）"},
    // The start at login last: it is read from the entry that is there.
    {"AUTOSTART", &Settings::AUTOSTART, "CHKAUTOSTART", "ログイン時に最小化して起動する",
     "ログインしたときにKIVORAを最小化して起動し、その日のアラームを鳴らします"},
};

void buildDesktopTab(FRMOPTION &dialog)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("デスクトップ"));
    dialog.SSTab1->addTab(page, QStringLiteral("デスクトップ"));
    Settings &s = dialog.settings();
    QList<SSCheck *> boxes;
    double top = 300;
    for (const Choice &c : kChoices) {
        auto *box = new SSCheck(QString::fromUtf8(c.caption), page);
        setControlName(box, QString::fromLatin1(c.name));
        setGeometryTwips(box, 300, top, 5400, 270);
        box->setToolTip(QString::fromUtf8(c.tip));
        // Just the value 1 counts as on; 0 and anything else show an empty box.
        box->setValue(s.*c.member == 1);
        boxes.append(box);
        top += 420;
    }
    // The start at login reflects the entry that is there, whatever the
    // file says.
    boxes.last()->setValue(s.AUTOSTART == 1 && AutostartEntryExists());

    // The list is captured by value; the boxes belong to the page and live as long as the dialog,
    // which is also the connection's context.
    QObject::connect(&dialog, &FRMOPTION::settingsSaved, &dialog, [&dialog, boxes] {
        Settings &s = dialog.settings();
        QList<std::pair<QByteArray, QString>> values;
        QList<QByteArray> keys;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const Choice &c = kChoices[i];
            const int now = boxes[i]->value() ? 1 : 0;
            const bool autostart = s.*c.member == 1 && AutostartEntryExists();
            // For AUTOSTART the old state needs both the key and the entry. With the key 1 but the
            // entry gone, was is false: a box left empty changes nothing, and a ticked one creates
            // the entry again.
            const bool was = c.member == &Settings::AUTOSTART ? autostart : s.*c.member == 1;
            if (bool(now) == was)
                continue;
            s.*c.member = now;
            values.append({QByteArray(c.key), QString::number(now)});
            keys.append(QByteArray(c.key));
            if (c.member == &Settings::AUTOSTART) {
                QString error;
                const bool done = now ? EnsureAutostartEntry(AutostartProgram(), &error) : RemoveAutostartEntry(&error);
                if (!done)
                    MessageBox::show(&dialog, QStringLiteral("ログイン時の起動を設定できません。\r\n") + error,
                                     QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok,
                                     MessageBox::Ok);
            }
        }
        QString error;
        // The changed keys go out in a single rewrite; without a change KV.INI is not touched.
        if (!values.isEmpty() && !RewriteSettings(s.programDirectory, values, RewriteStyle::Options, keys, &error))
            MessageBox::show(&dialog, QStringLiteral("設定を保存できませんでした。\r\n") + error,
                             QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
    });
}

// The 暦 tab: the 六曜 of each day in the schedule views and mesira, and
// the old-calendar date with it (ROKUYO 0, 1, 2).
void buildCalendarTab(FRMOPTION &dialog)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("暦"));
    dialog.SSTab1->addTab(page, QStringLiteral("暦"));
    const int was = dialog.settings().ROKUYO;
    auto *rokuyo = new SSCheck(QStringLiteral("六曜を表示する"), page);
    setControlName(rokuyo, QStringLiteral("CHKROKUYO"));
    setGeometryTwips(rokuyo, 300, 300, 5400, 270);
    rokuyo->setToolTip(QStringLiteral("月間・週間スケジュールとMESIRAの日付に先勝・友引などを表示します"));
    rokuyo->setValue(was >= 1);
    auto *lunar = new SSCheck(QStringLiteral("旧暦の日付も表示する"), page);
    setControlName(lunar, QStringLiteral("CHKKYUREKI"));
    setGeometryTwips(lunar, 600, 720, 5100, 270);
    lunar->setToolTip(QStringLiteral("六曜と一緒に旧暦の月日（閏月は「閏」）を表示します"));
    lunar->setValue(was >= 2);
    lunar->setEnabled(was >= 1);
    // The old-calendar date can be chosen only together with the 六曜.
    QObject::connect(rokuyo, &QAbstractButton::toggled, lunar, &QWidget::setEnabled);

    QObject::connect(&dialog, &FRMOPTION::settingsSaved, &dialog, [&dialog, rokuyo, lunar] {
        Settings &s = dialog.settings();
        // Both boxes fold into one number: neither gives 0, 六曜 alone 1, both 2. A tick left in the
        // disabled 旧暦 box counts for nothing, as the outer test comes first.
        const int now = rokuyo->value() ? (lunar->value() ? 2 : 1) : 0;
        if (now == s.ROKUYO)
            return;
        s.ROKUYO = now;
        QString error;
        if (!RewriteSettings(s.programDirectory, {{QByteArrayLiteral("ROKUYO"), QString::number(now)}},
                             RewriteStyle::Options, {QByteArrayLiteral("ROKUYO")}, &error))
            MessageBox::show(&dialog, QStringLiteral("設定を保存できませんでした。\r\n") + error,
                             QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
    });
}

} // namespace

void registerDesktopOptions()
{
    // A second call would append both builders again, and later dialogs would show the tabs twice.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    FRMOPTION::addPageBuilder(buildDesktopTab);
    FRMOPTION::addPageBuilder(buildCalendarTab);
}

} // namespace kv
