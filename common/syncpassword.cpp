/*
 * Reads, stores and removes one password per sync account through QtKeychain. Both entry points
 * build a job with the same service name and the key from keyOf, let wait turn the asynchronous
 * job into a blocking call, and then judge it by its error code. The environment variable cuts in
 * on reading alone; storing and removing still go to the secret store.
 */
#include "common/syncpassword.h"

#include "common/syncengine.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace kv {

namespace {

const QString kService = QStringLiteral("kivora-sync");

// Login data inside the URL is stripped, so a password typed there does not end up in the entry's
// name. Another user or URL means another entry.
QString keyOf(const SyncConfig &config)
{
    return config.account.user + QLatin1Char('@') + config.account.url.toString(QUrl::RemoveUserInfo);
}

QString storeMessage(const QKeychain::Job &job)
{
    if (job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::AccessDenied
        || job.error() == QKeychain::OtherError)
        return QStringLiteral("パスワードを保管するデスクトップの鍵束（Secret Service）が動いていません。")
               + QStringLiteral("GNOME キーリングか KWallet を起動してください。\n") + job.errorString();
    return job.errorString();
}

void wait(QKeychain::Job &job)
{
    QEventLoop loop;
    // Connected before the start, so that the end of the job cannot be missed.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::optional<QString> ReadSyncPassword(const SyncConfig &config, QString *error)
{
    if (qEnvironmentVariableIsSet(kSyncPasswordVariable))
        return qEnvironmentVariable(kSyncPasswordVariable);
    QKeychain::ReadPasswordJob job(kService);
    // The job lives on the stack, so it must not delete itself when finished.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(keyOf(config));
    wait(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (error)
        *error = job.error() == QKeychain::EntryNotFound ? QStringLiteral(
                     "同期のパスワードが設定されていません（オプションの「同期」タブで設定してください）。")
                                                         : storeMessage(job);
    return std::nullopt;
}

bool StoreSyncPassword(const SyncConfig &config, const QString &password, QString *error)
{
    // An entry that was not there counts as removed.
    if (password.isEmpty()) {
        QKeychain::DeletePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(keyOf(config));
        wait(job);
        return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }
    QKeychain::WritePasswordJob job(kService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(keyOf(config));
    job.setTextData(password);
    wait(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = storeMessage(job);
    return false;
}

} // namespace kv
