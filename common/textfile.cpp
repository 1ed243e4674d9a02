#include "common/textfile.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

QList<QByteArrayView> splitLineViews(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    // Filled in place (a QList's append costs more than the search).
    QList<QByteArrayView> lines(n / 32 + 1);
    qsizetype count = 0;
    const auto line = [&](qsizetype start, qsizetype end) {
        if (count == lines.size())
            lines.resize(2 * count);
        lines.data()[count++] = QByteArrayView(p + start, end - start);
    };
    // Files written here end their lines with CR LF (or LF): one pass
    // finds the LFs, 64 bytes a step, and any CR that no LF follows. A lone
    // CR also ends a line; such a text takes the slow way.
    bool loneCr = false;
    qsizetype start = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 64 < n; i += 64) { // a byte beyond: the LF after a last CR
        quint64 lfs = 0;
        quint64 crs = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * k));
            lfs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
            crs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << (16 * k);
        }
        const quint64 next = (lfs >> 1) | (p[i + 64] == '\n' ? quint64(1) << 63 : 0);
        if (crs & ~next) {
            loneCr = true;
            break;
        }
        while (lfs) {
            const qsizetype end = i + __builtin_ctzll(lfs);
            lfs &= lfs - 1;
            line(start, (end > start && p[end - 1] == '\r') ? end - 1 : end);
            start = end + 1;
        }
    }
#endif
    for (; i < n && !loneCr; ++i) {
        if (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n')) {
            loneCr = true;
        } else if (p[i] == '\n') {
            line(start, (i > start && p[i - 1] == '\r') ? i - 1 : i);
            start = i + 1;
        }
    }
    if (loneCr) {
        count = 0;
        start = 0;
        for (qsizetype k = 0; k < n; ++k) {
            if (p[k] == '\n' || p[k] == '\r') {
                line(start, k);
                if (p[k] == '\r' && k + 1 < n && p[k + 1] == '\n')
                    ++k;
                start = k + 1;
            }
        }
    }
    if (start < n)
        line(start, n);
    lines.resize(count);
    return lines;
}

QList<QByteArray> splitLines(const QByteArray &bytes)
{
    const QList<QByteArrayView> views = splitLineViews(bytes);
    QList<QByteArray> lines;
    lines.reserve(views.size());
    for (QByteArrayView v : views)
        lines.append(v.toByteArray());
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

std::mutex &faultMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, int> &readFaults()
{
    static QHash<QString, int> faults;
    return faults;
}

int readFaultOf(const QString &path)
{
    const std::lock_guard<std::mutex> guard(faultMutex());
    return readFaults().isEmpty() ? 0 : readFaults().value(path, 0);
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

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock by which a cleaner tells a temporary file that a writer
// is still writing from one a killed writer left, and checks that the name
// still is this file (a cleaner that found it before the lock was taken
// may have removed it: the writer then makes a new one).
bool lockTemporary(int fd, const QByteArray &path)
{
    int r;
    do {
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    struct stat mine = {};
    struct stat named = {};
    return r == 0 && ::fstat(fd, &mine) == 0 && ::lstat(path.constData(), &named) == 0 && sameInode(mine, named);
}

// Removes what stands at a temporary file's name when no running writer
// owns it: a link, or a file whose lock is free. False when a writer holds
// it (or it cannot be removed).
bool removeIfStale(const QByteArray &path)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return !S_ISDIR(st.st_mode) && (::unlink(path.constData()) == 0 || errno == ENOENT);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && sameInode(held, named))
            removed = ::unlink(path.constData()) == 0;
        else
            removed = true; // replaced meanwhile: the stale one is gone
    }
    ::close(fd);
    return removed;
}

// Creates the temporary file, new and locked: a unique name when
// scratchName is empty, else that name. O_EXCL never follows a link and
// never opens a file that is there; what stands at a fixed name is removed
// first when it is stale, and the write fails when a running writer owns
// it.
int createTemporary(const QString &folder, const QString &targetName, const QString &scratchName, QByteArray *tmpPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd;
        if (scratchName.isEmpty()) {
            *tmpPath = QFile::encodeName(joinPath(folder, u'.' + targetName + QStringLiteral(".XXXXXX")));
            fd = ::mkostemp(tmpPath->data(), O_CLOEXEC); // always 0600
            if (fd < 0)
                return -1;
        } else {
            *tmpPath = QFile::encodeName(joinPath(folder, scratchName));
            fd = ::open(tmpPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                if (errno != EEXIST)
                    return -1;
                if (!removeIfStale(*tmpPath)) {
                    errno = EBUSY;
                    return -1;
                }
                continue;
            }
        }
        if (lockTemporary(fd, *tmpPath))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool replaceFile(const QString &path, const QString &scratchName, const QByteArray &data, QString *error,
                 const std::function<bool(QString *error)> &beforeReplace = {}, bool followLink = true)
{
    const std::optional<QString> real = followLink ? resolveSymbolicLinks(path, error) : std::optional<QString>(path);
    if (!real)
        return false;
    const QByteArray realBytes = QFile::encodeName(*real);
    const QString folder = folderOf(*real);

    struct stat old = {};
    bool hadFile = false;
    if ((followLink ? ::stat(realBytes.constData(), &old) : ::lstat(realBytes.constData(), &old)) == 0
        && !(S_ISLNK(old.st_mode))) {
        if (!S_ISREG(old.st_mode)) {
            setError(error, *real + QStringLiteral(": not a regular file"));
            return false;
        }
        hadFile = true;
    } else if (!S_ISLNK(old.st_mode) && errno != ENOENT) {
        setError(error, *real + QStringLiteral(": ") + errnoText(errno));
        return false;
    }

    QByteArray tmpPath;
    const int fd = createTemporary(folder, nameOf(*real), scratchName, &tmpPath);
    if (fd < 0) {
        setError(error, QFile::decodeName(tmpPath) + QStringLiteral(": ") + errnoText(errno));
        return false;
    }
    const auto fail = [&](int e) {
        setError(error, *real + QStringLiteral(": ") + errnoText(e));
        ::unlink(tmpPath.constData());
        return false;
    };

    if (!writeAll(fd, QByteArrayView(data)) || ::fsync(fd) != 0) {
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
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(e);
        }
    }
    // The lock on the temporary file stays until it has its real name (a
    // cleaner at another program's start must not take it from under the
    // rename): a second descriptor holds it while the first is closed.
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct LockCloser
    {
        int fd;
        ~LockCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } lockCloser{lockFd};
    // close() is where some file systems (NFS) report a failed write.
    if (::close(fd) != 0)
        return fail(errno);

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

bool writeAll(int fd, const char *p, qsizetype left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void setReadFaultForTesting(const QString &path, int error)
{
    const std::lock_guard<std::mutex> guard(faultMutex());
    if (error == 0)
        readFaults().remove(path);
    else
        readFaults().insert(path, error);
}

FileRead readFile(const QString &path, qint64 maxBytes, bool followLinks)
{
    FileRead r;
    const auto fail = [&](FileRead::Status status, const QString &why) {
        r.status = status;
        r.error = path + QStringLiteral(": ") + why;
        r.data.clear();
        return r;
    };
    if (const int fault = readFaultOf(path))
        return fail(FileRead::Status::Failed, errnoText(fault));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = FileRead::Status::Missing;
            return r;
        }
        return fail(FileRead::Status::Failed, errnoText(errno));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return fail(FileRead::Status::Failed, errnoText(errno));
    if (S_ISDIR(st.st_mode))
        return fail(FileRead::Status::Failed, errnoText(EISDIR));
    if (!S_ISREG(st.st_mode))
        return fail(FileRead::Status::Failed, QStringLiteral("not a regular file"));
    const auto tooLarge = [&] {
        return fail(FileRead::Status::TooLarge,
                    QStringLiteral("larger than %1 bytes, the most a file of this kind may hold").arg(maxBytes));
    };
    if (st.st_size > maxBytes)
        return tooLarge();
    // One read of the size fstat gives; a file that grew meanwhile is read
    // on to its end (or to the bound).
    r.data.resize(qsizetype(st.st_size) + 1);
    qsizetype have = 0;
    for (;;) {
        if (have == r.data.size()) {
            if (have > maxBytes)
                return tooLarge();
            r.data.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(have) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, r.data.data() + have, size_t(r.data.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(FileRead::Status::Failed, errnoText(errno));
        if (n == 0)
            break;
        have += n;
    }
    if (have > maxBytes)
        return tooLarge();
    r.data.truncate(have);
    r.status = FileRead::Status::Ok;
    return r;
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    FileRead r = readFile(path, std::numeric_limits<qsizetype>::max() / 2);
    if (!r.ok())
        return std::nullopt;
    return std::move(r.data);
}

bool makeBackup(const QString &path, const QString &backup, QString *error)
{
    const std::optional<QString> real = resolveSymbolicLinks(path, error);
    if (!real)
        return false;
    if (!entryExists(*real))
        return true;
    const QByteArray from = QFile::encodeName(*real);
    const std::optional<QString> backupReal = resolveSymbolicLinks(backup, error);
    if (!backupReal)
        return false;
    // A second name made under a temporary name first, so that the backup
    // is the old one or the new one at every moment; the name is of the
    // temporary kind that a killed writer's leftovers are removed by.
    QByteArray tmp
        = QFile::encodeName(joinPath(folderOf(*backupReal), u'.' + nameOf(*backupReal) + QStringLiteral(".XXXXXX")));
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(tmp.constData());
        if (::link(from.constData(), tmp.constData()) == 0) {
            if (::rename(tmp.constData(), QFile::encodeName(*backupReal).constData()) == 0)
                return true;
            ::unlink(tmp.constData());
        }
    }
    const FileRead old = readFile(*real, std::numeric_limits<qsizetype>::max() / 2);
    if (!old.ok()) {
        setError(error, old.error);
        return false;
    }
    return writeFileAtomic(*backupReal, old.data, error);
}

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

bool holdsSomethingElse(const QString &path, QByteArrayView signature)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    if (i == head.size())
        return !file.atEnd();
    return QByteArrayView(head)
               .sliced(i)
               .first(std::min(signature.size(), head.size() - i))
               .compare(signature, Qt::CaseInsensitive)
           != 0;
}

bool writeFileReplacingLink(const QString &path, const QByteArray &data, QString *error)
{
    return replaceFile(path, QString(), data, error, {}, false);
}

bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data, QString *error)
{
    return writeFileViaScratch(path, scratchPath, data, error, {});
}

bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data, QString *error,
                         const std::function<bool(QString *error)> &beforeReplace)
{
    const QString name = nameOf(scratchPath);
    if (name.isEmpty()) {
        setError(error, QStringLiteral("no scratch file name"));
        return false;
    }
    return replaceFile(path, name, data, error, beforeReplace);
}

bool rewriteFile(const QString &path, const FileChange &change, QString *error, const RewriteOptions &options)
{
    if (!options.createWhenMissing && !QFileInfo::exists(path)) {
        setError(error, path + QStringLiteral(": ") + errnoText(ENOENT));
        return false; // never created here: the lock below would make it
    }
    const FileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    FileRead now = readFile(path, options.maxBytes);
    if (!now.usable()) {
        setError(error, now.error);
        return false;
    }
    const std::optional<QByteArray> changed = change(now.data);
    now.data = QByteArray(); // the old text is not kept beside the new one
    if (!changed)
        return true;
    const auto backup = [&](QString *why) { return makeBackup(path, options.backup, why); };
    if (options.scratchName.isEmpty() && options.backup.isEmpty())
        return writeFileAtomic(path, *changed, error);
    if (options.scratchName.isEmpty()) {
        if (!makeBackup(path, options.backup, error))
            return false;
        return writeFileAtomic(path, *changed, error);
    }
    if (options.backup.isEmpty())
        return writeFileViaScratch(path, options.scratchName, *changed, error);
    return writeFileViaScratch(path, options.scratchName, *changed, error, backup);
}

namespace {

// ".NAME.XXXXXX": the name mkostemp gives a temporary file of NAME; NAME
// when name is one, else empty.
QString targetOfTemporary(const QString &name)
{
    if (name.size() < 9 || !name.startsWith(u'.') || name.at(name.size() - 7) != u'.')
        return QString();
    for (qsizetype i = name.size() - 6; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) || c.unicode() > 0x7f)
            return QString();
    }
    return name.mid(1, name.size() - 8);
}

} // namespace

int removeStaleTemporaries(const QString &dir, const QStringList &targetPatterns, const QStringList &scratchNames)
{
    QList<QRegularExpression> targets;
    for (const QString &p : targetPatterns)
        targets.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                          QRegularExpression::CaseInsensitiveOption));
    int removed = 0;
    const QStringList entries
        = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : entries) {
        QString target = targetOfTemporary(name);
        bool isScratch = false;
        if (!target.isEmpty() && std::none_of(targets.begin(), targets.end(), [&](const QRegularExpression &re) {
                return re.match(target).hasMatch();
            }))
            target.clear();
        if (target.isEmpty()) {
            isScratch = std::any_of(scratchNames.begin(), scratchNames.end(),
                                    [&](const QString &s) { return s.compare(name, Qt::CaseInsensitive) == 0; });
            if (!isScratch)
                continue;
        }
        // The target's writer holds its lock across the whole rewrite;
        // while it does, its temporary file is left alone.
        std::optional<FileLock> targetLock;
        const QString targetPath = joinPath(dir, target);
        if (!isScratch && entryExists(targetPath)) {
            targetLock.emplace(targetPath, 0);
            if (!targetLock->isLocked())
                continue;
        }
        if (removeIfStale(QFile::encodeName(joinPath(dir, name))) && !entryExists(joinPath(dir, name)))
            ++removed;
    }
    return removed;
}

} // namespace kv
