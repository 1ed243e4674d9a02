// kivora as a real process: one copy per user, and the exit sequence on the
// signals the system sends at shutdown.
#include "common/textfile.h"

#include <QDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nLEFT=1035\r\nTOP=1770\r\nWINSTATE=0\r\nINFOSW=0\r\n"
                        "SIZE=100\r\nTEL=HOME\r\nFIELDOPTION=0\r\nDIALLEFT=100\r\nDIALTOP=200\r\n";

class Install
{
public:
    Install()
    {
        const QString exe = dir.filePath(QStringLiteral("kivora"));
        QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe);
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        kv::writeFileAtomic(dir.filePath(QStringLiteral("KV.INI")), kIni);
        kv::writeFileAtomic(dir.filePath(QStringLiteral("LIST.DAT")), "b\r\na\r\n");
    }
    QString exe() const { return dir.filePath(QStringLiteral("kivora")); }
    QByteArray ini() const { return kv::readWholeFile(dir.filePath(QStringLiteral("KV.INI"))).value_or(QByteArray()); }
    QByteArray list() const
    {
        return kv::readWholeFile(dir.filePath(QStringLiteral("LIST.DAT"))).value_or(QByteArray());
    }

    // Starts a copy and, for the first one, waits until it has read its
    // settings (the reader appends the missing ALARM line).
    bool start(QProcess &p, bool waitForSettings = true, bool readStderr = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KV_REPORT_STARTED"), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(readStderr ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        p.start(exe(), {});
        if (!p.waitForStarted(5000))
            return false;
        if (!waitForSettings)
            return true;
        for (int i = 0; i < 200; ++i) {
            if (ini().contains("ALARM=10\r\n"))
                return true;
            QTest::qWait(25);
        }
        return false;
    }

    QTemporaryDir dir;
};

} // namespace

class TestKivoraProcess : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyEndsAndFirstStays();
    void secondCopyOfAnInstallSeedsNothing();
    void terminationSignalsRunTheExitSequence_data();
    void terminationSignalsRunTheExitSequence();
    void killedFirstCopyLeavesNothingStale();
    void badSettingsAndMissingDataDirectory();
    void aSettingsLinkThatLeadsNowhereKeepsTheProgramDirectory_data();
    void aSettingsLinkThatLeadsNowhereKeepsTheProgramDirectory();
    void makeRunKeepsTheUsersDataOutsideTheBuild();
};

void TestKivoraProcess::secondCopyEndsAndFirstStays()
{
    Install inst;
    QProcess first;
    QVERIFY(inst.start(first));
    const QByteArray iniBefore = inst.ini();
    QProcess second;
    QVERIFY(inst.start(second, false));
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // The second copy read and wrote nothing.
    QCOMPARE(inst.ini(), iniBefore);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestKivoraProcess::secondCopyOfAnInstallSeedsNothing()
{
    // An installed layout: bin/kivora without a KV.INI beside it, the
    // shipped files in share/kivora, the user's directory under
    // XDG_DATA_HOME, seeded by the first copy.
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("share/kivora"))));
    const QString exe = root.filePath(QStringLiteral("bin/kivora"));
    QVERIFY(QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(kv::writeFileAtomic(root.filePath(QStringLiteral("share/kivora/KV.INI")), kIni));
    QVERIFY(kv::writeFileAtomic(root.filePath(QStringLiteral("share/kivora/help.TXT")), "help\r\n"));
    const QString user = root.filePath(QStringLiteral("data/kivora"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    QVERIFY(first.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(
        kv::readWholeFile(user + QStringLiteral("/KV.INI")).value_or(QByteArray()).contains("ALARM=10\r\n"), 5000);
    QVERIFY(QFile::exists(user + QStringLiteral("/help.TXT")));
    // The user removed a file meanwhile; the second copy must not put it
    // back, nor touch anything else, before it ends.
    QVERIFY(QFile::remove(user + QStringLiteral("/help.TXT")));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(!QFile::exists(user + QStringLiteral("/help.TXT")));
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestKivoraProcess::terminationSignalsRunTheExitSequence_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGHUP") << int(SIGHUP);
}

void TestKivoraProcess::terminationSignalsRunTheExitSequence()
{
    QFETCH(int, signal);
    Install inst;
    QProcess p;
    QVERIFY(inst.start(p));
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The phrase list comes back sorted and the position lines are written.
    QCOMPARE(inst.list(), QByteArray("a\r\nb\r\n"));
    const QByteArray ini = inst.ini();
    QVERIFY2(ini.startsWith("DATAPATH1=\r\nPATHNUM=1\r\nLEFT="), ini.constData());
    QVERIFY(ini.contains("\r\nTOP="));
    QVERIFY(ini.endsWith("DIALTOP=200\r\nALARM=10\r\n\r\n"));
}

void TestKivoraProcess::killedFirstCopyLeavesNothingStale()
{
    Install inst;
    QProcess first;
    QVERIFY(inst.start(first));
    first.kill();
    QVERIFY(first.waitForFinished(5000));
    // What killed writers leave: complete copies of the data under
    // temporary names, and a fixed scratch name.
    const QStringList stale
        = {QStringLiteral(".KV.INI.Zz9yX8"), QStringLiteral(".TODO.TXT.ab12CD"), QStringLiteral("KV.TMP")};
    for (const QString &name : stale)
        QVERIFY(kv::writeFileAtomic(inst.dir.filePath(name), "a copy of the data"));
    QProcess again;
    QVERIFY(inst.start(again, false));
    // The new copy is the first one now: it stays up, and the leftovers go.
    QVERIFY(!again.waitForFinished(1500));
    QCOMPARE(again.state(), QProcess::Running);
    for (const QString &name : stale)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(inst.dir.filePath(name)), 10000);
    again.terminate();
    QVERIFY(again.waitForFinished(10000));
}

// Garbage in KV.INI and a data directory that does not exist: the program
// runs, writes nothing into the void, and keeps the lines it does not own.
void TestKivoraProcess::badSettingsAndMissingDataDirectory()
{
    Install inst;
    const QString missing = inst.dir.filePath(QStringLiteral("no/such/dir"));
    QByteArray ini = "PATHNUM=1\r\nDATAPATH1=" + missing.toUtf8()
                     + "\r\nWINSTATE=2\r\n"
                       "\x81\xff\xfe=\x93\r\nno equals sign\r\n\r\nSIZE=abc\rLEFT=99999999999\nTOP=-5\r\n"
                     + QByteArray(20000, 'x') + "\r\n";
    QVERIFY(kv::writeFileAtomic(inst.dir.filePath(QStringLiteral("KV.INI")), ini));
    QProcess p;
    QVERIFY(inst.start(p, true, true));
    // Up with the hostile settings read: the start is done and it runs.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("started\n"), 15000);
    QCOMPARE(p.state(), QProcess::Running);
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFile::exists(missing));
    const QByteArray after = inst.ini();
    // Every line it does not own comes back byte for byte.
    QVERIFY(after.contains("\x81\xff\xfe=\x93\r\nno equals sign\r\n\r\nSIZE=abc\r"));
    QVERIFY(after.contains(QByteArray(QByteArray(20000, 'x') + "\r\n")));
    QVERIFY(after.contains("\r\nALARM=10\r\n"));
}

void TestKivoraProcess::aSettingsLinkThatLeadsNowhereKeepsTheProgramDirectory_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addRow("a dangling link") << QByteArray("../gone/KV.INI");
    QTest::addRow("a link to itself") << QByteArray("KV.INI");
}

// KV.INI beside the program is a link that cannot be followed: the folder
// is still the portable program directory, whose settings cannot be read
// (defaults, never written over); the program does not move to the
// per-user directory and shows its data from here.
void TestKivoraProcess::aSettingsLinkThatLeadsNowhereKeepsTheProgramDirectory()
{
    QFETCH(QByteArray, target);
    Install inst;
    const QString ini = inst.dir.filePath(QStringLiteral("KV.INI"));
    QVERIFY(QFile::remove(ini));
    QVERIFY(::symlink(target.constData(), QFile::encodeName(ini).constData()) == 0);
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("KV_REPORT_STARTED"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(inst.exe(), {});
    QVERIFY(p.waitForStarted(5000));
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += p.readAllStandardError()).contains("started\n"), 15000);
    QCOMPARE(p.state(), QProcess::Running);
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(!QFile::exists(home.filePath(QStringLiteral("kivora"))), "moved to the per-user directory");
    QVERIFY(QFileInfo(ini).isSymLink());
    QCOMPARE(QFile::symLinkTarget(ini),
             QFileInfo(inst.dir.path() + u'/' + QFile::decodeName(target)).absoluteFilePath());
    QVERIFY(!QFileInfo::exists(ini));
    output += p.readAllStandardError();
    QCOMPARE(output.count("KV.INI"), 1);
}

// `make run` runs the program as installed into the build, on the user's
// data directory outside it: what it writes survives `make clean`.
void TestKivoraProcess::makeRunKeepsTheUsersDataOutsideTheBuild()
{
    const QString build = QDir::cleanPath(QStringLiteral(KV_PROGRAM_DIR "/.."));
    QProcess make;
    make.start(QStringLiteral("make"),
               {QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-C"), QStringLiteral(KV_SOURCE_DIR),
                QStringLiteral("run"), QStringLiteral("BUILD=") + build});
    QVERIFY(make.waitForFinished(30000));
    const QStringList recipe = QString::fromUtf8(make.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!recipe.isEmpty());
    QVERIFY2(!recipe.join(u'\n').contains(QStringLiteral("/program")), qPrintable(recipe.join(u'\n')));
    QCOMPARE(recipe.last(), build + QStringLiteral("/run/bin/kivora"));

    // The installed layout, started as make run starts it.
    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("run"));
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix});
    QVERIFY(install.waitForFinished(60000));
    QCOMPARE(install.exitCode(), 0);
    const QString home = root.filePath(QStringLiteral("home"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("HOME"), root.path());
    p.setProcessEnvironment(env);
    p.start(prefix + QStringLiteral("/bin/kivora"), {});
    QVERIFY(p.waitForStarted(5000));
    const QString data = home + QStringLiteral("/kivora");
    for (int i = 0; i < 200 && !QFile::exists(data + QStringLiteral("/KV.INI")); ++i)
        QTest::qWait(25);
    QTest::qWait(300);
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    for (const char *name : {"KV.INI", "LIST.DAT", "syuku.dat", "help.TXT", "KVADR.DAT"})
        QVERIFY2(QFile::exists(data + u'/' + QLatin1StringView(name)), name);
    QVERIFY(!QFile::exists(prefix + QStringLiteral("/bin/KV.INI")));
    QVERIFY(!QFile::exists(prefix + QStringLiteral("/share/kivora/KVADR.DAT")));
}

QTEST_GUILESS_MAIN(TestKivoraProcess)
#include "test_kivora_process.moc"
