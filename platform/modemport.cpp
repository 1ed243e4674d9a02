/*
 * Drives one of four numbered serial ports as a line that is only written to. open() gets a line
 * object from the serial module if it has none yet, opens the device of the current port number
 * and turns a failure into a result and a message; sendLine() and close() work on that same
 * object. The port number and the device paths are read when open() runs, so changing them does
 * not move a port that is already open.
 */
#include "platform/modemport.h"

#include "common/settings.h"
#include "platform/moduleloader.h"
#include "platform/serialline.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace kv {

namespace {

// UseBuiltInSerial() and LoadSerialModule() share this one slot, which is built on first use.
ModuleSlot<SerialModule> &slot()
{
    static ModuleSlot<SerialModule> s({kSerialModuleFile, kSerialFactory, QStringLiteral("通信ポートのモジュール ")},
                                      kSerialInterface, KV_SERIAL_BUILD);
    return s;
}

} // namespace

void UseBuiltInSerial(SerialFactory factory)
{
    slot().useBuiltIn(factory);
}

SerialModule *LoadSerialModule(QString *error)
{
    return slot().load(error);
}

ModemPort::ModemPort()
{
    for (int n = 1; n <= 4; ++n)
        m_devices[std::size_t(n - 1)] = QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

ModemPort::~ModemPort()
{
    close();
}

QString ModemPort::deviceFor(int portNumber, const Settings &settings)
{
    if (portNumber < 1 || portNumber > 4)
        return QString();
    // A value of blanks only counts as not set: port 2 then falls back to /dev/ttyS1.
    const QString configured = settings.COMDEVICE[std::size_t(portNumber - 1)].trimmed();
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

void ModemPort::setDevices(const Settings &settings)
{
    for (int n = 1; n <= 4; ++n)
        m_devices[std::size_t(n - 1)] = deviceFor(n, settings);
}

void ModemPort::setPortNumber(int n)
{
    // This check keeps the index in device() within 0 to 3.
    if (n >= 1 && n <= 4)
        m_portNumber = n;
}

QString ModemPort::device() const
{
    return m_devices[std::size_t(m_portNumber - 1)];
}

bool ModemPort::isOpen() const
{
    return m_port && m_port->isOpen();
}

ModemPort::OpenResult ModemPort::open()
{
    m_errorText.clear();
    if (isOpen())
        return OpenResult::AlreadyOpen;
    // When loading fails m_port stays null, so the next open() tries the module again. After
    // close() the object remains and is reused.
    if (!m_port) {
        QString why;
        SerialModule *module = LoadSerialModule(&why);
        if (!module) {
            m_errorText = why;
            return OpenResult::Failed;
        }
        m_port = module->newLine();
    }
    const QString dev = device();
    const QString where = QStringLiteral("COM%1（%2）").arg(m_portNumber).arg(dev);
    const SerialLine::OpenError error = m_port->open(dev);
    if (error == SerialLine::OpenError::LineSettings) {
        m_errorText = QStringLiteral("通信ポート %1 を9600bpsに設定できません。").arg(where);
        return OpenResult::Failed;
    }
    if (error != SerialLine::OpenError::None) {
        // A path that does not exist is reported as NotFound whichever of the remaining error
        // codes the line gave.
        if (error == SerialLine::OpenError::NotFound || !QFileInfo::exists(dev)) {
            m_errorText = QStringLiteral("通信ポート %1 が見つかりません。\n"
                                         "USBのモデムは/dev/ttyACM0などの名前になります。"
                                         "KV.INIのCOMDEVICE%2でデバイスを指定できます。")
                              .arg(where)
                              .arg(m_portNumber);
            return OpenResult::NotFound;
        }
        if (error == SerialLine::OpenError::Permission) {
            // The lock file of another opener and a device the user may not
            // open both come back as a permission error; the mode bits tell
            // them apart.
            const QByteArray path = QFile::encodeName(dev);
            // errno tells something only right after access() has failed, so the order of the two
            // tests matters. A device the user can read and write falls through to Busy.
            if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
                m_errorText = QStringLiteral("通信ポート %1 を開く権限がありません。\n"
                                             "ユーザーをdialoutグループに加えてください。")
                                  .arg(where);
                return OpenResult::NoAccess;
            }
            m_errorText = QStringLiteral("通信ポートが使用中です。");
            return OpenResult::Busy;
        }
        m_errorText
            = QStringLiteral("通信ポート %1 を開けません。\nモデムがつながっているか確かめてください。").arg(where);
        return OpenResult::Failed;
    }
    return OpenResult::Opened;
}

bool ModemPort::sendLine(const QByteArray &command)
{
    // isOpen() also covers a line object not yet made, so sending before the first open() gives
    // false. The CR is added here; callers pass the command without it.
    return isOpen() && m_port->write(command + '\r', m_writeTimeoutMs);
}

void ModemPort::close()
{
    if (m_port)
        m_port->close();
}

} // namespace kv
