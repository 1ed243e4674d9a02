#pragma once
// KV.INI: the settings file that kivora and mesira share in the program
// directory. Each program reads it once at start and, at exit (and when the
// options dialog is confirmed), rewrites only the lines it owns, keeping
// every other line byte for byte.

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace kv {

// The values of KV.INI in memory, one member per key, named as the key.
// A key missing from the file leaves its member empty or 0; SIZE counts as
// 100 when missing or below 80, and the main program's reader sets ALARM to
// 10 (and adds the line) when the file has no ALARM line.
struct Settings
{
    std::array<QString, 8> DATAPATH; // DATAPATH1..DATAPATH8, "/" separators, no trailing one
    int PATHNUM = 0; // 16-bit; which DATAPATH is the data directory
    QString YASUMI; // 7 x "0"/"1", Sunday first; "0" = day off
    QString FONT;
    int FSIZE1 = 0; // 16-bit points: day memo, lists, memo printing
    int FSIZE2 = 0; // 16-bit points: weekly day boxes
    double SIZE = 100; // percent scale of the main window
    int WINSTATE = 0; // 16-bit: 0 address list, 1 minimized, 2 monthly panel
    qint32 LEFT = 0; // twips
    qint32 TOP = 0; // twips
    int INFOSW = 0; // 16-bit
    int ALARM = 0; // 16-bit minutes of early warning
    std::array<QString, 5> FIELDNAME; // FIELDNAME1..FIELDNAME5
    int FIELDOPTION = 0; // 16-bit
    QString GROUP; // 6 x "0"/"1"
    std::array<QString, 6> GROUPNAME; // keys GROUP1..GROUP6
    int ADRSKEY = 0; // 16-bit: 1, 2, 3
    QString TEL; // "HOME", "OFFICE", "HANDY"
    int COMPORT = 0; // 16-bit: 1..4
    QString DIAL; // "TONE" or "PALSE"
    QString AT0W; // "TRUE" or "FALSE"
    QString MODEMCMD;
    qint32 DIALLEFT = 0; // twips
    qint32 DIALTOP = 0; // twips
    int IMEMODE = 0; // 16-bit
    std::array<QString, 5> IME; // IME1..IME5: "ON" or "OFF"
    int DIARYPW = 0; // 16-bit
    QString EXENAME; // read and kept
    std::array<QString, 4> COMDEVICE; // COMDEVICE1..4: device of serial port n (read only)
    // 1: the address CSV import also reads UTF-8 and UTF-16 files and "" as
    // one quote, and the export quotes values holding commas, quotes or
    // leading blanks (RFC 4180). Missing or 0: CP932 only, never quoted.
    int CSVMODERN = 0; // 16-bit, read only
    // 1: postal codes keep all seven digits (the seventh in room of the
    // groups field that readers of the designed layout skip, see
    // AddressRecord::postalCode): the editor, the CSV import and export
    // take and give "100-0001". Missing or 0: the six-byte zip fields alone.
    int ZIP7 = 0; // 16-bit, read only
    // 1 (with ZIP7=1): the address editor fills 住所-1 from a seven-digit
    // postal code and looks up the code of an address (POSTAL.DAT).
    // Missing or 0: no look-up.
    int ZIPLOOKUP = 0; // 16-bit, read only
    // 1: the schedule views mark Japan's national holidays by the law's
    // rules beside syuku.dat's own days; missing or 0: syuku.dat alone.
    int HOLIDAYRULES = 0; // 16-bit, read by both programs, never written
    // 1: the schedule views (and mesira's month print) show each day's 六曜;
    // 2: the 六曜 and the old-calendar date. Missing or 0: neither.
    int ROKUYO = 0; // 16-bit, read by both programs
    int SOFTPHONE = 0; // 16-bit, read only: 1 hands DIAL's number to the desktop's tel: handler
    // 1: every alarm and early warning is also sent to the desktop's
    // notification service. Missing or 0: the alarm window alone.
    int NOTIFY = 0; // 16-bit
    // 1: a tray icon while kivora runs (next alarm, a small menu).
    int TRAYICON = 0; // 16-bit
    // 1 (with the tray icon shown): the window's close button hides the
    // window to the tray. Missing or 0: closing the window ends the program.
    int CLOSETOTRAY = 0; // 16-bit
    // 1: kivora keeps the desktop's autostart entry that starts it
    // minimized at login (written at start when missing). Missing or 0:
    // the entry is left alone (the options dialog removes it when the user
    // turns the choice off).
    int AUTOSTART = 0; // 16-bit
    // 1: an installed kivora (not one run from a build tree) asks once, at
    // its next start, whether to start at login, stores the answer in
    // AUTOSTART and sets this key to 0. Missing or 0: no question.
    int AUTOSTARTASK = 0; // 16-bit
    // 1: Esc closes the side panel that holds the focus (when the focus is
    // not in a text box, which keeps its own Esc). Missing or 0: Esc acts
    // only on the address list, as designed.
    int ESCCLOSE = 0; // 16-bit, read only
    // 1: the CSV window also exchanges addresses as vCard and the schedule
    // as iCalendar with other address books and calendars. Missing or 0:
    // the window as designed (the command-line exchange works either way).
    int VCARDICAL = 0; // 16-bit, read only

    // The calendar program's own keys.
    int CALLEFT = 0; // 16-bit twips
    int CALTOP = 0; // 16-bit twips
    int CALWIDTH = 0; // 16-bit twips
    int CALHEIGHT = 0; // 16-bit twips
    double FSIZE3 = 0; // points
    QString CALCAPTION;

    QString programDirectory; // the directory KV.INI was read from
    QString dataDirectory; // DataDirectory() at the time of reading
    // KV.INI is there (as a file, a folder or a link) but could not be read:
    // its path. The values are the defaults and the file is never written
    // over; the program says so once.
    QString unreadableFile;
    QString unreadableError; // why (the path and the reason), for the message
};

// The main program's reader. Lines shorter than 2 characters and lines
// without "=" are skipped; the key is the text ahead of the first "=" and
// is compared exactly; the value loses its trailing spaces. Numbers are the
// number at the start of the value (blanks, sign, digits, fraction,
// exponent; no number gives 0), rounded half to even to the key's width;
// a number outside the width (or not finite) reads as 0, as a value without
// a number does. DATAPATHn are normalised (see normalizeDirectoryPath).
// When no line has the key ALARM, ALARM is 10 and "ALARM=10" CR LF is
// added at the end of the file (after a line end of its own when the last
// line has none; the file is created when missing). A file that exists but
// cannot be read is never written. Errors are not reported.
Settings ReadSettings(const QString &programDir);

// The calendar program's reader: DATAPATH1..8, PATHNUM, FONT, YASUMI and
// its own keys, read as ReadSettings does, but the reading ends at the
// first line shorter than 2 characters. It never writes the file.
Settings ReadCalendarSettings(const QString &programDir);

// The data directory: DATAPATHn when PATHNUM is n in 1..8 and that path is
// not blank, otherwise the program directory. A relative path is taken from
// the program directory, never from the folder the program was started
// in; a path with a drive letter (D:\DATA, from a file written on
// Windows), which names no folder here, counts as blank.
QString DataDirectory(const Settings &settings);

// A DATAPATH value as the directory it names (see DataDirectory); empty
// for a blank path or one with a drive letter.
QString ResolveDataPath(const QString &programDir, const QString &path);

// D:\..., D:/... or D: alone.
bool isDriveLetterPath(const QString &path);

// How a rewrite ends the file.
enum class RewriteStyle {
    // Exit of either program: a text ending in two line ends loses one,
    // then one more CR LF is written, so the file ends with exactly one
    // empty line that never multiplies.
    Exit,
    // Options dialog: a trailing CR LF is removed, then CR LF is written.
    Options,
    // Holiday button: every line followed by CR LF, written to KV.TMP in
    // the program directory, which then takes the place of KV.INI.
    Holiday,
};

// Rewrites KV.INI (found without regard to letter case) in programDir:
// every line that begins with "KEY=" for a key of values becomes
// "KEY=value" (value in CP932; a line break inside it becomes a space so
// that it cannot start a line of its own); every other line is kept byte
// for byte, in order; no line is ever added. Lines may end in CR LF, LF or
// CR; all are written with CR LF. The file is replaced whole, never left
// half written. Returns false, leaving the file as it was, when the file is
// missing or cannot be read or written.
// addWhenMissing: keys of values that get a line of their own when no line
// has them, after the last line that is not empty (only for keys the user
// has just chosen; the designed writers never add a line).
// False, with the reason in error, when the file is missing, locked out,
// unreadable (or far larger than a settings file) or cannot be written (it
// then stays as it was).
bool RewriteSettings(const QString &programDir, const QList<std::pair<QByteArray, QString>> &values, RewriteStyle style,
                     const QList<QByteArray> &addWhenMissing = {}, QString *error = nullptr);

// Main window at exit: LEFT and TOP (only when the window is in its normal
// state), DIALLEFT, DIALTOP, FIELDOPTION, TEL.
bool SaveSettingsAtExit(const Settings &settings, bool windowNormal, QString *error = nullptr);

// Calendar program at exit: CALTOP, CALLEFT, CALWIDTH, CALHEIGHT, FSIZE3,
// only when its window is in its normal state; otherwise the file is left
// untouched and true is returned.
bool SaveCalendarSettingsAtExit(const Settings &settings, bool windowNormal, QString *error = nullptr);

// OK of the options dialog: every key it owns but YASUMI (DATAPATH1..8,
// PATHNUM, FONT, FSIZE1, FSIZE2, SIZE, WINSTATE, INFOSW, ALARM,
// FIELDNAME1..5, GROUP, GROUP1..6, ADRSKEY, TEL, COMPORT, DIAL, AT0W,
// MODEMCMD, IMEMODE, IME1..5, DIARYPW).
bool SaveOptionsSettings(const Settings &settings);

// Holiday button of the options dialog: YASUMI alone, through KV.TMP.
bool SaveHolidaySetting(const Settings &settings);

// The options dialog's choice of the law's holidays: HOLIDAYRULES, its line
// added when the file has none.
bool SaveHolidayRulesSetting(const Settings &settings);

// One key that the structured readers do not know (PRINTER, the printer the
// programs print on): the value of the first line "KEY=...", decoded from
// CP932, trailing spaces removed; empty when the file or the key is missing.
QString ReadSettingValue(const QString &programDir, const QByteArray &key);

// Sets such a key: every line "KEY=..." becomes "KEY=value"; when there is
// none, the line goes in after the last line that is at least 2 characters
// long, ahead of the empty lines that end the file, so that the calendar
// program's reader (which stops at the first short line) still reaches it.
// The file is read again under its lock, so that keys another program
// wrote meanwhile stay; it is created when missing and replaced whole.
// False, with the reason in error, when it cannot be read (or is far
// larger than a settings file) or written: it is then left as it was.
bool WriteSettingValue(const QString &programDir, const QByteArray &key, const QString &value,
                       QString *error = nullptr);

} // namespace kv
