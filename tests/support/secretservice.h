#pragma once
// A real Secret Service for one test: a private D-Bus bus that starts
// nothing on demand, and gnome-keyring-daemon on it with its own HOME and
// XDG folders, its login keyring made and unlocked with a password given
// on its standard input, as a desktop login does. Without start() the
// bus has no secret service at all. A missing dbus-daemon or
// gnome-keyring-daemon is a failure of the test, not a skip.
//
// The bus's address goes into DBUS_SESSION_BUS_ADDRESS of this process
// (before anything connects to a session bus) and address() gives it for
// child processes.

#include "support/sessionbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace kv::test {

class SecretService
{
public:
    SecretService()
    {
        QDir().mkpath(home());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(m_dir.filePath(QStringLiteral("bus.conf")));
        if (conf.open(QIODevice::WriteOnly))
            conf.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                      "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                           .arg(runtime())
                           .toUtf8());
        conf.close();
        m_bus = std::make_unique<SessionBus>(conf.fileName());
    }
    ~SecretService()
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(5000))
                m_keyring.kill();
            m_keyring.waitForFinished(2000);
        }
    }

    QString address() const { return m_bus->address(); }
    // The keyring daemon's HOME; its keyrings are in .local/share/keyrings.
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        return env;
    }

    // Starts gnome-keyring-daemon with the login keyring unlocked by
    // loginPassword and waits until the service is on the bus.
    bool start(const QString &loginPassword, QString *error)
    {
        if (address().isEmpty()) {
            *error = QStringLiteral("dbus-daemon does not start (is the package dbus installed?)");
            return false;
        }
        m_keyring.setProcessEnvironment(environment());
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000)) {
            *error = QStringLiteral("gnome-keyring-daemon does not start (is gnome-keyring installed?): ")
                     + m_keyring.errorString();
            return false;
        }
        // It reads the password to the end of its input.
        m_keyring.write(loginPassword.toUtf8());
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(address(), QStringLiteral("kv-secret-service-probe"));
        QElapsedTimer t;
        t.start();
        bool up = false;
        while (!up && t.elapsed() < 15000 && m_keyring.state() == QProcess::Running) {
            up = bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            if (!up)
                QThread::msleep(50);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kv-secret-service-probe"));
        if (!up)
            *error = QStringLiteral("gnome-keyring-daemon did not come on the bus in 15 s");
        return up;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SessionBus> m_bus;
    QProcess m_keyring;
};

} // namespace kv::test
