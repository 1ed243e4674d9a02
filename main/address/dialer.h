#pragma once
// The phone dialer's side of the main window: the one modem port that the
// address list's DIAL command and the phone pad share, and the list's
// call (EntryCallActive), which the next DIAL hangs up.

#include "platform/modemport.h"

#include <QColor>
#include <QObject>

#include <optional>

class QWidget;

namespace kv {

struct Settings;

class Dialer : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the messages (the main window).
    Dialer(Settings &settings, QWidget *window);

    ModemPort &port() { return m_port; }
    const Settings &settings() const { return m_settings; }
    Settings &settings() { return m_settings; }

    bool EntryCallActive() const { return m_entryCallActive; }

    // DIAL of the address list from step 1 on: recordNumber is the record
    // of the selected line (none when no line is selected), kind HOME,
    // OFFICE or HANDY. With no call up, opens the port, sends MODEMCMD and
    // dials the entry's number of that kind; with the list's call up,
    // hangs up (ATH0) and closes the port. The DIAL text's colour comes
    // through dialTextColourChanged.
    void DialEntry(std::optional<int> recordNumber, const QString &kind);

    // Sets the port number from COMPORT and opens the port (an open port
    // is used as it is).
    ModemPort::OpenResult OpenPort();
    // Sends one command line (CR appended).
    bool Send(const QByteArray &command) { return m_port.sendLine(command); }
    void ClosePort() { m_port.close(); }

    // The colour of the DIAL text while a call of this kind is up.
    static QColor kindColour(const QString &kind);

signals:
    void dialTextColourChanged(const QColor &colour);

private:
    void handToDesktop(int recordNumber, const QString &kind);
    void endAttempt();
    QString storedNumber(int recordNumber, const QString &kind) const;
    void warn(const QString &text);

    Settings &m_settings;
    QWidget *m_window;
    ModemPort m_port;
    bool m_entryCallActive = false;
};

} // namespace kv
