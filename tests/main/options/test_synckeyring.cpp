// The sync password in a real secret store: gnome-keyring-daemon on a
// private bus, the password saved by the 同期 tab of the options dialog
// (real widgets, offscreen) and read by `kivora --sync`, a separate
// process; and `kivora --sync` where no secret service runs.

#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/syncengine.h"
#include "common/syncpassword.h"
#include "common/textfile.h"
#include "main/options/frmoption.h"
#include "main/options/syncoptions.h"
#include "platform/messagebox.h"
#include "support/kivoracopy.h"
#include "support/programdir.h"
#include "support/radicale.h"
#include "support/secretservice.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QTest>

using namespace kv;

namespace {

// Each line ends in CRLF, the last one too, so a test can append "SYNCURL=...\r\n" directly. No
// SYNC line is present: a directory made from this alone starts without an account.
const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nYASUMI=0111110\r\nSIZE=100\r\nWINSTATE=2\r\nALARM=10\r\n"
                        "GROUP=111111\r\nADRSKEY=2\r\nTEL=HOME\r\n";
// Serves as alice's password on the server, as the text typed into the dialog and as the bytes
// searched for on disk, so it has to be a string that no file contains by chance.
const QString kPassword = QStringLiteral("kagi-7Qx!");

// An exitCode of -1 means that the child crashed or did not finish in time, so comparing with 0 or
// 1 fails in both cases. After a timeout out and err stay empty.
struct Run
{
    int exitCode = -1;
    QString out, err;
};

// `kivora --sync` in a portable program directory: a copy of the
// executable beside the directory's KV.INI.
Run headlessSync(const test::ProgramDir &dir, const QProcessEnvironment &env)
{
    const QString exe = dir.file(QStringLiteral("kivora"));
    test::copyKivora(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe);
    QProcess p;
    QProcessEnvironment e = env;
    // With the variable gone from the child's environment, the password can reach it only through
    // the secret store, which is what the tests are about.
    e.remove(QLatin1String(kSyncPasswordVariable));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(e);
    p.start(exe, {QStringLiteral("--sync")});
    Run r;
    // The wait also fails when the program could not be started. After kill() the second wait lets
    // the child end before QProcess is destroyed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Whether any file under dir holds bytes.
bool anyFileHolds(const QString &dir, const QByteArray &bytes)
{
    // Hidden is needed for the keyring: it lies below .local, and without the flag the iterator
    // would not descend into that directory.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes))
            return true;
    }
    return false;
}

} // namespace

// One server and one secret service are started in initTestCase() and shared by the tests. Each
// test makes its own program directory, and alice and bob keep the tests apart on the server.
class TestSyncKeyring : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    test::Radicale m_server{test::Radicale::Options{
        false, {{QStringLiteral("alice"), kPassword}, {QStringLiteral("bob"), QStringLiteral("bobs")}}, false}};
    // Made before the application first touches a session bus.
    std::unique_ptr<test::SecretService> m_secrets;

private slots:
    void initTestCase()
    {
        // Home and the XDG directories point into a temporary directory before anything reads
        // them, so neither this process nor its children touch the user's own files.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8() + "/.config");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8() + "/.local/share");
        qunsetenv(kSyncPasswordVariable);
        registerSyncOptions();
        MessageBox::setTestMode(true);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_secrets = std::make_unique<test::SecretService>();
        QVERIFY2(m_secrets->start(QStringLiteral("login-pw"), &error), qPrintable(error));
        // The bus of this process must be the private one before a dialog saves anything;
        // otherwise the password would go into the keyring of whoever runs the test.
        QCOMPARE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), m_secrets->address());
    }
    void init() { MessageBox::resetTestState(); }

    // Follows the password from the dialog to the keyring, from there into a second process, and
    // then checks through a second directory that the sync really reached the server.
    void thePasswordSavedInTheOptionsIsInTheKeyringAndTheHeadlessSyncUsesIt()
    {
        test::ProgramDir dir(kIni);
        const QDate d(2027, 1, 4);
        QVERIFY(WriteDay(ScheduleFilePath(dir.path()), d, QStringLiteral("仕事始め")).ok());
        {
            // The block ends the dialog and its settings before the checks, which then read KV.INI
            // and the keyring afresh.
            Settings s = ReadSettings(dir.path());
            FRMOPTION dialog(s, nullptr);
            QWidget *page = dialog.page(QStringLiteral("同期"));
            QVERIFY(page);
            page->findChild<QLineEdit *>(QStringLiteral("TXTSYNCURL"))->setText(m_server.url());
            page->findChild<QLineEdit *>(QStringLiteral("TXTSYNCUSER"))->setText(QStringLiteral("alice"));
            page->findChild<QLineEdit *>(QStringLiteral("TXTSYNCPW"))->setText(kPassword);
            dialog.Ok();
        }
        for (const MessageBox::ShownBox &box : MessageBox::shownBoxes())
            QFAIL(qPrintable(box.text));
        // Kept by the keyring, encrypted: not in KV.INI, not in any file in
        // plain text.
        QVERIFY(!anyFileHolds(dir.path(), kPassword.toUtf8()));
        QVERIFY(!anyFileHolds(m_secrets->home(), kPassword.toUtf8()));
        // Shows that the keyring file exists, so the search above had something to look through
        // and did not succeed merely on an empty directory.
        QVERIFY(QFile::exists(m_secrets->home() + QStringLiteral("/.local/share/keyrings/login.keyring")));
        const SyncConfig config = ReadSyncConfig(ReadSettings(dir.path()));
        QString error;
        QCOMPARE(ReadSyncPassword(config, &error).value_or(QString()), kPassword);

        // Another process on the same desktop reads it from there.
        const Run r = headlessSync(dir, m_secrets->environment());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // This directory has the same account but no schedule of its own, so a day found here
        // after the sync must have come from the server. The password is set in the config
        // directly, leaving the keyring out of this check.
        const test::ProgramDir other(kIni + "SYNCURL=" + m_server.url().toUtf8() + "\r\nSYNCUSER=alice\r\n");
        SyncConfig check = ReadSyncConfig(ReadSettings(other.path()));
        check.account.password = kPassword;
        const SyncSummary s = SyncEngine(check).run();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        const ScheduleSnapshot snap = ScheduleSnapshot::load(ScheduleFilePath(other.path()));
        const auto n = snap.findShown(d);
        QVERIFY(n);
        QCOMPARE(snap.text(*n), QStringLiteral("仕事始め"));

        // A new password typed in replaces the old one; the server now
        // refuses the stored one, and the message says so.
        {
            // Only the password field is changed; address and user come from KV.INI. The earlier
            // config therefore still names the same account, and reading with it must give the new
            // password.
            Settings s2 = ReadSettings(dir.path());
            FRMOPTION dialog(s2, nullptr);
            dialog.page(QStringLiteral("同期"))
                ->findChild<QLineEdit *>(QStringLiteral("TXTSYNCPW"))
                ->setText(QStringLiteral("outdated"));
            dialog.Ok();
        }
        QCOMPARE(ReadSyncPassword(config).value_or(QString()), QStringLiteral("outdated"));
        const Run refused = headlessSync(dir, m_secrets->environment());
        // An exit code of 1 is the program's own report of failure; a crash or a timeout would
        // give -1. 401 is the HTTP status for refused credentials.
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("401")), qPrintable(refused.err));
    }

    void withoutASecretServiceTheHeadlessSyncSaysSoAndSendsNothing_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("a bus without a keyring") << true;
    }
    void withoutASecretServiceTheHeadlessSyncSaysSoAndSendsNothing()
    {
        QFETCH(bool, bus);
        // Started for this row only; its environment is handed to the
        // child alone.
        std::unique_ptr<test::SecretService> empty;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (bus) {
            // The address is kept and put back around the making of the second service, so this
            // process stays on the bus of m_secrets. start() is not called on the second one: its
            // bus runs, but without a keyring.
            const QByteArray mine = qgetenv("DBUS_SESSION_BUS_ADDRESS");
            empty = std::make_unique<test::SecretService>();
            qputenv("DBUS_SESSION_BUS_ADDRESS", mine);
            QVERIFY(!empty->address().isEmpty());
            env = empty->environment();
        } else {
            // An unusable address is set instead of removing the variable, because without it a
            // bus library may look for the user's bus elsewhere or launch one.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        }
        // The account is complete except for the password, so the missing secret service is what
        // stops the sync.
        test::ProgramDir dir(kIni + "SYNCURL=" + m_server.url().toUtf8() + "\r\nSYNCUSER=bob\r\n");
        QVERIFY(WriteDay(ScheduleFilePath(dir.path()), QDate(2027, 2, 1), QStringLiteral("会議")).ok());
        const QByteArray before = readWholeFile(ScheduleFilePath(dir.path())).value_or(QByteArray());
        const Run r = headlessSync(dir, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("鍵束（Secret Service）が動いていません")), qPrintable(r.err));
        QCOMPARE(readWholeFile(ScheduleFilePath(dir.path())).value_or(QByteArray()), before);
        // Only the rows of this test use bob, so a folder of his in the server's storage would
        // show that one of them had got through.
        QVERIFY(!QFileInfo::exists(m_server.storage() + QStringLiteral("/collection-root/bob")));
    }
};

QTEST_MAIN(TestSyncKeyring)
#include "test_synckeyring.moc"
