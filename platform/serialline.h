#pragma once
// What the modem port (platform/modemport.h) asks of its serial module:
// one serial line, opened write-only at 9600 bit/s 8N1 without flow
// control, written, closed. The module holds the serial port library and
// the device enumeration it brings, so that only the dialer's first use
// maps them. Both sides are built together from this header; the
// module's one export is the factory below.

#include <QByteArray>
#include <QString>

#include <memory>

namespace kv {

class SerialLine
{
public:
    enum class OpenError {
        None, // open and set to 9600 8N1
        NotFound, // no such device
        Permission, // another opener's lock file, or a device the user may not open
        LineSettings, // opened but not set to 9600 8N1 (closed again)
        Other, // any other failure (a port without hardware)
    };

    virtual ~SerialLine() = default;
    virtual OpenError open(const QString &device) = 0;
    virtual bool isOpen() const = 0;
    // Writes all of bytes and waits until they have left; false when the
    // line is not open or they did not go out within timeoutMs.
    virtual bool write(const QByteArray &bytes, int timeoutMs) = 0;
    virtual void close() = 0;
};

class SerialModule
{
public:
    virtual std::unique_ptr<SerialLine> newLine() = 0;

protected:
    ~SerialModule() = default;
};

// Raised whenever these classes change their layout.
inline constexpr int kSerialInterface = 1;

inline constexpr char kSerialModuleFile[] = "libkvserial.so";
inline constexpr char kSerialFactory[] = "kv_serial_module";
using SerialFactory = SerialModule *(*)(int interface, const char *build);

// The module, loaded now when it is not yet; nullptr with a message for
// the user in error when it is missing or cannot be loaded. A later call
// tries again.
SerialModule *LoadSerialModule(QString *error = nullptr);

// For programs that link the serial code in (the tests): the module's
// factory, used instead of loading a file.
void UseBuiltInSerial(SerialFactory factory);

} // namespace kv
