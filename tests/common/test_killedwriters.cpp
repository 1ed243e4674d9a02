// Writers of the record files killed at random moments: a record is never
// left half old and half new, a save of several days is all or nothing,
// and the clean-up never archives a record twice or loses one. A write that
// the file system answers with 0 bytes fails instead of looping.
//
// KV_KILLS sets the number of kills per test (the default keeps the suite
// quick; the fault this guards against showed a few times in 200).

#include "common/addressstore.h"
#include "common/schedulecleanup.h"
#include "common/schedulestore.h"
#include "common/textfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using namespace kv;

namespace {

// Drives a separate helper process that writes address and schedule record files, stops it with
// SIGKILL or with a preloaded write shim, and inspects the files from this process. Test records
// are filled with one letter or carry a numbered tag, so a mixture, a loss or a duplicate shows in
// the bytes. Opening a file through AddressStore or the schedule functions settles a leftover
// journal and changes what is on disk, so a check of the state as the kill left it has to read the
// raw bytes first. Pauses come from generators with fixed seeds, though process scheduling still
// decides where a kill lands.
const QDate kFirstDay(2026, 1, 1);

// An unset, unparsable, zero or negative KV_KILLS falls back to byDefault, so a typo cannot turn
// the loops into tests that pass without a single kill.
int kills(int byDefault)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KV_KILLS", &ok);
    return ok && n > 0 ? n : byDefault;
}

// The filler goes through AddressRecord and back, so the expected bytes are those the record class
// itself produces.
QByteArray addressVersion(char letter)
{
    return AddressRecord::fromBytes(QByteArray(kAddressRecordSize, letter)).toBytes();
}

// Record numbers count from 1 and map to consecutive days: record 1 is 2026-01-01 and record 130
// is 2026-05-10. The day is part of the record, so the same letter gives different bytes at
// different positions, and a record written to the wrong place counts as torn.
QByteArray scheduleVersion(int recordNumber, char letter)
{
    return ScheduleRecord::forDayBytes(kFirstDay.addDays(recordNumber - 1), QByteArray(kScheduleTextSize, letter))
        .encode();
}

// Writes straight to the file, past the stores, so no journal comes into being while a starting
// state is laid down. The flush makes a failure of the buffered write show in the result.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// A file that cannot be read gives empty bytes. The clean-up test relies on this: an archive that
// does not exist yet counts as holding no records.
QByteArray raw(const QString &path)
{
    return readWholeFile(path).value_or(QByteArray());
}

// Uses lstat, so a symbolic link is judged itself and not its target. The mask keeps the
// permission bits and drops the file type; -1 means the path could not be examined and equals no
// real mode.
int modeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void emptyFolder(const QString &path)
{
    QDir dir(path);
    // Hidden and system entries are included so that leftovers of a killed writer, such as dot
    // files or dangling links, do not reach the next round. Subfolders stay.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

// A record file as the kill left it, record by record.
struct Versions
{
    int torn = 0; // records that are no whole version
    QList<char> letters; // the version of each record (0 when torn)
};

// Compares each full-size record with the versions a to z expected at its position. The callback
// receives the 1-based number because schedule records also depend on their day. A tail shorter
// than one record is left out: 1000 bytes at size 800 give one entry, and the last 200 bytes are
// not judged. A writer using letters outside a to z would have its records counted as torn.
Versions versionsOf(const QByteArray &bytes, int size, const std::function<QByteArray(int, char)> &version)
{
    Versions v;
    for (int n = 1; qsizetype(n) * size <= bytes.size(); ++n) {
        const QByteArray record = bytes.mid(qsizetype(n - 1) * size, size);
        char found = 0;
        for (char c = 'a'; c <= 'z' && !found; ++c) {
            if (record == version(n, c))
                found = c;
        }
        if (!found)
            ++v.torn;
        v.letters.append(found);
    }
    return v;
}

// Starts the helper and waits for its first line ("ready"); nullptr when it
// did not start.
std::unique_ptr<QProcess> startWriter(const QStringList &args,
                                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // Returning nullptr further down destroys the QProcess, which also kills a helper that started
    // but did not print its line.
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    // Standard error is kept apart so that a warning printed there is not mistaken for the ready
    // line.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(KV_RECORD_WRITER), args);
    if (!p->waitForStarted(10000))
        return nullptr;
    // Output may arrive in pieces, so one readyRead is no proof of a full line. The time limit
    // applies to each wait, not to the loop as a whole.
    while (!p->canReadLine()) {
        if (!p->waitForReadyRead(10000))
            return nullptr;
    }
    return p;
}

// SIGKILL cannot be caught, so the writer gets no chance to finish a write or tidy up. The wait
// matters as much: the files may be read only once the process has ended, or it could still be
// changing them.
void killNow(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(10000);
}

QProcessEnvironment shimmed(const QString &suffix, int shortWrite = 0)
{
    // Starting from the current environment keeps the HOME and XDG folders that initTestCase has
    // set. With shortWrite at 0 the variable KV_SHORT_WRITE_BYTES is not added.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KV_ZERO_WRITE_SHIM));
    env.insert(QStringLiteral("KV_ZERO_WRITE_SUFFIX"), suffix);
    if (shortWrite > 0)
        env.insert(QStringLiteral("KV_SHORT_WRITE_BYTES"), QString::number(shortWrite));
    // The shim comes before a sanitizer's runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

// Runs one overwrite of record 1 (with the letter z) in the helper under env;
// returns its output, or "hung" when it did not end.
QByteArray overwriteOnce(const QString &dir, const QString &kind, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV_RECORD_WRITER), {QStringLiteral("once"), dir, kind});
    // Three outcomes share one return value: "not started", "hung" or the helper's own output.
    // Callers look for the prefix "failed: ", which the first two lack, so a helper that did not
    // run cannot pass for one that reported an error.
    if (!p.waitForStarted(10000))
        return "not started";
    if (!p.waitForFinished(10000)) {
        killNow(p);
        return "hung";
    }
    return p.readAllStandardOutput();
}

// Two records of the letters a and b, the first torn by a write that
// stopped after 100 bytes of the letter z, its journal left behind.
bool tearFirstRecord(const QString &dir, bool address, QString *why)
{
    const QString name = address ? QStringLiteral("KVADR.DAT") : QStringLiteral("YOTEI.DAT");
    const QString path = dir + u'/' + name;
    const QByteArray whole
        = address ? addressVersion('a') + addressVersion('b') : scheduleVersion(1, 'a') + scheduleVersion(2, 'b');
    if (!put(path, whole))
        return false;
    // The suffix ends in the record file's own name, which the journal's name, ending in
    // ".journal", does not share.
    const QByteArray said = overwriteOnce(dir, address ? QStringLiteral("address") : QStringLiteral("schedule"),
                                          shimmed(u'/' + name, 100));
    const QByteArray now = raw(path);
    const QByteArray z = address ? addressVersion('z') : scheduleVersion(1, 'z');
    *why = QString::fromLatin1(said);
    // Proves the state the callers build on: bytes 0 to 99 are new, the rest of the first record
    // and the whole second one are old, and the journal exists. Without this check a helper that
    // failed earlier would leave an intact file and the callers would test nothing.
    return said.startsWith("failed: ") && now.left(100) == z.left(100) && now.mid(100) == whole.mid(100)
           && QFileInfo::exists(path + QStringLiteral(".journal"));
}

void pause(int microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

} // namespace

// Qt Test runs initTestCase before the other slots and calls a slot once per row of its _data
// partner. m_home lives as long as the object, so the folders named in the environment exist
// throughout.
class TestKilledWriters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedOverwriteLeavesWholeRecords_data();
    void killedOverwriteLeavesWholeRecords();
    void killedCleanupArchivesEachRecordOnce();
    void killedImportIsWholeOrNotThere_data();
    void killedImportIsWholeOrNotThere();
    void writeAnsweredWithNothingFails_data();
    void writeAnsweredWithNothingFails();
    void pendingJournalIsSettledAtTheNextOpen_data();
    void pendingJournalIsSettledAtTheNextOpen();
    void journalThatDoesNotFitIsDropped_data();
    void journalThatDoesNotFitIsDropped();
    void linkAtTheJournalsNameIsNotFollowed();

private:
    QTemporaryDir m_home;
};

void TestKilledWriters::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    for (const char *var :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = m_home.filePath(QLatin1String(var));
        QVERIFY(QDir().mkpath(dir));
        // The XDG specification asks for a runtime folder that only its owner can access, mode
        // 0700; the other folders get the same mode.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
}

void TestKilledWriters::killedOverwriteLeavesWholeRecords_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("records");
    // 40 records of 800 bytes cross seven page boundaries; 130 of 200 bytes
    // cross six.
    QTest::addRow("address editor's overwrite") << QStringLiteral("address") << 40;
    QTest::addRow("schedule overwrite of one day") << QStringLiteral("schedule") << 130;
    QTest::addRow("calendar program's save of many days") << QStringLiteral("month") << 130;
}

// Each round places records of the letter a, kills the writer after 0 to 3999 microseconds, judges
// the file as left, then opens it and judges it again. Torn records before the open are allowed
// and only reported; after it they fail the test.
void TestKilledWriters::killedOverwriteLeavesWholeRecords()
{
    QFETCH(QString, mode);
    QFETCH(int, records);
    const bool address = mode == u"address";
    const int size = address ? kAddressRecordSize : kScheduleRecordSize;
    const auto version = [&](int n, char c) { return address ? addressVersion(c) : scheduleVersion(n, c); };

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(address ? QStringLiteral("KVADR.DAT") : QStringLiteral("YOTEI.DAT"));
    QByteArray initial;
    for (int n = 1; n <= records; ++n)
        initial += version(n, 'a');

    const int total = kills(150);
    int tornAsLeft = 0, tornWhenRead = 0, partlySaved = 0, journalsLeft = 0;
    QRandomGenerator random(20260101);
    for (int k = 0; k < total; ++k) {
        emptyFolder(dir.path());
        QVERIFY(put(path, initial));
        const auto writer = startWriter({mode, dir.path(), QString::number(records)});
        QVERIFY2(writer, "the writer did not start");
        pause(int(random.bounded(4000)));
        killNow(*writer);

        // Has to come before the open below, which may rewrite records and remove the journal.
        if (versionsOf(raw(path), size, version).torn > 0)
            ++tornAsLeft;
        const QFileInfo journal(path + QStringLiteral(".journal"));
        if (journal.exists()) {
            ++journalsLeft;
            QCOMPARE(modeOf(journal.filePath()), 0600);
        }
        // The next open, as the programs read the file.
        const QByteArray read
            = address ? AddressStore(dir.path()).ReadAll().bytes() : ScheduleSnapshot::load(path).bytes();
        // Overwriting existing records must not change the length of the file.
        QCOMPARE(read.size(), initial.size());
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".journal")));
        const Versions v = versionsOf(read, size, version);
        if (v.torn > 0)
            ++tornWhenRead;
        if (mode == u"month") {
            // Every day of one save holds the same version.
            QSet<char> letters;
            for (int n = 1; n <= records; ++n) {
                const qint64 from = qint64(n - 1) * size;
                // Only records that straddle a 4096-byte page are compared. With 200-byte records,
                // number 21 covers bytes 4000 to 4199 and counts, while number 20 ends at byte
                // 3999 and is skipped. A torn record adds the letter 0, which also counts as a
                // version of its own.
                if (from / 4096 != (from + size - 1) / 4096)
                    letters.insert(v.letters[n - 1]);
            }
            if (letters.size() > 1)
                ++partlySaved;
        }
    }
    qInfo("%s: %d kills; journals left: %d; torn as the kill left the file: %d; torn when read again: %d; "
          "saves left half done: %d",
          qPrintable(mode), total, journalsLeft, tornAsLeft, tornWhenRead, partlySaved);
    QCOMPARE(tornWhenRead, 0);
    QCOMPARE(partlySaved, 0);
}

void TestKilledWriters::killedCleanupArchivesEachRecordOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("YOTEI.DAT"));
    const QString archive = dir.filePath(QStringLiteral("YOTEI.txt"));
    const QDate today(2026, 4, 15); // three months: from 1 January 2026 on
    // Fifty-five years of days, each with its own tag; every tenth day
    // blank. Large enough that a clean-up takes a few milliseconds.
    constexpr int kRecords = 20000;
    // The 20,000 days end on 2026-03-03, so indexes 0 to 19937 lie before 2026-01-01 and the last
    // 62 on or after it. The clean-up therefore has records to archive and records to keep.
    const QDate firstDay(1971, 6, 1);
    QByteArray initial;
    QSet<int> blank;
    for (int i = 0; i < kRecords; ++i) {
        const QDate d = firstDay.addDays(i);
        // Blank days carry no tag and cannot be counted, so their indexes are remembered and the
        // checks pass over them.
        if (i % 10 == 9) {
            blank.insert(i);
            initial += ScheduleRecord::forDayBytes(d, "  \r\n").encode();
        } else {
            initial += ScheduleRecord::forDayBytes(d, QByteArray(QByteArray("rec ")
                                                                 + QByteArray::number(i).rightJustified(5, '0') + " "
                                                                 + QByteArray(60 + i % 90, 'x')))
                           .encode();
        }
    }
    const auto place = [&]() {
        emptyFolder(dir.path());
        return put(path, initial);
    };
    // Maps each tag number to how often it occurs. Tags have a fixed form such as "rec 00042", so
    // the number is the five bytes at offset 4 and the search resumes 9 bytes on. The bound keeps
    // a tag cut off at the end from being read as a smaller number.
    const auto count = [&](const QByteArray &bytes) {
        QHash<int, int> n;
        for (qsizetype at = bytes.indexOf("rec "); at >= 0 && at + 9 <= bytes.size();
             at = bytes.indexOf("rec ", at + 9))
            ++n[bytes.mid(at + 4, 5).toInt()];
        return n;
    };

    // How long a clean-up takes, so that the kills fall inside it.
    qint64 longest = 0;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(place());
        QElapsedTimer t;
        const auto run = startWriter({QStringLiteral("cleanup"), dir.path(), today.toString(Qt::ISODate)});
        QVERIFY(run);
        // The clock starts after the ready line, so process start-up does not widen the range the
        // pauses are drawn from. The longest of three runs, in microseconds, becomes the limit.
        t.start();
        QVERIFY(run->waitForFinished(30000));
        longest = std::max(longest, t.nsecsElapsed() / 1000);
        QCOMPARE(run->exitCode(), 0);
    }

    const int total = kills(100);
    int inBothAfterKill = 0, archivedTwice = 0, lost = 0;
    QRandomGenerator random(4242);
    for (int k = 0; k < total; ++k) {
        QVERIFY(place());
        const auto writer = startWriter({QStringLiteral("cleanup"), dir.path(), today.toString(Qt::ISODate)});
        QVERIFY(writer);
        // bounded excludes its upper limit, so the 1 lets a pause reach the full length; it also
        // keeps the limit above zero.
        pause(int(random.bounded(quint32(longest + 1))));
        killNow(*writer);

        // The next open of the schedule settles what the kill left.
        const ScheduleSnapshot read = ScheduleSnapshot::load(path);
        const QHash<int, int> kept = count(read.bytes());
        QHash<int, int> archived = count(raw(archive));
        bool both = false;
        for (int i = 0; i < kRecords; ++i) {
            // A sum of 0 raises the flag as well as a sum of 2, so a record missing from both
            // files right after the kill fails the test too.
            if (!blank.contains(i) && kept.value(i) + archived.value(i) != 1)
                both = true;
        }
        // Adds at most one per round, so the totals count kills and not records.
        inBothAfterKill += both;

        // The user runs the clean-up again.
        const ScheduleToolResult again = CleanUpSchedule(dir.path(), CleanupKeep::ThreeMonths, today);
        QVERIFY2(again.ok, qPrintable(again.error));
        const QHash<int, int> keptNow = count(raw(path));
        archived = count(raw(archive));
        bool twice = false, gone = false;
        for (int i = 0; i < kRecords; ++i) {
            if (blank.contains(i))
                continue;
            twice = twice || archived.value(i) > 1;
            gone = gone || archived.value(i) + keptNow.value(i) == 0;
        }
        archivedTwice += twice;
        lost += gone;
    }
    qInfo("clean-up: %d kills within %lld us; records both kept and archived after the kill: %d; "
          "archived twice after the next clean-up: %d; lost: %d",
          total, static_cast<long long>(longest), inBothAfterKill, archivedTwice, lost);
    QCOMPARE(inBothAfterKill, 0);
    QCOMPARE(archivedTwice, 0);
    QCOMPARE(lost, 0);
}

void TestKilledWriters::killedImportIsWholeOrNotThere_data()
{
    QTest::addColumn<bool>("betweenTwoPages");
    QTest::addColumn<int>("kills");
    // The preloaded shim fixes the place of the cut, so one round is enough; random kills need
    // many rounds to hit a bad moment.
    QTest::addRow("killed where its write crosses the first page boundary") << true << 1;
    QTest::addRow("killed at random moments") << false << kills(40);
}

// An import appends its entries in one write of many pages (300 entries
// are 240,000 bytes); a kill in the middle must not leave the first of them
// in the book, or a second import would add them twice. The book ends with
// a piece of a record a kill left before, which the import writes over.
void TestKilledWriters::killedImportIsWholeOrNotThere()
{
    QFETCH(bool, betweenTwoPages);
    // This local hides the function kills(); for the random row the data function has already
    // applied KV_KILLS.
    QFETCH(int, kills);
    constexpr int kImported = 300;
    QByteArray book;
    for (int n = 0; n < 7; ++n)
        book += addressVersion(char('a' + n));
    // kept is the seven whole entries, 5600 bytes, and book goes on with 300 bytes of p to 5900.
    // Once an import has landed only kept must survive; if none has, all of book must.
    const QByteArray kept = book;
    book += QByteArray(300, 'p');
    QByteArray imported;
    for (int i = 0; i < kImported; ++i)
        imported += addressVersion(char('A' + i % 26));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KVADR.DAT"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (betweenTwoPages) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KV_TORN_WRITE_SHIM));
        env.insert(QStringLiteral("KV_TORN_WRITE_DIR"), dir.path() + u'/');
        // The shim comes before a sanitizer's runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }
    QRandomGenerator random(20261231);
    int landed = 0, cutShort = 0;
    for (int k = 0; k < kills; ++k) {
        emptyFolder(dir.path());
        QVERIFY(put(path, book));
        const auto writer = startWriter({QStringLiteral("import"), dir.path(), QString::number(kImported)}, env);
        QVERIFY2(writer, "the writer did not start");
        if (betweenTwoPages) {
            // The writer is expected to end by itself here, so no kill is sent, and a timeout
            // means that the cut did not happen.
            QVERIFY2(writer->waitForFinished(10000), "the write was not cut");
        } else {
            pause(int(random.bounded(20000)));
            killNow(*writer);
        }
        const qint64 left = QFileInfo(path).size();
        cutShort += left > kept.size() && (left - kept.size()) % (qint64(kImported) * kAddressRecordSize) != 0;

        // The next open, as the address list reads the book.
        const int count = AddressStore(dir.path()).RecordCount();
        const QByteArray now = raw(path);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".journal")));
        QVERIFY2((count - 7) % kImported == 0,
                 qPrintable(QStringLiteral("%1 entries: an import cut in the middle").arg(count)));
        if (count == 7) {
            // Without a landed import the old 300-byte tail has to be there again too, although an
            // import starts writing at that very place.
            QCOMPARE(now, book);
        } else {
            ++landed;
            QCOMPARE(now.first(kept.size()), kept);
            // After one landed import the book is 5600 + 240,000 = 245,600 bytes, and nothing of
            // the p tail remains.
            for (qsizetype at = kept.size(); at < now.size(); at += imported.size())
                QVERIFY(now.sliced(at, imported.size()) == imported);
        }
    }
    qInfo("%d kills: %d left a piece of an import as the kill left the file, %d after whole imports", kills, cutShort,
          landed);
    if (betweenTwoPages)
        QCOMPARE(cutShort, 1);
}

void TestKilledWriters::writeAnsweredWithNothingFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("shortWrite"); // bytes the first write gets through
    QTest::addRow("schedule record") << QStringLiteral("schedule") << QStringLiteral("/YOTEI.DAT") << 0;
    QTest::addRow("schedule journal") << QStringLiteral("schedule") << QStringLiteral("/YOTEI.DAT.journal") << 0;
    QTest::addRow("address record") << QStringLiteral("address") << QStringLiteral("/KVADR.DAT") << 0;
    QTest::addRow("address journal") << QStringLiteral("address") << QStringLiteral("/KVADR.DAT.journal") << 0;
    QTest::addRow("import of entries") << QStringLiteral("import") << QStringLiteral("/KVADR.DAT") << 0;
    // The 1000 bytes that get through are one entry and 200 bytes of the next. The file has then
    // grown past its 1600 bytes, and the failing import has to cut it back.
    QTest::addRow("import of entries stopped part-way")
        << QStringLiteral("import") << QStringLiteral("/KVADR.DAT") << 1000;
    QTest::addRow("import's journal") << QStringLiteral("import") << QStringLiteral("/KVADR.DAT.journal") << 0;
}

void TestKilledWriters::writeAnsweredWithNothingFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, suffix);
    QFETCH(int, shortWrite);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool address = kind != u"schedule";
    const QString path = dir.filePath(address ? QStringLiteral("KVADR.DAT") : QStringLiteral("YOTEI.DAT"));
    const QByteArray before
        = address ? addressVersion('a') + addressVersion('b') : scheduleVersion(1, 'a') + scheduleVersion(2, 'b');
    QVERIFY(put(path, before));

    const QByteArray said = overwriteOnce(dir.path(), kind, shimmed(suffix, shortWrite));
    QVERIFY2(said != "hung", "the writer kept retrying a write that wrote nothing");
    QVERIFY2(said.startsWith("failed: "), said.constData());
    // The file is as it was, and nothing is left to replay.
    QCOMPARE(raw(path), before);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".journal")));
}

void TestKilledWriters::pendingJournalIsSettledAtTheNextOpen_data()
{
    QTest::addColumn<bool>("address");
    QTest::addColumn<QString>("open");
    QTest::addRow("address list reads the book") << true << QStringLiteral("read");
    QTest::addRow("editor opens an entry") << true << QStringLiteral("record");
    QTest::addRow("an entry is added") << true << QStringLiteral("append");
    QTest::addRow("a month view reads its days") << false << QStringLiteral("read");
    QTest::addRow("the day's record is looked up") << false << QStringLiteral("record");
    QTest::addRow("a new day is appended") << false << QStringLiteral("append");
}

void TestKilledWriters::pendingJournalIsSettledAtTheNextOpen()
{
    QFETCH(bool, address);
    QFETCH(QString, open);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString why;
    QVERIFY2(tearFirstRecord(dir.path(), address, &why), qPrintable(why));
    const QString path = dir.filePath(address ? QStringLiteral("KVADR.DAT") : QStringLiteral("YOTEI.DAT"));
    const QString journal = path + QStringLiteral(".journal");
    QCOMPARE(modeOf(journal), 0600);

    const AddressStore store(dir.path());
    const QByteArray z = address ? addressVersion('z') : scheduleVersion(1, 'z');
    if (open == u"read") {
        const QByteArray seen = address ? store.ReadAll().bytes()
                                        : ScheduleSnapshot::loadDays(path, kFirstDay, kFirstDay).record(1).encode();
        QCOMPARE(seen.left(z.size()), z);
    } else if (open == u"record") {
        if (address)
            QCOMPARE(store.ReadRecordBytes(1).value_or(QByteArray()), z);
        else
            QCOMPARE(FindFirstRecord(path, kFirstDay), std::optional<int>(1));
    } else {
        // The added day is 2026-01-06, which neither existing record holds, so the append has to
        // create a third record.
        QVERIFY(address ? store.AppendRecord(AddressRecord())
                        : AppendRecord(path, ScheduleRecord::forDay(kFirstDay.addDays(5), u"x")).has_value());
    }
    QVERIFY(!QFileInfo::exists(journal));
    // A torn overwrite is carried forward and not undone: the first record comes out as z, not as
    // a, and its neighbour stays b. Comparing two records leaves out the third one of the append
    // rows.
    QCOMPARE(raw(path).left(2 * z.size()), z + (address ? addressVersion('b') : scheduleVersion(2, 'b')));
}

void TestKilledWriters::journalThatDoesNotFitIsDropped_data()
{
    QTest::addColumn<int>("cutTo"); // -1: the record was written over since
    QTest::addRow("journal empty") << 0;
    QTest::addRow("journal cut inside its header") << 10;
    QTest::addRow("journal cut inside the old record") << 300;
    QTest::addRow("journal without its checksum") << 1616 + 16 + 4;
    QTest::addRow("record rewritten by another program since") << -1;
}

// In the rows that cut the journal, the record stays torn, 100 bytes of z followed by the old a. A
// journal that cannot be matched has to go without a single byte of the book changing, even if
// that leaves the damage in place.
void TestKilledWriters::journalThatDoesNotFitIsDropped()
{
    QFETCH(int, cutTo);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString why;
    QVERIFY2(tearFirstRecord(dir.path(), true, &why), qPrintable(why));
    const QString path = dir.filePath(QStringLiteral("KVADR.DAT"));
    const QString journal = path + QStringLiteral(".journal");
    if (cutTo >= 0) {
        QVERIFY(QFile::resize(journal, cutTo));
    } else {
        QFile f(path);
        // ReadWrite without Truncate replaces the first 800 bytes and leaves the second record.
        // The QFile closes at the end of the block, so its buffer has reached the file before raw
        // reads it.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(addressVersion('q')), qint64(kAddressRecordSize));
    }
    const QByteArray before = raw(path);
    QCOMPARE(AddressStore(dir.path()).ReadAll().bytes(), before);
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(raw(path), before);
}

// The link stands where the overwrite would create its journal. Writing through it would put
// journal bytes into victim, so the overwrite has to succeed, leave victim alone and leave no link
// behind. isSymLink is also false when nothing exists at the name.
void TestKilledWriters::linkAtTheJournalsNameIsNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KVADR.DAT"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QVERIFY(put(path, addressVersion('a')));
    QVERIFY(put(victim, "keep me"));
    QVERIFY(QFile::link(victim, path + QStringLiteral(".journal")));
    QString error;
    QVERIFY2(AddressStore(dir.path()).ReplaceRecord(1, AddressRecord::fromBytes(addressVersion('z')), &error),
             qPrintable(error));
    QCOMPARE(raw(path), addressVersion('z'));
    QCOMPARE(raw(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(path + QStringLiteral(".journal")).isSymLink());
}

QTEST_GUILESS_MAIN(TestKilledWriters)
#include "test_killedwriters.moc"
