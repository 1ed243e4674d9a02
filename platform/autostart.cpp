#include "platform/autostart.h"

#include "common/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace kv {

namespace {

// An argument of Exec as the desktop entry format wants it: quoted when it
// holds a reserved character, with ", `, $ and \ escaped inside the quotes,
// % doubled; then the backslashes of the whole value escaped once more as
// in every string value of the file.
QString execArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = arg;
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    // An empty argument needs its quotes too, or it would vanish from the command line.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (needsQuotes) {
        QString inner;
        for (QChar c : quoted) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                inner += QLatin1Char('\\');
            inner += c;
        }
        quoted = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    // Comes after the quoting so that the backslashes added there are doubled as well: /opt/a$b
    // becomes "/opt/a\$b" and then "/opt/a\\$b". A backslash in the path itself ends up as four.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return quoted;
}

// The icon by its theme name where the desktop finds it (an install into
// one of the data folders it searches); else the installed picture by its
// full path, so that an install under another prefix still shows it.
QString entryIcon(const QString &program)
{
    const QString share = QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../share"));
    const QString picture = share + QStringLiteral("/icons/hicolor/256x256/apps/kivora.png");
    if (!QFileInfo::exists(picture))
        return QStringLiteral("kivora");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    const QStringList searched = dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : searched) {
        if (QDir::cleanPath(dir) == share)
            return QStringLiteral("kivora");
    }
    return picture;
}

} // namespace

namespace {
QString g_programForTests;
}

QString AutostartProgram()
{
    return g_programForTests.isEmpty() ? QCoreApplication::applicationFilePath() : g_programForTests;
}

void setAutostartProgramForTests(const QString &program)
{
    g_programForTests = program;
}

QString AutostartEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts (XDG base directories).
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/kivora.desktop");
}

QByteArray AutostartEntry(const QString &program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Kivora\n"
                                  "Name[ja]=キボラ\n"
                                  "Comment=Starts Kivora minimized at login so that the day's alarms ring\n"
                                  "Comment[ja]=ログイン時にキボラを最小化して起動し、きょうのアラームを鳴らします\n");
    text += QStringLiteral("Exec=") + execArgument(program) + QLatin1Char(' ') + QLatin1String(kMinimizedArgument)
            + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + entryIcon(program) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "Categories=Office;Calendar;\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool IsInBuildTree(const QString &program)
{
    QDir dir = QFileInfo(program).absoluteDir();
    // A handful of levels covers build/run/bin and build/program; the walk
    // stops at the root either way.
    for (int level = 0; level < 8; ++level) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt"))))
            return true;
        if (!dir.cdUp())
            break;
    }
    return false;
}

bool EnsureAutostartEntry(const QString &program, QString *error)
{
    if (IsInBuildTree(program)) {
        if (error)
            *error = QStringLiteral("the program runs from a build tree (%1); a login entry would point into it")
                         .arg(QFileInfo(program).absolutePath());
        return false;
    }
    const QString path = AutostartEntryPath();
    const QByteArray wanted = AutostartEntry(program);
    if (readWholeFile(path).value_or(QByteArray()) == wanted)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    return writeFileAtomic(path, wanted, error);
}

bool RemoveAutostartEntry(QString *error)
{
    const QString path = AutostartEntryPath();
    QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still has to be removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    if (error)
        *error = QStringLiteral("cannot remove ") + path;
    return false;
}

bool AutostartEntryExists()
{
    return QFileInfo::exists(AutostartEntryPath());
}

QString AutostartEntryProgram()
{
    // An entry is a few hundred bytes; anything far larger is not ours.
    const QString path = AutostartEntryPath();
    if (QFileInfo(path).size() > 64 * 1024)
        return {};
    const std::optional<QByteArray> entry = readWholeFile(path);
    if (!entry)
        return {};
    for (const QByteArray &line : entry->split('\n')) {
        if (!line.startsWith("Exec="))
            continue;
        // The string value's escapes first, then the Exec quoting.
        const QString v = QString::fromUtf8(line.mid(5)).trimmed();
        QString unescaped;
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (v[i] == QLatin1Char('\\') && i + 1 < v.size() && v[i + 1] == QLatin1Char('\\'))
                ++i;
            unescaped += v[i];
        }
        QString arg;
        if (unescaped.startsWith(QLatin1Char('"'))) {
            for (qsizetype i = 1; i < unescaped.size() && unescaped[i] != QLatin1Char('"'); ++i) {
                if (unescaped[i] == QLatin1Char('\\') && i + 1 < unescaped.size())
                    ++i;
                arg += unescaped[i];
            }
        } else {
            arg = unescaped.section(QLatin1Char(' '), 0, 0);
        }
        arg.replace(QLatin1String("%%"), QLatin1String("%"));
        return arg;
    }
    return {};
}

bool RemoveDanglingAutostartEntry()
{
    if (!AutostartEntryExists())
        return false;
    const QString program = AutostartEntryProgram();
    // Only an entry that starts kivora is ours to judge.
    if (!QFileInfo(program).fileName().startsWith(QLatin1String("kivora"), Qt::CaseInsensitive))
        return false;
    const QFileInfo target(program);
    if (target.isFile() && target.isExecutable() && !IsInBuildTree(program))
        return false;
    return RemoveAutostartEntry();
}

} // namespace kv
