#pragma once
// A private D-Bus session bus for one test process, and a stand-in
// notification service on it that records every Notify call and can
// answer with a click (ActionInvoked).
//
// Start the bus before anything touches QDBusConnection::sessionBus():
// the program's connection is made on first use from
// DBUS_SESSION_BUS_ADDRESS.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace kv::test {

class SessionBus
{
public:
    // configFile: a bus configuration of the test's own instead of the
    // session bus's (one without service folders starts no service on
    // demand, such as the desktop's keyring).
    explicit SessionBus(const QString &configFile = QString())
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments(
            {configFile.isEmpty() ? QStringLiteral("--session") : QStringLiteral("--config-file=") + configFile,
             QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (!m_address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~SessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// One Notify call as the service received it.
struct NotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Registers on a connection of its own to the bus at address.
    NotificationService(const QString &address,
                        const QStringList &capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("stand-in-notifications")))
        , m_capabilities(capabilities)
    {
        m_registered = m_bus.isConnected()
                       && m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                               QDBusConnection::ExportAllSlots)
                       && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationService() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-notifications"));
    }
    bool registered() const { return m_registered; }
    // The connections on the bus (their unique names), this one's included.
    int connectionsOnTheBus() const
    {
        const QStringList names = m_bus.interface()->registeredServiceNames().value();
        return int(std::count_if(names.cbegin(), names.cend(),
                                 [](const QString &n) { return n.startsWith(QLatin1Char(':')); }));
    }

    // Sends the click on notice id, as a notification server does.
    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
        s << id << action;
        m_bus.send(s);
    }

    QList<NotifyCall> calls;
    // How often a client asked what the service can.
    int capabilityQuestions = 0;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append(NotifyCall{appName, replacesId, icon, summary, body, actions, hints, expireTimeout});
        return uint(calls.size()) + 100;
    }
    QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        return m_capabilities;
    }
    void CloseNotification(uint) { }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("kivora tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
};

} // namespace kv::test
