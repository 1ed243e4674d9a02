// The sync's settings and its summary: what the window reads and says
// without the network, the state file or the secret store, which the
// exchange module brings when a sync first runs.

#include "common/addressrecord.h"
#include "common/settings.h"
#include "common/syncengine.h"

#include <algorithm>

namespace kv {

SyncConfig ReadSyncConfig(const Settings &settings)
{
    SyncConfig c;
    const QString dir = settings.programDirectory;
    const QString url = ReadSettingValue(dir, kSyncUrlKey).trimmed();
    if (!url.isEmpty()) {
        c.account.url = QUrl(url, QUrl::StrictMode);
        // Credentials written into the URL are never used from there.
        c.account.url.setUserInfo(QString());
    }
    c.account.user = ReadSettingValue(dir, kSyncUserKey);
    c.account.trustedFingerprint = ReadSettingValue(dir, kSyncCertKey);
    c.calendarPath = ReadSettingValue(dir, kSyncCalendarKey);
    c.addressBookPath = ReadSettingValue(dir, kSyncAddressBookKey);
    c.intervalMinutes = std::max(0, ReadSettingValue(dir, kSyncIntervalKey).toInt());
    c.dataDirectory = settings.dataDirectory;
    for (int i = 0; i < kAddressGroupCount; ++i)
        c.vcard.groupNames[size_t(i)] = settings.GROUPNAME[size_t(i)];
    for (int i = 0; i < kAddressUserFieldCount; ++i)
        c.vcard.fieldTitles[size_t(i)] = settings.FIELDNAME[size_t(i)];
    c.alarmLeadMinutes = settings.ALARM;
    return c;
}

QString SyncSummary::message() const
{
    if (!error.isEmpty())
        return QStringLiteral("同期できませんでした: ") + error;
    QString s = QStringLiteral("同期しました。こちら: 追加 %1・変更 %2・削除 %3、サーバー: 追加 %4・変更 %5・削除 %6")
                    .arg(localAdded)
                    .arg(localChanged)
                    .arg(localDeleted)
                    .arg(remoteAdded)
                    .arg(remoteChanged)
                    .arg(remoteDeleted);
    if (conflicts)
        s += QStringLiteral("、競合 %1（両方を残しました）").arg(conflicts);
    if (postponed)
        s += QStringLiteral("、次回に持ち越し %1").arg(postponed);
    for (const QString &n : notes)
        s += QLatin1Char('\n') + n;
    return s;
}

} // namespace kv
