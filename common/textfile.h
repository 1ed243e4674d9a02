#pragma once
// Line-oriented text files and whole-file rewrites.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

// The whole file in one read; nullopt when it is missing or unreadable.
std::optional<QByteArray> readWholeFile(const QString &path);

// Splits bytes into lines. A line ends at CR LF, at a lone LF or at a lone
// CR; the terminator is not part of the line. A last line without a
// terminator is kept; an empty text gives no lines.
QList<QByteArray> splitLines(const QByteArray &bytes);

// Each line followed by CR LF.
QByteArray joinLinesCrLf(const QList<QByteArray> &lines);

// The file a path names once symbolic links are followed: path itself
// when it is no link (or does not exist); for a link, its target, followed
// through further links, relative targets read from the link's folder. A
// dangling link gives the missing file it points to (a writer creates it
// there). nullopt, with a reason in error, for a loop or more than 40 links.
std::optional<QString> resolveSymbolicLinks(const QString &path, QString *error = nullptr);

// Replaces the file at path with data, so that at every moment the file is
// either the old one or the complete new one:
//  - a link is followed first and its target is replaced (the link stays);
//  - data goes into a temporary file beside the real file, created 0600;
//  - every byte is written and checked, and the file is fsynced;
//  - the temporary file gets the old file's permission bits (and its owner
//    and group where the process may give them) before it is renamed over
//    the old file; then the folder is fsynced;
//  - a new file (none was there) stays 0600: the programs' files are
//    personal.
// Returns false, with the reason in error, and leaves the old file as it
// was (the temporary file removed) when anything fails: a full disk, a
// read-only folder, a path that is a folder, a link loop.
bool writeFileAtomic(const QString &path, const QByteArray &data, QString *error = nullptr);

// The same through a scratch file whose name the program gives (KV.TMP,
// KVADRS.TMP). Only the scratch path's file name counts: the scratch file
// is made beside the real file (when path is a link, in the link target's
// folder). A scratch file left from an earlier crash is replaced.
bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error = nullptr);

// The same with a last step between the complete scratch file and the
// rename (a check that the target is still what the data was made from, a
// backup of it): when beforeReplace returns false, the scratch file is
// removed, the target stays as it was and false is returned.
bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error, const std::function<bool(QString *error)> &beforeReplace);

} // namespace kv
