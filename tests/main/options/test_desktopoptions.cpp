// The options dialog's デスクトップ tab on the real dialog: each choice is
// written on OK only when it changed (its line added when missing), and
// the start at login writes and removes the real autostart entry at once.

#include "common/settings.h"
#include "common/textfile.h"
#include "main/options/desktopoptions.h"
#include "main/options/frmoption.h"
#include "platform/autostart.h"
#include "platform/sscontrols.h"
#include "support/programdir.h"

#include <QApplication>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nYASUMI=0111110\r\nSIZE=100\r\nWINSTATE=2\r\nALARM=10\r\n"
                        "GROUP=111111\r\nADRSKEY=2\r\nTEL=HOME\r\nNOTIFY=1\r\n";

void click(QAbstractButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

} // namespace

class TestDesktopOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerDesktopOptions(); }
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }
    void cleanup() { qunsetenv("XDG_CONFIG_HOME"); }
    void tabShowsTheChoices();
    void onlyChangedChoicesAreWritten();
    void startAtLoginWritesAndRemovesTheEntry();

private:
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestDesktopOptions::tabShowsTheChoices()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMOPTION d(s, nullptr);
    QWidget *page = d.page(QStringLiteral("デスクトップ"));
    QVERIFY(page);
    QVERIFY(page->findChild<SSCheck *>(QStringLiteral("CHKNOTIFY"))->value());
    QVERIFY(!page->findChild<SSCheck *>(QStringLiteral("CHKTRAY"))->value());
    QVERIFY(!page->findChild<SSCheck *>(QStringLiteral("CHKCLOSETOTRAY"))->value());
    QVERIFY(!page->findChild<SSCheck *>(QStringLiteral("CHKAUTOSTART"))->value());
    QVERIFY(!page->findChild<SSCheck *>(QStringLiteral("CHKCSVMODERN"))->value());
    QVERIFY(!page->findChild<SSCheck *>(QStringLiteral("CHKESCCLOSE"))->value());
    d.Cancel();
}

void TestDesktopOptions::onlyChangedChoicesAreWritten()
{
    test::ProgramDir dir(kIni);
    const QString path = dir.path() + QStringLiteral("/KV.INI");
    Settings s = ReadSettings(dir.path());
    {
        // Nothing changed: no line of these keys is added.
        FRMOPTION d(s, nullptr);
        d.Ok();
    }
    QByteArray after = readWholeFile(path).value_or(QByteArray());
    QVERIFY(!after.contains("TRAYICON"));
    QVERIFY(!after.contains("CLOSETOTRAY"));
    QVERIFY(after.contains("\r\nNOTIFY=1\r\n"));
    {
        FRMOPTION d(s, nullptr);
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKCLOSETOTRAY")));
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKNOTIFY")));
        d.Ok();
    }
    after = readWholeFile(path).value_or(QByteArray());
    // Turned off in its place; added at the end when missing.
    QVERIFY(after.contains("\r\nNOTIFY=0\r\n"));
    QVERIFY(after.endsWith("CLOSETOTRAY=1\r\n"));
    QVERIFY(!after.contains("TRAYICON"));
    QCOMPARE(s.CLOSETOTRAY, 1);
    QCOMPARE(s.NOTIFY, 0);
    QCOMPARE(ReadSettings(dir.path()).CLOSETOTRAY, 1);
    {
        // The CSV choice reaches the settings the CSV window reads.
        FRMOPTION d(s, nullptr);
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKCSVMODERN")));
        d.Ok();
    }
    QCOMPARE(s.CSVMODERN, 1);
    QVERIFY(readWholeFile(path).value_or(QByteArray()).endsWith("CSVMODERN=1\r\n"));
}

void TestDesktopOptions::startAtLoginWritesAndRemovesTheEntry()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    const QString entry = m_config->path() + QStringLiteral("/autostart/kivora.desktop");
    {
        FRMOPTION d(s, nullptr);
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKAUTOSTART")));
        d.Ok();
    }
    QVERIFY(QFileInfo::exists(entry));
    QVERIFY(readWholeFile(entry).value_or(QByteArray()).contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
    QCOMPARE(ReadSettings(dir.path()).AUTOSTART, 1);
    {
        FRMOPTION d(s, nullptr);
        SSCheck *box = d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKAUTOSTART"));
        QVERIFY(box->value());
        click(box);
        d.Ok();
    }
    QVERIFY(!QFileInfo::exists(entry));
    QCOMPARE(ReadSettings(dir.path()).AUTOSTART, 0);
    {
        // AUTOSTART=1 but the user deleted the entry: the box shows it off,
        // and ticking it writes the entry again.
        s.AUTOSTART = 1;
        FRMOPTION d(s, nullptr);
        SSCheck *box = d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKAUTOSTART"));
        QVERIFY(!box->value());
        click(box);
        d.Ok();
    }
    QVERIFY(QFileInfo::exists(entry));
}

QTEST_MAIN(TestDesktopOptions)
#include "test_desktopoptions.moc"
