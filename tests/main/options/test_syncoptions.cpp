// The 同期 tab of the options dialog and the main window's sync, on the
// real widgets offscreen and a real radicale.

#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/syncengine.h"
#include "common/textfile.h"
#include "main/options/frmoption.h"
#include "main/options/syncoptions.h"
#include "main/shell/frmmain.h"
#include "main/shell/synccontroller.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "support/programdir.h"
#include "support/radicale.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {

// Contains no SYNC line, so the test of a dialog without an account can search the saved file for
// the bare word.
const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nYASUMI=0111110\r\nSIZE=100\r\nWINSTATE=2\r\nALARM=10\r\n"
                        "GROUP=111111\r\nADRSKEY=2\r\nTEL=HOME\r\n";

// Searches the whole subtree of page. The result is null unless a child has both the name and the
// type W, so W must match the real widget class.
template<typename W> W *control(QWidget *page, const char *name)
{
    return page->findChild<W *>(QString::fromLatin1(name));
}

} // namespace

// The tests share one server, and no secret service is started for them. A password therefore
// comes from the dialog's fields or from the environment variable.
class TestSyncOptions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    test::Radicale m_server;

private slots:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8() + "/.config");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8() + "/.local/share");
        registerSyncOptions();
        MessageBox::setTestMode(true);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }
    void init() { MessageBox::resetTestState(); }

    void theAccountIsWrittenOnOkButNeverThePassword()
    {
        test::ProgramDir dir(kIni);
        Settings s = ReadSettings(dir.path());
        FRMOPTION d(s, nullptr);
        QWidget *page = d.page(QStringLiteral("同期"));
        QVERIFY(page);
        // The password typed into the URL is taken out of it.
        QString url = m_server.url();
        url.replace(QStringLiteral("http://"), QStringLiteral("http://alice:geheim-9@"));
        control<QLineEdit>(page, "TXTSYNCURL")->setText(url);
        control<QLineEdit>(page, "TXTSYNCINT")->setText(QStringLiteral("15"));
        d.Ok();
        const QByteArray ini = dir.read(QStringLiteral("KV.INI"));
        // The line end is part of the match, so nothing may follow the address; likewise
        // SYNCINTERVAL=15 below would not match 150.
        QVERIFY(ini.contains(QByteArray("SYNCURL=" + m_server.url().toUtf8() + "\r\n")));
        QVERIFY(ini.contains("SYNCUSER=alice\r\n"));
        QVERIFY(ini.contains("SYNCINTERVAL=15\r\n"));
        QVERIFY(!ini.contains("geheim"));
        // No secret service runs here: the user hears that the password
        // was kept nowhere.
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        // The count is checked first, since first() needs a non-empty list. Exactly one box also
        // means that no other complaint was shown.
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().text.contains(QStringLiteral("パスワードを保管できません")));
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            QVERIFY2(!dir.read(f).contains("geheim"), qPrintable(f));
    }

    void okWithoutAnAccountAddsNoLines()
    {
        test::ProgramDir dir(kIni);
        Settings s = ReadSettings(dir.path());
        FRMOPTION d(s, nullptr);
        d.Ok();
        QVERIFY(!dir.read(QStringLiteral("KV.INI")).contains("SYNC"));
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    // click() returns before the answer is there. The waits run the event loop until the label
    // changes, first with a wrong password and then with the right one.
    void theTestButtonFindsTheCollectionsWithoutHoldingTheDialog()
    {
        test::ProgramDir dir(kIni);
        Settings s = ReadSettings(dir.path());
        FRMOPTION d(s, nullptr);
        QWidget *page = d.page(QStringLiteral("同期"));
        control<QLineEdit>(page, "TXTSYNCURL")->setText(m_server.url());
        control<QLineEdit>(page, "TXTSYNCUSER")->setText(QStringLiteral("alice"));
        control<QLineEdit>(page, "TXTSYNCPW")->setText(QStringLiteral("nope"));
        auto *result = control<QLabel>(page, "LBLSYNCRESULT");
        control<SSCommand>(page, "CMDSYNCTEST")->click();
        QTRY_VERIFY_WITH_TIMEOUT(result->text().contains(QStringLiteral("401")), 20000);

        control<QLineEdit>(page, "TXTSYNCPW")->setText(QStringLiteral("secret"));
        control<SSCommand>(page, "CMDSYNCTEST")->click();
        // The label still holds the 401 text from the first attempt, so this wait looks for a
        // different beginning and cannot be met by the old result.
        QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith(QStringLiteral("接続できました")), 20000);
        d.Cancel();
    }

    // Runs two syncs of the same day through one controller: the first started from the menu, the
    // second by the window's notice of a write.
    void theWindowSyncsByHandAndAfterAWrite()
    {
        test::ProgramDir dir(QByteArray(kIni + "SYNCURL=" + m_server.url().toUtf8() + "\r\nSYNCUSER=alice\r\n"));
        // Stands in for the keyring. It has to be set before the first sync starts and stay until
        // the second has finished.
        qputenv(kSyncPasswordVariable, "secret");
        Settings s = ReadSettings(dir.path());
        FRMMAIN w(s);
        auto *sync = w.findChild<SyncController *>();
        // Uses the window's own controller if it has one, so that two controllers do not sync the
        // same directory.
        if (!sync)
            sync = new SyncController(w);
        QVERIFY(sync->menuItem()->isVisible());
        QVERIFY(w.menuFile->actions().contains(sync->menuItem()));
        // The spy is connected before the trigger, so a quick finish is not missed.
        QSignalSpy spy(sync, &SyncController::finished);
        const QDate d(2026, 9, 1);
        QVERIFY(WriteDay(ScheduleFilePath(dir.path()), d, QStringLiteral("防災の日")).ok());
        sync->menuItem()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        // takeFirst() also empties the spy, so the later wait for a count of 1 can only be met by
        // the second sync.
        SyncSummary first = spy.takeFirst().first().value<SyncSummary>();
        QVERIFY2(first.ok(), qPrintable(first.message()));
        QCOMPARE(first.remoteAdded, 1);
        // The result shows without taking the focus.
        auto *status = w.findChild<QLabel *>(QStringLiteral("FRMSYNC"));
        QVERIFY(status && status->isVisible());

        // A write of the window syncs a little later by itself.
        QVERIFY(WriteDay(ScheduleFilePath(dir.path()), d, QStringLiteral("防災の日\r\n備蓄の点検")).ok());
        // WriteDay() changes the file without going through the window, so the test gives the
        // notice itself.
        w.notifyScheduleWritten(d);
        // The time allowed is the controller's delay plus 20 seconds for the sync.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, SyncController::kDebounceMs + 20000);
        const SyncSummary second = spy.takeFirst().first().value<SyncSummary>();
        QVERIFY2(second.ok(), qPrintable(second.message()));
        // The date is the same as before and only its text grew by a line, so the server's entry
        // counts as changed, where the first sync counted it as added.
        QCOMPARE(second.remoteChanged, 1);
        qunsetenv(kSyncPasswordVariable);
    }
};

QTEST_MAIN(TestSyncOptions)
#include "test_syncoptions.moc"
