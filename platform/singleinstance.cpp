#include "platform/singleinstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr int kConnectTimeoutMs = 1000;

// The uid of the process at the other end of a connected local socket, or
// -1 when it cannot be told.
long long peerUid(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long long>(cred.uid);
}

enum class Probe { NoServer, OurServer, ForeignServer };

// Tries the running copy: when one of ours answers, sends the request.
Probe contactRunningCopy(const QString &name)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Probe::NoServer;
    if (peerUid(socket) != static_cast<long long>(::getuid())) {
        socket.abort();
        return Probe::ForeignServer;
    }
    socket.write(kRequest, sizeof(kRequest) - 1);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return Probe::OurServer;
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
    , m_name(key + QLatin1Char('-') + QString::number(::getuid()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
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
        auto *server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server->listen(m_name)) {
            m_server = server;
            connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
            return true;
        }
        const bool inUse = server->serverError() == QAbstractSocket::AddressInUseError;
        delete server;
        if (!inUse)
            return true; // no single-instance check possible: run anyway
        QThread::msleep(20 * (attempt + 1));
    }
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUid(*socket) != static_cast<long long>(::getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The request is one short line; a peer that sends something else
        // or nothing within a second is dropped.
        QPointer<QLocalSocket> guard(socket);
        auto handled = std::make_shared<bool>(false);
        auto check = [this, guard, handled] {
            if (!guard || *handled)
                return;
            if (guard->bytesAvailable() > 64) {
                *handled = true;
                guard->abort();
                return;
            }
            if (guard->canReadLine()) {
                *handled = true;
                const QByteArray line = guard->readLine(64);
                guard->disconnectFromServer();
                if (line == QByteArray(kRequest))
                    emit activationRequested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, check);
        connect(socket, &QLocalSocket::disconnected, this, check);
        QTimer::singleShot(1000, socket, [guard, handled] {
            if (guard && !*handled) {
                *handled = true;
                guard->abort();
            }
        });
        check();
    }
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
