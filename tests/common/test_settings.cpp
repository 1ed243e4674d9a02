/*
 * Checks the settings reader and writers of a main program and a calendar program that share one
 * KV.INI file, comparing parsed values and, after writes, the exact bytes on disk. A typical test
 * writes bytes or a fixture into a fresh temporary directory, calls a reader, changes fields of
 * the returned Settings, calls a writer and compares the file with an expected text. ReadSettings
 * itself may write, since it appends ALARM=10 when that line is absent, so many inputs carry an
 * ALARM line or take their baseline after the first read. Writers find the file through the
 * directory held in Settings.programDirectory.
 */
#include "common/directories.h"
#include "support/testfiles.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>
#include <sys/resource.h>

using namespace kv;
using namespace kv::test;

namespace {

// Gives the CP932 bytes that stand in the file for a text, so Japanese lines can be joined and
// compared with plain byte literals.
QByteArray sj(const QString &s)
{
    // The file is compared as bytes, so expected text has to be encoded before the comparison
    // rather than the file decoded: decoding could hide a changed byte.
    return toCp932(s);
}

// Replaces one whole line of a CR LF text; the line must be there.
QByteArray replaceLine(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    // The line end belongs to the search text, so a line that merely begins with it does not
    // match: "TEL=HOME" would not match a line "TEL=HOMEX".
    const QByteArray needle = from + "\r\n";
    // The first line of a file has no line end ahead of it, so it needs its own test before the
    // general search.
    qsizetype at = text.startsWith(needle) ? 0 : -1;
    if (at < 0) {
        // The leading CR LF ties the match to the start of a line. Without it "TOP=100" could be
        // found inside a line such as "DIALTOP=100". Only the first matching line is replaced.
        at = text.indexOf(QByteArray("\r\n" + needle));
        // Ending the run here means a changed fixture cannot pass unnoticed with an expected text
        // in which nothing was replaced.
        if (at < 0)
            qFatal("line %s not found", from.constData());
        // Steps over the two bytes of the previous line's CR LF, which were part of the search but
        // must stay in the text.
        at += 2;
    }
    // The replacement brings its own CR LF because the removed piece included one; the size
    // removed is that of the needle, so the new line may be longer or shorter.
    text.replace(at, needle.size(), QByteArray(to + "\r\n"));
    return text;
}

// Files larger than limit cannot be written by this process while it lives.
class FileSizeLimit
{
public:
    // Lowers the limit for the whole process until the destructor runs. By default SIGXFSZ ends
    // the process; with the signal ignored, a write past the limit fails with an error instead,
    // and that error is what the writers under test have to handle.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the old values keeps the hard limit. Only the soft limit is lowered, and a
        // process may raise that again up to the hard one without special rights, so the
        // destructor can restore it.
        rlimit l = m_old;
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    // Runs on an early return as well, so a failed check inside the guarded block does not leave
    // the low limit in force for the tests that follow.
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler. In the other order there would be a
        // moment when the low limit is in force and the signal could end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The limits as they were on construction; both the starting point for the lowered limit and
    // what the destructor puts back.
    rlimit m_old{};
    // What std::signal returned when the signal was set to be ignored, kept so the destructor can
    // hand it back.
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot whose
// name ends in _data fills the table for the slot of the same name without that ending, which then
// runs once for each row and gets its values with QFETCH.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Called by Qt Test before each test and also before each row of a data-driven test, so no row
    // sees a file left by the one before.
    void init();

    void readsEveryKeyOfTheMainProgram();
    void calendarReadsOnlyItsKeys();
    void numbers_data();
    void numbers();
    void sizeBelow80CountsAs100_data();
    void sizeBelow80CountsAs100();
    void keysAndValues_data();
    void keysAndValues();
    void dataDirectory_data();
    void dataDirectory();
    void alarmIsAddedWhenMissing_data();
    void alarmIsAddedWhenMissing();
    void lowerCaseFileNameIsTheSameFile();
    void holidayRulesLineIsAddedBeforeTrailingEmptyLines();
    void shortLineEndsTheCalendarsReading_data();
    void shortLineEndsTheCalendarsReading();
    void mixedFileReadsOnlyExactKeys();

    void exitKeepsForeignLinesByteForByte();
    void aValueEndingInALoneLeadByteSettlesAfterOneExit();
    void calendarExitKeepsTheMainProgramsLines();
    void optionsMatchesGroupButNotGroup1();
    void endings_data();
    void endings();
    void repeatedExitsLeaveOneEmptyLine();
    void minimizedExitKeepsWindowPosition();
    void optionsWritesEveryKeyItOwns();
    void holidayWritesYasumiThroughKvTmp();
    void numbersAreWrittenInPlainDecimal_data();
    void numbersAreWrittenInPlainDecimal();
    void lineBreakInAValueCannotAddALine();
    void tenMegabyteFile();
    void shippedFileKeepsEveryWrittenValue();
    void singleValue_data();
    void singleValue();

    void programDirectoryUnderARegularFile();
    void settingsFileThatIsADirectory();
    void danglingLinkIsNotWrittenThrough_data();
    void danglingLinkIsNotWrittenThrough();
    void unreadableFileIsNotOverwritten();
    void failedWriteLeavesTheFileIntact();

private:
    // The upper-case name. On a case-sensitive file system this is not the file used in
    // lowerCaseFileNameIsTheSameFile, which builds its own path.
    QString iniPath() const { return m_dir->filePath(QStringLiteral("KV.INI")); }
    // Passed to the readers as the program directory, and assigned to programDirectory by the
    // tests that build a Settings by hand.
    QString dir() const { return m_dir->path(); }
    // Owns the directory of the current test. Assigning a new one in init() destroys the old
    // object, which deletes its directory and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Must succeed before a test can run: a failed check in init() makes Qt Test skip the test
// function it was called for.
void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Reads the full fixture through the main program's reader and checks both kinds of result: keys
// that must arrive, and calendar keys that must stay at their defaults although the file holds
// them.
void TestSettings::readsEveryKeyOfTheMainProgram()
{
    const QByteArray original = fixture("kv_full.ini");
    writeBytes(iniPath(), original);
    const Settings s = ReadSettings(dir());

    QCOMPARE(s.DATAPATH[0], QStringLiteral("C:/KIVORA"));
    QCOMPARE(s.DATAPATH[1], QStringLiteral("/home/user/予定"));
    // 0x5C is the second byte of ソ: only the real separator goes.
    QCOMPARE(s.DATAPATH[2], QStringLiteral("D:/ソフト"));
    QCOMPARE(s.DATAPATH[3], QString());
    // PATHNUM counts from 1, so 2 selects DATAPATH[1]; the dataDirectory check further down
    // expects exactly that path.
    QCOMPARE(s.PATHNUM, 2);
    QCOMPARE(s.YASUMI, QStringLiteral("0111110"));
    QCOMPARE(s.FONT, QStringLiteral("ＭＳ ゴシック"));
    QCOMPARE(s.FSIZE1, 10);
    QCOMPARE(s.FSIZE2, 9);
    // SIZE keeps its fraction, unlike FSIZE1 and FSIZE2, which are compared as whole numbers.
    QCOMPARE(s.SIZE, 112.5);
    QCOMPARE(s.WINSTATE, 2);
    QCOMPARE(s.LEFT, 1035);
    QCOMPARE(s.TOP, -120);
    QCOMPARE(s.INFOSW, 1);
    QCOMPARE(s.ALARM, 15);
    QCOMPARE(s.FIELDNAME[0], QStringLiteral("趣味"));
    QCOMPARE(s.FIELDNAME[1], QStringLiteral("血液型"));
    QCOMPARE(s.FIELDNAME[2], QStringLiteral("メモ"));
    // The line FIELDNAME4= is in the fixture with nothing after the equals sign, so this checks a
    // present but empty value. A null QString compares equal to an empty one.
    QCOMPARE(s.FIELDNAME[3], QString());
    QCOMPARE(s.FIELDNAME[4], QStringLiteral("ﾒｰﾙ"));
    QCOMPARE(s.FIELDOPTION, 1);
    QCOMPARE(s.GROUP, QStringLiteral("101010"));
    const std::array<QString, 6> groups = {QStringLiteral("家族"),   QStringLiteral("友人"), QStringLiteral("会社"),
                                           QStringLiteral("取引先"), QStringLiteral("趣味"), QStringLiteral("その他")};
    QCOMPARE(s.GROUPNAME, groups);
    QCOMPARE(s.ADRSKEY, 2);
    QCOMPARE(s.TEL, QStringLiteral("OFFICE"));
    QCOMPARE(s.COMPORT, 3);
    QCOMPARE(s.DIAL, QStringLiteral("PALSE"));
    QCOMPARE(s.AT0W, QStringLiteral("TRUE"));
    QCOMPARE(s.MODEMCMD, QStringLiteral("AT&F"));
    QCOMPARE(s.DIALLEFT, 4500);
    QCOMPARE(s.DIALTOP, 3000);
    QCOMPARE(s.IMEMODE, 1);
    const std::array<QString, 5> ime = {QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("ON"),
                                        QStringLiteral("OFF"), QStringLiteral("ON")};
    // Arrays are compared whole, so both the order of the elements and their values are checked.
    QCOMPARE(s.IME, ime);
    QCOMPARE(s.DIARYPW, 1);
    QCOMPARE(s.EXENAME, QStringLiteral("KIVORA.EXE"));
    QCOMPARE(s.COMDEVICE[0], QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(s.COMDEVICE[1], QString());
    // The calendar program's keys are its own.
    QCOMPARE(s.CALLEFT, 0);
    QCOMPARE(s.FSIZE3, 0.0);
    QCOMPARE(s.CALCAPTION, QString());

    QCOMPARE(s.programDirectory, dir());
    QCOMPARE(s.dataDirectory, QStringLiteral("/home/user/予定"));
    QCOMPARE(readBytes(iniPath()), original); // ALARM is there: nothing appended
}

// The same fixture through the calendar's reader. It takes the calendar keys plus the few shared
// ones (FONT, YASUMI and the data paths with PATHNUM) and leaves the main program's keys at their
// defaults.
void TestSettings::calendarReadsOnlyItsKeys()
{
    writeBytes(iniPath(), fixture("kv_full.ini"));
    const Settings s = ReadCalendarSettings(dir());
    QCOMPARE(s.CALLEFT, 600);
    QCOMPARE(s.CALTOP, 400);
    QCOMPARE(s.CALWIDTH, 12000);
    QCOMPARE(s.CALHEIGHT, 9000);
    QCOMPARE(s.FSIZE3, 10.5);
    QCOMPARE(s.CALCAPTION, QStringLiteral("メシラ カレンダー"));
    QCOMPARE(s.FONT, QStringLiteral("ＭＳ ゴシック"));
    QCOMPARE(s.YASUMI, QStringLiteral("0111110"));
    QCOMPARE(s.PATHNUM, 2);
    QCOMPARE(s.dataDirectory, QStringLiteral("/home/user/予定"));
    QCOMPARE(s.LEFT, 0);
    // The fixture has ALARM=15, yet the result is 0: this reader neither takes the key nor applies
    // the main reader's default of 10.
    QCOMPARE(s.ALARM, 0);
    QCOMPARE(s.TEL, QString());
}

// Each row gives one text and its three readings: as a 16-bit number, as a 32-bit number and as a
// double. The rule behind the integer columns is to parse a leading number, round it to the
// nearest whole, and give 0 if the result is out of range.
void TestSettings::numbers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("int16");
    QTest::addColumn<int>("int32");
    QTest::addColumn<double>("number");
    QTest::addRow("plain") << QByteArray("1035") << 1035 << 1035 << 1035.0;
    QTest::addRow("leading blanks are skipped") << QByteArray("  \t42") << 42 << 42 << 42.0;
    QTest::addRow("text after the number is ignored") << QByteArray("12pt") << 12 << 12 << 12.0;
    // Parsing stops at the comma, so a thousands separator turns one thousand into 1.
    QTest::addRow("a second number is ignored") << QByteArray("1,000") << 1 << 1 << 1.0;
    QTest::addRow("no number gives 0") << QByteArray("abc") << 0 << 0 << 0.0;
    QTest::addRow("empty value gives 0") << QByteArray("") << 0 << 0 << 0.0;
    QTest::addRow("a lone sign gives 0") << QByteArray("-") << 0 << 0 << 0.0;
    QTest::addRow("negative") << QByteArray("-120") << -120 << -120 << -120.0;
    QTest::addRow("plus sign") << QByteArray("+7") << 7 << 7 << 7.0;
    // Ties go to the even neighbour: 2.5 gives 2 while 3.5 gives 4. Rounding halves away from zero
    // would give 3 for this row and -3 for the negative one.
    QTest::addRow("half rounds to even, down") << QByteArray("2.5") << 2 << 2 << 2.5;
    QTest::addRow("half rounds to even, up") << QByteArray("3.5") << 4 << 4 << 3.5;
    QTest::addRow("negative half rounds to even") << QByteArray("-2.5") << -2 << -2 << -2.5;
    QTest::addRow("fraction rounds to nearest") << QByteArray("9.51") << 10 << 10 << 9.51;
    QTest::addRow("fraction without integer part") << QByteArray(".75") << 1 << 1 << 0.75;
    QTest::addRow("exponent") << QByteArray("1.5e3") << 1500 << 1500 << 1500.0;
    // D is accepted as an exponent letter like E, so 2D2 is 2 times 100.
    QTest::addRow("exponent written with D") << QByteArray("2D2") << 200 << 200 << 200.0;
    QTest::addRow("E without digits is not an exponent") << QByteArray("7E") << 7 << 7 << 7.0;
    QTest::addRow("16-bit maximum") << QByteArray("32767") << 32767 << 32767 << 32767.0;
    QTest::addRow("16-bit minimum") << QByteArray("-32768") << -32768 << -32768 << -32768.0;
    // Out of range means 0, not the nearest limit and not a wrapped value: 32768 neither becomes
    // 32767 nor turns into -32768. The same text still fits the 32-bit column.
    QTest::addRow("beyond 16 bits reads as 0") << QByteArray("32768") << 0 << 32768 << 32768.0;
    QTest::addRow("below 16 bits reads as 0") << QByteArray("-32769") << 0 << -32769 << -32769.0;
    // Rounding comes before the range check. 32767.5 lies between 32767 and 32768, goes to the
    // even 32768, and that no longer fits 16 bits; checked before rounding it could have passed.
    QTest::addRow("rounding past the 16-bit maximum") << QByteArray("32767.5") << 0 << 32768 << 32767.5;
    QTest::addRow("32-bit maximum") << QByteArray("2147483647") << 0 << 2147483647 << 2147483647.0;
    QTest::addRow("beyond 32 bits reads as 0") << QByteArray("2147483648") << 0 << 0 << 2147483648.0;
    // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
    // spelled as one negated int literal.
    QTest::addRow("32-bit minimum") << QByteArray("-2147483648") << 0 << int(-2147483647 - 1) << -2147483648.0;
    QTest::addRow("huge number") << QByteArray("99999999999999999999999999") << 0 << 0 << 1e26;
    // The exponent is too large for a double, and the double column then expects 0 rather than
    // infinity.
    QTest::addRow("beyond a double reads as 0") << QByteArray("1e999") << 0 << 0 << 0.0;
    QTest::addRow("full-width digits are no number") << sj(QStringLiteral("１２")) << 0 << 0 << 0.0;
}

// FSIZE1 (16-bit) and LEFT (32-bit) through the main reader, FSIZE3 (a
// number) and CALLEFT (16-bit) through the calendar reader.
void TestSettings::numbers()
{
    QFETCH(QByteArray, value);
    QFETCH(int, int16);
    QFETCH(int, int32);
    QFETCH(double, number);
    // One file carries the same text under four keys, so each row tests all the number types at
    // once. The ALARM line keeps ReadSettings from appending to the file.
    writeBytes(iniPath(), "ALARM=1\r\nFSIZE1=" + value + "\r\nLEFT=" + value + "\r\nFSIZE3=" + value
                              + "\r\nCALLEFT=" + value + "\r\n");
    const Settings s = ReadSettings(dir());
    QCOMPARE(s.FSIZE1, int16);
    QCOMPARE(s.LEFT, int32);
    const Settings c = ReadCalendarSettings(dir());
    QCOMPARE(c.CALLEFT, int16);
    // QCOMPARE compares doubles with a small relative tolerance, so this does not demand the same
    // last bit.
    QCOMPARE(c.FSIZE3, number);
}

// Rows on both sides of the limit of 80, plus values that parse to 0 or are missing, which fall
// below it and so also give 100.
void TestSettings::sizeBelow80CountsAs100_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("size");
    QTest::addRow("missing") << QByteArray("ALARM=1\r\n") << 100.0;
    QTest::addRow("50") << QByteArray("SIZE=50\r\n") << 100.0;
    // Guards against rounding before the comparison: 79.9 rounded first would be 80 and would be
    // accepted.
    QTest::addRow("79.9") << QByteArray("SIZE=79.9\r\n") << 100.0;
    QTest::addRow("80") << QByteArray("SIZE=80\r\n") << 80.0;
    QTest::addRow("120") << QByteArray("SIZE=120\r\n") << 120.0;
    QTest::addRow("no number") << QByteArray("SIZE=big\r\n") << 100.0;
    // The sign counts. -150 is below 80 and becomes 100; its size alone would have passed.
    QTest::addRow("negative") << QByteArray("SIZE=-150\r\n") << 100.0;
}

void TestSettings::sizeBelow80CountsAs100()
{
    QFETCH(QByteArray, file);
    QFETCH(double, size);
    // Most rows have no ALARM line, so the read below appends one; this test looks only at the
    // returned value.
    writeBytes(iniPath(), file);
    QCOMPARE(ReadSettings(dir()).SIZE, size);
}

// Covers how a line is split into key and value. FONT serves as the probe because it is kept as
// text, so each blank and each character of the value can be seen in the result.
void TestSettings::keysAndValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("font");
    QTest::addRow("trailing spaces go, leading stay")
        << sj(QStringLiteral("FONT=  ＭＳ 明朝   \r\n")) << QStringLiteral("  ＭＳ 明朝");
    // The full-width space is two bytes in CP932 and counts as part of the value; only the plain
    // trailing spaces go.
    QTest::addRow("a full-width space is not trimmed")
        << sj(QStringLiteral("FONT=ゴシック　\r\n")) << QStringLiteral("ゴシック　");
    QTest::addRow("split at the first =") << QByteArray("FONT=A=B\r\n") << QStringLiteral("A=B");
    // An empty expected font means the line was not taken for FONT at all.
    QTest::addRow("keys are case-sensitive") << QByteArray("font=A\r\n") << QString();
    QTest::addRow("a space belongs to the key") << QByteArray("FONT =A\r\n") << QString();
    QTest::addRow("a leading space belongs to the key") << QByteArray(" FONT=A\r\n") << QString();
    QTest::addRow("a longer key is another key") << QByteArray("FONTX=A\r\n") << QString();
    // Writers handle repeated keys differently from the reader: a rewrite changes each such line,
    // as endings_data shows.
    QTest::addRow("the last line of a key wins") << QByteArray("FONT=A\r\nFONT=B\r\n") << QStringLiteral("B");
    // This holds for the main reader; the calendar's reader stops at a blank line, as
    // shortLineEndsTheCalendarsReading shows.
    QTest::addRow("a blank line is read past") << QByteArray("\r\n\r\nFONT=A\r\n") << QStringLiteral("A");
    QTest::addRow("LF line ends") << QByteArray("X=1\nFONT=A\nY=2\n") << QStringLiteral("A");
    QTest::addRow("CR line ends") << QByteArray("X=1\rFONT=A\rY=2\r") << QStringLiteral("A");
    QTest::addRow("last line without a line end") << QByteArray("X=1\r\nFONT=A  ") << QStringLiteral("A");
    // 0x81 and 0x82 are CP932 lead bytes without a trail byte, one right before a line end and one
    // at the end of the file. The FONT line between them must still come out whole.
    QTest::addRow("invalid bytes around do no harm")
        << QByteArray("\x81\r\n\xff\xfe=\x80\r\nFONT=A\r\n\xa0\x82") << QStringLiteral("A");
}

void TestSettings::keysAndValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, font);
    writeBytes(iniPath(), file);
    QCOMPARE(ReadSettings(dir()).FONT, font);
}

// Rows cover which path PATHNUM selects, how that path is tidied, and when the program directory
// is used instead. A selected path that is unusable falls back to the program directory, not to
// another DATAPATH entry.
void TestSettings::dataDirectory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected"); // "<program>" for the program directory
    QTest::addRow("PATHNUM chooses the path")
        << QByteArray("DATAPATH1=/a\r\nDATAPATH2=/b\r\nPATHNUM=2\r\n") << QStringLiteral("/b");
    QTest::addRow("PATHNUM 8") << QByteArray("DATAPATH8=/h\r\nPATHNUM=8\r\n") << QStringLiteral("/h");
    QTest::addRow("trailing backslash removed")
        << QByteArray("DATAPATH1=/srv/DATA\\\r\nPATHNUM=1\r\n") << QStringLiteral("/srv/DATA");
    // Never the folder the program happened to be started in.
    QTest::addRow("a relative path is taken from the program directory")
        << QByteArray("DATAPATH1=DATA\\KV\\\r\nPATHNUM=1\r\n") << QStringLiteral("<program>/DATA/KV");
    // The test resolves the two dots before comparing: with a program directory /tmp/x the
    // expected result is /tmp/kvdata.
    QTest::addRow("a relative path going up")
        << QByteArray("DATAPATH1=../kvdata\r\nPATHNUM=1\r\n") << QStringLiteral("<program>/../kvdata");
    // A drive letter names no folder here (a file written on Windows).
    QTest::addRow("a drive letter is no folder")
        << QByteArray("DATAPATH1=D:\\DATA\\\r\nPATHNUM=1\r\n") << QStringLiteral("<program>");
    // An absolute path is otherwise left as written, so one of the two slashes remains.
    QTest::addRow("only one trailing separator removed")
        << QByteArray("DATAPATH1=/srv/kv//\r\nPATHNUM=1\r\n") << QStringLiteral("/srv/kv/");
    // The spaces have to go before the separator is looked for. In the other order the last
    // character would be a space and the slash would stay.
    QTest::addRow("separator then spaces")
        << QByteArray("DATAPATH1=/srv/kv/   \r\nPATHNUM=1\r\n") << QStringLiteral("/srv/kv");
    QTest::addRow("empty chosen path") << QByteArray("DATAPATH1=/a\r\nDATAPATH3=\r\nPATHNUM=3\r\n")
                                       << QStringLiteral("<program>");
    QTest::addRow("chosen path missing") << QByteArray("DATAPATH1=/a\r\nPATHNUM=3\r\n") << QStringLiteral("<program>");
    // A value made up only of blanks counts as no path, not as a folder with a blank name.
    QTest::addRow("blank chosen path") << QByteArray("DATAPATH1=\t \r\nPATHNUM=1\r\n") << QStringLiteral("<program>");
    // The valid numbers are 1 to 8. The rows 0, 9 and -1 lie just outside, where using PATHNUM
    // minus 1 as an index unchecked would leave the array.
    QTest::addRow("PATHNUM 0") << QByteArray("DATAPATH1=/a\r\nPATHNUM=0\r\n") << QStringLiteral("<program>");
    QTest::addRow("PATHNUM 9") << QByteArray("DATAPATH1=/a\r\nPATHNUM=9\r\n") << QStringLiteral("<program>");
    QTest::addRow("PATHNUM -1") << QByteArray("DATAPATH1=/a\r\nPATHNUM=-1\r\n") << QStringLiteral("<program>");
    QTest::addRow("no PATHNUM") << QByteArray("DATAPATH1=/a\r\n") << QStringLiteral("<program>");
}

void TestSettings::dataDirectory()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    // The marker is nine characters long, so mid(9) keeps what follows it, for example /DATA/KV.
    // The real directory differs on each run and so cannot stand in the table.
    if (expected.startsWith(QLatin1String("<program>")))
        expected = QDir::cleanPath(dir() + expected.mid(9));
    // With an ALARM line up front the main reader has nothing to append, so both readers see the
    // same file.
    writeBytes(iniPath(), "ALARM=10\r\n" + file);
    // Started from some other folder: the data stays where KV.INI says.
    QTemporaryDir elsewhere;
    // The working directory belongs to the whole process, so the old one is remembered to be put
    // back.
    const QString started = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const Settings s = ReadSettings(dir());
    const Settings calendar = ReadCalendarSettings(dir());
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the process in a directory that is about to be deleted.
    QVERIFY(QDir::setCurrent(started));
    QCOMPARE(s.dataDirectory, expected);
    // The function, given the same settings, must agree with the field the reader filled in.
    QCOMPARE(DataDirectory(s), expected);
    QCOMPARE(calendar.dataDirectory, expected);
}

// The exists column separates a missing file from an empty one, which the before bytes alone
// cannot do. In both cases the result is a file with just the ALARM line.
void TestSettings::alarmIsAddedWhenMissing_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("alarm");
    QTest::addRow("missing file is created") << false << QByteArray() << QByteArray("ALARM=10\r\n") << 10;
    QTest::addRow("empty file") << true << QByteArray() << QByteArray("ALARM=10\r\n") << 10;
    QTest::addRow("after the last line") << true << QByteArray("LEFT=1\r\n") << QByteArray("LEFT=1\r\nALARM=10\r\n")
                                         << 10;
    // The unfinished line is closed with CR LF first; otherwise the result would be the single
    // line LEFT=1ALARM=10.
    QTest::addRow("last line without a line end")
        << true << QByteArray("LEFT=1") << QByteArray("LEFT=1\r\nALARM=10\r\n") << 10;
    // Appending leaves the existing bytes alone, so the LF stays an LF. The rewriting functions,
    // in contrast, turn every line end into CR LF.
    QTest::addRow("last line ends with LF")
        << true << QByteArray("LEFT=1\n") << QByteArray("LEFT=1\nALARM=10\r\n") << 10;
    QTest::addRow("last line ends with CR")
        << true << QByteArray("LEFT=1\r") << QByteArray("LEFT=1\rALARM=10\r\n") << 10;
    // The line goes behind the empty line, where the calendar's reader no longer looks. That does
    // no harm, since that reader does not take ALARM.
    QTest::addRow("after a final empty line")
        << true << QByteArray("LEFT=1\r\n\r\n") << QByteArray("LEFT=1\r\n\r\nALARM=10\r\n") << 10;
    QTest::addRow("a lower-case key is another key")
        << true << QByteArray("alarm=5\r\n") << QByteArray("alarm=5\r\nALARM=10\r\n") << 10;
    QTest::addRow("a longer key is another key")
        << true << QByteArray("ALARMS=5\r\n") << QByteArray("ALARMS=5\r\nALARM=10\r\n") << 10;
    // Without an equals sign the line is not a setting, so it neither supplies a value nor counts
    // as the key being present.
    QTest::addRow("ALARM without =") << true << QByteArray("ALARM\r\n") << QByteArray("ALARM\r\nALARM=10\r\n") << 10;
    QTest::addRow("present") << true << QByteArray("ALARM=5\r\nX=1\r\n") << QByteArray("ALARM=5\r\nX=1\r\n") << 5;
    QTest::addRow("present behind a blank line")
        << true << QByteArray("X=1\r\n\r\nALARM=5\r\n") << QByteArray("X=1\r\n\r\nALARM=5\r\n") << 5;
    // The default depends on whether the line exists, not on its value: a present but empty ALARM
    // reads as 0 and nothing is added.
    QTest::addRow("present without a value") << true << QByteArray("ALARM=\r\n") << QByteArray("ALARM=\r\n") << 0;
}

void TestSettings::alarmIsAddedWhenMissing()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, alarm);
    if (exists)
        writeBytes(iniPath(), before);
    // The default is already in the settings returned by the call that adds the line, so the first
    // start and the next one behave alike.
    QCOMPARE(ReadSettings(dir()).ALARM, alarm);
    QCOMPARE(readBytes(iniPath()), after);
    // The next start finds the line and adds nothing.
    QCOMPARE(ReadSettings(dir()).ALARM, alarm);
    QCOMPARE(readBytes(iniPath()), after);
    // The calendar program never appends.
    ReadCalendarSettings(dir());
    QCOMPARE(readBytes(iniPath()), after);
    // Also shows that adding the line left no second file behind.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("KV.INI")});
}

// HOLIDAYRULES is the exception among the settings: its save function adds the line when it is
// absent, and it places it ahead of the empty lines at the end rather than after them.
void TestSettings::holidayRulesLineIsAddedBeforeTrailingEmptyLines()
{
    const QString path = m_dir->filePath(QStringLiteral("KV.INI"));
    writeBytes(path, "YASUMI=0111110\r\nALARM=10\r\n\r\n");
    Settings s = ReadSettings(dir());
    // An absent line reads as 0, and unlike ALARM reading does not add it: the expected bytes
    // below hold it just once, with the saved value.
    QCOMPARE(s.HOLIDAYRULES, 0);
    s.HOLIDAYRULES = 1;
    QVERIFY(SaveHolidayRulesSetting(s));
    // Where the calendar program, which stops at an empty line, reads it too.
    QCOMPARE(readBytes(path), QByteArray("YASUMI=0111110\r\nALARM=10\r\nHOLIDAYRULES=1\r\n\r\n"));
    QCOMPARE(ReadCalendarSettings(dir()).HOLIDAYRULES, 1);
    // The line now exists, so the second save replaces it in place; the expected bytes hold one
    // HOLIDAYRULES line, not two.
    s.HOLIDAYRULES = 0;
    QVERIFY(SaveHolidayRulesSetting(s));
    QCOMPARE(readBytes(path), QByteArray("YASUMI=0111110\r\nALARM=10\r\nHOLIDAYRULES=0\r\n\r\n"));
    // The designed writers never add it.
    writeBytes(path, "YASUMI=0111110\r\nALARM=10\r\n");
    // Both writers get settings that hold a value for HOLIDAYRULES and a file without its line,
    // and must leave the file without it.
    QVERIFY(SaveHolidaySetting(s));
    QVERIFY(SaveOptionsSettings(s));
    QVERIFY(!readBytes(path).contains("HOLIDAYRULES"));
}

// Runs the readers and three of the writers against a file named kv.ini. Each must find it and
// write back to that same name.
void TestSettings::lowerCaseFileNameIsTheSameFile()
{
    const QString lower = m_dir->filePath(QStringLiteral("kv.ini"));
    writeBytes(lower, "FONT=Gothic\r\nLEFT=1\r\nYASUMI=0111110\r\n");
    Settings s = ReadSettings(dir());
    QCOMPARE(s.FONT, QStringLiteral("Gothic"));
    // The appended ALARM line has to land in the existing lower-case file, not in a new KV.INI
    // beside it.
    QCOMPARE(readBytes(lower), QByteArray("FONT=Gothic\r\nLEFT=1\r\nYASUMI=0111110\r\nALARM=10\r\n"));
    QCOMPARE(ReadCalendarSettings(dir()).FONT, QStringLiteral("Gothic"));

    s.LEFT = 2;
    QVERIFY(SaveSettingsAtExit(s, true));
    // The exit writer closes the file with one empty line. The two saves that follow keep that
    // line but do not add another.
    QCOMPARE(readBytes(lower), QByteArray("FONT=Gothic\r\nLEFT=2\r\nYASUMI=0111110\r\nALARM=10\r\n\r\n"));
    s.YASUMI = QStringLiteral("1111111");
    QVERIFY(SaveHolidaySetting(s));
    QCOMPARE(readBytes(lower), QByteArray("FONT=Gothic\r\nLEFT=2\r\nYASUMI=1111111\r\nALARM=10\r\n\r\n"));
    s.FONT = QStringLiteral("Mincho");
    QVERIFY(SaveOptionsSettings(s));
    QCOMPARE(readBytes(lower), QByteArray("FONT=Mincho\r\nLEFT=2\r\nYASUMI=1111111\r\nALARM=10\r\n\r\n"));
    // The decisive check on a case-sensitive file system: writing under the upper-case name would
    // leave two files here, and the readers could then pick up the wrong one.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("kv.ini")});
}

// The limit is two characters, counted after decoding. A single double-byte character fills two
// bytes and still stops the reading, so counting bytes would give the wrong answer for that row.
void TestSettings::shortLineEndsTheCalendarsReading_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("stops");
    QTest::addRow("empty line") << QByteArray("") << true;
    QTest::addRow("one character") << QByteArray("x") << true;
    QTest::addRow("one double-byte character") << sj(QStringLiteral("家")) << true;
    QTest::addRow("two characters") << QByteArray("ab") << false;
    QTest::addRow("two double-byte characters") << sj(QStringLiteral("家族")) << false;
    QTest::addRow("a lone = is a short line") << QByteArray("=") << true;
}

void TestSettings::shortLineEndsTheCalendarsReading()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, stops);
    // The tested line stands between two groups of keys. The data path ahead of it must arrive in
    // each row; FONT, CALLEFT and YASUMI behind it show whether the reading went on.
    writeBytes(iniPath(), "ALARM=10\r\nPATHNUM=1\r\nDATAPATH1=/a\r\n" + line
                              + "\r\nFONT=Gothic\r\nCALLEFT=100\r\nYASUMI=0111110\r\nLEFT=7\r\n");
    const Settings cal = ReadCalendarSettings(dir());
    QCOMPARE(cal.dataDirectory, QStringLiteral("/a"));
    QCOMPARE(cal.FONT, stops ? QString() : QStringLiteral("Gothic"));
    QCOMPARE(cal.CALLEFT, stops ? 0 : 100);
    QCOMPARE(cal.YASUMI, stops ? QString() : QStringLiteral("0111110"));
    // The main program reads on.
    const Settings main = ReadSettings(dir());
    QCOMPARE(main.FONT, QStringLiteral("Gothic"));
    QCOMPARE(main.YASUMI, QStringLiteral("0111110"));
    QCOMPARE(main.LEFT, 7);
}

// The fixture holds keys that contain one another, such as TOP, DIALTOP and CALTOP, so a match on
// part of a key would give a wrong number here.
void TestSettings::mixedFileReadsOnlyExactKeys()
{
    const QByteArray original = fixture("kv_mixed.ini");
    writeBytes(iniPath(), original);
    const Settings s = ReadSettings(dir());
    QCOMPARE(s.TOP, 100);
    QCOMPARE(s.DIALTOP, 300);
    QCOMPARE(s.LEFT, 1035); // not "LEFT =5", "left=7" nor " LEFT=9"
    QCOMPARE(s.GROUP, QStringLiteral("110000"));
    QCOMPARE(s.GROUPNAME[0], QStringLiteral("家族"));
    // The fixture line has three trailing spaces after the name, which the reader drops.
    QCOMPARE(s.FONT, QStringLiteral("ＭＳ 明朝"));
    QCOMPARE(s.TEL, QStringLiteral("HOME"));
    // The main reader adds its ALARM line at the end and leaves everything before it untouched.
    QCOMPARE(readBytes(iniPath()), original + "ALARM=10\r\n");

    const Settings c = ReadCalendarSettings(dir());
    QCOMPARE(c.CALTOP, 200);
    QCOMPARE(c.CALLEFT, 0); // behind the blank line
    // FONT also lies behind the blank line, so the calendar gets none although the main program
    // read one from the same file.
    QCOMPARE(c.FONT, QString());
}

void TestSettings::exitKeepsForeignLinesByteForByte()
{
    const QByteArray original = fixture("kv_mixed.ini");
    writeBytes(iniPath(), original);
    // Built by hand instead of read, so no ALARM line is appended and the expected text can start
    // from the fixture itself.
    Settings s;
    // The writers take the place to write to from this field; a reader would have filled it in.
    s.programDirectory = dir();
    s.LEFT = 2000;
    s.TOP = 150;
    s.DIALLEFT = 11;
    s.DIALTOP = 22;
    s.FIELDOPTION = 1;
    s.TEL = QStringLiteral("HANDY");
    QVERIFY(SaveSettingsAtExit(s, true));

    // The expected text is the fixture with single lines exchanged, so a change to any other byte,
    // odd line or not, makes the comparison fail.
    QByteArray expected = original;
    expected = replaceLine(expected, "TOP=100", "TOP=150");
    expected = replaceLine(expected, "DIALTOP=300", "DIALTOP=22");
    expected = replaceLine(expected, "TEL=HOME", "TEL=HANDY");
    expected = replaceLine(expected, "LEFT=1035", "LEFT=2000");
    expected += "\r\n"; // DIALLEFT and FIELDOPTION have no line: none is added
    QCOMPARE(readBytes(iniPath()), expected);
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("KV.INI")});
}

// TEL ends in a lead byte with no trail byte: the first exit writes it
// back as the "・" it reads as, and every later exit leaves the file as it
// is (it used to gain and lose a trailing space in turn).
void TestSettings::aValueEndingInALoneLeadByteSettlesAfterOneExit()
{
    // The blank before the lead byte matters: once the byte reads as a character, that blank is no
    // longer at the end of the value and must survive the trimming.
    writeBytes(iniPath(), "LEFT=10\r\nTOP=20\r\nTEL=quals \x81\r\nALARM=10\r\n");
    QVERIFY(SaveSettingsAtExit(ReadSettings(dir()), true));
    const QByteArray first = readBytes(iniPath());
    // 0x81 0x45 is the CP932 code of the middle dot, so the value now ends in a complete
    // character.
    QVERIFY2(first.contains("TEL=quals \x81\x45\r\n"), first.constData());
    // Two further rounds, because a file that switches between two forms could look right again
    // after every second exit.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(SaveSettingsAtExit(ReadSettings(dir()), true));
        QCOMPARE(readBytes(iniPath()), first);
    }
}

// The escaped bytes in the after column are the CP932 form of the value that singleValue writes.
// Rows cover replacing a line, adding one and creating the file.
void TestSettings::singleValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addRow("an existing line is replaced in place")
        << QByteArray("FONT=X\r\nPRINTER=old\r\nALARM=5\r\n\r\n")
        << QByteArray("FONT=X\r\nPRINTER=\x83\x76\x83\x8a\x83\x93\x83\x5e A\r\nALARM=5\r\n\r\n");
    // Both empty lines stay behind the new line. Placed after them, it would be out of reach of
    // the calendar's reader.
    QTest::addRow("a new line goes ahead of the empty lines that end the file")
        << QByteArray("FONT=X\r\nALARM=5\r\n\r\n\r\n")
        << QByteArray("FONT=X\r\nALARM=5\r\nPRINTER=\x83\x76\x83\x8a\x83\x93\x83\x5e A\r\n\r\n\r\n");
    // One key has the name at its start, the other at its end, and neither may match. The rewrite
    // also turns the LF into CR LF and closes the unfinished last line.
    QTest::addRow("a key that only starts the same is another key")
        << QByteArray("PRINTERX=1\nXPRINTER=2")
        << QByteArray("PRINTERX=1\r\nXPRINTER=2\r\nPRINTER=\x83\x76\x83\x8a\x83\x93\x83\x5e A\r\n");
    QTest::addRow("a missing file is created")
        << QByteArray() << QByteArray("PRINTER=\x83\x76\x83\x8a\x83\x93\x83\x5e A\r\n");
}

// Exercises the pair of functions that take a directory and a key name and need no Settings
// object.
void TestSettings::singleValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // An empty before value stands for a file that does not exist, so none is written for that
    // row.
    if (!before.isEmpty())
        writeBytes(iniPath(), before);
    const QString value = QStringLiteral("プリンタ A");
    QVERIFY(WriteSettingValue(dir(), "PRINTER", value));
    QCOMPARE(readBytes(iniPath()), after);
    QCOMPARE(ReadSettingValue(dir(), "PRINTER"), value);
    // The calendar program's reader, which stops at the first short line,
    // still sees every line ahead of the new one.
    if (before.startsWith("FONT=X"))
        QCOMPARE(ReadCalendarSettings(dir()).FONT, QStringLiteral("X"));
}

// The counterpart of exitKeepsForeignLinesByteForByte for the calendar: it may change its own
// lines but not those of the main program.
void TestSettings::calendarExitKeepsTheMainProgramsLines()
{
    const QByteArray original = fixture("kv_mixed.ini");
    writeBytes(iniPath(), original);
    Settings s;
    s.programDirectory = dir();
    s.CALTOP = 250;
    s.CALLEFT = 650;
    // The fixture line is absent from the expected changes below, as for FSIZE3: a value whose key
    // has no line is not added.
    s.CALWIDTH = 9000;
    s.FSIZE3 = 10.5;
    QVERIFY(SaveCalendarSettingsAtExit(s, true));
    QByteArray expected = original;
    expected = replaceLine(expected, "CALTOP=200", "CALTOP=250");
    // CALLEFT stands behind the blank line, where the calendar's reader does not get to, yet the
    // writer replaces it. Reading stops early; rewriting covers the whole file.
    expected = replaceLine(expected, "CALLEFT=500", "CALLEFT=650");
    expected += "\r\n";
    QCOMPARE(readBytes(iniPath()), expected);
}

void TestSettings::optionsMatchesGroupButNotGroup1()
{
    const QByteArray original = fixture("kv_mixed.ini");
    writeBytes(iniPath(), original);
    Settings s = ReadSettings(dir());
    // Taken after the read, because that read added ALARM=10. The fixture alone would lack the
    // line that is replaced below.
    const QByteArray withAlarm = readBytes(iniPath());
    s.GROUP = QStringLiteral("111111");
    s.GROUPNAME[0] = QStringLiteral("友人");
    s.FONT = QStringLiteral("ＭＳ ゴシック");
    s.ALARM = 5;
    QVERIFY(SaveOptionsSettings(s));
    QByteArray expected = withAlarm;
    // GROUP and GROUP1 to GROUP6 are separate keys, so the key has to match up to the equals sign.
    // A match on the beginning would write the group flags over the names.
    expected = replaceLine(expected, "GROUP=110000", "GROUP=111111");
    expected = replaceLine(expected, sj(QStringLiteral("GROUP1=家族")), sj(QStringLiteral("GROUP1=友人")));
    // The whole value is replaced, so the trailing spaces of the old line disappear with it.
    expected = replaceLine(expected, sj(QStringLiteral("FONT=ＭＳ 明朝   ")), sj(QStringLiteral("FONT=ＭＳ ゴシック")));
    expected = replaceLine(expected, "ALARM=10", "ALARM=5");
    QCOMPARE(readBytes(iniPath()), expected);
}

// Shows how the three rewrite styles treat the end of the file. Each row rewrites K to 9. All
// three turn line ends into CR LF and close the last line; Exit also makes sure an empty line ends
// the file.
void TestSettings::endings_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // The styles travel through the int column and are cast back in endings().
    const int exit = int(RewriteStyle::Exit);
    const int options = int(RewriteStyle::Options);
    const int holiday = int(RewriteStyle::Holiday);

    QTest::addRow("exit adds one empty line")
        << exit << QByteArray("A=1\r\nK=0\r\n") << QByteArray("A=1\r\nK=9\r\n\r\n");
    QTest::addRow("exit keeps one empty line")
        << exit << QByteArray("A=1\r\nK=0\r\n\r\n") << QByteArray("A=1\r\nK=9\r\n\r\n");
    // Exit adds an empty line only when there is none; it does not cut two down to one.
    QTest::addRow("exit keeps two empty lines")
        << exit << QByteArray("K=0\r\n\r\n\r\n") << QByteArray("K=9\r\n\r\n\r\n");
    QTest::addRow("exit, last line without line end") << exit << QByteArray("K=0") << QByteArray("K=9\r\n\r\n");
    QTest::addRow("exit, LF line ends") << exit << QByteArray("A=1\nK=0\n") << QByteArray("A=1\r\nK=9\r\n\r\n");
    QTest::addRow("exit, CR line ends") << exit << QByteArray("A=1\rK=0\r") << QByteArray("A=1\r\nK=9\r\n\r\n");
    // An empty file becomes a single line end under Exit and Options but stays empty under
    // Holiday, as the last row shows.
    QTest::addRow("exit, empty file") << exit << QByteArray() << QByteArray("\r\n");
    QTest::addRow("exit, blank line in the middle stays")
        << exit << QByteArray("A=1\r\n\r\nK=0\r\n") << QByteArray("A=1\r\n\r\nK=9\r\n\r\n");
    QTest::addRow("exit adds no missing key") << exit << QByteArray("A=1\r\n") << QByteArray("A=1\r\n\r\n");
    // Each line of the key gets the new value. Since the reader lets the last one win, changing
    // only the first would have no effect at the next start.
    QTest::addRow("exit replaces every line of the key")
        << exit << QByteArray("K=0\r\nK=1\r\n") << QByteArray("K=9\r\nK=9\r\n\r\n");
    QTest::addRow("key without value is replaced") << exit << QByteArray("K=\r\n") << QByteArray("K=9\r\n\r\n");

    // Unlike Exit, this style adds no empty line, and the next row shows that it keeps one that is
    // already there.
    QTest::addRow("options, one line end") << options << QByteArray("A=1\r\nK=0\r\n") << QByteArray("A=1\r\nK=9\r\n");
    QTest::addRow("options, final empty line")
        << options << QByteArray("A=1\r\nK=0\r\n\r\n") << QByteArray("A=1\r\nK=9\r\n\r\n");
    QTest::addRow("options, last line without line end") << options << QByteArray("K=0") << QByteArray("K=9\r\n");
    QTest::addRow("options, LF line ends") << options << QByteArray("K=0\nA=1") << QByteArray("K=9\r\nA=1\r\n");
    QTest::addRow("options, empty file") << options << QByteArray() << QByteArray("\r\n");

    QTest::addRow("holiday, one line end") << holiday << QByteArray("A=1\r\nK=0\r\n") << QByteArray("A=1\r\nK=9\r\n");
    QTest::addRow("holiday, final empty line")
        << holiday << QByteArray("A=1\r\nK=0\r\n\r\n") << QByteArray("A=1\r\nK=9\r\n\r\n");
    QTest::addRow("holiday, last line without line end") << holiday << QByteArray("K=0") << QByteArray("K=9\r\n");
    QTest::addRow("holiday, CR line ends") << holiday << QByteArray("K=0\rA=1\r") << QByteArray("K=9\r\nA=1\r\n");
    QTest::addRow("holiday, empty file") << holiday << QByteArray() << QByteArray();
}

void TestSettings::endings()
{
    QFETCH(int, style);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeBytes(iniPath(), before);
    QVERIFY(RewriteSettings(dir(), {{"K", QStringLiteral("9")}}, RewriteStyle(style)));
    QCOMPARE(readBytes(iniPath()), after);
    // Hidden files are listed too, so a scratch file left behind under a dotted name would be
    // noticed.
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("KV.INI")});
}

// Repeats the cycle of start and exit to show that the file does not grow by an empty line each
// time.
void TestSettings::repeatedExitsLeaveOneEmptyLine()
{
    // The last line has no line end. The first read closes it and appends ALARM, so TEL=HOME and
    // ALARM=10 end up on separate lines.
    writeBytes(iniPath(), "LEFT=0\r\nTOP=0\r\nDIALLEFT=0\r\nDIALTOP=0\r\nFIELDOPTION=0\r\nTEL=HOME");
    for (int i = 1; i <= 5; ++i) {
        Settings s = ReadSettings(dir());
        s.LEFT = i * 100;
        s.TOP = i;
        // Alternates between 1 and 0, so the value really changes on each pass; the fifth leaves
        // 1, along with LEFT=500 and TOP=5.
        s.FIELDOPTION = i % 2;
        QVERIFY(SaveSettingsAtExit(s, true));
    }
    QCOMPARE(
        readBytes(iniPath()),
        QByteArray("LEFT=500\r\nTOP=5\r\nDIALLEFT=0\r\nDIALTOP=0\r\nFIELDOPTION=1\r\nTEL=HOME\r\nALARM=10\r\n\r\n"));
    // The calendar program's exit keeps it that way too.
    Settings c = ReadCalendarSettings(dir());
    // None of the calendar's keys has a line here, so this exit must leave the bytes exactly as
    // they are.
    QVERIFY(SaveCalendarSettingsAtExit(c, true));
    QCOMPARE(
        readBytes(iniPath()),
        QByteArray("LEFT=500\r\nTOP=5\r\nDIALLEFT=0\r\nDIALTOP=0\r\nFIELDOPTION=1\r\nTEL=HOME\r\nALARM=10\r\n\r\n"));
}

// The second argument decides whether the window position is saved. With false, LEFT and TOP keep
// the lines they had while the other exit keys are still written.
void TestSettings::minimizedExitKeepsWindowPosition()
{
    writeBytes(iniPath(), fixture("kv_full.ini"));
    // Read first rather than built by hand: the exit writer writes back all its keys, so a default
    // DIALTOP of 0 would replace the 3000 in the file.
    Settings s = ReadSettings(dir());
    s.LEFT = 1;
    s.TOP = 2;
    s.DIALLEFT = 3;
    s.TEL = QStringLiteral("HANDY");
    // A calendar key, set to show that the main program's exit does not write it whatever the
    // window state.
    s.CALLEFT = 5;
    QVERIFY(SaveSettingsAtExit(s, false));
    QByteArray expected = fixture("kv_full.ini");
    expected = replaceLine(expected, "DIALLEFT=4500", "DIALLEFT=3");
    expected = replaceLine(expected, "TEL=OFFICE", "TEL=HANDY");
    expected += "\r\n";
    QCOMPARE(readBytes(iniPath()), expected);

    // A minimized calendar window writes nothing at all.
    QVERIFY(SaveCalendarSettingsAtExit(s, false));
    // The save above returned true although it did nothing, so a true result does not mean that
    // the file was written.
    QCOMPARE(readBytes(iniPath()), expected);
}

// Changes nearly every key the options writer handles and also several it must ignore, then checks
// the file line by line and reads it back.
void TestSettings::optionsWritesEveryKeyItOwns()
{
    const QByteArray original = fixture("kv_full.ini");
    writeBytes(iniPath(), original);
    // Keys not changed below are written back from what was read here, so they keep their values.
    Settings s = ReadSettings(dir());
    s.DATAPATH[0] = QStringLiteral("/srv/予定");
    s.DATAPATH[7] = QStringLiteral("/mnt/usb");
    s.PATHNUM = 8;
    s.FONT = QStringLiteral("IPAGothic");
    s.FSIZE1 = 12;
    s.FSIZE2 = 11;
    s.SIZE = 95;
    s.WINSTATE = 1;
    s.INFOSW = 0;
    s.ALARM = 30;
    s.FIELDNAME[3] = QStringLiteral("誕生石");
    s.GROUP = QStringLiteral("010101");
    s.GROUPNAME[5] = QStringLiteral("ﾎﾞｰﾘﾝｸﾞ");
    s.ADRSKEY = 3;
    s.TEL = QStringLiteral("HOME");
    s.COMPORT = 1;
    s.DIAL = QStringLiteral("TONE");
    s.AT0W = QStringLiteral("FALSE");
    s.MODEMCMD = QStringLiteral("ATZ");
    s.IMEMODE = 0;
    s.IME[1] = QStringLiteral("ON");
    s.DIARYPW = 0;
    // Not the dialog's keys: these must stay as they are in the file.
    s.YASUMI = QStringLiteral("1111111");
    s.LEFT = 1;
    s.TOP = 1;
    s.DIALLEFT = 1;
    s.FIELDOPTION = 0;
    s.EXENAME = QStringLiteral("X");
    s.CALLEFT = 1;
    QVERIFY(SaveOptionsSettings(s));

    QByteArray expected = original;
    // DATAPATH2 and DATAPATH3 are listed although the test does not set them: the writer puts out
    // the tidied paths the reader produced, with forward slashes and no final separator. The 0x5C
    // inside ソ is not a separator and stays.
    const QList<std::pair<QString, QString>> changes = {
        {QStringLiteral("DATAPATH1=C:\\KIVORA\\"), QStringLiteral("DATAPATH1=/srv/予定")},
        {QStringLiteral("DATAPATH2=/home/user/予定/"), QStringLiteral("DATAPATH2=/home/user/予定")},
        {QStringLiteral("DATAPATH3=D:\\ソフト\\"), QStringLiteral("DATAPATH3=D:/ソフト")},
        {QStringLiteral("DATAPATH8="), QStringLiteral("DATAPATH8=/mnt/usb")},
        {QStringLiteral("PATHNUM=2"), QStringLiteral("PATHNUM=8")},
        {QStringLiteral("FONT=ＭＳ ゴシック"), QStringLiteral("FONT=IPAGothic")},
        {QStringLiteral("FSIZE1=10"), QStringLiteral("FSIZE1=12")},
        {QStringLiteral("FSIZE2=9"), QStringLiteral("FSIZE2=11")},
        {QStringLiteral("SIZE=112.5"), QStringLiteral("SIZE=95")},
        {QStringLiteral("WINSTATE=2"), QStringLiteral("WINSTATE=1")},
        {QStringLiteral("INFOSW=1"), QStringLiteral("INFOSW=0")},
        {QStringLiteral("ALARM=15"), QStringLiteral("ALARM=30")},
        {QStringLiteral("FIELDNAME4="), QStringLiteral("FIELDNAME4=誕生石")},
        {QStringLiteral("GROUP=101010"), QStringLiteral("GROUP=010101")},
        {QStringLiteral("GROUP6=その他"), QStringLiteral("GROUP6=ﾎﾞｰﾘﾝｸﾞ")},
        {QStringLiteral("ADRSKEY=2"), QStringLiteral("ADRSKEY=3")},
        {QStringLiteral("TEL=OFFICE"), QStringLiteral("TEL=HOME")},
        {QStringLiteral("COMPORT=3"), QStringLiteral("COMPORT=1")},
        {QStringLiteral("DIAL=PALSE"), QStringLiteral("DIAL=TONE")},
        {QStringLiteral("AT0W=TRUE"), QStringLiteral("AT0W=FALSE")},
        {QStringLiteral("MODEMCMD=AT&F"), QStringLiteral("MODEMCMD=ATZ")},
        {QStringLiteral("IMEMODE=1"), QStringLiteral("IMEMODE=0")},
        {QStringLiteral("IME2=OFF"), QStringLiteral("IME2=ON")},
        {QStringLiteral("DIARYPW=1"), QStringLiteral("DIARYPW=0")},
    };
    for (const auto &[from, to] : changes)
        expected = replaceLine(expected, sj(from), sj(to));
    QCOMPARE(readBytes(iniPath()), expected);

    const Settings back = ReadSettings(dir());
    QCOMPARE(back.DATAPATH, s.DATAPATH);
    // PATHNUM 8 selects DATAPATH[7], which was set above, so a path saved on an empty line is
    // usable after the next read.
    QCOMPARE(back.dataDirectory, QStringLiteral("/mnt/usb"));
    QCOMPARE(back.GROUPNAME, s.GROUPNAME);
    QCOMPARE(back.FIELDNAME, s.FIELDNAME);
    QCOMPARE(back.IME, s.IME);
    QCOMPARE(back.SIZE, 95.0);
    // The value set in memory was not saved, so reading gives the one from the fixture again.
    QCOMPARE(back.YASUMI, QStringLiteral("0111110"));
}

// The holiday writer owns a single key. FONT and LEFT are changed in memory as well and must not
// reach the file.
void TestSettings::holidayWritesYasumiThroughKvTmp()
{
    const QByteArray original = fixture("kv_full.ini");
    writeBytes(iniPath(), original);
    // A scratch file left by an interrupted run is simply replaced.
    writeBytes(m_dir->filePath(QStringLiteral("KV.TMP")), "stale");
    Settings s = ReadSettings(dir());
    s.YASUMI = QStringLiteral("0111111");
    s.FONT = QStringLiteral("other");
    s.LEFT = 1;
    QVERIFY(SaveHolidaySetting(s));
    QCOMPARE(readBytes(iniPath()), replaceLine(original, "YASUMI=0111110", "YASUMI=0111111"));
    // The stale scratch file is gone too, so neither its contents nor its name survives the save.
    QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("KV.INI")});
}

// The expected lines list CALLEFT before FSIZE3 because that is their order in the file the test
// writes, and a rewrite keeps lines where they are.
void TestSettings::numbersAreWrittenInPlainDecimal_data()
{
    QTest::addColumn<double>("fsize3");
    QTest::addColumn<int>("calleft");
    QTest::addColumn<QByteArray>("lines");
    QTest::addRow("whole numbers") << 12.0 << 1035 << QByteArray("CALLEFT=1035\r\nFSIZE3=12\r\n");
    QTest::addRow("fraction") << 10.5 << -15 << QByteArray("CALLEFT=-15\r\nFSIZE3=10.5\r\n");
    QTest::addRow("small fraction") << 0.125 << 0 << QByteArray("CALLEFT=0\r\nFSIZE3=0.125\r\n");
    // Twenty zeros written out instead of an exponent.
    QTest::addRow("large number without exponent")
        << 1e20 << 32767 << QByteArray("CALLEFT=32767\r\nFSIZE3=100000000000000000000\r\n");
    // The sign of zero is dropped: the line reads 0, not -0.
    QTest::addRow("negative zero") << -0.0 << 0 << QByteArray("CALLEFT=0\r\nFSIZE3=0\r\n");
    // Once cut to six decimals: read again, the value was another.
    QTest::addRow("more than six decimals")
        << 112.5999999999 << 0 << QByteArray("CALLEFT=0\r\nFSIZE3=112.5999999999\r\n");
}

void TestSettings::numbersAreWrittenInPlainDecimal()
{
    QFETCH(double, fsize3);
    QFETCH(int, calleft);
    QFETCH(QByteArray, lines);
    writeBytes(iniPath(), "CALLEFT=1\r\nFSIZE3=1\r\n");
    Settings s;
    s.programDirectory = dir();
    s.FSIZE3 = fsize3;
    s.CALLEFT = calleft;
    QVERIFY(SaveCalendarSettingsAtExit(s, true));
    // The extra CR LF is the empty line the exit style puts at the end. CALWIDTH and the other
    // calendar keys have no line here and are not added.
    QCOMPARE(readBytes(iniPath()), lines + "\r\n");
}

// A value typed with a line break must not turn into a line of its own,
// which would set another key at the next start.
void TestSettings::lineBreakInAValueCannotAddALine()
{
    writeBytes(iniPath(), "MODEMCMD=AT\r\nPATHNUM=1\r\nALARM=10\r\n");
    Settings s = ReadSettings(dir());
    // Contains all three forms of a line break. Written as is, the PATHNUM=3 part would become a
    // setting line of its own.
    s.MODEMCMD = QStringLiteral("ATZ\r\nPATHNUM=3\nX\rY");
    QVERIFY(SaveOptionsSettings(s));
    // Each CR and each LF becomes one space, so the CR LF pair leaves two spaces after ATZ and the
    // single LF and CR leave one each.
    QCOMPARE(readBytes(iniPath()), QByteArray("MODEMCMD=ATZ  PATHNUM=3 X Y\r\nPATHNUM=1\r\nALARM=10\r\n"));
    QCOMPARE(ReadSettings(dir()).PATHNUM, 1);
}

// Runs reading, appending and rewriting on a file of about ten megabytes with mixed line ends,
// invalid bytes and a two-megabyte value.
void TestSettings::tenMegabyteFile()
{
    QByteArray big;
    big.reserve(11 * 1024 * 1024);
    const QByteArray kana = sj(QStringLiteral("あいうえおカキクケコ漢字ﾊﾝｶｸ"));
    int n = 0;
    // The first half uses CR LF and ends each value with bytes that are not valid CP932; these
    // must come through a rewrite unchanged.
    while (big.size() < 5 * 1024 * 1024)
        big += "KEY" + QByteArray::number(n++) + '=' + kana + "\xff\x81\r\n";
    big += "LEFT=1\r\n";
    // The reader drops the three spaces from its value, so the size checked later is exactly two
    // megabytes. The exit writer does not own EXENAME, so in the file the spaces stay.
    big += "EXENAME=" + QByteArray(2 * 1024 * 1024, 'x') + "   \r\n"; // one very long line
    // These lines have no equals sign and end in LF only, so the rewrite keeps their text but
    // changes their line ends.
    while (big.size() < 10 * 1024 * 1024)
        big += "NOEQUALS" + QByteArray::number(n++) + kana + "\n";
    // Placed at the very end, so a correct FONT proves that the reader got through everything
    // before it.
    big += sj(QStringLiteral("FONT=ＭＳ 明朝\r\n"));
    writeBytes(iniPath(), big);

    Settings s = ReadSettings(dir());
    QCOMPARE(s.FONT, QStringLiteral("ＭＳ 明朝"));
    QCOMPARE(s.LEFT, 1);
    QCOMPARE(s.EXENAME.size(), 2 * 1024 * 1024);
    const QByteArray withAlarm = readBytes(iniPath());
    QCOMPARE(withAlarm, big + "ALARM=10\r\n");

    s.LEFT = 777;
    QVERIFY(SaveSettingsAtExit(s, true));
    QByteArray expected = withAlarm;
    // Anchored with line ends on both sides so that only the whole line changes.
    expected.replace("\r\nLEFT=1\r\n", "\r\nLEFT=777\r\n");
    // This first turns the existing CR LF into CR CR LF, which the next step reduces again. Trail
    // bytes in CP932 start at 0x40, so no character contains an LF byte that would be hit by
    // mistake.
    expected.replace('\n', "\r\n"); // the LF-only lines come back with CR LF
    expected.replace("\r\r\n", "\r\n");
    expected += "\r\n";
    const QByteArray after = readBytes(iniPath());
    // Sizes are compared first because a mismatch then reports two readable numbers; the byte
    // comparison after it says just true or false.
    QCOMPARE(after.size(), expected.size());
    QVERIFY(after == expected);
}

// The writers only replace lines that exist: the settings file that ships
// must hold every key a writer owns, or that value would never be saved.
void TestSettings::shippedFileKeepsEveryWrittenValue()
{
    // KV_SOURCE_DIR must be a string literal supplied by the build, since it is joined with the
    // path at compile time.
    QFile shipped(QStringLiteral(KV_SOURCE_DIR "/dist/KV.INI"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray original = shipped.readAll();
    writeBytes(iniPath(), original);

    Settings s = ReadSettings(dir());
    QCOMPARE(readBytes(iniPath()), original); // it has its ALARM line
    // Each element gets a different text, so a writer that mixed up two numbers in the key names
    // would be caught on reading back.
    for (std::size_t i = 0; i < s.DATAPATH.size(); ++i)
        s.DATAPATH[i] = QStringLiteral("/data/%1").arg(i);
    // PATHNUM 4 selects DATAPATH[3], which holds /data/3; both readers are checked for that
    // directory below.
    s.PATHNUM = 4;
    s.YASUMI = QStringLiteral("0011111");
    s.FONT = QStringLiteral("IPAGothic");
    s.FSIZE1 = 11;
    s.FSIZE2 = 12;
    s.SIZE = 125;
    s.WINSTATE = 1;
    s.LEFT = 111;
    s.TOP = 222;
    s.INFOSW = 1;
    s.ALARM = 3;
    for (std::size_t i = 0; i < s.FIELDNAME.size(); ++i)
        s.FIELDNAME[i] = QStringLiteral("項目%1").arg(i);
    s.FIELDOPTION = 1;
    s.GROUP = QStringLiteral("100001");
    for (std::size_t i = 0; i < s.GROUPNAME.size(); ++i)
        s.GROUPNAME[i] = QStringLiteral("組%1").arg(i);
    s.ADRSKEY = 3;
    s.TEL = QStringLiteral("HANDY");
    s.COMPORT = 2;
    s.DIAL = QStringLiteral("PALSE");
    s.AT0W = QStringLiteral("TRUE");
    s.MODEMCMD = QStringLiteral("AT&F1");
    s.DIALLEFT = 333;
    s.DIALTOP = 444;
    s.IMEMODE = 0;
    for (std::size_t i = 0; i < s.IME.size(); ++i)
        s.IME[i] = i % 2 ? QStringLiteral("ON") : QStringLiteral("OFF");
    s.DIARYPW = 1;
    s.CALLEFT = 555;
    s.CALTOP = 666;
    s.CALWIDTH = 7777;
    s.CALHEIGHT = 8888;
    s.FSIZE3 = 10.5;
    // Four writers share the keys between them, and each is given the same settings. A key without
    // a line in the shipped file keeps its old state and fails the comparison below.
    QVERIFY(SaveOptionsSettings(s));
    QVERIFY(SaveHolidaySetting(s));
    QVERIFY(SaveSettingsAtExit(s, true));
    QVERIFY(SaveCalendarSettingsAtExit(s, true));

    const Settings m = ReadSettings(dir());
    QCOMPARE(m.DATAPATH, s.DATAPATH);
    QCOMPARE(m.dataDirectory, QStringLiteral("/data/3"));
    QCOMPARE(m.YASUMI, s.YASUMI);
    QCOMPARE(m.FONT, s.FONT);
    QCOMPARE(m.FSIZE1, s.FSIZE1);
    QCOMPARE(m.FSIZE2, s.FSIZE2);
    QCOMPARE(m.SIZE, s.SIZE);
    QCOMPARE(m.WINSTATE, s.WINSTATE);
    QCOMPARE(m.LEFT, s.LEFT);
    QCOMPARE(m.TOP, s.TOP);
    QCOMPARE(m.INFOSW, s.INFOSW);
    QCOMPARE(m.ALARM, s.ALARM);
    QCOMPARE(m.FIELDNAME, s.FIELDNAME);
    QCOMPARE(m.FIELDOPTION, s.FIELDOPTION);
    QCOMPARE(m.GROUP, s.GROUP);
    QCOMPARE(m.GROUPNAME, s.GROUPNAME);
    QCOMPARE(m.ADRSKEY, s.ADRSKEY);
    QCOMPARE(m.TEL, s.TEL);
    QCOMPARE(m.COMPORT, s.COMPORT);
    QCOMPARE(m.DIAL, s.DIAL);
    QCOMPARE(m.AT0W, s.AT0W);
    QCOMPARE(m.MODEMCMD, s.MODEMCMD);
    QCOMPARE(m.DIALLEFT, s.DIALLEFT);
    QCOMPARE(m.DIALTOP, s.DIALTOP);
    QCOMPARE(m.IMEMODE, s.IMEMODE);
    QCOMPARE(m.IME, s.IME);
    QCOMPARE(m.DIARYPW, s.DIARYPW);
    // The calendar keys need their own reader. It also has to find FONT, YASUMI and the paths, so
    // in the shipped file these must stand ahead of any line shorter than two characters.
    const Settings c = ReadCalendarSettings(dir());
    QCOMPARE(c.CALLEFT, s.CALLEFT);
    QCOMPARE(c.CALTOP, s.CALTOP);
    QCOMPARE(c.CALWIDTH, s.CALWIDTH);
    QCOMPARE(c.CALHEIGHT, s.CALHEIGHT);
    QCOMPARE(c.FSIZE3, s.FSIZE3);
    QCOMPARE(c.FONT, s.FONT);
    QCOMPARE(c.YASUMI, s.YASUMI);
    QCOMPARE(c.dataDirectory, QStringLiteral("/data/3"));
    // CALCAPTION is left alone by all four writers, and the two exits in a row leave one empty
    // line at the end, not two.
    QVERIFY(readBytes(iniPath()).endsWith("CALCAPTION=MESIRA\r\n\r\n"));
}

// The program directory cannot hold a file: nothing can be read or
// written, and the program still starts with its defaults.
void TestSettings::programDirectoryUnderARegularFile()
{
    const QString file = m_dir->filePath(QStringLiteral("plain"));
    writeBytes(file, "x");
    // A path that goes through a regular file cannot be opened or created, whoever runs the test,
    // so no permissions need to be changed.
    const QString programDir = file + QStringLiteral("/program");
    const Settings s = ReadSettings(programDir);
    // The default of 10 applies in memory even when the line cannot be added to a file.
    QCOMPARE(s.ALARM, 10);
    QCOMPARE(s.SIZE, 100.0);
    QCOMPARE(s.dataDirectory, programDir);
    QCOMPARE(ReadCalendarSettings(programDir).dataDirectory, programDir);
    // All four writers must report the failure through their return value.
    QVERIFY(!SaveSettingsAtExit(s, true));
    QVERIFY(!SaveCalendarSettingsAtExit(s, true));
    QVERIFY(!SaveOptionsSettings(s));
    QVERIFY(!SaveHolidaySetting(s));
    QCOMPARE(readBytes(file), QByteArray("x"));
}

// A KV.INI that exists but cannot be read is left alone: no ALARM line is
// written over it and no rewrite replaces it.
void TestSettings::settingsFileThatIsADirectory()
{
    // A directory under the name of the settings file exists but cannot be read as a file, and
    // this holds for root as well.
    QVERIFY(QDir(dir()).mkdir(QStringLiteral("KV.INI")));
    writeBytes(iniPath() + QStringLiteral("/inside"), "keep");
    const Settings s = ReadSettings(dir());
    QCOMPARE(s.ALARM, 10);
    QCOMPARE(s.dataDirectory, dir());
    // The reader records the path it could not read here, which tells this case apart from a file
    // that simply does not exist.
    QCOMPARE(s.unreadableFile, iniPath());
    QVERIFY(!SaveSettingsAtExit(s, true));
    QVERIFY(!SaveOptionsSettings(s));
    QVERIFY(!SaveHolidaySetting(s));
    // Neither the directory nor its contents may be removed to make room for a new settings file.
    QVERIFY(QFileInfo(iniPath()).isDir());
    QCOMPARE(readBytes(iniPath() + QStringLiteral("/inside")), QByteArray("keep"));
}

// A KV.INI that links to a file that is not there (a folder not mounted)
// is not a missing file: the link and its target are left alone.
void TestSettings::danglingLinkIsNotWrittenThrough_data()
{
    // Targets are relative names, which the system resolves from the folder that holds the link.
    QTest::addColumn<QString>("target");
    QTest::addRow("a link to a missing file") << QStringLiteral("elsewhere.ini");
    // A link that leads to itself cannot be followed to any file, so opening it fails although the
    // name exists.
    QTest::addRow("a link to itself") << QStringLiteral("KV.INI");
    QTest::addRow("a link to a link back") << QStringLiteral("back.ini");
}

void TestSettings::danglingLinkIsNotWrittenThrough()
{
    QFETCH(QString, target);
    // Makes back.ini a link to KV.INI. Together with the link made next, the two point at each
    // other in a circle.
    if (target == u"back.ini")
        QVERIFY(QFile::link(iniPath(), m_dir->filePath(target)));
    // The target text is stored as given and does not have to exist, which is what makes a
    // dangling link possible.
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(iniPath()).constData()) == 0);
    const Settings s = ReadSettings(dir());
    QCOMPARE(s.ALARM, 10);
    QCOMPARE(s.unreadableFile, iniPath());
    QCOMPARE(ReadCalendarSettings(dir()).unreadableFile, iniPath());
    // Opening a link for writing would create its target. The attempt to add the ALARM line is the
    // first chance for that, so this is checked before any save.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("elsewhere.ini"))));
    // isSymLink looks at the link itself and so is true even when the target is missing.
    QVERIFY(QFileInfo(iniPath()).isSymLink());
    QVERIFY(!SaveSettingsAtExit(ReadSettings(dir()), true));
    QVERIFY(!SaveOptionsSettings(s));
    QVERIFY(!SaveHolidaySetting(s));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("elsewhere.ini"))));
    // A rewrite that renames a new file onto KV.INI would replace the link with a regular file;
    // that must not have happened either.
    QVERIFY(QFileInfo(iniPath()).isSymLink());
    // Refused saves must not leave a scratch file behind.
    QVERIFY(QDir(dir()).entryList({QStringLiteral("*.TMP")}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestSettings::unreadableFileIsNotOverwritten()
{
    if (::geteuid() == 0)
        QSKIP("root reads a file without read permission; the link and directory cases cover root");
    writeBytes(iniPath(), "FONT=A\r\n");
    // The owner may still write but not read. A writer could therefore overwrite the file without
    // an error, and only its own refusal keeps the contents.
    QFile::setPermissions(iniPath(), QFile::WriteOwner);
    const Settings s = ReadSettings(dir());
    QVERIFY(!SaveSettingsAtExit(s, true));
    // Read permission has to come back before the bytes can be compared.
    QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner);
    // Shows two things at once: the failed save changed nothing, and the read before it did not
    // append an ALARM line.
    QCOMPARE(readBytes(iniPath()), QByteArray("FONT=A\r\n"));
}

// A write that fails half way (here: the file size limit, which holds for
// root too) reports false and leaves the old file whole, with no scratch
// file behind.
void TestSettings::failedWriteLeavesTheFileIntact()
{
    QByteArray original = "LEFT=1\r\nYASUMI=0111110\r\nFONT=A\r\n";
    // Padded to at least 64 KB, far above the 8 KB limit set below, so neither an append at the
    // end nor a complete rewrite can succeed.
    while (original.size() < 64 * 1024)
        original += "PAD=" + QByteArray(100, 'p') + "\r\n";
    writeBytes(iniPath(), original); // no ALARM line: the reader will try to add it
    Settings s;
    s.programDirectory = dir();
    s.LEFT = 2;
    s.YASUMI = QStringLiteral("1111111");
    s.FONT = QStringLiteral("B");
    {
        // The file was written before this point, and the block ends before the contents are
        // checked, so the limit covers just the calls under test.
        FileSizeLimit limit(8 * 1024);
        const Settings r = ReadSettings(dir());
        // Reading is not affected by the limit: the values arrive and ALARM gets its default, even
        // though adding the line failed.
        QCOMPARE(r.ALARM, 10);
        QCOMPARE(r.FONT, QStringLiteral("A"));
        // Each writer has to notice the failed write and return false instead of putting a
        // shortened file in place.
        QVERIFY(!SaveSettingsAtExit(s, true));
        QVERIFY(!SaveOptionsSettings(s));
        QVERIFY(!SaveHolidaySetting(s));
    }
    // Compared after all three attempts and the failed append, so not one of them may have cut or
    // extended the file.
    QCOMPARE(readBytes(iniPath()), original);
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("KV.INI")});
    // Once the disk takes it again, everything works.
    QVERIFY(SaveSettingsAtExit(s, true));
    // With the limit lifted, the same settings object saves normally, so the failures left no
    // lasting state behind.
    QVERIFY(readBytes(iniPath()).startsWith("LEFT=2\r\n"));
}

// Creates a QCoreApplication without a GUI, so the tests run without a display. The include after
// it is needed because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
