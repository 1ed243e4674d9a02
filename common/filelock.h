#pragma once
// Serializes the writers of one shared file across processes.
//
// kivora's panels, mesira and the import all write the same YOTEI.DAT,
// KVADR.DAT, TODO.TXT, memo pads and diary month files. A writer first finds
// its position (the record count, the day's record, the line to replace)
// and then writes; two writers doing that at once both find the same
// position and the second overwrites the first. Every writer therefore holds
// a FileLock on the file across "find the position, write":
//
//     kv::FileLock lock(path);
//     if (!lock.isLocked())
//         return fail(lock.errorString());
//     ... read the file, decide, write (positioned write or writeFileAtomic) ...
//     // released when lock goes out of scope
//
// The record files (KVADR.DAT, YOTEI.DAT) take RecordFileLock
// (common/recordjournal.h) instead: the same lock, which also completes an
// overwrite that a killed writer left unfinished before the holder reads.
//
// What is locked: the data file itself (its symbolic link followed), with
// flock(LOCK_EX). No lock file is made, so a data folder holds exactly the
// files it held before. A missing file is created empty (0600) to be
// locked, as the writer would create it anyway; lock a file you are about
// to write, not one you only read.
//
// Why flock and not fcntl: an fcntl lock belongs to the process and is
// dropped as soon as the process closes ANY descriptor of the file, which
// every reader here does all the time (readWholeFile, a snapshot); a flock
// lock belongs to the one open descriptor and holds until it is released.
// The kernel drops it when the process dies, so a crash never leaves the
// file locked.
//
// A whole-file rewrite (writeFileAtomic) renames a new file over the old
// one. A writer that waited for the lock on the old file would then hold a
// lock on a file nobody reads any more; so after taking the lock, FileLock
// checks that the path still names the file it locked, and starts again on
// the new one when it does not. Make the atomic rewrite the last write of
// a locked section: after it, the lock is on the replaced file.
//
// In one process the lock is re-entrant for the thread that holds it: a
// batch writer may hold the lock across a whole batch while each write of
// the batch (WriteDay, AppendRecord) takes it again. Another thread of the
// same process waits like another process does.
//
// The lock is advisory. A program that does not take it (an older version,
// a Windows program on a shared folder) is not stopped by it: it is no
// worse off than before, and two writers that both take it never lose an
// append or overwrite each other's record.

#include <QString>

namespace kv {

class FileLock
{
public:
    // How long a writer waits for another one before it gives up: every
    // locked section is a few milliseconds, so this only runs out when the
    // other program hangs (or is stopped) while holding the lock.
    static constexpr int kDefaultTimeoutMs = 10000;

    // Takes the exclusive lock on the file at path, waiting up to
    // timeoutMs for another holder to release it.
    explicit FileLock(const QString &path, int timeoutMs = kDefaultTimeoutMs);
    ~FileLock();

    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool isLocked() const { return m_entry != nullptr; }
    explicit operator bool() const { return isLocked(); }
    // Why the lock was not taken (the file could not be opened, the wait
    // ran out); empty when it is held.
    QString errorString() const { return m_error; }

    // Releases the lock early (the destructor does it otherwise).
    void unlock();

    // How many times, in this process, a waiter found the file held by
    // another and tried again: what a test waits on to know that a waiter
    // is really waiting.
    static quint64 busyRetries();

    struct Entry;

private:
    Entry *m_entry = nullptr;
    QString m_error;
};

} // namespace kv
