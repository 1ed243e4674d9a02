// The modem port through the serial module as the programs load it: the
// serial port library is not mapped before the first open, a missing
// module makes that open fail with a message that names where it was
// looked for, and the module beside the program serves a pseudo-terminal.
#include "common/settings.h"
#include "platform/modemport.h"
#include "platform/moduleloader.h"
#include "platform/programstart.h"
#include "platform/serialline.h"
#include "support/pty.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

bool serialLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/maps");
    return maps.readAll().contains("libQt6SerialPort");
}

Settings withDevice(const QString &device)
{
    Settings s;
    s.COMDEVICE[0] = device;
    return s;
}

} // namespace

class TestSerialModule : public QObject
{
    Q_OBJECT
private slots:
    // In this order: once loaded, the module stays.
    void missingModuleFailsTheOpenWithWhereItLooked()
    {
        QTemporaryDir bin;
        setProgramBesideDirectory(bin.path());
        Pty pty;
        ModemPort p;
        p.setDevices(withDevice(pty.path()));
        QVERIFY(!serialLibraryMapped());
        QCOMPARE(p.open(), ModemPort::OpenResult::Failed);
        QVERIFY(!p.isOpen());
        QVERIFY(!p.sendLine("ATZ"));
        p.close();
        const QStringList looked = ModuleCandidates(kSerialModuleFile);
        QCOMPARE(looked.size(), 2);
        for (const QString &path : looked)
            QVERIFY2(p.lastErrorText().contains(path), qPrintable(p.lastErrorText()));
        QVERIFY(!serialLibraryMapped());
        QCOMPARE(pty.drain(), QByteArray());
    }

    void moduleBesideTheProgramServesThePort()
    {
        setProgramBesideDirectory(QStringLiteral(KV_PROGRAM_DIR));
        Pty pty;
        ModemPort p;
        p.setDevices(withDevice(pty.path()));
        QVERIFY(!serialLibraryMapped());
        QCOMPARE(p.open(), ModemPort::OpenResult::Opened);
        QVERIFY(serialLibraryMapped());
        QVERIFY(p.sendLine("ATZ"));
        QCOMPARE(pty.read(4), QByteArray("ATZ\r"));
        p.close();
        QVERIFY(!p.isOpen());
        // A second port shares the loaded module.
        ModemPort q;
        q.setDevices(withDevice(QStringLiteral("/nonexistent/ttyACM9")));
        QCOMPARE(q.open(), ModemPort::OpenResult::NotFound);
    }
};

QTEST_GUILESS_MAIN(TestSerialModule)
#include "test_serialmodule.moc"
