/*
 * Finds a shared object at fixed places relative to the program, checks its owner and mode, opens
 * it and lets the caller's probe turn its factory into an object. The steps run in that order, and
 * the first failure ends them with nullptr and a message. Only the first candidate that exists is
 * tried: if it is refused or does not fit, the next one is not looked at.
 */
#include "platform/moduleloader.h"

#include "platform/programstart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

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
    // The folder is checked as well as the file, because whoever can write to a folder can replace
    // the files in it.
    const QString folder = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0) {
        *why = QStringLiteral("フォルダーを調べられません。");
        return false;
    }
    // Root is accepted beside the current user, so a copy installed by root loads for an ordinary
    // user.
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

QStringList ModuleCandidates(const char *fileName)
{
    const QString beside = programBesideDirectory();
    // A relative folder would make the result depend on the current directory, so it gives no
    // candidates, and LoadModule() then reports the module as not found.
    if (beside.isEmpty() || QDir::isRelativePath(beside))
        return {};
    const QString name = QString::fromLatin1(fileName);
    return {QDir::cleanPath(beside + QLatin1Char('/') + name),
            QDir::cleanPath(beside + QStringLiteral("/" KV_MODULE_RELDIR "/") + name)};
}

void *LoadModule(const ModuleFile &file, const ModuleProbe &probe, QString *error)
{
    const QStringList candidates = ModuleCandidates(file.fileName);
    QString path;
    for (const QString &c : candidates) {
        if (QFileInfo::exists(c)) {
            path = c;
            break;
        }
    }
    if (path.isEmpty()) {
        setError(error, file.what + QString::fromLatin1(file.fileName)
                            + QStringLiteral(" が見つかりません。探した場所:\n") + candidates.join(QLatin1Char('\n')));
        return nullptr;
    }
    QString why;
    if (!trustworthy(path, &why)) {
        setError(error, file.what + path + QStringLiteral(" : ") + why);
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
    // later call; RTLD_LOCAL keeps the module's symbols from serving libraries loaded afterwards.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        setError(error, file.what + path + QStringLiteral(" を読み込めません: ")
                            + QString::fromLocal8Bit(reason ? reason : "?"));
        return nullptr;
    }
    void *factory = ::dlsym(handle, file.factory);
    // A missing factory and a probe that returns nullptr end the same way: the module is closed
    // and reported as not matching.
    void *module = factory ? probe(factory) : nullptr;
    if (!module) {
        ::dlclose(handle);
        setError(error, file.what + path + QStringLiteral(" はこのプログラムと組みになっていません（別の版です）。"));
        return nullptr;
    }
    // Kept loaded to the end of the process: the objects it made live on.
    return module;
}

} // namespace kv
