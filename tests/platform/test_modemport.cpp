// The modem port against pseudo-terminals: which device a port number
// names, the line settings, the exact bytes, a port held by another
// opener and a device that is not there. No test opens a /dev/ttyS*.
#include "platform/modemport.h"

#include "common/settings.h"
#include "support/pty.h"

#include <QSerialPort>
#include <QTemporaryFile>
#include <QTest>

#include <termios.h>

using namespace kv;
using namespace kv::test;

namespace {

// port counts from 1 and COMDEVICE from 0: port 3 fills COMDEVICE[2]. A 0 would wrap round to a
// huge index, so callers pass 1 or more.
Settings withDevice(int port, const QString &device)
{
    Settings s;
    s.COMDEVICE[std::size_t(port - 1)] = device;
    return s;
}

} // namespace

// The slots that open a port prepare it in this order: setDevices(), setPortNumber() unless port 1
// will do, then open() and sendLine(). Where bytes are checked, a pseudo-terminal is the other
// end, and the test reads there what the port wrote.
class TestModemPort : public QObject
{
    Q_OBJECT

private slots:
    void deviceOfEachPort_data()
    {
        // comdevice3 goes into the key of port 3 in each row, whichever port is asked for. Without
        // a usable key COM n is ttyS(n-1), and a number outside 1 to 4 gives an empty name.
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("comdevice3");
        QTest::addColumn<QString>("device");
        QTest::addRow("COM1 without a key") << 1 << ""
                                            << "/dev/ttyS0";
        QTest::addRow("COM4 without a key") << 4 << ""
                                            << "/dev/ttyS3";
        QTest::addRow("COM3 by COMDEVICE3") << 3 << "/dev/ttyACM0"
                                            << "/dev/ttyACM0";
        QTest::addRow("blank key counts as none") << 3 << "   "
                                                  << "/dev/ttyS2";
        QTest::addRow("the key is for its port alone") << 2 << "/dev/ttyACM0"
                                                       << "/dev/ttyS1";
        QTest::addRow("no port 0") << 0 << ""
                                   << "";
        QTest::addRow("no port 5") << 5 << ""
                                   << "";
    }
    void deviceOfEachPort()
    {
        QFETCH(int, port);
        QFETCH(QString, comdevice3);
        QFETCH(QString, device);
        QCOMPARE(ModemPort::deviceFor(port, withDevice(3, comdevice3)), device);
    }

    void portNumberOutsideOneToFourKeepsTheLastOne()
    {
        ModemPort p;
        QCOMPARE(p.portNumber(), 1);
        QCOMPARE(p.device(), QStringLiteral("/dev/ttyS0"));
        p.setPortNumber(3);
        p.setPortNumber(0);
        p.setPortNumber(7);
        QCOMPARE(p.portNumber(), 3);
        // Set after the port number: the new device must take effect for the port chosen earlier.
        p.setDevices(withDevice(3, QStringLiteral("/dev/ttyUSB0")));
        QCOMPARE(p.device(), QStringLiteral("/dev/ttyUSB0"));
    }

    void opensAt9600EightNoneOneAndWritesExactLines()
    {
        Pty pty;
        ModemPort p;
        p.setDevices(withDevice(2, pty.path()));
        p.setPortNumber(2);
        QCOMPARE(p.open(), ModemPort::OpenResult::Opened);
        QVERIFY(p.isOpen());
        QCOMPARE(p.open(), ModemPort::OpenResult::AlreadyOpen);

        termios t{};
        // Line settings belong to the terminal and not to a descriptor, so slaveFd() shows what
        // the port set through its own.
        QCOMPARE(::tcgetattr(pty.slaveFd(), &t), 0);
        QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
        // CSIZE is a field of several bits, so it is masked and compared whole; the next three are
        // single bits whose absence means no parity, one stop bit and no hardware flow control.
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(t.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(t.c_cflag & CSTOPB, tcflag_t(0));
        QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));

        QVERIFY(p.sendLine("ATZ"));
        QVERIFY(p.sendLine("ATDT0123-45-6789"));
        QVERIFY(p.sendLine(""));
        // A lone carriage return ends each line, with no line feed: 4 bytes for ATZ, 17 for the
        // dial line and 1 for the empty one make 22.
        QCOMPARE(pty.read(22), QByteArray("ATZ\rATDT0123-45-6789\r\r"));
        p.close();
        QVERIFY(!p.isOpen());
        // After close() a line is refused, and drain() shows that none of it went out.
        QVERIFY(!p.sendLine("ATH"));
        QCOMPARE(pty.drain(), QByteArray());
    }

    void portHeldByAnotherOpenerIsBusy()
    {
        Pty pty;
        QSerialPort other;
        other.setPortName(pty.path());
        QVERIFY(other.open(QIODevice::ReadWrite)); // takes the port's lock file
        ModemPort p;
        p.setDevices(withDevice(1, pty.path()));
        QCOMPARE(p.open(), ModemPort::OpenResult::Busy);
        QVERIFY(!p.isOpen());
        QCOMPARE(p.lastErrorText(), QStringLiteral("通信ポートが使用中です。"));
        QVERIFY(!p.sendLine("ATZ"));
        other.close();
        // Free again once the other program lets go.
        QCOMPARE(p.open(), ModemPort::OpenResult::Opened);
        QVERIFY(p.sendLine("ATH"));
        QCOMPARE(pty.read(4), QByteArray("ATH\r"));
    }

    void missingDeviceIsToldWithTheKeyToSet()
    {
        ModemPort p;
        p.setDevices(withDevice(4, QStringLiteral("/nonexistent/ttyACM9")));
        p.setPortNumber(4);
        QCOMPARE(p.open(), ModemPort::OpenResult::NotFound);
        QVERIFY(!p.isOpen());
        // The message names the device tried, the key of port 4 and a device that could go there.
        QVERIFY(p.lastErrorText().contains(QStringLiteral("/nonexistent/ttyACM9")));
        QVERIFY(p.lastErrorText().contains(QStringLiteral("COMDEVICE4")));
        QVERIFY(p.lastErrorText().contains(QStringLiteral("/dev/ttyACM0")));
    }

    void fileThatIsNoTerminalFails()
    {
        // open() creates the file, and f removes it at its end, so f must outlive p.open(). The
        // path exists, so the answer is Failed rather than NotFound.
        QTemporaryFile f;
        QVERIFY(f.open());
        ModemPort p;
        p.setDevices(withDevice(1, f.fileName()));
        const ModemPort::OpenResult r = p.open();
        QCOMPARE(r, ModemPort::OpenResult::Failed);
        QVERIFY(!p.isOpen());
        QVERIFY(!p.lastErrorText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestModemPort)
#include "test_modemport.moc"
