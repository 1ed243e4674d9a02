#pragma once
// The program's own modules: shared objects with the code of a feature
// that most starts never use (the sync and iCalendar, the modem's serial
// port), opened when the feature is first used so that no start maps
// their libraries. A module is looked for beside the program (the build
// tree) and in the install's lib folder beside bin/, never in the current
// folder or along a search path, and a file that other users may replace
// is not loaded. Its one export is a factory that serves only a caller of
// the same interface and build.

#include <QString>
#include <QStringList>

namespace kv {

struct ModuleFile
{
    const char *fileName; // libkvexchange.so
    const char *factory; // the exported factory's name
    QString what; // the module in messages, followed by its path
};

// The files looked at, in order.
QStringList ModuleCandidates(const char *fileName);

// Calls the module's factory (its address given) with the interface and
// build the caller was made with; the module's object or nullptr.
using ModuleProbe = void *(*)(void *factory);

// Finds, checks and opens the module and returns what probe made of its
// factory; nullptr with a message for the user (the file named) in error
// when the module is missing, refused or of another build. A module that
// served stays loaded to the end of the process.
void *LoadModule(const ModuleFile &file, ModuleProbe probe, QString *error);

} // namespace kv
