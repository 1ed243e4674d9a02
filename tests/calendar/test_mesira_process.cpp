// mesira as a real process: one copy per user and program directory.
#include "calendar/startup.h"
#include "common/textfile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// Positions that are no whole number of pixels: the exit writes them back
// as the window has them.
const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nCALLEFT=1510\r\nCALTOP=1500\r\nCALWIDTH=10500\r\n"
                        "CALHEIGHT=7500\r\nFSIZE3=9\r\nCALCAPTION=MESIRA\r\n";

// Gives each test its own temporary program directory with a private copy of the binary. The
// instance key is derived from that directory, so copies started from different Install objects do
// not meet. Destroying the object removes the directory, so it is declared before the processes
// that run from it.
class Install
{
public:
    Install()
    {
        QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/mesira"), exe());
        QFile::setPermissions(exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        kv::writeFileAtomic(dir.filePath(QStringLiteral("KV.INI")), kIni);
        // The lines are deliberately out of order: finding them sorted later shows that the
        // program rewrote the file.
        kv::writeFileAtomic(dir.filePath(QStringLiteral("LIST.DAT")), "b\r\na\r\n");
    }
    QString exe() const { return dir.filePath(QStringLiteral("mesira")); }
    QByteArray list() const
    {
        return kv::readWholeFile(dir.filePath(QStringLiteral("LIST.DAT"))).value_or(QByteArray());
    }
    QByteArray ini() const { return kv::readWholeFile(dir.filePath(QStringLiteral("KV.INI"))).value_or(QByteArray()); }

    // Returns without waiting for the launch, so callers check waitForStarted themselves.
    void start(QProcess &p) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(exe(), {});
    }

    // True once the running copy listens for later ones.
    bool listening() const
    {
        // Linux lists abstract sockets in /proc/net/unix with a leading "@", so finding this name
        // there needs no connection to the running copy.
        const QByteArray name = "@" + kv::mesiraInstanceKey(dir.path()).toUtf8() + "-" + QByteArray::number(::getuid());
        return kv::readWholeFile(QStringLiteral("/proc/net/unix")).value_or(QByteArray()).contains(name);
    }

    QTemporaryDir dir;
};

} // namespace

class TestMesiraProcess : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyEndsAtOnceAndFirstStays();
    void terminationSignalsRunTheExitSequence_data();
    void terminationSignalsRunTheExitSequence();
};

void TestMesiraProcess::secondCopyEndsAtOnceAndFirstStays()
{
    Install inst;
    QProcess first;
    inst.start(first);
    QVERIFY(first.waitForStarted(5000));
    // Without this wait the second copy could start before the first can be found, and both would
    // run on.
    QTRY_VERIFY_WITH_TIMEOUT(inst.listening(), 10000);
    const QByteArray ini = inst.ini();

    QProcess second;
    inst.start(second);
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // An unchanged KV.INI shows that the second copy left without rewriting the settings.
    QCOMPARE(inst.ini(), ini);

    first.kill();
    QVERIFY(first.waitForFinished(5000));
}

void TestMesiraProcess::terminationSignalsRunTheExitSequence_data()
{
    // The column name and type must match the QFETCH in the test function.
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGHUP") << int(SIGHUP);
}

void TestMesiraProcess::terminationSignalsRunTheExitSequence()
{
    QFETCH(int, signal);
    Install inst;
    QProcess p;
    inst.start(p);
    QVERIFY(p.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(inst.listening(), 10000);
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(10000));
    // A process killed by the signal's default action would report CrashExit here.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(inst.list(), QByteArray("a\r\nb\r\n"));
    QByteArray expected = kIni;
    // Only CALLEFT changes: 1510 is no multiple of 15 and becomes 1515, while 1500, 10500 and 7500
    // already are multiples and stay.
    expected.replace("CALLEFT=1510", "CALLEFT=1515");
    expected += "\r\n"; // the exit's rewrite ends the file with one empty line
    QCOMPARE(inst.ini(), expected);
}

QTEST_GUILESS_MAIN(TestMesiraProcess)
#include "test_mesira_process.moc"
