#include "common/recordjournal.h"

#include "common/filehelpers.h"
#include "common/textfile.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// Layout (little-endian): "KVJ1", kind (u32), payload length (u64), the
// payload, and a 64-bit FNV-1a checksum of kind, length and payload.
constexpr char kMagic[4] = {'K', 'V', 'J', '1'};
constexpr quint32 kRecordsKind = 1; // positioned writes: offset, old bytes, new bytes
constexpr quint32 kReplacementKind = 2; // a replacement with an append to a companion file
constexpr quint32 kAppendKind = 3; // an append of several records: the old length and tail
constexpr qsizetype kHeaderSize = 16;
// Far above any journal the programs write (a century of recurring entries
// is some 15 MB); a larger file at the name is none of ours.
constexpr qint64 kMaxJournalSize = qint64(64) << 20;

quint64 fnv1a(const char *p, qsizetype n)
{
    quint64 h = 0xCBF29CE484222325ull;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

template<typename T> void put(QByteArray &out, T value)
{
    char b[sizeof(T)];
    qToLittleEndian<T>(value, b);
    out.append(b, sizeof(T));
}

// Reads the payload back in order; every read past the end fails.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    { }
    template<typename T> bool take(T *value)
    {
        if (m_at + qsizetype(sizeof(T)) > m_bytes.size())
            return false;
        *value = qFromLittleEndian<T>(m_bytes.data() + m_at);
        m_at += sizeof(T);
        return true;
    }
    bool take(qsizetype n, QByteArrayView *out)
    {
        if (n < 0 || m_at + n > m_bytes.size())
            return false;
        *out = m_bytes.sliced(m_at, n);
        m_at += n;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

QByteArray frame(quint32 kind, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(kHeaderSize + payload.size() + 8);
    out.append(kMagic, 4);
    put<quint32>(out, kind);
    put<quint64>(out, quint64(payload.size()));
    out.append(payload);
    put<quint64>(out, fnv1a(out.constData() + 4, out.size() - 4));
    return out;
}

// Reads up to size bytes at offset; fewer at the end of the file.
bool readAt(int fd, qint64 offset, qsizetype size, QByteArray *out)
{
    out->resize(size);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    out->truncate(done);
    return true;
}

// Writes the journal (created 0600, never through a link or over another
// file) and syncs it.
bool writeJournal(const QString &realPath, const QByteArray &bytes, QString *error)
{
    const QByteArray path = QFile::encodeName(recordJournalPath(realPath));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, QFile::decodeName(path) + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    const bool ok = writeAllAt(fd, bytes.constData(), bytes.size(), 0) && ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.constData());
        setError(error, QFile::decodeName(path) + QStringLiteral(": ") + errnoText(e));
    }
    return ok;
}

void removeJournal(const QString &realPath)
{
    ::unlink(QFile::encodeName(recordJournalPath(realPath)).constData());
}

struct Identity
{
    quint64 dev = 0;
    quint64 ino = 0;
    bool operator==(const Identity &) const = default;
};

std::optional<Identity> identityOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

// A journal of positioned writes: replays it when every byte at its
// positions is still the old or the new byte.
bool settleRecords(const QString &realPath, Reader &r, QString *error)
{
    struct Piece
    {
        qint64 offset;
        QByteArrayView before;
        QByteArrayView after;
    };
    quint32 count = 0;
    if (!r.take(&count))
        return true;
    QList<Piece> pieces;
    for (quint32 i = 0; i < count; ++i) {
        qint64 offset = 0;
        quint32 length = 0, beforeLength = 0;
        Piece p;
        if (!r.take(&offset) || !r.take(&length) || !r.take(&beforeLength) || beforeLength > length
            || !r.take(qsizetype(beforeLength), &p.before) || !r.take(qsizetype(length), &p.after) || offset < 0)
            return true; // not a journal this program wrote: nothing to replay
        p.offset = offset;
        pieces.append(p);
    }
    if (!r.atEnd())
        return true;

    const QByteArray path = QFile::encodeName(realPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true; // the file is gone, and with it what the journal was for
        setError(error, realPath + QStringLiteral(": an interrupted write cannot be completed: ") + errnoText(errno));
        return false;
    }
    bool matches = true;
    bool complete = true;
    QByteArray now;
    for (const Piece &p : pieces) {
        if (!readAt(fd, p.offset, p.after.size(), &now)) {
            const int e = errno;
            ::close(fd);
            setError(error, realPath + QStringLiteral(": ") + errnoText(e));
            return false;
        }
        if (now.size() < p.before.size()) {
            matches = false;
            break;
        }
        for (qsizetype i = 0; i < now.size() && matches; ++i) {
            if (now[i] != p.after[i] && (i >= p.before.size() || now[i] != p.before[i]))
                matches = false;
        }
        complete = complete && now == p.after;
    }
    bool ok = true;
    if (matches && !complete) {
        for (const Piece &p : pieces) {
            if (!(ok = writeAllAt(fd, p.after.data(), p.after.size(), p.offset, error)))
                break;
        }
        if (ok && ::fdatasync(fd) != 0) {
            setError(error, realPath + QStringLiteral(": ") + errnoText(errno));
            ok = false;
        }
        if (!ok && error)
            *error = realPath + QStringLiteral(": an interrupted write cannot be completed: ") + *error;
    }
    ::close(fd);
    return ok;
}

// A journal of a replacement with an append: when the file is not the new
// file now, the replacement did not happen and the append is taken back.
bool settleReplacement(const QString &realPath, Reader &r, QString *error)
{
    Identity oldFile, newFile, companion;
    qint64 companionSize = 0, blockLength = 0;
    quint32 nameLength = 0;
    QByteArrayView name;
    if (!r.take(&oldFile.dev) || !r.take(&oldFile.ino) || !r.take(&newFile.dev) || !r.take(&newFile.ino)
        || !r.take(&companion.dev) || !r.take(&companion.ino) || !r.take(&companionSize) || !r.take(&blockLength)
        || !r.take(&nameLength) || !r.take(qsizetype(nameLength), &name) || !r.atEnd())
        return true;
    const std::optional<Identity> now = identityOf(realPath);
    if (!now || *now != oldFile)
        return true; // replaced (or by something else): the append stays
    const QByteArray companionPath = name.toByteArray();
    const int fd = ::open(companionPath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st = {};
    bool ok = true;
    // Cut back only the file that was appended to, and only when nothing
    // but (a part of) the block follows its old end.
    if (::fstat(fd, &st) == 0 && Identity{quint64(st.st_dev), quint64(st.st_ino)} == companion
        && st.st_size > companionSize && st.st_size <= companionSize + blockLength) {
        ok = ::ftruncate(fd, off_t(companionSize)) == 0 && ::fdatasync(fd) == 0;
        if (!ok)
            setError(error, QFile::decodeName(companionPath) + QStringLiteral(": ") + errnoText(errno));
    }
    ::close(fd);
    return ok;
}

// Cuts the file back to where it was before an append. Only the file that
// was appended to, and only when it is no longer than the append made it:
// anything else at the name was written since by something that took no
// lock, and is left alone.
bool undoAppend(int fd, const QString &realPath, qint64 offset, qint64 length, QByteArrayView tail, QString *error)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        setError(error, realPath + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    const qint64 size = qint64(st.st_size);
    if (size < offset || size > offset + std::max<qint64>(length, tail.size()))
        return true;
    QByteArray now;
    if (size == offset + tail.size() && readAt(fd, offset, tail.size(), &now) && now == tail)
        return true; // nothing of the append is there
    if (::ftruncate(fd, off_t(offset)) != 0 || !writeAllAt(fd, tail.data(), tail.size(), offset, error)
        || ::fdatasync(fd) != 0) {
        setError(error, realPath + QStringLiteral(": an interrupted import cannot be taken back: ") + errnoText(errno));
        return false;
    }
    return true;
}

bool settleAppend(const QString &realPath, Reader &r, QString *error)
{
    Identity file;
    qint64 offset = 0, length = 0;
    quint32 tailLength = 0;
    QByteArrayView tail;
    if (!r.take(&file.dev) || !r.take(&file.ino) || !r.take(&offset) || !r.take(&length) || !r.take(&tailLength)
        || !r.take(qsizetype(tailLength), &tail) || !r.atEnd() || offset < 0 || length < 0)
        return true;
    const QByteArray path = QFile::encodeName(realPath);
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP; // gone or replaced: nothing to take back
    struct stat st = {};
    bool ok = true;
    if (::fstat(fd, &st) == 0 && Identity{quint64(st.st_dev), quint64(st.st_ino)} == file)
        ok = undoAppend(fd, realPath, offset, length, tail, error);
    ::close(fd);
    return ok;
}

} // namespace

QString recordJournalPath(const QString &realPath)
{
    return realPath + QStringLiteral(".journal");
}

bool writeAllAt(int fd, const char *data, qsizetype size, qint64 offset, QString *error)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            setError(error, errnoText(errno));
            return false;
        }
        done += n;
    }
    return true;
}

RecordFileLock::RecordFileLock(const QString &path, int timeoutMs)
    : m_real(resolveSymbolicLinks(path).value_or(path))
    , m_lock(path, timeoutMs)
{
    if (!m_lock) {
        m_error = m_lock.errorString();
        if (m_error.isEmpty())
            m_error = path + QStringLiteral(": not locked");
        return;
    }
    if (!settleRecordJournal(m_real, &m_error)) {
        if (m_error.isEmpty())
            m_error = m_real + QStringLiteral(": an interrupted write cannot be completed");
        m_lock.unlock();
    }
}

bool settleRecordJournal(const QString &realPath, QString *error)
{
    const QByteArray journal = QFile::encodeName(recordJournalPath(realPath));
    // Non-blocking: a FIFO at the name must not hang the open.
    const int fd = ::open(journal.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (errno == ELOOP) {
            // A link at the journal's name is none of ours.
            ::unlink(journal.constData());
            return true;
        }
        setError(error, QFile::decodeName(journal) + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    struct stat st = {};
    QByteArray bytes;
    if (::fstat(fd, &st) != 0) {
        setError(error, QFile::decodeName(journal) + QStringLiteral(": ") + errnoText(errno));
        ::close(fd);
        return false;
    }
    // Something at the name that no writer of ours made is dropped.
    const bool ours = S_ISREG(st.st_mode) && st.st_size <= kMaxJournalSize;
    if (ours && !readAt(fd, 0, qsizetype(st.st_size), &bytes)) {
        // Kept for the next open: a journal that could not be read this
        // time may still be the only account of a write.
        setError(error, QFile::decodeName(journal) + QStringLiteral(": ") + errnoText(errno));
        ::close(fd);
        return false;
    }
    ::close(fd);

    bool ok = true;
    // A journal cut short, or not one of ours, was never followed by a
    // write into the file: it is dropped.
    if (ours && bytes.size() >= kHeaderSize + 8 && std::memcmp(bytes.constData(), kMagic, 4) == 0) {
        const quint32 kind = qFromLittleEndian<quint32>(bytes.constData() + 4);
        const quint64 length = qFromLittleEndian<quint64>(bytes.constData() + 8);
        const qsizetype end = bytes.size() - 8;
        if (length == quint64(end - kHeaderSize)
            && fnv1a(bytes.constData() + 4, end - 4) == qFromLittleEndian<quint64>(bytes.constData() + end)) {
            Reader r(QByteArrayView(bytes).sliced(kHeaderSize, end - kHeaderSize));
            if (kind == kRecordsKind)
                ok = settleRecords(realPath, r, error);
            else if (kind == kReplacementKind)
                ok = settleReplacement(realPath, r, error);
            else if (kind == kAppendKind)
                ok = settleAppend(realPath, r, error);
        }
    }
    if (ok)
        ::unlink(journal.constData());
    return ok;
}

void settleBeforeReading(const QString &path)
{
    struct stat st = {};
    const QByteArray bytes = QFile::encodeName(path);
    if (::lstat(bytes.constData(), &st) != 0)
        return;
    const QString real = S_ISLNK(st.st_mode) ? resolveSymbolicLinks(path).value_or(path) : path;
    if (::lstat(QFile::encodeName(recordJournalPath(real)).constData(), &st) != 0)
        return;
    // The lock waits for a writer that is still at work; the journal of a
    // killed one is settled as the lock is taken.
    const RecordFileLock lock(path);
}

bool writeRecordsAtomically(int fd, const QString &realPath, const QList<RecordWrite> &writes, QString *error)
{
    if (writes.isEmpty())
        return true;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        setError(error, realPath + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    const qint64 oldSize = qint64(st.st_size);

    QList<QByteArray> before;
    before.reserve(writes.size());
    qsizetype total = 4;
    for (const RecordWrite &w : writes) {
        QByteArray old;
        if (w.offset < 0 || !readAt(fd, w.offset, w.bytes.size(), &old)) {
            setError(error, realPath + QStringLiteral(": ")
                                + (w.offset < 0 ? QStringLiteral("bad offset") : errnoText(errno)));
            return false;
        }
        total += 16 + old.size() + w.bytes.size();
        before.append(std::move(old));
    }
    QByteArray payload;
    payload.reserve(total);
    put<quint32>(payload, quint32(writes.size()));
    for (qsizetype i = 0; i < writes.size(); ++i) {
        put<qint64>(payload, writes[i].offset);
        put<quint32>(payload, quint32(writes[i].bytes.size()));
        put<quint32>(payload, quint32(before[i].size()));
        payload.append(before[i]);
        payload.append(writes[i].bytes);
    }
    if (!writeJournal(realPath, frame(kRecordsKind, payload), error))
        return false;

    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (writeAllAt(fd, writes[i].bytes.constData(), writes[i].bytes.size(), writes[i].offset, error))
            continue;
        // Put the old bytes back, so that the write that failed leaves
        // the file as it was; only when that fails too does the journal
        // stay to make the records whole at the next open.
        bool restored = true;
        for (qsizetype j = 0; j <= i && restored; ++j)
            restored = writeAllAt(fd, before[j].constData(), before[j].size(), writes[j].offset);
        restored = restored && ::ftruncate(fd, off_t(oldSize)) == 0 && ::fdatasync(fd) == 0;
        if (!restored) {
            // A write that failed before it changed a byte leaves nothing
            // to make whole.
            restored = true;
            QByteArray now;
            for (qsizetype j = 0; j <= i && restored; ++j)
                restored = readAt(fd, writes[j].offset, before[j].size(), &now) && now == before[j];
        }
        if (restored)
            removeJournal(realPath);
        if (error)
            *error = realPath + QStringLiteral(": ") + *error;
        return false;
    }
    if (::fdatasync(fd) != 0) {
        // What was written may not be on the disk; the journal stays for
        // the next open to write it again.
        setError(error, realPath + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    removeJournal(realPath);
    return true;
}

bool appendRecordsAtomically(int fd, const QString &realPath, qint64 offset, QByteArrayView bytes, QString *error)
{
    if (bytes.isEmpty())
        return true;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || offset < 0 || offset > qint64(st.st_size)) {
        setError(error,
                 realPath + QStringLiteral(": ") + (offset < 0 ? QStringLiteral("bad offset") : errnoText(errno)));
        return false;
    }
    QByteArray tail;
    if (!readAt(fd, offset, qsizetype(qint64(st.st_size) - offset), &tail)) {
        setError(error, realPath + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    QByteArray payload;
    payload.reserve(40 + tail.size());
    put<quint64>(payload, quint64(st.st_dev));
    put<quint64>(payload, quint64(st.st_ino));
    put<qint64>(payload, offset);
    put<qint64>(payload, qint64(bytes.size()));
    put<quint32>(payload, quint32(tail.size()));
    payload.append(tail);
    if (!writeJournal(realPath, frame(kAppendKind, payload), error))
        return false;
    QString why;
    if (writeAllAt(fd, bytes.data(), bytes.size(), offset, &why)) {
        if (::fdatasync(fd) == 0) {
            removeJournal(realPath);
            return true;
        }
        why = errnoText(errno);
    }
    setError(error, realPath + QStringLiteral(": ") + why);
    // What a full disk let through is no whole import: the file goes back
    // to what it was; only when that fails does the journal stay for the
    // next open to do it.
    if (undoAppend(fd, realPath, offset, bytes.size(), tail, nullptr))
        removeJournal(realPath);
    return false;
}

bool appendForReplacement(const QString &realPath, const QString &newFile, const QString &companion,
                          const QByteArray &block, QString *error)
{
    if (block.isEmpty())
        return true;
    const std::optional<Identity> oldId = identityOf(realPath);
    const std::optional<Identity> newId = identityOf(newFile);
    if (!oldId || !newId) {
        setError(error, realPath + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    const QString target = resolveSymbolicLinks(companion).value_or(companion);
    const QByteArray targetPath = QFile::encodeName(target);
    const int fd = ::open(targetPath.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        setError(error, target + QStringLiteral(": ") + errnoText(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const qint64 oldSize = qint64(st.st_size);
    QByteArray payload;
    put<quint64>(payload, oldId->dev);
    put<quint64>(payload, oldId->ino);
    put<quint64>(payload, newId->dev);
    put<quint64>(payload, newId->ino);
    put<quint64>(payload, quint64(st.st_dev));
    put<quint64>(payload, quint64(st.st_ino));
    put<qint64>(payload, oldSize);
    put<qint64>(payload, qint64(block.size()));
    put<quint32>(payload, quint32(targetPath.size()));
    payload.append(targetPath);
    if (!writeJournal(realPath, frame(kReplacementKind, payload), error)) {
        ::close(fd);
        return false;
    }
    const bool ok = writeAllAt(fd, block.constData(), block.size(), oldSize, error) && ::fdatasync(fd) == 0;
    if (!ok) {
        setError(error, target + QStringLiteral(": ") + errnoText(errno));
        if (::ftruncate(fd, off_t(oldSize)) == 0 && ::fdatasync(fd) == 0)
            removeJournal(realPath);
    }
    ::close(fd);
    return ok;
}

} // namespace kv
