/*
 * Loads KV.INI into a Settings value and rewrites chosen lines of it. Reading runs from
 * readSettingsFile to parseInto, which looks up each line's key in a table of small store
 * functions, one table per program, and then to finishReading, which settles the values that
 * depend on others. Saving gathers key and value pairs, and RewriteSettings gives rewriteFile a
 * callback that turns the file's bytes into the new text. Keys are compared as raw bytes; text
 * values are CP932 in the file and QString in memory. ReadSettingValue and WriteSettingValue go
 * around the tables and work on the lines directly.
 */
#include "common/settings.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <optional>

namespace kv {

namespace {

const QString kIniName = QStringLiteral("KV.INI");
// Used for RewriteStyle::Holiday alone; the other styles leave the scratch name in RewriteOptions
// at its default.
const QString kScratchName = QStringLiteral("KV.TMP");

// ---- numbers ---------------------------------------------------------

bool isDigit(char c)
{
    // A plain range test: std::isdigit has undefined behaviour for a negative char, and CP932
    // bytes above 0x7F are negative where char is signed.
    return c >= '0' && c <= '9';
}

// The number at the start of a value: leading blanks, an optional sign,
// digits with an optional fraction, an optional exponent (E or D). The rest
// of the value is ignored; a value without digits gives 0, and so does one
// too large for a double.
double leadingNumber(QByteArrayView v)
{
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n && (v[i] == ' ' || v[i] == '\t'))
        ++i;
    const qsizetype start = i;
    if (i < n && (v[i] == '+' || v[i] == '-'))
        ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" or "."
    // alone ends as 0.
    qsizetype digits = 0;
    while (i < n && isDigit(v[i])) {
        ++i;
        ++digits;
    }
    if (i < n && v[i] == '.') {
        ++i;
        while (i < n && isDigit(v[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // The exponent is taken in only when a digit follows it: "12E" stays 12, while "1.5D+2x" ends
    // after the 2 and gives 150.
    qsizetype end = i;
    if (i < n && (v[i] == 'e' || v[i] == 'E' || v[i] == 'd' || v[i] == 'D')) {
        qsizetype j = i + 1;
        if (j < n && (v[j] == '+' || v[j] == '-'))
            ++j;
        if (j < n && isDigit(v[j])) {
            while (j < n && isDigit(v[j]))
                ++j;
            end = j;
        }
    }
    QByteArray text = v.sliced(start, end - start).toByteArray();
    for (char &c : text) {
        if (c == 'd' || c == 'D')
            c = 'e';
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return 0;
    return d;
}

// Rounds half to even, as the settings were always converted, and gives 0
// for a number that does not fit the key's width: an absurd value must not
// stop the program, and 0 is what a missing key reads as.
int roundToWidth(double d, int bits)
{
    // Any width other than 16 is treated as 32.
    const double lo = bits == 16 ? -32768.0 : -2147483648.0;
    const double hi = bits == 16 ? 32767.0 : 2147483647.0;
    if (!std::isfinite(d))
        return 0;
    const double fl = std::floor(d);
    const double frac = d - fl;
    double r = fl;
    // 2.5 has floor 2, which is even, and stays 2; 3.5 goes up to 4. For -2.5 the floor is -3,
    // fmod gives -1, and the result is -2.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(fl, 2.0) != 0.0))
        r = fl + 1;
    // The range is tested after rounding: 32767.4 becomes 32767 and is kept, 32767.5 becomes 32768
    // and gives 0. The test must also stay ahead of the cast, since casting a double that int
    // cannot hold is undefined.
    if (r < lo || r > hi)
        return 0;
    return static_cast<int>(r);
}

// Plain decimal without leading spaces or exponent: 1035, 112.5, -3.
QString plainDecimal(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    // Whole numbers go through qint64 and so print without a fraction. The limit of 1e15 keeps the
    // cast well inside the range of qint64.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    QString s = QString::number(v, 'f', 6);
    // A value of more decimals, as one read from the file can be, with as
    // many as read back the same: cut to six, it changed at each save.
    if (s.toDouble() != v)
        s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    // Zeros are cut only while there is a point, so "112.500000" becomes "112.5" but the zeros of
    // a whole number such as "1000" stay. "3.000000" stops at "3.", and the next step takes the
    // point.
    while (s.contains(QLatin1Char('.')) && s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// ---- reading ---------------------------------------------------------

using Store = std::function<void(Settings &, QByteArrayView)>;
using KeyTable = QHash<QByteArray, Store>;

// The store functions hold a pointer to a member, not to an object, so one static table can fill
// whichever Settings it is handed.
Store textField(QString Settings::*m)
{
    return [m](Settings &s, QByteArrayView v) { s.*m = fromCp932(v); };
}

// The index is fixed when the table is built and is not checked, so the loops that fill the tables
// must stay within the array's size.
template<std::size_t N> Store textAt(std::array<QString, N> Settings::*m, std::size_t i)
{
    return [m, i](Settings &s, QByteArrayView v) { (s.*m)[i] = fromCp932(v); };
}

// Paths are normalised as they are read, so what is held in DATAPATH, and later saved from it, can
// be spelled differently from the line in the file.
Store pathAt(std::size_t i)
{
    return [i](Settings &s, QByteArrayView v) { s.DATAPATH[i] = normalizeDirectoryPath(fromCp932(v)); };
}

// The width belongs to the key, not to the member: all these members are int (qint32 is int), and
// the limit is applied by roundToWidth.
Store intField(int Settings::*m, int bits)
{
    return [m, bits](Settings &s, QByteArrayView v) { s.*m = roundToWidth(leadingNumber(v), bits); };
}

// Keeps the fraction and sets no range; the lower limit for SIZE is applied later, in
// finishReading.
Store realField(double Settings::*m)
{
    return [m](Settings &s, QByteArrayView v) { s.*m = leadingNumber(v); };
}

// Indexes count from 0 and keys from 1: stem "GROUP" with i = 0 gives "GROUP1".
QByteArray numberedKey(const char *stem, std::size_t i)
{
    return QByteArray(stem) + QByteArray::number(static_cast<int>(i + 1));
}

// Keys that both programs read.
void addSharedKeys(KeyTable &t)
{
    for (std::size_t i = 0; i < 8; ++i)
        t.insert(numberedKey("DATAPATH", i), pathAt(i));
    t.insert("PATHNUM", intField(&Settings::PATHNUM, 16));
    t.insert("YASUMI", textField(&Settings::YASUMI));
    t.insert("FONT", textField(&Settings::FONT));
    t.insert("HOLIDAYRULES", intField(&Settings::HOLIDAYRULES, 16));
    t.insert("ROKUYO", intField(&Settings::ROKUYO, 16));
}

// The table is built at the first call and then shared. A new key of the main program needs its
// entry here, or parseInto passes over its line.
const KeyTable &mainKeys()
{
    static const KeyTable table = [] {
        KeyTable t;
        addSharedKeys(t);
        t.insert("FSIZE1", intField(&Settings::FSIZE1, 16));
        t.insert("FSIZE2", intField(&Settings::FSIZE2, 16));
        t.insert("SIZE", realField(&Settings::SIZE));
        t.insert("WINSTATE", intField(&Settings::WINSTATE, 16));
        // Window positions of the main program are 32 bits wide; with 16, a value above 32767
        // would read as 0.
        t.insert("LEFT", intField(&Settings::LEFT, 32));
        t.insert("TOP", intField(&Settings::TOP, 32));
        t.insert("INFOSW", intField(&Settings::INFOSW, 16));
        t.insert("ALARM", intField(&Settings::ALARM, 16));
        for (std::size_t i = 0; i < 5; ++i)
            t.insert(numberedKey("FIELDNAME", i), textAt(&Settings::FIELDNAME, i));
        t.insert("FIELDOPTION", intField(&Settings::FIELDOPTION, 16));
        // GROUP and GROUP1 to GROUP6 do not clash, because the whole text ahead of "=" has to
        // match.
        t.insert("GROUP", textField(&Settings::GROUP));
        for (std::size_t i = 0; i < 6; ++i)
            t.insert(numberedKey("GROUP", i), textAt(&Settings::GROUPNAME, i));
        t.insert("ADRSKEY", intField(&Settings::ADRSKEY, 16));
        t.insert("TEL", textField(&Settings::TEL));
        t.insert("COMPORT", intField(&Settings::COMPORT, 16));
        t.insert("DIAL", textField(&Settings::DIAL));
        t.insert("AT0W", textField(&Settings::AT0W));
        t.insert("MODEMCMD", textField(&Settings::MODEMCMD));
        t.insert("DIALLEFT", intField(&Settings::DIALLEFT, 32));
        t.insert("DIALTOP", intField(&Settings::DIALTOP, 32));
        t.insert("IMEMODE", intField(&Settings::IMEMODE, 16));
        for (std::size_t i = 0; i < 5; ++i)
            t.insert(numberedKey("IME", i), textAt(&Settings::IME, i));
        t.insert("DIARYPW", intField(&Settings::DIARYPW, 16));
        t.insert("EXENAME", textField(&Settings::EXENAME));
        for (std::size_t i = 0; i < 4; ++i)
            t.insert(numberedKey("COMDEVICE", i), textAt(&Settings::COMDEVICE, i));
        t.insert("CSVMODERN", intField(&Settings::CSVMODERN, 16));
        t.insert("ZIP7", intField(&Settings::ZIP7, 16));
        t.insert("ZIPLOOKUP", intField(&Settings::ZIPLOOKUP, 16));
        t.insert("VCARDICAL", intField(&Settings::VCARDICAL, 16));
        t.insert("SOFTPHONE", intField(&Settings::SOFTPHONE, 16));
        t.insert("NOTIFY", intField(&Settings::NOTIFY, 16));
        t.insert("TRAYICON", intField(&Settings::TRAYICON, 16));
        t.insert("CLOSETOTRAY", intField(&Settings::CLOSETOTRAY, 16));
        t.insert("AUTOSTART", intField(&Settings::AUTOSTART, 16));
        t.insert("AUTOSTARTASK", intField(&Settings::AUTOSTARTASK, 16));
        t.insert("ESCCLOSE", intField(&Settings::ESCCLOSE, 16));
        return t;
    }();
    return table;
}

// Holds the shared keys and the calendar's own; a line such as ALARM or TEL finds no entry here,
// and its member keeps its default.
const KeyTable &calendarKeys()
{
    static const KeyTable table = [] {
        KeyTable t;
        addSharedKeys(t);
        t.insert("CALLEFT", intField(&Settings::CALLEFT, 16));
        t.insert("CALTOP", intField(&Settings::CALTOP, 16));
        t.insert("CALWIDTH", intField(&Settings::CALWIDTH, 16));
        t.insert("CALHEIGHT", intField(&Settings::CALHEIGHT, 16));
        // A real number, unlike FSIZE1 and FSIZE2, so a size such as 10.5 survives.
        t.insert("FSIZE3", realField(&Settings::FSIZE3));
        t.insert("CALCAPTION", textField(&Settings::CALCAPTION));
        return t;
    }();
    return table;
}

// A line shorter than 2 characters: no byte, one byte, or one double-byte
// character.
bool isShortLine(const QByteArray &line)
{
    if (line.size() < 2)
        return true;
    // Two bytes count as one character when the first is a lead byte and the second lies in 0x40
    // to 0x7E or 0x80 to 0xFC. So 0x82 0xA0 is short, while "A=" is not. The casts to unsigned
    // char matter because char may be signed.
    if (line.size() == 2 && isCp932LeadByte(static_cast<unsigned char>(line[0]))) {
        const auto t = static_cast<unsigned char>(line[1]);
        return t >= 0x40 && t != 0x7F && t <= 0xFC;
    }
    return false;
}

// Selects both the key table and what a short line does: it is skipped for Main and ends the
// reading for Calendar.
enum class Reader { Main, Calendar };

// Fills s from the file's bytes; returns whether a line had the key ALARM.
bool parseInto(Settings &s, const QByteArray &data, Reader reader)
{
    const KeyTable &table = reader == Reader::Main ? mainKeys() : calendarKeys();
    bool sawAlarm = false;
    const QList<QByteArray> lines = splitLines(data);
    for (const QByteArray &line : lines) {
        if (isShortLine(line)) {
            if (reader == Reader::Calendar)
                break;
            continue;
        }
        // The first "=" divides the line, so a value may hold more of them: "DIAL=A=B" stores
        // "A=B". A byte search cannot hit half of a double-byte character, as trail bytes start at
        // 0x40 and "=" is 0x3D.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArrayView key = QByteArrayView(line).first(eq);
        // Noted ahead of the table lookup, so it tells that the line exists, whatever its value.
        // "ALARM=" without a number therefore counts as seen and reads as 0, not 10.
        if (key == "ALARM")
            sawAlarm = true;
        const auto it = table.constFind(key.toByteArray());
        if (it == table.constEnd())
            continue;
        // Each matching line stores its value, so when a key is repeated the last line read wins.
        it.value()(s, chopTrailingSpaces(QByteArrayView(line).sliced(eq + 1)));
    }
    return sawAlarm;
}

// Has to run after parseInto and after programDirectory is set, because DataDirectory needs
// PATHNUM, DATAPATH and that directory. It also runs when no file was read; PATHNUM is then 0 and
// the data directory is the program directory.
void finishReading(Settings &s)
{
    s.dataDirectory = DataDirectory(s);
    // A SIZE line without a number has stored 0 by now, so it ends as 100 too; 79.9 becomes 100
    // and 80 stays. The negated comparison would also catch a NaN.
    if (!(s.SIZE >= 80))
        s.SIZE = 100;
}

// ---- writing ---------------------------------------------------------

QString num(int v)
{
    return QString::number(v);
}

// Line breaks are replaced after encoding, byte for byte, so a CR LF pair becomes two spaces. No
// double-byte character is harmed, since trail bytes start at 0x40.
QByteArray encodedValue(const QString &value)
{
    QByteArray bytes = toCp932(value);
    for (char &c : bytes) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return bytes;
}

} // namespace

namespace {

// KV.INI as a reader takes it: a file that is there but could not be read,
// or that is far larger than any settings file (see kSmallFileLimit), is
// noted in s and gives no values.
std::optional<QByteArray> readSettingsFile(Settings &s, const QString &path)
{
    FileRead read = readFile(path, kSmallFileLimit);
    if (read.ok())
        return std::move(read.data);
    // Missing while an entry exists at the path covers such cases as a link without a target. That
    // counts as unreadable; a name that is simply absent leaves unreadableFile empty, which lets
    // ReadSettings create the file.
    if (read.status != FileRead::Status::Missing || entryExists(path)) {
        s.unreadableFile = path;
        s.unreadableError
            = read.status == FileRead::Status::Missing ? path + QStringLiteral(": no such file") : read.error;
    }
    return std::nullopt;
}

bool hasAlarmLine(const QByteArray &data)
{
    for (const QByteArray &line : splitLines(data)) {
        if (line.startsWith("ALARM=") && !isShortLine(line))
            return true;
    }
    return false;
}

} // namespace

// programDirectory is set first because finishReading relies on it. The missing ALARM line is
// handled last, once it is known whether the file was absent or unreadable.
Settings ReadSettings(const QString &programDir)
{
    Settings s;
    s.programDirectory = programDir;
    const QString path = resolveFileName(programDir, kIniName);
    const std::optional<QByteArray> data = readSettingsFile(s, path);
    bool sawAlarm = false;
    if (data)
        sawAlarm = parseInto(s, *data, Reader::Main);
    finishReading(s);
    if (!sawAlarm) {
        // Set in memory whatever becomes of the write below, whose result is not looked at.
        s.ALARM = 10;
        // A file that is there but could not be read is left alone: writing
        // "ALARM=10" over it would lose every other setting. The line goes
        // in under the file's lock, into the file as it is then: the other
        // program (or the print program) may be writing its keys meanwhile.
        if (s.unreadableFile.isEmpty()) {
            RewriteOptions options;
            options.maxBytes = kSmallFileLimit;
            rewriteFile(
                path,
                [](const QByteArray &now) -> std::optional<QByteArray> {
                    // Asked again on the bytes handed to this callback: the other program may have
                    // added the line since the first read, and a second one must not follow.
                    if (hasAlarmLine(now))
                        return std::nullopt;
                    QByteArray out = now;
                    // Without its own line end, a last line "TEL=HOME" would run on into
                    // "TEL=HOMEALARM=10". A lone CR is accepted as a line end, as splitLines reads
                    // such files too.
                    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
                        out.append("\r\n");
                    out.append("ALARM=10\r\n");
                    return out;
                },
                nullptr, options);
        }
    }
    return s;
}

// The result of parseInto is dropped: a missing ALARM line means nothing here, and ALARM stays 0.
Settings ReadCalendarSettings(const QString &programDir)
{
    Settings s;
    s.programDirectory = programDir;
    const QString path = resolveFileName(programDir, kIniName);
    if (const std::optional<QByteArray> data = readSettingsFile(s, path))
        parseInto(s, *data, Reader::Calendar);
    finishReading(s);
    return s;
}

// The colon must be followed by a slash, a backslash or the end, so "D:DATA" does not match and is
// treated as a relative path.
bool isDriveLetterPath(const QString &path)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    return re.match(path).hasMatch();
}

// An empty result means that the path names no usable directory, and the caller falls back.
// Nothing here checks that the directory exists.
QString ResolveDataPath(const QString &programDir, const QString &path)
{
    if (path.trimmed().isEmpty() || isDriveLetterPath(path))
        return QString();
    // With an empty programDir there is nothing to join to, so a relative path comes back
    // unchanged.
    if (QDir::isAbsolutePath(path) || programDir.isEmpty())
        return path;
    // cleanPath folds the dots: "../data" under "/opt/kv" gives "/opt/data".
    return QDir::cleanPath(QDir(programDir).absoluteFilePath(path));
}

QString DataDirectory(const Settings &settings)
{
    // PATHNUM counts from 1, so 3 picks DATAPATH[2]. The range test guards the index, since any
    // 16-bit number can come from the file; 0 or 9 leads to the program directory.
    if (settings.PATHNUM >= 1 && settings.PATHNUM <= 8) {
        const QString p = ResolveDataPath(settings.programDirectory,
                                          settings.DATAPATH[static_cast<std::size_t>(settings.PATHNUM - 1)]);
        if (!p.isEmpty())
            return p;
    }
    return settings.programDirectory;
}

namespace {
// Works on bytes alone and touches no file, so rewriteFile can call it with what the file holds at
// that moment. It returns a text in every case, even when no line has changed.
std::optional<QByteArray> rewrittenSettings(const QByteArray &data, const QList<std::pair<QByteArray, QString>> &values,
                                            RewriteStyle style, const QList<QByteArray> &addWhenMissing)
{
    // The new lines are built whole, key included. If values names a key twice, the later value
    // replaces the earlier one.
    QHash<QByteArray, QByteArray> replacements;
    for (const auto &[key, value] : values)
        replacements.insert(key, key + '=' + encodedValue(value));

    // A line begins with "KEY=" exactly when the text ahead of its first
    // "=" is KEY, since no key holds "=": one lookup per line.
    QList<QByteArray> lines = splitLines(data);
    QList<QByteArray> found;
    // The loop goes on after a match, so repeated lines of one key all get the same new value.
    for (QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const auto it = replacements.constFind(line.first(eq));
        if (it != replacements.constEnd()) {
            if (!addWhenMissing.isEmpty())
                found.append(line.first(eq));
            line = it.value();
        }
    }
    if (!addWhenMissing.isEmpty()) {
        // After the last line that is not empty: the calendar program's
        // reader stops at the first empty line.
        qsizetype at = lines.size();
        // With the lines A, B and an empty one, at goes from 3 to 2 and the new line lands between
        // B and the empty line. In a file of empty lines alone it reaches 0.
        while (at > 0 && lines[at - 1].isEmpty())
            --at;
        // Moving at along keeps the added lines in the order of addWhenMissing. A key listed there
        // without an entry in values is passed over, as there is no value to write.
        for (const QByteArray &key : addWhenMissing) {
            if (!found.contains(key) && replacements.contains(key))
                lines.insert(at++, replacements.value(key));
        }
    }

    QByteArray text = joinLinesCrLf(lines);
    switch (style) {
    case RewriteStyle::Exit:
        // A text ending "A", CR LF, CR LF loses one pair and gets it back, so repeated exits do
        // not make the file grow; one ending in a single CR LF gains a second.
        if (text.endsWith("\r\n\r\n"))
            text.chop(2);
        text.append("\r\n");
        break;
    case RewriteStyle::Options:
        // A text that already ends in CR LF comes out unchanged; the step matters when it does
        // not, as with an empty text.
        if (text.endsWith("\r\n"))
            text.chop(2);
        text.append("\r\n");
        break;
    case RewriteStyle::Holiday:
        break;
    }
    return text;
}
} // namespace

bool RewriteSettings(const QString &programDir, const QList<std::pair<QByteArray, QString>> &values, RewriteStyle style,
                     const QList<QByteArray> &addWhenMissing, QString *error)
{
    const QString path = resolveFileName(programDir, kIniName);
    // Both programs rewrite KV.INI at their exit: the read and the rewrite
    // go together, or one program's keys could vanish under the other's.
    RewriteOptions options;
    options.maxBytes = kSmallFileLimit;
    // Replacing lines needs lines to replace: a missing file makes the save fail instead of
    // leaving a new file without the settings.
    options.createWhenMissing = false;
    if (style == RewriteStyle::Holiday)
        options.scratchName = kScratchName;
    return rewriteFile(
        path, [&](const QByteArray &data) { return rewrittenSettings(data, values, style, addWhenMissing); }, error,
        options);
}

// When the window is not in its normal state, LEFT and TOP are left out of the list, so the file
// keeps the position saved before. A key whose line is absent from the file is not saved, since no
// addWhenMissing list is passed.
bool SaveSettingsAtExit(const Settings &s, bool windowNormal, QString *error)
{
    QList<std::pair<QByteArray, QString>> v;
    if (windowNormal) {
        v.append({"LEFT", num(s.LEFT)});
        v.append({"TOP", num(s.TOP)});
    }
    v.append({"DIALLEFT", num(s.DIALLEFT)});
    v.append({"DIALTOP", num(s.DIALTOP)});
    v.append({"FIELDOPTION", num(s.FIELDOPTION)});
    v.append({"TEL", s.TEL});
    return RewriteSettings(s.programDirectory, v, RewriteStyle::Exit, {}, error);
}

bool SaveCalendarSettingsAtExit(const Settings &s, bool windowNormal, QString *error)
{
    if (!windowNormal)
        return true;
    // plainDecimal writes FSIZE3 in a form that leadingNumber reads back, 10.5 as "10.5". The
    // other four are whole numbers.
    const QList<std::pair<QByteArray, QString>> v = {
        {"CALTOP", num(s.CALTOP)},       {"CALLEFT", num(s.CALLEFT)},        {"CALWIDTH", num(s.CALWIDTH)},
        {"CALHEIGHT", num(s.CALHEIGHT)}, {"FSIZE3", plainDecimal(s.FSIZE3)},
    };
    return RewriteSettings(s.programDirectory, v, RewriteStyle::Exit, {}, error);
}

// Keys that the dialog stores by other routes, such as YASUMI and HOLIDAYRULES, are not in the
// list, so their lines pass through untouched. No error text is asked for; the caller learns just
// success or failure.
bool SaveOptionsSettings(const Settings &s)
{
    QList<std::pair<QByteArray, QString>> v;
    for (std::size_t i = 0; i < s.DATAPATH.size(); ++i)
        v.append({numberedKey("DATAPATH", i), s.DATAPATH[i]});
    v.append({"PATHNUM", num(s.PATHNUM)});
    v.append({"FONT", s.FONT});
    v.append({"FSIZE1", num(s.FSIZE1)});
    v.append({"FSIZE2", num(s.FSIZE2)});
    // For settings that came from a reader this is the value finishReading settled, so "SIZE=50"
    // in the file turns into "SIZE=100" at the first save.
    v.append({"SIZE", plainDecimal(s.SIZE)});
    v.append({"WINSTATE", num(s.WINSTATE)});
    v.append({"INFOSW", num(s.INFOSW)});
    v.append({"ALARM", num(s.ALARM)});
    for (std::size_t i = 0; i < s.FIELDNAME.size(); ++i)
        v.append({numberedKey("FIELDNAME", i), s.FIELDNAME[i]});
    v.append({"GROUP", s.GROUP});
    for (std::size_t i = 0; i < s.GROUPNAME.size(); ++i)
        v.append({numberedKey("GROUP", i), s.GROUPNAME[i]});
    v.append({"ADRSKEY", num(s.ADRSKEY)});
    v.append({"TEL", s.TEL});
    v.append({"COMPORT", num(s.COMPORT)});
    v.append({"DIAL", s.DIAL});
    v.append({"AT0W", s.AT0W});
    v.append({"MODEMCMD", s.MODEMCMD});
    v.append({"IMEMODE", num(s.IMEMODE)});
    for (std::size_t i = 0; i < s.IME.size(); ++i)
        v.append({numberedKey("IME", i), s.IME[i]});
    v.append({"DIARYPW", num(s.DIARYPW)});
    return RewriteSettings(s.programDirectory, v, RewriteStyle::Options);
}

// With no YASUMI line in the file the rewrite still succeeds, but the value is not stored.
bool SaveHolidaySetting(const Settings &s)
{
    return RewriteSettings(s.programDirectory, {{"YASUMI", s.YASUMI}}, RewriteStyle::Holiday);
}

// The key is named twice: in values for its text and in addWhenMissing so that a file without the
// line gains it.
bool SaveHolidayRulesSetting(const Settings &s)
{
    return RewriteSettings(s.programDirectory, {{"HOLIDAYRULES", num(s.HOLIDAYRULES)}}, RewriteStyle::Holiday,
                           {"HOLIDAYRULES"});
}

// Reads the file anew at each call and keeps nothing. The first matching line wins here, where
// parseInto lets the last one win. An empty result can mean no file, no key or an empty value.
QString ReadSettingValue(const QString &programDir, const QByteArray &key)
{
    const FileRead data = readFile(resolveFileName(programDir, kIniName), kSmallFileLimit);
    if (!data.ok())
        return QString();
    for (const QByteArray &line : splitLines(data.data)) {
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && QByteArrayView(line).first(eq) == key)
            return fromCp932(chopTrailingSpaces(QByteArrayView(line).sliced(eq + 1)));
    }
    return QString();
}

bool WriteSettingValue(const QString &programDir, const QByteArray &key, const QString &value, QString *error)
{
    // Under the lock, into the file as it is now: kivora's exit rewrite,
    // mesira's and another single-key writer change their own keys at the
    // same moment.
    const QString path = resolveFileName(programDir, kIniName);
    // QFileInfo::exists follows links while entryExists sees the entry itself, so the two disagree
    // for a link whose target is gone.
    if (entryExists(path) && !QFileInfo::exists(path)) {
        setError(error, path + QStringLiteral(": a link that leads nowhere"));
        return false; // never created through a dangling link
    }
    const QByteArray newLine = key + '=' + encodedValue(value);
    RewriteOptions options;
    options.maxBytes = kSmallFileLimit;
    return rewriteFile(
        path,
        [&](const QByteArray &data) -> std::optional<QByteArray> {
            QList<QByteArray> lines = splitLines(data);
            bool found = false;
            // Stays -1 when there is no long line, so the insertion at lastLong + 1 puts the new
            // line first. With "FONT=x" and an empty line it is 0, and the new line goes between
            // them.
            qsizetype lastLong = -1;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                QByteArray &line = lines[i];
                if (!isShortLine(line))
                    lastLong = i;
                const qsizetype eq = line.indexOf('=');
                if (eq >= 0 && QByteArrayView(line).first(eq) == key) {
                    // The search does not stop here: repeated lines must all change, or a reader
                    // that takes the last one would see an old value.
                    line = newLine;
                    found = true;
                }
            }
            if (!found)
                lines.insert(lastLong + 1, newLine);
            return joinLinesCrLf(lines);
        },
        error, options);
}

} // namespace kv
