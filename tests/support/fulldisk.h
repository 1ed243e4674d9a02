#pragma once
// A small disk for tests of what a writer does when the disk fills up.
//
// As root, a tmpfs of a few hundred KiB is mounted on a temporary folder and
// fill() writes a ballast file until the file system says ENOSPC: after it,
// no write of a single new byte succeeds, but renames, removals and lookups
// still do, exactly as on a real full disk. Where the mount is refused (not
// root, a container without the capability), the folder is an ordinary one
// and fill() lowers the process's file-size limit to 0 instead: every write
// of a byte into a regular file then fails with EFBIG (SIGXFSZ is ignored),
// which is the same fault seen from the writer's side. reason() says which
// of the two is in use.
//
//     kv::test::FullDisk disk;
//     QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
//     ... put the files in disk.path() ...
//     QVERIFY(disk.fill());
//     ... run the writer, then disk.release() before checking the files ...

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kv::test {

class FullDisk
{
public:
    explicit FullDisk(int kibibytes = 300)
    {
        if (!m_dir.isValid())
            return;
        if (::geteuid() == 0) {
            const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
            if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData())
                == 0) {
                m_mounted = true;
                m_reason = QStringLiteral("tmpfs of %1 KiB").arg(kibibytes);
                return;
            }
        }
        m_reason = ::geteuid() == 0 ? QStringLiteral("file-size limit (tmpfs mount refused: %1)")
                                          .arg(QString::fromLocal8Bit(std::strerror(errno)))
                                    : QStringLiteral("file-size limit (not root: no tmpfs mount)");
    }

    ~FullDisk()
    {
        release();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }

    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    bool isTmpfs() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Takes every free byte. Returns false when the disk could not be filled.
    bool fill()
    {
        if (m_mounted) {
            const QByteArray ballast = QFile::encodeName(file(QStringLiteral(".ballast")));
            const int fd = ::open(ballast.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            static const char block[4096] = {};
            for (;;) {
                const ssize_t n = ::write(fd, block, sizeof block);
                if (n > 0)
                    continue;
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            // Whatever is left is smaller than a block; take it byte by byte.
            while (::write(fd, block, 1) == 1) { }
            const bool full = errno == ENOSPC;
            ::close(fd);
            m_filled = full;
            return full;
        }
        if (::getrlimit(RLIMIT_FSIZE, &m_oldLimit) != 0)
            return false;
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = m_oldLimit;
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0)
            return false;
        m_filled = true;
        return true;
    }

    // Frees the space again (the files written before fill() stay).
    void release()
    {
        if (!m_filled)
            return;
        m_filled = false;
        if (m_mounted) {
            QFile::remove(file(QStringLiteral(".ballast")));
            return;
        }
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        std::signal(SIGXFSZ, m_oldSignal);
    }

private:
    QTemporaryDir m_dir;
    QString m_reason;
    bool m_mounted = false;
    bool m_filled = false;
    struct rlimit m_oldLimit = {};
    void (*m_oldSignal)(int) = SIG_DFL;
};

} // namespace kv::test
