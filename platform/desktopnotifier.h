#pragma once
// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications over D-Bus). Every call is asynchronous:
// a slow or missing service never holds up the caller, and where no
// service runs (or no session bus) a notice is simply not shown. The bus
// is reached on the first notice or on connectToBus(), whichever comes
// first, never when the object is made: a program that starts can put its
// window on the screen first.

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace kv {

class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    struct Notice
    {
        QString summary;
        // Plain text: escaped where the service reads markup.
        QString body;
        // A theme icon name or the absolute path of a picture.
        QString icon;
        // Critical urgency; otherwise normal.
        bool critical = false;
        // Stays until the user closes it; otherwise the service's own time.
        bool persistent = false;
        // Given back by activated() when the user clicks the notice.
        QDate day;
    };

    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Reaches the session bus, listens for the clicks on notices and asks
    // the service what it can. Once; later calls do nothing.
    void connectToBus();

    // Hands the notice to the service. False only when there is no session
    // bus at all; a service that is missing or fails is noticed later and
    // quietly.
    bool notify(const Notice &notice);

    // Notices handed over whose answer (their id) has not come yet.
    int pending() const { return m_pending; }
    // The service has told what it can (markup in the body or not).
    bool capabilitiesKnown() const { return m_capabilitiesKnown; }

signals:
    // The user clicked a notice (its default action).
    void activated(const QDate &day);
    // The service answered a notice with its id, or failed (id 0).
    void delivered(uint id);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void askCapabilities();

    bool m_busTried = false;
    bool m_connected = false;
    bool m_capabilitiesAsked = false;
    bool m_capabilitiesKnown = false;
    bool m_bodyMarkup = false;
    int m_pending = 0;
    QHash<uint, QDate> m_days;
};

} // namespace kv
