// vCards in and out: the cards our writer makes, read back by our reader
// and by an independent parser (python3-vobject); cards as phones and the
// common address books write them; broken and hostile files.
#include "common/addressstore.h"
#include "common/textcodec.h"
#include "common/vcard.h"
#include "support/testfiles.h"
#include "support/exchange.h"
#include "support/fulldisk.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// An entry with every field the editor fills.
AddressRecord fullRecord()
{
    AddressRecord r;
    // The ideographic space divides family and given name. The writer makes the two parts of N
    // from it, and the reader has to bring back this same space.
    r.name = QStringLiteral("田中　一郎");
    r.kana = QStringLiteral("ﾀﾅｶ ｲﾁﾛｳ");
    r.birthday = QStringLiteral("65/03/12");
    r.tel = QStringLiteral("03-1234-5678");
    r.mobile = QStringLiteral("090-1234-5678");
    r.fax = QStringLiteral("03-1234-5679");
    r.address1 = QStringLiteral("東京都千代田区丸の内1-2-3");
    // The semicolon and the comma both separate values in a vCard address. Unless the writer
    // escapes them, this one line would come back as several parts.
    r.address2 = QStringLiteral("丸の内ビル 5階; 501号, 奥");
    r.office = QStringLiteral("株式会社サンプル");
    // This code has five digits. With its hyphen it fills the six characters of the postal field,
    // so it needs no digit kept elsewhere.
    r.officeZip = QStringLiteral("231-00");
    r.officeTel = QStringLiteral("045-111-2222");
    r.officeFax = QStringLiteral("045-111-2223");
    r.officeAddress1 = QStringLiteral("横浜市中区本町1-1");
    r.officeAddress2 = QStringLiteral("本町ビル");
    // The line break and the backslash both need escaping in a card: one becomes a backslash and
    // n, the other is doubled.
    r.memo = QStringLiteral("ゴルフ仲間。\r\n毎年ヴァイオリンの演奏会\\に来る");
    // Sets the second and the fifth group, counted from the lowest bit. The cards name them as 友人
    // and 学校.
    r.groups = groupsText(0b010010);
    // After the groups: a seven-digit code keeps its last digit beside them.
    r.setPostalCode(PostalCodeField::home, u"100-0005");
    r.userField1 = QStringLiteral("ichiro@example.jp");
    r.userField3 = QStringLiteral("https://example.jp/~ichiro");
    r.userField5 = QStringLiteral("〜メモ〜");
    r.department = QStringLiteral("営業部");
    return r;
}

// The bytes the record would have in KVADR.DAT: the way to compare
// entries (the groups field's padding, trailing spaces).
QByteArray stored(const AddressRecord &r)
{
    return r.toBytes();
}

// Takes back the folding, in which a line goes on after CR LF and a space, and returns the logical
// lines without their line ends. Empty lines are dropped, among them the one after the last line
// end.
QList<QByteArray> unfoldedLines(const QByteArray &card)
{
    QByteArray t = card;
    t.replace("\r\n ", "");
    QList<QByteArray> lines = t.split('\n');
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

// The slots are declared here and defined below. Qt Test finds them through this list, so a new
// test runs once it is declared under private slots. A test with a _data slot runs once per row.
class TestVCard : public QObject
{
    Q_OBJECT
private slots:
    void writesTheFieldsAsTheCommonAddressBooksReadThem_data();
    void writesTheFieldsAsTheCommonAddressBooksReadThem();
    void foldsAtSeventyFiveOctetsWithoutSplittingACharacter();
    void roundTripThroughOurOwnReader_data();
    void roundTripThroughOurOwnReader();
    void independentParserReadsTheExport();
    void readsCardsAsPhonesAndAddressBooksWriteThem_data();
    void readsCardsAsPhonesAndAddressBooksWriteThem();
    void reportsWhatWasCutAndWhatShiftJisCannotHold();
    void badInput_data();
    void badInput();
    void aLargePhotoIsPassedOver();
    void importAppendsUnderTheLockAndReports();
    void importOnAFullDiskSaysSoAndKeepsTheBook();
    void aFileOfTwoPhonesIsReadCardByCard();
    void importReadsAFileWithAByteOrderMarkWhole();
    void aLargeImportGivesWhatCardByCardReadingGives();
    void aLargeFileUtf8AtFirstAndShiftJisLaterIsReadCardByCard();
    void exportWritesTheWholeBook();
    void anEntryWithoutANameStaysWithoutOne();
    void theSecondAddressLineAloneStaysSecond();
    void aDroppedVariationSelectorIsReported();
    void aCutLeavesNoBlanksAtTheEnd();
    void birthdays_data();
    void birthdays();
    void marksAfterTheirLetterAreComposed_data();
    void marksAfterTheirLetterAreComposed();
    void aLongAddressGoesOnToTheSecondLine_data();
    void aLongAddressGoesOnToTheSecondLine();
    void aMemoKeepsItsIndentation_data();
    void aMemoKeepsItsIndentation();
    void aBirthdayThatIsNoDateComesBack_data();
    void aBirthdayThatIsNoDateComesBack();
    void readingComesBackAsStored_data();
    void readingComesBackAsStored();
    void halfWidthReadingBecomesFullWidthKatakana_data();
    void halfWidthReadingBecomesFullWidthKatakana();
};

// The rows name lines that have to be in the card, not the whole card. The 3.0 row lists just some
// of them, chiefly those that 3.0 writes differently: SORT-STRING, the hyphens in the birthday and
// upper-case types.
void TestVCard::writesTheFieldsAsTheCommonAddressBooksReadThem_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("4.0")
        << int(VCardVersion::V40)
        << QStringList{
               QStringLiteral("VERSION:4.0"),
               QStringLiteral("FN:田中　一郎"),
               QStringLiteral("N;SORT-AS=\"タナカ,イチロウ\":田中;一郎;;;"),
               QStringLiteral("X-PHONETIC-LAST-NAME:タナカ"),
               QStringLiteral("X-PHONETIC-FIRST-NAME:イチロウ"),
               QStringLiteral("BDAY:19650312"),
               QStringLiteral("TEL;TYPE=home,voice:03-1234-5678"),
               QStringLiteral("TEL;TYPE=cell:090-1234-5678"),
               QStringLiteral("TEL;TYPE=home,fax:03-1234-5679"),
               QStringLiteral("TEL;TYPE=work,voice:045-111-2222"),
               QStringLiteral("TEL;TYPE=work,fax:045-111-2223"),
               QStringLiteral("ADR;TYPE=home:;;東京都千代田区丸の内1-2-3,丸の内ビル 5階\\; 501号\\, 奥;;;100-0005;"),
               QStringLiteral("ADR;TYPE=work:;;横浜市中区本町1-1,本町ビル;;;231-00;"),
               QStringLiteral("ORG:株式会社サンプル;営業部"),
               QStringLiteral("NOTE:ゴルフ仲間。\\n毎年ヴァイオリンの演奏会\\\\に来る"),
               QStringLiteral("CATEGORIES:友人,学校"),
               QStringLiteral("X-KIVORA-FIELD1;X-TITLE=携帯メール:ichiro@example.jp"),
               QStringLiteral("X-KIVORA-FIELD3;X-TITLE=ホームページ:https://example.jp/~ichiro"),
               QStringLiteral("X-KIVORA-FIELD5;X-TITLE=備考:〜メモ〜"),
           };
    QTest::addRow("3.0") << int(VCardVersion::V30)
                         << QStringList{
                                QStringLiteral("VERSION:3.0"),
                                QStringLiteral("N:田中;一郎;;;"),
                                QStringLiteral("SORT-STRING:タナカ イチロウ"),
                                QStringLiteral("BDAY:1965-03-12"),
                                QStringLiteral("TEL;TYPE=HOME,VOICE:03-1234-5678"),
                                QStringLiteral("TEL;TYPE=CELL:090-1234-5678"),
                                QStringLiteral("ADR;TYPE=WORK:;;横浜市中区本町1-1,本町ビル;;;231-00;"),
                            };
}

void TestVCard::writesTheFieldsAsTheCommonAddressBooksReadThem()
{
    QFETCH(int, version);
    QFETCH(QStringList, lines);
    const QByteArray card = AddressToVCard(fullRecord(), test::shippedVCardContext(), VCardVersion(version));
    QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:"));
    QVERIFY(card.endsWith("\r\nEND:VCARD\r\n"));
    // Long properties are folded at 75 octets, so the expected lines can be looked up as a whole
    // after unfolding alone.
    const QList<QByteArray> got = unfoldedLines(card);
    for (const QString &l : lines)
        QVERIFY2(got.contains(l.toUtf8()), qPrintable(l + QStringLiteral("\nin\n") + QString::fromUtf8(card)));
    // No UID for the file export: an entry has no identity of its own.
    QVERIFY(!card.contains("\r\nUID:"));
    // The optional last argument is written as UID for a caller that gives the entry an identity.
    QVERIFY(AddressToVCard(fullRecord(), test::shippedVCardContext(), VCardVersion(version), QStringLiteral("abc-1"))
                .contains("\r\nUID:abc-1\r\n"));
}

void TestVCard::foldsAtSeventyFiveOctetsWithoutSplittingACharacter()
{
    AddressRecord r;
    r.name = QStringLiteral("長い名前");
    // Three-octet characters after one ASCII letter: a cut at 75 octets
    // would fall inside a character.
    r.memo = QStringLiteral("a") + QString(70, QChar(u'あ'));
    r.groups = groupsText(1);
    const QByteArray card = AddressToVCard(r, test::shippedVCardContext());
    int continuations = 0;
    for (const QByteArray &l : card.split('\n')) {
        const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
        // The limit counts octets and leaves out the line end, so the CR is taken off first. The
        // space that opens a continuation line does count.
        QVERIFY2(line.size() <= 75, line.constData());
        if (line.startsWith(' ')) {
            ++continuations;
            // Byte 0 is the folding space, so byte 1 is the first of the content. Top bits 10 mark
            // a byte from inside a UTF-8 sequence, which must not begin a line.
            QVERIFY2((uchar(line[1]) & 0xC0) != 0x80, "a continuation starts inside a UTF-8 sequence");
        }
        // Bytes that are no valid UTF-8 would decode to a replacement character and encode to
        // something else, so the comparison fails for a line that holds part of a character.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line); // every physical line is whole UTF-8
    }
    // NOTE: takes 5 octets, the letter 1 and the 70 characters 210, together 216. Two lines of 75
    // cannot hold them, so at least two continuations are needed.
    QVERIFY(continuations >= 2);
    const std::optional<VCardEntry> back = AddressFromVCard(card, test::shippedVCardContext());
    QVERIFY(back);
    // In CP932 the memo takes 1 + 140 = 141 bytes, below the 175 given here, so it has to come
    // back whole.
    QCOMPARE(back->record.memo, truncateToCp932Bytes(r.memo, 175));
}

void TestVCard::roundTripThroughOurOwnReader_data()
{
    QTest::addColumn<int>("version");
    QTest::addRow("4.0") << int(VCardVersion::V40);
    QTest::addRow("3.0") << int(VCardVersion::V30);
}

void TestVCard::roundTripThroughOurOwnReader()
{
    QFETCH(int, version);
    const VCardContext context = test::shippedVCardContext();
    const AddressRecord r = fullRecord();
    const std::optional<VCardEntry> back = AddressFromVCard(AddressToVCard(r, context, VCardVersion(version)), context);
    QVERIFY(back);
    QCOMPARE(back->record.name, r.name);
    QCOMPARE(back->record.kana, r.kana);
    QCOMPARE(back->record.address2, r.address2);
    QCOMPARE(back->record.memo, r.memo);
    // Compares the two records over their full length, so a field without a check of its own above
    // is covered too. Decoding the bytes first makes a difference readable in the output.
    QCOMPARE(fromCp932(stored(back->record)), fromCp932(stored(r)));
    // The reader also reports what it had to cut, replace or skip. For a card of our own writer
    // that report has to be empty, or the user would be told of losses that did not happen.
    QVERIFY2(!back->report.changedAnything(), qPrintable(back->report.skipped.join(u',')));
    QVERIFY(!back->report.defaultGroup);

    // A reading without a space is the family name's alone and comes back whole.
    AddressRecord plain = r;
    // Without a space there is no way to tell a given name in the reading. The marks here are
    // separate half-width characters, which the way out joins to their letters and the way back
    // has to split again.
    plain.kana = QStringLiteral("ﾊﾞﾝﾄﾞｳﾊﾟﾝ");
    const std::optional<VCardEntry> again
        = AddressFromVCard(AddressToVCard(plain, context, VCardVersion(version)), context);
    QVERIFY(again);
    QCOMPARE(again->record.kana, plain.kana);
}

void TestVCard::independentParserReadsTheExport()
{
    QTemporaryDir dir;
    const VCardContext context = test::shippedVCardContext();
    AddressRecord second;
    second.name = QStringLiteral("Smith John");
    second.groups = groupsText(1);
    const QString path = dir.filePath(QStringLiteral("out.vcf"));
    // Two cards go into one file, the second with little more than a name, to show that the parser
    // finds the border between them.
    test::writeBytes(path, AddressBookToVCards({fullRecord(), second}, context, VCardVersion::V30));
    // python3-vobject, as a second client would read the file.
    const QString script = QStringLiteral(R"(
import sys, vobject
cards = list(vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))
c = cards[0]
print(len(cards))
print(c.fn.value)
print(c.n.value.family, c.n.value.given, sep='|')
print(c.contents['x-phonetic-last-name'][0].value, c.contents['x-phonetic-first-name'][0].value, sep='|')
print(c.bday.value)
print(sorted((','.join(t.params.get('TYPE', [])), t.value) for t in c.contents['tel']))
adr = [a for a in c.contents['adr'] if 'HOME' in a.params.get('TYPE', [])][0].value
print(adr.street, adr.code, sep='|')
print(c.note.value)
print(c.categories.value)
f = c.contents['x-kivora-field1'][0]
print(f.params['X-TITLE'][0], f.value, sep='|')
print(cards[1].fn.value)
)");
    const QStringList out = test::runPython(script, {path}).split(u'\n');
    QCOMPARE(out.value(0), QStringLiteral("2"));
    QCOMPARE(out.value(1), QStringLiteral("田中　一郎"));
    QCOMPARE(out.value(2), QStringLiteral("田中|一郎"));
    QCOMPARE(out.value(3), QStringLiteral("タナカ|イチロウ"));
    QCOMPARE(out.value(4), QStringLiteral("1965-03-12"));
    QCOMPARE(out.value(5), QStringLiteral("[('CELL', '090-1234-5678'), ('HOME,FAX', '03-1234-5679'), "
                                          "('HOME,VOICE', '03-1234-5678'), ('WORK,FAX', '045-111-2223'), "
                                          "('WORK,VOICE', '045-111-2222')]"));
    // The two address lines arrive as a list of two, so the comma between them was read as a
    // separator, while the escaped comma and semicolon stayed inside the second.
    QCOMPARE(out.value(6), QStringLiteral("['東京都千代田区丸の内1-2-3', '丸の内ビル 5階; 501号, 奥']|100-0005"));
    QCOMPARE(out.value(7), QStringLiteral("ゴルフ仲間。"));
    QCOMPARE(out.value(8), QStringLiteral("毎年ヴァイオリンの演奏会\\に来る"));
    QCOMPARE(out.value(9), QStringLiteral("['友人', '学校']"));
    QCOMPARE(out.value(10), QStringLiteral("携帯メール|ichiro@example.jp"));
    QCOMPARE(out.value(11), QStringLiteral("Smith John"));
}

// A row names a fixture file, the card in it counted from 0, the fields to compare and what the
// report must say. Fields that are not listed are not checked.
void TestVCard::readsCardsAsPhonesAndAddressBooksWriteThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("card");
    QTest::addColumn<QStringList>("fields"); // field index=value
    QTest::addColumn<QStringList>("cut");
    QTest::addColumn<QStringList>("skipped");

    // Packs a field and its value into one string, the field's number first, so that a row can
    // name any number of fields. The test splits it at the first equals sign.
    auto f = [](AddressField field, const QString &v) -> QString { return QString::number(int(field)) + u'=' + v; };
    QTest::addRow("vCard 2.1 of a Japanese phone, Shift-JIS quoted-printable")
        << QStringLiteral("vcard21_phone_sjis.vcf") << 0
        << QStringList{f(AddressField::name, QStringLiteral("田中　一郎")),
                       f(AddressField::kana, QStringLiteral("ﾀﾅｶ ｲﾁﾛｳ")),
                       f(AddressField::mobile, QStringLiteral("090-1234-5678")),
                       f(AddressField::tel, QStringLiteral("03-1234-5678")),
                       f(AddressField::officeFax, QStringLiteral("03-9999-0000")),
                       f(AddressField::address1, QStringLiteral("横浜市中区本町1-1")),
                       f(AddressField::zip, QStringLiteral("231-00")),
                       f(AddressField::memo, QStringLiteral("会議は毎週月曜日です。よろしくお願いします。")),
                       f(AddressField::birthday, QStringLiteral("65/03/12")),
                       f(AddressField::userField2, QStringLiteral("ichiro@example.jp")),
                       f(AddressField::groups, QStringLiteral("100000    "))}
        << QStringList() << QStringList();
    // This card names no charset for its text. It reads correctly because the test passes on the
    // charset found for the whole file.
    QTest::addRow("vCard 2.1 without a charset: the file's Shift-JIS")
        << QStringLiteral("vcard21_phone_sjis.vcf") << 1
        << QStringList{f(AddressField::name, QStringLiteral("鈴木　花子")),
                       f(AddressField::kana, QStringLiteral("ｽｽﾞｷ ﾊﾅｺ")),
                       f(AddressField::mobile, QStringLiteral("080-2222-3333"))}
        << QStringList() << QStringList();
    // The reading comes in hiragana and has to arrive as half-width katakana. In the expected
    // groups text the first six characters are the groups, and the 5 after them is the last digit
    // of the postal code.
    QTest::addRow("vCard 3.0 of an iPhone: phonetic names in hiragana, grouped ADR")
        << QStringLiteral("vcard30_iphone.vcf") << 0
        << QStringList{f(AddressField::name, QStringLiteral("山田 花子")),
                       f(AddressField::kana, QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ")),
                       f(AddressField::office, QStringLiteral("株式会社サンプル")),
                       f(AddressField::department, QStringLiteral("営業部")),
                       f(AddressField::mobile, QStringLiteral("080-1111-2222")),
                       f(AddressField::officeTel, QStringLiteral("03-5555-6666")),
                       f(AddressField::address1, QStringLiteral("東京都千代田区丸の内1-2-3")),
                       f(AddressField::address2, QString()),
                       // All seven digits, kept whole.
                       QStringLiteral("postal=1000005"), f(AddressField::birthday, QStringLiteral("90/04/01")),
                       f(AddressField::memo, QStringLiteral("メモ1行目\r\n2行目, 続き")),
                       f(AddressField::groups, QStringLiteral("0110005   "))}
        << QStringList() << QStringList{QStringLiteral("PHOTO")};
    // Nothing in this card was written for the fields here, so the row shows the limits: two
    // values are cut and named by their field, the birthday stays empty, and properties without a
    // place are listed as skipped.
    QTest::addRow("vCard 4.0 of RFC 6350's example")
        << QStringLiteral("vcard40_rfc6350.vcf") << 0
        << QStringList{f(AddressField::name, QStringLiteral("Simon Perreault")),
                       f(AddressField::office, QStringLiteral("Viagenie")),
                       // 17 bytes of the number, the rest cut and reported.
                       f(AddressField::officeTel, QStringLiteral("+1-418-656-9254;e")),
                       f(AddressField::mobile, QStringLiteral("+1-418-262-6501")),
                       f(AddressField::officeAddress1, QStringLiteral("2875 Laurier, Quebec, QC")),
                       f(AddressField::officeAddress2, QStringLiteral("Suite D2-630 Canada")),
                       f(AddressField::userField2, QStringLiteral("simon.perreault@viagenie.ca")),
                       f(AddressField::userField3, QStringLiteral("http://nomis80.org")),
                       f(AddressField::birthday, QString())}
        << QStringList{QStringLiteral("勤務先郵便番号"), QStringLiteral("勤務先電話")}
        << QStringList{QStringLiteral("BDAY"), QStringLiteral("ANNIVERSARY"), QStringLiteral("GENDER"),
                       QStringLiteral("LANG"), QStringLiteral("KEY")};
}

void TestVCard::readsCardsAsPhonesAndAddressBooksWriteThem()
{
    QFETCH(QString, file);
    QFETCH(int, card);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, cut);
    QFETCH(QStringList, skipped);
    const QByteArray bytes = test::fixture(file.toLatin1().constData());
    QList<QByteArrayView> cards;
    // Starts at -1, so the check for 0 below also shows that the call has set it.
    int broken = -1;
    // The function returns the number of whole cards, which has to be greater than the index used
    // below. The cards are views into the bytes, so the bytes must stay unchanged as long as the
    // cards are used.
    QVERIFY(ForEachVCard(
                bytes, [&](QByteArrayView c) { cards.append(c); }, &broken)
            > card);
    QCOMPARE(broken, 0);
    const std::optional<VCardEntry> e
        = AddressFromVCard(cards[card], test::shippedVCardContext(), DetectVCardCharset(bytes));
    QVERIFY(e);
    for (const QString &fv : fields) {
        // The seventh digit lies in the groups field and not in the postal one, so the whole code
        // can be read through postalCode but not through a single field.
        if (fv.startsWith(u"postal=")) {
            QCOMPARE(e->record.postalCode(PostalCodeField::home), fv.section(u'=', 1));
            continue;
        }
        const AddressField field = AddressField(fv.section(u'=', 0, 0).toInt());
        // Takes everything after the first equals sign, so a value may contain further ones.
        QCOMPARE(e->record.field(field), fv.section(u'=', 1));
    }
    // The cut fields have to match exactly, in number and order. The skipped properties below need
    // just be contained, so a card may have others as well.
    QCOMPARE(e->report.cutFields, cut);
    for (const QString &s : skipped)
        QVERIFY2(e->report.skipped.contains(s),
                 qPrintable(s + QStringLiteral(" not in ") + e->report.skipped.join(u',')));
}

void TestVCard::reportsWhatWasCutAndWhatShiftJisCannotHold()
{
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\n"
                            "FN:寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る所に住む所\r\n"
                            "NOTE:😀 Grüße 𠮷野家 〜 €\r\n"
                            "CATEGORIES:家族,ゴルフ\r\n"
                            "END:VCARD\r\n";
    const std::optional<VCardEntry> e = AddressFromVCard(card, test::shippedVCardContext());
    QVERIFY(e);
    // Cut at a character boundary: 20 double-byte characters fill the 40 bytes.
    QCOMPARE(e->record.name, QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水"));
    QCOMPARE(e->report.cutFields, QStringList{QStringLiteral("名前")});
    // 〜 has its Windows twin and is no loss.
    QCOMPARE(e->report.unencodable, QStringLiteral("😀üß𠮷€"));
    QCOMPARE(e->report.unknownCategories, QStringList{QStringLiteral("ゴルフ")});
    // 家族 is known and sets the first group. The unknown category is reported and sets none, and
    // since one group was found the default is not used.
    QCOMPARE(e->record.groups, groupsText(1));
    QVERIFY(!e->report.defaultGroup);
}

void TestVCard::badInput_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("skipped");

    // Unfolding takes away the line end and exactly one blank, space or tab, so the three parts
    // join without a gap.
    QTest::addRow("folded lines, a tab as well as a space")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:山\r\n 田\r\n\t太郎\r\nEND:VCARD\r\n") << true
        << QStringLiteral("山田太郎") << QString();
    QTest::addRow("a card without END") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:途中まで\r\n") << false
                                        << QString() << QString();
    QTest::addRow("no card at all") << QByteArray("hello\r\n") << false << QString() << QString();
    QTest::addRow("unknown properties are passed over")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nX-FOO;X-BAR=1:zzz\r\nFN:名前\r\nIMPP:xmpp:a@b\r\nEND:VCARD\r\n")
        << true << QStringLiteral("名前") << QStringLiteral("IMPP");
    // The name is read even though its charset is unknown, and the report names the parameter, so
    // the user learns that the text may have been read wrongly.
    QTest::addRow("a charset that is neither UTF-8 nor Shift-JIS and that nobody knows")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=X-NOSUCH-CHARSET:Name;Given\r\nEND:VCARD\r\n") << true
        << QStringLiteral("Name Given") << QStringLiteral("CHARSET=X-NOSUCH-CHARSET");
    // The byte FC is ü in ISO-8859-1 and no valid text in UTF-8, so the name comes out right only
    // if the charset parameter is obeyed.
    QTest::addRow("a charset the system knows: ISO-8859-1") << QByteArray(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Hans\r\nEND:VCARD\r\n")
                                                            << true << QStringLiteral("Müller Hans") << QString();
    QTest::addRow("LF line ends and lower-case names")
        << QByteArray("begin:vcard\nversion:3.0\nfn:小林\nend:vcard\n") << true << QStringLiteral("小林") << QString();
    // An equals sign at the end of a quoted-printable line means that the value goes on in the
    // next one. Here that is END:VCARD, which must not be taken into the name.
    QTest::addRow("a quoted-printable value that ends in a lone =")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n") << true
        << QStringLiteral("abc") << QString();
}

void TestVCard::badInput()
{
    QFETCH(QByteArray, card);
    QFETCH(bool, read);
    QFETCH(QString, name);
    QFETCH(QString, skipped);
    QString error;
    const std::optional<VCardEntry> e = AddressFromVCard(card, test::shippedVCardContext(), VCardCharset::Utf8, &error);
    QCOMPARE(bool(e), read);
    if (!read) {
        // A card that cannot be read gives no entry and an error text. The checks after this need
        // an entry, so the test ends here.
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(e->record.name, name);
    if (!skipped.isEmpty())
        QVERIFY2(e->report.skipped.contains(skipped), qPrintable(e->report.skipped.join(u',')));
    // None of the readable cards names a category. An entry in no group would be hidden by every
    // filter, so the reader puts it into the first group and says so in the report.
    QVERIFY(e->report.defaultGroup);
    QCOMPARE(e->record.groups, groupsText(1));
}

void TestVCard::aLargePhotoIsPassedOver()
{
    // A 10 MB photo, folded as RFC 6350 asks, between the fields of a card;
    // a second card follows.
    QByteArray file("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:写真の人\r\nPHOTO:data:image/jpeg;base64,");
    const QByteArray chunk(73, 'A');
    file.reserve(11 << 20);
    // Each round adds 73 octets, a line end and the space that opens the next line, until the file
    // has 10 MB. The space after the last round belongs to the AAAA appended below.
    while (file.size() < (10 << 20))
        file += chunk + "\r\n ";
    file += "AAAA\r\nTEL;TYPE=cell:090-0000-1111\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:次の人\r\nEND:"
            "VCARD\r\n";
    QList<QByteArrayView> cards;
    QCOMPARE(ForEachVCard(file, [&](QByteArrayView c) { cards.append(c); }), 2);
    // The card is a view into the file, not a copy of it.
    QVERIFY(cards[0].data() == file.constData());
    const std::optional<VCardEntry> e = AddressFromVCard(cards[0], test::shippedVCardContext());
    QVERIFY(e);
    QCOMPARE(e->record.name, QStringLiteral("写真の人"));
    QCOMPARE(e->record.mobile, QStringLiteral("090-0000-1111"));
    // The photo is listed once by its name. The number that follows it in the card was read, so
    // skipping ended at the right line.
    QCOMPARE(e->report.skipped, QStringList{QStringLiteral("PHOTO")});
    QCOMPARE(AddressFromVCard(cards[1], test::shippedVCardContext())->record.name, QStringLiteral("次の人"));

    // A huge value under a name nobody knows is passed over as well.
    QByteArray odd("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:x\r\nX-EMBEDDED:");
    // One megabyte in a single unfolded line, so the reader cannot rely on lines being short.
    odd += QByteArray(1 << 20, 'B') + "\r\nEND:VCARD\r\n";
    QVERIFY(AddressFromVCard(odd, test::shippedVCardContext()));
}

void TestVCard::importAppendsUnderTheLockAndReports()
{
    QTemporaryDir dir;
    const AddressStore store(dir.path());
    AddressRecord existing;
    existing.name = QStringLiteral("前からの人");
    existing.groups = groupsText(1);
    QVERIFY(store.AppendRecord(existing));
    const QByteArray before = test::readBytes(store.filePath());

    const QString path = dir.filePath(QStringLiteral("in.vcf"));
    // The fixture has two whole cards. The third has no END, so it is counted as broken and not
    // added, and it does not keep the other two out.
    test::writeBytes(path, test::fixture("vcard21_phone_sjis.vcf") + "BEGIN:VCARD\r\nVERSION:2.1\r\nN:cut;off\r\n");
    VCardImportSummary summary;
    QString error;
    // No charset is given, so the import has to find it from the bytes and report its choice in
    // the summary.
    QVERIFY2(ImportVCardFile(dir.path(), path, test::shippedVCardContext(), std::nullopt, &summary, &error),
             qPrintable(error));
    QCOMPARE(summary.charset, VCardCharset::ShiftJis);
    QCOMPARE(summary.added, 2);
    QCOMPARE(summary.broken, 1);
    // The two new entries follow the one already there, which keeps its number 1. Numbers are used
    // to address entries, so an import may not shift them.
    QCOMPARE(store.RecordCount(), 3);
    QCOMPARE(store.ReadRecord(1)->name, existing.name);
    QCOMPARE(store.ReadRecord(2)->name, QStringLiteral("田中　一郎"));
    QCOMPARE(store.ReadRecord(3)->kana, QStringLiteral("ｽｽﾞｷ ﾊﾅｺ"));
    // The backup of the book as it was, as the CSV import makes.
    QCOMPARE(test::readBytes(dir.filePath(QStringLiteral("KVADR.BAK"))), before);
    const QString message = summary.message();
    QVERIFY2(message.contains(QStringLiteral("2 件")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("終わりのない vCard 1 件")), qPrintable(message));

    // Nothing to read: an error, and the book untouched.
    const QString empty = dir.filePath(QStringLiteral("empty.vcf"));
    test::writeBytes(empty, "not a card\r\n");
    // A file without a card is an error and not an import of nothing, so the user is told. The
    // count below shows that the book stays as it was.
    QVERIFY(!ImportVCardFile(dir.path(), empty, test::shippedVCardContext(), std::nullopt, &summary, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(store.RecordCount(), 3);
    // A missing data directory: an error, nothing written anywhere.
    QVERIFY(!ImportVCardFile(dir.filePath(QStringLiteral("gone")), path, test::shippedVCardContext(), std::nullopt,
                             &summary, &error));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("gone"))));
}

void TestVCard::aFileOfTwoPhonesIsReadCardByCard()
{
    // An iPhone's cards (UTF-8) and a Japanese phone's (Shift-JIS) in one
    // file: the whole was read as Shift-JIS, and the iPhone's names came
    // out as 螻ｱ逕ｰ without a word.
    QTemporaryDir dir;
    const AddressStore store(dir.path());
    const QString path = dir.filePath(QStringLiteral("both.vcf"));
    test::writeBytes(path, test::fixture("vcard30_iphone.vcf") + test::fixture("vcard21_phone_sjis.vcf"));
    VCardImportSummary summary;
    QString error;
    QVERIFY2(ImportVCardFile(dir.path(), path, test::shippedVCardContext(), std::nullopt, &summary, &error),
             qPrintable(error));
    // One card of the iPhone and two of the phone. The names below come out right for both, which
    // takes a charset chosen for each card.
    QCOMPARE(summary.added, 3);
    QCOMPARE(store.ReadRecord(1)->name, QStringLiteral("山田 花子"));
    QCOMPARE(store.ReadRecord(1)->address1, QStringLiteral("東京都千代田区丸の内1-2-3"));
    QCOMPARE(store.ReadRecord(2)->name, QStringLiteral("田中　一郎"));
    QCOMPARE(store.ReadRecord(3)->kana, QStringLiteral("ｽｽﾞｷ ﾊﾅｺ"));
    QVERIFY(summary.unencodable.isEmpty());
    QVERIFY2(summary.message().contains(QStringLiteral("UTF-8")), qPrintable(summary.message()));

    // A charset the user names holds for every card.
    QTemporaryDir named;
    // With the charset given there is no guess. The UTF-8 name is therefore read as Shift-JIS and
    // comes out different, while the phone's cards are still right.
    QVERIFY(ImportVCardFile(named.path(), path, test::shippedVCardContext(), VCardCharset::ShiftJis, &summary, &error));
    QVERIFY(AddressStore(named.path()).ReadRecord(1)->name != QStringLiteral("山田 花子"));
    QCOMPARE(AddressStore(named.path()).ReadRecord(2)->name, QStringLiteral("田中　一郎"));
}

void TestVCard::importOnAFullDiskSaysSoAndKeepsTheBook()
{
    test::FullDisk disk;
    QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
    const AddressStore store(disk.path());
    QVERIFY(store.AppendRecords({fullRecord(), fullRecord()}));
    const QByteArray before = test::readBytes(store.filePath());
    const QString path = disk.file(QStringLiteral("in.vcf"));
    // The file to import has to be written before the disk is filled, or there would be nothing
    // left to read.
    test::writeBytes(path, test::fixture("vcard30_iphone.vcf"));

    QVERIFY(disk.fill());
    VCardImportSummary summary;
    QString error;
    // The result is kept and checked after the disk is released. A failing check leaves the test
    // at once, and the space would then still be taken.
    const bool ok = ImportVCardFile(disk.path(), path, test::shippedVCardContext(), std::nullopt, &summary, &error);
    disk.release();
    QVERIFY(!ok);
    // What failed, and that nothing was added, in words the user reads.
    QVERIFY2(error.contains(QStringLiteral("追加していません")), qPrintable(error));
    QCOMPARE(test::readBytes(store.filePath()), before);
    // The backup has no room either. A part of one must not stay behind, since it would look like
    // a good copy of the book.
    QVERIFY(!QFile::exists(disk.file(QStringLiteral("KVADR.BAK"))));
}

void TestVCard::importReadsAFileWithAByteOrderMarkWhole()
{
    // Address books on Windows write UTF-8 with a mark before BEGIN:VCARD.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("marked.vcf"));
    // The literal is split after the mark because B and E are hexadecimal digits: written in one
    // piece they would be read as part of the last escape.
    test::writeBytes(path, "\xEF\xBB\xBF"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:最初の人\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:二番目の人\r\nEND:VCARD\r\n");
    VCardImportSummary summary;
    QString error;
    QVERIFY2(ImportVCardFile(dir.path(), path, test::shippedVCardContext(), std::nullopt, &summary, &error),
             qPrintable(error));
    QCOMPARE(summary.added, 2);
    QCOMPARE(summary.broken, 0);
    const AddressStore store(dir.path());
    QCOMPARE(store.ReadRecord(1)->name, QStringLiteral("最初の人"));
    // An empty callback is allowed and just counts the cards. Two shows that the mark does not
    // hide the first BEGIN.
    QCOMPARE(ForEachVCard(test::readBytes(path), {}), 2);
}

void TestVCard::aLargeImportGivesWhatCardByCardReadingGives()
{
    // Several megabytes of cards, every kind of line end, folded and
    // quoted-printable values, cards cut off by the next BEGIN or with text
    // between them: the import (which reads a large file in stretches)
    // appends exactly the entries that reading the cards one by one gives,
    // in file order, and counts the same cut-off cards.
    const QByteArray phone = test::fixture("vcard21_phone_sjis.vcf");
    const QByteArray iphone = test::fixture("vcard30_iphone.vcf");
    QByteArray file;
    int expectedBroken = 0;
    // Goes on until the file has more than 4 MB. The different remainders make the kinds of card
    // meet in changing combinations, and the memo's changing length moves the borders between
    // cards, so that they fall at many offsets.
    for (int i = 0; file.size() < (4 << 20); ++i) {
        QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:人" + QByteArray::number(i) + "\r\nNOTE:長いメモ"
                          + QByteArray(i % 200, 'x') + "\r\n 折り返し\r\nTEL;TYPE=cell:090-" + QByteArray::number(i)
                          + "\r\n";
        if (i % 3 == 1)
            card += "IMPP:xmpp:a" + QByteArray::number(i) + "@example.jp\r\n";
        // Card 4000 is the first with this property, so its name has to reach the summary from a
        // part of the file read later than the others.
        if (i % 4001 == 4000)
            card += "LANG:ja\r\n"; // met first far into the file
        if (i % 7 == 3) {
            ++expectedBroken; // the next BEGIN cuts it off
        } else {
            card += "END:VCARD\r\n";
        }
        // Changes this card alone to lone LF ends. The text between cards and the fixtures added
        // after it keep CR LF or their own, so one file mixes both kinds.
        if (i % 5 == 0)
            card.replace("\r\n", "\n");
        if (i % 11 == 0)
            card += "text between cards\r\n";
        file += card;
        if (i % 13 == 0)
            file += phone;
        if (i % 17 == 0)
            file += iphone;
    }
    QList<QByteArrayView> cards;
    int broken = -1;
    ForEachVCard(
        file, [&](QByteArrayView c) { cards.append(c); }, &broken);
    QCOMPARE(broken, expectedBroken);
    // Found once for the whole file and given to both ways of reading, so a difference in the
    // result cannot come from two different guesses.
    const VCardCharset charset = DetectVCardCharset(file);
    QByteArray expected;
    QStringList expectedSkipped;
    for (QByteArrayView c : cards) {
        const std::optional<VCardEntry> e = AddressFromVCard(c, test::shippedVCardContext(), charset);
        expected += e->recordBytes;
        // Collects each property name once, in the order first met, as the summary is expected to
        // do.
        for (const QString &k : e->report.skipped) {
            if (!expectedSkipped.contains(k))
                expectedSkipped += k;
        }
    }
    // IMPP, LANG and PHOTO. The number also shows that the file grew far enough to contain the
    // late LANG card, without which the test would prove less than it seems to.
    QCOMPARE(expectedSkipped.size(), 3);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.vcf"));
    test::writeBytes(path, file);
    VCardImportSummary summary;
    QString error;
    QVERIFY2(ImportVCardFile(dir.path(), path, test::shippedVCardContext(), charset, &summary, &error),
             qPrintable(error));
    QCOMPARE(summary.added, int(cards.size()));
    QCOMPARE(summary.broken, expectedBroken);
    // The size is compared first, since a wrong number of entries is easier to see there than in a
    // plain mismatch of the bytes.
    const QByteArray written = test::readBytes(dir.filePath(QStringLiteral("KVADR.DAT")));
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
    // The findings of every stretch, once each, in the order met.
    QCOMPARE(summary.skipped, expectedSkipped);
}

void TestVCard::aLargeFileUtf8AtFirstAndShiftJisLaterIsReadCardByCard()
{
    // Megabytes of cards in UTF-8, then cards of a phone in Shift-JIS: the
    // file as a whole is no UTF-8, read while the guess runs as UTF-8 and
    // then again card by card, each card as its own bytes are: the first
    // ones as UTF-8, the phone's as Shift-JIS (not as UTF-8, as the reading
    // meanwhile took them).
    QByteArray file;
    // More than 3 MB of valid UTF-8 come first, so a guess based on the beginning alone would be
    // wrong for the file.
    for (int i = 0; file.size() < (3 << 20); ++i)
        file += "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:山田 太郎" + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
    file += test::fixture("vcard21_phone_sjis.vcf");
    QCOMPARE(DetectVCardCharset(file), VCardCharset::ShiftJis);
    QByteArray expected;
    // The expected records come from each card's own bytes, here UTF-8 for the long first part and
    // Shift-JIS for the phone's cards.
    ForEachVCard(file, [&](QByteArrayView c) {
        expected += AddressFromVCard(c, test::shippedVCardContext(), DetectVCardCharset(c))->recordBytes;
    });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mixed.vcf"));
    test::writeBytes(path, file);
    VCardImportSummary summary;
    QString error;
    QVERIFY2(ImportVCardFile(dir.path(), path, test::shippedVCardContext(), std::nullopt, &summary, &error),
             qPrintable(error));
    // The summary keeps the charset found for the whole file, and the flag beside it tells that
    // some cards were read as UTF-8 nevertheless.
    QCOMPARE(summary.charset, VCardCharset::ShiftJis);
    QVERIFY(summary.utf8Cards);
    const QByteArray written = test::readBytes(dir.filePath(QStringLiteral("KVADR.DAT")));
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
    const AddressStore store(dir.path());
    QCOMPARE(store.ReadRecord(1)->name, QStringLiteral("山田 太郎0"));
    // Record numbers count from 1 and the book was empty, so the number of added entries is also
    // the number of the last one.
    QCOMPARE(store.ReadRecord(summary.added)->kana, QStringLiteral("ｽｽﾞｷ ﾊﾅｺ"));
}

void TestVCard::exportWritesTheWholeBook()
{
    QTemporaryDir dir;
    const AddressStore store(dir.path());
    QVERIFY(store.AppendRecord(fullRecord()));
    AddressRecord second;
    second.name = QStringLiteral("二人目");
    second.groups = groupsText(4);
    QVERIFY(store.AppendRecord(second));
    const QString path = dir.filePath(QStringLiteral("book.vcf"));
    int n = 0;
    QString error;
    QVERIFY2(ExportVCardFile(dir.path(), path, test::shippedVCardContext(), VCardVersion::V40, &n, &error),
             qPrintable(error));
    QCOMPARE(n, 2);
    const QByteArray out = test::readBytes(path);
    QCOMPARE(out.count("BEGIN:VCARD\r\n"), 2);
    // The file holds personal data, so it must not be readable for the group or for others,
    // whatever the folder allows.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // Imported again into an empty book: the same entries.
    QTemporaryDir other;
    VCardImportSummary summary;
    QVERIFY(ImportVCardFile(other.path(), path, test::shippedVCardContext(), std::nullopt, &summary, &error));
    const AddressStore copy(other.path());
    QCOMPARE(copy.RecordCount(), 2);
    // Compares the stored bytes, which is stricter than comparing fields: padding and the digit
    // beside the groups have to come back too.
    QCOMPARE(copy.ReadRecordBytes(1), store.ReadRecordBytes(1));
    QCOMPARE(copy.ReadRecordBytes(2), store.ReadRecordBytes(2));

    // A folder that does not exist: an error, no file.
    QVERIFY(!ExportVCardFile(dir.path(), dir.filePath(QStringLiteral("no/such/book.vcf")), test::shippedVCardContext(),
                             VCardVersion::V40, &n, &error));
    QVERIFY(!error.isEmpty());
}

void TestVCard::aCutLeavesNoBlanksAtTheEnd()
{
    // The field was cut inside a run of tabs: the record kept them at its
    // end, and the entry's own card (which trims its values) lost them.
    const VCardContext context = test::shippedVCardContext();
    const QByteArray card
        = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:x\r\nX-KIVORA-FIELD1:abc" + QByteArray(60, '\t') + "def\r\nEND:VCARD\r\n";
    const std::optional<VCardEntry> e = AddressFromVCard(card, context);
    QVERIFY(e);
    // The cut falls inside the tabs, and those left in front of it are dropped, so just the
    // letters remain. The def behind them is lost, which the report counts as one cut field.
    QCOMPARE(e->record.userField1, QStringLiteral("abc"));
    QCOMPARE(e->report.cutFields.size(), 1);
    // Makes the second card from the stored bytes and not from the record in memory, as an export
    // of the saved book would.
    const std::optional<VCardEntry> back
        = AddressFromVCard(AddressToVCard(AddressRecord::fromBytes(e->recordBytes), context), context);
    QVERIFY(back);
    QCOMPARE(back->recordBytes, e->recordBytes);
}

void TestVCard::aDroppedVariationSelectorIsReported()
{
    // CP932 has the sign but not its emoji form: the record keeps the sign
    // alone, and the report says what changed.
    const std::optional<VCardEntry> e = AddressFromVCard(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:山田\u2642\uFE0F\r\nEND:VCARD\r\n").toUtf8(),
        test::shippedVCardContext());
    QVERIFY(e);
    // Reads the name from the record's bytes, since these are what the book will hold. The
    // trimming takes off the field's padding.
    QCOMPARE(fromCp932(addressFieldBytes(e->recordBytes, AddressField::name)).trimmed(), QStringLiteral("山田♂"));
    QVERIFY(!e->report.unencodable.isEmpty());
    QVERIFY(e->report.changedAnything());
}

void TestVCard::theSecondAddressLineAloneStaysSecond()
{
    const VCardContext context = test::shippedVCardContext();
    AddressRecord r = fullRecord();
    r.address1.clear();
    r.officeAddress1.clear();
    // The comma belongs to the text. The card also uses commas to divide the two address lines, so
    // it has to come back as part of the second line and not as a border.
    r.officeAddress2 = QStringLiteral("Tower B, 5F");
    for (VCardVersion version : {VCardVersion::V40, VCardVersion::V30}) {
        const std::optional<VCardEntry> back = AddressFromVCard(AddressToVCard(r, context, version), context);
        QVERIFY(back);
        // The empty first line needs its place in the card. If the writer left it out, the second
        // line would be read as the first.
        QCOMPARE(back->record.address1, QString());
        QCOMPARE(back->record.address2, r.address2);
        QCOMPARE(back->record.officeAddress1, QString());
        QCOMPARE(back->record.officeAddress2, r.officeAddress2);
    }
}

void TestVCard::birthdays_data()
{
    QTest::addColumn<QByteArray>("bday");
    QTest::addColumn<QString>("stored");
    QTest::addRow("4.0") << QByteArray("19650312") << QStringLiteral("65/03/12");
    // The time is dropped. The day exists only because 1996 is a leap year, so the year has to be
    // known before the day is checked.
    QTest::addRow("3.0 with a time") << QByteArray("1996-02-29T00:00:00Z") << QStringLiteral("96/02/29");
    QTest::addRow("without a year") << QByteArray("--0312") << QString();
    // An iPhone writes a birthday without a year as one in 1604: stored as
    // 04/03/09 it made a baby of the person.
    QTest::addRow("an iPhone's birthday without a year")
        << QByteArray(";X-APPLE-OMIT-YEAR=1604:1604-03-09") << QString();
    // Two digits are stored for the year, so 1899 would be kept as 99 and read as 1999. Years
    // before 1900 are left out and reported instead.
    QTest::addRow("a year before 1900") << QByteArray("1899-12-31") << QString();
    QTest::addRow("the first day of 1900") << QByteArray("19000101") << QStringLiteral("00/01/01");
    // The part that is no number once read as the year -1, a leap year to
    // QDate: stored as 99/02/29, it was lost on the next export.
    QTest::addRow("a year that is no number") << QByteArray("x996-02-29") << QString();
    QTest::addRow("a month that is no number") << QByteArray("1996-x2-09") << QString();
}

void TestVCard::birthdays()
{
    QFETCH(QByteArray, bday);
    QFETCH(QString, stored);
    const std::optional<VCardEntry> e
        = AddressFromVCard(QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:x\r\nBDAY"
                                      + QByteArray(bday.startsWith(';') ? "" : ":") + bday + "\r\nEND:VCARD\r\n"),
                           test::shippedVCardContext());
    QVERIFY(e);
    QCOMPARE(e->record.birthday, stored);
    // The birthday is either stored or named as skipped, never both and never neither, so no date
    // disappears without a word.
    QCOMPARE(e->report.skipped.contains(QStringLiteral("BDAY")), stored.isEmpty());
}

void TestVCard::marksAfterTheirLetterAreComposed_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("unencodable");
    // Text from a Mac can keep the voiced mark apart from its kana: it
    // became "か?" though Shift-JIS has が.
    QTest::addRow("a voiced mark") << QString::fromUtf16(u"か\u3099き\u3099") << QStringLiteral("がぎ") << QString();
    QTest::addRow("a semi-voiced mark") << QString::fromUtf16(u"ハ\u309Aーティー") << QStringLiteral("パーティー")
                                        << QString();
    // Letter and accent are joined before the conversion, so one question mark is stored instead
    // of a letter and a stray mark, and the report names é as a whole.
    QTest::addRow("an accent Shift-JIS lacks either way")
        << QString::fromUtf16(u"Cafe\u0301") << QStringLiteral("Caf?") << QString::fromUtf16(u"é");
    // The voiced mark composes with full-width kana and not with the half-width letter. It stays a
    // character of its own, is replaced, and is reported by itself.
    QTest::addRow("a mark with no letter of its own stays")
        << QString::fromUtf16(u"ｶ\u3099") << QStringLiteral("ｶ?") << QString::fromUtf16(u"\u3099");
}

void TestVCard::marksAfterTheirLetterAreComposed()
{
    QFETCH(QString, note);
    QFETCH(QString, stored);
    QFETCH(QString, unencodable);
    const std::optional<VCardEntry> e = AddressFromVCard(
        QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:x\r\nNOTE:" + note.toUtf8() + "\r\nEND:VCARD\r\n"),
        test::shippedVCardContext());
    QVERIFY(e);
    // The memo goes to CP932 and back before the comparison, because the question marks appear in
    // the conversion to the stored bytes.
    QCOMPARE(fromCp932(toCp932(e->record.memo)), stored);
    QCOMPARE(e->report.unencodable, unencodable);
}

void TestVCard::aLongAddressGoesOnToTheSecondLine_data()
{
    QTest::addColumn<QByteArray>("adr");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<QString>("line2");
    QTest::addColumn<QStringList>("cut");
    // A phone writes the whole address as the street: its end was cut off
    // the first line while the second stayed empty.
    QTest::addRow("the street alone, with a blank")
        << QByteArray(";;大阪府大阪市北区梅田1丁目2番3号 梅田スカイマンション1205号室;;;;")
        << QStringLiteral("大阪府大阪市北区梅田1丁目2番3号") << QStringLiteral("梅田スカイマンション1205号室")
        << QStringList();
    // There is no blank to break at, so the first line is filled with 20 double-byte characters,
    // its full 40 bytes, and the rest follows on the second.
    QTest::addRow("the street alone, without a blank")
        << QByteArray(";;大阪府大阪市北区梅田一丁目二番三号梅田スカイマンション;;;;")
        << QStringLiteral("大阪府大阪市北区梅田一丁目二番三号梅田ス") << QStringLiteral("カイマンション")
        << QStringList();
    // Too long in Latin, the region once went in front of the city.
    QTest::addRow("a Latin address") << QByteArray(";;1600 Amphitheatre Parkway Building 40;Mountain View;CA;;;")
                                     << QStringLiteral("1600 Amphitheatre Parkway Building 40")
                                     << QStringLiteral("Mountain View, CA") << QStringList();
    // Fifty characters take 100 bytes and the two lines hold 80. The last ten are lost, and the
    // report names the second line alone, since the first merely went on.
    QTest::addRow("too long for both lines")
        << QByteArray(";;") + QString(50, u'あ').toUtf8() + QByteArray(";;;;") << QString(20, u'あ')
        << QString(20, u'あ') << QStringList{QStringLiteral("住所2")};
    // The street takes 25 bytes and has no need of the second line, which stays empty.
    QTest::addRow("what fits stays on one line")
        << QByteArray(";;東京都千代田区丸の内1-2-3;;;;") << QStringLiteral("東京都千代田区丸の内1-2-3") << QString()
        << QStringList();
}

void TestVCard::aLongAddressGoesOnToTheSecondLine()
{
    QFETCH(QByteArray, adr);
    QFETCH(QString, line1);
    QFETCH(QString, line2);
    QFETCH(QStringList, cut);
    // The ADR value is put in as raw bytes, so the rows choose the components themselves. The home
    // type leads to the two home address lines checked below.
    const std::optional<VCardEntry> e = AddressFromVCard(
        QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nADR;TYPE=HOME:" + adr + "\r\nEND:VCARD\r\n"),
        test::shippedVCardContext());
    QVERIFY(e);
    QCOMPARE(e->record.address1, line1);
    QCOMPARE(e->record.address2, line2);
    QCOMPARE(e->report.cutFields, cut);
}

void TestVCard::aMemoKeepsItsIndentation_data()
{
    QTest::addColumn<int>("version");
    QTest::addRow("4.0") << int(VCardVersion::V40);
    QTest::addRow("3.0") << int(VCardVersion::V30);
}

void TestVCard::aMemoKeepsItsIndentation()
{
    // The blanks that began the memo were lost on the way to a new book.
    QFETCH(int, version);
    const VCardContext context = test::shippedVCardContext();
    AddressRecord r = fullRecord();
    // Spaces at the very start, spaces after a line break and a tab: the reader may trim none of
    // these, although it does trim the end of a value.
    r.memo = QStringLiteral("  ・一つ目\r\n  ・二つ目\r\n\t終わり");
    const std::optional<VCardEntry> back = AddressFromVCard(AddressToVCard(r, context, VCardVersion(version)), context);
    QVERIFY(back);
    QCOMPARE(back->record.memo, r.memo);
    // Trailing blanks are no part of a field.
    const std::optional<VCardEntry> other = AddressFromVCard(
        QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nNOTE:メモ \\n \r\nEND:VCARD\r\n"), context);
    QVERIFY(other);
    QCOMPARE(other->record.memo, QStringLiteral("メモ"));
}

void TestVCard::aBirthdayThatIsNoDateComesBack_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("birthday");
    // Four texts for each of two versions make eight rows. The version's name goes into the row's
    // name through the format, which keeps the names distinct.
    for (const auto &[name, version] : {std::pair{"4.0", VCardVersion::V40}, std::pair{"3.0", VCardVersion::V30}}) {
        // Typed and left without Enter, the field keeps any text; an export
        // that wrote no birthday for it lost it on the way to a new book.
        QTest::addRow("%s: a month alone", name) << int(version) << QStringLiteral("3月頃");
        QTest::addRow("%s: a word", name) << int(version) << QStringLiteral("不明");
        QTest::addRow("%s: a date before 1900", name) << int(version) << QStringLiteral("1850/1/1");
        // Both characters separate values in a card, so this text comes back whole only if they
        // are escaped on the way out and restored on the way in.
        QTest::addRow("%s: a comma and a semicolon", name) << int(version) << QStringLiteral("5,6;7");
    }
}

void TestVCard::aBirthdayThatIsNoDateComesBack()
{
    QFETCH(int, version);
    QFETCH(QString, birthday);
    const VCardContext context = test::shippedVCardContext();
    AddressRecord r = fullRecord();
    r.birthday = birthday;
    const QByteArray card = AddressToVCard(r, context, VCardVersion(version));
    const std::optional<VCardEntry> back = AddressFromVCard(card, context);
    QVERIFY(back);
    QCOMPARE(back->record.birthday, birthday);
    // The whole record is compared, so the odd birthday may not end up in another field or disturb
    // one.
    QCOMPARE(fromCp932(stored(back->record)), fromCp932(stored(r)));
    QVERIFY2(!back->report.changedAnything(), card.constData());
}

void TestVCard::anEntryWithoutANameStaysWithoutOne()
{
    // The card of a workplace alone carries its name as FN, since a card
    // must have one; read back, the entry still has no person's name.
    const VCardContext context = test::shippedVCardContext();
    AddressRecord r = fullRecord();
    r.name.clear();
    for (VCardVersion version : {VCardVersion::V40, VCardVersion::V30}) {
        const QByteArray card = AddressToVCard(r, context, version);
        // The workplace stands in for the missing name. The reader has to recognise this and leave
        // the name empty, or the company would become a person when the book is imported again.
        QVERIFY(card.contains("FN:株式会社サンプル\r\n"));
        const std::optional<VCardEntry> back = AddressFromVCard(card, context);
        QVERIFY(back);
        QCOMPARE(back->record.name, QString());
        QCOMPARE(back->record.office, r.office);
        QCOMPARE(back->recordBytes, r.toBytes());
    }
    // Another program's card of a person who works there keeps its name.
    const std::optional<VCardEntry> person = AddressFromVCard(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:株式会社サンプル\r\nN:田中;一郎;;;\r\nORG:株式会社サンプル\r\nEND:VCARD\r\n",
        context);
    QVERIFY(person);
    // FN and ORG are equal here as well, but the card also has an N with a person's name. An equal
    // FN alone is therefore no reason to clear the name.
    QCOMPARE(person->record.name, QStringLiteral("株式会社サンプル"));
}

void TestVCard::readingComesBackAsStored_data()
{
    QTest::addColumn<QString>("kana");
    QTest::addRow("a middle dot between a foreign given and family name") << QStringLiteral("ｼﾞｮﾝ･ｽﾐｽ");
    // Neither letter has a voiced form, so each mark stays a character of its own on the way out
    // and must be found again as one on the way back.
    QTest::addRow("a voiced mark that voices nothing") << QStringLiteral("ｱﾞｲﾟ");
    QTest::addRow("brackets, comma and full stop") << QStringLiteral("｢ｶﾌﾞ｣ﾃﾝ､ﾎﾝﾃﾝ｡");
}

void TestVCard::readingComesBackAsStored()
{
    // What the writer turns into full-width marks the reader turns back:
    // a sync that sends an entry and reads it again changes nothing.
    QFETCH(QString, kana);
    const VCardContext context = test::shippedVCardContext();
    AddressRecord r = fullRecord();
    r.kana = kana;
    for (VCardVersion version : {VCardVersion::V40, VCardVersion::V30}) {
        const std::optional<VCardEntry> back = AddressFromVCard(AddressToVCard(r, context, version), context);
        QVERIFY(back);
        QCOMPARE(back->record.kana, kana);
    }
}

void TestVCard::halfWidthReadingBecomesFullWidthKatakana_data()
{
    QTest::addColumn<QString>("half");
    QTest::addColumn<QString>("full");
    QTest::addRow("plain") << QStringLiteral("ﾀﾅｶ") << QStringLiteral("タナカ");
    // In half width the mark is a separate character after its letter. The two become one
    // full-width character, so these ten characters give five.
    QTest::addRow("voiced and semi-voiced") << QStringLiteral("ｶﾞｷﾞﾊﾟﾋﾟﾎﾞ") << QStringLiteral("ガギパピボ");
    QTest::addRow("vu, small kana, long vowel") << QStringLiteral("ｳﾞｧｲｵﾘﾝｯｰ") << QStringLiteral("ヴァイオリンッー");
    // There is no voiced ア to join them to, so the mark is turned into its full-width form and
    // stays beside the letter. This keeps the way back open.
    QTest::addRow("a voiced mark that voices nothing stays a mark") << QStringLiteral("ｱﾞ") << QStringLiteral("ア゛");
    // Characters outside the half-width kana, here Latin letters, digits and the space, are passed
    // through unchanged.
    QTest::addRow("other characters pass") << QStringLiteral("AB 12") << QStringLiteral("AB 12");
}

void TestVCard::halfWidthReadingBecomesFullWidthKatakana()
{
    QFETCH(QString, half);
    QFETCH(QString, full);
    QCOMPARE(HalfWidthToFullWidthKatakana(half), full);
}

// Runs the tests with a core application and without a display. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVCard)
#include "test_vcard.moc"
