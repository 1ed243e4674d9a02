#include "common/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/textfile.h"

#include <cerrno>
#include <optional>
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
    const QString exact = joinPath(dir, name);
    if (entryExists(exact))
        return exact;
    const QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QStringList entries
        = d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return joinPath(dir, e);
    }
    return exact;
}

QString normalizeDirectoryPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QStringList shippedFileNames()
{
    return {QStringLiteral("KV.INI"),   QStringLiteral("syuku.dat"), QStringLiteral("help.TXT"),
            QStringLiteral("LIST.DAT"), QStringLiteral("ALARM.WAV"), QStringLiteral("cal.ico")};
}

bool makePrivateDirectory(const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(dir).isDir());
}

bool seedProgramDirectory(const QString &target, const QString &source)
{
    if (!makePrivateDirectory(target))
        return false;
    const QDir src(source);
    const QStringList entries = src.entryList(QDir::Files);
    for (const QString &e : entries) {
        // The postal-code table is read where it is installed: a copy would
        // stay behind when a newer package brings newer codes.
        if (e.compare(QLatin1String("POSTAL.DAT"), Qt::CaseInsensitive) == 0)
            continue;
        if (entryExists(resolveFileName(target, e)))
            continue;
        // Written as every new file of the programs is (0600, complete or
        // not at all), not copied with the installed file's 0644.
        if (const std::optional<QByteArray> bytes = readWholeFile(src.filePath(e)))
            writeFileAtomic(joinPath(target, e), *bytes);
    }
    return true;
}

int removeStaleTemporariesAtStart(const QString &programDir, const QString &dataDir)
{
    // The files each folder holds whose writers make temporary files, and
    // the fixed scratch names their writers use.
    const QStringList programFiles = {QStringLiteral("KV.INI"), QStringLiteral("LIST.DAT"), QStringLiteral("help.TXT"),
                                      QStringLiteral("syuku.dat")};
    const QStringList dataFiles
        = {QStringLiteral("YOTEI.DAT"),  QStringLiteral("KVADR.DAT"),  QStringLiteral("KVADR.BAK"),
           QStringLiteral("KVADRS.DAT"), QStringLiteral("KVADRS.BAK"), QStringLiteral("KVYOTEI.bak"),
           QStringLiteral("TODO.TXT"),   QStringLiteral("MEMO?.TXT"),  QStringLiteral("MEMO?.bak"),
           QStringLiteral("LIST.TMP"),   QStringLiteral("YOTEI.txt"),  QStringLiteral("YOTEI.CSV"),
           QStringLiteral("KVADR.CSV"),  QStringLiteral("KVADR.VCF"),  QStringLiteral("KVYOTEI.ICS"),
           QStringLiteral("KVSYNC.TXT")};
    const QStringList diaryFiles = {QStringLiteral("KV????.TXT"), QStringLiteral("DIARY.PWD")};
    int removed = removeStaleTemporaries(programDir, programFiles, {QStringLiteral("KV.TMP")});
    if (QFileInfo(dataDir).canonicalFilePath() != QFileInfo(programDir).canonicalFilePath())
        removed
            += removeStaleTemporaries(dataDir, dataFiles, {QStringLiteral("KVADRS.TMP"), QStringLiteral("YOTEI.TMP")});
    else
        removed += removeStaleTemporaries(
            dataDir, programFiles + dataFiles,
            {QStringLiteral("KV.TMP"), QStringLiteral("KVADRS.TMP"), QStringLiteral("YOTEI.TMP")});
    const QString diary = resolveFileName(dataDir, QStringLiteral("DIARY"));
    if (QFileInfo(diary).isDir())
        removed += removeStaleTemporaries(diary, diaryFiles);
    return removed;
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
    if (!overrideDir().isEmpty())
        return overrideDir();
    static const QString resolved = [] {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (isPortable(exeDir))
            return exeDir;
        const QString userDir = userProgramDirectory();
        const QString shipped = QDir::cleanPath(exeDir + QStringLiteral("/../share/kivora"));
        if (QFileInfo(shipped).isDir())
            seedProgramDirectory(userDir, shipped);
        else
            makePrivateDirectory(userDir);
        return userDir;
    }();
    return resolved;
}

} // namespace kv
