/*
 * Finds the folders and files the programs work with, on a system where letter case counts in file
 * names but a file may be there under another spelling. A lookup tries the exact path first and
 * reads the folder through findInFolder only when that fails. programDirectory chooses between a
 * folder set through setProgramDirectory, the executable's own folder and the per-user one, which
 * it creates and may seed. That choice is kept for the process, but an override is looked at ahead
 * of it and so takes effect even later.
 */
#include "common/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVarLengthArray>

#include "common/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <sys/stat.h>

namespace kv {

namespace {
// Empty means that no override is set. As a static inside a function it is built on first use,
// whatever the order in which source files are initialized.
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
    // An empty dir gives the bare name, relative to the current folder, rather than "/name" at the
    // root.
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

namespace {

// Whether a folder entry's name is name without regard to letter case: the
// bytes for ASCII names, else the decoded names as Qt compares them.
bool sameNameIgnoringCase(const char *entry, const QString &name, const QByteArray &asciiName)
{
    const size_t length = std::strlen(entry);
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(entry[i]) < 0x80;
    // A null asciiName marks a wanted name with characters beyond ASCII. That case, or an entry
    // with a byte of 0x80 or more, goes to the decoded comparison below, since folding case byte
    // by byte suits only ASCII.
    if (ascii && !asciiName.isNull())
        return length == size_t(asciiName.size()) && qstricmp(entry, asciiName.constData()) == 0;
    return QFile::decodeName(entry).compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

QString resolveFileName(const QString &dir, const QString &name)
{
    const QString exact = joinPath(dir, name);
    if (entryExists(exact))
        return exact;
    // One name was asked for, so the list has one element; its path is already dir/name when
    // nothing matched.
    if (const std::optional<QList<FolderEntry>> found = findInFolder(dir, {name}))
        return found->constFirst().path;
    return exact;
}

std::optional<QList<FolderEntry>> findInFolder(const QString &dir, const QStringList &names)
{
    // The folder's entries as they come (every kind, hidden ones too),
    // without building a file information for each: a file looked for and
    // not there (the diary's older per-day file of each day shown) costs
    // one reading of the folder. Of several spellings the first by name
    // wins.
    const int fd = ::open(QFile::encodeName(dir.isEmpty() ? QStringLiteral(".") : dir).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const qsizetype n = names.size();
    // A few names at a time: kept beside each other without allocations.
    QVarLengthArray<QByteArray, 4> encoded(n);
    QVarLengthArray<QByteArray, 4> ascii(n);
    QVarLengthArray<bool, 4> exact(n, false);
    QVarLengthArray<QString, 4> found(n);
    for (qsizetype i = 0; i < n; ++i) {
        encoded[i] = QFile::encodeName(names[i]);
        const QString &name = names[i];
        if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }))
            ascii[i] = name.toLatin1();
    }
    // getdents64 fills the buffer with records of varying length, which are read in place, hence
    // the alignment.
    alignas(dirent64) char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 marks the end of the folder, a negative value a failure. A reading broken off halfway
        // must not pass for a missing file, so a failure makes the whole result nullopt once the
        // descriptor is closed.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            // Advanced before the continue below, which would otherwise meet the same record for
            // ever.
            at += e->d_reclen;
            const char *entry = e->d_name;
            if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
                continue;
            for (qsizetype i = 0; i < n; ++i) {
                if (exact[i])
                    continue;
                if (encoded[i] == entry) {
                    exact[i] = true;
                } else if (sameNameIgnoringCase(entry, names[i], ascii[i])) {
                    const QString name = QFile::decodeName(entry);
                    // The folder's order is arbitrary, so the smallest name is kept to give a
                    // steady answer: with "kv.ini" and "Kv.ini" there and KV.INI wanted, "Kv.ini"
                    // wins, as K sorts before k.
                    if (found[i].isNull() || name < found[i])
                        found[i] = name;
                }
            }
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    QList<FolderEntry> out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const bool some = exact[i] || !found[i].isNull();
        // Results stand in the order of names, one for each. An exact match and a miss both carry
        // the spelling asked for and differ in the flag; otherwise the path has the spelling on
        // disk.
        out.append({joinPath(dir, exact[i] || !some ? names[i] : found[i]), some});
    }
    return out;
}

QString normalizeDirectoryPath(const QString &path)
{
    QString p = path;
    // Turned before the check for a trailing separator, so that a final backslash goes too:
    // "data\diary\" becomes "data/diary".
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
    // The mode goes to mkdir itself, so the folder is never open to others for a moment, as it
    // would be with a later chmod. EEXIST counts as success when another process made the folder
    // after the check above.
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
        // Checked without regard to case: a kv.ini in the target keeps KV.INI from being put
        // beside it, so settings already there survive another seeding.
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
    // Canonical paths are compared so that a link to the program directory, or another way of
    // writing its path, is recognized as the same folder; its files are then matched against both
    // lists.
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
    // An unset and an empty variable are treated alike; an empty one would otherwise give
    // "/kivora" at the root.
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/kivora");
}
} // namespace

// Chooses afresh on each call, so its answer can change when a KV.INI appears beside the
// executable, unlike the one programDirectory keeps.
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
    // The initializer runs once, and other threads calling meanwhile wait for it, so the seeding
    // is not started twice in one process.
    static const QString resolved = [] {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (isPortable(exeDir))
            return exeDir;
        const QString userDir = userProgramDirectory();
        // An executable in /usr/bin gives /usr/share/kivora.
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
