#pragma once
// The serial port with the modem on it, as the dialer uses it: numbered 1
// to 4, opened at 9600 bit/s 8N1, written one ASCII command line at a
// time, closed. Nothing is ever read from it.
//
// The serial port library is the serial module's (platform/serialline.h),
// loaded by the first open(); a module that cannot be loaded makes that
// open() fail with the reason in lastErrorText().
//
// Port n is the device of KV.INI's COMDEVICEn when that key is set (a USB
// modem is usually /dev/ttyACM0), else /dev/ttyS(n - 1).

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

namespace kv {

struct Settings;
class SerialLine;

class ModemPort
{
public:
    enum class OpenResult {
        Opened, // opened now
        AlreadyOpen, // it was open: used as it is
        Busy, // another program holds the port (its lock file)
        NotFound, // no such device
        NoAccess, // the device exists but the user may not open it
        Failed, // any other failure (a port without hardware)
    };

    ModemPort();
    ~ModemPort();
    ModemPort(const ModemPort &) = delete;
    ModemPort &operator=(const ModemPort &) = delete;

    // The device of port n (1..4) by the settings' COMDEVICEn.
    static QString deviceFor(int portNumber, const Settings &settings);

    // The device paths of ports 1 to 4, from the settings.
    void setDevices(const Settings &settings);
    // Sets the port number when n is 1 to 4; any other value leaves it as
    // it was (1 at the start).
    void setPortNumber(int n);
    int portNumber() const { return m_portNumber; }
    QString device() const;

    OpenResult open();
    bool isOpen() const;
    // Writes the command followed by CR and waits until it has left.
    // False when the port is not open or the bytes did not go out.
    bool sendLine(const QByteArray &command);
    void close();

    // A sentence for the user about the last failed open() (Japanese).
    QString lastErrorText() const { return m_errorText; }

    // How long sendLine waits for the bytes to leave; tests shorten it.
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms; }

private:
    // Made on the first open(): the serial module is loaded then.
    std::unique_ptr<SerialLine> m_port;
    std::array<QString, 4> m_devices;
    int m_portNumber = 1;
    int m_writeTimeoutMs = 2000;
    QString m_errorText;
};

} // namespace kv
