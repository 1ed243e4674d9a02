#pragma once
// Where the programs find their files.

#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

// The file called name inside dir, matched without regard to letter case
// (KV.INI or kv.ini): the existing file's path, or dir/name when there is
// none, so that a writer creates it under the program's own spelling.
QString resolveFileName(const QString &dir, const QString &name);
// Each of names inside dir as resolveFileName finds it, from one reading
// of the folder (for several files of one folder, some perhaps missing),
// and whether it is there; nullopt when dir cannot be read as a folder.
struct FolderEntry
{
    QString path;
    bool exists = false;
};
std::optional<QList<FolderEntry>> findInFolder(const QString &dir, const QStringList &names);

// True when the folder holds an entry of that path: a file, a folder or a
// symbolic link, even one that leads nowhere or in a loop (QFileInfo's
// exists() follows the link and says no).
bool entryExists(const QString &path);

// Joins a directory and a file name with one separator.
QString joinPath(const QString &dir, const QString &name);

// A directory path as written in KV.INI: "\" taken as "/", one trailing
// separator removed (a lone "/" stays).
QString normalizeDirectoryPath(const QString &path);

// The files that ship in the program directory.
QStringList shippedFileNames();

// The program directory: the executable's own directory when it holds a
// KV.INI (portable mode; a KV.INI that is a broken link counts too: it is
// that directory's settings file that cannot be read), else the per-user directory
// $XDG_DATA_HOME/kivora, seeded on first use from the installed
// share/kivora. Resolved once per process.
QString programDirectory();
// The same directory's path, without creating or seeding anything: what a
// second copy that is about to end may look at.
QString programDirectoryPath();

// Tests and tools point the programs at another program directory.
void setProgramDirectory(const QString &dir);

// Copies every shipped file that is missing in target from source, each
// 0600 (KV.INI comes to hold the sender's name and address). Returns false
// when target cannot be created.
bool seedProgramDirectory(const QString &target, const QString &source);

// Creates dir 0700 (its missing parents as usual): the per-user folder and
// DIARY hold an address book and a diary. An existing folder keeps the
// mode it has. False when it cannot be created.
bool makePrivateDirectory(const QString &dir);

// At the start of a program: removes the temporary files that killed
// writers left in the program directory, the data directory and its DIARY
// folder (see removeStaleTemporaries). Returns how many were removed.
int removeStaleTemporariesAtStart(const QString &programDir, const QString &dataDir);

} // namespace kv
