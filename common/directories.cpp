/*
 * Finds the directory the program works in and matches file names without regard to letter case. A
 * directory given to setProgramDirectory wins; otherwise it is the executable's own if KV.INI lies
 * there, else one in the user's data directory. programDirectoryPath only names the result, while
 * programDirectory also creates the user's directory if that is chosen, and remembers the answer.
 */
#include "common/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace kv {

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}
} // namespace

bool entryExists(const QString &path)
{
    struct stat st = {};
    // lstat does not follow links, so a link with a missing target counts as an entry too.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString joinPath(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

QString resolveFileName(const QString &dir, const QString &name)
{
    // The exact name goes first, which spares the listing and decides between two names that
    // differ in letter case alone.
    const QString exact = joinPath(dir, name);
    if (entryExists(exact))
        return exact;
    const QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QStringList entries = d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return joinPath(dir, e);
    }
    // Without a match the name comes back as given, so a caller can create the file under it.
    return exact;
}

QString normalizeDirectoryPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The size check keeps the root "/" from becoming empty.
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QStringList shippedFileNames()
{
    return {QStringLiteral("KV.INI"),   QStringLiteral("syuku.dat"), QStringLiteral("help.TXT"),
            QStringLiteral("LIST.DAT"), QStringLiteral("ALARM.WAV"), QStringLiteral("cal.ico")};
}

bool seedProgramDirectory(const QString &target, const QString &source)
{
    if (!QDir().mkpath(target))
        return false;
    const QDir src(source);
    const QStringList entries = src.entryList(QDir::Files);
    for (const QString &e : entries) {
        // A kv.ini already there keeps KV.INI from being copied beside it, so the user's settings
        // stay in force.
        if (QFileInfo::exists(resolveFileName(target, e)))
            continue;
        QFile::copy(src.filePath(e), joinPath(target, e));
    }
    return true;
}

void setProgramDirectory(const QString &dir)
{
    overrideDir() = dir;
}

namespace {
// The portable directory beside the executable, or the per-user one.
bool isPortable(const QString &exeDir)
{
    return !exeDir.isEmpty() && entryExists(resolveFileName(exeDir, QStringLiteral("KV.INI")));
}

QString userProgramDirectory()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/kivora");
}
} // namespace

QString programDirectoryPath()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    const QString exeDir = QCoreApplication::applicationDirPath();
    return isPortable(exeDir) ? exeDir : userProgramDirectory();
}

QString programDirectory()
{
    // Asked at every call, so an override set after the first resolution still counts, and an
    // empty one brings back the searched directory.
    if (!overrideDir().isEmpty())
        return overrideDir();
    static const QString resolved = [] {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (isPortable(exeDir))
            return exeDir;
        const QString userDir = userProgramDirectory();
        // An executable in /usr/bin leads to a directory under /usr/share; cleanPath folds the
        // ".." away.
        const QString shipped = QDir::cleanPath(exeDir + QStringLiteral("/../share/kivora"));
        if (QFileInfo(shipped).isDir())
            seedProgramDirectory(userDir, shipped);
        else
            QDir().mkpath(userDir);
        return userDir;
    }();
    return resolved;
}

} // namespace kv
