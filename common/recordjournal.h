#pragma once
// All-or-nothing writes into the record files (KVADR.DAT, YOTEI.DAT).
//
// A record is overwritten in place. A write that crosses a page boundary
// can end between the two pages when the writer is killed (the kernel
// stops a write at a page when a fatal signal is pending), which leaves a
// record half new and half old: a new name over an old memo. So every
// positioned write into a record file goes through writeRecordsAtomically:
//
//   1. the new bytes, the bytes they replace and their positions go into a
//      small journal beside the file, which is synced;
//   2. the records are written in place and the file is synced;
//   3. the journal is removed.
//
// A writer killed in step 2 leaves the journal behind. The next writer
// replays it under the file's lock (RecordFileLock does this as it takes
// the lock), so the records of that write are all new; a journal cut short
// in step 1 is dropped, and then the file was never touched. Several
// records given in one call (the calendar program's save of a month, the
// recurring entries) are one change: after a kill they are all new or all
// old.
//
// Readers: a reader that finds a journal waits for the lock and settles
// it before reading (settleBeforeReading), so that no view shows a torn
// record and no editor opens one (its save would write the torn text back
// as the user's). A reader without a journal pays for one lstat. Where the
// journal cannot be replayed (a read-only folder), the reader reads the
// file as it is and every writer refuses to write until it can be.
//
// A replay checks first that every byte at the journal's positions is
// either the old or the new byte: a file that something else rewrote since
// (a program that takes no lock, a copy put back) is left alone and the
// journal dropped.
//
// The journal is "<file>.journal" (KVADR.DAT.journal, YOTEI.DAT.journal)
// beside the real file (links followed), created 0600 without following
// links. A Windows copy of the data folder ignores it: the programs there
// never open it, and its short name (KVADRD~1.JOU) matches none of their
// names or patterns (*.DAT, *.TXT, *.BAK, *.TMP, *.CSV).
//
// Durability: the journal is synced before the file is touched, and the
// file before the journal goes. On Linux file systems with a journal (ext4,
// xfs, btrfs), syncing a new file also makes its name durable, so no sync of
// the folder is needed; the cost of an overwrite is two small syncs.
//
// An append of several records at once (the vCard and CSV imports, a sync
// that brings many entries) journals only the file's old length and the
// bytes past its last whole record: a writer killed in the middle of it
// leaves the journal, and the next open cuts the file back, so the import
// is in the file whole or not at all (appendRecordsAtomically). One record
// appended alone needs none: a record cut short is no whole record, which
// no reader counts and the next append writes over.
//
// The clean-up replaces YOTEI.DAT and appends to its archive YOTEI.txt:
// appendForReplacement journals that pair, so that after a kill the
// archive holds the block only when YOTEI.DAT was replaced.

#include "common/filelock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace kv {

// The journal of the record file at realPath (links already followed).
QString recordJournalPath(const QString &realPath);

// Bytes to be written at an offset of a record file.
struct RecordWrite
{
    qint64 offset = 0;
    QByteArray bytes;
};

// One positioned write of size bytes at offset, retried on a short write
// and on EINTR. A write that reports 0 bytes is a failure (errno ENOSPC):
// retrying it would never end.
bool writeAllAt(int fd, const char *data, qsizetype size, qint64 offset, QString *error = nullptr);

// The FileLock of a record file, taken with any journal a killed writer left
// settled. Every writer of KVADR.DAT and YOTEI.DAT takes this lock instead
// of a plain FileLock. Not locked (with the reason) when the lock was not
// taken or a journal is pending that cannot be replayed.
class RecordFileLock
{
public:
    explicit RecordFileLock(const QString &path, int timeoutMs = FileLock::kDefaultTimeoutMs);

    bool isLocked() const { return m_error.isEmpty(); }
    explicit operator bool() const { return isLocked(); }
    QString errorString() const { return m_error; }
    // The locked file with links followed: the journal lives beside it.
    const QString &realPath() const { return m_real; }

private:
    QString m_real;
    FileLock m_lock;
    QString m_error;
};

// Writes every piece into the file open for writing as fd, whose real path
// is realPath and whose RecordFileLock the caller holds, all or nothing
// across a kill (see above). On a failure the old bytes are put back and
// false is returned; when even that fails and the file is no longer as it
// was, the journal stays, so that the next open makes the pieces whole: the
// new version then wins, which a torn record never does.
bool writeRecordsAtomically(int fd, const QString &realPath, const QList<RecordWrite> &writes,
                            QString *error = nullptr);

// Appends bytes (whole records) at offset, the end of the file's last whole
// record, into the file open for writing as fd, whose real path is realPath
// and whose RecordFileLock the caller holds, all or nothing across a kill:
// the file's length and what lies past offset (a trailing partial record)
// are journaled first, so that an append of many records at once (an
// import) that a kill ends half way is cut back at the next open, never
// left with the first of its entries. On a failure the file is put back as
// it was and false is returned.
bool appendRecordsAtomically(int fd, const QString &realPath, qint64 offset, QByteArrayView bytes,
                             QString *error = nullptr);

// Replays or drops the journal of the record file at realPath; the caller
// holds the file's lock. True when no journal is pending any more.
bool settleRecordJournal(const QString &realPath, QString *error = nullptr);

// For readers of a record file: when a journal is pending, takes the lock
// and settles it; otherwise nothing but one lstat.
void settleBeforeReading(const QString &path);

// For a whole-file replacement of the record file at realPath by the
// complete file newFile (not yet renamed) that goes with an append to
// another file (the clean-up's archive): journals the pair, then appends
// block to companion and syncs it. After the rename (or the decision not to
// rename), settleRecordJournal ends it: when realPath is not newFile then,
// the append is taken back. A kill at any moment has the same outcome at
// the next open. On a failure the companion is cut back and false returned.
bool appendForReplacement(const QString &realPath, const QString &newFile, const QString &companion,
                          const QByteArray &block, QString *error = nullptr);

} // namespace kv
