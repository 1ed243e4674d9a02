#include "main/options/syncoptions.h"

#include "common/settings.h"
#include "common/syncengine.h"
#include "exchange/loader.h"
#include "main/options/frmoption.h"
#include "main/shell/frmmain.h"
#include "main/shell/synccontroller.h"
#include "platform/controlname.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QtConcurrent>

namespace kv {

namespace {

template<typename W> W *place(W *w, const char *name, double left, double top, double width, double height)
{
    setControlName(w, QString::fromLatin1(name));
    setGeometryTwips(w, left, top, width, height);
    return w;
}

QLabel *caption(QWidget *page, const char *name, const QString &text, double top)
{
    return place(new QLabel(text, page), name, 240, top + 30, 1800, 240);
}

struct SyncTab
{
    QLineEdit *url = nullptr;
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
    QComboBox *calendar = nullptr;
    QComboBox *addressBook = nullptr;
    QLineEdit *interval = nullptr;
    SSCheck *trust = nullptr;
    QLabel *result = nullptr;
    QString refused; // the fingerprint the last test was refused
};

const QString kFirst = QStringLiteral("（最初のもの）");

void fillChoice(QComboBox *box, const QList<DavCollection> &found, const QString &chosen)
{
    box->clear();
    box->addItem(kFirst, QString());
    for (const DavCollection &c : found) {
        const QString path = c.url.path(QUrl::FullyDecoded);
        box->addItem(c.displayName.isEmpty() ? path : c.displayName + QStringLiteral("  ") + path, path);
    }
    if (!chosen.isEmpty() && box->findData(chosen) < 0)
        box->addItem(chosen, chosen);
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

void buildSyncTab(FRMOPTION &dialog)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("同期"));
    dialog.SSTab1->addTab(page, QStringLiteral("同期"));
    const SyncConfig config = ReadSyncConfig(dialog.settings());
    auto tab = std::make_shared<SyncTab>();

    caption(page, "LBLSYNCURL", QStringLiteral("サーバーのURL"), 300);
    tab->url = place(new QLineEdit(config.account.url.toString(), page), "TXTSYNCURL", 2100, 300, 5700, 300);
    tab->url->setPlaceholderText(QStringLiteral("https://example.jp/dav/ （空欄で同期しない）"));
    caption(page, "LBLSYNCUSER", QStringLiteral("ユーザー名"), 720);
    tab->user = place(new QLineEdit(config.account.user, page), "TXTSYNCUSER", 2100, 720, 3000, 300);
    caption(page, "LBLSYNCPW", QStringLiteral("パスワード"), 1140);
    tab->password = place(new QLineEdit(page), "TXTSYNCPW", 2100, 1140, 3000, 300);
    tab->password->setEchoMode(QLineEdit::Password);
    tab->password->setPlaceholderText(QStringLiteral("変えるときだけ入力"));
    caption(page, "LBLSYNCCAL", QStringLiteral("予定表"), 1560);
    tab->calendar = place(new QComboBox(page), "CMBSYNCCAL", 2100, 1560, 5700, 300);
    fillChoice(tab->calendar, {}, config.calendarPath);
    caption(page, "LBLSYNCADR", QStringLiteral("住所録"), 1980);
    tab->addressBook = place(new QComboBox(page), "CMBSYNCADR", 2100, 1980, 5700, 300);
    fillChoice(tab->addressBook, {}, config.addressBookPath);
    caption(page, "LBLSYNCINT", QStringLiteral("自動同期の間隔"), 2400);
    tab->interval
        = place(new QLineEdit(QString::number(config.intervalMinutes), page), "TXTSYNCINT", 2100, 2400, 600, 300);
    tab->interval->setAlignment(Qt::AlignRight);
    tab->interval->setMaxLength(4);
    place(new QLabel(QStringLiteral("分ごと（0 で起動時と書き込み後だけ）"), page), "LBLSYNCMIN", 2800, 2430, 4000,
          240);
    auto *test = place(new SSCommand(QStringLiteral("接続テスト"), page), "CMDSYNCTEST", 2100, 2880, 1800, 420);
    tab->trust = place(new SSCheck(QStringLiteral("この証明書を信頼する"), page), "CHKSYNCCERT", 4100, 2950, 3700, 270);
    tab->trust->setVisible(!config.account.trustedFingerprint.isEmpty());
    tab->trust->setValue(!config.account.trustedFingerprint.isEmpty());
    tab->refused = config.account.trustedFingerprint;
    tab->result = place(new QLabel(page), "LBLSYNCRESULT", 240, 3420, 7600, 1800);
    tab->result->setWordWrap(true);
    tab->result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tab->result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tab->result->setText(config.account.trustedFingerprint.isEmpty()
                             ? QString()
                             : QStringLiteral("信頼している証明書 (SHA-256): ") + config.account.trustedFingerprint);

    // The test runs on a thread of its own; the dialog stays usable.
    QObject::connect(test, &SSCommand::clicked, page, [tab, test, dirty = config, page] {
        SyncConfig c = dirty;
        c.account.url = QUrl(tab->url->text().trimmed(), QUrl::StrictMode);
        c.account.user = tab->user->text();
        c.account.trustedFingerprint = tab->trust->value() ? tab->refused : QString();
        c.account.timeoutMs = 15000;
        if (!c.account.url.isValid() || c.account.url.isEmpty()) {
            tab->result->setText(QStringLiteral("サーバーのURLを入力してください。"));
            return;
        }
        QString missing;
        Exchange *exchange = LoadExchange(&missing);
        if (!exchange) {
            tab->result->setText(missing);
            return;
        }
        if (!tab->password->text().isEmpty()) {
            c.account.password = tab->password->text();
        } else {
            QString error;
            const std::optional<QString> stored = exchange->readSyncPassword(c, &error);
            if (!stored) {
                tab->result->setText(error);
                return;
            }
            c.account.password = *stored;
        }
        test->setEnabled(false);
        tab->result->setText(QStringLiteral("サーバーを調べています…"));
        auto *watcher = new QFutureWatcher<DavDiscovery>(page);
        QObject::connect(watcher, &QFutureWatcher<DavDiscovery>::finished, page, [tab, test, watcher] {
            const DavDiscovery found = watcher->result();
            watcher->deleteLater();
            test->setEnabled(true);
            if (!found.refusedFingerprint.isEmpty()) {
                tab->refused = found.refusedFingerprint;
                tab->trust->setValue(false);
                tab->trust->setVisible(true);
                tab->result->setText(
                    QStringLiteral("サーバーの証明書はどの認証局にも保証されていません。\n"
                                   "サーバーの管理者に指紋を確かめてから「この証明書を信頼する」を選んでください。\n"
                                   "指紋 (SHA-256): ")
                    + found.refusedFingerprint);
                return;
            }
            if (!found.error.isEmpty()) {
                tab->result->setText(found.error);
                return;
            }
            fillChoice(tab->calendar, found.calendars, tab->calendar->currentData().toString());
            fillChoice(tab->addressBook, found.addressBooks, tab->addressBook->currentData().toString());
            tab->result->setText(QStringLiteral("接続できました。予定表 %1 件、住所録 %2 件が見つかりました。")
                                     .arg(found.calendars.size())
                                     .arg(found.addressBooks.size())
                                 + (found.calendars.isEmpty() || found.addressBooks.isEmpty()
                                        ? QStringLiteral("\nないものは最初の同期で作ります。")
                                        : QString()));
        });
        watcher->setFuture(QtConcurrent::run([c, exchange] { return exchange->discover(c.account); }));
    });

    QObject::connect(&dialog, &FRMOPTION::settingsSaved, &dialog, [&dialog, tab, config] {
        Settings &s = dialog.settings();
        const QString dir = s.programDirectory;
        // A password typed into the URL goes where passwords go, never into
        // KV.INI.
        QUrl typed(tab->url->text().trimmed(), QUrl::StrictMode);
        if (!typed.password().isEmpty() && tab->password->text().isEmpty())
            tab->password->setText(typed.password());
        if (!typed.userName().isEmpty() && tab->user->text().isEmpty())
            tab->user->setText(typed.userName());
        typed.setUserInfo(QString());
        const QString url = tab->url->text().trimmed().isEmpty() ? QString() : typed.toString();
        const QList<std::pair<const char *, QString>> values = {
            {kSyncUrlKey, url},
            {kSyncUserKey, tab->user->text()},
            {kSyncCalendarKey, tab->calendar->currentData().toString()},
            {kSyncAddressBookKey, tab->addressBook->currentData().toString()},
            {kSyncIntervalKey, QString::number(std::max(0, tab->interval->text().trimmed().toInt()))},
            {kSyncCertKey, tab->trust->value() ? tab->refused : QString()},
        };
        bool written = true;
        for (const auto &[key, value] : values) {
            const QString was = ReadSettingValue(dir, key);
            // A key the file does not have stays out while it says nothing.
            const bool nothing = value.isEmpty() || (key == kSyncIntervalKey && value == QLatin1String("0"));
            if (was == value || (was.isEmpty() && nothing))
                continue;
            written = WriteSettingValue(dir, key, value) && written;
        }
        if (!written)
            MessageBox::show(&dialog, QStringLiteral("同期の設定を KV.INI に書き込めません。"),
                             QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        const SyncConfig now = ReadSyncConfig(s);
        if (!tab->password->text().isEmpty() && now.enabled()) {
            QString error;
            Exchange *exchange = LoadExchange(&error);
            if (!exchange || !exchange->storeSyncPassword(now, tab->password->text(), &error))
                MessageBox::show(
                    &dialog,
                    QStringLiteral("パスワードを保管できません。パスワードはどこにも保存していません。\r\n") + error,
                    QStringLiteral("OPTION"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        }
        if (FRMMAIN *main = dialog.mainWindow())
            if (auto *sync = main->findChild<SyncController *>())
                sync->reconfigure();
    });
}

} // namespace

void registerSyncOptions()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    FRMOPTION::addPageBuilder(buildSyncTab);
}

} // namespace kv
