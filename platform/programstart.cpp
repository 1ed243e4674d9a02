/*
 * Finds helper programs by name and starts them detached. StartProgram() gets a full path from
 * FindProgram(), which tries directories in a fixed order and leaves the matching within one
 * directory to findIn(). Matching ignores letter case and a trailing .exe, so names written for
 * Windows also work. The directory override and the start counter are shared by the whole process.
 */
#include "platform/programstart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <atomic>

namespace kv {

namespace {

QString g_besideDir;

QString stripExe(const QString &name)
{
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    return name;
}

bool isProgram(const QFileInfo &fi)
{
    return fi.isFile() && fi.isExecutable();
}

// The executable in dir whose name is stem, or stem + ".exe", in any
// letter case. An exact spelling wins over other spellings.
QString findIn(const QString &dir, const QString &stem)
{
    if (dir.isEmpty() || stem.isEmpty())
        return {};
    const QDir d(dir);
    const QString lower = stem.toLower();
    // For "Kivora" this tries Kivora, Kivora.exe, kivora and kivora.exe in turn; the directory is
    // listed only when none of them is a program.
    const QStringList spellings = {stem, stem + QLatin1String(".exe"), lower, lower + QLatin1String(".exe")};
    for (const QString &exact : spellings) {
        const QFileInfo fi(d.filePath(exact));
        if (isProgram(fi))
            return fi.absoluteFilePath();
    }
    const QStringList entries
        = d.entryList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Catches other mixes such as KIVORA.EXE; sorting by name makes the pick repeatable.
    for (const QString &entry : entries) {
        if (stripExe(entry).compare(stem, Qt::CaseInsensitive) == 0) {
            const QFileInfo fi(d.filePath(entry));
            if (isProgram(fi))
                return fi.absoluteFilePath();
        }
    }
    return {};
}

} // namespace

void setProgramBesideDirectory(const QString &dir)
{
    g_besideDir = dir;
}

QString programBesideDirectory()
{
    // An empty override means the executable's own directory.
    if (!g_besideDir.isEmpty())
        return g_besideDir;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString FindProgram(const QString &name, ProgramSearch search)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Written with Windows separators, a path still means a path.
    QString path = trimmed;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // For "/tool" the slash is at 0 and left(0) would be empty, which findIn() refuses. A name
        // with a path is looked up only there, not in PATH.
        const QString dir = slash == 0 ? QStringLiteral("/") : path.left(slash);
        return findIn(dir, stripExe(path.mid(slash + 1)));
    }

    const QString stem = stripExe(path);
    if (const QString found = findIn(programBesideDirectory(), stem); !found.isEmpty())
        return found;
    // An installed copy keeps its helper programs (the alarm player with
    // its sound) in libexec/kivora beside bin/.
    const QString libexec = QDir::cleanPath(programBesideDirectory() + QStringLiteral("/../libexec/kivora"));
    if (const QString found = findIn(libexec, stem); !found.isEmpty())
        return found;
    if (search == ProgramSearch::OursOnly)
        return {};
    const QString pathVar = qEnvironmentVariable("PATH");
    for (const QString &dir : pathVar.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Skipped, because an entry such as "." would make the result depend on the current
        // directory.
        if (QDir::isRelativePath(dir))
            continue;
        if (const QString found = findIn(dir, stem); !found.isEmpty())
            return found;
    }
    return {};
}

namespace {
std::atomic<int> g_started = 0;
}

bool StartProgram(const QString &name, const QStringList &args, ProgramSearch search)
{
    const QString path = FindProgram(name, search);
    if (path.isEmpty())
        return false;
    if (!QProcess::startDetached(path, args))
        return false;
    // Reached only when the process was started; how it ends later is not followed.
    ++g_started;
    return true;
}

int startedProgramCount()
{
    return g_started;
}

} // namespace kv
