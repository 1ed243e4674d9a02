// The whole-file writers when the file is not what they expect: another
// program writing keys at the same moment, a file that cannot be read or is
// far too large, a killed writer's temporary file, a link planted at a
// scratch name, a new user's folder.

#include "common/calendarrules.h"
#include "common/diary.h"
#include "common/directories.h"
#include "common/memopad.h"
#include "common/phraselist.h"
#include "common/printlist.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/todofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

// True needs all three steps: the open, a write that took the full length and a flush. QFile
// creates the file but no folder, so the tests make DIARY with mkpath before they put anything in
// it.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Gives the marker "<missing>" when the file cannot be opened, so a comparison can tell a file
// that is gone from one that was emptied.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file of size bytes that takes no room: the head given, then a hole.
bool putSparse(const QString &path, const QByteArray &head, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(head) == head.size() && f.resize(size);
}

// Uses lstat, so a link answers for itself and not for its target. A failed lstat gives 0, which
// no test here accepts as an expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 0100600
    // for a plain file becomes 0600.
    return st.st_mode & 07777;
}

// The hidden temporary files of dir (".NAME.XXXXXX").
QStringList temporariesIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral(".*.??????")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Eio and Eacces are injected through setReadFaultForTesting under those errno values, while
// TooLarge is a real file one byte over kTextFileLimit.
enum class Fault { Eio, Eacces, TooLarge };

// The writers that replace a whole file from what they read.
enum class Writer {
    TodoSave,
    TodoDelete,
    TodoAppend,
    DiaryDay,
    MemoWhole,
    MemoSection,
    SettingValue,
    ExitRewrite,
    PhraseList
};

// What one writer needs for a test row: the file to spoil, its bytes beforehand, and the call that
// tries to replace it. The folder is passed at call time, and write returns the writer's own
// verdict.
struct WriterCase
{
    QString file; // inside the folder
    QByteArray contents;
    std::function<bool(const QString &dir, QString *error)> write;
};

WriterCase writerCase(Writer w)
{
    // One entry of 23 bytes: a line with date and title, then a body line, both ended by CRLF and
    // with the Japanese text in CP932.
    const QByteArray todo
        = "26/03/01 " + toCp932(QStringLiteral("買い物")) + "\r\n" + toCp932(QStringLiteral("牛乳")) + "\r\n";
    const QByteArray memo = "//A\r\none\r\n//B\r\ntwo\r\n";
    switch (w) {
    case Writer::TodoSave:
        return {QStringLiteral("TODO.TXT"), todo, [](const QString &d, QString *e) {
                    return SaveTodoEntry(TodoFilePath(d), "26/03/01 x", TodoEntryText(QDate(2026, 3, 2), u"new", u""),
                                         e);
                }};
    case Writer::TodoDelete:
        // The entry is named by its first line, the bytes before the first CR. No second byte of a
        // CP932 character can be 0x0D, so the search cannot stop inside the title.
        return {QStringLiteral("TODO.TXT"), todo, [todo](const QString &d, QString *e) {
                    return DeleteTodoEntry(TodoFilePath(d), todo.left(todo.indexOf('\r')), e);
                }};
    case Writer::TodoAppend:
        return {QStringLiteral("TODO.TXT"), todo, [](const QString &d, QString *e) {
                    return AppendTodoEntry(TodoFilePath(d), QDate(2026, 3, 3), u"added", e);
                }};
    case Writer::DiaryDay:
        return {QStringLiteral("DIARY/KV2603.TXT"), diary::dateLine(QDate(2026, 3, 1)) + "\r\nday one\r\n\r\n",
                [](const QString &d, QString *e) {
                    // The day is loaded and saved within one call, so the load meets the fault
                    // first and its result goes straight into saveDay. The file holds 1 March and
                    // the save is for 2 March: a replacement made from a failed read would lose
                    // day one.
                    return diary::saveDay(d, diary::loadDay(d, QDate(2026, 3, 2)), QStringLiteral("day two\n"), false,
                                          e);
                }};
    case Writer::MemoWhole:
        // The new text takes nothing from the old pad, yet a pad that cannot be read must still
        // stop the save, and no MEMO1.bak may appear.
        return {QStringLiteral("MEMO1.TXT"), memo, [](const QString &d, QString *e) {
                    return memo::saveDocument(d + QStringLiteral("/MEMO1.TXT"), d + QStringLiteral("/MEMO1.bak"),
                                              memo::wholeTextContent(QStringLiteral("all new\n")), e);
                }};
    case Writer::MemoSection:
        return {QStringLiteral("MEMO1.TXT"), memo, [memo](const QString &d, QString *e) {
                    // The section is opened from the bytes in memory and not from the faulty file,
                    // so the refusal has to come from saveSection itself.
                    memo::Section s = memo::openSection(memo, QStringLiteral("B"));
                    return memo::saveSection(d + QStringLiteral("/MEMO1.TXT"), d + QStringLiteral("/MEMO1.bak"), s,
                                             QStringLiteral("//B\nchanged\n"), e);
                }};
    case Writer::SettingValue:
        return {QStringLiteral("KV.INI"), "LEFT=1\r\nALARM=10\r\n",
                [](const QString &d, QString *e) { return WriteSettingValue(d, "PRINTER", QStringLiteral("pdf"), e); }};
    case Writer::ExitRewrite:
        // SaveSettingsAtExit is given no place for a reason, so the error parameter stays unnamed
        // and the test does not ask this writer for a message.
        return {QStringLiteral("KV.INI"), "LEFT=1\r\nALARM=10\r\n", [](const QString &d, QString *) {
                    Settings s;
                    s.programDirectory = d;
                    return SaveSettingsAtExit(s, true);
                }};
    case Writer::PhraseList:
        return {QStringLiteral("LIST.DAT"), "one\r\ntwo\r\n",
                [](const QString &d, QString *e) { return SavePhraseList(d, {QStringLiteral("x")}, e); }};
    }
    // Reached only by a value outside the enum. The case returned then has an empty write, and
    // calling that throws std::bad_function_call.
    return {};
}

} // namespace

// Lets the test table carry the two enums through addColumn and QFETCH. The macro specialises a Qt
// template, so it stands at global scope, after the unnamed namespace that declares them.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Writer)

class TestWriterSafety : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests and calls a slot's _data partner first to fill its
    // rows. No state is kept between tests: they all build their own QTemporaryDir, which is
    // deleted when the function returns.
    void writerNeverReplacesAFileItCannotRead_data();
    void writerNeverReplacesAFileItCannotRead();
    void missingFileCountsAsEmpty();
    void keyWritersOfThreeProgramsLoseNoKey_data();
    void keyWritersOfThreeProgramsLoseNoKey();
    void killedWritersTemporariesGoAtStart();
    void runningWritersTemporaryStays();
    void cleanerTouchesOnlyTheProgramsTemporaries();
    void scratchNamesNeverFollowALink_data();
    void scratchNamesNeverFollowALink();
    void oversizedFilesAreRefusedAndNeverRewritten_data();
    void oversizedFilesAreRefusedAndNeverRewritten();
    void newFoldersAndSeededFilesArePrivate();
};

void TestWriterSafety::writerNeverReplacesAFileItCannotRead_data()
{
    // Column names and types must agree with the QFETCH lines of the test, which looks them up by
    // name at run time.
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<Fault>("fault");
    const QList<std::pair<const char *, Writer>> writers = {
        {"a ToDo entry saved", Writer::TodoSave},
        {"a ToDo entry deleted", Writer::TodoDelete},
        {"a ToDo entry added from the day memo", Writer::TodoAppend},
        {"a diary day saved", Writer::DiaryDay},
        {"a memo pad saved whole", Writer::MemoWhole},
        {"a memo pad section saved", Writer::MemoSection},
        {"the print program's key (WriteSettingValue)", Writer::SettingValue},
        {"kivora's exit rewrite of KV.INI", Writer::ExitRewrite},
        {"the phrase list at exit", Writer::PhraseList},
    };
    const QList<std::pair<const char *, Fault>> faults
        = {{"EIO", Fault::Eio}, {"EACCES", Fault::Eacces}, {"over its size bound", Fault::TooLarge}};
    // Nine writers times three faults gives 27 rows.
    for (const auto &[wname, w] : writers) {
        for (const auto &[fname, f] : faults)
            QTest::addRow("%s, %s", wname, fname) << w << f;
    }
}

// Spoils the file, lets the writer try, and then expects a refusal with the old file as it was and
// nothing left beside it.
void TestWriterSafety::writerNeverReplacesAFileItCannotRead()
{
    QFETCH(Writer, writer);
    QFETCH(Fault, fault);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("DIARY")));
    const WriterCase c = writerCase(writer);
    const QString path = dir.filePath(c.file);
    if (fault == Fault::TooLarge)
        QVERIFY(putSparse(path, c.contents, kTextFileLimit + 1));
    else
        QVERIFY(put(path, c.contents));
    const qint64 size = QFileInfo(path).size();
    const QByteArray head = bytesOf(path).left(64);
    // An injected EACCES also works when the tests run as root, whom permission bits would not
    // keep from reading.
    if (fault != Fault::TooLarge)
        setReadFaultForTesting(path, fault == Fault::Eio ? EIO : EACCES);

    QString error;
    const bool ok = c.write(dir.path(), &error);
    // Cleared before the first check, because a failing QVERIFY2 returns from the function at once
    // and would leave the fault set.
    setReadFaultForTesting(path, 0);

    QVERIFY2(!ok, "a file that could not be read was replaced and reported as saved");
    if (writer != Writer::ExitRewrite)
        QVERIFY2(!error.isEmpty(), "no reason given");
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(bytesOf(path).left(64), head);
    // Looks in the folder of the file itself, which for the diary row is DIARY and not the top
    // folder.
    QCOMPARE(temporariesIn(QFileInfo(path).path()), QStringList());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("MEMO1.bak"))));
}

// The other side of the refusal rule: a file that does not exist is no failed read. The writer
// starts from nothing and creates it, holding just the new entry or key.
void TestWriterSafety::missingFileCountsAsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(AppendTodoEntry(TodoFilePath(dir.path()), QDate(2026, 3, 3), u"first"));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("TODO.TXT"))), QByteArray("26/03/03 first\r\n"));
    QVERIFY(WriteSettingValue(dir.path(), "PRINTER", QStringLiteral("pdf")));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("KV.INI"))), QByteArray("PRINTER=pdf\r\n"));
}

void TestWriterSafety::keyWritersOfThreeProgramsLoseNoKey_data()
{
    // The first word is the helper's mode and the rest its further arguments; the test puts the
    // folder between them, giving for example setkeys, folder, B, 300.
    QTest::addColumn<QStringList>("other");
    QTest::addRow("two single-key writers (the print program twice)")
        << QStringList{QStringLiteral("setkeys"), QStringLiteral("B"), QStringLiteral("300")};
    QTest::addRow("a single-key writer against kivora's exit rewrite")
        << QStringList{QStringLiteral("exit"), QStringLiteral("300")};
    QTest::addRow("a single-key writer against mesira's exit rewrite")
        << QStringList{QStringLiteral("calendarexit"), QStringLiteral("300")};
}

// Two helper processes work on one KV.INI at the same time. A read and rewrite that did not shut
// out the other process would drop keys written in between, and the count at the end would show
// them.
void TestWriterSafety::keyWritersOfThreeProgramsLoseNoKey()
{
    QFETCH(QStringList, other);
    // Must stay equal to the 300 written out in the setkeys row, since the loop below looks for
    // that many B keys as well.
    constexpr int kKeys = 300;
    QTemporaryDir dir;
    QVERIFY(put(dir.filePath(QStringLiteral("KV.INI")),
                "LEFT=1\r\nTOP=2\r\nDIALLEFT=0\r\nDIALTOP=0\r\nFIELDOPTION=0\r\nTEL=HOME\r\nALARM=10\r\nCALLEFT=0\r\n"
                "CALTOP=0\r\nCALWIDTH=0\r\nCALHEIGHT=0\r\nFSIZE3=9\r\n"));
    QProcess a;
    QProcess b;
    a.start(QStringLiteral(KV_WRITER_HELPER),
            {QStringLiteral("setkeys"), dir.path(), QStringLiteral("A"), QString::number(kKeys)});
    // Started before either process is waited for, so that the two runs overlap.
    b.start(QStringLiteral(KV_WRITER_HELPER), QStringList{other.first(), dir.path()} + other.mid(1));
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.readAllStandardOutput().trimmed(), QByteArray("done"));
    QCOMPARE(b.readAllStandardOutput().trimmed(), QByteArray("done"));

    const QByteArray ini = bytesOf(dir.filePath(QStringLiteral("KV.INI")));
    int lost = 0;
    for (int i = 0; i < kKeys; ++i) {
        // The newline in front and "=v" behind make the match exact: A1 is not found inside A10=v,
        // nor A5 inside some longer key. Each missing key adds 1.
        lost += !ini.contains(QByteArray("\nA" + QByteArray::number(i) + "=v\r\n"));
        if (other.first() == u"setkeys")
            lost += !ini.contains(QByteArray("\nB" + QByteArray::number(i) + "=v\r\n"));
    }
    QCOMPARE(lost, 0);
    QVERIFY(ini.contains("ALARM=10\r\n"));
    QCOMPARE(ini.count("\nLEFT="), 0); // still the first line, once
    QVERIFY(ini.startsWith("LEFT="));
}

// Kills a rewriting process 40 times, then checks that the start-up sweep clears what was left and
// that the target file is still whole.
void TestWriterSafety::killedWritersTemporariesGoAtStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TODO.TXT"));
    // The last comparison holds only if the helper's rewrite writes these same bytes, 256 KiB of
    // 'r'; change both together.
    const QByteArray whole(256 * 1024, 'r');
    QVERIFY(put(path, whole));
    int leftByKills = 0;
    for (int k = 0; k < 40; ++k) {
        QProcess p;
        p.start(QStringLiteral(KV_WRITER_HELPER), {QStringLiteral("rewrite"), path, QStringLiteral("0")});
        QVERIFY(p.waitForStarted());
        // Waits 20 to 49 ms, as bounded(30) stops at 29, so the kills land at different points of
        // the rewrite.
        QTest::qSleep(20 + QRandomGenerator::global()->bounded(30));
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished());
        // A running total and not the count of one kill, because nothing is swept inside the loop.
        // It is only printed: how many kills hit a moment with a temporary file is chance.
        leftByKills = int(temporariesIn(dir.path()).size());
    }
    // A killed holiday rewrite leaves its fixed scratch name, and a link
    // may stand at one: both go, the link's target stays.
    QVERIFY(put(dir.filePath(QStringLiteral("KV.TMP")), "half a settings file"));
    QVERIFY(put(dir.filePath(QStringLiteral("elsewhere")), "not ours"));
    // QFile::link takes the target first and the name of the link second.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("YOTEI.TMP"))));
    qInfo("%d temporary files left by 40 kills", leftByKills);

    removeStaleTemporariesAtStart(dir.path(), dir.path());
    QCOMPARE(temporariesIn(dir.path()), QStringList());
    QVERIFY(!entryExists(dir.filePath(QStringLiteral("KV.TMP"))));
    QVERIFY(!entryExists(dir.filePath(QStringLiteral("YOTEI.TMP"))));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("elsewhere"))), QByteArray("not ours"));
    QCOMPARE(bytesOf(path), whole); // every kill left the old file or the new one, whole
}

// Sweeps the folder over and over while another process is rewriting a file in it; the temporary
// file of a live writer must be left alone.
void TestWriterSafety::runningWritersTemporaryStays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TODO.TXT"));
    QVERIFY(put(path, "x"));
    QProcess writer;
    writer.start(QStringLiteral(KV_WRITER_HELPER), {QStringLiteral("rewrite"), path, QStringLiteral("300")});
    QVERIFY(writer.waitForStarted());
    int sweeps = 0;
    // waitForFinished(0) does not block, but it lets QProcess notice the exit. It also returns
    // false for a process that has already ended, so the state is asked as well or the loop could
    // run on forever.
    while (!writer.waitForFinished(0) && writer.state() != QProcess::NotRunning) {
        removeStaleTemporariesAtStart(dir.path(), dir.path());
        ++sweeps;
    }
    // A temporary file taken from under its writer would fail its rename.
    QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("done"));
    // Without this the test could pass with the writer done before the cleaner had really run
    // beside it.
    QVERIFY(sweeps > 10);
    QCOMPARE(QFileInfo(path).size(), 256 * 1024);
}

void TestWriterSafety::cleanerTouchesOnlyTheProgramsTemporaries()
{
    QTemporaryDir dir;
    const QStringList users
        = {QStringLiteral(".notes.backup"), QStringLiteral(".TODO.TXT.swp"), QStringLiteral("TODO.TXT.abcdef")};
    for (const QString &name : users)
        QVERIFY(put(dir.filePath(name), "mine"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("DIARY")));
    QVERIFY(put(dir.filePath(QStringLiteral("DIARY/.KV2603.TXT.Ab12Cd")), "a killed diary save"));
    QVERIFY(put(dir.filePath(QStringLiteral(".MEMO2.bak.x1Y2z3")), "a killed backup"));
    // The CSV window's vCard and iCalendar exports, and the lines a sync
    // could not fit, are written in the data folder too.
    const QStringList exports = {QStringLiteral(".KVADR.VCF.Qw3Er5"), QStringLiteral(".KVYOTEI.ICS.zX8cV1"),
                                 QStringLiteral(".KVSYNC.TXT.Lk9Jh7")};
    for (const QString &name : exports)
        QVERIFY(put(dir.filePath(name), "a killed export"));
    // Five are the diary save, the memo backup and the three exports. The same folder is passed
    // twice, and still a file counts once.
    QCOMPARE(removeStaleTemporariesAtStart(dir.path(), dir.path()), 5);
    for (const QString &name : exports)
        QVERIFY2(!entryExists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : users)
        QCOMPARE(bytesOf(dir.filePath(name)), QByteArray("mine"));
    QVERIFY(!entryExists(dir.filePath(QStringLiteral("DIARY/.KV2603.TXT.Ab12Cd"))));
}

void TestWriterSafety::scratchNamesNeverFollowALink_data()
{
    QTest::addColumn<QString>("scratch");
    QTest::addRow("LIST.TMP, the print list") << QStringLiteral("LIST.TMP");
    QTest::addRow("KV.TMP, the holiday rewrite") << QStringLiteral("KV.TMP");
    QTest::addRow("YOTEI.TMP, a fixed scratch name of writeFileViaScratch") << QStringLiteral("YOTEI.TMP");
}

// A thread keeps planting a link to victim at the scratch name while the row's writer runs.
// Writing through the link would change victim's bytes, and a chmod through it would change its
// mode, so both are compared at the end.
void TestWriterSafety::scratchNamesNeverFollowALink()
{
    QFETCH(QString, scratch);
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QVERIFY(put(victim, "keep"));
    const mode_t victimMode = modeOf(victim);
    QVERIFY(put(dir.filePath(QStringLiteral("KV.INI")), "YASUMI=0111110\r\n"));
    QVERIFY(put(dir.filePath(QStringLiteral("TARGET.DAT")), "old"));
    // Both names are encoded before the thread starts. It only reads them, by reference, so they
    // must live until the join.
    const QByteArray link = QFile::encodeName(dir.filePath(scratch));
    const QByteArray to = QFile::encodeName(victim);

    // Another user with a hand in a shared data folder puts the link there
    // again and again, also between a writer's removal and its open.
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        // While a link stands, symlink fails with EEXIST and changes nothing; as soon as a writer
        // removes it the next turn plants a new one.
        while (!stop)
            (void)::symlink(to.constData(), link.constData());
    });
    int writes = 0;
    int succeeded = 0;
    // A second and a half of writes, and on until one got through between
    // two plantings (a write the link stood in the way of fails, and says so).
    const QDeadlineTimer end(1500);
    const QDeadlineTimer giveUp(20000);
    // Runs for at least 1.5 seconds. After that it goes on only while no write has succeeded, and
    // gives up at 20 seconds.
    while (!end.hasExpired() || (succeeded == 0 && !giveUp.hasExpired())) {
        bool ok;
        if (scratch == u"LIST.TMP") {
            ok = WritePrintList(dir.path(), {QStringLiteral("a line")});
        } else if (scratch == u"KV.TMP") {
            Settings s;
            s.programDirectory = dir.path();
            s.YASUMI = QStringLiteral("1000001");
            ok = SaveHolidaySetting(s);
        } else {
            ok = writeFileViaScratch(dir.filePath(QStringLiteral("TARGET.DAT")), dir.filePath(scratch), "new");
        }
        // The results are counted here and not checked: a failing QVERIFY would return with the
        // thread still joinable, and destroying it then ends the whole process.
        ++writes;
        succeeded += ok;
    }
    stop = true;
    racer.join();
    qInfo("%d of %d writes done beside the racing link", succeeded, writes);
    QCOMPARE(bytesOf(victim), QByteArray("keep"));
    // Guards against an empty pass, where all writes failed and victim was spared for that reason
    // alone.
    QVERIFY(succeeded > 0);
    QCOMPARE(modeOf(victim), victimMode);
}

void TestWriterSafety::oversizedFilesAreRefusedAndNeverRewritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addRow("KV.INI") << QStringLiteral("KV.INI");
    QTest::addRow("LIST.DAT, the phrase list") << QStringLiteral("LIST.DAT");
    QTest::addRow("syuku.dat, the holiday list") << QStringLiteral("syuku.dat");
    QTest::addRow("TODO.TXT") << QStringLiteral("TODO.TXT");
    QTest::addRow("a diary month") << QStringLiteral("DIARY/KV2603.TXT");
    QTest::addRow("LIST.TMP, the print list") << QStringLiteral("LIST.TMP");
    QTest::addRow("a memo pad") << QStringLiteral("MEMO1.TXT");
}

// Gives each reader, and the writers of most of these files, a file of 1 GiB. Readers must come
// back empty or with an error, writers must refuse, and size and head must be unchanged.
void TestWriterSafety::oversizedFilesAreRefusedAndNeverRewritten()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("DIARY")));
    const QString path = dir.filePath(file);
    constexpr qint64 kGigabyte = qint64(1) << 30;
    // One head serves all rows: a setting line, a line with a date and a memo heading. The hole
    // behind it gives the size without using the disk space.
    QVERIFY(putSparse(path, "FONT=A\r\n03/01 x\r\n//T\r\n", kGigabyte));
    QString error;
    if (file == u"KV.INI") {
        const Settings s = ReadSettings(dir.path());
        QCOMPARE(s.unreadableFile, path);
        QVERIFY2(s.unreadableError.contains(QStringLiteral("larger than")), qPrintable(s.unreadableError));
        // The first line does set FONT=A, so an empty FONT shows that nothing was taken from the
        // part that could have been read.
        QCOMPARE(s.FONT, QString());
        QCOMPARE(ReadCalendarSettings(dir.path()).unreadableFile, path);
        // These settings come from the failed read. Writing them out would replace the user's file
        // with empty values.
        QVERIFY(!SaveSettingsAtExit(s, true));
        QVERIFY(!SaveHolidaySetting(s));
        QVERIFY(!WriteSettingValue(dir.path(), "PRINTER", QStringLiteral("x")));
    } else if (file == u"LIST.DAT") {
        QCOMPARE(LoadPhraseList(dir.path(), &error), QStringList());
        QVERIFY(!error.isEmpty());
        // An empty list is refused too; it is just what the failed load above returned, and saving
        // it would wipe the phrases.
        QVERIFY(!SavePhraseList(dir.path(), {}, &error));
    } else if (file == u"syuku.dat") {
        // LoadHolidayTable is given no place for an error here, so an empty table is all that can
        // be checked.
        QVERIFY(LoadHolidayTable(dir.path()).isEmpty());
    } else if (file == u"TODO.TXT") {
        QCOMPARE(ReadTodoList(path, QDate(2026, 3, 1), kTodoListRows, &error).size(), 0);
        QVERIFY(!error.isEmpty());
    } else if (file.startsWith(u"DIARY")) {
        const diary::LoadedDay d = diary::loadDay(dir.path(), QDate(2026, 3, 1));
        QVERIFY(!d.error.isEmpty());
        QCOMPARE(diary::monthList(dir.path(), 2026, 3).size(), 0);
        // The loaded day carries the error of its read, and saving on top of it must fail.
        QVERIFY(!diary::saveDay(dir.path(), d, QStringLiteral("x"), false));
    } else if (file == u"LIST.TMP") {
        QCOMPARE(ReadPrintList(dir.path(), &error), QList<int>());
        QVERIFY(!error.isEmpty());
    } else {
        QVERIFY(readFile(path, kTextFileLimit).status == FileRead::Status::TooLarge);
        QVERIFY(!memo::saveDocument(path, dir.filePath(QStringLiteral("MEMO1.bak")), "x\r\n"));
    }
    QCOMPARE(QFileInfo(path).size(), kGigabyte);
    // The first line is exactly these eight bytes, six characters and CRLF.
    QCOMPARE(bytesOf(path).left(8), QByteArray("FONT=A\r\n"));
    QCOMPARE(temporariesIn(QFileInfo(path).path()), QStringList());
}

// Seeds a new user's folder from readable shipped files and checks that the copies are closed to
// others, then that modes set later are kept.
void TestWriterSafety::newFoldersAndSeededFilesArePrivate()
{
    QTemporaryDir dir;
    const QString shipped = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(shipped));
    for (const char *name : {"KV.INI", "LIST.DAT", "help.TXT"}) {
        const QString p = shipped + u'/' + QLatin1StringView(name);
        QVERIFY(put(p, "shipped\r\n"));
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // With this mask, plain creation would give 0755 for folders and 0644 for files, so 0700 and
    // 0600 below must come from the code under test. The mask belongs to the whole process, so the
    // results are held in variables and it is restored before a check can return.
    const mode_t old = ::umask(022);
    const QString user = dir.filePath(QStringLiteral("home/.local/share/kivora"));
    const bool seeded = seedProgramDirectory(user, shipped);
    const bool diaryMade = diary::ensureDiaryDirectory(user);
    ::umask(old);
    QVERIFY(seeded);
    QVERIFY(diaryMade);
    QCOMPARE(modeOf(user), mode_t(0700));
    QCOMPARE(modeOf(user + QStringLiteral("/DIARY")), mode_t(0700));
    for (const char *name : {"KV.INI", "LIST.DAT", "help.TXT"}) {
        QCOMPARE(modeOf(user + u'/' + QLatin1StringView(name)), mode_t(0600));
        QCOMPARE(bytesOf(user + u'/' + QLatin1StringView(name)), QByteArray("shipped\r\n"));
    }

    // A mode the user chose stays, through a rewrite and a second seeding.
    const QString ini = user + QStringLiteral("/KV.INI");
    // 0640 is neither the 0600 of seeding nor the 0644 of the shipped file, so a rewrite that put
    // a fresh file in place without carrying the mode over would show.
    QVERIFY(::chmod(QFile::encodeName(ini).constData(), 0640) == 0);
    QVERIFY(WriteSettingValue(user, "PRINTER", QStringLiteral("pdf")));
    QVERIFY(seedProgramDirectory(user, shipped));
    QCOMPARE(modeOf(ini), mode_t(0640));
    // The same for the folder: ensureDiaryDirectory must not pull an existing 0750 back to 0700.
    QVERIFY(::chmod(QFile::encodeName(user).constData(), 0750) == 0);
    QVERIFY(diary::ensureDiaryDirectory(user));
    QCOMPARE(modeOf(user), mode_t(0750));
}

// Makes a main with QCoreApplication, so the tests need no display. The moc file is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestWriterSafety)
#include "test_writersafety.moc"
