// Finding and starting the other programs by the names the programs use.
#include "platform/programstart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Writes a script and gives it mode 755. The file is closed first, since Linux refuses to run a
// file that is still open for writing.
void writeExecutable(const QString &path, const QByteArray &body = QByteArray("#!/bin/sh\nexit 0\n"))
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                             | QFile::ReadOther | QFile::ExeOther));
}

// Waits for a file another process writes.
QByteArray waitForFile(const QString &path, const QByteArray &endMark)
{
    // Tries 500 times with 10 ms between, so it gives up after roughly five seconds and returns an
    // empty array, which the caller must treat as a failure.
    for (int i = 0; i < 500; ++i) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            // Data without the end mark is taken as unfinished and read afresh on the next try.
            if (data.endsWith(endMark))
                return data;
        }
        QTest::qWait(10);
    }
    return {};
}

} // namespace

// The tests share one tree of small scripts, the PATH variable and the beside directory, which
// belong to the whole process. A test that changes one of them puts it back before it ends,
// because the later ones count on the state initTestCase made.
class TestProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void find_data();
    void find();
    void besideComesBeforePath();
    void oursOnlyNeverTakesPath();
    void onlyExecutableFiles();
    void emptyAndRelativePathEntriesAreSkipped();
    void pathWithDirectory();
    void startPassesArgumentsLiterally();
    void startFailsWhenNotFound();

private:
    QTemporaryDir m_root;
    QString m_beside;
    QString m_path1;
    QString m_path2;
    // PATH as it was before initTestCase replaced it.
    QByteArray m_savedPath;
};

// Builds three directories whose names overlap on purpose, so that the result shows which one was
// searched first: mesira is both beside and in bin1, and a print is in both bin1 and bin2.
void TestProgramStart::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_beside = m_root.filePath(QStringLiteral("program"));
    m_path1 = m_root.filePath(QStringLiteral("bin1"));
    m_path2 = m_root.filePath(QStringLiteral("bin2"));
    for (const QString &d : {m_beside, m_path1, m_path2})
        QVERIFY(QDir().mkpath(d));
    writeExecutable(m_beside + QStringLiteral("/mesira"));
    writeExecutable(m_beside + QStringLiteral("/alarm"));
    writeExecutable(m_beside + QStringLiteral("/kivora"));
    writeExecutable(m_path1 + QStringLiteral("/mesira")); // hidden by the one beside
    // Stored in mixed case and with its suffix, so the name on disk has to be matched without
    // regard to case as well.
    writeExecutable(m_path1 + QStringLiteral("/Print.EXE"));
    writeExecutable(m_path2 + QStringLiteral("/print")); // hidden by bin1's
    writeExecutable(m_path2 + QStringLiteral("/tool"));
    setProgramBesideDirectory(m_beside);
    m_savedPath = qgetenv("PATH");
    // The system directories stay at the end: besideComesBeforePath looks for sh there, and the
    // recorder script needs mv.
    qputenv("PATH", QStringLiteral("%1:%2:/usr/bin:/bin").arg(m_path1, m_path2).toLocal8Bit());
}

// The beside directory is reset too, as the one set here lies in the temporary tree that goes away
// with this object.
void TestProgramStart::cleanupTestCase()
{
    qputenv("PATH", m_savedPath);
    setProgramBesideDirectory(QString());
}

// An empty expected value means that nothing may be found.
void TestProgramStart::find_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // relative to the temporary root
    QTest::addRow("MESIRA.EXE finds mesira beside") << QStringLiteral("MESIRA.EXE") << QStringLiteral("program/mesira");
    QTest::addRow("bare MESIRA") << QStringLiteral("MESIRA") << QStringLiteral("program/mesira");
    QTest::addRow("Alarm.exe") << QStringLiteral("Alarm.exe") << QStringLiteral("program/alarm");
    QTest::addRow("KIVORA") << QStringLiteral("KIVORA") << QStringLiteral("program/kivora");
    // bin2 holds a print as well, but bin1 comes earlier on PATH. The order of directories counts,
    // not how closely the spelling fits.
    QTest::addRow("PRINT.EXE on PATH, first directory wins")
        << QStringLiteral("PRINT.EXE") << QStringLiteral("bin1/Print.EXE");
    QTest::addRow("print without .exe finds Print.EXE") << QStringLiteral("print") << QStringLiteral("bin1/Print.EXE");
    // Both differences at once: the suffix is dropped and the case ignored to get from TOOL.exe to
    // tool.
    QTest::addRow("second PATH directory") << QStringLiteral("TOOL.exe") << QStringLiteral("bin2/tool");
    QTest::addRow("not anywhere") << QStringLiteral("NOSUCHPROGRAM.EXE") << QString();
    QTest::addRow("empty name") << QString() << QString();
    QTest::addRow("only .exe") << QStringLiteral(".exe") << QString();
}

void TestProgramStart::find()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString found = FindProgram(name);
    // Handled apart because an empty relative path joined to the root would give the root
    // directory itself, not an empty string.
    if (expected.isEmpty())
        QCOMPARE(found, QString());
    else
        QCOMPARE(found, QFileInfo(m_root.filePath(expected)).absoluteFilePath());
}

void TestProgramStart::besideComesBeforePath()
{
    QCOMPARE(FindProgram(QStringLiteral("mesira")), m_beside + QStringLiteral("/mesira"));
    // Something on PATH only is still found: sh is.
    QVERIFY(FindProgram(QStringLiteral("SH.EXE")).endsWith(QStringLiteral("/sh")));
}

// With OursOnly the search is limited to the program's own places, for finding and for starting
// alike, even though the same name would be found on PATH.
void TestProgramStart::oursOnlyNeverTakesPath()
{
    // PATH has a Print.EXE (as Debian's mailcap has a print): ours only.
    QCOMPARE(FindProgram(QStringLiteral("PRINT.EXE"), ProgramSearch::OursOnly), QString());
    QVERIFY(!StartProgram(QStringLiteral("PRINT.EXE"), {}, ProgramSearch::OursOnly));
    // An installed copy keeps it in libexec/kivora beside bin/.
    QTemporaryDir install;
    QVERIFY(QDir().mkpath(install.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(install.filePath(QStringLiteral("libexec/kivora"))));
    writeExecutable(install.filePath(QStringLiteral("libexec/kivora/print")));
    setProgramBesideDirectory(install.filePath(QStringLiteral("bin")));
    const QString found = FindProgram(QStringLiteral("PRINT.EXE"), ProgramSearch::OursOnly);
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // the later tests would search a deleted directory.
    setProgramBesideDirectory(m_beside);
    QCOMPARE(found, QFileInfo(install.filePath(QStringLiteral("libexec/kivora/print"))).absoluteFilePath());
    // Beside the executable wins.
    writeExecutable(m_beside + QStringLiteral("/print"));
    QCOMPARE(FindProgram(QStringLiteral("PRINT.EXE"), ProgramSearch::OursOnly), m_beside + QStringLiteral("/print"));
    // Left there, it would hide the Print.EXE of bin1 from each later search that includes PATH.
    QFile::remove(m_beside + QStringLiteral("/print"));
}

// Both names match apart from case, so an empty result can only come from the kind of file.
void TestProgramStart::onlyExecutableFiles()
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("notes")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A directory normally carries execute permission too, so looking at the permission bits alone
    // would accept it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    setProgramBesideDirectory(dir.path());
    QCOMPARE(FindProgram(QStringLiteral("NOTES")), QString());
    QCOMPARE(FindProgram(QStringLiteral("folder")), QString());
    setProgramBesideDirectory(m_beside);
}

void TestProgramStart::emptyAndRelativePathEntriesAreSkipped()
{
    // A program in the current directory is never taken, whatever PATH
    // says.
    QTemporaryDir cwd;
    writeExecutable(cwd.filePath(QStringLiteral("sneaky")));
    const QString oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    const QByteArray path = qgetenv("PATH");
    // Puts two empty entries, "." and "./" in front of the old PATH. An empty entry traditionally
    // means the current directory, so all four would lead to sneaky if they were followed.
    qputenv("PATH", QByteArray("::.:./:") + path);
    const QString found = FindProgram(QStringLiteral("sneaky"));
    // PATH and the current directory are restored before the check, so that a failure does not
    // pass them on to other tests. Leaving the directory also lets it be removed at the end.
    qputenv("PATH", path);
    QDir::setCurrent(oldCwd);
    QCOMPARE(found, QString());
}

void TestProgramStart::pathWithDirectory()
{
    // The last part of a path is matched like a bare name, with the case ignored and .EXE dropped.
    QCOMPARE(FindProgram(m_beside + QStringLiteral("/MESIRA.EXE")), m_beside + QStringLiteral("/mesira"));
    // A backslash separates directories here as a slash does, and the result is written with
    // slashes.
    QString windowsStyle = m_path2 + QStringLiteral("\\TOOL");
    QCOMPARE(FindProgram(windowsStyle), m_path2 + QStringLiteral("/tool"));
    // A path names one directory only.
    QCOMPARE(FindProgram(m_path2 + QStringLiteral("/mesira")), QString());
}

// Starts a script that records its arguments and compares them byte for byte. Blanks, quotes, a
// wildcard, shell syntax, an empty argument and Japanese text must each arrive as one unchanged
// argument.
void TestProgramStart::startPassesArgumentsLiterally()
{
    // The child writes each argument it received, NUL-terminated.
    const QString out = m_root.filePath(QStringLiteral("args.out"));
    const QString marker = m_root.filePath(QStringLiteral("pwned"));
    // The script writes to a .tmp file and renames it at the end, so the file waited for appears
    // only when it is complete. The NUL after each argument keeps the empty one visible and shows
    // where one ends and the next begins.
    writeExecutable(m_beside + QStringLiteral("/recorder"),
                    QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1.tmp'\n"
                                   "printf 'END' >> '%1.tmp'\nmv '%1.tmp' '%1'\n")
                        .arg(out)
                        .toUtf8());
    const QStringList args = {QStringLiteral("5"),
                              QStringLiteral("two words"),
                              QStringLiteral("$(touch %1)").arg(marker),
                              QStringLiteral("; touch %1").arg(marker),
                              QStringLiteral("`touch %1`").arg(marker),
                              QStringLiteral("*"),
                              QStringLiteral("'quoted' \"and\" \\back"),
                              QString(),
                              QStringLiteral("日本語 ﾃｽﾄ")};
    QVERIFY(StartProgram(QStringLiteral("RECORDER.EXE"), args));
    const QByteArray got = waitForFile(out, "END");
    QVERIFY2(!got.isEmpty(), "the child did not run");
    // Rebuilt in the script's format: "5", NUL, "two words", NUL and so on, with END after the
    // last NUL.
    QByteArray expected;
    for (const QString &a : args)
        expected += a.toUtf8() + '\0';
    expected += "END";
    QCOMPARE(got, expected);
    // Three of the arguments would create this file if a shell interpreted them. The child has
    // finished its recording by now, so its absence means something.
    QVERIFY(!QFile::exists(marker));
}

// An unknown name and an empty one are both reported by a false result, and having arguments to
// pass makes no difference.
void TestProgramStart::startFailsWhenNotFound()
{
    QVERIFY(!StartProgram(QStringLiteral("NOSUCHPROGRAM.EXE")));
    QVERIFY(!StartProgram(QString(), {QStringLiteral("5")}));
}

// Nothing here needs a window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_programstart.moc"
