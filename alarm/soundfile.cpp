/*
 * Turns the player's own path and arguments into a sound file and a repeat limit. The path gives a
 * file name, the name gives an ordered list of places, and the first place with a match in any
 * letter case wins. The limit is parsed independently of that, and a bad argument comes back as
 * error text in the result.
 */
#include "soundfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv {

QString soundFileNameFor(const QString &programPath)
{
    static const QString marks = QStringLiteral(".:/\\");
    qsizetype last = -1;
    // Searching from the end stops at the last mark, so a dot in a directory name is left alone:
    // "/opt/kv.d/alarm" stops at the slash and becomes "/opt/kv.d/alarm.WAV".
    for (qsizetype i = programPath.size() - 1; i >= 0; --i) {
        if (marks.contains(programPath.at(i))) {
            last = i;
            break;
        }
    }
    const QString wav = QStringLiteral(".WAV");
    if (last >= 0 && programPath.at(last) == QLatin1Char('.'))
        return programPath.left(last) + wav;
    return programPath + wav;
}

std::optional<QString> findFileIgnoringCase(const QString &path)
{
    const QFileInfo exact(path);
    if (exact.isFile())
        return path;
    const QString name = exact.fileName();
    if (name.isEmpty())
        return std::nullopt;
    const QDir dir = exact.dir();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return std::nullopt;
}

QStringList soundFileCandidates(const QString &programPath)
{
    const QString beside = soundFileNameFor(programPath);
    const QString name = QFileInfo(beside).fileName();
    QStringList list{beside};

    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    list << dataHome + QStringLiteral("/kivora/") + name;

    const QString programDir = QFileInfo(programPath).absolutePath();
    // cleanPath folds the ".." as text: "/opt/kv/bin" gives "/opt/kv/share/kivora".
    list << QDir::cleanPath(programDir + QStringLiteral("/../share/kivora")) + QLatin1Char('/') + name;
    // The first of two equal paths stays, which keeps the search order.
    list.removeDuplicates();
    return list;
}

std::optional<QString> locateSoundFile(const QString &programPath)
{
    const QStringList candidates = soundFileCandidates(programPath);
    for (const QString &c : candidates) {
        if (auto found = findFileIgnoringCase(c))
            return found;
    }
    return std::nullopt;
}

RepeatLimit repeatLimitFromArguments(const QStringList &arguments)
{
    RepeatLimit limit;
    if (arguments.isEmpty())
        return limit;
    const QString &arg = arguments.first();
    const QString digits = arg.trimmed();
    bool ok = !digits.isEmpty();
    // Signs and inner spaces fail here, so "+5" is refused like "-5".
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            ok = false;
            break;
        }
    }
    // Replaces the default of 3 before either error return below.
    limit.value = 0;
    if (!ok) {
        limit.error = QStringLiteral("'%1' is not a valid integer value").arg(arg);
        return limit;
    }
    // A count past 16 bits would otherwise wrap round (70000 to 4464) and
    // keep the alarm ringing for an hour; it is refused instead.
    const uint value = digits.toUInt(&ok, 10);
    // ok is false past 32 bits; 65536 still converts and needs the second test.
    if (!ok || value > 65535) {
        limit.error = QStringLiteral("'%1' is out of range: the repeat limit is 0 to 65535").arg(arg);
        return limit;
    }
    limit.value = static_cast<quint16>(value);
    return limit;
}

} // namespace kv
