// What every writer of the programs' files does when things go wrong: a
// full disk, a private file, a linked file, two programs writing at once.

#include "common/addresscsv.h"
#include "common/addressstore.h"
#include "common/directories.h"
#include "common/filelock.h"
#include "common/phraselist.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "common/vcard.h"
#include "support/exchange.h"
#include "support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

// One value for each way the programs change a file. A test row carries a Writer, setUp() lays out
// the files that writer needs, run() performs the change through the real entry point, and
// targetName() names the file a rewriting one replaces. A new value needs a case in setUp() and
// run(); targetName() answers KV.INI for whatever it doesn't list.
enum class Writer {
    ExitRewrite,
    OptionsRewrite,
    HolidayRewrite,
    AlarmAddedAtStart,
    PhraseList,
    AddressDeletion,
    AddressAppend,
    ScheduleAppend,
    Migration,
};

// A fixture that can't be read comes back as empty bytes, not as a failure, so put() would then
// write an empty file without complaint.
QByteArray fixture(const char *name)
{
    return readWholeFile(QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1StringView(name)).value_or(QByteArray());
}

// The flush belongs to the test: QFile buffers what it is given, so a write error may show only
// when the buffer is pushed out. A short write counts as a failure too.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Numbering starts at 0, so a count of 3 gives "name 0" to "name 2", and the record the store
// calls 2 is "name 1".
QByteArray addressRecords(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        AddressRecord r;
        r.name = QStringLiteral("name %1").arg(i);
        r.kana = QStringLiteral("kana %1").arg(i);
        out.append(r.toBytes());
    }
    return out;
}

// Each record gets its own day, counted on from 1 January 2020. With 512 of them the last is 26
// May 2021.
QByteArray scheduleRecords(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(ScheduleRecord::forDay(QDate(2020, 1, 1).addDays(i), QStringLiteral("day %1").arg(i)).encode());
    return out;
}

// The files a writer needs, in dir. Record files fill whole pages (102,400
// bytes), so that an append needs a page the full disk does not have.
void setUp(Writer w, const QString &dir)
{
    // QVERIFY only returns from the function it stands in, so a failed put() here doesn't stop the
    // caller. Whoever calls setUp() has to ask QTest::currentTestFailed() afterwards.
    switch (w) {
    case Writer::ExitRewrite:
    case Writer::OptionsRewrite:
    case Writer::HolidayRewrite:
        QVERIFY(put(dir + QStringLiteral("/KV.INI"), fixture("kv_full.ini")));
        break;
    case Writer::AlarmAddedAtStart:
        // A short file without an ALARM= line, so that reading the settings has something to add.
        QVERIFY(put(dir + QStringLiteral("/KV.INI"), QByteArray("LEFT=10\r\nTOP=20\r\n")));
        break;
    case Writer::PhraseList:
        QVERIFY(put(dir + QStringLiteral("/KV.INI"), fixture("kv_full.ini")));
        QVERIFY(put(dir + QStringLiteral("/LIST.DAT"), fixture("phrases.dat")));
        break;
    case Writer::AddressDeletion:
        QVERIFY(put(dir + QStringLiteral("/KVADR.DAT"), addressRecords(3)));
        break;
    case Writer::AddressAppend:
        // 128 records filling 102,400 bytes make 800 bytes each, which is exactly 25 pages of
        // 4,096. One record fewer would leave room in the last page, and an append could succeed
        // on a full disk.
        QVERIFY(put(dir + QStringLiteral("/KVADR.DAT"), addressRecords(128)));
        break;
    case Writer::ScheduleAppend:
        // The same 102,400 bytes as for the addresses, here as 512 records of 200 bytes.
        QVERIFY(put(dir + QStringLiteral("/YOTEI.DAT"), scheduleRecords(512)));
        break;
    case Writer::Migration:
        QVERIFY(put(dir + QStringLiteral("/KVADRS.DAT"), fixture("kvadrs_3.dat")));
        // The current address file exists but is empty beside the older one; the conversion is
        // still expected to take place and report Migrated.
        QVERIFY(put(dir + QStringLiteral("/KVADR.DAT"), QByteArray()));
        break;
    }
}

// Runs the writer; false when it reported a failure.
bool run(Writer w, const QString &dir)
{
    switch (w) {
    case Writer::ExitRewrite: {
        Settings s = ReadSettings(dir);
        // The values set must differ from those in the file, since rewriteKeepsModeOwnerAndLinks()
        // tells a rewrite by its changed bytes.
        s.LEFT += 15;
        s.TEL = QStringLiteral("03-1234-5678");
        return SaveSettingsAtExit(s, true);
    }
    case Writer::OptionsRewrite: {
        Settings s = ReadSettings(dir);
        s.FONT = QStringLiteral("ＭＳ ゴシック");
        return SaveOptionsSettings(s);
    }
    case Writer::HolidayRewrite: {
        Settings s = ReadSettings(dir);
        s.YASUMI = QStringLiteral("1000001");
        return SaveHolidaySetting(s);
    }
    case Writer::AlarmAddedAtStart:
        ReadSettings(dir);
        // Because this is always true, the row for this writer in the full disk test has "reports"
        // set to false, and only the file contents are judged.
        return true; // reports nothing; the file tells
    case Writer::PhraseList:
        return SavePhraseList(dir, {QStringLiteral("新しい定型文"), QStringLiteral("もう一つ")});
    case Writer::AddressDeletion:
        // Records count from 1, so this takes out the middle one of the three that setUp() wrote,
        // and a record after it has to be kept as well.
        return AddressStore(dir).DeleteRecord(2);
    case Writer::AddressAppend: {
        AddressRecord r;
        r.name = QStringLiteral("新しい人");
        return AddressStore(dir).AppendRecord(r);
    }
    case Writer::ScheduleAppend:
        // The date lies outside the days scheduleRecords() wrote, so no existing record can be
        // reused and the file has to grow.
        return WriteDay(ScheduleFilePath(dir), QDate(2030, 5, 5), u"new day").written();
    case Writer::Migration:
        return MigrateLegacyAddresses(dir) == MigrationResult::Migrated;
    }
    return false;
}

// Every visible file of dir with its bytes.
QHash<QString, QByteArray> contents(const QString &dir)
{
    QHash<QString, QByteArray> all;
    // Without QDir::Hidden, names that begin with a dot are left out, so a hidden lock or scratch
    // file doesn't count as a change. QDir::System brings in broken links and special files.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::System);
    for (const QString &name : names)
        all.insert(name, readWholeFile(dir + u'/' + name).value_or(QByteArray("<unreadable>")));
    return all;
}

// Uses lstat, so a symbolic link is described itself and not the file it points to; the link check
// depends on that. A missing file gives 0, which is neither a regular file nor a link.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// Sets the umask for a scope and puts the old one back at its end, also when a failing QVERIFY
// returns early. The umask belongs to the whole process, so without this it would carry over into
// later tests.
class Umask
{
public:
    explicit Umask(mode_t m)
        : m_old(::umask(m))
    { }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Which file a rewriting writer replaces.
QString targetName(Writer w)
{
    // Only the writers listed in rewriteKeepsModeOwnerAndLinks_data() are asked about here; the
    // default covers the settings rewrites among them.
    switch (w) {
    case Writer::PhraseList:
        return QStringLiteral("LIST.DAT");
    case Writer::AddressDeletion:
        return QStringLiteral("KVADR.DAT");
    default:
        return QStringLiteral("KV.INI");
    }
}

} // namespace

// Qt Test finds the tests as private slots and runs the slot with the _data suffix first, then the
// test once for each row it added. The two names must match, or QFETCH finds no data.
class TestDataSafety : public QObject
{
    Q_OBJECT
private slots:
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void rewriteKeepsModeOwnerAndLinks_data();
    void rewriteKeepsModeOwnerAndLinks();
    void newFilesArePrivate_data();
    void newFilesArePrivate();
    void twoProgramsAppendingLoseNothing_data();
    void twoProgramsAppendingLoseNothing();
    void lockKeepsOtherProcessesOutUntilReleasedOrKilled();
    void lockWaiterFollowsAReplacedFile();
    void lockIsReentrantForItsThread();
    void importBackupHasWhatAnotherProgramAppended_data();
    void importBackupHasWhatAnotherProgramAppended();
};

void TestDataSafety::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<Writer>("writer");
    // Whether run() can tell of a failure. Where it is false the test neither checks the result on
    // the full disk nor runs the writer a second time.
    QTest::addColumn<bool>("reports");
    QTest::addRow("the exit rewrite of KV.INI") << Writer::ExitRewrite << true;
    QTest::addRow("the options rewrite of KV.INI") << Writer::OptionsRewrite << true;
    QTest::addRow("the holiday rewrite through KV.TMP") << Writer::HolidayRewrite << true;
    QTest::addRow("ALARM=10 added at start") << Writer::AlarmAddedAtStart << false;
    QTest::addRow("the phrase list saved") << Writer::PhraseList << true;
    QTest::addRow("an address deleted through KVADRS.TMP") << Writer::AddressDeletion << true;
    QTest::addRow("an address appended") << Writer::AddressAppend << true;
    QTest::addRow("a schedule day appended") << Writer::ScheduleAppend << true;
    QTest::addRow("the older address file converted") << Writer::Migration << true;
}

// Takes the directory's contents before and after a write with no room left and demands that they
// are identical, byte for byte. Then the disk has room again and the same writer must succeed.
void TestDataSafety::fullDiskKeepsTheOldFile()
{
    QFETCH(Writer, writer);
    QFETCH(bool, reports);
    test::FullDisk disk;
    QVERIFY(disk.isValid());
    qInfo("full disk: %s", qPrintable(disk.reason()));
    setUp(writer, disk.path());
    if (QTest::currentTestFailed())
        return;
    // run() reads the settings as well, so a line added there would blur what the writer itself
    // did. For AlarmAddedAtStart that added line is the very thing under test, so it must not
    // happen early.
    if (writer != Writer::AlarmAddedAtStart)
        ReadSettings(disk.path()); // any ALARM= line is added while there is room
    const QHash<QString, QByteArray> before = contents(disk.path());

    // Filled only after the files are laid out and recorded, so that the writer's own writes are
    // the ones that meet the lack of room.
    QVERIFY(disk.fill());
    const bool ok = run(writer, disk.path());
    disk.release();

    if (reports)
        QVERIFY2(!ok, "a write onto the full disk was reported as done");
    const QHash<QString, QByteArray> after = contents(disk.path());
    // Equal counts, together with each old name being found again below, mean that no visible file
    // was added either, such as a half-written KV.TMP.
    QCOMPARE(after.keys().size(), before.keys().size());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QVERIFY2(after.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is gone")));
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(QStringLiteral("%1: %2 bytes before, %3 after")
                                                                     .arg(it.key())
                                                                     .arg(it.value().size())
                                                                     .arg(after.value(it.key()).size())));
    }

    // With room again the same writer succeeds: nothing was left in its way.
    if (reports)
        QVERIFY(run(writer, disk.path()));
}

void TestDataSafety::rewriteKeepsModeOwnerAndLinks_data()
{
    QTest::addColumn<Writer>("writer");
    // The test reads the shape by its text: a leading "0" means a plain file with that mode, an
    // ending "other" a change of owner, and the rest are links. A new shape has to fit that
    // scheme.
    QTest::addColumn<QString>("shape");
    const QList<std::pair<const char *, Writer>> writers = {
        {"exit rewrite", Writer::ExitRewrite},
        {"holiday rewrite", Writer::HolidayRewrite},
        {"phrase list", Writer::PhraseList},
        {"address deletion", Writer::AddressDeletion},
    };
    // Four writers by four shapes make sixteen rows.
    for (const auto &[name, w] : writers) {
        QTest::addRow("%s of a 0600 file", name) << w << QStringLiteral("0600");
        QTest::addRow("%s of a 0640 file of another owner", name) << w << QStringLiteral("0640 other");
        QTest::addRow("%s through a relative link", name) << w << QStringLiteral("relative link");
        QTest::addRow("%s through two links", name) << w << QStringLiteral("two links");
    }
}

void TestDataSafety::rewriteKeepsModeOwnerAndLinks()
{
    QFETCH(Writer, writer);
    QFETCH(QString, shape);
    // With this umask an ordinary new file would come out as 0644, which differs from both 0600
    // and 0640, so a rewrite that forgets to carry the mode over shows up.
    const Umask umask(022);
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("program"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QDir().mkpath(elsewhere));
    setUp(writer, dir);
    if (QTest::currentTestFailed())
        return;
    // Any line that reading adds must be in the file before oldBytes is taken. Otherwise the read
    // inside run() could change the file and pass for the rewrite.
    if (writer == Writer::PhraseList || writer == Writer::HolidayRewrite || writer == Writer::ExitRewrite)
        ReadSettings(dir);

    const QString name = targetName(writer);
    const QString path = dir + u'/' + name;
    // The file that holds the bytes. It stays equal to path for the plain shapes and moves to the
    // other directory for the link shapes.
    QString real = path;
    const QByteArray pathBytes = QFile::encodeName(path);
    if (shape.startsWith(u"0")) {
        QVERIFY(::chmod(pathBytes.constData(), shape.startsWith(u"0600") ? 0600 : 0640) == 0);
        if (shape.endsWith(u"other")) {
            // Changing the owner needs root, so for other users the row is skipped, not failed.
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another owner");
            // The user and group numbers differ from each other, so the two comparisons below
            // would also notice them being swapped.
            QVERIFY(::chown(pathBytes.constData(), 4321, 4322) == 0);
        }
    } else {
        // The file is moved out of the program's directory and a link takes its place, so a writer
        // has to work in a directory other than the one it was given.
        real = elsewhere + u'/' + name;
        QVERIFY(QFile::rename(path, real));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0600) == 0);
        if (shape == u"relative link") {
            // The link's text counts from the directory the link is in: program/KV.INI leads to
            // ../elsewhere/KV.INI. A writer that resolved it against the current directory would
            // miss the file.
            QVERIFY(
                ::symlink(QFile::encodeName(QStringLiteral("../elsewhere/") + name).constData(), pathBytes.constData())
                == 0);
        } else {
            // The name leads to "middle" and that leads to the real file. A writer that followed
            // one link only would replace "middle" and leave the real file's bytes as they were.
            const QString middle = root.filePath(QStringLiteral("middle"));
            QVERIFY(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(middle).constData()) == 0);
            QVERIFY(::symlink(QFile::encodeName(middle).constData(), pathBytes.constData()) == 0);
        }
    }
    struct stat before = {};
    // Taken after the chmod and chown above, so it is the state the rewrite has to preserve.
    QVERIFY(::stat(QFile::encodeName(real).constData(), &before) == 0);
    const QByteArray oldBytes = *readWholeFile(real);

    QVERIFY(run(writer, dir));

    struct stat after = {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &after) == 0);
    QVERIFY2(*readWholeFile(real) != oldBytes, "the real file was not rewritten");
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (real != path) {
        QVERIFY2(S_ISLNK(modeOf(path)), "the link was replaced by a plain file");
        QCOMPARE(*readWholeFile(path), *readWholeFile(real));
    }
    // No scratch or temporary file is left behind anywhere.
    const QStringList leftovers
        = QDir(elsewhere).entryList(QDir::Files | QDir::Hidden)
          + QDir(dir).entryList({QStringLiteral("*.TMP"), QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    // The moved file itself is expected in the other directory, and lock files may stay.
    // Everything else in the list is a leftover.
    for (const QString &f : leftovers)
        QVERIFY2(f == name || f.endsWith(QStringLiteral(".lock")), qPrintable(f + QStringLiteral(" left behind")));
}

void TestDataSafety::newFilesArePrivate_data()
{
    QTest::addColumn<QString>("file");
    QTest::addRow("KV.INI made at start") << QStringLiteral("KV.INI");
    QTest::addRow("the phrase list") << QStringLiteral("LIST.DAT");
    QTest::addRow("the schedule's first day") << QStringLiteral("YOTEI.DAT");
    QTest::addRow("the first address") << QStringLiteral("KVADR.DAT");
    // The bracketed part only tells this row from the one above; the test turns it back into the
    // real file name.
    QTest::addRow("the empty address file made at start") << QStringLiteral("KVADR.DAT (start)");
}

// Each branch has a program create a file in an empty directory. Under umask 022 a plain creation
// gives 0644, so 0600 appears only if the writer asks for it.
void TestDataSafety::newFilesArePrivate()
{
    QFETCH(QString, file);
    const Umask umask(022);
    QTemporaryDir dir;
    if (file == u"KV.INI") {
        ReadSettings(dir.path());
    } else if (file == u"LIST.DAT") {
        QVERIFY(SavePhraseList(dir.path(), {QStringLiteral("a")}));
    } else if (file == u"YOTEI.DAT") {
        QVERIFY(WriteDay(ScheduleFilePath(dir.path()), QDate(2026, 3, 3), u"x").written());
    } else if (file == u"KVADR.DAT") {
        QVERIFY(AddressStore(dir.path()).AppendRecord(AddressRecord()));
    } else {
        // There is no older address file to convert here; the call is made because it creates the
        // empty KVADR.DAT.
        MigrateLegacyAddresses(dir.path());
        file = QStringLiteral("KVADR.DAT");
    }
    const mode_t mode = modeOf(dir.filePath(file));
    QVERIFY2(S_ISREG(mode), qPrintable(file + QStringLiteral(" was not made")));
    QCOMPARE(mode & 07777, mode_t(0600));
}

void TestDataSafety::twoProgramsAppendingLoseNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("days appended to YOTEI.DAT") << QStringLiteral("schedule");
    QTest::addRow("addresses appended to KVADR.DAT") << QStringLiteral("address");
}

// Two helper processes append 2,500 entries each to one file at the same time, under the tags A
// and B. Real processes are needed, as the lock has to hold between programs and not just between
// threads.
void TestDataSafety::twoProgramsAppendingLoseNothing()
{
    QFETCH(QString, kind);
    constexpr int kEach = 2500;
    QTemporaryDir dir;
    QProcess a;
    QProcess b;
    const QStringList common = {kind, dir.path(), QString::number(kEach)};
    a.start(QStringLiteral(KV_APPEND_HELPER), common + QStringList{QStringLiteral("A")});
    b.start(QStringLiteral(KV_APPEND_HELPER), common + QStringList{QStringLiteral("B")});
    // Both are started before either is waited for; waiting for the first before starting the
    // second would leave nothing to collide.
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.readAllStandardOutput().trimmed(), QByteArray("done"));
    QCOMPARE(b.readAllStandardOutput().trimmed(), QByteArray("done"));

    QSet<QString> seen;
    int records = 0;
    if (kind == u"schedule") {
        const ScheduleSnapshot s = ScheduleSnapshot::load(ScheduleFilePath(dir.path()));
        records = s.recordCount();
        for (int n = 1; n <= records; ++n)
            seen.insert(s.text(n));
    } else {
        const AddressSnapshot s = AddressStore(dir.path()).ReadAll();
        records = s.count();
        for (int n = 1; n <= records; ++n)
            seen.insert(s.text(n, AddressField::name));
    }
    // Two checks for two kinds of loss. An entry written over another leaves fewer than 5,000
    // records, while a repeated entry keeps the count but leaves fewer than 5,000 different texts.
    QCOMPARE(records, 2 * kEach);
    QCOMPARE(seen.size(), 2 * kEach);
}

namespace {

// Asks a helper process whether it can take the lock now.
QByteArray tryFromAnotherProcess(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral(KV_APPEND_HELPER), {QStringLiteral("try"), path});
    if (!p.waitForFinished(10000))
        return "no answer";
    return p.readAllStandardOutput().trimmed();
}

} // namespace

void TestDataSafety::lockKeepsOtherProcessesOutUntilReleasedOrKilled()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    QProcess holder;
    holder.start(QStringLiteral(KV_APPEND_HELPER), {QStringLiteral("hold"), path});
    // The helper prints "locked" once it has the lock, so reading that line is what orders the two
    // processes. No sleep is needed.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    // The test never made this file, so it exists only because the helper locked it.
    QVERIFY2(QFileInfo(path).isFile(), "the lock makes a missing file to lock");
    QCOMPARE(modeOf(path) & 07777, mode_t(0600));

    {
        const FileLock mine(path, 200);
        QVERIFY(!mine.isLocked());
        QVERIFY(!mine.errorString().isEmpty());
    }
    // Asked after our own failed attempt has been destroyed: giving up must not release or disturb
    // the lock the holder still has.
    QCOMPARE(tryFromAnotherProcess(path), QByteArray("busy"));

    // A holder that dies without releasing leaves the file free.
    holder.kill();
    // The lock is tried only once the process is known to be gone, since it is freed as the
    // process ends.
    QVERIFY(holder.waitForFinished(10000));
    const FileLock mine(path, 2000);
    QVERIFY2(mine.isLocked(), qPrintable(mine.errorString()));
    QCOMPARE(tryFromAnotherProcess(path), QByteArray("busy"));
}

// A lock belongs to a file, not to its name, and an atomic write puts a new file under the old
// name. A waiter that was content with the file it first opened would hold one nobody can reach,
// and another program could lock the new one beside it.
void TestDataSafety::lockWaiterFollowsAReplacedFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TODO.TXT"));
    QVERIFY(writeFileAtomic(path, "old\r\n"));
    // Held by pointer so that reset() can let go at a chosen moment, in the middle of the test.
    auto first = std::make_unique<FileLock>(path);
    QVERIFY(first->isLocked());

    std::atomic<bool> waiterLocked = false;
    std::atomic<bool> waiterDone = false;
    // Read before the waiter starts, so that only retries made from here on are counted.
    const quint64 retriesBefore = FileLock::busyRetries();
    // A thread of its own, because the same thread would be let in at once. It keeps the lock
    // until waiterDone is set, which gives the test time to ask from another process.
    std::thread waiter([&] {
        const FileLock second(path, 10000);
        waiterLocked = second.isLocked();
        while (!waiterDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // The waiter has found the file held (twice, so it is in its loop).
    QTRY_VERIFY_WITH_TIMEOUT(FileLock::busyRetries() >= retriesBefore + 2, 10000);
    QVERIFY(!waiterLocked);

    // The holder replaces the file as its last write and lets go: the
    // waiter must end up holding the file that now has the name.
    QVERIFY(writeFileAtomic(path, "new\r\n"));
    first.reset();
    // At most 400 pauses of 5 ms, about two seconds. It ends without failing, so that the waiter
    // can still be stopped below.
    for (int i = 0; i < 400 && !waiterLocked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The findings are stored first and checked after join(): a failing QVERIFY returns at once,
    // and destroying a thread that hasn't been joined ends the whole program.
    const bool locked = waiterLocked;
    // Must come before waiterDone is set, while the waiter still holds the lock. "busy" then
    // proves that its lock is on the file that now has the name.
    const QByteArray other = tryFromAnotherProcess(path);
    waiterDone = true;
    waiter.join();
    QVERIFY(locked);
    QCOMPARE(other, QByteArray("busy"));
}

void TestDataSafety::lockIsReentrantForItsThread()
{
    QTemporaryDir dir;
    const QString path = ScheduleFilePath(dir.path());
    // A batch holds the lock across its snapshot and every write of it.
    const FileLock batch(path, 0);
    QVERIFY(batch.isLocked());
    // Loaded under the lock and handed to each WriteDay() below, so no other program can change
    // the file between the snapshot and the writes that rely on it.
    ScheduleSnapshot snapshot = ScheduleSnapshot::load(path);
    for (int i = 0; i < 3; ++i) {
        const DayWriteResult r
            = WriteDay(path, QDate(2026, 4, 1 + i), u"recurring", AppendWhen::TextNotEmpty, &snapshot);
        QVERIFY2(r.written(), qPrintable(r.error));
    }
    // Three different days, 1 to 3 April, each appended as a record of its own.
    QCOMPARE(ScheduleRecordCount(path), 3);
    // The writes inside the batch must not have given up the outer lock when they finished.
    QCOMPARE(tryFromAnotherProcess(path), QByteArray("busy"));
}

void TestDataSafety::importBackupHasWhatAnotherProgramAppended_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("vCard") << QStringLiteral("vcard");
    QTest::addRow("CSV, add") << QStringLiteral("csv");
}

// Another program holds the address file's lock as an import begins and
// appends an entry before it lets go: the import waits for it, and its
// backup (KVADR.BAK) is the book it added to, that entry included.
void TestDataSafety::importBackupHasWhatAnotherProgramAppended()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The store is created once and used for the whole test, so its later reads have to show what
    // others wrote to the file meanwhile.
    const AddressStore store(dir.path());
    AddressRecord first;
    first.name = QStringLiteral("前からの人");
    QVERIFY(store.AppendRecord(first));

    // The helper keeps the lock until its input is closed, which lets the test decide when the
    // import may go on.
    QProcess holder;
    holder.start(QStringLiteral(KV_APPEND_HELPER), {QStringLiteral("hold"), store.filePath()});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    const QString input = dir.filePath(QStringLiteral("in"));
    QVERIFY(writeFileAtomic(input, kind == u"vcard" ? QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Yamada;Taro\r\n"
                                                                 "END:VCARD\r\n")
                                                    : QByteArray("Yamada Taro\r\n")));
    std::atomic<bool> imported = false;
    std::atomic<bool> done = false;
    QString error;
    const quint64 retriesBefore = FileLock::busyRetries();
    // The import blocks while it waits, so it runs beside the test. It also writes to error, which
    // is why that string is read only after join().
    std::thread importer([&] {
        if (kind == u"vcard") {
            imported = ImportVCardFile(dir.path(), input, test::shippedVCardContext(), std::nullopt, nullptr, &error);
        } else {
            const std::optional<CsvText> text = loadCsvFile(input, false, &error);
            CsvMapping m{};
            m[0] = 1;
            const CsvImportResult r
                = text ? importAddressCsv(dir.path(), *text, 1, m, CsvImportMode::Add) : CsvImportResult{};
            imported = r.ok;
            // When loading failed, error already holds the reason from loadCsvFile() and must not
            // be replaced by an empty result's text.
            if (text)
                error = r.error;
        }
        done = true;
    });
    // The import is waiting for the lock (twice found busy: in its loop).
    QTRY_VERIFY_WITH_TIMEOUT(FileLock::busyRetries() >= retriesBefore + 2, 10000);
    QVERIFY(!done);

    // What the holder writes before it lets go.
    AddressRecord other;
    other.name = QStringLiteral("他のプログラム");
    {
        // Written directly, without a FileLock: the helper has the lock, so taking one here would
        // only wait. The block closes the file, so the bytes are there before the book is read
        // below.
        QFile f(store.filePath());
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(other.toBytes()), qint64(kAddressRecordSize));
    }
    // The book as the import should find it: two records, the first person and the other
    // program's.
    const QByteArray bookBefore = readWholeFile(store.filePath()).value_or(QByteArray());
    // Closing its input is the helper's signal to let go and exit.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    importer.join();
    QVERIFY2(imported, qPrintable(error));

    // A backup made before waiting for the lock would hold one record and not two.
    QCOMPARE(readWholeFile(dir.filePath(QStringLiteral("KVADR.BAK"))).value_or(QByteArray()), bookBefore);
    // The first person, the other program's entry and the one imported.
    QCOMPARE(store.RecordCount(), 3);
    // The other program's entry is still in second place, so the import went in behind it and not
    // over it.
    QCOMPARE(store.ReadRecord(2)->name, other.name);
}

// Runs without a display. The include below is needed because the class with Q_OBJECT is declared
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataSafety)
#include "test_datasafety.moc"
