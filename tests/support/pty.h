#pragma once
// A pseudo-terminal that stands in for the modem: the program opens the
// slave by its path (KV.INI's COMDEVICEn points at it) and the test reads
// from the master exactly the bytes that reached the "modem".

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kv::test {

class Pty
{
public:
    Pty()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        m_path = QString::fromLocal8Bit(name);
        // The test's own slave descriptor keeps the terminal up while the
        // program opens and closes it, so that no byte is lost on a hang-up.
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    QString path() const { return m_path; }
    int slaveFd() const { return m_slave; }

    // What has arrived, waiting up to waitMs for at least `atLeast` bytes
    // and then briefly for stragglers.
    QByteArray read(qsizetype atLeast = 1, int waitMs = 2000)
    {
        QByteArray out;
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            if (out.size() >= atLeast || deadline.hasExpired())
                break;
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        // Anything written right behind.
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 30) > 0) {
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
        }
        return out;
    }

    // Whatever is there now, without waiting for more.
    QByteArray drain() { return read(0, 0); }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace kv::test
