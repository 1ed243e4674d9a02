// The options dialog's デスクトップ tab on the real dialog: each choice is
// written on OK only when it changed (its line added when missing), and
// the start at login writes and removes the real autostart entry at once.

#include "common/settings.h"
#include "common/textfile.h"
#include "main/options/desktopoptions.h"
#include "main/options/frmoption.h"
#include "platform/autostart.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "support/programdir.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// ROKUYO, TRAYICON, CLOSETOTRAY, CSVMODERN and AUTOSTART have no line here, so the tests can tell
// a line that was added from one changed in place. NOTIFY=1 is the last line, so an added key must
// come after it.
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
    // Qt Test runs this once, ahead of the first init(), so the registration is done before any
    // FRMOPTION is built and is not repeated for each test.
    void initTestCase() { registerDesktopOptions(); }
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        // The autostart entry is looked for under this directory, so a test run neither sees nor
        // changes the login entries of the user who runs it.
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
        // The test runs from the build tree, where no login entry may
        // point: an installed kivora stands in for it.
        m_install = std::make_unique<QTemporaryDir>();
        m_program = m_install->filePath(QStringLiteral("kivora"));
        QFile exe(m_program);
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.write("#!/bin/sh\n");
        exe.close();
        // The owner's execute permission makes the script a program that can be started, as an
        // installed one would be.
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setAutostartProgramForTests(m_program);
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
    }
    void cleanup()
    {
        // The program path and the message box state are process-wide like the variable, so they
        // are put back here and do not reach the next test.
        qunsetenv("XDG_CONFIG_HOME");
        setAutostartProgramForTests(QString());
        MessageBox::resetTestState();
        MessageBox::setTestMode(false);
    }
    void tabShowsTheChoices();
    void onlyChangedChoicesAreWritten();
    void calendarTabWritesTheRokuyoKey();
    void startAtLoginWritesAndRemovesTheEntry();
    void startAtLoginFromABuildTreeIsRefusedWithAMessage();
    void aChoiceThatCannotBeWrittenSaysWhy();

private:
    // Held by pointer so that init() can give each test a new, empty directory; an entry written
    // by one test is then not found by the next.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_install;
    QString m_program;
};

// NOTIFY=1 in kIni ticks its box, and a key without a line shows as off. CHKAUTOSTART is off
// because the new configuration directory holds no entry.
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

// One Settings object serves three dialogs in turn, so what OK stores in it is the starting state
// of the next dialog. The inner blocks destroy a dialog before the file is examined and the next
// one is built.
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
    // value_or() turns a failed read into an empty array, for which the two checks above would
    // also hold; finding this line proves the file was read.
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
    // Read again from disk, so the file is shown to hold the value and not just the Settings in
    // memory.
    QCOMPARE(ReadSettings(dir.path()).CLOSETOTRAY, 1);
    {
        // The CSV choice reaches the settings the CSV window reads.
        FRMOPTION d(s, nullptr);
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKCSVMODERN")));
        d.Ok();
    }
    QCOMPARE(s.CSVMODERN, 1);
    // CSVMODERN had no line either, so it now follows the CLOSETOTRAY line added by the dialog
    // before.
    QVERIFY(readWholeFile(path).value_or(QByteArray()).endsWith("CSVMODERN=1\r\n"));
}

// Two boxes share one key: 0 is both off, 1 is CHKROKUYO alone, 2 is both on. The dialogs here
// take the file from no line through 2 and 1 to 0.
void TestDesktopOptions::calendarTabWritesTheRokuyoKey()
{
    test::ProgramDir dir(kIni);
    const QString path = dir.path() + QStringLiteral("/KV.INI");
    Settings s = ReadSettings(dir.path());
    // The boxes are found by object name within the 暦 page. findChild() gives null for an unknown
    // name and the callers use the result unchecked, so a renamed box must be renamed here too.
    const auto box = [](FRMOPTION &d, const char *name) {
        return d.page(QStringLiteral("暦"))->findChild<SSCheck *>(QString::fromLatin1(name));
    };
    {
        FRMOPTION d(s, nullptr);
        QVERIFY(!box(d, "CHKROKUYO")->value());
        QVERIFY(!box(d, "CHKKYUREKI")->isEnabled()); // the old date goes with the 六曜
        d.Ok();
    }
    QVERIFY(!readWholeFile(path).value_or(QByteArray()).contains("ROKUYO"));
    {
        FRMOPTION d(s, nullptr);
        click(box(d, "CHKROKUYO"));
        // The second box is enabled by the click itself, before OK; the next click depends on
        // that.
        QVERIFY(box(d, "CHKKYUREKI")->isEnabled());
        click(box(d, "CHKKYUREKI"));
        d.Ok();
    }
    QVERIFY(readWholeFile(path).value_or(QByteArray()).endsWith("ROKUYO=2\r\n"));
    QCOMPARE(s.ROKUYO, 2);
    QCOMPARE(ReadCalendarSettings(dir.path()).ROKUYO, 2); // mesira reads it too
    {
        FRMOPTION d(s, nullptr);
        QVERIFY(box(d, "CHKKYUREKI")->value());
        // Taking off the second box alone lowers the key from 2 to 1, so the first choice stays.
        click(box(d, "CHKKYUREKI"));
        d.Ok();
    }
    QCOMPARE(ReadSettings(dir.path()).ROKUYO, 1);
    {
        FRMOPTION d(s, nullptr);
        click(box(d, "CHKROKUYO"));
        d.Ok();
    }
    const QByteArray after = readWholeFile(path).value_or(QByteArray());
    QVERIFY(after.endsWith("ROKUYO=0\r\n"));
    // Turning the choice off keeps the line with the value 0, and three rewrites have left a
    // single ROKUYO line.
    QCOMPARE(after.count("ROKUYO="), 1);
}

void TestDesktopOptions::aChoiceThatCannotBeWrittenSaysWhy()
{
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    // The settings file is gone by the time of OK (it is never created
    // again by a rewrite).
    QVERIFY(QFile::remove(dir.file(QStringLiteral("KV.INI"))));
    {
        FRMOPTION d(s, nullptr);
        // NOTIFY goes from 1 to 0; a real change is needed, since an unchanged choice is not
        // written and so could not fail.
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKNOTIFY")));
        d.Ok();
    }
    bool said = false;
    // Other boxes may be shown as well; one must begin with this text and also name the file
    // concerned.
    for (const MessageBox::ShownBox &b : MessageBox::shownBoxes()) {
        if (b.text.startsWith(QStringLiteral("設定を保存できませんでした。\r\n"))) {
            said = true;
            QVERIFY2(b.text.contains(QStringLiteral("KV.INI")), qPrintable(b.text));
        }
    }
    QVERIFY(said);
    QVERIFY(!dir.exists(QStringLiteral("KV.INI")));
    MessageBox::resetTestState();
    MessageBox::setTestMode(false);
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
    // The entry is compared as bytes, so the path is first turned into the encoding used for file
    // names.
    QVERIFY(readWholeFile(entry).value_or(QByteArray()).contains(QFile::encodeName(m_program)));
    QCOMPARE(ReadSettings(dir.path()).AUTOSTART, 1);
    {
        FRMOPTION d(s, nullptr);
        SSCheck *box = d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKAUTOSTART"));
        // The box is on because the first dialog's entry exists; unticking it must remove that
        // entry and set the key to 0.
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
        // The setting already says 1, so a comparison with AUTOSTART alone would see no change;
        // the tick has to be judged against what the box showed.
        click(box);
        d.Ok();
    }
    QVERIFY(QFileInfo::exists(entry));
}

// The program in a build tree (this test's own executable): ticking the
// box says why no entry is written, and none is.
void TestDesktopOptions::startAtLoginFromABuildTreeIsRefusedWithAMessage()
{
    // Replaces the program set by init(); cleanup() clears it again.
    setAutostartProgramForTests(QCoreApplication::applicationFilePath());
    // Checks the precondition: if this executable were not taken for one in a build tree, the
    // refusal below would not be tested.
    QVERIFY(IsInBuildTree(AutostartProgram()));
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    {
        FRMOPTION d(s, nullptr);
        click(d.page(QStringLiteral("デスクトップ"))->findChild<SSCheck *>(QStringLiteral("CHKAUTOSTART")));
        d.Ok();
    }
    QVERIFY(!QFileInfo::exists(m_config->path() + QStringLiteral("/autostart/kivora.desktop")));
    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.startsWith(QStringLiteral("ログイン時の起動を設定できません。")),
             qPrintable(boxes.first().text));
    // The reason for the refusal must reach the user, not just the general first sentence.
    QVERIFY2(boxes.first().text.contains(QStringLiteral("build tree")), qPrintable(boxes.first().text));
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// after it for the slots to be found.
QTEST_MAIN(TestDesktopOptions)
#include "test_desktopoptions.moc"
