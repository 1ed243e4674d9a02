#include "platform/singleinstance.h"

#include <QHash>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

// Plain Unix-domain sockets: this is all the program needs of a network
// library, and leaving QtNetwork out spares every start its loading.

namespace kv {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr int kConnectTimeoutMs = 1000;

// The abstract-namespace address of a name: a NUL, then the name's bytes
// (no terminating NUL), as QLocalServer's AbstractNamespaceOption has it.
socklen_t abstractAddress(const QString &name, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = name.toUtf8().left(int(sizeof(addr.sun_path)) - 1);
    std::memcpy(addr.sun_path + 1, bytes.constData(), size_t(bytes.size()));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
}

// The uid of the process at the other end of a connected socket, or -1.
long long peerUid(int fd)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long long>(cred.uid);
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kConnectTimeoutMs) <= 0)
            return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

enum class Probe { NoServer, OurServer, ForeignServer };

// Tries the running copy: when one of ours answers, sends the request.
Probe contactRunningCopy(const QString &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Probe::NoServer;
    sockaddr_un addr;
    const socklen_t len = abstractAddress(name, addr);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return Probe::NoServer;
    }
    if (peerUid(fd) != static_cast<long long>(::getuid())) {
        ::close(fd);
        return Probe::ForeignServer;
    }
    writeAll(fd, kRequest, sizeof(kRequest) - 1);
    ::shutdown(fd, SHUT_WR);
    // Wait until the first copy has read the request and hung up, so that
    // this copy never ends before its request has arrived.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kConnectTimeoutMs) > 0) {
        char buf[16];
        while (::recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) { }
    }
    ::close(fd);
    return Probe::OurServer;
}

struct Client
{
    QSocketNotifier *notifier = nullptr;
    QByteArray received;
};

QHash<int, Client> &clients()
{
    static QHash<int, Client> c;
    return c;
}

void dropClient(int fd)
{
    auto it = clients().find(fd);
    if (it == clients().end())
        return;
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    clients().erase(it);
    ::close(fd);
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
    , m_name(key + QLatin1Char('-') + QString::number(::getuid()))
{ }

SingleInstance::~SingleInstance()
{
    const QList<int> fds = clients().keys();
    for (int fd : fds)
        dropClient(fd);
    delete m_listenNotifier;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool SingleInstance::isListening() const
{
    return m_listenFd >= 0;
}

bool SingleInstance::start()
{
    if (isListening())
        return true;
    // Two copies started together may both find no server; the one that
    // loses the race to listen finds the winner on the next round.
    for (int attempt = 0; attempt < 5; ++attempt) {
        switch (contactRunningCopy(m_name)) {
        case Probe::OurServer:
            return false;
        case Probe::ForeignServer:
            // Someone else holds our name: run on alone rather than not at
            // all, and never talk to them.
            qWarning("kv::SingleInstance: \"%s\" is held by another user", qPrintable(m_name));
            return true;
        case Probe::NoServer:
            break;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return true; // no single-instance check possible: run anyway
        sockaddr_un addr;
        const socklen_t len = abstractAddress(m_name, addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 && ::listen(fd, 8) == 0) {
            m_listenFd = fd;
            m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_listenNotifier, &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
            return true;
        }
        const bool inUse = errno == EADDRINUSE;
        ::close(fd);
        if (!inUse)
            return true;
        QThread::msleep(20 * (attempt + 1));
    }
    return true;
}

void SingleInstance::onNewConnection()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (peerUid(fd) != static_cast<long long>(::getuid())) {
            ::close(fd);
            continue;
        }
        // The request is one short line; a peer that sends something else
        // or nothing within a second is dropped.
        Client c;
        c.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c.notifier, &QSocketNotifier::activated, this, [this, fd] { onClientReadable(fd); });
        clients().insert(fd, c);
        QTimer::singleShot(1000, c.notifier, [fd] { dropClient(fd); });
        onClientReadable(fd);
    }
}

void SingleInstance::onClientReadable(int fd)
{
    auto it = clients().find(fd);
    if (it == clients().end())
        return;
    char buf[128];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n > 0) {
            it->received.append(buf, n);
            if (it->received.size() > 64) {
                dropClient(fd);
                return;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        break; // end of stream or error
    }
    const qsizetype nl = it->received.indexOf('\n');
    if (nl >= 0) {
        const bool ours = it->received.left(nl + 1) == QByteArray(kRequest);
        dropClient(fd);
        if (ours)
            emit activationRequested();
        return;
    }
    // A peer that hung up without a full line is done.
    char probe;
    const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        dropClient(fd);
}

void ActivateAndRestore(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    // A minimized window comes back as it was before (normal or
    // maximized); a hidden one is shown.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kv
