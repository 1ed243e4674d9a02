#pragma once
// Starting the other programs (mesira, alarm, kivora, the print program)
// by the names the programs use for them: "MESIRA.EXE", "MESIRA",
// "Alarm.exe", "KIVORA", "PRINT.EXE".

#include <QString>
#include <QStringList>

namespace kv {

// The full path of an executable file named name: first beside the running
// executable, then in the install's libexec/kivora, then in each directory
// of PATH in order. The name matches
// without regard to letter case and with or without ".exe" ("MESIRA.EXE"
// finds mesira). A name with a directory part is looked up in that
// directory only. Empty and relative PATH entries are skipped, so the
// current directory never supplies a program. Empty when nothing matches.
// With OursOnly, PATH is not searched: the print program, whose name
// other packages use for programs of their own (Debian's mailcap "print").
enum class ProgramSearch { IncludingPath, OursOnly };
QString FindProgram(const QString &name, ProgramSearch search = ProgramSearch::IncludingPath);

// Starts the program found by FindProgram with the arguments as they stand
// (no shell, no splitting, no expansion), detached: the caller neither
// waits for it nor hears from it again. False when the program is not
// found or could not be started.
bool StartProgram(const QString &name, const QStringList &args = {},
                  ProgramSearch search = ProgramSearch::IncludingPath);

// How many programs StartProgram has started in this process. For tests
// that must know when every start has been noted by the started program,
// instead of waiting a while for one more.
int startedProgramCount();

// The directory searched before PATH. Empty (the default) means the
// directory of the running executable. For tests.
void setProgramBesideDirectory(const QString &dir);
QString programBesideDirectory();

} // namespace kv
