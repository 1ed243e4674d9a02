// A tiny program that uses SingleInstance the way the programs do, for the
// single-instance test:
//   helper KEY              first copy: prints "first" and stays up,
//                           printing "activated" for each later copy;
//                           a later copy prints "not first" and exits 3
//   helper --listen NAME    holds the exact socket NAME (another user's
//                           squatter) and prints "listening", then
//                           "connection" for each peer and
//                           "request" when one sends anything
//   helper --send NAME      connects to NAME, sends a request, prints "sent"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>

namespace {
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--listen")) {
        QLocalServer server;
        server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (!server.listen(args.at(2)))
            return 2;
        QObject::connect(&server, &QLocalServer::newConnection, [&server] {
            while (QLocalSocket *s = server.nextPendingConnection()) {
                say("connection");
                QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                    if (!s->readAll().isEmpty())
                        say("request");
                });
                QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        say("listening");
        return app.exec();
    }
    if (args.size() == 3 && args.at(1) == QLatin1String("--send")) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(args.at(2));
        if (!socket.waitForConnected(1000))
            return 2;
        socket.write("activate\n");
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
        say("sent");
        return 0;
    }
    if (args.size() != 2)
        return 1;
    kv::SingleInstance instance(args.at(1));
    if (!instance.start()) {
        say("not first");
        return 3;
    }
    QObject::connect(&instance, &kv::SingleInstance::activationRequested, [] { say("activated"); });
    say(instance.isListening() ? "first" : "first, alone");
    return app.exec();
}
