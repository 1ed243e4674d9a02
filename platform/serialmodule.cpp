// The serial module's side: the modem's line through QSerialPort.

#include "platform/serialline.h"

#include <QSerialPort>
#include <QtGlobal>

#include <cstring>
#include <type_traits>

namespace kv {

namespace {

class Line final : public SerialLine
{
public:
    OpenError open(const QString &device) override
    {
        m_port.setPortName(device);
        if (!m_port.open(QIODevice::WriteOnly)) {
            const QSerialPort::SerialPortError error = m_port.error();
            m_port.clearError();
            if (error == QSerialPort::DeviceNotFoundError)
                return OpenError::NotFound;
            if (error == QSerialPort::PermissionError)
                return OpenError::Permission;
            return OpenError::Other;
        }
        const bool lineSet = m_port.setBaudRate(QSerialPort::Baud9600) && m_port.setDataBits(QSerialPort::Data8)
                             && m_port.setParity(QSerialPort::NoParity) && m_port.setStopBits(QSerialPort::OneStop)
                             && m_port.setFlowControl(QSerialPort::NoFlowControl);
        if (!lineSet) {
            m_port.close();
            m_port.clearError();
            return OpenError::LineSettings;
        }
        return OpenError::None;
    }

    bool isOpen() const override { return m_port.isOpen(); }

    bool write(const QByteArray &bytes, int timeoutMs) override
    {
        if (!m_port.isOpen())
            return false;
        if (m_port.write(bytes) != bytes.size())
            return false;
        while (m_port.bytesToWrite() > 0) {
            if (!m_port.waitForBytesWritten(timeoutMs))
                return false;
        }
        return true;
    }

    void close() override
    {
        if (m_port.isOpen())
            m_port.close();
        m_port.clearError();
    }

private:
    QSerialPort m_port;
};

class Module final : public SerialModule
{
public:
    std::unique_ptr<SerialLine> newLine() override { return std::make_unique<Line>(); }
};

} // namespace

} // namespace kv

extern "C" Q_DECL_EXPORT kv::SerialModule *kv_serial_module(int interface, const char *build)
{
    if (interface != kv::kSerialInterface || !build || std::strcmp(build, KV_SERIAL_BUILD) != 0)
        return nullptr;
    static kv::Module module;
    return &module;
}

static_assert(std::is_same_v<decltype(&kv_serial_module), kv::SerialFactory>);
