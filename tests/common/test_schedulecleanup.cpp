/*
 * Runs the schedule clean-up and the CSV export on real files in a temporary directory and
 * compares what they leave behind byte for byte. CleanUpSchedule drops blank records from
 * YOTEI.DAT, moves those before a cut-off date to the text archive YOTEI.txt, keeps the rest and
 * saves the former file as KVYOTEI.bak. Several tests put an obstacle or a second writer in its
 * way, because a run that fails has to leave schedule, archive and backup as they were. The
 * optional hook, called with the number of the pass, lets a test change the schedule in the middle
 * of a run.
 */
#include "common/schedulecleanup.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "support/testfiles.h"
#include "support/yoteirecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kv::test;

Q_DECLARE_METATYPE(kv::CleanupKeep)

namespace {

QByteArray sj(const char *utf8)
{
    return toCp932(QString::fromUtf8(utf8));
}

// One temporary data folder per test, deleted with the object, so no test sees the files of
// another. The names passed in are taken as Latin-1 and may lead into a subfolder, as
// real/YOTEI.DAT does.
class DataDir
{
public:
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QString path() const { return m_dir.path(); }
    void schedule(const QByteArray &bytes) const { writeBytes(file("YOTEI.DAT"), bytes); }
    QByteArray read(const char *name) const { return readBytes(file(name)); }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestScheduleCleanup : public QObject
{
    Q_OBJECT
private slots:
    void cutoff_data();
    void cutoff();

    void cleanupKeepsArchivesAndBacksUp();
    void blankOnlyArchivesNothing();
    void secondCleanupAppendsItsOwnBlock();
    void tornLastRecordIsNotCarried();
    void missingScheduleGivesAnEmptyOne();
    void symlinkedScheduleIsReplacedWhereItLives();
    void writeDuringCleanupIsKept();
    void scheduleThatKeepsChangingIsLeftAlone();
    void unwritableArchiveChangesNothing();
    void failedBackupTakesTheArchiveBlockBack();
    void scheduleFileIsThereAtEveryMoment();

    void csvRows();
    void csvOfNothingIsEmpty();
};

// The cut-off is the first of a month, three, six or twelve months back from today's month; the
// day of the month plays no part. 20 January 2024 less three months is 1 October 2023.
void TestScheduleCleanup::cutoff_data()
{
    QTest::addColumn<CleanupKeep>("keep");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("cutoff");
    QTest::addRow("three months in March") << CleanupKeep::ThreeMonths << QDate(2024, 3, 31) << QDate(2023, 12, 1);
    QTest::addRow("six months in March") << CleanupKeep::SixMonths << QDate(2024, 3, 1) << QDate(2023, 9, 1);
    QTest::addRow("one year in March") << CleanupKeep::OneYear << QDate(2024, 3, 15) << QDate(2023, 3, 1);
    QTest::addRow("three months in January") << CleanupKeep::ThreeMonths << QDate(2024, 1, 20) << QDate(2023, 10, 1);
    QTest::addRow("blank records only") << CleanupKeep::BlankOnly << QDate(2024, 1, 20) << QDate();
}

void TestScheduleCleanup::cutoff()
{
    QFETCH(CleanupKeep, keep);
    QFETCH(QDate, today);
    QFETCH(QDate, cutoff);
    QCOMPARE(CleanupCutoff(keep, today).value_or(QDate()), cutoff);
}

void TestScheduleCleanup::cleanupKeepsArchivesAndBacksUp()
{
    DataDir dir;
    // With today on 17 January 2024, three months give a cut-off of 1 October 2023. A record dated
    // on that day is kept; day 0 of October counts as 30 September and so goes to the archive.
    const QByteArray old = yoteiRecord(2024, 1, 5, "kept 1") + yoteiRecord(2023, 9, 30, sj("古い\r\n二行目"))
                           + yoteiRecord(2023, 10, 1, "on the cut-off day") + yoteiRecord(2022, 5, 2, "b old")
                           + yoteiRecord(2024, 2, 1, " \r\n \r\n") // blank: dropped
                           + yoteiRecord(2022, 5, 2, "A old") // same day: sorted by text, case folded
                           + yoteiRecord(2023, 1, 1, "") // blank: dropped
                           + yoteiRecord(2023, 10, 0, "day 0 counts back to 30 September");
    dir.schedule(old);
    writeBytes(dir.file("KVYOTEI.bak"), "an old backup");

    const ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::ThreeMonths, QDate(2024, 1, 17));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.kept, 2);
    QCOMPARE(r.archived, 4);
    QCOMPARE(r.dropped, 2);
    QCOMPARE(r.passes, 1);

    // Kept records stay in their file order, although the second has the earlier date; the sorting
    // is for the archive.
    QCOMPARE(dir.read("YOTEI.DAT"), yoteiRecord(2024, 1, 5, "kept 1") + yoteiRecord(2023, 10, 1, "on the cut-off day"));
    QCOMPARE(dir.read("KVYOTEI.bak"), old);
    // The archive shows the date as counted back, 2023/09/30, not the stored day 0. An empty line
    // closes each entry.
    QCOMPARE(dir.read("YOTEI.txt"), QByteArray("2022/05/02\r\nA old\r\n\r\n"
                                               "2022/05/02\r\nb old\r\n\r\n")
                                        + "2023/09/30\r\nday 0 counts back to 30 September\r\n\r\n"
                                        + sj("2023/09/30\r\n古い\r\n二行目\r\n\r\n"));
    QVERIFY(!QFile::exists(dir.file("YOTEI.TMP")));
    QVERIFY(!QFile::exists(dir.file("KVYOTEI.bak.new")));
}

// Without a cut-off, age does not matter: the 1990 record stays, and with nothing to archive the
// archive file isn't even created.
void TestScheduleCleanup::blankOnlyArchivesNothing()
{
    DataDir dir;
    dir.schedule(yoteiRecord(1990, 1, 1, "very old") + yoteiRecord(2024, 1, 1, "   ") + yoteiRecord(1991, 1, 1, "old"));
    const ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::BlankOnly, QDate(2024, 1, 17));
    QVERIFY(r.ok);
    QCOMPARE(dir.read("YOTEI.DAT"), yoteiRecord(1990, 1, 1, "very old") + yoteiRecord(1991, 1, 1, "old"));
    QVERIFY(!QFile::exists(dir.file("YOTEI.txt")));
}

void TestScheduleCleanup::secondCleanupAppendsItsOwnBlock()
{
    DataDir dir;
    dir.schedule(yoteiRecord(2024, 2, 1, "Feb 24") + yoteiRecord(2023, 1, 1, "Jan 23")
                 + yoteiRecord(2023, 6, 1, "Jun 23") + yoteiRecord(2022, 12, 31, "Dec 22"));
    // From 10 March 2024, one year back gives 1 March 2023 and archives two records; three months
    // give 1 December 2023 and archive the June one. Its block goes behind the first, so the
    // archive is sorted within a run, not as a whole.
    const QDate today(2024, 3, 10);
    QVERIFY(CleanUpSchedule(dir.path(), CleanupKeep::OneYear, today).ok);
    const QByteArray first = "2022/12/31\r\nDec 22\r\n\r\n2023/01/01\r\nJan 23\r\n\r\n";
    QCOMPARE(dir.read("YOTEI.txt"), first);
    QVERIFY(CleanUpSchedule(dir.path(), CleanupKeep::ThreeMonths, today).ok);
    QCOMPARE(dir.read("YOTEI.txt"), first + "2023/06/01\r\nJun 23\r\n\r\n");
    QCOMPARE(dir.read("YOTEI.DAT"), yoteiRecord(2024, 2, 1, "Feb 24"));
    // The same option again in the same month archives nothing more.
    const ScheduleToolResult again = CleanUpSchedule(dir.path(), CleanupKeep::ThreeMonths, today);
    QCOMPARE(again.archived, 0);
    QCOMPARE(dir.read("YOTEI.txt"), first + "2023/06/01\r\nJun 23\r\n\r\n");
    // Even a run that archives nothing renews the backup, so after the third run it holds the
    // already cleaned schedule and no longer the four records.
    QCOMPARE(dir.read("KVYOTEI.bak"), yoteiRecord(2024, 2, 1, "Feb 24"));
}

// The 3 stray bytes after the whole record are left out of the new schedule, but the backup is an
// exact copy and still has them.
void TestScheduleCleanup::tornLastRecordIsNotCarried()
{
    DataDir dir;
    const QByteArray old = yoteiRecord(2024, 1, 2, "whole") + QByteArray("\xE8\x07\x01", 3);
    dir.schedule(old);
    QVERIFY(CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 3)).ok);
    QCOMPARE(dir.read("YOTEI.DAT"), yoteiRecord(2024, 1, 2, "whole"));
    QCOMPARE(dir.read("KVYOTEI.bak"), old);
}

void TestScheduleCleanup::missingScheduleGivesAnEmptyOne()
{
    DataDir dir;
    writeBytes(dir.file("KVYOTEI.bak"), "previous backup");
    const ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 3));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(dir.read("YOTEI.DAT"), QByteArray(""));
    // Nothing was backed up, so the previous backup stays.
    QCOMPARE(dir.read("KVYOTEI.bak"), QByteArray("previous backup"));
}

// Replacing the path itself would turn the link into a plain file and leave the real schedule
// untouched, so the link has to be followed to its target.
void TestScheduleCleanup::symlinkedScheduleIsReplacedWhereItLives()
{
    DataDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    writeBytes(dir.file("real/YOTEI.DAT"), yoteiRecord(2024, 1, 1, "x") + yoteiRecord(2024, 1, 2, ""));
    QVERIFY(QFile::link(dir.file("real/YOTEI.DAT"), dir.file("YOTEI.DAT")));
    QVERIFY(CleanUpSchedule(dir.path(), CleanupKeep::BlankOnly, QDate(2024, 1, 3)).ok);
    QVERIFY(QFileInfo(dir.file("YOTEI.DAT")).isSymLink());
    QCOMPARE(dir.read("real/YOTEI.DAT"), yoteiRecord(2024, 1, 1, "x"));
}

// The schedule grows under the first pass, so that pass can't be used. A second one starts from
// the new bytes, which is why the added record is in both the schedule and the backup.
void TestScheduleCleanup::writeDuringCleanupIsKept()
{
    DataDir dir;
    dir.schedule(yoteiRecord(2020, 1, 1, "old") + yoteiRecord(2024, 1, 1, "new"));
    // Another program appends a record while the first pass runs.
    const auto hook = [&](int pass) {
        if (pass == 1)
            QVERIFY(
                AppendRecord(dir.file("YOTEI.DAT"), ScheduleRecord::forDay(QDate(2024, 1, 9), u"written meanwhile")));
    };
    const ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 10), 3, hook);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.passes, 2);
    QCOMPARE(dir.read("YOTEI.DAT"), yoteiRecord(2024, 1, 1, "new") + yoteiRecord(2024, 1, 9, "written meanwhile"));
    // The archive holds the entry once.
    QCOMPARE(dir.read("YOTEI.txt"), QByteArray("2020/01/01\r\nold\r\n\r\n"));
    QCOMPARE(dir.read("KVYOTEI.bak"), yoteiRecord(2020, 1, 1, "old") + yoteiRecord(2024, 1, 1, "new")
                                          + yoteiRecord(2024, 1, 9, "written meanwhile"));
}

// The hook appends in every pass, so none of the three can be completed and the run gives up. It
// must not overwrite what the other program wrote: 1 + 3 records of 200 bytes remain, the old
// backup stays, and no archive appears.
void TestScheduleCleanup::scheduleThatKeepsChangingIsLeftAlone()
{
    DataDir dir;
    dir.schedule(yoteiRecord(2020, 1, 1, "old"));
    writeBytes(dir.file("KVYOTEI.bak"), "previous backup");
    int n = 0;
    const auto hook = [&](int) {
        QVERIFY(AppendRecord(dir.file("YOTEI.DAT"), ScheduleRecord::forDay(QDate(2024, 1, 1 + n++), u"busy")));
    };
    const ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 10), 3, hook);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(r.passes, 3);
    QCOMPARE(dir.read("YOTEI.DAT").size(), 4 * 200);
    QCOMPARE(dir.read("YOTEI.DAT").left(200), yoteiRecord(2020, 1, 1, "old"));
    QCOMPARE(dir.read("KVYOTEI.bak"), QByteArray("previous backup"));
    QVERIFY(!QFile::exists(dir.file("YOTEI.txt")));
    QVERIFY(!QFile::exists(dir.file("YOTEI.TMP")));
}

// When the archive can't be written, the run must stop before it touches backup or schedule;
// otherwise the 2020 record could leave the schedule without having reached the archive.
void TestScheduleCleanup::unwritableArchiveChangesNothing()
{
    DataDir dir;
    const QByteArray old = yoteiRecord(2020, 1, 1, "old") + yoteiRecord(2024, 1, 1, "new");
    dir.schedule(old);
    // A directory where the archive should be: it cannot be appended to.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("YOTEI.txt")));
    const ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 10));
    QVERIFY(!r.ok);
    QCOMPARE(dir.read("YOTEI.DAT"), old);
    QVERIFY(!QFile::exists(dir.file("YOTEI.TMP")));
    QVERIFY(!QFile::exists(dir.file("KVYOTEI.bak")));
}

// The archive is appended before the backup is made; when the backup then
// fails, the schedule stays as it was and so does the archive, or the next
// clean-up would archive the same records a second time.
void TestScheduleCleanup::failedBackupTakesTheArchiveBlockBack()
{
    DataDir dir;
    const QByteArray old = yoteiRecord(2020, 1, 1, "old") + yoteiRecord(2024, 1, 1, "new");
    dir.schedule(old);
    // Earlier contents show that the new block alone is taken back, not the whole archive.
    const QByteArray earlier = "2019/05/05\r\nearlier\r\n\r\n";
    writeBytes(dir.file("YOTEI.txt"), earlier);
    // A folder with a file in it where the backup goes: nothing replaces it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("KVYOTEI.bak/in")));
    ScheduleToolResult r = CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 10));
    QVERIFY(!r.ok);
    QCOMPARE(dir.read("YOTEI.DAT"), old);
    QCOMPARE(dir.read("YOTEI.txt"), earlier);
    QVERIFY(!QFile::exists(dir.file("YOTEI.DAT.journal")));

    // With the obstacle gone the same call goes through, and the archive gets the 2020 record
    // once, behind the earlier text.
    QVERIFY(QDir(dir.file("KVYOTEI.bak")).removeRecursively());
    r = CleanUpSchedule(dir.path(), CleanupKeep::OneYear, QDate(2024, 1, 10));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(dir.read("YOTEI.txt"), earlier + "2020/01/01\r\nold\r\n\r\n");
    QCOMPARE(dir.read("YOTEI.DAT"), yoteiRecord(2024, 1, 1, "new"));
}

// A reader that opens YOTEI.DAT over and over while clean-ups replace it
// always finds a whole file: the old one or the new one, never none.
void TestScheduleCleanup::scheduleFileIsThereAtEveryMoment()
{
    DataDir dir;
    // No record is blank, so BlankOnly keeps all 500 and each run replaces the file by an equal
    // one of 100000 bytes. Whatever other size the reader sees is counted as torn.
    QByteArray old;
    for (int i = 0; i < 500; ++i)
        old += yoteiRecord(2024, 1 + i % 12, 1 + i % 28, "kept");
    dir.schedule(old);
    const QByteArray path = QFile::encodeName(dir.file("YOTEI.DAT"));
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0}, torn{0}, opened{0};
    std::thread reader([&] {
        while (!stop) {
            const int fd = ::open(path.constData(), O_RDONLY);
            if (fd < 0) {
                ++missing;
                continue;
            }
            // The size comes from the open descriptor, so it belongs to the file that was opened
            // even when a clean-up replaces the name in between.
            struct stat st
            {
            };
            ::fstat(fd, &st);
            if (st.st_size != old.size())
                ++torn;
            ::close(fd);
            ++opened;
        }
    });
    for (int i = 0; i < 40; ++i)
        QVERIFY(CleanUpSchedule(dir.path(), CleanupKeep::BlankOnly, QDate(2024, 6, 1)).ok);
    // The reader loops until this is set, so it has to come before join().
    stop = true;
    reader.join();
    // If the reader had never got a turn, zero missing and zero torn would prove nothing.
    QVERIFY(opened > 0);
    QCOMPARE(missing.load(), 0);
    QCOMPARE(torn.load(), 0);
    QCOMPARE(dir.read("YOTEI.DAT"), old);
}

// Rows are sorted by date, then text. Each line break in a text becomes a comma, so 前 CR LF 後 CR
// LF gives 前,後, with a comma at the end, and a comma in the text itself isn't quoted. The blank
// record gives no row, which leaves 4 of 5.
void TestScheduleCleanup::csvRows()
{
    DataDir dir;
    dir.schedule(yoteiRecord(2024, 3, 2, "b, no quoting") + yoteiRecord(2024, 3, 1, sj("会議\r\n夕食"))
                 + yoteiRecord(2024, 2, 1, "  \r\n") + yoteiRecord(2024, 3, 2, "A first")
                 + yoteiRecord(2024, 2, 29, sj("前\r\n後\r\n")));
    const ScheduleToolResult r = WriteScheduleCsv(dir.path());
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.rows, 4);
    QCOMPARE(dir.read("YOTEI.CSV"), sj("2024/02/29,前,後,\r\n\r\n"
                                       "2024/03/01,会議,夕食\r\n\r\n")
                                        + "2024/03/02,A first\r\n\r\n"
                                          "2024/03/02,b, no quoting\r\n\r\n");
}

// With no schedule there, the export still succeeds: it empties the old CSV instead of leaving
// stale rows, and it does not create YOTEI.DAT.
void TestScheduleCleanup::csvOfNothingIsEmpty()
{
    DataDir dir;
    writeBytes(dir.file("YOTEI.CSV"), "stale");
    QVERIFY(WriteScheduleCsv(dir.path()).ok);
    QCOMPARE(dir.read("YOTEI.CSV"), QByteArray(""));
    QVERIFY(!QFile::exists(dir.file("YOTEI.DAT")));
}

QTEST_GUILESS_MAIN(TestScheduleCleanup)
#include "test_schedulecleanup.moc"
