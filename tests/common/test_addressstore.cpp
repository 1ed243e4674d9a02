/*
 * Checks how 800-byte address records are decoded, encoded, stored and converted from an older
 * layout, byte for byte against fixture files. Expected values come from entries built in code,
 * adjusted to what a stored record can hold, and from raw slices of the fixtures. Tests that touch
 * the disk put a file into a temporary directory of their own, run the store or the migration on
 * it, and mostly judge the result by reading the file directly. Record numbers count from 1, so
 * record n starts at byte (n - 1) * 800.
 */
#include "common/addressstore.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv;

namespace {

// A missing fixture ends the program at once. Returning empty bytes instead would let a test that
// expects an empty file pass for the wrong reason.
QByteArray fixture(const char *name)
{
    const auto bytes = readWholeFile(QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1String(name));
    if (!bytes)
        qFatal("missing fixture %s", name);
    return *bytes;
}

// An absent file gives a marker text, so that it cannot be confused with an existing empty file, a
// difference several tests depend on.
QByteArray fileBytes(const QString &path)
{
    return readWholeFile(path).value_or(QByteArray("<missing>"));
}

// Succeeds only when all bytes were accepted. The QFile is closed as the function returns, so the
// data is on its way to the file before the code under test opens it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Records of a file, by number, joined.
QByteArray records(const QByteArray &file, std::initializer_list<int> numbers)
{
    QByteArray out;
    for (int n : numbers)
        out.append(file.mid(qsizetype(n - 1) * 800, 800));
    return out;
}

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray spaces(qsizetype n)
{
    return QByteArray(n, ' ');
}

// The entries of kvadr_5.dat as make_address_fixtures.py writes them.
QList<AddressRecord> fixtureEntries()
{
    // Every field is filled with a different text, so two swapped fields cannot go unnoticed. The
    // memo holds a line break, which must survive as two ordinary bytes.
    AddressRecord a;
    a.name = s("長谷川美智子佐々木様");
    a.kana = s("ﾊｾｶﾞﾜ ﾐﾁｺ");
    a.birthday = s("65/03/12");
    a.tel = s("03-1234-5678");
    a.mobile = s("090-1111-2222");
    a.fax = s("03-1234-5679");
    a.zip = s("100001");
    a.address1 = s("東京都千代田区");
    a.address2 = s("千代田１－１");
    a.office = s("株式会社キヴォラ");
    a.officeZip = s("150002");
    a.officeTel = s("03-9999-0000");
    a.officeFax = s("03-9999-0001");
    a.officeAddress1 = s("東京都渋谷区");
    a.officeAddress2 = s("渋谷２－２");
    a.memo = s("一行目\r\n二行目");
    a.groups = s("010010");
    a.userField1 = s("趣味：囲碁");
    a.userField2 = s("u2");
    a.userField3 = s("u3");
    a.userField4 = s("u4");
    a.userField5 = s("u5");
    a.department = s("営業部");

    // Two texts are too long on purpose: the name needs 25 * 2 = 50 bytes where 40 are stored, and
    // the department 16 * 2 = 32 bytes where 30 are stored.
    AddressRecord b;
    b.name = s("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末");
    b.kana = s("ｼﾞｭｹﾞﾑ");
    b.tel = s("06-0000-0000");
    b.groups = s("100000");
    b.department = s("ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰ");

    AddressRecord c;
    c.name = s("田中一郎");
    c.kana = s("ﾀﾅｶ ｲﾁﾛｳ");
    c.tel = s("045-111-2222");
    c.groups = s("001000");

    // Spaces at the start of the name must survive, while those at the end of the memo cannot be
    // told from the padding and are lost when read.
    AddressRecord d;
    d.name = s("  Leading spaces");
    d.kana = s("ｳﾞｨﾄﾝ");
    d.groups = s("000001");
    d.memo = s("末尾に空白   ");

    AddressRecord e;
    e.name = s("最後の人");
    e.kana = s("ﾜﾀﾞ");
    e.groups = s("111111");
    // Nine characters for a field of eight bytes: the x is cut off.
    e.birthday = s("1999/1/1x");
    return {a, b, c, d, e};
}

// What reading gives back: trailing spaces gone, long texts cut.
AddressRecord asRead(AddressRecord r)
{
    // The name field of 40 bytes holds 20 double-byte characters and the department field of 30
    // bytes holds 15. The birthday below is single-byte text, so there 8 bytes are 8 characters.
    if (r.name.startsWith(s("寿限無")))
        r.name = r.name.left(20);
    if (r.department.startsWith(s("ＡＢＣ")))
        r.department = r.department.left(15);
    if (r.birthday.size() > 8)
        r.birthday = r.birthday.left(8);
    while (r.memo.endsWith(QLatin1Char(' ')))
        r.memo.chop(1);
    return r;
}

// A data directory of its own for each test, deleted with its contents when the object goes out of
// scope. The object must therefore outlive every store that works on its path.
class DataDir
{
public:
    DataDir()
    {
        if (!m_dir.isValid())
            qFatal("no temporary directory");
    }
    QString path() const { return m_dir.path(); }
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    bool put(const char *name, const QByteArray &bytes) const { return writeBytes(file(name), bytes); }
    QByteArray get(const char *name) const { return fileBytes(file(name)); }
    bool has(const char *name) const { return QFileInfo::exists(file(name)); }
    // Directories are listed along with files, so comparing this list with the expected names also
    // reveals a scratch file or backup that was left behind.
    QStringList entries() const { return QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

private:
    QTemporaryDir m_dir;
};

} // namespace

// The slots run in the order declared here, and each builds the files it needs itself, so none
// depends on what an earlier one left. Slots ending in _data supply the rows for the slot of the
// same name.
class TestAddressStore : public QObject
{
    Q_OBJECT
private slots:
    void fixtureRecordsDecodeFieldByField();
    void recordsEncodeToTheFixtureBytes();
    void fieldLayout();
    void namesAreCutAtTheFieldWidth_data();
    void namesAreCutAtTheFieldWidth();
    void groupMembership_data();
    void groupMembership();
    void sevenDigitPostalCodes_data();
    void sevenDigitPostalCodes();
    void invalidBytesDecodeWithoutHarm();
    void snapshotGivesFieldsWithoutDecoding();
    void partialLastRecordIsNotCounted();
    void appendAfterPartialRecordKeepsRecordsAligned();
    void emptyAndMissingFiles();
    void missingDataDirectoryCreatesNothing();
    void appendAndReplace();
    void replaceOutsideTheFileChangesNothing_data();
    void replaceOutsideTheFileChangesNothing();
    void deleteRecords_data();
    void deleteRecords();
    void deleteOfOnlyRecordLeavesEmptyFile();
    void deleteKeepsOldFileWhenScratchCannotBeWritten();
    void deleteKeepsOldFileWhenRenameFails();
    void fileNameMatchedWithoutCase();
    void legacyRecordLayout();
    void migrationConvertsLegacyFile();
    void migrationRunTwiceIsHarmless();
    void migrationLeavesFilledAddressFileAlone();
    void migrationCreatesEmptyAddressFile();
    void migrationStopsWhenBackupExists();
    void migrationFailureKeepsLegacyFile();
    void migrationDropsPartialLegacyRecord();
};

void TestAddressStore::fixtureRecordsDecodeFieldByField()
{
    const QByteArray file = fixture("kvadr_5.dat");
    const QList<AddressRecord> expected = fixtureEntries();
    QCOMPARE(file.size(), 5 * 800);
    for (int n = 1; n <= 5; ++n) {
        const AddressRecord got = AddressRecord::fromBytes(file.mid((n - 1) * 800, 800));
        const AddressRecord want = asRead(expected[n - 1]);
        // Comparing field by field first makes a failure name the record, the field and both
        // texts. The comparison of whole records after the loop covers whatever the fields do not.
        for (int f = 0; f < kAddressFieldCount; ++f) {
            const auto field = AddressField(f);
            if (got.field(field) != want.field(field))
                QFAIL(qPrintable(QStringLiteral("record %1 field %2: \"%3\" instead of \"%4\"")
                                     .arg(n)
                                     .arg(f)
                                     .arg(got.field(field), want.field(field))));
        }
        QCOMPARE(got, want);
        // Records of the designed layout give their zip fields as they are.
        QCOMPARE(got.postalCode(PostalCodeField::home), want.zip);
        QCOMPARE(got.postalCode(PostalCodeField::office), want.officeZip);
    }
    // Leading spaces stay.
    QCOMPARE(AddressRecord::fromBytes(file.mid(3 * 800, 800)).name, s("  Leading spaces"));
}

void TestAddressStore::recordsEncodeToTheFixtureBytes()
{
    // The fixture was written by python's own cp932 codec.
    const QByteArray file = fixture("kvadr_5.dat");
    const QList<AddressRecord> entries = fixtureEntries();
    for (int n = 1; n <= 5; ++n) {
        AddressRecord r = entries[n - 1];
        // Six flags and four spaces fill the ten bytes of the groups field, the form in which the
        // fixture stores them.
        r.groups += QLatin1String("    ");
        QCOMPARE(r.toBytes(), file.mid((n - 1) * 800, 800));
    }
}

void TestAddressStore::fieldLayout()
{
    // Each field filled with its own letter shows where it lies.
    AddressRecord r;
    // 200 characters are more than the widest field, 175 bytes, can take. Each field must cut its
    // own text; one that ran over or started at the wrong place would show a neighbour's letter.
    for (int f = 0; f < kAddressFieldCount; ++f)
        r.field(AddressField(f)) = QString(200, QLatin1Char('A' + f));
    const QByteArray bytes = r.toBytes();
    // The widths add up to 800, so this one comparison fixes every offset and width and leaves no
    // gap between fields.
    const QByteArray expected = QByteArray(40, 'A') + QByteArray(40, 'B') + QByteArray(8, 'C') + QByteArray(17, 'D')
                                + QByteArray(17, 'E') + QByteArray(17, 'F') + QByteArray(6, 'G') + QByteArray(40, 'H')
                                + QByteArray(40, 'I') + QByteArray(40, 'J') + QByteArray(6, 'K') + QByteArray(17, 'L')
                                + QByteArray(17, 'M') + QByteArray(40, 'N') + QByteArray(40, 'O') + QByteArray(175, 'P')
                                + QByteArray(10, 'Q') + QByteArray(40, 'R') + QByteArray(40, 'S') + QByteArray(40, 'T')
                                + QByteArray(40, 'U') + QByteArray(40, 'V') + QByteArray(30, 'W');
    QCOMPARE(bytes, expected);
    // 105 is the sum of the fields before it, 40 + 40 + 8 + 17, and 770 is 800 less the 30 bytes
    // of the last field.
    QCOMPARE(addressFieldSpan(AddressField::mobile).offset, 105);
    QCOMPARE(addressFieldSpan(AddressField::department).offset, 770);
    QCOMPARE(r.userField(3), r.userField3);
}

void TestAddressStore::namesAreCutAtTheFieldWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");
    const QString ten = s("長谷川美智子佐々木様");
    const QString twentyFive = s("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末");
    QTest::addRow("10 double-byte characters take 20 bytes and 20 spaces") << ten << toCp932(ten) + spaces(20);
    QTest::addRow("25 double-byte characters keep their first 20") << twentyFive << toCp932(twentyFive.left(20));
    // The A takes one byte and 19 characters take 38, which makes 39. The next character would
    // need bytes 40 and 41, so it is left out and a space fills the last byte. Storing its first
    // half would leave a lone lead byte at the field's end.
    QTest::addRow("a double-byte character across the end is dropped whole")
        << QLatin1Char('A') + twentyFive << QByteArray("A") + toCp932(twentyFive.left(19)) + spaces(1);
    QTest::addRow("half-width katakana take one byte each") << QString(45, QChar(0xFF71)) << QByteArray(40, '\xB1');
    QTest::addRow("empty") << QString() << spaces(40);
}

void TestAddressStore::namesAreCutAtTheFieldWidth()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);
    AddressRecord r;
    r.name = name;
    const QByteArray bytes = r.toBytes();
    QCOMPARE(bytes.size(), 800);
    QCOMPARE(bytes.left(40), stored);
    // The other fields were never set and must be stored as spaces, not as zero bytes. This also
    // shows that an overlong name does not reach into the reading behind it.
    QCOMPARE(bytes.mid(40), spaces(760));
}

// Flags are found by character position. Nothing is trimmed from the front, and positions after
// the sixth are no groups.
void TestAddressStore::groupMembership_data()
{
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QString>("members"); // groups 1..6 as the reader sees them
    QTest::addRow("000001 and four spaces: group 6 only") << QByteArray("000001    ") << QStringLiteral("000001");
    QTest::addRow("the editor's groups 2 and 5") << QByteArray("010010    ") << QStringLiteral("010010");
    QTest::addRow("a short value: missing flags are off") << QByteArray("1         ") << QStringLiteral("100000");
    QTest::addRow("all spaces") << spaces(10) << QStringLiteral("000000");
    QTest::addRow("a seventh flag is no group") << QByteArray("0000001   ") << QStringLiteral("000000");
    QTest::addRow("a leading space shifts the flags") << QByteArray(" 1        ") << QStringLiteral("010000");
    // The two bytes form one full-width digit, which takes the first position without counting as
    // a set flag, so the plain 1 behind it is group 2. Counting bytes would make it group 3. The
    // literal is split in two because the hex escape would otherwise swallow the 1 that follows.
    QTest::addRow("a double-byte character is one character") << QByteArray("\x82\x50"
                                                                            "1       ")
                                                              << QStringLiteral("010000");
}

// Membership can be asked of the raw field, of a decoded record and of a snapshot. All three must
// agree, or a list and an editor could show different groups for the same entry.
void TestAddressStore::groupMembership()
{
    QFETCH(QByteArray, groups);
    QFETCH(QString, members);
    QByteArray record(800, ' ');
    record.replace(560, 10, groups);
    const AddressRecord decoded = AddressRecord::fromBytes(record);
    const AddressSnapshot snapshot = AddressSnapshot::fromBytes(record);
    QString fromBytes, fromRecord, fromSnapshot;
    for (int k = 1; k <= 6; ++k) {
        fromBytes += isGroupMember(groups, k) ? QLatin1Char('1') : QLatin1Char('0');
        fromRecord += decoded.isGroupMember(k) ? QLatin1Char('1') : QLatin1Char('0');
        fromSnapshot += snapshot.isGroupMember(1, k) ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(fromBytes, members);
    QCOMPARE(fromRecord, members);
    QCOMPARE(fromSnapshot, members);
    // Numbers outside 1 to 6 are answered with no and do not index past the flags.
    QVERIFY(!isGroupMember(groups, 0));
    QVERIFY(!isGroupMember(groups, 7));
    // Bit 0 is group 1, so bits 1 and 4 become the second and fifth characters. The text is filled
    // up to the field's ten characters.
    QCOMPARE(groupsText(0b010010), QStringLiteral("010010    "));
}

// The zip field holds six bytes, so the seventh digit goes into the spare part of the groups
// field: the seventh character for the home code, the eighth for the office code. With 1000001 the
// zip field gets 100000 and the groups 010010 become 0100101.
void TestAddressStore::sevenDigitPostalCodes_data()
{
    QTest::addColumn<bool>("office");
    QTest::addColumn<QString>("groups"); // the entry's groups before the code is set
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("zipBytes"); // the six-byte field, as an older reader sees it
    QTest::addColumn<QByteArray>("groupsBytes"); // the ten-byte field
    QTest::addColumn<QString>("code"); // postalCode()
    QTest::addColumn<QString>("shown"); // formatPostalCode()
    const QString g = groupsText(0b010010);
    QTest::addRow("seven digits") << false << g << u"1000001"_qs << QByteArray("100000") << QByteArray("0100101   ")
                                  << u"1000001"_qs << u"100-0001"_qs;
    QTest::addRow("with a hyphen") << false << g << u"100-0001"_qs << QByteArray("100000") << QByteArray("0100101   ")
                                   << u"1000001"_qs << u"100-0001"_qs;
    QTest::addRow("full-width digits and hyphen") << false << g << u"１００－０００１"_qs << QByteArray("100000")
                                                  << QByteArray("0100101   ") << u"1000001"_qs << u"100-0001"_qs;
    // The postal mark, the blanks and the hyphen are dropped before the digits are counted. Seven
    // remain, 1500043, of which the last goes to the groups field.
    QTest::addRow("with the postal mark and blanks") << false << g << u" 〒 150-0043 "_qs << QByteArray("150004")
                                                     << QByteArray("0100103   ") << u"1500043"_qs << u"150-0043"_qs;
    QTest::addRow("the office code takes the eighth character")
        << true << g << u"100-0005"_qs << QByteArray("100000") << QByteArray("010010 5  ") << u"1000005"_qs
        << u"100-0005"_qs;
    // The single flag is first filled with spaces up to six characters, so that the extra digit
    // lands at the seventh position. Simply appending it to "1" would make it the flag of group 2.
    QTest::addRow("a short groups value of the CSV import keeps its flags")
        << false << u"1"_qs << u"0600061"_qs << QByteArray("060006") << QByteArray("1     1   ") << u"0600061"_qs
        << u"060-0061"_qs;
    // Three double-byte flags already take six bytes, and the digit cannot be placed without
    // disturbing them. The code is then stored with six digits, and since it no longer has seven
    // it is shown without a hyphen.
    QTest::addRow("no room where a flag is double-byte: six digits, as designed")
        << false << u"１００"_qs << u"1000001"_qs << QByteArray("100000") << QByteArray("\x82\x50\x82\x4f\x82\x4f    ")
        << u"100000"_qs << u"100000"_qs;
    QTest::addRow("six characters are kept as designed") << false << g << u"150-00"_qs << QByteArray("150-00")
                                                         << QByteArray("010010    ") << u"150-00"_qs << u"150-00"_qs;
    // More than seven digits are not treated as a code of the longer form: the first six are kept,
    // and no digit goes into the groups field.
    QTest::addRow("eight digits are no postal code: cut as designed")
        << false << g << u"10000011"_qs << QByteArray("100000") << QByteArray("010010    ") << u"100000"_qs
        << u"100000"_qs;
}

void TestAddressStore::sevenDigitPostalCodes()
{
    QFETCH(bool, office);
    QFETCH(QString, groups);
    QFETCH(QString, typed);
    QFETCH(QByteArray, zipBytes);
    QFETCH(QByteArray, groupsBytes);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    const PostalCodeField which = office ? PostalCodeField::office : PostalCodeField::home;
    const AddressField zipField = office ? AddressField::officeZip : AddressField::zip;
    AddressRecord r;
    r.name = u"郵便"_qs;
    r.groups = groups;
    // The groups have to be set before this call, since where the seventh digit can go depends on
    // them.
    r.setPostalCode(which, typed);
    const QByteArray bytes = r.toBytes();
    QCOMPARE(bytes.size(), kAddressRecordSize);
    QCOMPARE(addressFieldBytes(bytes, zipField).toByteArray(), zipBytes);
    QCOMPARE(addressFieldBytes(bytes, AddressField::groups).toByteArray(), groupsBytes);
    // Every way of reading the record gives the whole code back.
    QCOMPARE(AddressRecord::fromBytes(bytes).postalCode(which), code);
    QCOMPARE(postalCodeOf(bytes, which), code);
    QCOMPARE(AddressSnapshot::fromBytes(bytes).postalCode(1, which), code);
    QCOMPARE(formatPostalCode(code), shown);
    // The other code is untouched, and a reader of the designed layout
    // finds the same six group flags as before.
    const PostalCodeField other = office ? PostalCodeField::home : PostalCodeField::office;
    // The code that was not set must read as empty. The digit stored for the other one sits one
    // character away and must not be picked up.
    QCOMPARE(postalCodeOf(bytes, other), QString());
    AddressRecord before;
    before.groups = groups;
    const QByteArray designed = before.toBytes();
    // Groups 0 and 7 are asked as well: with a seventh digit of 1, a reader that accepted a
    // seventh flag would report a group that does not exist.
    for (int k = 0; k <= 7; ++k)
        QCOMPARE(isGroupMember(addressFieldBytes(bytes, AddressField::groups), k),
                 isGroupMember(addressFieldBytes(designed, AddressField::groups), k));
}

void TestAddressStore::invalidBytesDecodeWithoutHarm()
{
    const QByteArray bytes = fixture("kvadr_invalid.dat");
    const AddressRecord r = AddressRecord::fromBytes(bytes);
    // The broken bytes stay inside their own fields: each reads as one "・"
    // and the valid bytes around them decode; a lead byte cut off by the
    // field's end reads as "・" too and does not reach into the next field.
    QVERIFY(r.name.startsWith(QString(5, QChar(0x30FB)) + QLatin1Char('A')));
    QVERIFY(r.name.endsWith(QChar(0x30FB)));
    QVERIFY(r.name.size() > 1);
    QVERIFY(r.kana.startsWith(s("ｱｲｳ")));
    QVERIFY(!r.tel.isEmpty());
    QVERIFY(!r.tel.startsWith(QLatin1Char(' ')));
    for (const QString &text : {r.name, r.kana, r.tel, r.department})
        QVERIFY(!text.endsWith(QLatin1Char(' ')));
    QCOMPARE(r.zip, QString());
    QCOMPARE(r.memo, QStringLiteral("ok"));
    QCOMPARE(r.groups, QStringLiteral("1"));
    QVERIFY(r.isGroupMember(1));
    // Written back, the record keeps its size and every field its place.
    const QByteArray again = r.toBytes();
    // A character that replaced a broken byte may need more bytes than the one it came from, so
    // writing back could shift later fields if they were not cut and padded one by one. The memo
    // at byte 385 and the groups at byte 560 show that they stay in place.
    QCOMPARE(again.size(), 800);
    QCOMPARE(again.mid(385, 175), QByteArray("ok") + spaces(173));
    QCOMPARE(again.mid(560, 10), QByteArray("1") + spaces(9));

    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", bytes));
    const AddressStore store(dir.path());
    // An absent record gives an empty optional, which does not equal r, so this line also checks
    // that the record was found.
    QCOMPARE(store.ReadRecord(1), r);
    QCOMPARE(store.ReadAll().text(1, AddressField::memo), QStringLiteral("ok"));
}

void TestAddressStore::snapshotGivesFieldsWithoutDecoding()
{
    DataDir dir;
    const QByteArray file = fixture("kvadr_5.dat");
    QVERIFY(dir.put("KVADR.DAT", file));
    const AddressStore store(dir.path());
    const AddressSnapshot snap = store.ReadAll();
    QCOMPARE(snap.count(), 5);
    // Record 3 starts at 2 * 800 = 1600 and its reading 40 bytes later. The snapshot gives the
    // stored bytes with their padding, whereas text() gives them decoded.
    QCOMPARE(snap.field(3, AddressField::name), QByteArrayView(file).sliced(1600, 40));
    QCOMPARE(snap.field(3, AddressField::kana), QByteArrayView(file).sliced(1640, 40));
    QCOMPARE(snap.field(5, AddressField::department), QByteArrayView(file).sliced(4000 - 30, 30));
    QCOMPARE(snap.text(1, AddressField::office), s("株式会社キヴォラ"));
    QCOMPARE(snap.text(4, AddressField::name), s("  Leading spaces"));
    for (int n = 1; n <= 5; ++n) {
        QCOMPARE(snap.record(n), *store.ReadRecord(n));
        // The view points into a temporary that lives only until the end of this comparison. It
        // must not be kept in a variable.
        QCOMPARE(snap.recordBytes(n), QByteArrayView(*store.ReadRecordBytes(n)));
    }
    // Numbers outside the snapshot give empty views and, below, a default record, so a caller
    // cannot tell a missing record from a blank one by record() alone.
    QVERIFY(snap.recordBytes(0).isEmpty());
    QVERIFY(snap.recordBytes(6).isEmpty());
    QVERIFY(snap.field(6, AddressField::name).isEmpty());
    QCOMPARE(snap.record(6), AddressRecord());
}

void TestAddressStore::partialLastRecordIsNotCounted()
{
    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", fixture("kvadr_partial.dat")));
    const AddressStore store(dir.path());
    QCOMPARE(store.RecordCount(), 2);
    QVERIFY(store.ReadRecord(2).has_value());
    QVERIFY(!store.ReadRecord(3).has_value());
    QCOMPARE(store.ReadAll().count(), 2);
    // The bytes left over at the end do not make a third record, so there is nothing to replace
    // and the file must stay as it was, leftover bytes included.
    QVERIFY(!store.ReplaceRecord(3, AddressRecord()));
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadr_partial.dat"));

    // A deletion writes whole records only.
    QVERIFY(store.DeleteRecord(1));
    QCOMPARE(dir.get("KVADR.DAT"), records(fixture("kvadr_5.dat"), {2}));
}

void TestAddressStore::appendAfterPartialRecordKeepsRecordsAligned()
{
    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", fixture("kvadr_partial.dat")));
    const AddressStore store(dir.path());
    const AddressRecord added = fixtureEntries()[4];
    QVERIFY(store.AppendRecord(added));
    const QByteArray after = dir.get("KVADR.DAT");
    // Three whole records: the new one starts at byte 1600, where the incomplete one began.
    // Appending at the physical end of the file would put it, and each later record, off the
    // 800-byte steps.
    QCOMPARE(after.size(), 2400);
    QCOMPARE(after.left(1600), records(fixture("kvadr_5.dat"), {1, 2}));
    QCOMPARE(after.mid(1600), added.toBytes());
    QCOMPARE(store.RecordCount(), 3);
    // The birthday of this entry is one character too long, so what is read back is compared with
    // the shortened form.
    QCOMPARE(*store.ReadRecord(3), asRead(added));
}

void TestAddressStore::emptyAndMissingFiles()
{
    // A missing file and an empty one must behave alike when read: no records, and no error that a
    // caller would have to treat separately.
    for (const bool exists : {false, true}) {
        DataDir dir;
        if (exists)
            QVERIFY(dir.put("KVADR.DAT", QByteArray()));
        const AddressStore store(dir.path());
        QCOMPARE(store.RecordCount(), 0);
        QVERIFY(!store.ReadRecord(1).has_value());
        QVERIFY(!store.ReadRecord(0).has_value());
        QVERIFY(store.ReadAll().isEmpty());
        QVERIFY(!store.ReplaceRecord(1, fixtureEntries()[0]));
        QVERIFY(!store.DeleteRecord(1));
        // Neither reading nor the refused changes may create the file where there was none, or
        // remove the empty one.
        QCOMPARE(dir.has("KVADR.DAT"), exists);
        QVERIFY(!dir.has("KVADRS.TMP"));

        // The first append creates the file.
        QVERIFY(store.AppendRecord(fixtureEntries()[0]));
        QCOMPARE(dir.get("KVADR.DAT"), records(fixture("kvadr_5.dat"), {1}));
    }
}

void TestAddressStore::missingDataDirectoryCreatesNothing()
{
    DataDir parent;
    // Only a path inside the temporary directory is formed here. The directory itself is never
    // created, as if the data folder had been removed.
    const QString missing = parent.file("gone");
    const AddressStore store(missing);
    QCOMPARE(store.RecordCount(), 0);
    QVERIFY(store.ReadAll().isEmpty());
    QString error;
    QVERIFY(!store.AppendRecord(fixtureEntries()[0], &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!store.AppendRecords({fixtureEntries()[0]}));
    QVERIFY(!store.ReplaceRecord(1, fixtureEntries()[0]));
    QVERIFY(!store.DeleteRecord(1));
    QCOMPARE(MigrateLegacyAddresses(missing), MigrationResult::Failed);
    QVERIFY(!QFileInfo::exists(missing));
    // Nothing may have been created on the way, neither the directory nor a file beside it.
    QVERIFY(parent.entries().isEmpty());
}

void TestAddressStore::appendAndReplace()
{
    DataDir dir;
    const AddressStore store(dir.path());
    const QList<AddressRecord> entries = fixtureEntries();
    QVERIFY(store.AppendRecord(entries[0]));
    QVERIFY(store.AppendRecords({entries[1], entries[2]}));
    // Appending an empty list counts as success and adds nothing, as the comparison with the
    // fixture below confirms.
    QVERIFY(store.AppendRecords({}));
    QVERIFY(store.AppendRecord(entries[3]));
    QVERIFY(store.AppendRecord(entries[4]));
    // Single and grouped appends must give the same bytes as the fixture, with nothing written
    // between records.
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadr_5.dat"));
    QCOMPARE(store.RecordCount(), 5);

    // Replacing record 3 touches its 800 bytes and nothing else.
    AddressRecord changed = entries[2];
    changed.name = s("田中一郎（改）");
    changed.mobile = s("080-0000-0000");
    QVERIFY(store.ReplaceRecord(3, changed));
    // Record 3 covers bytes 1600 to 2399. The parts before and after are compared with the fixture
    // separately, so a shift or an overwritten neighbour shows.
    const QByteArray after = dir.get("KVADR.DAT");
    QCOMPARE(after.size(), 4000);
    QCOMPARE(after.left(1600), fixture("kvadr_5.dat").left(1600));
    QCOMPARE(after.mid(1600, 800), changed.toBytes());
    QCOMPARE(after.mid(2400), fixture("kvadr_5.dat").mid(2400));
    QCOMPARE(store.ReadRecord(3)->name, changed.name);
}

void TestAddressStore::replaceOutsideTheFileChangesNothing_data()
{
    QTest::addColumn<int>("recordNumber");
    QTest::addRow("record 0") << 0;
    // With five records in the file, number 6 is the place where an append would write. Replacing
    // must refuse it and not extend the file.
    QTest::addRow("one past the last") << 6;
    QTest::addRow("negative") << -1;
}

void TestAddressStore::replaceOutsideTheFileChangesNothing()
{
    QFETCH(int, recordNumber);
    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", fixture("kvadr_5.dat")));
    const AddressStore store(dir.path());
    QVERIFY(!store.ReplaceRecord(recordNumber, fixtureEntries()[0]));
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadr_5.dat"));
}

void TestAddressStore::deleteRecords_data()
{
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("left"); // old record numbers, in their new order
    QTest::addRow("record 2 of 5") << QList<int>{2} << true << QList<int>{1, 3, 4, 5};
    QTest::addRow("the first") << QList<int>{1} << true << QList<int>{2, 3, 4, 5};
    QTest::addRow("the last") << QList<int>{5} << true << QList<int>{1, 2, 3, 4};
    // The numbers refer to the file as it was before the call. Records 2 and 4 go, and the
    // repeated 4 does not take a further one with it, as deleting one after another with shifting
    // numbers would.
    QTest::addRow("a selection, in any order, repeated") << QList<int>{4, 2, 4} << true << QList<int>{1, 3, 5};
    // Numbers outside the file are passed over as long as one valid number remains. When none
    // does, as in the rows with 0, 6 or an empty list, the result is false and the file stays
    // unchanged.
    QTest::addRow("a selection with numbers outside the file") << QList<int>{0, 5, 9, 1} << true << QList<int>{2, 3, 4};
    QTest::addRow("every record") << QList<int>{1, 2, 3, 4, 5} << true << QList<int>{};
    QTest::addRow("record 0 changes nothing") << QList<int>{0} << false << QList<int>{1, 2, 3, 4, 5};
    QTest::addRow("one past the last changes nothing") << QList<int>{6} << false << QList<int>{1, 2, 3, 4, 5};
    QTest::addRow("an empty selection") << QList<int>{} << false << QList<int>{1, 2, 3, 4, 5};
}

void TestAddressStore::deleteRecords()
{
    QFETCH(QList<int>, deleted);
    QFETCH(bool, result);
    QFETCH(QList<int>, left);
    DataDir dir;
    const QByteArray file = fixture("kvadr_5.dat");
    QVERIFY(dir.put("KVADR.DAT", file));
    const AddressStore store(dir.path());
    // A single number goes through DeleteRecord and every other selection, the empty one included,
    // through DeleteRecords, so the table covers both.
    const bool ok = deleted.size() == 1 ? store.DeleteRecord(deleted[0]) : store.DeleteRecords(deleted);
    QCOMPARE(ok, result);
    QByteArray expected;
    for (int n : left)
        expected.append(file.mid((n - 1) * 800, 800));
    QCOMPARE(dir.get("KVADR.DAT"), expected);
    QCOMPARE(store.RecordCount(), left.size());
    // The scratch file used for the deletion must be gone, whether the call succeeded or was
    // refused.
    QCOMPARE(dir.entries(), QStringList{QStringLiteral("KVADR.DAT")});
}

void TestAddressStore::deleteOfOnlyRecordLeavesEmptyFile()
{
    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", records(fixture("kvadr_5.dat"), {3})));
    const AddressStore store(dir.path());
    QVERIFY(store.DeleteRecord(1));
    // The file stays, with no bytes in it, when its last record is deleted.
    QVERIFY(dir.has("KVADR.DAT"));
    QCOMPARE(QFileInfo(dir.file("KVADR.DAT")).size(), 0);
    QCOMPARE(store.RecordCount(), 0);
    QVERIFY(!dir.has("KVADRS.TMP"));
}

void TestAddressStore::deleteKeepsOldFileWhenScratchCannotBeWritten()
{
    // A directory in the way of KVADRS.TMP.
    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", fixture("kvadr_5.dat")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("KVADRS.TMP")));
    const AddressStore store(dir.path());
    QString error;
    // The remaining records are written to a scratch file first, so a failure at this point comes
    // before the address file is touched. The caller gets false and a text saying why.
    QVERIFY(!store.DeleteRecord(2, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadr_5.dat"));
}

void TestAddressStore::deleteKeepsOldFileWhenRenameFails()
{
    // Root may rename anything in a writable directory, so the deletion runs
    // as "nobody" in a sticky directory (like /tmp) where KVADR.DAT belongs
    // to root: nobody can read it and create KVADRS.TMP beside it, but the
    // kernel refuses to rename over a file of another user there.
    if (::geteuid() != 0)
        QSKIP("needs root to hand the address file to another user");
    DataDir dir;
    QVERIFY(dir.put("KVADR.DAT", fixture("kvadr_5.dat")));
    // Everyone may create files in the directory, but with the sticky bit only the owner of a
    // file, the owner of the directory or root may replace it. The next line leaves the address
    // file readable for all, so that the deletion gets as far as the rename.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir.file("KVADR.DAT")).constData(), 0644) == 0);

    // These values travel as the exit code of the child process, the one result the parent gets
    // from it. A deletion that wrongly succeeds returns 0, which the parent compares with
    // RenameRefused and reports as a failure.
    enum ChildResult { Deleted = 0, RenameRefused = 1, OtherFailure = 2, NoUserSwitch = 3 };
    // Giving up root cannot be undone, so it happens in a child process. The child leaves through
    // _exit, which runs no destructors: a normal return would delete the temporary directory that
    // the parent still examines, and would carry on with the remaining tests a second time.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(NoUserSwitch);
        // The text ends with the system's own message, which lets the child tell a refused rename
        // from another failure, such as an address file it could not read.
        QString error;
        const bool ok = AddressStore(dir.path()).DeleteRecord(2, &error);
        if (ok)
            ::_exit(Deleted);
        ::_exit(error.endsWith(QString::fromLocal8Bit(std::strerror(EPERM))) ? RenameRefused : OtherFailure);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is used.
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoUserSwitch)
        QSKIP("cannot switch to the user nobody here");
    QCOMPARE(WEXITSTATUS(status), int(RenameRefused));
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadr_5.dat"));
    // The scratch file had been written in full by the time the rename was refused, and the failed
    // deletion must clear it away.
    QCOMPARE(dir.entries(), QStringList{QStringLiteral("KVADR.DAT")});
}

void TestAddressStore::fileNameMatchedWithoutCase()
{
    DataDir dir;
    QVERIFY(dir.put("kvadr.dat", fixture("kvadr_5.dat")));
    const AddressStore store(dir.path());
    QCOMPARE(store.RecordCount(), 5);
    // Appending a sixth record and deleting it again brings back the original bytes. Both changes
    // must go to the file found under its lower-case name. A second file in capitals would show in
    // the directory listing below.
    QVERIFY(store.AppendRecord(fixtureEntries()[0]));
    QVERIFY(store.DeleteRecord(6));
    QCOMPARE(dir.entries(), QStringList{QStringLiteral("kvadr.dat")});
    QCOMPARE(dir.get("kvadr.dat"), fixture("kvadr_5.dat"));
}

void TestAddressStore::legacyRecordLayout()
{
    const QByteArray old = fixture("kvadrs_3.dat");
    const LegacyAddressRecord r = LegacyAddressRecord::fromBytes(old.left(800));
    QCOMPARE(r.name, s("山田太郎"));
    QCOMPARE(r.fax, s("011-222-3334"));
    QCOMPARE(r.zip, s("060000"));
    // 87 full-width letters take 174 bytes and 24 kanji take 48, together the 222 bytes of the
    // older memo field. The text fills the field without any padding.
    QCOMPARE(r.memo, QString(87, QChar(0xFF21)) + s("漢字").repeated(12));
    QCOMPARE(r.groups, QStringLiteral("100000"));
    QCOMPARE(r.userField5, s("五"));
    // No field of the older layout may lose anything in decoding, so encoding has to give back the
    // same 800 bytes.
    QCOMPARE(r.toBytes(), old.left(800));
    QCOMPARE(legacyAddressFieldSpan(LegacyAddressField::memo).width, 222);

    // In the current layout the memo keeps 175 bytes: 漢 would straddle
    // byte 175 and is dropped.
    const AddressRecord current = r.toAddressRecord();
    QCOMPARE(current.memo, QString(87, QChar(0xFF21)));
    QCOMPARE(current.name, r.name);
    QCOMPARE(current.officeAddress2, r.officeAddress2);
    // Mobile number and department have no counterpart in the older layout and stay empty after
    // the conversion.
    QVERIFY(current.mobile.isEmpty());
    QVERIFY(current.department.isEmpty());
    QCOMPARE(current.toBytes(), fixture("kvadrs_3_converted.dat").left(800));
}

void TestAddressStore::migrationConvertsLegacyFile()
{
    DataDir dir;
    QVERIFY(dir.put("KVADRS.DAT", fixture("kvadrs_3.dat")));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::Migrated);
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadrs_3_converted.dat"));
    // The older file survives unchanged under the backup name, so the 47 memo bytes that the
    // shorter field cannot take are not lost for good.
    QCOMPARE(dir.get("KVADRS.BAK"), fixture("kvadrs_3.dat"));
    QVERIFY(!dir.has("KVADRS.DAT"));
    QVERIFY(!dir.has("KVADRS.TMP"));

    const AddressStore store(dir.path());
    QCOMPARE(store.RecordCount(), 3);
    const QByteArray old = fixture("kvadrs_3.dat");
    const QStringList names{s("山田太郎"), s("寿限無寿限無五劫の擦り切れ海砂利水魚の水"), s("鈴木花子")};
    for (int n = 1; n <= 3; ++n) {
        const QByteArray oldRecord = old.mid((n - 1) * 800, 800);
        const AddressRecord r = *store.ReadRecord(n);
        QCOMPARE(r.name, names[n - 1]);
        QCOMPARE(r.kana, LegacyAddressRecord::fromBytes(oldRecord).kana);
        QCOMPARE(r.tel, LegacyAddressRecord::fromBytes(oldRecord).tel);
        QCOMPARE(r.userField1, LegacyAddressRecord::fromBytes(oldRecord).userField1);
        QVERIFY(r.mobile.isEmpty());
        QVERIFY(r.department.isEmpty());
        const QByteArray bytes = *store.ReadRecordBytes(n);
        // The fields that the conversion adds must hold spaces, the form an empty field has in
        // every other record, and not zero bytes.
        QCOMPARE(bytes.mid(105, 17), spaces(17));
        QCOMPARE(bytes.mid(770, 30), spaces(30));
        // The older memo starts at byte 368 and is 222 bytes wide, so the groups follow at 590. In
        // the current layout they are at 560. The ten bytes are carried over as they are.
        QCOMPARE(bytes.mid(560, 10), oldRecord.mid(590, 10));
    }
    // The memo: the first 175 bytes, or 174 where a character straddles.
    QCOMPARE(store.ReadRecordBytes(1)->mid(385, 175), old.mid(368, 174) + spaces(1));
    // With single-byte text the cut falls exactly at 175, and no byte is given up.
    QCOMPARE(store.ReadRecordBytes(2)->mid(385, 175), QByteArray(175, 'm'));
    QCOMPARE(store.ReadRecord(3)->memo, s("短いメモ\r\n二行目"));
}

void TestAddressStore::migrationRunTwiceIsHarmless()
{
    DataDir dir;
    QVERIFY(dir.put("KVADRS.DAT", fixture("kvadrs_3.dat")));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::Migrated);
    // The first run has moved the older file to its backup name, so the second finds nothing to
    // convert. It must leave the converted file as it is, and the existing backup must not count
    // as a failure.
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::NothingToMigrate);
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadrs_3_converted.dat"));
    QCOMPARE(dir.get("KVADRS.BAK"), fixture("kvadrs_3.dat"));
    QCOMPARE(dir.entries(), (QStringList{QStringLiteral("KVADR.DAT"), QStringLiteral("KVADRS.BAK")}));
}

void TestAddressStore::migrationLeavesFilledAddressFileAlone()
{
    DataDir dir;
    QVERIFY(dir.put("KVADRS.DAT", fixture("kvadrs_3.dat")));
    QVERIFY(dir.put("KVADR.DAT", fixture("kvadr_5.dat")));
    // Records already in the current file take precedence. The older file is neither merged nor
    // renamed, and having nothing to do is not an error.
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::NothingToMigrate);
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadr_5.dat"));
    QCOMPARE(dir.get("KVADRS.DAT"), fixture("kvadrs_3.dat"));
    QVERIFY(!dir.has("KVADRS.BAK"));
}

void TestAddressStore::migrationCreatesEmptyAddressFile()
{
    DataDir dir;
    // With no file of either kind the call still creates an empty address file, yet reports that
    // nothing was migrated.
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::NothingToMigrate);
    QVERIFY(dir.has("KVADR.DAT"));
    QCOMPARE(QFileInfo(dir.file("KVADR.DAT")).size(), 0);
    QCOMPARE(dir.entries(), QStringList{QStringLiteral("KVADR.DAT")});

    // An empty older file is left where it is.
    QVERIFY(dir.put("KVADRS.DAT", QByteArray()));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::NothingToMigrate);
    QVERIFY(dir.has("KVADRS.DAT"));
    QVERIFY(!dir.has("KVADRS.BAK"));
}

void TestAddressStore::migrationStopsWhenBackupExists()
{
    DataDir dir;
    QVERIFY(dir.put("KVADRS.DAT", fixture("kvadrs_3.dat")));
    // The backup is found although its name is in lower case. Where file names are case-sensitive,
    // an exact comparison would miss it and create a second backup next to it.
    QVERIFY(dir.put("kvadrs.bak", "an older backup"));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::Failed);
    QCOMPARE(dir.get("kvadrs.bak"), QByteArray("an older backup"));
    QCOMPARE(dir.get("KVADRS.DAT"), fixture("kvadrs_3.dat"));
    // QFileInfo gives size 0 for a missing file too, so this line accepts an empty address file as
    // well as none. What it rules out is converted records left behind by a migration that reports
    // failure.
    QCOMPARE(QFileInfo(dir.file("KVADR.DAT")).size(), 0);
}

void TestAddressStore::migrationFailureKeepsLegacyFile()
{
    // KVADR.DAT cannot be written (a directory in the way of the scratch
    // file): the older file stays, and the next start converts it.
    DataDir dir;
    QVERIFY(dir.put("kvadrs.dat", fixture("kvadrs_3.dat")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("KVADRS.TMP")));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::Failed);
    QCOMPARE(dir.get("kvadrs.dat"), fixture("kvadrs_3.dat"));
    QCOMPARE(QFileInfo(dir.file("KVADR.DAT")).size(), 0);
    // The backup may only appear once the converted file is in place. A failed run that had
    // already renamed the older file would leave the next start nothing to convert.
    QVERIFY(!dir.has("KVADRS.BAK"));

    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("KVADRS.TMP")));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::Migrated);
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadrs_3_converted.dat"));
    QCOMPARE(dir.get("KVADRS.BAK"), fixture("kvadrs_3.dat"));
    // The older file was found under its lower-case name, and that entry must be gone, since a
    // remaining copy could be taken for one still to be converted.
    QVERIFY(!dir.has("kvadrs.dat"));
}

void TestAddressStore::migrationDropsPartialLegacyRecord()
{
    DataDir dir;
    // 2000 bytes are two whole records and 400 bytes of a third. The two are converted, and the
    // rest survives in the backup, which must equal the older file to the last byte.
    const QByteArray old = fixture("kvadrs_3.dat").left(2000);
    QVERIFY(dir.put("KVADRS.DAT", old));
    QCOMPARE(MigrateLegacyAddresses(dir.path()), MigrationResult::Migrated);
    QCOMPARE(dir.get("KVADR.DAT"), fixture("kvadrs_3_converted.dat").left(1600));
    QCOMPARE(dir.get("KVADRS.BAK"), old);
}

QTEST_GUILESS_MAIN(TestAddressStore)
#include "test_addressstore.moc"
