#include "exchange/loader.h"

#include "platform/programstart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

ExchangeFactory g_builtIn = nullptr;
Exchange *g_loaded = nullptr;

std::mutex &loadMutex()
{
    static std::mutex m;
    return m;
}

QString moduleText()
{
    return QStringLiteral("同期と iCalendar のモジュール ");
}

// Nobody but this user or the system may have put the file there or
// may change it: the file and its folder writable only by their owner's
// side, and owned by this user or root.
bool trustworthy(const QString &path, QString *why)
{
    struct stat file = {};
    struct stat dir = {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode)) {
        *why = QStringLiteral("通常のファイルではありません。");
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0) {
        *why = QStringLiteral("フォルダーを調べられません。");
        return false;
    }
    const uid_t me = ::geteuid();
    if ((file.st_uid != 0 && file.st_uid != me) || (dir.st_uid != 0 && dir.st_uid != me)) {
        *why = QStringLiteral("ほかのユーザーのファイルなので読み込みません。");
        return false;
    }
    if ((file.st_mode & S_IWOTH) || (dir.st_mode & S_IWOTH)) {
        *why = QStringLiteral("ほかのユーザーが書き換えられる場所にあるので読み込みません。");
        return false;
    }
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QStringList ExchangeModuleCandidates()
{
    const QString beside = programBesideDirectory();
    if (beside.isEmpty() || QDir::isRelativePath(beside))
        return {};
    const QString name = QString::fromLatin1(kExchangeModuleFile);
    return {QDir::cleanPath(beside + QLatin1Char('/') + name),
            QDir::cleanPath(beside + QStringLiteral("/" KV_EXCHANGE_RELDIR "/") + name)};
}

void UseBuiltInExchange(ExchangeFactory factory)
{
    const std::lock_guard<std::mutex> guard(loadMutex());
    g_builtIn = factory;
    g_loaded = nullptr;
}

Exchange *LoadExchange(QString *error)
{
    const std::lock_guard<std::mutex> guard(loadMutex());
    if (g_loaded)
        return g_loaded;
    if (g_builtIn) {
        g_loaded = g_builtIn(kExchangeInterface, KV_EXCHANGE_BUILD);
        if (!g_loaded)
            setError(error, moduleText() + QStringLiteral("がこのプログラムと組みになっていません。"));
        return g_loaded;
    }
    const QStringList candidates = ExchangeModuleCandidates();
    QString path;
    for (const QString &c : candidates) {
        if (QFileInfo::exists(c)) {
            path = c;
            break;
        }
    }
    if (path.isEmpty()) {
        setError(error, moduleText() + QString::fromLatin1(kExchangeModuleFile)
                            + QStringLiteral(" が見つかりません。探した場所:\n") + candidates.join(QLatin1Char('\n')));
        return nullptr;
    }
    QString why;
    if (!trustworthy(path, &why)) {
        setError(error, moduleText() + path + QStringLiteral(" : ") + why);
        return nullptr;
    }
    // Kept loaded to the end of the process: the objects it made live on.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        setError(error, moduleText() + path + QStringLiteral(" を読み込めません: ")
                            + QString::fromLocal8Bit(reason ? reason : "?"));
        return nullptr;
    }
    auto factory = reinterpret_cast<ExchangeFactory>(::dlsym(handle, kExchangeFactory));
    Exchange *module = factory ? factory(kExchangeInterface, KV_EXCHANGE_BUILD) : nullptr;
    if (!module) {
        ::dlclose(handle);
        setError(error,
                 moduleText() + path + QStringLiteral(" はこのプログラムと組みになっていません（別の版です）。"));
        return nullptr;
    }
    g_loaded = module;
    return g_loaded;
}

} // namespace kv
