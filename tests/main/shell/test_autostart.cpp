// Starting at login: the autostart entry as the desktop reads it (checked
// with desktop-file-validate), kept current and removed, and kivora as a
// real process writing it (AUTOSTART=1) and starting minimized from it
// while KV.INI keeps its WINSTATE.

#include "common/textfile.h"
#include "support/testkit.h"
#include "common/settings.h"
#include "main/shell/startup.h"
#include "platform/autostart.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kv;

namespace {

// desktop-file-validate's verdict on a file: empty when it is clean.
QString validate(const QString &path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("desktop-file-validate"), {path});
    if (!p.waitForFinished(10000))
        return QStringLiteral("desktop-file-validate did not run");
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    // Any output counts against the file, even with exit code 0, since warnings are printed too. A
    // silent failure is given a text of its own, so that an empty verdict keeps meaning success.
    if (p.exitCode() != 0 || !out.isEmpty())
        return out.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : out;
    return {};
}

// The Exec value's first argument read back by the desktop entry rules.
QString execProgram(const QByteArray &entry)
{
    // Takes the first Exec line; without one the result is empty and the comparisons with a path
    // fail.
    for (const QByteArray &line : entry.split('\n')) {
        if (!line.startsWith("Exec="))
            continue;
        QString v = QString::fromUtf8(line.mid(5));
        // String value escapes first, then the Exec quoting.
        QString unescaped;
        // First pass: two backslashes become one, and other escapes stay as they are. A double
        // quote in the path, stored as two backslashes and a quote, leaves here as one backslash
        // and a quote, which the second pass turns into the bare quote.
        for (int i = 0; i < v.size(); ++i) {
            if (v[i] == QLatin1Char('\\') && i + 1 < v.size() && v[i + 1] == QLatin1Char('\\')) {
                unescaped += QLatin1Char('\\');
                ++i;
            } else {
                unescaped += v[i];
            }
        }
        QString arg;
        int i = 0;
        // A quoted argument runs to the next unescaped quote, and a backslash hands the character
        // after it through as it is. Without quotes the argument ends at the first space.
        if (unescaped.startsWith(QLatin1Char('"'))) {
            for (i = 1; i < unescaped.size() && unescaped[i] != QLatin1Char('"'); ++i) {
                if (unescaped[i] == QLatin1Char('\\') && i + 1 < unescaped.size())
                    ++i;
                arg += unescaped[i];
            }
        } else {
            arg = unescaped.section(QLatin1Char(' '), 0, 0);
        }
        // Last of all, because a doubled percent is Exec's way to write a plain one: 100%% in the
        // entry is 100% in the path.
        arg.replace(QLatin1String("%%"), QLatin1String("%"));
        return arg;
    }
    return {};
}

// Points XDG_CONFIG_HOME at a temporary folder, so the entries are written there and not into the
// user's own autostart folder. The variable belongs to the whole process: keep one object at a
// time, alive until the last check, as its end unsets the variable and deletes the folder.
class ConfigHome
{
public:
    ConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~ConfigHome() { qunsetenv("XDG_CONFIG_HOME"); }
    // Worked out here rather than asked of the program, so that AutostartEntryPath() can be
    // checked against it.
    QString entry() const { return dir.path() + QStringLiteral("/autostart/kivora.desktop"); }
    QTemporaryDir dir;
};

} // namespace

// Some cases call the autostart functions directly; two run a copy of kivora as its own process,
// to see when the entry is written and what becomes of KV.INI.
class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void entryIsValidForAnyProgramPath_data();
    void entryIsValidForAnyProgramPath();
    void entryKeptCurrentAndRemoved();
    void relativeConfigHomeIsIgnored();
    void menuEntriesAreValid_data();
    void menuEntriesAreValid();
    void kivoraWritesTheEntryAndStartsMinimizedFromIt();
    void entryWaitsForTheFirstPaint();
    void noEntryPointsIntoABuildTree();
    void entryOfAProgramThatIsGoneIsRemoved_data();
    void entryOfAProgramThatIsGoneIsRemoved();
    void installedProgramAsksOnceAndRemembers_data();
    void installedProgramAsksOnceAndRemembers();
    void programInABuildTreeNeverAsksNorWrites();
};

void TestAutostart::initTestCase()
{
    KV_REQUIRE_KIT(
        !QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty(),
        QStringLiteral("desktop-file-validate is not installed (package desktop-file-utils, scripts/deps.sh)"));
}

void TestAutostart::entryIsValidForAnyProgramPath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addRow("plain") << QStringLiteral("/usr/bin/kivora");
    QTest::addRow("spaces") << QStringLiteral("/home/me/My Programs/kivora");
    QTest::addRow("Japanese") << QStringLiteral("/home/me/ツール/kivora");
    // This row and the next hold characters with a meaning of their own in an Exec value, which
    // must be escaped or doubled to come back unchanged.
    QTest::addRow("quote, dollar, backquote, backslash") << QStringLiteral("/opt/a\"b$c`d\\e/kivora");
    QTest::addRow("percent") << QStringLiteral("/opt/100%/kivora");
}

void TestAutostart::entryIsValidForAnyProgramPath()
{
    QFETCH(QString, program);
    ConfigHome home;
    QVERIFY(EnsureAutostartEntry(program));
    QCOMPARE(AutostartEntryPath(), home.entry());
    QVERIFY(AutostartEntryExists());
    const QString verdict = validate(home.entry());
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    const QByteArray text = readWholeFile(home.entry()).value_or(QByteArray());
    QCOMPARE(execProgram(text), program);
    // The newline in the pattern puts the argument at the end of its line.
    QVERIFY(text.contains(" --minimized\n"));
}

void TestAutostart::entryKeptCurrentAndRemoved()
{
    ConfigHome home;
    // No autostart folder yet: it is made.
    QVERIFY(EnsureAutostartEntry(QStringLiteral("/usr/bin/kivora")));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(home.entry()).constData(), &before), 0);
    // Unchanged: not written again.
    QVERIFY(EnsureAutostartEntry(QStringLiteral("/usr/bin/kivora")));
    struct stat same;
    QCOMPARE(::stat(QFile::encodeName(home.entry()).constData(), &same), 0);
    // A file replaced by a new one gets another inode, as both exist until the swap; the same
    // number shows that the second call did not replace it.
    QCOMPARE(same.st_ino, before.st_ino);
    // The program moved: the entry follows it.
    QVERIFY(EnsureAutostartEntry(QStringLiteral("/opt/kivora/kivora")));
    QCOMPARE(execProgram(readWholeFile(home.entry()).value_or(QByteArray())), QStringLiteral("/opt/kivora/kivora"));
    QVERIFY(RemoveAutostartEntry());
    QVERIFY(!QFileInfo::exists(home.entry()));
    // Removing an entry that is not there succeeds too.
    QVERIFY(RemoveAutostartEntry());
    // A folder that cannot be made is an error, not a success.
    QVERIFY(writeFileAtomic(home.dir.path() + QStringLiteral("/autostart-file"), "x"));
    // With a plain file where the folder should be, autostart cannot be made below it, whoever
    // runs the test; folder permissions would not stop root.
    qputenv("XDG_CONFIG_HOME", (home.dir.path() + QStringLiteral("/autostart-file")).toUtf8());
    QString error;
    QVERIFY(!EnsureAutostartEntry(QStringLiteral("/usr/bin/kivora"), &error));
    QVERIFY(!error.isEmpty());
}

void TestAutostart::relativeConfigHomeIsIgnored()
{
    // The base directory rules ask for an absolute path, so the default under the home folder
    // applies. The test asks for the path and writes nothing itself, as this is the real home.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(AutostartEntryPath(), QDir::homePath() + QStringLiteral("/.config/autostart/kivora.desktop"));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestAutostart::menuEntriesAreValid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("kivora") << QStringLiteral("kivora.desktop");
    QTest::addRow("mesira") << QStringLiteral("mesira.desktop");
}

void TestAutostart::menuEntriesAreValid()
{
    QFETCH(QString, name);
    const QString path = QStringLiteral(KV_SOURCE_DIR "/dist/") + name;
    const QString verdict = validate(path);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    const QByteArray text = readWholeFile(path).value_or(QByteArray());
    // The leading newline ties the key to the start of a line. An unreadable file gives an empty
    // text and fails here.
    QVERIFY(text.contains("\nCategories=Office;Calendar;"));
    QVERIFY(text.contains("\nIcon=kivora\n") || text.contains("\nIcon=mesira\n"));
}

void TestAutostart::kivoraWritesTheEntryAndStartsMinimizedFromIt()
{
    ConfigHome home;
    QTemporaryDir prog;
    const QString exe = prog.filePath(QStringLiteral("kivora"));
    // A copy in a folder of its own is needed: a program inside a build tree gets no entry, and
    // the KV.INI beside the copy can be set up freely.
    QVERIFY(QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray ini = "DATAPATH1=\r\nPATHNUM=1\r\nWINSTATE=2\r\nINFOSW=0\r\nSIZE=100\r\nTEL=HOME\r\nALARM=10\r\n"
                           "AUTOSTART=1\r\n";
    QVERIFY(writeFileAtomic(prog.filePath(QStringLiteral("KV.INI")), ini));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display is needed this way, and the next line keeps the child off the session bus.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.dir.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exe, {QStringLiteral("--minimized")});
    QVERIFY(p.waitForStarted(5000));
    // The entry appears some time after the start, so its file is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.entry()), 10000);
    const QByteArray entry = readWholeFile(home.entry()).value_or(QByteArray());
    QCOMPARE(execProgram(entry), exe);
    const QString verdict = validate(home.entry());
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    // The end is waited for before KV.INI is read, so that a change made on the way out would show
    // as well.
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    // The minimized start left the stored WINSTATE as it was.
    const QByteArray after = readWholeFile(prog.filePath(QStringLiteral("KV.INI"))).value_or(QByteArray());
    // Line ends on both sides match the whole line, so WINSTATE=20 would not pass.
    QVERIFY2(after.contains("\r\nWINSTATE=2\r\n"), after.constData());
}

void TestAutostart::entryWaitsForTheFirstPaint()
{
    // A program that ends right after its window's first paint (as the
    // start benchmark has it) has not written the entry yet: the synced
    // writes come after the window is on the screen.
    ConfigHome home;
    QTemporaryDir prog;
    const QString exe = prog.filePath(QStringLiteral("kivora"));
    QVERIFY(QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(writeFileAtomic(prog.filePath(QStringLiteral("KV.INI")),
                            "DATAPATH1=\r\nPATHNUM=1\r\nWINSTATE=2\r\nINFOSW=0\r\nAUTOSTART=1\r\n"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.dir.path());
    env.insert(QStringLiteral("KV_BENCH_EXIT_ON_SHOW"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exe, {});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(home.entry()));
    // Without the early end, the same start writes it.
    env.remove(QStringLiteral("KV_BENCH_EXIT_ON_SHOW"));
    p.setProcessEnvironment(env);
    p.start(exe, {});
    QVERIFY(p.waitForStarted(5000));
    // Shows that these settings do ask for an entry: the early end alone kept it from being
    // written before.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.entry()), 10000);
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
}

namespace {

// An executable file at dir/rel (an empty script will do for the checks
// that only look at the file).
QString makeProgram(const QString &dir, const QString &rel)
{
    // Makes the folders on the way. An empty result means that the file could not be opened.
    const QString path = dir + u'/' + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// `make run` installs into build/run and the build lays out build/program:
// an entry into either would dangle after the next clean.
void TestAutostart::noEntryPointsIntoABuildTree()
{
    ConfigHome home;
    QTemporaryDir tree;
    QDir().mkpath(tree.filePath(QStringLiteral("build")));
    // CMakeCache.txt is what marks the build tree here. It does not lie beside the programs, so
    // the check has to climb: two folders up from build/run/bin, one from build/program.
    QVERIFY(writeFileAtomic(tree.filePath(QStringLiteral("build/CMakeCache.txt")), "# CMake\n"));
    for (const QString &rel : {QStringLiteral("build/run/bin/kivora"), QStringLiteral("build/program/kivora")}) {
        const QString program = makeProgram(tree.path(), rel);
        QVERIFY(IsInBuildTree(program));
        QString error;
        QVERIFY(!EnsureAutostartEntry(program, &error));
        QVERIFY2(error.contains(QStringLiteral("build tree")), qPrintable(error));
        // The refusal must come before anything is written.
        QVERIFY(!QFileInfo::exists(home.entry()));
    }
    QVERIFY(!IsInBuildTree(QStringLiteral("/usr/bin/kivora")));
}

void TestAutostart::entryOfAProgramThatIsGoneIsRemoved_data()
{
    QTest::addColumn<QString>("program"); // "" for a program that exists
    QTest::addColumn<bool>("removed");
    QTest::addRow("a program that was deleted") << QStringLiteral("/nonexistent/kivora-gone/kivora") << true;
    QTest::addRow("a program that is there stays") << QString() << false;
    QTest::addRow("another program's entry under our name is left alone") << QStringLiteral("/usr/bin/env") << false;
}

void TestAutostart::entryOfAProgramThatIsGoneIsRemoved()
{
    QFETCH(QString, program);
    QFETCH(bool, removed);
    ConfigHome home;
    QTemporaryDir prog;
    // Made here because the data function has no folder to put it in. prog must live until the
    // checks are done, or the program would be gone as well.
    if (program.isEmpty())
        program = makeProgram(prog.path(), QStringLiteral("bin/kivora"));
    QDir().mkpath(QFileInfo(home.entry()).absolutePath());
    // Written by the test itself, so that the entry can name a program that is not there.
    QVERIFY(writeFileAtomic(home.entry(), AutostartEntry(program)));
    QCOMPARE(AutostartEntryProgram(), program);
    // The result says whether an entry was removed, and the file must agree with it.
    QCOMPARE(RemoveDanglingAutostartEntry(), removed);
    QCOMPARE(QFileInfo::exists(home.entry()), !removed);
}

void TestAutostart::installedProgramAsksOnceAndRemembers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("yes writes the entry and AUTOSTART=1") << int(MessageBox::Yes);
    QTest::addRow("no writes no entry and AUTOSTART=0") << int(MessageBox::No);
}

void TestAutostart::installedProgramAsksOnceAndRemembers()
{
    QFETCH(int, answer);
    ConfigHome home;
    QTemporaryDir prog;
    const QString program = makeProgram(prog.path(), QStringLiteral("bin/kivora"));
    // AUTOSTART starts at 0 and AUTOSTARTASK at 1, so a yes must change both and a no just the
    // second.
    QVERIFY(writeFileAtomic(prog.filePath(QStringLiteral("KV.INI")), "ALARM=10\r\nAUTOSTART=0\r\nAUTOSTARTASK=1\r\n"));
    Settings s = ReadSettings(prog.path());
    QCOMPARE(s.AUTOSTARTASK, 1);
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
    // Queued ahead, as in test mode the box takes its answer from the queue instead of waiting for
    // a user.
    MessageBox::queueAnswer(MessageBox::Button(answer));
    KeepAutostartEntry(nullptr, s, false, program);
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes().first().icon, MessageBox::Icon::Question);
    const bool yes = answer == MessageBox::Yes;
    QCOMPARE(QFileInfo::exists(home.entry()), yes);
    if (yes)
        QCOMPARE(AutostartEntryProgram(), program);
    const QByteArray ini = readWholeFile(prog.filePath(QStringLiteral("KV.INI"))).value_or(QByteArray());
    QVERIFY2(ini.contains(yes ? "AUTOSTART=1\r\n" : "AUTOSTART=0\r\n"), ini.constData());
    QVERIFY2(ini.contains("AUTOSTARTASK=0\r\n"), ini.constData());
    // Asked once: the next start reads the answer and asks nothing.
    Settings next = ReadSettings(prog.path());
    KeepAutostartEntry(nullptr, next, false, program);
    // The boxes have not been reset since the first call, so a count still at 1 means that no
    // second question came.
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(QFileInfo::exists(home.entry()), yes);
    // The message box state is shared by the whole process, so it is put back for the tests that
    // follow.
    MessageBox::resetTestState();
    MessageBox::setTestMode(false);
}

// `make run`: the shipped KV.INI asks, but a program in a build tree does
// not, and writes no entry even with AUTOSTART=1; a dangling entry left by
// an earlier build is removed at start.
void TestAutostart::programInABuildTreeNeverAsksNorWrites()
{
    ConfigHome home;
    QTemporaryDir tree;
    QVERIFY(writeFileAtomic(tree.filePath(QStringLiteral("CMakeCache.txt")), "# CMake\n"));
    const QString program = makeProgram(tree.path(), QStringLiteral("run/bin/kivora"));
    // Both settings ask for action, so it is the build tree that has to hold it back.
    QVERIFY(writeFileAtomic(tree.filePath(QStringLiteral("KV.INI")), "ALARM=10\r\nAUTOSTART=1\r\nAUTOSTARTASK=1\r\n"));
    QDir().mkpath(QFileInfo(home.entry()).absolutePath());
    QVERIFY(writeFileAtomic(home.entry(), AutostartEntry(QStringLiteral("/nonexistent/old-build/run/bin/kivora"))));
    Settings s = ReadSettings(tree.path());
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
    KeepAutostartEntry(nullptr, s, false, program);
    QCOMPARE(MessageBox::shownBoxes().size(), 0);
    // Proves two things: the old entry is gone and no new one took its place.
    QVERIFY(!QFileInfo::exists(home.entry()));
    // The question stays open, as it was not put to the user.
    QVERIFY(
        readWholeFile(tree.filePath(QStringLiteral("KV.INI"))).value_or(QByteArray()).contains("AUTOSTARTASK=1\r\n"));
    MessageBox::resetTestState();
    MessageBox::setTestMode(false);
}

QTEST_MAIN(TestAutostart)
#include "test_autostart.moc"
