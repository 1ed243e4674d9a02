/*
 * Drives the options dialog on a program directory made new for each test and judges it by the
 * bytes of KV.INI, the Settings in memory, the files in the data directory and the message boxes
 * shown. init() writes the file and reads m_settings from it; a test then builds FRMOPTION on
 * those settings, works its controls and calls Ok(), Cancel() or a button that acts at once. The
 * expected file is mostly derived from the starting bytes with replaced(), so a change to an
 * unrelated line fails too. Answers to message boxes must be queued before the action that asks.
 * The clock is fixed, because the recurring entries and the clean-up count from today.
 */
#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/diarypassword.h"
#include "main/address/addresseditor.h"
#include "main/notes/frmdpw.h"
#include "main/options/frmoption.h"
#include "main/schedule/schedulewindow.h"
#include "main/shell/frmmain.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "support/programdir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>

using namespace kv;
using kv::test::yoteiRecord;

namespace {

// KV.INI and the CSV output are compared as CP932 bytes, so Japanese literals pass through here;
// plain ASCII parts are the same in both encodings and are joined on directly.
QByteArray sj(const char *utf8)
{
    return toCp932(QString::fromUtf8(utf8));
}

// DATAPATH1 is a real directory, while DATAPATH2 is a Windows path that cannot be used here.
// DATAPATH3 and HOLIDAYRULES have no line, and FOREIGN=x is a key the dialog has to carry through
// untouched. The last line ends with CRLF, so an added line starts cleanly after it.
QByteArray iniBytes(const QString &dataDir)
{
    return "DATAPATH1=" + toCp932(dataDir) + "\r\nDATAPATH2=C:\\K\\\r\nPATHNUM=1\r\nYASUMI=1111111\r\n"
           + sj("FONT=ＭＳ ゴシック\r\n")
           + "FSIZE1=10\r\nFSIZE2=9\r\nSIZE=130\r\nWINSTATE=2\r\nLEFT=1035\r\n"
             "INFOSW=1\r\nALARM=15\r\n"
           + sj("FIELDNAME1=携帯\r\n") + "GROUP=111111\r\n" + sj("GROUP1=家族\r\n")
           + "ADRSKEY=2\r\nTEL=HOME\r\nCOMPORT=3\r\nDIAL=PALSE\r\nAT0W=TRUE\r\nMODEMCMD=ATZ\r\nIMEMODE=1\r\n"
             "IME1=ON\r\nIME2=OFF\r\nDIARYPW=1\r\nCALCAPTION="
           + sj("ﾒｼﾗ") + "\r\nFOREIGN=x\r\n";
}

// Gives a copy of the file with one line exchanged; the caller's bytes stay as they are because
// ini is taken by value. Pass the whole line without its CRLF.
QByteArray replaced(QByteArray ini, const QByteArray &from, const QByteArray &to)
{
    // The line end is part of the search, so ALARM=1 would not match the beginning of ALARM=15.
    // The CRLF itself is left in place by the replacement.
    const qsizetype at = ini.indexOf(QByteArray(from).append("\r\n"));
    // A line that is not there is a mistake in the test, so the run stops instead of comparing
    // with an unchanged file.
    if (at < 0)
        qFatal("no line %s", from.constData());
    return ini.replace(at, from.size(), to);
}

void click(QAbstractButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

} // namespace

// Dialogs work on m_settings itself, so a value stored by one dialog is seen by the next one in
// the same test. A slot ending in _data supplies the rows for the slot of the same name without
// that ending.
class TestFrmOption : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadsTheSettings();
    void sizeSpin();
    void startModesExcludeEachOther();
    void okKeepsEveryOtherLine();
    void dayOffIsStoredAtOnce();
    void namesKvIniCannotHoldAreNamedFirst();
    void holidayRulesAreOfferedAndStoredOnlyWhenChosen();
    void newDataDirectoryIsCreated();
    void relativeDataDirectoryIsInTheProgramDirectory();
    void driveLetterKeepsTheDialogOpen();
    void diaryLockOff_data();
    void diaryLockOff();
    void recurringEntriesAreWritten();
    void recurringRefusals_data();
    void recurringRefusals();
    void cleanUpAndOutput();
    void csvButtonUsesTheHook();
    void menuOpensTheDialog();
    void okRenamesTheGroupsOfAnOpenAddressEditor();

private:
    std::unique_ptr<test::ProgramDir> m_dir;
    QString m_data;
    Settings m_settings;
    // The bytes init() wrote, kept as the base for expected contents; ini() reads the file as it
    // is now.
    QByteArray m_ini;
    QByteArray ini() const { return m_dir->read(QStringLiteral("KV.INI")); }
};

void TestFrmOption::init()
{
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
    Clock::setNow(QDateTime(QDate(2024, 11, 20), QTime(9, 0)));
    // The directory comes first and the file second, because DATAPATH1 must name a folder inside
    // this directory, whose path is not known before.
    m_dir = std::make_unique<test::ProgramDir>(QByteArray());
    m_data = m_dir->path() + QStringLiteral("/data");
    QDir().mkpath(m_data);
    m_ini = iniBytes(m_data);
    m_dir->write(QStringLiteral("KV.INI"), m_ini);
    m_settings = ReadSettings(m_dir->path());
    // Both hooks are static and outlive a test. The lambdas set below capture local variables by
    // reference, so they must not be left for a later dialog to call.
    FRMOPTION::setCsvWindowOpener({});
    FRMOPTION::setDiaryLockOffConfirmation({});
}

void TestFrmOption::cleanup()
{
    Clock::reset();
    m_dir.reset();
}

void TestFrmOption::loadsTheSettings()
{
    FRMOPTION d(m_settings, nullptr);
    QCOMPARE(d.windowTitle(), QStringLiteral("OPTION"));
    QCOMPARE(d.SSTab1->count(), 5);
    QCOMPARE(d.SSTab1->tabText(2), QStringLiteral("スケジュール"));
    QCOMPARE(d.Text1->text(), QStringLiteral("10"));
    // SIZE=130 is shown as a percentage, and Check3D3, which stands for 100%, is therefore off.
    QCOMPARE(d.kvsize->text(), QStringLiteral("130%"));
    QVERIFY(!d.Check3D3->value());
    // WINSTATE=2 is Check3D4; with Check3D2 off as well the value would be 0, as
    // startModesExcludeEachOther() shows.
    QVERIFY(d.Check3D4->value());
    QVERIFY(!d.Check3D2->value());
    QVERIFY(d.CheckDPW->value() && d.CHECKINFO->value() && d.Check3D5->value() && d.Check3D1->value());
    QVERIFY(d.IMECHEK[0]->value() && !d.IMECHEK[1]->value());
    // The arrays count from 0 and the file from 1: COMPORT=3 is Option3D1[2], just as PATHNUM=1 is
    // pathOptions[0] below.
    QVERIFY(d.Option3D1[2]->value() && d.Option3D2[1]->value() && d.ADRSIND[1]->value());
    QVERIFY(d.pathOptions[0]->value());
    // The path as written in the file, not as read into memory.
    QCOMPARE(d.pathBoxes[1]->text(), QStringLiteral("C:\\K\\"));
    QCOMPARE(d.COMBOFONT->currentText(), QStringLiteral("ＭＳ ゴシック"));
    QStringList fonts;
    for (int i = 0; i < d.COMBOFONT->count(); ++i)
        fonts << d.COMBOFONT->itemText(i);
    QVERIFY(!fonts.isEmpty());
    QStringList sorted = fonts;
    sorted.sort();
    sorted.removeDuplicates();
    // Comparing with a sorted copy without duplicates checks the order and the uniqueness of the
    // list together.
    QCOMPARE(fonts, sorted);
    // Names beginning with @ are the vertical variants of fonts on Windows and must not be
    // offered.
    QVERIFY(fonts.filter(QRegularExpression(QStringLiteral("^@"))).isEmpty());
    QCOMPARE(d.TXTGROUP[0]->text(), QStringLiteral("家族"));
    QCOMPARE(d.TXTKOUMOKU[0]->text(), QStringLiteral("携帯"));
    // The recurring frame: today to the end of February 2025.
    QCOMPARE(QStringList({d.yyfrom->text(), d.mmfrom->text(), d.ddfrom->text(), d.yylast->text(), d.mmlast->text(),
                          d.ddlast->text()}),
             QStringList({QStringLiteral("2024"), QStringLiteral("11"), QStringLiteral("20"), QStringLiteral("2025"),
                          QStringLiteral("2"), QStringLiteral("28")}));
    QVERIFY(d.youbi5->value());
    QVERIFY(!d.txtmaituki->isEnabled());
    QVERIFY(d.SSOption2->value());
    // Object names do not follow the array index: Text10 is pathBoxes[7], and IMECHEK(5) counts
    // from 1 where the array counts from 0.
    QCOMPARE(d.findChild<QWidget *>(QStringLiteral("Text10")), d.pathBoxes[7]);
    QCOMPARE(d.findChild<QWidget *>(QStringLiteral("IMECHEK(5)")), d.IMECHEK[4]);
}

void TestFrmOption::sizeSpin()
{
    FRMOPTION d(m_settings, nullptr);
    emit d.Spin1->spinUp();
    QCOMPARE(d.kvsize->text(), QStringLiteral("140%"));
    // 140% is the upper limit, so a second step up changes nothing.
    click(d.Spin1->upButton());
    QCOMPARE(d.kvsize->text(), QStringLiteral("140%"));
    QCOMPARE(m_settings.SIZE, 140.0); // in memory at once
    // Six steps lead from 140 to 80; the seventh would give 70 and shows that 80% is the lower
    // limit.
    for (int i = 0; i < 7; ++i)
        click(d.Spin1->downButton());
    QCOMPARE(d.kvsize->text(), QStringLiteral("80%"));
    click(d.Check3D3);
    QCOMPARE(d.kvsize->text(), QStringLiteral("100%"));
    // Leaving 100% by the spin button has to untick Check3D3; ticking it again brings back 100,
    // which OK then writes without decimals.
    click(d.Spin1->downButton());
    QVERIFY(!d.Check3D3->value());
    click(d.Check3D3);
    d.Ok();
    QVERIFY(ini().contains("\r\nSIZE=100\r\n"));
}

void TestFrmOption::startModesExcludeEachOther()
{
    FRMOPTION d(m_settings, nullptr);
    click(d.Check3D2);
    QVERIFY(d.Check3D2->value() && !d.Check3D4->value());
    click(d.Check3D4);
    QVERIFY(!d.Check3D2->value() && d.Check3D4->value());
    // Check3D4 is the one still on, so this click leaves neither mode chosen, which is stored as
    // WINSTATE=0.
    click(d.Check3D4);
    d.Ok();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(ini(), replaced(m_ini, "WINSTATE=2", "WINSTATE=0"));
}

// Three choices are changed and the whole file is compared, so the Japanese lines, the order and
// FOREIGN=x must all survive the rewrite.
void TestFrmOption::okKeepsEveryOtherLine()
{
    {
        FRMOPTION d(m_settings, nullptr);
        d.TXTALARM->setText(QStringLiteral("5"));
        d.Option3D1[0]->setValue(true);
        d.TXTGROUP[0]->setText(QStringLiteral("親戚"));
        d.Ok();
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }
    QByteArray expected = replaced(m_ini, "ALARM=15", "ALARM=5");
    expected = replaced(expected, "COMPORT=3", "COMPORT=1");
    expected = replaced(expected, sj("GROUP1=家族"), sj("GROUP1=親戚"));
    QCOMPARE(ini(), expected);
    QCOMPARE(m_settings.ALARM, 5);
    // After a restart the dialog shows what was saved.
    Settings again = ReadSettings(m_dir->path());
    // Built from a fresh read of the file, because m_settings already holds the new values and
    // would prove nothing about what was saved.
    FRMOPTION d(again, nullptr);
    QCOMPARE(d.TXTALARM->text(), QStringLiteral("5"));
    QVERIFY(d.Option3D1[0]->value());
    QCOMPARE(d.TXTGROUP[0]->text(), QStringLiteral("親戚"));
}

void TestFrmOption::namesKvIniCannotHoldAreNamedFirst()
{
    {
        FRMOPTION d(m_settings, nullptr);
        d.show();
        // Keyboard focus is given only in an active window, so without these waits the hasFocus()
        // check below could fail for reasons outside the dialog.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Another tab is in front.
        for (int i = 0; i < d.SSTab1->count(); ++i) {
            // The loop ends on the last tab that does not hold the box; the check after it makes
            // sure that one was found.
            if (!d.SSTab1->widget(i)->isAncestorOf(d.TXTGROUP[0]))
                d.SSTab1->setCurrentIndex(i);
        }
        QVERIFY(!d.SSTab1->currentWidget()->isAncestorOf(d.TXTGROUP[0]));
        d.TXTGROUP[0]->setText(QString::fromUtf16(u"友達\U0001F91D"));
        // Cancel goes back to the dialog, so the first OK must neither write nor close.
        MessageBox::queueAnswer(MessageBox::Cancel);
        d.Ok();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().at(0).text.section(u'\n', 0, 0),
                 QString::fromUtf16(u"次の文字は保存できません：\U0001F91D"));
        // Nothing written; the box is in front of the user on its tab.
        QCOMPARE(ini(), m_ini);
        QVERIFY(d.isVisible());
        QVERIFY(d.SSTab1->currentWidget()->isAncestorOf(d.TXTGROUP[0]));
        QVERIFY(d.TXTGROUP[0]->hasFocus());
        // The cursor stands just in front of the character that cannot be stored: 友達 takes
        // positions 0 and 1.
        QCOMPARE(d.TXTGROUP[0]->cursorPosition(), 2);
        // Accepting the loss writes the name with one question mark, although the character is two
        // UTF-16 units long.
        MessageBox::queueAnswer(MessageBox::Ok);
        d.Ok();
    }
    QCOMPARE(ini(), replaced(m_ini, sj("GROUP1=家族"), sj("GROUP1=友達?")));
}

void TestFrmOption::dayOffIsStoredAtOnce()
{
    {
        FRMOPTION d(m_settings, nullptr);
        click(d.YASUMI[0]);
        click(d.YASUMI[6]);
        // The button writes without waiting for OK. Box i is character i of YASUMI, so clearing
        // boxes 0 and 6 turns 1111111 into 0111110.
        click(d.KYUJITU);
        QCOMPARE(ini(), replaced(m_ini, "YASUMI=1111111", "YASUMI=0111110"));
        QCOMPARE(m_settings.YASUMI, QStringLiteral("0111110"));
        // No temporary file may be left beside KV.INI after the rewrite.
        QVERIFY(!m_dir->exists(QStringLiteral("KV.TMP")));
        d.Cancel();
    }
    // Cancel does not take back what the button has already stored.
    QCOMPARE(ini(), replaced(m_ini, "YASUMI=1111111", "YASUMI=0111110"));
    FRMOPTION d(m_settings, nullptr);
    for (SSCheck *c : d.YASUMI)
        c->setValue(false);
    d.SaveHolidays();
    // With no box ticked the stored value is all ones, not 0000000.
    QCOMPARE(m_settings.YASUMI, QStringLiteral("1111111"));
}

void TestFrmOption::holidayRulesAreOfferedAndStoredOnlyWhenChosen()
{
    {
        // A file without the key: the box is off, and the holiday button
        // leaves the file as designed while the box is untouched.
        FRMOPTION d(m_settings, nullptr);
        QVERIFY(!d.HOLIDAYLAW->value());
        click(d.KYUJITU);
        QCOMPARE(ini(), m_ini);
        click(d.HOLIDAYLAW);
        click(d.KYUJITU);
        // The key had no line, so it is added after the last one and everything before it keeps
        // its bytes.
        QCOMPARE(ini(), m_ini + "HOLIDAYRULES=1\r\n");
        QCOMPARE(m_settings.HOLIDAYRULES, 1);
        d.Cancel();
    }
    Settings again = ReadSettings(m_dir->path());
    QCOMPARE(again.HOLIDAYRULES, 1);
    FRMOPTION d(again, nullptr);
    QVERIFY(d.HOLIDAYLAW->value());
    click(d.HOLIDAYLAW);
    click(d.KYUJITU);
    // Turned off in its place: no second line.
    QCOMPARE(ini(), m_ini + "HOLIDAYRULES=0\r\n");
    QCOMPARE(again.HOLIDAYRULES, 0);
}

void TestFrmOption::newDataDirectoryIsCreated()
{
    FRMOPTION d(m_settings, nullptr);
    const QString fresh = m_dir->path() + QStringLiteral("/fresh");
    d.pathBoxes[2]->setText(fresh + QLatin1Char('/'));
    d.pathOptions[2]->setValue(true);
    d.Ok();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The slash typed at the end is not part of the stored directory.
    QCOMPARE(m_settings.dataDirectory, fresh);
    // Accepting a directory that does not exist makes it and puts these four files in it.
    for (const char *f : {"TODO.TXT", "MEMO1.TXT", "MEMO2.TXT", "MEMO3.TXT"})
        QVERIFY2(QFileInfo(fresh + QLatin1Char('/') + QLatin1String(f)).isFile(), f);
    // No DATAPATH3 line in the file: only PATHNUM changes.
    QCOMPARE(ini(), replaced(m_ini, "PATHNUM=1", "PATHNUM=3"));
}

void TestFrmOption::relativeDataDirectoryIsInTheProgramDirectory()
{
    QTemporaryDir elsewhere;
    const QString started = QDir::currentPath();
    // The working directory is moved away from the program directory, so that a path resolved
    // against the wrong one would be noticed.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    FRMOPTION d(m_settings, nullptr);
    d.pathBoxes[1]->setText(QStringLiteral("KVDATA\\"));
    d.pathOptions[1]->setValue(true);
    d.Ok();
    // Put back before the comparisons, because a failed one leaves the function at once and later
    // tests would start in a removed directory.
    QVERIFY(QDir::setCurrent(started));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QString expected = m_settings.programDirectory + QStringLiteral("/KVDATA");
    QCOMPARE(m_settings.dataDirectory, expected);
    QVERIFY(QFileInfo::exists(expected + QStringLiteral("/TODO.TXT")));
    // Nothing may have been made in the directory the test was started from.
    QVERIFY(!QDir(elsewhere.path()).exists(QStringLiteral("KVDATA")));
    // The next start finds the same folder, wherever it is started from.
    QCOMPARE(DataDirectory(ReadSettings(m_settings.programDirectory)), expected);
}

void TestFrmOption::driveLetterKeepsTheDialogOpen()
{
    const QString dataDirBefore = m_settings.dataDirectory;
    FRMOPTION d(m_settings, nullptr);
    d.pathOptions[1]->setValue(true); // C:\K\ from a file written on Windows
    d.Ok();
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    const MessageBox::ShownBox box = MessageBox::shownBoxes().first();
    QCOMPARE(box.text, QStringLiteral("ドライブがありません"));
    QCOMPARE(box.title, QStringLiteral("DISK ERROR"));
    QCOMPARE(box.icon, MessageBox::Icon::Warning);
    // Rejected is also the result of a dialog that has not finished yet, so this shows that Ok()
    // did not accept.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The refused directory becomes the data directory neither now nor at
    // the next start: nothing is written.
    QCOMPARE(ini(), m_ini);
    QCOMPARE(m_settings.dataDirectory, dataDirBefore);
    QCOMPARE(DataDirectory(ReadSettings(m_settings.programDirectory)), dataDirBefore);
    // A day typed next goes to the data directory in use.
    d.pathOptions[0]->setValue(true);
    // The same dialog can still be accepted once a usable directory is chosen.
    d.Ok();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(m_settings.dataDirectory, dataDirBefore);
}

void TestFrmOption::diaryLockOff_data()
{
    QTest::addColumn<bool>("passwordFile");
    QTest::addColumn<int>("hook"); // 0 FRMDPW with a wrong password, 1 confirms, 2 refuses
    QTest::addColumn<QByteArray>("written");
    // Tells whether the hook was called, not whether a password was asked for; the row that uses
    // FRMDPW therefore has false here.
    QTest::addColumn<bool>("asked");
    // The hook would confirm, yet it must not be called: without a password file there is nothing
    // to check against.
    QTest::addRow("no password file: off without asking") << false << 1 << QByteArray("DIARYPW=0") << false;
    QTest::addRow("confirmed password: off") << true << 1 << QByteArray("DIARYPW=0") << true;
    QTest::addRow("wrong password: stays on") << true << 2 << QByteArray("DIARYPW=1") << true;
    QTest::addRow("a wrong password typed into FRMDPW: stays on") << true << 0 << QByteArray("DIARYPW=1") << false;
}

void TestFrmOption::diaryLockOff()
{
    QFETCH(bool, passwordFile);
    QFETCH(int, hook);
    QFETCH(QByteArray, written);
    QFETCH(bool, asked);
    // The record is written to the data directory before the dialog is built, so that switching
    // the lock off has a password to ask for.
    if (passwordFile)
        QVERIFY(diary::writePasswordRecord(m_data, diary::makePasswordRecord("secret")));
    bool wasAsked = false;
    bool sawFrmdpw = false;
    if (hook == 0) {
        // FRMDPW is modal and holds up the code that opens it. The timer is set beforehand so that
        // it fires in FRMDPW's own event loop and can type there.
        QTimer::singleShot(0, [&] {
            auto *dpw = qobject_cast<FRMDPW *>(QApplication::activeModalWidget());
            // A failure here leaves just the lambda, so sawFrmdpw is set after it and checked at
            // the end of the test.
            QVERIFY(dpw);
            sawFrmdpw = true;
            QTest::keyClicks(dpw->Text1, QStringLiteral("wrong"));
            QTest::mouseClick(dpw->Command1, Qt::LeftButton);
        });
    } else {
        FRMOPTION::setDiaryLockOffConfirmation([&](FRMOPTION &) {
            wasAsked = true;
            return hook == 1;
        });
    }
    FRMOPTION d(m_settings, nullptr);
    click(d.CheckDPW);
    d.Ok();
    QCOMPARE(wasAsked, asked);
    QCOMPARE(sawFrmdpw, hook == 0);
    // The CRLF on both sides makes this match a complete line.
    QVERIFY(ini().contains(QByteArray("\r\n").append(written).append("\r\n")));
    // After a refusal the box is ticked again, in agreement with the DIARYPW=1 that stays in the
    // file.
    QCOMPARE(d.CheckDPW->value(), written.endsWith('1'));
}

void TestFrmOption::recurringEntriesAreWritten()
{
    const QString yotei = m_data + QStringLiteral("/YOTEI.DAT");
    // A record on one of the Wednesdays, so that the new text meets a day that already has an
    // entry.
    writeFileAtomic(yotei, yoteiRecord(2024, 11, 27, QStringLiteral("既存")));
    FRMOPTION d(m_settings, nullptr);
    d.txtyotei->setText(QStringLiteral("ゴミ出し"));
    click(d.youbi[3]); // 水, with 毎週 as the frame starts
    // One answer is enough: it is for the question, and the second box just reports the end.
    MessageBox::queueAnswer(MessageBox::Ok);
    click(d.renzoku);
    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].text, QStringLiteral("連続予定を書き込みます。よろしいですか？"));
    QCOMPARE(boxes[0].title, QStringLiteral("連続予定入力"));
    QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
    QCOMPARE(boxes[0].buttons, MessageBox::Ok | MessageBox::Cancel);
    QCOMPARE(boxes[0].defaultButton, MessageBox::Cancel);
    QCOMPARE(boxes[1].text, QStringLiteral("書き込みました。"));
    QCOMPARE(boxes[1].title, QStringLiteral("終 了"));
    QCOMPARE(boxes[1].icon, MessageBox::Icon::Information);

    // Every Wednesday from 20 November 2024 to 26 February 2025: 15 days,
    // the 27th on top of its record.
    const ScheduleSnapshot s = ScheduleSnapshot::load(yotei);
    // From 20 November to 26 February are 98 days, which gives 15 Wednesdays; one uses the
    // existing record and 14 are new.
    QCOMPARE(s.recordCount(), 15);
    // Records count from 1. On an occupied day the new text goes in front, in brackets, and the
    // old text is kept below it.
    QCOMPARE(s.text(1), QStringLiteral("【ゴミ出し】\r\n既存\r\n"));
    // New records follow the existing one in the file, so 20 November is record 2 although it is
    // earlier than record 1.
    QCOMPARE(s.date(2), QDate(2024, 11, 20));
    QCOMPARE(s.text(2), QStringLiteral("【ゴミ出し】"));
    QCOMPARE(s.date(15), QDate(2025, 2, 26));

    // A text the schedule cannot hold whole is named before the question;
    // 戻る writes nothing.
    const QByteArray before = *readWholeFile(yotei);
    // Clears the two boxes shown so far, so that the count below covers this attempt alone.
    MessageBox::resetTestState();
    d.txtyotei->setText(QString::fromUtf16(u"資源\u267B"));
    MessageBox::queueAnswer(MessageBox::Cancel);
    click(d.renzoku);
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes().at(0).text.section(u'\n', 0, 0),
             QString::fromUtf16(u"次の文字は保存できません：\u267B"));
    QCOMPARE(*readWholeFile(yotei), before);
}

void TestFrmOption::recurringRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addRow("a week clicked and unticked again") << "week";
    QTest::addRow("a blank text") << "blank";
    QTest::addRow("month 13") << "month13";
    QTest::addRow("text in a date box") << "text";
    QTest::addRow("monthly without a day") << "monthly";
}

void TestFrmOption::recurringRefusals()
{
    QFETCH(QString, setup);
    FRMOPTION d(m_settings, nullptr);
    // The text and Monday make a complete entry; each case below then takes away or spoils one
    // condition.
    d.txtyotei->setText(QStringLiteral("会議"));
    click(d.youbi[1]);
    if (setup == QLatin1String("week")) {
        click(d.youbi1234[0]);
        QVERIFY(!d.youbi5->value());
        // The first click took the choice away from 毎週 and this one takes it away again, so no
        // week is chosen at all.
        click(d.youbi1234[0]);
    } else if (setup == QLatin1String("blank")) {
        d.txtyotei->setText(QStringLiteral("   "));
    } else if (setup == QLatin1String("month13")) {
        d.mmlast->setText(QStringLiteral("13"));
    } else if (setup == QLatin1String("text")) {
        d.ddfrom->setText(QStringLiteral("x"));
    } else {
        // Without a weekday the monthly choice is what remains, and its day box is enabled but
        // left empty.
        d.youbi[1]->setValue(false);
        click(d.maituki);
        QVERIFY(d.txtmaituki->isEnabled());
    }
    click(d.renzoku);
    // A single box means that the refusal comes before the question whether to write.
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes()[0].text, QStringLiteral("条件が足りません。"));
    QCOMPARE(MessageBox::shownBoxes()[0].title, QString());
    QVERIFY(!QFile::exists(m_data + QStringLiteral("/YOTEI.DAT")));
}

void TestFrmOption::cleanUpAndOutput()
{
    const QString yotei = m_data + QStringLiteral("/YOTEI.DAT");
    // Three records of 200 bytes: two with text, on either side of a month's end, and one with
    // nothing but spaces.
    const QByteArray old = yoteiRecord(2024, 8, 31, QStringLiteral("古い"))
                           + yoteiRecord(2024, 9, 1, QStringLiteral("A\r\nB"))
                           + yoteiRecord(2024, 10, 1, QStringLiteral("  "));
    writeFileAtomic(yotei, old);
    FRMOPTION d(m_settings, nullptr);

    MessageBox::queueAnswer(MessageBox::Cancel);
    click(d.Command8);
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes()[0].text,
             QStringLiteral("予定データを整理します。古い予定はテキストファイル\n(yotei.txt)に追加保存されます。"));
    QCOMPARE(MessageBox::shownBoxes()[0].title, QStringLiteral("予定データ整理"));
    // Cancel at the question leaves the data file byte for byte as it was.
    QCOMPARE(readWholeFile(yotei).value(), old);

    MessageBox::resetTestState();
    click(d.SSOption3); // six months from November 2024: from 1 May on
    // The last choice counts. From 1 August on, both 31 August and 1 September are kept.
    click(d.SSOption4); // three months: from 1 August on
    d.SSOption1->setValue(false);
    MessageBox::queueAnswer(MessageBox::Ok);
    click(d.Command8);
    QCOMPARE(MessageBox::shownBoxes().last().text, QStringLiteral("終了しました。"));
    QCOMPARE(MessageBox::shownBoxes().last().title, QStringLiteral("予定データ整理"));
    // The first two records remain; the third is recent enough but blank, and is dropped.
    QCOMPARE(readWholeFile(yotei).value(), old.first(400));
    // The backup holds the complete data from before the clean-up, including the dropped record.
    QCOMPARE(readWholeFile(m_data + QStringLiteral("/KVYOTEI.bak")).value(), old);

    MessageBox::resetTestState();
    MessageBox::queueAnswer(MessageBox::Ok);
    click(d.yoteiout);
    QCOMPARE(MessageBox::shownBoxes()[0].text,
             QStringLiteral("予定データをＣＳＶ形式で出力します。\nファイル名　YOTEI.CSV"));
    QCOMPARE(MessageBox::shownBoxes()[0].title, QStringLiteral("予定データ出力"));
    QCOMPARE(MessageBox::shownBoxes()[1].text, QStringLiteral("終了しました。"));
    // A line break inside a text becomes a comma, so A and B stand on one line, and an empty line
    // follows each record.
    QCOMPARE(readWholeFile(m_data + QStringLiteral("/YOTEI.CSV")).value(),
             sj("2024/08/31,古い\r\n\r\n2024/09/01,A,B\r\n\r\n"));
}

void TestFrmOption::csvButtonUsesTheHook()
{
    FRMOPTION *seen = nullptr;
    FRMOPTION::setCsvWindowOpener([&](FRMOPTION &d) { seen = &d; });
    FRMOPTION d(m_settings, nullptr);
    click(d.Command2);
    // The hook must be given the very dialog whose button was clicked, so the addresses are
    // compared.
    QCOMPARE(seen, &d);
}

void TestFrmOption::menuOpensTheDialog()
{
    test::ScheduleWindow w(QDate(2024, 11, 20));
    QVERIFY(w.start());
    QString title;
    // trigger() does not return while the modal dialog is open, so the step that reads its title
    // and closes it is queued first. If no dialog appears, title stays empty and the comparison
    // fails.
    QTimer::singleShot(0, [&] {
        if (auto *d = qobject_cast<FRMOPTION *>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            d->Cancel();
        }
    });
    w.window()->actOptions->trigger();
    QCOMPARE(title, QStringLiteral("OPTION"));
}

void TestFrmOption::okRenamesTheGroupsOfAnOpenAddressEditor()
{
    test::ScheduleWindow w(QDate(2024, 11, 20));
    QVERIFY(w.start());
    auto *editor = w.window()->panel<AddressEditor>(u"Paneladrsedit");
    QVERIFY(editor);
    // Uses the window's own settings and has the window as parent, unlike the other dialogs here,
    // because OK has to reach the panels of that window.
    FRMOPTION d(w.window()->settings(), w.window());
    d.TXTGROUP[0]->setText(QStringLiteral("親戚"));
    d.TXTKOUMOKU[0]->setText(QStringLiteral("勤務先"));
    d.Ok();
    // The captions change at OK in the editor that was already there, without a restart.
    QCOMPARE(editor->GROUPBTN[0]->caption(), QStringLiteral("親戚"));
    QCOMPARE(editor->KOUMOKU[0]->caption(), QStringLiteral("勤務先"));
}

// Supplies main() with the application object that widgets need before they can be created.
QTEST_MAIN(TestFrmOption)
#include "test_frmoption.moc"
