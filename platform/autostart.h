#pragma once
// Starting kivora at login: the desktop's autostart entry
// ($XDG_CONFIG_HOME/autostart/kivora.desktop, ~/.config when unset), which
// starts the program given with --minimized, so that the clock and the
// alarms run from login on without a window in the way.

#include <QByteArray>
#include <QString>

namespace kv {

// The argument the entry starts the program with.
inline constexpr char kMinimizedArgument[] = "--minimized";

QString AutostartEntryPath();

// The entry's text for the executable at program (an absolute path).
QByteArray AutostartEntry(const QString &program);

// Writes the entry when it is missing or starts another program; true when
// the entry stands as it should afterwards.
bool EnsureAutostartEntry(const QString &program, QString *error = nullptr);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry(QString *error = nullptr);
bool AutostartEntryExists();

} // namespace kv
