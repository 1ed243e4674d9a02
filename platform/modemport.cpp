#include "platform/modemport.h"

#include "common/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <unistd.h>

namespace kv {

ModemPort::ModemPort()
    : m_port(std::make_unique<QSerialPort>())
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
    if (n >= 1 && n <= 4)
        m_portNumber = n;
}

QString ModemPort::device() const
{
    return m_devices[std::size_t(m_portNumber - 1)];
}

bool ModemPort::isOpen() const
{
    return m_port->isOpen();
}

ModemPort::OpenResult ModemPort::open()
{
    m_errorText.clear();
    if (m_port->isOpen())
        return OpenResult::AlreadyOpen;
    const QString dev = device();
    const QString where = QStringLiteral("COM%1（%2）").arg(m_portNumber).arg(dev);
    m_port->setPortName(dev);
    if (!m_port->open(QIODevice::WriteOnly)) {
        const QSerialPort::SerialPortError error = m_port->error();
        m_port->clearError();
        if (error == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(dev)) {
            m_errorText = QStringLiteral("通信ポート %1 が見つかりません。\n"
                                         "USBのモデムは/dev/ttyACM0などの名前になります。"
                                         "KV.INIのCOMDEVICE%2でデバイスを指定できます。")
                              .arg(where)
                              .arg(m_portNumber);
            return OpenResult::NotFound;
        }
        if (error == QSerialPort::PermissionError) {
            // The lock file of another opener and a device the user may not
            // open both come back as a permission error; the mode bits tell
            // them apart.
            const QByteArray path = QFile::encodeName(dev);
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
    const bool lineSet = m_port->setBaudRate(QSerialPort::Baud9600) && m_port->setDataBits(QSerialPort::Data8)
                         && m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop)
                         && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!lineSet) {
        m_port->close();
        m_port->clearError();
        m_errorText = QStringLiteral("通信ポート %1 を9600bpsに設定できません。").arg(where);
        return OpenResult::Failed;
    }
    return OpenResult::Opened;
}

bool ModemPort::sendLine(const QByteArray &command)
{
    if (!m_port->isOpen())
        return false;
    const QByteArray line = command + '\r';
    if (m_port->write(line) != line.size())
        return false;
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(m_writeTimeoutMs))
            return false;
    }
    return true;
}

void ModemPort::close()
{
    if (m_port->isOpen())
        m_port->close();
    m_port->clearError();
}

} // namespace kv
