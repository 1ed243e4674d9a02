// What may reach the modem: the prefix by DIAL and AT0W, numbers from the
// address file (which other programs write too), the set-up command, and
// the tel: link for a softphone.
#include "common/dialstring.h"

#include <QTest>

using namespace kv;

// Checks the conversions that turn stored settings and typed numbers into modem bytes or a tel:
// link. A slot ending in _data fills a table, and Qt Test then runs the slot of the same name
// without that ending once per row. QFETCH looks columns up by name and type, so a renamed or
// retyped column has to change in both slots. The slots share no state and need no order among
// themselves.
class TestDialString : public QObject
{
    Q_OBJECT

private slots:
    // The expected prefix is ATD, then T for TONE or P for PALSE, then 0W only if at0w is TRUE and
    // outsideLine is set: PALSE, TRUE and true give ATDP0W.
    void prefix_data()
    {
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("at0w");
        QTest::addColumn<bool>("outsideLine");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addRow("tone") << "TONE"
                              << "FALSE" << true << QByteArray("ATDT");
        QTest::addRow("pulse, outside line") << "PALSE"
                                             << "TRUE" << true << QByteArray("ATDP0W");
        QTest::addRow("tone, outside line") << "TONE"
                                            << "TRUE" << true << QByteArray("ATDT0W");
        // The flag overrides the setting: at0w is still TRUE here, yet no second 0W may be added.
        QTest::addRow("outside line already dialed") << "TONE"
                                                     << "TRUE" << false << QByteArray("ATDT");
        QTest::addRow("neither: the modem's own mode") << ""
                                                       << "TRUE" << true << QByteArray("ATD0W");
        // Lower-case values match neither setting, so both parts fall away and the bare ATD is
        // left.
        QTest::addRow("values compare exactly") << "tone"
                                                << "true" << true << QByteArray("ATD");
    }
    void prefix()
    {
        QFETCH(QString, dial);
        QFETCH(QString, at0w);
        QFETCH(bool, outsideLine);
        QFETCH(QByteArray, prefix);
        QCOMPARE(DialPrefix(dial, at0w, outsideLine), prefix);
    }

    void number_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dialable");
        QTest::addColumn<QByteArray>("sent");
        QTest::addRow("as stored, separators kept") << "0123-45-6789" << true << QByteArray("0123-45-6789");
        QTest::addRow("brackets and spaces") << "(03) 1234 5678" << true << QByteArray("(03) 1234 5678");
        QTest::addRow("trailing spaces go") << "03-1234-5678      " << true << QByteArray("03-1234-5678");
        // Only the end is trimmed; a blank in front is sent on with the number.
        QTest::addRow("leading space stays") << " 0312345678" << true << QByteArray(" 0312345678");
        QTest::addRow("extension after a wait") << "03-1234-5678,,123#" << true << QByteArray("03-1234-5678,,123#");
        QTest::addRow("modem letters") << "T0W123P!@;*" << true << QByteArray("T0W123P!@;*");
        QTest::addRow("empty") << "" << false << QByteArray();
        QTest::addRow("blank") << "     " << false << QByteArray();
        // Each of these characters passes in the rows above, but without anything to dial among
        // them the text gives no number.
        QTest::addRow("separators only") << "--( )" << false << QByteArray();
        QTest::addRow("embedded CR") << "03-1234\r5678" << false << QByteArray();
        QTest::addRow("embedded LF starting a command") << "0312\nATH0" << false << QByteArray();
        QTest::addRow("tab") << "03\t1234" << false << QByteArray();
        QTest::addRow("ICU's stand-in for byte 0x1A") << QString::fromUtf16(u"03\u001C12") << false << QByteArray();
        // The semicolon and T pass in the modem letters row, so the refusal comes from the other
        // letters.
        QTest::addRow("letters of a command") << "0312;ATZ" << false << QByteArray();
        // Upper-case W is accepted above; case is not folded to make this one fit.
        QTest::addRow("lower-case w") << "0w123" << false << QByteArray();
        QTest::addRow("full-width digits and hyphens, as an input method left on types them")
            << QString::fromUtf16(u"０３－１２３４－５６７８") << true << QByteArray("03-1234-5678");
        QTest::addRow("full-width brackets and the ideographic space")
            << QString::fromUtf16(u"（０３）　１２３４") << true << QByteArray("(03) 1234");
        QTest::addRow("mozc's long vowel mark for the minus key")
            << QString::fromUtf16(u"０９０ー１２３４") << true << QByteArray("090-1234");
        // One character that can't be converted refuses the whole text. Dropping the note instead
        // would join the extension to the number, as 03125.
        QTest::addRow("a kanji note beside full-width digits")
            << QString::fromUtf16(u"０３１２内線５") << false << QByteArray();
        // Refused for the modem, while telLink accepts the same plus at the start.
        QTest::addRow("plus of an international number") << "+81-3-1234-5678" << false << QByteArray();
        QTest::addRow("a note instead of a number") << QString::fromUtf16(u"なし") << false << QByteArray();
    }
    void number()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dialable);
        QFETCH(QByteArray, sent);
        const std::optional<QByteArray> n = DialableNumber(stored);
        QCOMPARE(n.has_value(), dialable);
        // A failed QCOMPARE leaves the slot, so n is known to hold a value here whenever dialable
        // is true.
        if (dialable)
            QCOMPARE(*n, sent);
    }

    // Asks only whether something other than blanks is stored, not whether it can be dialed: the
    // last two rows are true although DialableNumber refuses such texts.
    void hasNumberText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("has");
        QTest::addRow("empty") << "" << false;
        QTest::addRow("spaces") << "   " << false;
        QTest::addRow("ideographic spaces") << QString::fromUtf16(u"　　") << false;
        QTest::addRow("a note") << QString::fromUtf16(u"なし") << true;
        QTest::addRow("a CR inside a number") << "03\r12" << true;
    }
    void hasNumberText()
    {
        QFETCH(QString, stored);
        QFETCH(bool, has);
        QCOMPARE(HasNumberText(stored), has);
    }

    void asciiPhoneTextKeepsEveryOtherCharacterInPlace()
    {
        const QString typed = QString::fromUtf16(u"内線：１２３ ＃４ ‐−–—");
        const QString ascii = AsciiPhoneText(typed);
        QCOMPARE(ascii, QString::fromUtf16(u"内線:123 #4 ----"));
        // One character in gives one character out, so a position in the typed text is the same
        // position in the converted one.
        QCOMPARE(ascii.size(), typed.size());
    }

    void setupCommand_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("sent");
        QTest::addRow("as written") << "ATZ" << QByteArray("ATZ");
        QTest::addRow("with spaces and symbols") << "AT&F E0 V1 S7=60" << QByteArray("AT&F E0 V1 S7=60");
        QTest::addRow("empty") << "" << QByteArray("");
        // The CR is removed and the text around it joined, so ATDT110 stays part of the one line
        // instead of becoming a command of its own.
        QTest::addRow("CR inside never starts a line") << "ATZ\rATDT110" << QByteArray("ATZATDT110");
        QTest::addRow("LF and other controls dropped") << "AT\nZ\x01\x7f" << QByteArray("ATZ");
    }
    void setupCommand()
    {
        QFETCH(QString, written);
        QFETCH(QByteArray, sent);
        QCOMPARE(ModemSetupCommand(written), sent);
    }

    void telLink_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("link");
        QTest::addRow("hyphens kept, spaces gone") << "03 1234-5678  "
                                                   << "tel:031234-5678";
        // The blank in front goes first, which leaves the plus at the start, where it is allowed.
        QTest::addRow("international") << " +81-3-1234-5678"
                                       << "tel:+81-3-1234-5678";
        // The link ends at the first comma; what follows is an extension for the modem to dial
        // after the wait.
        QTest::addRow("extension after a wait left out") << "03-1234-5678,,123"
                                                         << "tel:03-1234-5678";
        QTest::addRow("modem mode letters left out") << "T0312345678"
                                                     << "tel:0312345678";
        QTest::addRow("star and hash") << "*31#"
                                       << "tel:*31#";
        QTest::addRow("embedded CR") << "03\r1234" << QString();
        QTest::addRow("plus inside") << "03+1234" << QString();
        // Cutting at the comma leaves nothing, and that gives no link rather than a bare tel: one.
        QTest::addRow("nothing before the wait") << ",123" << QString();
        QTest::addRow("empty") << "" << QString();
    }
    void telLink()
    {
        QFETCH(QString, stored);
        QFETCH(QString, link);
        const std::optional<QString> got = TelLink(stored);
        QCOMPARE(got.value_or(QString()), link);
        // QString compares null and empty as equal, so the line above would also pass for a link
        // that is present but empty; this one tells the two apart.
        QCOMPARE(got.has_value(), !link.isEmpty());
    }
};

// This main creates no application object, so code tested here can't rely on one, for example for
// an event loop.
QTEST_APPLESS_MAIN(TestDialString)
#include "test_dialstring.moc"
