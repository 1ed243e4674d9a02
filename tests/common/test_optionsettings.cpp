/*
 * Checks how the options dialog's choices reach KV.INI and the settings in memory, and how the
 * data directory is made ready. A test writes an INI into a temporary directory, reads it into
 * Settings, loads the choices from both, changes some and calls SaveOptions(). It then compares
 * the file byte for byte with an expected text, and the settings field by field, because the two
 * do not always change together. The later tests take typed numbers, SettleDataDirectory() and the
 * font list by themselves.
 */
#include "common/optionsettings.h"
#include "support/testfiles.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// KV.INI is compared as CP932 bytes, so lines with Japanese text must pass through here. Pure
// ASCII lines have the same bytes in both encodings and are given directly.
QByteArray sj(const char *utf8)
{
    return toCp932(QString::fromUtf8(utf8));
}

// Replaces (or, with to null, removes) one whole line of a CR LF text.
QByteArray replaceLine(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    const QByteArray line = QByteArray(from).append("\r\n");
    // The line is searched for with the CR LF before it, so that "SIZE=112.5" cannot match the
    // tail of a longer key. The first line has no CR LF before it and is tested separately.
    qsizetype at = text.startsWith(line) ? 0 : text.indexOf(QByteArray("\r\n").append(line));
    // Stops the run when the fixture lacks the line, since the expected text would then be wrong
    // without a sign.
    if (at < 0)
        qFatal("line %s not found", from.constData());
    // The hit starts at the CR LF that ends the line before; those two bytes must stay.
    if (at > 0)
        at += 2;
    // Null and empty differ here: null takes the line out with its CR LF, an empty non-null value
    // would leave a blank line.
    text.replace(at, line.size(), to.isNull() ? QByteArray() : QByteArray(to).append("\r\n"));
    return text;
}

QByteArray removeLine(const QByteArray &text, const QByteArray &line)
{
    return replaceLine(text, line, QByteArray());
}

// One test's own KV.INI and what was read from it. The directory is deleted together with this
// object, and QTemporaryDir cannot be copied, so it is passed by reference.
struct Opened
{
    QTemporaryDir dir;
    Settings settings;
    OptionChoices choices;
    QString ini() const { return dir.filePath(QStringLiteral("KV.INI")); }
};

// KV.INI read as the program reads it at start, and the dialog opened on it.
void open(Opened &o, const QByteArray &ini)
{
    writeBytes(o.ini(), ini);
    // The reader may itself add lines to the file, so the raw values are read only after it and
    // match what is on disk.
    o.settings = ReadSettings(o.dir.path());
    o.choices = LoadOptionChoices(o.settings, ReadRawSettingValues(o.dir.path()).value());
}

} // namespace

class TestOptionSettings : public QObject
{
    Q_OBJECT
private slots:
    void untouchedDialogLeavesTheFileAlone();
    void changedControlsRewriteTheirLinesOnly();
    void missingLinesAreNeitherWrittenNorApplied();
    void noPathOptionKeepsTheDataDirectory();
    void unreadableFileIsNotReplaced();
    void typedNumbers_data();
    void typedNumbers();
    void settleCreatesTheDirectoryAndItsFiles();
    void settleRefuses_data();
    void settleRefuses();
    void fontNames();
};

void TestOptionSettings::untouchedDialogLeavesTheFileAlone()
{
    Opened o;
    const QByteArray ini = fixture("kv_full.ini");
    open(o, ini);
    // The choice keeps the path as the file spells it, while Settings holds it as C:/KIVORA.
    // Saving the settings' form would rewrite a line the user never touched.
    QCOMPARE(o.choices.dataPath[0], QStringLiteral("C:\\KIVORA\\"));
    const OptionsSaveResult r = SaveOptions(o.settings, o.choices);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(readBytes(o.ini()), ini);
    QVERIFY(!r.dataDirectoryChanged);
}

void TestOptionSettings::changedControlsRewriteTheirLinesOnly()
{
    Opened o;
    QByteArray ini = fixture("kv_full.ini");
    open(o, ini);
    o.choices.diaryPassword = false;
    // The file gets the text as typed, the settings only its number, 5.
    o.choices.alarm = QStringLiteral("5分");
    o.choices.normalSize = true;
    o.choices.startCalendar = false;
    o.choices.dial = QStringLiteral("TONE");
    o.choices.ime[1] = true;
    o.choices.fontSize1 = QStringLiteral("abc");
    o.choices.dataPath[1] = QStringLiteral("/srv/kv/");
    o.choices.groupNames[0] = QStringLiteral("親戚");
    // Set in the settings and not in the choices: the save writes this line from there.
    o.settings.TEL = QStringLiteral("HANDY");

    const OptionsSaveResult r = SaveOptions(o.settings, o.choices);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The expected file is the original with ten lines exchanged, so any other line that was
    // changed, moved or re-encoded fails the comparison.
    ini = replaceLine(ini, "DIARYPW=1", "DIARYPW=0");
    ini = replaceLine(ini, "ALARM=15", sj("ALARM=5分"));
    ini = replaceLine(ini, "SIZE=112.5", "SIZE=100");
    ini = replaceLine(ini, "WINSTATE=2", "WINSTATE=0");
    ini = replaceLine(ini, "DIAL=PALSE", "DIAL=TONE");
    ini = replaceLine(ini, "IME2=OFF", "IME2=ON");
    ini = replaceLine(ini, "FSIZE1=10", "FSIZE1=abc");
    ini = replaceLine(ini, sj("DATAPATH2=/home/user/予定/"), "DATAPATH2=/srv/kv/");
    ini = replaceLine(ini, sj("GROUP1=家族"), sj("GROUP1=親戚"));
    ini = replaceLine(ini, "TEL=OFFICE", "TEL=HANDY");
    QCOMPARE(readBytes(o.ini()), ini);

    QCOMPARE(o.settings.DIARYPW, 0);
    QCOMPARE(o.settings.ALARM, 5);
    QCOMPARE(o.settings.SIZE, 100.0);
    QCOMPARE(o.settings.WINSTATE, 0);
    QCOMPARE(o.settings.IME[1], QStringLiteral("ON"));
    QCOMPARE(o.settings.FSIZE1, 10); // not a number: unchanged
    // The file keeps the closing slash as typed; in memory it is dropped.
    QCOMPARE(o.settings.DATAPATH[1], QStringLiteral("/srv/kv"));
    // The fixture has PATHNUM=2, which selects index 1, so changing that path moves the data
    // directory too.
    QCOMPARE(o.settings.dataDirectory, QStringLiteral("/srv/kv"));
    QVERIFY(r.dataDirectoryChanged);
    QCOMPARE(o.settings.GROUPNAME[0], QStringLiteral("親戚"));

    // The program reads back what the dialog wrote.
    const Settings again = ReadSettings(o.dir.path());
    QCOMPARE(again.WINSTATE, 0);
    QCOMPARE(again.DATAPATH[0], QStringLiteral("C:/KIVORA"));
}

void TestOptionSettings::missingLinesAreNeitherWrittenNorApplied()
{
    Opened o;
    QByteArray ini = fixture("kv_full.ini");
    ini = removeLine(ini, "PATHNUM=2");
    ini = removeLine(ini, "ALARM=15");
    ini = removeLine(ini, sj("GROUP3=会社"));
    open(o, ini);
    // With the added line left in place, ALARM would be there to rewrite and the test would not
    // reach its case.
    writeBytes(o.ini(), ini); // without the ALARM line that the reader added
    o.choices.pathNum = 1;
    o.choices.alarm = QStringLiteral("30");
    o.choices.groupNames[2] = QStringLiteral("職場");
    const QString dataDir = o.settings.dataDirectory;
    const OptionsSaveResult r = SaveOptions(o.settings, o.choices);
    QVERIFY(r.ok);
    QCOMPARE(readBytes(o.ini()), ini);
    QCOMPARE(o.settings.dataDirectory, dataDir);
    // Neither the typed 30 nor the fixture's 15: the value the reader gave when it found no line
    // stays in force.
    QCOMPARE(o.settings.ALARM, 10);
    // The names change in memory whether or not their lines are there.
    QCOMPARE(o.settings.GROUPNAME[2], QStringLiteral("職場"));
}

// 0 stands for no path button chosen. It must not be written as PATHNUM=0, nor lead to another
// directory.
void TestOptionSettings::noPathOptionKeepsTheDataDirectory()
{
    Opened o;
    const QByteArray ini = fixture("kv_full.ini");
    open(o, ini);
    o.choices.pathNum = 0;
    const QString dataDir = o.settings.dataDirectory;
    QVERIFY(SaveOptions(o.settings, o.choices).ok);
    QCOMPARE(readBytes(o.ini()), ini);
    QCOMPARE(o.settings.dataDirectory, dataDir);
}

void TestOptionSettings::unreadableFileIsNotReplaced()
{
    Opened o;
    open(o, fixture("kv_full.ini"));
    QFile::remove(o.ini());
    // A directory of that name fails to open for every user, whereas permission bits would not
    // stop a test run as root.
    QVERIFY(QDir(o.dir.path()).mkdir(QStringLiteral("KV.INI"))); // there, but not readable as a file
    o.choices.startCalendar = false;
    o.choices.fieldNames[0] = QStringLiteral("メール");
    const OptionsSaveResult r = SaveOptions(o.settings, o.choices);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(QFileInfo(o.ini()).isDir());
    // The line was not written, so its setting keeps the old value; the field name is taken over
    // regardless.
    QCOMPARE(o.settings.WINSTATE, 2);
    QCOMPARE(o.settings.FIELDNAME[0], QStringLiteral("メール"));
}

void TestOptionSettings::typedNumbers_data()
{
    QTest::addColumn<QString>("typed");
    // -3 is a valid result, so -1 serves as the mark for no number only as long as no row expects
    // a real -1.
    QTest::addColumn<int>("value"); // -1: no number
    QTest::addRow("plain") << "15" << 15;
    QTest::addRow("leading blanks, trailing text") << "  5分" << 5;
    // A half goes to the even neighbour: 2.5 gives 2, and 3.5 gives 4.
    QTest::addRow("half to even down") << "2.5" << 2;
    QTest::addRow("half to even up") << "3.5" << 4;
    QTest::addRow("exponent") << "1e2" << 100;
    QTest::addRow("negative") << "-3" << -3;
    QTest::addRow("text") << "abc" << -1;
    QTest::addRow("empty") << "" << -1;
    QTest::addRow("too large") << "99999" << -1;
}

void TestOptionSettings::typedNumbers()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QCOMPARE(typedSettingNumber(typed).value_or(-1), value);
}

void TestOptionSettings::settleCreatesTheDirectoryAndItsFiles()
{
    QTemporaryDir dir;
    Settings s;
    s.programDirectory = dir.path();
    // Only the last level is absent, which is as much as gets created. The closing slash must be
    // gone afterwards.
    s.dataDirectory = dir.filePath(QStringLiteral("new/"));
    QCOMPARE(SettleDataDirectory(s), DataDirectoryCheck::Ok);
    QCOMPARE(s.dataDirectory, dir.filePath(QStringLiteral("new")));
    for (const char *name : {"TODO.TXT", "MEMO1.TXT", "MEMO2.TXT", "MEMO3.TXT"}) {
        const QFileInfo f(dir.filePath(QStringLiteral("new/")) + QLatin1String(name));
        QVERIFY2(f.isFile() && f.size() == 0, name);
        // Keeps the two read bits for group and others; the result is 0 only if neither is set.
        QCOMPARE(int(f.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
    }
    // Empty: the program directory; a file in another letter case counts.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("existing")));
    writeBytes(dir.filePath(QStringLiteral("existing/memo2.txt")), "kept");
    s.dataDirectory = dir.filePath(QStringLiteral("existing"));
    QCOMPARE(SettleDataDirectory(s), DataDirectoryCheck::Ok);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("existing/memo2.txt"))), QByteArray("kept"));
    // Where the file system tells letter case apart, a new MEMO2.TXT would stand empty beside the
    // user's memo2.txt.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("existing/MEMO2.TXT"))));
    s.dataDirectory.clear();
    QCOMPARE(SettleDataDirectory(s), DataDirectoryCheck::Ok);
    QCOMPARE(s.dataDirectory, dir.path());
}

// @ stands for the temporary directory, whose path is known only once the test runs.
void TestOptionSettings::settleRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<DataDirectoryCheck>("check");
    QTest::addRow("a Windows drive") << "D:\\KVDATA" << DataDirectoryCheck::NoDrive;
    QTest::addRow("a Windows drive, normalised") << "D:/KVDATA" << DataDirectoryCheck::NoDrive;
    QTest::addRow("a drive alone") << "d:" << DataDirectoryCheck::NoDrive;
    // The parent @/a does not exist either, so nothing may be created.
    QTest::addRow("two levels missing") << "@/a/b" << DataDirectoryCheck::Failed;
    QTest::addRow("a file, not a directory") << "@/file" << DataDirectoryCheck::Failed;
}

void TestOptionSettings::settleRefuses()
{
    QFETCH(QString, path);
    QFETCH(DataDirectoryCheck, check);
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    Settings s;
    s.programDirectory = dir.path();
    s.dataDirectory = path.replace(QLatin1Char('@'), dir.path());
    QString error;
    QCOMPARE(SettleDataDirectory(s, &error), check);
    if (check == DataDirectoryCheck::Failed)
        QVERIFY(!error.isEmpty());
    // Checked for all rows, but it matters for @/a/b: a refusal must not leave the first level
    // behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a"))));
}

// The leading @ is removed, then doubles are merged and the names sorted, so five names give four.
// IPAGothic stays although it came only with the @.
void TestOptionSettings::fontNames()
{
    QCOMPARE(FontChoiceNames({QStringLiteral("@ＭＳ ゴシック"), QStringLiteral("ＭＳ ゴシック"),
                              QStringLiteral("Arial"), QStringLiteral("@IPAGothic"), QStringLiteral("DejaVu Sans")}),
             (QStringList{QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"), QStringLiteral("IPAGothic"),
                          QStringLiteral("ＭＳ ゴシック")}));
}

// Creates a core application without a GUI, so the tests run with no display; the font names are
// plain strings given by the test.
QTEST_GUILESS_MAIN(TestOptionSettings)
#include "test_optionsettings.moc"
