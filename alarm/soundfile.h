#pragma once
// The alarm player's sound file and repeat limit: rules that need no window.

#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

// The sound file name formed from the player's own path: the part after the
// last ".", ":" or directory separator is replaced by ".WAV" when that mark
// is a "."; otherwise ".WAV" is appended to the whole name. Works on
// characters, never on bytes, so a double-byte character whose second byte
// looks like a separator in Shift-JIS (表, ソ) is never split.
// "/opt/kv/alarm" -> "/opt/kv/alarm.WAV", "/opt/kv/Alarm.exe" ->
// "/opt/kv/Alarm.WAV".
QString soundFileNameFor(const QString &programPath);

// The existing file in path's directory whose name equals path's file name
// without regard to letter case (ALARM.WAV for alarm.WAV); std::nullopt
// when there is none.
std::optional<QString> findFileIgnoringCase(const QString &path);

// Where the player looks for its sound file, in order: beside the program
// (the only place on a portable install); then, for an installed program
// whose directory holds no sound file, the user's program directory
// ($XDG_DATA_HOME/kivora, where the main program keeps its shipped files)
// and the install's share/kivora.
QStringList soundFileCandidates(const QString &programPath);

// The sound file to open: the first candidate that exists, matched without
// regard to letter case; std::nullopt when none exists.
std::optional<QString> locateSoundFile(const QString &programPath);

// The repeat limit from the command line (the arguments after the program
// path). Without an argument it is 3. The first argument must be a decimal
// count from 0 to 65535; anything else leaves the limit 0 and gives the
// conversion error naming the argument.
struct RepeatLimit
{
    quint16 value = 3;
    QString error; // empty when the argument was read
};
RepeatLimit repeatLimitFromArguments(const QStringList &arguments);

} // namespace kv
