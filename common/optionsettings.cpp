/*
 * Fills an editable set of option choices from the settings in memory and the raw KV.INI lines,
 * and saves edited choices back to both. A save compares the choices with the raw lines, gathers
 * the lines that differ along with deferred changes to Settings, and runs those changes only once
 * the file has been rewritten. CheckChosenDataDirectory tries the chosen data path on a copy of
 * Settings, while SettleDataDirectory works on the Settings it is given. Both prepare the folder
 * on disk, and both name a path with a drive letter as a separate result.
 */
#include "common/optionsettings.h"

#include "common/directories.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace kv {

namespace {

QString onOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString sizeText(double v)
{
    // A whole number is written without a fraction: 100.0 gives "100", 10.5 gives "10.5".
    if (v == std::trunc(v))
        return QString::number(qint64(v));
    return QString::number(v, 'g', 12);
}

// Turns a zero-based array index into the one-based key of the file: "IME" with 0 gives "IME1".
QByteArray numbered(const char *stem, std::size_t i)
{
    return QByteArray(stem) + QByteArray::number(int(i + 1));
}

} // namespace

// A missing KV.INI gives an empty table, nothing only when the file is there but cannot be read.
// SaveOptions depends on the difference: with an empty table it writes no line and still succeeds,
// without a table it stops.
std::optional<QHash<QByteArray, QByteArray>> ReadRawSettingValues(const QString &programDir)
{
    const QString path = resolveFileName(programDir, QStringLiteral("KV.INI"));
    QHash<QByteArray, QByteArray> values;
    if (!QFileInfo::exists(path))
        return values;
    const FileRead read = readFile(path, kSmallFileLimit);
    if (!read.ok())
        return std::nullopt;
    for (const QByteArray &line : splitLines(read.data)) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.first(eq);
        // The first line of a key wins over later duplicates. The key is the exact bytes ahead of
        // the first '=', so a blank before the '=' belongs to the key, and further '=' signs
        // belong to the value.
        if (!values.contains(key))
            values.insert(key, chopTrailingSpaces(QByteArrayView(line).sliced(eq + 1)).toByteArray());
    }
    return values;
}

std::optional<int> typedSettingNumber(const QString &typed)
{
    // The same reading as the settings file gets: blanks, a sign, digits
    // with a fraction; the rest is ignored.
    static const QRegularExpression re(QStringLiteral("^[ \\t]*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eEdD][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = re.match(typed);
    if (!m.hasMatch())
        return std::nullopt;
    QString number = m.captured(1);
    number.replace(QLatin1Char('d'), QLatin1Char('e')).replace(QLatin1Char('D'), QLatin1Char('e'));
    bool ok = false;
    const double d = number.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    const double r = std::nearbyint(d); // half to even in the default rounding mode
    // The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 rounds to 32768
    // and is refused.
    if (r < -32768 || r > 32767)
        return std::nullopt;
    return int(r);
}

OptionChoices LoadOptionChoices(const Settings &s, const QHash<QByteArray, QByteArray> &raw)
{
    OptionChoices c;
    c.diaryPassword = s.DIARYPW == 1;
    c.todayInfo = s.INFOSW == 1;
    c.alarm = QString::number(s.ALARM);
    // A value outside its group leaves the group's first option on; for
    // the data path, none.
    c.comPort = s.COMPORT >= 1 && s.COMPORT <= 4 ? s.COMPORT : 1;
    c.dial = s.DIAL == QLatin1String("PALSE") ? QStringLiteral("PALSE") : QStringLiteral("TONE");
    c.extensionLine = s.AT0W == QLatin1String("TRUE");
    c.imeAuto = s.IMEMODE == 1;
    for (std::size_t i = 0; i < c.ime.size(); ++i)
        c.ime[i] = s.IME[i] == QLatin1String("ON");
    c.size = s.SIZE;
    c.normalSize = s.SIZE == 100;
    c.font = s.FONT;
    c.fontSize1 = QString::number(s.FSIZE1);
    c.fontSize2 = QString::number(s.FSIZE2);
    c.startMinimized = s.WINSTATE == 1;
    c.startCalendar = s.WINSTATE == 2;
    // The raw line is preferred because SaveOptions keeps a normalized path in memory. Showing the
    // file's own text lets an untouched path compare equal at the next save, so its line is not
    // rewritten.
    for (std::size_t i = 0; i < c.dataPath.size(); ++i) {
        const auto it = raw.constFind(numbered("DATAPATH", i));
        c.dataPath[i] = it != raw.constEnd() ? fromCp932(it.value()) : s.DATAPATH[i];
    }
    // 0 stands for no path chosen; SaveOptions then leaves PATHNUM and the data directory alone.
    c.pathNum = s.PATHNUM >= 1 && s.PATHNUM <= 8 ? s.PATHNUM : 0;
    c.adrsKey = s.ADRSKEY >= 1 && s.ADRSKEY <= 3 ? s.ADRSKEY : 1;
    c.modemCommand = s.MODEMCMD;
    c.groupNames = s.GROUPNAME;
    c.fieldNames = s.FIELDNAME;
    return c;
}

OptionsSaveResult SaveOptions(Settings &s, const OptionChoices &c)
{
    OptionsSaveResult result;
    // The names go into memory at once, whether or not KV.INI has lines for them, so the set calls
    // for them further down carry no effect.
    for (std::size_t i = 0; i < c.groupNames.size(); ++i)
        s.GROUPNAME[i] = c.groupNames[i];
    for (std::size_t i = 0; i < c.fieldNames.size(); ++i)
        s.FIELDNAME[i] = c.fieldNames[i];

    const std::optional<QHash<QByteArray, QByteArray>> raw = ReadRawSettingValues(s.programDirectory);
    if (!raw) {
        result.error = QStringLiteral("KV.INI cannot be read");
        return result;
    }

    QList<std::pair<QByteArray, QString>> lines;
    QList<std::function<void()>> effects;
    const auto set = [&](const QByteArray &key, const QString &value, std::function<void()> effect = {}) {
        const auto it = raw->constFind(key);
        if (it == raw->constEnd())
            return; // a missing line is neither written nor changed in memory
        // Only a differing line is rewritten, but the effect is queued either way, since memory
        // may differ from a line that already holds the value.
        if (fromCp932(it.value()) != value)
            lines.append({key, value});
        if (effect)
            effects.append(std::move(effect));
    };

    set("DIARYPW", c.diaryPassword ? QStringLiteral("1") : QStringLiteral("0"),
        [&] { s.DIARYPW = c.diaryPassword ? 1 : 0; });
    set("INFOSW", c.todayInfo ? QStringLiteral("1") : QStringLiteral("0"), [&] { s.INFOSW = c.todayInfo ? 1 : 0; });
    set("ALARM", c.alarm, [&] { s.ALARM = typedSettingNumber(c.alarm).value_or(0); });
    const int port = std::clamp(c.comPort, 1, 4);
    set("COMPORT", QString::number(port), [&, port] { s.COMPORT = port; });
    const QString dial = c.dial == QLatin1String("PALSE") ? QStringLiteral("PALSE") : QStringLiteral("TONE");
    set("DIAL", dial, [&, dial] { s.DIAL = dial; });
    const QString at0w = c.extensionLine ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    set("AT0W", at0w, [&, at0w] { s.AT0W = at0w; });
    set("IMEMODE", c.imeAuto ? QStringLiteral("1") : QStringLiteral("0"), [&] { s.IMEMODE = c.imeAuto ? 1 : 0; });
    // The index is captured by value because the effects run after this loop has ended.
    for (std::size_t i = 0; i < c.ime.size(); ++i)
        set(numbered("IME", i), onOff(c.ime[i]), [&, i] { s.IME[i] = onOff(c.ime[i]); });
    const double size = c.normalSize ? 100 : c.size;
    set("SIZE", sizeText(size), [&, size] { s.SIZE = size; });
    set("FONT", c.font, [&] { s.FONT = c.font; });
    set("FSIZE1", c.fontSize1, [&] {
        // Text without a usable number still goes into the line as typed, but the size in memory
        // stays. ALARM differs: there such text sets 0.
        if (const std::optional<int> n = typedSettingNumber(c.fontSize1))
            s.FSIZE1 = *n;
    });
    set("FSIZE2", c.fontSize2, [&] {
        if (const std::optional<int> n = typedSettingNumber(c.fontSize2))
            s.FSIZE2 = *n;
    });
    // Minimized wins when both start options are on.
    const int winState = c.startMinimized ? 1 : (c.startCalendar ? 2 : 0);
    set("WINSTATE", QString::number(winState), [&, winState] { s.WINSTATE = winState; });
    for (std::size_t i = 0; i < c.dataPath.size(); ++i)
        set(numbered("DATAPATH", i), c.dataPath[i], [&, i] { s.DATAPATH[i] = normalizeDirectoryPath(c.dataPath[i]); });
    // With no path option on, the line stays as it is and so does the data
    // directory.
    if (c.pathNum >= 1 && c.pathNum <= 8) {
        set("PATHNUM", QString::number(c.pathNum), [&] {
            s.PATHNUM = c.pathNum;
            s.dataDirectory = ChosenDataPath(s.programDirectory, c);
        });
    }
    const int key = std::clamp(c.adrsKey, 1, 3);
    set("ADRSKEY", QString::number(key), [&, key] { s.ADRSKEY = key; });
    set("MODEMCMD", c.modemCommand, [&] { s.MODEMCMD = c.modemCommand; });
    set("TEL", s.TEL);
    set("GROUP", s.GROUP);
    for (std::size_t i = 0; i < c.groupNames.size(); ++i)
        set(numbered("GROUP", i), c.groupNames[i]);
    for (std::size_t i = 0; i < c.fieldNames.size(); ++i)
        set(numbered("FIELDNAME", i), c.fieldNames[i]);

    // Leaving here on failure skips the queued effects, so the settings they cover keep their old
    // values. With no differing line the file is not touched, yet the effects still run.
    if (!lines.isEmpty() && !RewriteSettings(s.programDirectory, lines, RewriteStyle::Options)) {
        result.error = QStringLiteral("KV.INI cannot be written");
        return result;
    }
    // Must be taken before the effects run, as the PATHNUM effect replaces the directory.
    const QString oldDir = s.dataDirectory;
    for (const auto &effect : effects)
        effect();
    result.ok = true;
    result.dataDirectoryChanged = s.dataDirectory != oldDir;
    return result;
}

QString ChosenDataPath(const QString &programDir, const OptionChoices &c)
{
    if (c.pathNum < 1 || c.pathNum > 8)
        return QString();
    const QString typed = normalizeDirectoryPath(c.dataPath[std::size_t(c.pathNum - 1)]);
    // A drive letter stays as typed, for the check to refuse.
    return isDriveLetterPath(typed) ? typed : ResolveDataPath(programDir, typed);
}

DataDirectoryCheck CheckChosenDataDirectory(const Settings &s, const OptionChoices &c, QString *error)
{
    // The copy keeps s unchanged, but the check does act on the disk: it may create the folder and
    // its files.
    Settings trial = s;
    const std::optional<QHash<QByteArray, QByteArray>> raw = ReadRawSettingValues(s.programDirectory);
    // Without a PATHNUM line OK keeps the data directory in use.
    if (raw && raw->contains("PATHNUM") && c.pathNum >= 1 && c.pathNum <= 8)
        trial.dataDirectory = ChosenDataPath(s.programDirectory, c);
    return SettleDataDirectory(trial, error);
}

DataDirectoryCheck SettleDataDirectory(Settings &s, QString *error)
{
    QString dir = s.dataDirectory;
    if (dir.trimmed().isEmpty())
        dir = s.programDirectory;
    // Cuts one closing separator, "/data/" to "/data"; the length test keeps the root "/" whole.
    if (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    if (isDriveLetterPath(dir)) {
        // Here error receives the bare path, not a sentence as in the failures below.
        if (error)
            *error = dir;
        return DataDirectoryCheck::NoDrive;
    }

    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return DataDirectoryCheck::Failed;
    };
    const QFileInfo info(dir);
    if (!info.exists()) {
        // Private, as every folder of the user's data (one level, as chosen).
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0)
            return fail(QStringLiteral("%1 cannot be created").arg(dir));
    } else if (!info.isDir()) {
        return fail(QStringLiteral("%1 is not a directory").arg(dir));
    }
    for (const char *name : {"TODO.TXT", "MEMO1.TXT", "MEMO2.TXT", "MEMO3.TXT"}) {
        const QString path = resolveFileName(dir, QLatin1String(name));
        QFile f(path);
        if (!QFileInfo::exists(path)) {
            // NewOnly makes the open fail if the file has appeared since the test above, so
            // existing contents are never truncated.
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return fail(QStringLiteral("%1: %2").arg(path, f.errorString()));
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            f.close();
        }
        // Existing files are opened too, so an unreadable one fails the check.
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(path, f.errorString()));
    }
    // Set only after every step has succeeded; a failure leaves the former directory in place.
    s.dataDirectory = dir;
    return DataDirectoryCheck::Ok;
}

QStringList FontChoiceNames(const QStringList &families)
{
    QStringList names;
    names.reserve(families.size());
    for (const QString &f : families)
        names.append(f.startsWith(QLatin1Char('@')) ? f.mid(1) : f);
    // std::unique drops only neighbouring duplicates, so the sort has to come first. "@Mincho" and
    // "Mincho" end up as one entry.
    names.sort();
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names.removeAll(QString());
    return names;
}

} // namespace kv
