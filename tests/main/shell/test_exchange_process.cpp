// kivora's command line for scripts, as real processes: vCard and
// iCalendar in and out beside a running kivora that holds the
// single-instance lock.
#include "common/addressrecord.h"
#include "common/addressstore.h"
#include "common/schedulestore.h"
#include "common/textfile.h"
#include "support/kivoracopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the built program as child processes and judges its import, export and sync commands by
// exit code, output and the bytes left on disk. An Install builds a throwaway program folder from
// these settings, and its run() starts one command in the subfolder work/ and hands back a Result.
// The tests seed address and schedule files through the kv functions, run commands, then read the
// files again themselves. Exit codes follow one scheme throughout: 0 for done, 1 for a well-formed
// command that could not be carried out, 2 for a wrong command line.
const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nWINSTATE=0\r\nINFOSW=0\r\nALARM=15\r\nSIZE=100\r\n"
                        "GROUP1=\x89\xc6\x91\xb0\r\n"; // 家族

// A program folder of its own for one test: executable, settings, home, runtime folder and a work/
// folder to call from. The data files lie beside the executable, so from work/ they are reached as
// ../NAME. Tests that need other settings overwrite KV.INI after construction and before the first
// run.
class Install
{
public:
    // Without the module: the program alone, as a broken install has it.
    explicit Install(bool withModule = true)
    {
        // The members are ready before this body runs, so dir already names an existing folder
        // although it is declared last in the class.
        const QString exe = dir.filePath(QStringLiteral("kivora"));
        if (withModule)
            kv::test::copyKivora(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe);
        else
            QFile::copy(QStringLiteral(KV_PROGRAM_DIR "/kivora"), exe);
        // Leaves the executable to its owner alone, whatever mode the copy brought along from the
        // build folder.
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Stands beside the executable, where the program finds its settings and so its data
        // folder. The bytes are written as they are, with no text conversion, because the group
        // name in them is not UTF-8.
        kv::writeFileAtomic(dir.filePath(QStringLiteral("KV.INI")), kIni);
        // The folders that env() names must exist before the first process starts. mkpath also
        // makes the parents, so home/ itself needs no call of its own.
        QDir(dir.path()).mkpath(QStringLiteral("home/.config"));
        QDir(dir.path()).mkpath(QStringLiteral("home/.local/share"));
        QDir(dir.path()).mkpath(QStringLiteral("home/.cache"));
        QDir(dir.path()).mkpath(QStringLiteral("work"));
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        // A runtime folder must belong to the user and be closed to others: Qt complains on
        // standard error about one with wider permissions, and the tests read that stream.
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The path is the same with and without the module, so run() need not know which kind of
    // install it starts.
    QString exe() const { return dir.filePath(QStringLiteral("kivora")); }
    QString file(const QString &name) const { return dir.filePath(name); }

    // Begins with the test's own environment, so library paths and the like still reach the child,
    // then overwrites what could lead it to the user's real session or files. Whatever is not
    // named here, the time zone for one, passes through unchanged.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Lets the child open its window on a machine without a display.
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An address with no transport behind it, so the child cannot connect to the session bus
        // of whoever runs the tests.
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // HOME alone is not enough: XDG variables set in the caller's environment would win over
        // it, so they are redirected as well.
        e.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local/share")));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("home/.cache")));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        return e;
    }

    struct Result
    {
        // Stays -1 when the run timed out, crashed or did not start. None of the tests expects
        // that value, so such a run fails the comparison of codes.
        int code = -1;
        QString out;
        QString err;
    };
    // One command-line run from the folder work/, to its end.
    Result run(const QStringList &args, const QProcessEnvironment &extra = {}) const
    {
        QProcess p;
        QProcessEnvironment e = env();
        // Put in after the common values, so a test can add variables and also override one that
        // env() has set.
        e.insert(extra);
        p.setProcessEnvironment(e);
        // Differs from the program folder on purpose: a relative path resolved against the wrong
        // one of the two would put the file where the test does not look.
        p.setWorkingDirectory(dir.filePath(QStringLiteral("work")));
        p.start(exe(), args);
        Result r;
        // Also false when the program could not be started at all. Either way the caller gets the
        // untouched Result: code -1 and both texts empty.
        if (!p.waitForFinished(30000)) {
            p.kill();
            // Waits for the killed child to be gone, so that it no longer writes into the folder
            // when that is removed.
            p.waitForFinished();
            return r;
        }
        // After a crash exitCode() means nothing, so -1 takes its place.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // The messages hold Japanese text that the tests search for, so the bytes are read as
        // UTF-8 whatever the locale of the machine.
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Removes the whole folder when the Install goes, with everything the children wrote below it.
    // An Install must therefore outlive the processes started from it.
    QTemporaryDir dir;
};

} // namespace

// Each test function builds an Install of its own, and with a _data table that happens once per
// row, so no row sees files of another and their order does not matter.
class TestExchangeProcess : public QObject
{
    Q_OBJECT
private slots:
    void besideARunningCopy();
    void anExportNeverReplacesAFileOfAnotherKind_data();
    void anExportNeverReplacesAFileOfAnotherKind();
    void wrongArgumentsAndMissingFiles_data();
    void wrongArgumentsAndMissingFiles();
    void withoutTheModule_data();
    void withoutTheModule();
    void startLoadsNoneOfTheExchange();
};

void TestExchangeProcess::besideARunningCopy()
{
    // Declared before the running process and so destroyed after it: when a check fails midway,
    // the QProcess kills its child first and only then does the folder vanish.
    Install inst;
    kv::AddressRecord r;
    r.name = QStringLiteral("田中　一郎");
    // Half-width kana with a space between the two names. The export has to widen it and split it
    // there, which gives タナカ as the phonetic last name below.
    r.kana = QStringLiteral("ﾀﾅｶ ｲﾁﾛｳ");
    // Group 1 is the one that GROUP1 in the settings names, and the card is expected to carry that
    // name as its category, not the number.
    r.groups = kv::groupsText(1);
    QVERIFY(kv::AddressStore(inst.dir.path()).AppendRecord(r));
    // One day with an untimed line and one at 09:30. The second becomes the timed event
    // 20260309T093000 that the calendar check looks for.
    QVERIFY(kv::AppendRecord(kv::ScheduleFilePath(inst.dir.path()),
                             kv::ScheduleRecord::forDay(QDate(2026, 3, 9), u"会議\r\n*09:30 打合せ")));

    // The running copy holds the single-instance lock.
    QProcess running;
    running.setProcessEnvironment(inst.env());
    // Sends the child's error output to that of the test, so its messages are seen when something
    // goes wrong.
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(inst.exe(), {});
    QVERIFY(running.waitForStarted(5000));
    // waitForStarted tells only that the process exists, not that it has come as far as taking its
    // lock, so it gets half a second more. The state is then checked, since a copy that had
    // already quit would make the rest of the test meaningless.
    QTest::qWait(500);
    QCOMPARE(running.state(), QProcess::Running);

    // A relative path is the caller's folder's.
    Install::Result res = inst.run({QStringLiteral("--export-vcard"), QStringLiteral("book.vcf")});
    QCOMPARE(res.code, 0);
    // An unreadable file becomes an empty array, so the checks on its contents fail and no
    // separate test for existence is needed.
    const QByteArray vcf = kv::readWholeFile(inst.file(QStringLiteral("work/book.vcf"))).value_or(QByteArray());
    QVERIFY2(vcf.contains("FN:田中　一郎\r\n"), vcf.constData());
    QVERIFY(vcf.contains("X-PHONETIC-LAST-NAME:タナカ\r\n"));
    QVERIFY(vcf.contains("CATEGORIES:家族\r\n"));
    QVERIFY2(res.out.contains(QStringLiteral("1 件")), qPrintable(res.out));

    // The version is given after the file name here; the result is judged by the VERSION line in
    // the file itself.
    res = inst.run({QStringLiteral("--export-vcard"), QStringLiteral("old.vcf"), QStringLiteral("--vcard-version"),
                    QStringLiteral("3.0")});
    QCOMPARE(res.code, 0);
    QVERIFY(kv::readWholeFile(inst.file(QStringLiteral("work/old.vcf")))
                .value_or(QByteArray())
                .contains("VERSION:3.0\r\n"));

    // The absolute path this time. The card is the program's own export of a person already in the
    // book, and it is added all the same: the import does not merge, so one record becomes two.
    res = inst.run({QStringLiteral("--import-vcard"), inst.file(QStringLiteral("work/book.vcf"))});
    QCOMPARE(res.code, 0);
    QVERIFY2(res.out.contains(QStringLiteral("1 件の住所を追加しました")), qPrintable(res.out));
    // A new store on the same folder counts what the other process left on disk, not a state
    // remembered from before.
    QCOMPARE(kv::AddressStore(inst.dir.path()).RecordCount(), 2);

    res = inst.run({QStringLiteral("--export-ical"), QStringLiteral("cal.ics")});
    QCOMPARE(res.code, 0);
    const QByteArray ics = kv::readWholeFile(inst.file(QStringLiteral("work/cal.ics"))).value_or(QByteArray());
    QVERIFY(ics.contains("DTSTART;TZID=Asia/Tokyo:20260309T093000\r\n"));
    // ALARM=15 of the settings is the early warning.
    QVERIFY(ics.contains("TRIGGER:-PT15M\r\n"));

    // Into the schedule of the running copy: the day is there already, so
    // nothing is added, and the file stays as it was.
    const QByteArray before = kv::readWholeFile(kv::ScheduleFilePath(inst.dir.path())).value_or(QByteArray());
    res = inst.run({QStringLiteral("--import-ical"), QStringLiteral("cal.ics")});
    QCOMPARE(res.code, 0);
    QVERIFY2(res.out.contains(QStringLiteral("0 行を追加しました")), qPrintable(res.out));
    // Compared byte for byte, since the message alone would not show a file that was rewritten
    // with other contents.
    QCOMPARE(kv::readWholeFile(kv::ScheduleFilePath(inst.dir.path())).value_or(QByteArray()), before);

    // The commands beside it must neither have ended the first copy nor brought it down.
    QCOMPARE(running.state(), QProcess::Running);
    running.terminate();
    QVERIFY(running.waitForFinished(10000));
}

void TestExchangeProcess::anExportNeverReplacesAFileOfAnotherKind_data()
{
    // Each row names a command and an existing file it must not overwrite. The targets are passed
    // as typed and the run resolves them from work/, so ../ leads to the program folder.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target"); // from the program folder
    // Named by mistake, the book or the schedule was replaced by the
    // export, and the run reported success.
    QTest::addRow("the address book") << QStringLiteral("--export-vcard") << QStringLiteral("../KVADR.DAT");
    QTest::addRow("the schedule") << QStringLiteral("--export-ical") << QStringLiteral("../YOTEI.DAT");
    QTest::addRow("the settings") << QStringLiteral("--export-vcard") << QStringLiteral("../KV.INI");
    // This target lies in work/ and is written by the test first. Its name and contents are those
    // of a calendar, while the command exports cards.
    QTest::addRow("a calendar named as cards") << QStringLiteral("--export-vcard") << QStringLiteral("cal.ics");
}

void TestExchangeProcess::anExportNeverReplacesAFileOfAnotherKind()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    Install inst;
    kv::AddressRecord r;
    r.name = QStringLiteral("田中　一郎");
    r.groups = kv::groupsText(1);
    QVERIFY(kv::AddressStore(inst.dir.path()).AppendRecord(r));
    QVERIFY(kv::AppendRecord(kv::ScheduleFilePath(inst.dir.path()),
                             kv::ScheduleRecord::forDay(QDate(2026, 3, 9), u"会議")));
    // Makes the calendar that the last row aims at. It runs for the other rows too, where it does
    // no harm.
    QCOMPARE(inst.run({QStringLiteral("--export-ical"), QStringLiteral("cal.ics")}).code, 0);
    // absoluteFilePath keeps the dots, so the first row gives a path ending in work/../KVADR.DAT.
    // The error message is searched for exactly this form.
    const QString path = QDir(inst.file(QStringLiteral("work"))).absoluteFilePath(target);
    const QByteArray before = kv::readWholeFile(path).value_or(QByteArray());
    // Without this a missing target would pass: empty before, empty after, and the comparison
    // would prove nothing.
    QVERIFY(!before.isEmpty());

    const Install::Result res = inst.run({command, target});
    QCOMPARE(res.code, 1);
    QVERIFY2(res.err.contains(path), qPrintable(res.err));
    QCOMPARE(kv::readWholeFile(path).value_or(QByteArray()), before);

    // An earlier export of the kind is replaced as ever.
    const QString again = command == u"--export-vcard" ? QStringLiteral("book.vcf") : QStringLiteral("cal.ics");
    // Run twice because book.vcf does not exist before the first time, so only the second run
    // replaces an export. For the calendar both runs do, as cal.ics is already there.
    QCOMPARE(inst.run({command, again}).code, 0);
    QCOMPARE(inst.run({command, again}).code, 0);
}

void TestExchangeProcess::wrongArgumentsAndMissingFiles_data()
{
    // Code 2 stands for a command line that is wrong in itself, whatever is on the disk. Code 1
    // stands for a proper one whose file or folder cannot be used.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addRow("no file") << QStringList{QStringLiteral("--export-vcard")} << 2;
    QTest::addRow("two commands") << QStringList{QStringLiteral("--export-vcard"), QStringLiteral("a"),
                                                 QStringLiteral("--export-ical"), QStringLiteral("b")}
                                  << 2;
    QTest::addRow("an unknown version") << QStringList{QStringLiteral("--export-vcard"), QStringLiteral("a"),
                                                       QStringLiteral("--vcard-version"), QStringLiteral("2.1")}
                                        << 2;
    // Well formed as text but no day of the calendar, so checking the pattern of digits alone
    // would let it through.
    QTest::addRow("a date that is none") << QStringList{QStringLiteral("--export-ical"), QStringLiteral("a"),
                                                        QStringLiteral("--from"), QStringLiteral("2026-02-30")}
                                         << 2;
    QTest::addRow("a file that is not there")
        << QStringList{QStringLiteral("--import-vcard"), QStringLiteral("none.vcf")} << 1;
    QTest::addRow("a calendar that is not there")
        << QStringList{QStringLiteral("--import-ical"), QStringLiteral("none.ics")} << 1;
    // The export does not create missing folders on the way to its file.
    QTest::addRow("a folder that is not there")
        << QStringList{QStringLiteral("--export-ical"), QStringLiteral("no/such/a.ics")} << 1;
}

void TestExchangeProcess::wrongArgumentsAndMissingFiles()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    Install inst;
    // The install is fresh and holds no address or schedule file, so whatever data is found
    // afterwards came from this run.
    const Install::Result res = inst.run(args);
    QCOMPARE(res.code, code);
    QVERIFY(!res.err.isEmpty());
    // Nothing was written but what the settings reader adds.
    QVERIFY(!QFile::exists(inst.file(QStringLiteral("KVADR.DAT")))
            || QFileInfo(inst.file(QStringLiteral("KVADR.DAT"))).size() == 0);
    // Size is asked only when the file exists; an empty file counts as nothing written.
    QVERIFY(!QFile::exists(inst.file(QStringLiteral("YOTEI.DAT")))
            || QFileInfo(inst.file(QStringLiteral("YOTEI.DAT"))).size() == 0);
}

void TestExchangeProcess::withoutTheModule_data()
{
    // The last column says whether the error output must name the missing module. It is checked in
    // both directions, so a row with false fails when the module is mentioned.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("saysModule");
    // Points at the machine itself, so no row sends anything out to the network.
    const QByteArray account = "SYNCURL=http://127.0.0.1:9/dav/\r\nSYNCUSER=alice\r\n";
    QTest::addRow("iCalendar export") << QStringList{QStringLiteral("--export-ical"), QStringLiteral("cal.ics")}
                                      << QByteArray() << 1 << true;
    QTest::addRow("iCalendar import") << QStringList{QStringLiteral("--import-ical"), QStringLiteral("cal.ics")}
                                      << QByteArray() << 1 << true;
    QTest::addRow("a sync") << QStringList{QStringLiteral("--sync")} << account << 1 << true;
    // What needs no module goes on as ever, and a wrong command line is
    // told as such.
    QTest::addRow("an import window that ends before it begins")
        << QStringList{QStringLiteral("--import-ical"), QStringLiteral("cal.ics"), QStringLiteral("--from"),
                       QStringLiteral("2026-05-01"),    QStringLiteral("--to"),    QStringLiteral("2026-04-01")}
        << QByteArray() << 2 << false;
    // Paired with the sync row above: the same command ends with 2 here and 1 there, so the
    // account is checked before the module is looked for.
    QTest::addRow("a sync without an account") << QStringList{QStringLiteral("--sync")} << QByteArray() << 2 << false;
    QTest::addRow("vCard export") << QStringList{QStringLiteral("--export-vcard"), QStringLiteral("book.vcf")}
                                  << QByteArray() << 0 << false;
    // No arguments means the ordinary window. It must come up without the module even though an
    // account is set.
    QTest::addRow("the window, with an account") << QStringList{} << account << 0 << false;
}

void TestExchangeProcess::withoutTheModule()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    QFETCH(int, code);
    QFETCH(bool, saysModule);
    Install inst(false);
    // Replaces the settings the constructor wrote. For rows with an empty ini the contents are the
    // same as before.
    QVERIFY(kv::writeFileAtomic(inst.file(QStringLiteral("KV.INI")), kIni + ini));
    QVERIFY(kv::AppendRecord(kv::ScheduleFilePath(inst.dir.path()),
                             kv::ScheduleRecord::forDay(QDate(2026, 3, 9), u"会議\r\n*09:30 打合せ")));
    // The event lies on 10 March while the schedule holds only 9 March, so an import that went
    // ahead would change the schedule file and be noticed below.
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\n"
                           "UID:a@t\r\nDTSTART;VALUE=DATE:20260310\r\nSUMMARY:来客\r\nEND:VEVENT\r\n"
                           "END:VCALENDAR\r\n";
    QVERIFY(kv::writeFileAtomic(inst.file(QStringLiteral("work/cal.ics")), ics));
    const QByteArray before = kv::readWholeFile(kv::ScheduleFilePath(inst.dir.path())).value_or(QByteArray());

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("KIVORA_SYNC_PASSWORD"), QStringLiteral("secret"));
    // Lets the row without arguments end by itself once the window shows. Otherwise it would stay
    // open until run() gives up after 30 seconds and yields -1.
    extra.insert(QStringLiteral("KV_BENCH_EXIT_ON_SHOW"), QStringLiteral("1"));
    const Install::Result res = inst.run(args, extra);
    QCOMPARE(res.code, code);
    // The message names the file it missed, where it was looked for.
    const QString missing = QDir(inst.dir.path()).canonicalPath() + QStringLiteral("/libkvexchange.so");
    // The expected path has its links resolved by canonicalPath, because the temporary folder may
    // be reached through one and the message gives the real place.
    QCOMPARE(res.err.contains(missing), saysModule);
    if (saysModule)
        QVERIFY2(res.out.isEmpty(), qPrintable(res.out));
    // Holds for the rows that succeed as well, since neither a vCard export nor opening the window
    // may touch the schedule.
    QCOMPARE(kv::readWholeFile(kv::ScheduleFilePath(inst.dir.path())).value_or(QByteArray()), before);
    // cal.ics is also the target of the iCalendar export row: an export that fails for want of the
    // module must leave the file it would have replaced.
    QCOMPARE(kv::readWholeFile(inst.file(QStringLiteral("work/cal.ics"))).value_or(QByteArray()), ics);
}

// The start maps neither the module nor the network, SQLite, the secret
// store or libical, even with a sync account set up (its first sync comes
// seconds after the window).
void TestExchangeProcess::startLoadsNoneOfTheExchange()
{
    // The install with the module, so that it is there to be loaded. Without it the check on
    // libkvexchange would pass for the wrong reason.
    Install inst;
    QVERIFY(kv::writeFileAtomic(inst.file(QStringLiteral("KV.INI")),
                                kIni + "SYNCURL=http://127.0.0.1:9/dav/\r\nSYNCUSER=alice\r\n"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("KV_BENCH_EXIT_ON_SHOW"), QStringLiteral("1"));
    // Makes the dynamic loader of glibc report on standard error the files it handles, which turns
    // the error output into a list of loaded libraries.
    extra.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const Install::Result res = inst.run({}, extra);
    QCOMPARE(res.code, 0);
    // Proves that the list was really written. With an empty one, the search for unwanted
    // libraries below would pass without testing anything.
    QVERIFY2(res.err.contains(QStringLiteral("libQt6Widgets")), "LD_DEBUG gave no list of the libraries");
    // Only the beginnings of the file names, so the check does not depend on the version numbers
    // after .so.
    for (const char *lib : {"libkvexchange", "libQt6Network", "libQt6Sql", "libqt6keychain", "libical"})
        QVERIFY2(!res.err.contains(QLatin1String(lib)), lib);
}

// The test itself opens no window and needs no display; only its children do.
QTEST_GUILESS_MAIN(TestExchangeProcess)
#include "test_exchange_process.moc"
