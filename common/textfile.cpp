/*
 * Reads files whole, cuts them into lines and back, and replaces files without ever exposing a
 * half-written one. Both kinds of write end in replaceFile, which resolves links, fills a
 * temporary file, copies the old mode onto it and renames it over the target. The low-level
 * helpers report failure through errno, so their callers save it before the next system call can
 * change it. Reasons travel up in an optional error string.
 */
#include "common/textfile.h"

#include "common/directories.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = f.readAll();
    // readAll() hands back whatever it got before a read error, so only the error state tells a
    // short read from a complete one.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// start marks the first byte of the current line and i runs ahead to its terminator. "a\r\n\nb"
// gives "a", "" and "b": the CR LF pair counts once, and the LF after it ends an empty line.
QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = p[i];
        if (c == '\n' || c == '\r') {
            lines.append(QByteArray(p + start, i - start));
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // After a final terminator start equals n, so "a\n" gives one line and not an extra empty one.
    if (start < n)
        lines.append(QByteArray(p + start, n - start));
    return lines;
}

// Sizes are summed first so that the result is allocated once. Joining what splitLines returned
// turns lone CR or LF ends into CR LF and gives an unterminated last line its end.
QByteArray joinLinesCrLf(const QList<QByteArray> &lines)
{
    qsizetype total = 0;
    for (const QByteArray &l : lines)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (const QByteArray &l : lines) {
        out.append(l);
        out.append("\r\n", 2);
    }
    return out;
}

namespace {

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Callers may pass a null error when they do not want the reason.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The result can be opened as a folder in every case: "a" gives ".", "/a" gives "/" and "/x/a"
// gives "/x".
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Without a slash lastIndexOf() gives -1, so the whole path is returned. A path ending in a slash
// gives an empty name.
QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// write() may take only part of the data, so the loop goes on from where it stopped. On false,
// errno holds the reason.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and the caller would otherwise report a stale
            // one.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Creates the temporary file: a unique name when scratchName is empty,
// else that name (an old one removed first, so that O_EXCL never follows a
// link someone left there).
int createTemporary(const QString &folder, const QString &targetName, const QString &scratchName, QByteArray *tmpPath)
{
    // mkostemp() fills in the X's inside tmpPath itself, so the caller gets the real name to
    // rename or unlink.
    if (scratchName.isEmpty()) {
        *tmpPath = QFile::encodeName(joinPath(folder, u'.' + targetName + QStringLiteral(".XXXXXX")));
        return ::mkostemp(tmpPath->data(), O_CLOEXEC); // always 0600
    }
    *tmpPath = QFile::encodeName(joinPath(folder, scratchName));
    ::unlink(tmpPath->constData());
    // The result of unlink() needs no check: if the old file is still there, O_EXCL makes this
    // open fail and the caller reports it.
    return ::open(tmpPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool replaceFile(const QString &path, const QString &scratchName, const QByteArray &data, QString *error,
                 const std::function<bool(QString *error)> &beforeReplace = {})
{
    // Links are resolved first because rename() would replace the link itself, not the file it
    // points to.
    const std::optional<QString> real = resolveSymbolicLinks(path, error);
    if (!real)
        return false;
    const QByteArray realBytes = QFile::encodeName(*real);
    // Taken from the resolved path, so that the temporary file shares a folder with the target:
    // rename() cannot move a file between file systems.
    const QString folder = folderOf(*real);

    struct stat old = {};
    bool hadFile = false;
    if (::stat(realBytes.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            setError(error, *real + QStringLiteral(": not a regular file"));
            return false;
        }
        hadFile = true;
    } else if (errno != ENOENT) {
        setError(error, *real + QStringLiteral(": ") + errnoText(errno));
        return false;
    }

    QByteArray tmpPath;
    const int fd = createTemporary(folder, nameOf(*real), scratchName, &tmpPath);
    if (fd < 0) {
        setError(error, QFile::decodeName(tmpPath) + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    // Takes the error number as a value, since close() and unlink() may overwrite errno. Used only
    // once fd is closed.
    const auto fail = [&](int e) {
        setError(error, *real + QStringLiteral(": ") + errnoText(e));
        ::unlink(tmpPath.constData());
        return false;
    };

    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (hadFile) {
        // The owner first: a change of owner clears set-id bits that the
        // mode then puts back. Another owner is only possible for root;
        // anyone else keeps the file as their own.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd, old.st_uid, old.st_gid);
        // The mask keeps the permission and set-id bits and drops the file type bits that st_mode
        // also holds.
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(e);
        }
    }
    // close() is where some file systems (NFS) report a failed write.
    if (::close(fd) != 0)
        return fail(errno);

    // Runs when the new data is complete and closed but the target is still untouched, so refusing
    // here costs only the temporary file.
    if (beforeReplace) {
        QString why;
        if (!beforeReplace(&why)) {
            setError(error, why);
            ::unlink(tmpPath.constData());
            return false;
        }
    }

    // rename() replaces the target in one step: there is no moment without
    // a complete file under the target's name.
    if (::rename(tmpPath.constData(), realBytes.constData()) != 0)
        return fail(errno);

    // Makes the rename itself durable. The new file is complete whatever
    // happens here; a folder that cannot be synced (some file systems refuse
    // it) only means a crash may bring the old file back, so it is not
    // reported as a failed save.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

std::optional<QString> resolveSymbolicLinks(const QString &path, QString *error)
{
    QString current = path;
    // Forty links can be followed; the pass with hops at 40 is there to see that the last target
    // is no link itself.
    for (int hops = 0; hops <= 40; ++hops) {
        const QByteArray bytes = QFile::encodeName(current);
        struct stat st = {};
        // Any lstat() failure ends the walk too, which is how a dangling link yields its missing
        // target.
        if (::lstat(bytes.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // One byte more than the link's length: readlink() cuts silently, so only a result shorter
        // than the buffer is surely whole. A 5-byte target read into 6 bytes gives n = 5 and is
        // accepted; a full buffer is doubled and read again. Some file systems report size 0,
        // hence the fallback.
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t n;
        for (;;) {
            n = ::readlink(bytes.constData(), target.data(), size_t(target.size()));
            if (n < 0) {
                setError(error, current + QStringLiteral(": ") + errnoText(errno));
                return std::nullopt;
            }
            if (n < target.size())
                break;
            target.resize(target.size() * 2);
        }
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        current = next.startsWith(u'/') ? next : joinPath(folderOf(current), next);
    }
    setError(error, path + QStringLiteral(": ") + errnoText(ELOOP));
    return std::nullopt;
}

bool writeFileAtomic(const QString &path, const QByteArray &data, QString *error)
{
    // The empty scratch name selects a unique temporary name.
    return replaceFile(path, QString(), data, error);
}

bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error)
{
    return writeFileViaScratch(path, scratchPath, data, error, {});
}

bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error, const std::function<bool(QString *error)> &beforeReplace)
{
    const QString name = nameOf(scratchPath);
    // Refused here because replaceFile would take an empty name as a request for a unique one.
    if (name.isEmpty()) {
        setError(error, QStringLiteral("no scratch file name"));
        return false;
    }
    return replaceFile(path, name, data, error, beforeReplace);
}

} // namespace kv
