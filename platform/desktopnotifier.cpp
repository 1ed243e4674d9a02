/*
 * Sends notices to the desktop's notification service over the session bus without blocking, and
 * reports clicks on them. notify connects on first use, sends the call and returns; the reply
 * brings the id the service gave, which is kept in m_days with the notice's day. A later action
 * signal is matched by that id and becomes activated with the day, and the close signal drops the
 * entry.
 */
#include "platform/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kv {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// The notification protocol's urgency levels.
constexpr uchar kNormal = 1;
constexpr uchar kCritical = 2;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{ }

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::connectToBus()
{
    // One attempt only: if the bus was not there, m_connected stays false and notify keeps
    // returning false.
    if (m_busTried)
        return;
    m_busTried = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_connected = true;
    // Any sender: the service's unique name changes when it restarts.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
    // Long before the first alarm, as a rule.
    askCapabilities();
}

void DesktopNotifier::askCapabilities()
{
    // Set before the reply arrives, so that notices sent meanwhile do not ask again.
    m_capabilitiesAsked = true;
    // The watcher is a child of this object, so a reply after its destruction calls nothing.
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isValid()) {
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
            m_capabilitiesKnown = true;
        } else {
            m_capabilitiesAsked = false; // ask again with the next notice
        }
        w->deleteLater();
    });
}

// True means the call was sent, not that the notice is shown: delivered tells that later, with id
// 0 when the service failed to answer properly.
bool DesktopNotifier::notify(const Notice &notice)
{
    connectToBus();
    if (!m_connected)
        return false;
    // Until the service has said it reads markup, the text goes out as it
    // stands (a service that was not there at start is asked now).
    if (!m_capabilitiesAsked)
        askCapabilities();

    QDBusMessage msg = call(QStringLiteral("Notify"));
    QVariantMap hints;
    // The protocol wants a byte here, hence the uchar constants; an int would go out as another
    // D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(notice.critical ? kCritical : kNormal));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kivora"));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-kivora.alarm"));
    // A service that reads markup would take a < in the text for a tag, so it is escaped; one that
    // does not would show the escapes literally.
    const QString body = m_bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
    // The id 0 asks for a new notice instead of replacing one. The last value is the timeout: 0
    // never expires, -1 leaves it to the service.
    msg << QStringLiteral("kivora") << uint(0) << notice.icon << notice.summary << body
        << QStringList{kDefaultAction, QStringLiteral("表示")} << hints << int(notice.persistent ? 0 : -1);

    ++m_pending;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg), this);
    // Copied, as the caller's notice may be gone when the reply arrives.
    const QDate day = notice.day;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, day](QDBusPendingCallWatcher *w) {
        --m_pending;
        const QDBusPendingReply<uint> reply = *w;
        uint id = 0;
        if (reply.isValid()) {
            id = reply.value();
            if (id != 0)
                m_days.insert(id, day);
        }
        w->deleteLater();
        emit delivered(id);
    });
    return true;
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // The signals come for the notices of all programs, so an id not in m_days is ignored.
    const auto it = m_days.constFind(id);
    if (it == m_days.cend())
        return; // another program's notice
    if (actionKey == kDefaultAction)
        emit activated(*it);
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    // Keeps the map from growing, and the service may give the id out again; removing an unknown
    // id does nothing.
    m_days.remove(id);
}

} // namespace kv
