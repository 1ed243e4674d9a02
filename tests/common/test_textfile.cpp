/*
 * Checks the text file helpers of namespace kv against real files: splitting bytes into lines,
 * replacing a file whole, finding names regardless of letter case, tidying directory paths and
 * filling a program directory. The tests that touch the disk each work in their own QTemporaryDir,
 * so they share no state and need no particular order. Files are mostly set up with
 * writeFileAtomic and read back with readWholeFile, so a fault in either shows up in several tests
 * at once.
 */
#include "common/directories.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kv;

// Qt Test finds the private slots through the meta-object and runs them itself. A slot ending in
// _data is not a test: it fills the table for the slot of the same name, which then runs once per
// row.
class TestTextFile : public QObject
{
    Q_OBJECT
private slots:
    void splitLines_data();
    void splitLines();
    void atomicWriteReplacesWholeFile();
    void atomicWriteFailureLeavesOldFile();
    void scratchWriteReplacesTarget();
    void atomicWriteRefusesWhatIsNoFile_data();
    void atomicWriteRefusesWhatIsNoFile();
    void fileNamesMatchWithoutCase();
    void directoryPathsFromSettings_data();
    void directoryPathsFromSettings();
    void seedingCopiesOnlyMissingFiles();
};

void TestTextFile::splitLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addRow("CR LF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
    QTest::addRow("lone LF") << QByteArray("a\nb") << QList<QByteArray>{"a", "b"};
    QTest::addRow("lone CR") << QByteArray("a\rb\r") << QList<QByteArray>{"a", "b"};
    QTest::addRow("empty line in the middle") << QByteArray("a\r\n\r\nb\r\n") << QList<QByteArray>{"a", "", "b"};
    // A terminator closes a line and does not open another: two terminators here give two lines,
    // "a" and "", with no third empty one.
    QTest::addRow("ends with an empty line") << QByteArray("a\r\n\r\n") << QList<QByteArray>{"a", ""};
    // No bytes means no lines at all, not one empty line.
    QTest::addRow("empty file") << QByteArray() << QList<QByteArray>{};
}

void TestTextFile::splitLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    // The kv:: is needed because inside the class the plain name finds the test slot first.
    QCOMPARE(kv::splitLines(bytes), lines);
}

void TestTextFile::atomicWriteReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("X.DAT"));
    QVERIFY(writeFileAtomic(path, "first"));
    QVERIFY(writeFileAtomic(path, "second\r\n"));
    QCOMPARE(*readWholeFile(path), QByteArray("second\r\n"));
    // A count of one proves that no temporary file stays behind next to the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestTextFile::atomicWriteFailureLeavesOldFile()
{
    // Permission bits do not stop root, so the write expected to fail would succeed.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only directories");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("X.DAT"));
    QVERIFY(writeFileAtomic(path, "old"));
    // Without write permission on the directory no entry can be created or renamed in it, while
    // X.DAT itself stays writable. A plain overwrite in place would therefore succeed and fail
    // this test.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(!writeFileAtomic(path, "new"));
    // Write permission must come back before dir goes out of scope, or QTemporaryDir could not
    // delete its content.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(*readWholeFile(path), QByteArray("old"));
}

void TestTextFile::scratchWriteReplacesTarget()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KV.INI"));
    const QString tmp = dir.filePath(QStringLiteral("KV.TMP"));
    QVERIFY(writeFileAtomic(path, "A=1\r\n"));
    QVERIFY(writeFileViaScratch(path, tmp, "A=2\r\n"));
    QCOMPARE(*readWholeFile(path), QByteArray("A=2\r\n"));
    QVERIFY(!QFile::exists(tmp));
}

void TestTextFile::atomicWriteRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addRow("a link to itself") << QStringLiteral("loop");
    QTest::addRow("two links pointing at each other") << QStringLiteral("pair");
    QTest::addRow("a folder") << QStringLiteral("folder");
}

void TestTextFile::atomicWriteRefusesWhatIsNoFile()
{
    QFETCH(QString, shape);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KV.INI"));
    const QByteArray p = QFile::encodeName(path);
    if (shape == u"loop") {
        // A relative link target is resolved from the folder holding the link, so KV.INI leads
        // back to itself.
        QVERIFY(::symlink("KV.INI", p.constData()) == 0);
    } else if (shape == u"pair") {
        // The target need not exist yet; the next link closes the circle from "other" back to
        // KV.INI.
        QVERIFY(::symlink("other", p.constData()) == 0);
        QVERIFY(::symlink("KV.INI", QFile::encodeName(dir.filePath(QStringLiteral("other"))).constData()) == 0);
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("KV.INI")));
    }
    // QDir::System is what makes entryList show links that lead nowhere. Without it the looping
    // links would be missing from both lists and their loss would go unnoticed.
    const QStringList before
        = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QString error;
    QVERIFY(!writeFileAtomic(path, "A=1\r\n", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!writeFileViaScratch(path, dir.filePath(QStringLiteral("KV.TMP")), "A=1\r\n", &error));
    // The same names as before means that the refused writes neither removed the link or folder
    // nor left a KV.TMP behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
}

void TestTextFile::fileNamesMatchWithoutCase()
{
    QTemporaryDir dir;
    QVERIFY(writeFileAtomic(dir.filePath(QStringLiteral("list.dat")), "x"));
    QCOMPARE(resolveFileName(dir.path(), QStringLiteral("LIST.DAT")), dir.filePath(QStringLiteral("list.dat")));
    QCOMPARE(resolveFileName(dir.path(), QStringLiteral("KV.INI")), dir.filePath(QStringLiteral("KV.INI")));
    // Of two spellings the first by name; folders and hidden entries count;
    // a folder that is not there gives the name as asked.
    QVERIFY(writeFileAtomic(dir.filePath(QStringLiteral("memo1.txt")), "x"));
    // Needs a file system that tells letter case apart; otherwise this would overwrite memo1.txt.
    QVERIFY(writeFileAtomic(dir.filePath(QStringLiteral("Memo1.txt")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("diary")));
    QVERIFY(writeFileAtomic(dir.filePath(QStringLiteral(".hidden")), "x"));
    // Upper case sorts before lower case by character code, so Memo1.txt wins over memo1.txt
    // although it was written later.
    QCOMPARE(resolveFileName(dir.path(), QStringLiteral("MEMO1.TXT")), dir.filePath(QStringLiteral("Memo1.txt")));
    QCOMPARE(resolveFileName(dir.path(), QStringLiteral("DIARY")), dir.filePath(QStringLiteral("diary")));
    QCOMPARE(resolveFileName(dir.path(), QStringLiteral(".HIDDEN")), dir.filePath(QStringLiteral(".hidden")));
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QCOMPARE(resolveFileName(gone, QStringLiteral("KV.INI")), gone + QStringLiteral("/KV.INI"));
    // Answers come back in the order asked, one per name: the first two both lead to list.dat, and
    // X is reported as absent with the path it would have.
    const auto found
        = findInFolder(dir.path(), {QStringLiteral("LIST.DAT"), QStringLiteral("list.dat"), QStringLiteral("X")});
    QVERIFY(found);
    QCOMPARE(found->size(), 3);
    QCOMPARE(found->at(0).path, dir.filePath(QStringLiteral("list.dat")));
    QVERIFY(found->at(0).exists && found->at(1).exists && !found->at(2).exists);
    QCOMPARE(found->at(2).path, dir.filePath(QStringLiteral("X")));
    // A folder that is missing gives no result at all, unlike an existing folder that lacks the
    // name.
    QVERIFY(!findInFolder(gone, {QStringLiteral("X")}));
}

void TestTextFile::directoryPathsFromSettings_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("used");
    QTest::addRow("trailing slash removed") << QStringLiteral("/home/u/data/") << QStringLiteral("/home/u/data");
    QTest::addRow("backslashes") << QStringLiteral("\\home\\u\\data\\") << QStringLiteral("/home/u/data");
    QTest::addRow("only one separator removed") << QStringLiteral("/d//") << QStringLiteral("/d/");
    QTest::addRow("root stays") << QStringLiteral("/") << QStringLiteral("/");
}

void TestTextFile::directoryPathsFromSettings()
{
    QFETCH(QString, written);
    QFETCH(QString, used);
    QCOMPARE(normalizeDirectoryPath(written), used);
}

void TestTextFile::seedingCopiesOnlyMissingFiles()
{
    QTemporaryDir shipped;
    QTemporaryDir home;
    QVERIFY(writeFileAtomic(shipped.filePath(QStringLiteral("KV.INI")), "SHIPPED=1\r\n"));
    QVERIFY(writeFileAtomic(shipped.filePath(QStringLiteral("LIST.DAT")), "a\r\n"));
    // Neither share nor kivora exists yet, so seeding has to create both levels.
    const QString target = home.filePath(QStringLiteral("share/kivora"));
    QVERIFY(seedProgramDirectory(target, shipped.path()));
    QCOMPARE(*readWholeFile(target + QStringLiteral("/KV.INI")), QByteArray("SHIPPED=1\r\n"));
    // The user's own files are never overwritten, whatever their letter case.
    QVERIFY(writeFileAtomic(target + QStringLiteral("/KV.INI"), "MINE=1\r\n"));
    // Leaves the user with only a lower-case list.dat, so an exact-case check would wrongly take
    // LIST.DAT for missing and copy it again.
    QFile::remove(target + QStringLiteral("/LIST.DAT"));
    QVERIFY(writeFileAtomic(target + QStringLiteral("/list.dat"), "mine\r\n"));
    QVERIFY(seedProgramDirectory(target, shipped.path()));
    QCOMPARE(*readWholeFile(target + QStringLiteral("/KV.INI")), QByteArray("MINE=1\r\n"));
    QVERIFY(!QFile::exists(target + QStringLiteral("/LIST.DAT")));
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "test_textfile.moc"
