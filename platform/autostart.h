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

// The program a login entry starts: the running executable. Tests set a
// stand-in (an empty string returns to the running executable).
QString AutostartProgram();
void setAutostartProgramForTests(const QString &program);

// The entry's text for the executable at program (an absolute path).
QByteArray AutostartEntry(const QString &program);

// True when program lies inside a CMake build tree (a folder above it holds
// CMakeCache.txt): the programs `make run` installs into build/run and the
// build's own program folder. A login entry never points there, since the
// next `make clean` or a fresh build deletes what it would start.
bool IsInBuildTree(const QString &program);

// Writes the entry when it is missing or starts another program; true when
// the entry stands as it should afterwards. Refused (false, with the
// reason) for a program inside a build tree.
bool EnsureAutostartEntry(const QString &program, QString *error = nullptr);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry(QString *error = nullptr);
bool AutostartEntryExists();

// The program the entry there starts (its Exec's first argument, read by
// the desktop entry rules); empty when there is no entry.
QString AutostartEntryProgram();
// Removes an entry whose program no longer exists (a deleted build, an
// uninstalled copy) or lies in a build tree; true when it removed one.
bool RemoveDanglingAutostartEntry();

} // namespace kv
