/*
 * Builds the desktop entry that starts the program at login and keeps it in step with the disk.
 * AutostartEntryPath picks the place and AutostartEntry renders the text; EnsureAutostartEntry
 * compares that text with the file there and writes only when they differ. Nothing is remembered
 * between calls: the path is worked out from the environment each time, so writing, removing and
 * looking agree only while XDG_CONFIG_HOME and the home directory stay the same.
 */
#include "platform/autostart.h"

#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace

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
    text += QStringLiteral("Icon=kivora\n"
                           "Terminal=false\n"
                           "Categories=Office;Calendar;\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool EnsureAutostartEntry(const QString &program, QString *error)
{
    const QString path = AutostartEntryPath();
    const QByteArray wanted = AutostartEntry(program);
    // The whole text is compared, so an entry edited by hand is replaced too. A file that gives no
    // content counts as empty and never matches.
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

} // namespace kv
