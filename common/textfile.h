#pragma once
// Line-oriented text files and whole-file rewrites.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kv {

// Size bounds of the whole-file reads, by kind of file. A file over its
// bound is never loaded (a 1 GB file of any kind would take several times
// its size in memory) and never written over.
//  - KV.INI, LIST.DAT, syuku.dat: a few kilobytes as the programs write
//    them; 16 MB is thousands of times that (a settings file grown by
//    other tools' lines still loads) and keeps memory to tens of MB.
inline constexpr qint64 kSmallFileLimit = qint64(16) << 20;
//  - TODO.TXT, the memo pads, help.TXT, diary months, LIST.TMP: texts a
//    person types; 64 MB is more than anyone types in a lifetime, yet still
//    loads in a moment.
inline constexpr qint64 kTextFileLimit = qint64(64) << 20;

// The outcome of a bounded read.
struct FileRead
{
    enum class Status {
        Ok, // data holds the whole file
        Missing, // no file of that name (a writer takes it as empty)
        Failed, // there, but it could not be read (EIO, EACCES, a folder)
        TooLarge, // over the bound: not read
    };
    Status status = Status::Missing;
    QByteArray data;
    QString error; // why, for Failed and TooLarge: the path and the reason

    bool ok() const { return status == Status::Ok; }
    // Ok or Missing: what a writer may start from (a missing file is empty).
    bool usable() const { return status == Status::Ok || status == Status::Missing; }
};

// Reads the whole file when it is at most maxBytes long, in one pass. A
// link is followed unless followLinks is false (then a link reads as
// Failed).
FileRead readFile(const QString &path, qint64 maxBytes, bool followLinks = true);

// The whole file in one read; nullopt when it is missing or unreadable.
std::optional<QByteArray> readWholeFile(const QString &path);

// Splits bytes into lines. A line ends at CR LF, at a lone LF or at a lone
// CR; the terminator is not part of the line. A last line without a
// terminator is kept; an empty text gives no lines.
QList<QByteArray> splitLines(const QByteArray &bytes);
// The same lines as views into bytes, which must outlive them: no line is
// copied.
QList<QByteArrayView> splitLineViews(QByteArrayView bytes);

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

// Whether the file at path (a link followed) holds something that does
// not begin with signature (after a UTF-8 byte-order mark and blanks,
// letters compared without regard to case). An export refuses to replace
// such a file: it is no earlier export but, say, the address book named by
// mistake. False for a file that is missing, empty or cannot be read (the
// write then says what is wrong).
bool holdsSomethingElse(const QString &path, QByteArrayView signature);

// The same, but a link standing at path is itself replaced by the new file
// instead of being followed: for a file that nobody else should be able to
// redirect (LIST.TMP, which another user's link could send elsewhere).
bool writeFileReplacingLink(const QString &path, const QByteArray &data, QString *error = nullptr);

// The same through a scratch file whose name the program gives (KV.TMP,
// KVADRS.TMP). Only the scratch path's file name counts: the scratch file
// is made beside the real file (when path is a link, in the link target's
// folder). It is created new, never through a link and never by reusing a
// file that stands there: one left from an earlier crash (or a link put
// there) is removed first, unless a running writer is still writing it,
// which makes this write fail rather than touch it.
bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error = nullptr);

// The same with a last step between the complete scratch file and the
// rename (a check that the target is still what the data was made from, a
// backup of it): when beforeReplace returns false, the scratch file is
// removed, the target stays as it was and false is returned.
bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data, QString *error,
                         const std::function<bool(QString *error)> &beforeReplace);

// The read-change-write of a whole file that others write too (another
// copy of the program, the other program, a sync). Under the file's lock,
// the file is read as it is now, change() makes the new contents from it,
// and they replace the file as writeFileAtomic does. So a copy read
// earlier (when a window opened) is never written back over what was
// written since, and a file that could not be read is never replaced:
//  - a missing file counts as empty (the lock creates it, 0600) unless
//    options.createWhenMissing is false, which makes it an error;
//  - a file that cannot be read (EIO, EACCES) or is over options.maxBytes
//    gives false with the reason, and stays as it is;
//  - change returns the new bytes, or nullopt to leave the file as it is
//    (true is returned then);
//  - options.scratchName: write through that fixed scratch name
//    (writeFileViaScratch) instead of a unique temporary file;
//  - options.backup: the path of a backup that takes the old file (see
//    makeBackup) just before the new one replaces it.
struct RewriteOptions
{
    qint64 maxBytes = kTextFileLimit;
    bool createWhenMissing = true;
    QString scratchName;
    QString backup;
};
using FileChange = std::function<std::optional<QByteArray>(const QByteArray &current)>;
bool rewriteFile(const QString &path, const FileChange &change, QString *error = nullptr,
                 const RewriteOptions &options = {});

// Removes the temporary files that killed writers left in dir: the unique
// ones (".NAME.XXXXXX" beside a file NAME, for a NAME that matches one of
// targetPatterns, wildcards without regard to letter case: a user's own
// ".notes.backup" is no temporary of ours) and the fixed scratch names
// given (KV.TMP, YOTEI.TMP). One is removed only when no running writer
// owns it: a writer holds a lock on its temporary file while it writes it,
// and on the target file (where it takes one) across the rewrite; a
// temporary whose lock, or whose target's lock, is held stays. Returns
// how many were removed.
int removeStaleTemporaries(const QString &dir, const QStringList &targetPatterns, const QStringList &scratchNames = {});

// Tests of the readers' error paths: makes every later read of path (by
// readFile and readWholeFile) fail with the errno given, as a failing disk
// or a file the user may not read would; 0 ends it.
void setReadFaultForTesting(const QString &path, int error);

} // namespace kv
