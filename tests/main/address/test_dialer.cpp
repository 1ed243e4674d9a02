// The phone dialer on the real main window: the address list's DIAL and
// the phone pad, each against a pseudo-terminal that KV.INI's COMDEVICE1
// points at, checked by the bytes that reached it.
#include "addresstestenv.h"

#include "common/addressrecord.h"
#include "main/address/dialer.h"
#include "main/address/frmdial.h"
#include "platform/controlname.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"
#include "platform/twips.h"
#include "support/pty.h"

#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

using namespace kv;
using namespace kv::test;

namespace {

// DIAL takes the colour of the number it called: green for tel, yellow for officeTel, blue for
// mobile, black when no call is on. The pad's LINE button uses the green and the black for line
// taken and line down.
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);
// Expected for a record with no number in modem mode, and in softphone mode also for a number that
// cannot be dialed.
const QString kNoNumber = QStringLiteral("電話またはＦＡＸ番号がありません。");
const QString kBusy = QStringLiteral("通信ポートが使用中です。");

AddressRecord entry(const char *name, const char *kana, const QString &tel, const QString &officeTel,
                    const QString &mobile)
{
    AddressRecord r;
    r.name = u8(name);
    r.kana = u8(kana);
    r.tel = tel;
    r.officeTel = officeTel;
    r.mobile = mobile;
    r.groups = groupsText(0x3F);
    return r;
}

// Record 1 has all three numbers; 2 none; 3 a number with a CR inside, as
// an imported file may give it; 4 a number that would start a command;
// 5 a number in full-width forms; 6 a note where the number would be.
QByteArray addressFile()
{
    // The order of these appends gives the record numbers that select() and the data rows use, so
    // a new entry belongs at the end; put in earlier, it would shift the numbers after it.
    QByteArray out;
    out += entry("山田太郎", "ﾔﾏﾀﾞﾀﾛｳ", QStringLiteral("0123-45-6789"), QStringLiteral("03-1111-2222"),
                 QStringLiteral("090-3333-4444"))
               .toBytes();
    out += entry("番号無子", "ﾊﾞﾝｺﾞｳﾅｺ", QString(), QString(), QString()).toBytes();
    out += entry("改行入", "ｶｲｷﾞｮｳｲﾘ", QStringLiteral("03-1234\r5678"), QString(), QString()).toBytes();
    out += entry("命令入", "ﾒｲﾚｲｲﾘ", QStringLiteral("0312\nATH0"), QString(), QString()).toBytes();
    out += entry("全角番号", "ｾﾞﾝｶｸ", QStringLiteral("０３１２３４５６"), QString(), QString()).toBytes();
    out += entry("注記", "ﾁｭｳｷ", QStringLiteral("携帯のみ"), QString(), QString()).toBytes();
    return out;
}

// The extra lines come last because the tests rely on the later of two lines with the same key:
// DIAL=PALSE in extra beats the DIAL=TONE here, and a second COMDEVICE1 beats the pty's path.
QByteArray ini(const QString &device, const QByteArray &extra = QByteArray())
{
    return "COMPORT=1\r\nDIAL=TONE\r\nAT0W=FALSE\r\nMODEMCMD=ATZ\r\nDIALLEFT=1500\r\nDIALTOP=900\r\n"
           + toCp932(QStringLiteral("COMDEVICE1=%1\r\n").arg(device)) + extra;
}

// A main window over the address file above with the modem on a pty.
struct DialEnv
{
    explicit DialEnv(const QByteArray &extra = QByteArray())
        : env(addressFile(), ini(pty.path(), extra))
    {
        env.main->showAddressBook();
        env.panel->ChooseIndexKey(10);
    }
    // Selects the line of record n.
    void select(int n)
    {
        // A record's place in the list is not its number, so the line is looked up. A record that
        // is not listed gives indexOf -1, which selects nothing, and the comparison below then
        // fails. That failure returns from this helper only; the calling test runs on.
        const QList<int> numbers = env.numbers();
        env.panel->SelectLine(int(numbers.indexOf(n)));
        QCOMPARE(env.panel->SelectedRecordNumber(), std::optional<int>(n));
    }
    void dial() { QTest::mouseClick(env.panel->cmdDIAL, Qt::LeftButton); }
    // QColor's == also compares how the colour is specified, not just how it looks. Going through
    // rgb() leaves plain opaque RGB, so that an unset colour, too, compares equal to kBlack.
    QColor dialColour() const { return QColor::fromRgb(env.panel->cmdDIAL->foreColor().rgb()); }
    Dialer &dialer() const { return *env.main->dialer; }

    // pty must stay declared before env: members are built in the order of declaration, and env's
    // KV.INI needs pty.path(). On the way out env goes first, so the port's user is gone before
    // the pty.
    Pty pty;
    AddressEnv env;
};

QStringList shownTexts()
{
    QStringList out;
    for (const MessageBox::ShownBox &b : MessageBox::shownBoxes())
        out.append(b.text);
    return out;
}

} // namespace

// Each test builds its own DialEnv, so the address file, settings and port start afresh. Reading
// the pty consumes the bytes in order: a test has to read off what an earlier step sent before it
// can check the next step, which is why some reads drop their result.
class TestDialer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MessageBox::setTestMode(true); }
    // The record of shown boxes is static and outlives a test; without the reset, a test that
    // expects exactly one box would count those of the tests before it.
    void init() { MessageBox::resetTestState(); }

    void dialSendsSetupAndNumberThenSecondDialHangsUp()
    {
        DialEnv d;
        d.select(1);
        d.dial();
        // 21 bytes: 4 for "ATZ" and its CR, then 4 for ATDT, 12 for the number with its hyphens,
        // and the CR.
        QCOMPARE(d.pty.read(21), QByteArray("ATZ\rATDT0123-45-6789\r"));
        QCOMPARE(d.dialColour(), kGreen);
        QVERIFY(d.dialer().EntryCallActive());
        QVERIFY(d.dialer().port().isOpen());
        QVERIFY(MessageBox::shownBoxes().isEmpty());

        // The same button hangs up while an entry call is active, so this click must send ATH0 and
        // close the port, not dial again.
        d.dial();
        QCOMPARE(d.pty.read(5), QByteArray("ATH0\r"));
        QCOMPARE(d.dialColour(), kBlack);
        QVERIFY(!d.dialer().EntryCallActive());
        QVERIFY(!d.dialer().port().isOpen());
    }

    void prefixAndNumberByTheSettings_data()
    {
        // Each row overrides part of the base KV.INI: DIAL=PALSE turns ATDT into ATDP, AT0W=TRUE
        // puts 0W before the number, TEL picks both the number and the colour, and MODEMCMD
        // replaces the ATZ line.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("pulse with an outside line")
            << QByteArray("DIAL=PALSE\r\nAT0W=TRUE\r\n") << QByteArray("ATZ\rATDP0W0123-45-6789\r") << kGreen;
        QTest::addRow("the workplace telephone")
            << QByteArray("TEL=OFFICE\r\n") << QByteArray("ATZ\rATDT03-1111-2222\r") << kYellow;
        QTest::addRow("the mobile number")
            << QByteArray("TEL=HANDY\r\n") << QByteArray("ATZ\rATDT090-3333-4444\r") << kBlue;
        QTest::addRow("a set-up command of several words")
            << QByteArray("MODEMCMD=AT&F E0 M1\r\n") << QByteArray("AT&F E0 M1\rATDT0123-45-6789\r") << kGreen;
        // Even an empty MODEMCMD is sent with its CR, so the bytes begin with a bare CR before
        // ATDT.
        QTest::addRow("no set-up command: an empty line")
            << QByteArray("MODEMCMD=\r\n") << QByteArray("\rATDT0123-45-6789\r") << kGreen;
    }
    void prefixAndNumberByTheSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, sent);
        QFETCH(QColor, colour);
        DialEnv d(settings);
        d.select(1);
        d.dial();
        QCOMPARE(d.pty.read(sent.size()), sent);
        QCOMPARE(d.dialColour(), colour);
    }

    void portNumberComesFromComport_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("reachesThePty");
        QTest::addRow("COM3 by COMDEVICE3") << QByteArray("COMPORT=3\r\n") << true;
        // 9 is not taken as a port number: the dialer stays on port 1, whose device is missing in
        // this test, so the attempt must end in a message and not reach COM3.
        QTest::addRow("COMPORT out of range keeps port 1") << QByteArray("COMPORT=9\r\n") << false;
    }
    void portNumberComesFromComport()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, reachesThePty);
        // The pty is COM3 here; COM1 is a device that does not exist.
        Pty com3;
        // DialEnv's own pty is already written as COMDEVICE1; this later line replaces it, which
        // leaves com3 as the one device that can be opened. com3 is declared first because its
        // path goes into these settings.
        DialEnv d("COMDEVICE1=/nonexistent/ttyACM9\r\n" + toCp932(QStringLiteral("COMDEVICE3=%1\r\n").arg(com3.path()))
                  + settings);
        d.select(1);
        d.dial();
        if (reachesThePty) {
            QCOMPARE(com3.read(21), QByteArray("ATZ\rATDT0123-45-6789\r"));
            QVERIFY(d.dialer().EntryCallActive());
        } else {
            QCOMPARE(com3.drain(), QByteArray());
            QCOMPARE(d.dialer().port().portNumber(), 1);
            QVERIFY(!d.dialer().EntryCallActive());
            QCOMPARE(MessageBox::shownBoxes().size(), 1);
            // The path in the message shows that it was port 1's device that was tried.
            QVERIFY(shownTexts().first().contains(QStringLiteral("/nonexistent/ttyACM9")));
        }
    }

    void entryWithoutASafeNumberSendsNothing_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("message");
        // The tail of the message for a number that is present but has a character that cannot be
        // dialed. A record with no number gets kNoNumber instead.
        const QString cannot
            = QStringLiteral("」はダイヤルできません。\n数字と - ( ) * # のほかの文字が含まれています。");
        QTest::addRow("no number") << 2 << kNoNumber;
        // The message shows the control character as a space: the CR in 03-1234 5678 here, and the
        // LF before ATH0 in the next row.
        QTest::addRow("CR inside the number: there, but not dialed")
            << 3 << QStringLiteral("電話番号「03-1234 5678") + cannot;
        QTest::addRow("LF and a command inside the number") << 4 << QStringLiteral("電話番号「0312 ATH0") + cannot;
        QTest::addRow("a note in place of the number") << 6 << QStringLiteral("電話番号「携帯のみ") + cannot;
    }
    void entryWithoutASafeNumberSendsNothing()
    {
        QFETCH(int, record);
        QFETCH(QString, message);
        DialEnv d;
        // Starts out as an invalid colour, so if the hook below never ran, the later comparison
        // with green would fail.
        QColor colourDuringMessage;
        // The hook runs while the message is up, the one moment to see that DIAL is already green
        // then; by the time dial() returns it is black again.
        MessageBox::setAnswerHook([&](const MessageBox::ShownBox &) {
            colourDuringMessage = d.dialColour();
            return MessageBox::NoButton;
        });
        d.select(record);
        d.dial();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        const MessageBox::ShownBox box = MessageBox::shownBoxes().first();
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, MessageBox::Icon::Warning);
        QCOMPARE(colourDuringMessage, kGreen);
        QCOMPARE(d.dialColour(), kBlack);
        QVERIFY(!d.dialer().EntryCallActive());
        QVERIFY(!d.dialer().port().isOpen());
        // Asks for one byte, since a single stray byte is enough to fail. An empty result means
        // that not even the set-up command went out.
        QCOMPARE(d.pty.read(1, 200), QByteArray());
        // The next DIAL dials afresh rather than hanging up.
        d.select(1);
        d.dial();
        QCOMPARE(d.pty.read(21), QByteArray("ATZ\rATDT0123-45-6789\r"));
    }

    void aFullWidthNumberIsDialedInAscii()
    {
        DialEnv d;
        d.select(5);
        d.dial();
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        // 17 bytes: 4 for the ATZ line and 13 for ATDT, the eight digits now in ASCII, and the CR.
        QCOMPARE(d.pty.read(17), QByteArray("ATZ\rATDT03123456\r"));
    }

    void phoneBoxesTakeFullWidthNumbersAsAscii_data()
    {
        QTest::addColumn<QString>("box");
        // These are object names, which findChild matches by exact case, hence the mix of
        // capitals.
        for (const char *name : {"addtel", "ADDFAX", "TEL2", "officetel", "officefax"})
            QTest::addRow("%s", name) << QString::fromLatin1(name);
    }
    void phoneBoxesTakeFullWidthNumbersAsAscii()
    {
        QFETCH(QString, box);
        DialEnv d;
        d.env.editor->NewEntry();
        auto *field = d.env.editor->findChild<QLineEdit *>(box);
        QVERIFY(field);
        field->setFocus();
        // What mozc commits when it is left on in the box.
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QStringLiteral("０３－１２３４"));
        // Text reaches the box in three ways, and each has to be converted: committed as a whole
        // by the input method here, as single key events in the loop below, and by paste at the
        // end.
        QApplication::sendEvent(field, &commit);
        // The long vowel mark ー is what a Japanese keyboard readily gives for a hyphen; it must
        // become "-" just as the full-width － does.
        for (const QString &typed : {QStringLiteral("ー"), QStringLiteral("５"), QStringLiteral("６")})
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, typed, Qt::NoModifier);
        QCOMPARE(field->text(), QStringLiteral("03-1234-56"));
        // 03-1234 is 7 characters and -56 adds 3, so the cursor stands at 10, after the last one.
        // A conversion that reset the text without care for the cursor would put later typing in
        // the wrong place.
        QCOMPARE(field->cursorPosition(), 10);
        // A paste of a number copied from a web page.
        QApplication::clipboard()->setText(QStringLiteral("（７８）"));
        field->paste();
        QCOMPARE(field->text(), QStringLiteral("03-1234-56(78)"));
    }

    void portInUseIsToldAndEndsTheAttempt()
    {
        DialEnv d;
        QSerialPort other;
        other.setPortName(d.pty.path());
        // QSerialPort opens a device for exclusive use, so while this one holds the pty the
        // dialer's own open fails.
        QVERIFY(other.open(QIODevice::ReadWrite));
        d.select(1);
        d.dial();
        QCOMPARE(shownTexts(), QStringList{kBusy});
        QCOMPARE(MessageBox::shownBoxes().first().icon, MessageBox::Icon::Warning);
        QCOMPARE(d.dialColour(), kBlack);
        QVERIFY(!d.dialer().EntryCallActive());
        QVERIFY(!d.dialer().port().isOpen());
        QCOMPARE(d.pty.read(1, 200), QByteArray());
    }

    void missingDeviceIsToldNotSilent()
    {
        // Unlike a busy port, which has a fixed text, a device that does not exist is reported
        // with its path.
        DialEnv d("COMDEVICE1=/nonexistent/ttyUSB7\r\n");
        d.select(1);
        d.dial();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QVERIFY(shownTexts().first().contains(QStringLiteral("/nonexistent/ttyUSB7")));
        QVERIFY(!d.dialer().EntryCallActive());
        QCOMPARE(d.dialColour(), kBlack);
    }

    void enterAndRightButtonDialTheSelectedLine()
    {
        DialEnv d;
        d.select(1);
        // Return on the list dials as DIAL does, and the right button below shares the same on and
        // off state: with the call active it hangs up.
        QTest::keyClick(d.env.list, Qt::Key_Return);
        QCOMPARE(d.pty.read(21), QByteArray("ATZ\rATDT0123-45-6789\r"));
        // An item view gets its mouse events through its viewport, so the click is sent there and
        // not to the list itself.
        QTest::mouseClick(d.env.list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(d.pty.read(5), QByteArray("ATH0\r"));
        QVERIFY(!d.dialer().EntryCallActive());
    }

    void nothingSelectedDoesNothing()
    {
        DialEnv d;
        d.env.panel->SelectLine(-1);
        d.dial();
        QCOMPARE(d.pty.read(1, 200), QByteArray());
        QCOMPARE(d.dialColour(), kBlack);
        QVERIFY(!d.dialer().EntryCallActive());
    }

    void softphoneGetsATelLinkInsteadOfTheModem()
    {
        QTemporaryDir beside;
        const QString seen = beside.filePath(QStringLiteral("seen.txt"));
        QFile script(beside.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|' \"$@\" >> '" + QFile::encodeName(seen) + "'\n");
        // Closing writes out the buffered script and lets it be run: Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setProgramBesideDirectory(beside.path());

        DialEnv d("SOFTPHONE=1\r\nTEL=HANDY\r\n");
        d.select(1);
        d.dial();
        QTRY_VERIFY(QFile::exists(seen));
        // The script is a process of its own, and the shell creates the file before printf fills
        // it, so the content is polled for as well as the file's existence.
        QTRY_COMPARE(readWholeFile(seen).value_or(QByteArray()), QByteArray("tel:090-3333-4444|"));
        QVERIFY(!d.dialer().port().isOpen());
        QVERIFY(!d.dialer().EntryCallActive());
        QCOMPARE(d.dialColour(), kBlack);

        d.select(3); // the CR inside: no number, nothing started
        d.dial();
        // With the softphone on, a number with a CR counts as no number at all, while the modem
        // path names the characters it cannot dial.
        QCOMPARE(shownTexts(), QStringList{kNoNumber});
        // Gives a link started by mistake the time to write to seen.txt before the file is
        // compared again.
        QTest::qWait(100);
        QCOMPARE(readWholeFile(seen).value_or(QByteArray()), QByteArray("tel:090-3333-4444|"));
        QCOMPARE(d.pty.read(1, 100), QByteArray());
        // The directory is set for the whole process, so it is put back for the tests that follow.
        setProgramBesideDirectory(QString());
    }

    // --- The phone pad ---

    void padOpensTheLineAndDialsKeyByKey()
    {
        DialEnv d;
        FRMDIAL pad(d.dialer(), d.env.main.get());
        // The constructor alone takes the line, before show(): 5 bytes for ATH1, 4 for ATZ and 6
        // for ATDT; make the 15. The semicolon keeps a Hayes modem in command mode after dialing,
        // so that further digits can follow.
        QCOMPARE(d.pty.read(15), QByteArray("ATH1\rATZ\rATDT;\r"));
        QCOMPARE(pad.windowTitle(), QStringLiteral("PHONE PAD"));
        QCOMPARE(pad.NUM->caption(), QString());
        QCOMPARE(pad.BTNLINE->foreColor(), kGreen);
        QCOMPARE(pad.LineOpen(), 1);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        QCOMPARE(pad.pos(), QPoint(twipsToPixels(1500), twipsToPixels(900)));

        for (char c : {'1', '2', '3'})
            QTest::mouseClick(pad.keyFor(QLatin1Char(c)), Qt::LeftButton);
        // Each key is a command of its own, 7 bytes with the semicolon and CR, so three keys give
        // 21.
        QCOMPARE(d.pty.read(21), QByteArray("ATDT1;\rATDT2;\rATDT3;\r"));
        QCOMPARE(pad.NUM->caption(), QStringLiteral("123"));
        QCOMPARE(pad.LastNumber(), QStringLiteral("123"));
        // A mouse click must hand the focus back to Command1, the control that takes the typed
        // digits.
        QCOMPARE(pad.focusWidget(), pad.Command1);
        pad.close();
        // The pad hangs up with ATH, the address list with ATH0.
        QCOMPARE(d.pty.read(4), QByteArray("ATH\r"));
        QVERIFY(!d.dialer().port().isOpen());
    }

    void padKeysFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addRow("digits, star and hash") << "09*#"
                                               << "09*#";
        QTest::addRow("other keys do nothing") << "5a+W6"
                                               << "56";
    }
    void padKeysFromTheKeyboard()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        DialEnv d;
        FRMDIAL pad(d.dialer(), d.env.main.get());
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        // Drops the 15 bytes of the opening, so that the read at the end sees the keys only.
        d.pty.read(15);
        QTest::keyClicks(pad.Command1, typed);
        QCOMPARE(pad.NUM->caption(), shown);
        QByteArray expected;
        // Built from the shown text, not the typed one: for 5a+W6 that is ATDT5; and ATDT6;, 14
        // bytes, and a command sent for the letters or the plus would break the comparison.
        for (QChar c : shown)
            expected += "ATDT" + QByteArray(1, char(c.unicode())) + ";\r";
        QCOMPARE(d.pty.read(expected.size()), expected);
        pad.close();
    }

    void padKeysTheDesignedCaptions()
    {
        DialEnv d;
        FRMDIAL pad(d.dialer(), d.env.main.get());
        // The index is not the digit: keys 1 to 9 are at 0 to 8, the zero is at 9, the star at 10
        // and the hash at 11.
        const QString captions = QStringLiteral("1234567890*#");
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(pad.Command3D1[std::size_t(i)]->caption(), QString(captions.at(i)));
            QCOMPARE(pad.Command3D1[std::size_t(i)]->objectName(), arrayName(QStringLiteral("Command3D1"), i));
        }
        // "*" left and "#" right of "0" on the bottom row.
        QCOMPARE(geometryTwips(pad.Command3D1[10]), QRectF(30, 1635, 420, 375));
        QCOMPARE(geometryTwips(pad.Command3D1[9]), QRectF(450, 1635, 420, 375));
        QCOMPARE(geometryTwips(pad.Command3D1[11]), QRectF(870, 1635, 420, 375));
    }

    void lineTwiceDropsAndTakesTheLine()
    {
        DialEnv d;
        FRMDIAL pad(d.dialer(), d.env.main.get());
        d.pty.read(15);
        QTest::mouseClick(pad.keyFor(u'7'), Qt::LeftButton);
        // Reads off the 7 bytes of ATDT7; so that the ATH of the LINE button comes next.
        d.pty.read(7);
        QTest::mouseClick(pad.BTNLINE, Qt::LeftButton);
        QCOMPARE(d.pty.read(4), QByteArray("ATH\r"));
        QCOMPARE(pad.NUM->caption(), QString());
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        QCOMPARE(pad.LineOpen(), 0);
        QTest::mouseClick(pad.keyFor(u'8'), Qt::LeftButton); // the line is down: nothing
        QCOMPARE(pad.NUM->caption(), QString());
        QTest::mouseClick(pad.BTNLINE, Qt::LeftButton);
        QCOMPARE(d.pty.read(5), QByteArray("ATH1\r"));
        QCOMPARE(pad.NUM->caption(), QString());
        QCOMPARE(pad.BTNLINE->foreColor(), kGreen);
        QCOMPARE(pad.LineOpen(), 1);
    }

    void redialOnceDropsTwiceDialsTheWholeNumber()
    {
        DialEnv d;
        FRMDIAL pad(d.dialer(), d.env.main.get());
        d.pty.read(15);
        for (char c : {'1', '1', '0'})
            QTest::mouseClick(pad.keyFor(QLatin1Char(c)), Qt::LeftButton);
        d.pty.read(21);
        QTest::mouseClick(pad.REDIAL, Qt::LeftButton);
        // The first REDIAL with the line open only marks the line as down; it sends nothing, not
        // even a hang-up.
        QCOMPARE(d.pty.read(1, 200), QByteArray());
        QCOMPARE(pad.LineOpen(), 0);
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        QTest::mouseClick(pad.REDIAL, Qt::LeftButton);
        // The whole number goes out in one command without the semicolon, unlike the single keys,
        // so the modem goes on to make the connection.
        QCOMPARE(d.pty.read(8), QByteArray("ATDT110\r"));
        QCOMPARE(pad.NUM->caption(), QStringLiteral("110"));
        QCOMPARE(pad.LineOpen(), 1);
        QCOMPARE(pad.BTNLINE->foreColor(), kGreen);
        QCOMPARE(pad.focusWidget(), pad.Command1);
    }

    void outsideLineIsDialedOncePerLine()
    {
        DialEnv d("DIAL=PALSE\r\nAT0W=TRUE\r\n");
        // The 17 bytes read below are ATH1 with 5, ATZ with 4 and ATDP0W; with 8, each counted
        // with its CR.
        FRMDIAL pad(d.dialer(), d.env.main.get());
        // Taking the line dials the 0 of the outside line and waits.
        QCOMPARE(d.pty.read(17), QByteArray("ATH1\rATZ\rATDP0W;\r"));
        // The keys dial on that outside line: no second 0.
        QTest::mouseClick(pad.keyFor(u'5'), Qt::LeftButton);
        QTest::mouseClick(pad.keyFor(u'6'), Qt::LeftButton);
        QCOMPARE(d.pty.read(14), QByteArray("ATDP5;\rATDP6;\r"));
        // After the line is taken again, the first key gets the 0 again.
        QTest::mouseClick(pad.BTNLINE, Qt::LeftButton);
        QTest::mouseClick(pad.BTNLINE, Qt::LeftButton);
        QTest::mouseClick(pad.keyFor(u'7'), Qt::LeftButton);
        QTest::mouseClick(pad.keyFor(u'8'), Qt::LeftButton);
        QCOMPARE(d.pty.read(28), QByteArray("ATH\rATH1\rATDP0W7;\rATDP8;\r"));
        // A redial is a whole new number on the outside line.
        QTest::mouseClick(pad.REDIAL, Qt::LeftButton);
        // The first press drops the line and the second dials 78. The 5 and 6 are not in it: they
        // were dialed before LINE dropped the line, and that clears the number.
        QTest::mouseClick(pad.REDIAL, Qt::LeftButton);
        QCOMPARE(d.pty.read(11), QByteArray("ATDP0W78\r"));
    }

    void padComesBackWhereItWasLeft()
    {
        DialEnv d;
        {
            FRMDIAL pad(d.dialer(), d.env.main.get());
            pad.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pad));
            // The settings are in twips and the window moves in pixels. At 96 dpi a pixel is 15
            // twips, so 4500 and 3000 are 300 and 200 whole pixels and come back unchanged.
            pad.move(twipsToPixels(4500), twipsToPixels(3000));
            pad.close();
        }
        QCOMPARE(d.env.settings.DIALLEFT, 4500);
        QCOMPARE(d.env.settings.DIALTOP, 3000);
        FRMDIAL again(d.dialer(), d.env.main.get());
        QCOMPARE(again.pos(), QPoint(twipsToPixels(4500), twipsToPixels(3000)));
        QCOMPARE(again.LastNumber(), QString());
    }

    void padOnABusyPortShowsErrorAndSendsNothing()
    {
        DialEnv d;
        QSerialPort other;
        other.setPortName(d.pty.path());
        QVERIFY(other.open(QIODevice::ReadWrite));
        // The port is tried in the constructor, so the other user has to hold it before the pad
        // exists. The failure shows in the number field and not in a message box.
        FRMDIAL pad(d.dialer(), d.env.main.get());
        QCOMPARE(pad.NUM->caption(), QStringLiteral("error!"));
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QVERIFY(!pad.portReady());
        // No line was taken, and LINE says so, whatever is pressed.
        QCOMPARE(pad.LineOpen(), 0);
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        // Whether the pad has a port is settled when it is built; keys, LINE and REDIAL do not try
        // again, and closing sends no ATH either.
        other.close(); // freed meanwhile: the pad still sends nothing
        QTest::mouseClick(pad.keyFor(u'1'), Qt::LeftButton);
        QTest::mouseClick(pad.BTNLINE, Qt::LeftButton);
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        QTest::mouseClick(pad.REDIAL, Qt::LeftButton);
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        QTest::mouseClick(pad.BTNLINE, Qt::LeftButton);
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        QCOMPARE(pad.NUM->caption(), QStringLiteral("error!"));
        QCOMPARE(pad.LineOpen(), 0);
        pad.close();
        QCOMPARE(d.pty.read(1, 200), QByteArray());
    }

    void padOnAMissingDeviceSaysSo()
    {
        DialEnv d("COMDEVICE1=/nonexistent/ttyACM3\r\n");
        FRMDIAL pad(d.dialer(), d.env.main.get());
        QCOMPARE(pad.NUM->caption(), QStringLiteral("error!"));
        QCOMPARE(QColor::fromRgb(pad.BTNLINE->foreColor().rgb()), kBlack);
        // A missing device gets both the error! caption and a message box; a busy port gets the
        // caption alone.
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QVERIFY(shownTexts().first().contains(QStringLiteral("/nonexistent/ttyACM3")));
    }

    void padDuringAListCallUsesItsPortAndClosesIt()
    {
        DialEnv d;
        d.select(1);
        d.dial();
        d.pty.read(21);
        {
            // The pad works on the same Dialer, whose port the list call has already opened, so it
            // finds the port ready and not in use by another.
            FRMDIAL pad(d.dialer(), d.env.main.get());
            pad.show();
            QCOMPARE(d.pty.read(15), QByteArray("ATH1\rATZ\rATDT;\r"));
            QVERIFY(pad.portReady());
            pad.close();
            QCOMPARE(d.pty.read(4), QByteArray("ATH\r"));
        }
        QVERIFY(!d.dialer().port().isOpen());
        // Closing the pad shuts the port but leaves the entry call marked as active, so the two
        // can differ here.
        QVERIFY(d.dialer().EntryCallActive());
        // The next DIAL only ends the call that the pad hung up.
        d.dial();
        QVERIFY(!d.dialer().EntryCallActive());
        QCOMPARE(d.dialColour(), kBlack);
        QVERIFY(!d.dialer().port().isOpen());
        // With the port already closed there is nothing to hang up: the click clears the state and
        // the colour, and sends no ATH0.
        QCOMPARE(d.pty.read(1, 200), QByteArray());
    }

    void dialerMenuOpensThePadModally()
    {
        DialEnv d;
        bool wasModal = false;
        // Set before the key press because the press does not return while the modal pad is open.
        // The timer fires inside the pad's event loop, notes what is modal and closes it, which
        // lets the test go on.
        QTimer::singleShot(0, [&] {
            QWidget *pad = QApplication::activeModalWidget();
            wasModal = pad && pad->objectName() == QLatin1String("FRMDIAL");
            if (pad)
                pad->close();
        });
        QTest::keyClick(d.env.main.get(), Qt::Key_F8, Qt::ControlModifier);
        QVERIFY(wasModal);
        // All 19 bytes are read after the pad has closed: 15 from the opening and 4 from the
        // hang-up.
        QCOMPARE(d.pty.read(19), QByteArray("ATH1\rATZ\rATDT;\rATH\r"));
        QVERIFY(!d.dialer().port().isOpen());
    }
};

QTEST_MAIN(TestDialer)
#include "test_dialer.moc"
