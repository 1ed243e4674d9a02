// The address list: index keys, group filter, order, and the list lines
// with their record numbers, on real address files.
#include "common/addresslist.h"
#include "common/addressstore.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kv;

namespace {

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The tests below name records by their position in this fixture, counted from 1, so their
// expected lists hold only for these 22 records. A different count ends the whole program through
// qFatal, because a helper that returns a value cannot use the checking macros, which return from
// a void function.
AddressSnapshot fixtureSnapshot()
{
    const AddressSnapshot snap = AddressSnapshot::load(QStringLiteral(KV_FIXTURE_DIR "/kvadr_list.dat"));
    if (snap.count() != 22)
        qFatal("kvadr_list.dat: %d records", snap.count());
    return snap;
}

QByteArray fixtureBytes()
{
    return fixtureSnapshot().bytes();
}

// Runs the full build, lines included, and hands back only the record numbers, so a test can state
// filter and order as a plain list.
QList<int> listed(int key, unsigned filter)
{
    return BuildAddressListLines(fixtureSnapshot(), key, filter).recordNumbers;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table from which the slot of the same name is run once per row.
class TestAddressList : public QObject
{
    Q_OBJECT

private slots:
    // Keys 0 to 9 stand for the rows A, KA, SA, TA, NA, HA, MA, YA, RA and WA, and -1 for none.
    // The first character decides, with one exception: ｳ needs a look at the next character, since
    // ｳｴﾀﾞ gives 0 but ｳﾞｨﾄﾝ gives 5. A half-width voicing mark is a character of its own, so ｶﾞｸ
    // still begins with ｶ and gives 1.
    void indexKeyOf_data()
    {
        QTest::addColumn<QString>("kana");
        QTest::addColumn<int>("key");
        QTest::addRow("ｱ row") << s("ｱｵｷ") << 0;
        QTest::addRow("ｳ followed by another kana stays in A") << s("ｳｴﾀﾞ") << 0;
        QTest::addRow("ｳﾞ belongs to HA") << s("ｳﾞｨﾄﾝ") << 5;
        QTest::addRow("voiced ｶﾞ falls in KA") << s("ｶﾞｸ") << 1;
        QTest::addRow("ｺ ends KA") << s("ｺ") << 1;
        QTest::addRow("ｿ ends SA") << s("ｿﾉ") << 2;
        QTest::addRow("ﾂ in TA") << s("ﾂﾀﾞ") << 3;
        QTest::addRow("ﾉ ends NA") << s("ﾉﾑﾗ") << 4;
        QTest::addRow("semi-voiced ﾊﾟ in HA") << s("ﾊﾟｰｸ") << 5;
        QTest::addRow("ﾎ ends HA") << s("ﾎﾝﾀﾞ") << 5;
        QTest::addRow("ﾓ ends MA") << s("ﾓﾘ") << 6;
        QTest::addRow("ﾖ ends YA") << s("ﾖｼﾀﾞ") << 7;
        QTest::addRow("ﾛ ends RA") << s("ﾛｰﾄﾞ") << 8;
        QTest::addRow("ﾜ is WA") << s("ﾜﾀﾞ") << 9;
        // Among the half-width codes ｦ, the small kana and the long-vowel mark come before ｱ, and
        // ﾝ comes after ﾜ. These rows fail if the ranges are left open at either end.
        QTest::addRow("ｦ belongs to no row") << s("ｦﾉ") << -1;
        QTest::addRow("ﾝ belongs to no row") << s("ﾝｺﾞ") << -1;
        QTest::addRow("small ｧ belongs to no row") << s("ｧｲ") << -1;
        QTest::addRow("small ｯ belongs to no row") << s("ｯﾀ") << -1;
        QTest::addRow("long-vowel mark belongs to no row") << s("ｰ") << -1;
        QTest::addRow("hiragana belongs to no row") << s("たなか") << -1;
        QTest::addRow("full-width katakana belongs to no row") << s("タナカ") << -1;
        QTest::addRow("kanji belongs to no row") << s("田中") << -1;
        QTest::addRow("Latin letters belong to no row") << s("Tanaka") << -1;
        QTest::addRow("digits belong to no row") << s("1ﾊﾞﾝ") << -1;
        // Leading blanks are not skipped: the space is the first character, so the ﾀ behind it
        // does not count.
        QTest::addRow("a leading space belongs to no row") << s(" ﾀﾅｶ") << -1;
        QTest::addRow("an empty reading belongs to no row") << QString() << -1;
    }
    void indexKeyOf()
    {
        QFETCH(QString, kana);
        QFETCH(int, key);
        QCOMPARE(IndexKeyOf(kana), key);
        // The byte form reads the stored field, padding included.
        QCOMPARE(IndexKeyOfBytes(fitField(kana, 40)), key);
    }

    // The second argument picks the caption set: 1 for Latin, 2 for hiragana, 3 for katakana, with
    // 0 falling back to the same text as 2. Key 10 reads ALL even in the katakana set. The
    // indicator takes no set at all, so changing the captions cannot change it.
    void captionsFollowAdrsKeyButIndicatorIsHiragana()
    {
        QCOMPARE(IndexKeyCaption(1, 1), s("KA"));
        QCOMPARE(IndexKeyCaption(1, 2), s("か"));
        QCOMPARE(IndexKeyCaption(1, 3), s("カ"));
        QCOMPARE(IndexKeyCaption(1, 0), s("か")); // any other value: the design captions
        QCOMPARE(IndexKeyCaption(9, 1), s("WA"));
        QCOMPARE(IndexKeyCaption(10, 3), s("ALL"));
        QCOMPARE(IndexKeyIndicator(1), s("か"));
        QCOMPARE(IndexKeyIndicator(10), s("ALL"));
    }

    void groupFlags()
    {
        // The first character is the lowest bit. "101000" sets bits 0 and 2, that is 1 + 4 = 0x05,
        // so the text reads the other way round from the number written in binary.
        QCOMPARE(GroupFlagsFromText(u"101000"), 0x05u);
        // The sixth character is bit 5, or 0x20. The four ones behind it would give 0x40 and
        // upwards if they were not dropped.
        QCOMPARE(GroupFlagsFromText(u"0000011111"), 0x20u); // only six flags count
        QCOMPARE(GroupFlagsFromText(u"01"), 0x02u); // missing flags are off
        QCOMPARE(GroupFlagsFromText(u""), 0u);
        // 0x12 is 16 + 2, bits 4 and 1, which puts ones at the fifth and second characters. The
        // result has exactly six characters and no padding.
        QCOMPARE(GroupFlagsText(0x12), s("010010"));
    }

    void allListsEveryMemberInCollationOrder()
    {
        // 17 belongs to no group. Empty reading first, then digits, Latin
        // letters without regard to case, half-width katakana in syllabary
        // order (ｦ and the small kana ahead of ｱ, ｶﾞ after every other
        // ｶ-word), then the double-byte readings.
        const QList<int> expected = {6, 20, 14, 15, 21, 13, 4, 3, 18, 11, 8, 7, 22, 2, 1, 10, 9, 16, 12, 5, 19};
        QCOMPARE(listed(kIndexKeyAll, kAllGroups), expected);
    }

    // An entry is listed when its reading falls in the chosen row and one of its groups is set in
    // the filter. The expected lists are in display order, not in file order, so these rows check
    // selection and sorting together.
    void rowKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<unsigned>("filter");
        QTest::addColumn<QList<int>>("expected");
        QTest::addRow("A holds ｳｴﾀﾞ but not ｳﾞｨﾄﾝ") << 0 << kAllGroups << QList<int>{4};
        QTest::addRow("KA: ｶﾞｸ after ｶﾝﾀﾞ, before ｷ") << 1 << kAllGroups << QList<int>{18, 11, 8, 7, 22};
        // Record 10 stands before 9 because the last tie is settled on the digits as text, where
        // "10" is less than "9".
        QTest::addRow("HA holds ｳﾞｨﾄﾝ") << 5 << kAllGroups << QList<int>{3};
        QTest::addRow("TA: same reading by name, same name by number as text")
            << 3 << kAllGroups << QList<int>{2, 1, 10, 9};
        QTest::addRow("WA") << 9 << kAllGroups << QList<int>{16};
        QTest::addRow("an empty row") << 2 << kAllGroups << QList<int>{};
        // Group n is bit n - 1, so group 3 is 0x04.
        QTest::addRow("group 3 alone under KA") << 1 << 0x04u << QList<int>{11};
        QTest::addRow("group 3 alone under ALL") << 10 << 0x04u << QList<int>{11};
        // Record 11 disappears although the other five groups stay on, which shows that group 3 is
        // the only one it belongs to. The remaining four keep their order.
        QTest::addRow("group 3 off hides its entry") << 1 << (kAllGroups & ~0x04u) << QList<int>{18, 8, 7, 22};
        QTest::addRow("group 6 alone") << 10 << 0x20u << QList<int>{16};
        QTest::addRow("all groups off: nothing under ALL") << 10 << 0u << QList<int>{};
        QTest::addRow("all groups off: nothing under a row") << 3 << 0u << QList<int>{};
        QTest::addRow("a groups field of one character") << 1 << 0x01u << QList<int>{18, 8, 7, 22};
    }
    void rowKeys()
    {
        QFETCH(int, key);
        QFETCH(unsigned, filter);
        QFETCH(QList<int>, expected);
        QCOMPARE(listed(key, filter), expected);
    }

    // A line is a block of 40 characters followed by the record number in digits. The number is
    // the sole link from a displayed line back to its record, so its position must not depend on
    // the length of the name.
    void linesCarryTheRecordNumberAtCharacter41()
    {
        const AddressListResult list = BuildAddressListLines(fixtureSnapshot(), 1, kAllGroups);
        QCOMPARE(list.lines.size(), 5);
        // 25 double-byte characters: the first 20, no padding, 20 spaces.
        QCOMPARE(list.lines[2], s("寿限無寿限無五劫の擦り切れ海砂利水魚の水") + QString(20, u' ') + u"8");
        // 10 double-byte characters: padded to 20 characters.
        QCOMPARE(list.lines[3], s("長谷川美智子佐々木様") + QString(30, u' ') + u"7");
        // Characters 20 to 39 must be blank in all five lines, whether the name was cut, padded or
        // undecodable. Each line must also lead back to the number kept at the same index of
        // recordNumbers, since the two lists run in parallel.
        for (int i = 0; i < list.lines.size(); ++i) {
            QCOMPARE(list.lines[i].mid(20, 20), QString(20, u' '));
            QCOMPARE(RecordNumberOfLine(list.lines[i]), std::optional<int>(list.recordNumbers[i]));
        }
        // A name of bytes that are no CP932 still gives a line whose
        // number reads back.
        QCOMPARE(list.recordNumbers[4], 22);
        QVERIFY(list.lines[4].size() > 40);
        QCOMPARE(list.lines[4].mid(40), s("22"));
    }

    void lineHelpers()
    {
        // Four characters of name and 36 spaces make 40, so the number starts at index 40.
        const QString line = AddressListLine(u"田中一郎", 123);
        QCOMPARE(line, s("田中一郎") + QString(36, u' ') + u"123");
        QCOMPARE(NamePartOfLine(line), s("田中一郎"));
        QCOMPARE(RecordNumberOfLine(line), std::optional<int>(123));
        // A line of the address search: the name padded to 40 characters.
        const QString search = s("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末") + QString(15, u' ') + u"4";
        // This name takes 25 characters and 15 spaces, past the 20 that a list line uses. Both
        // helpers must therefore work with the whole 40 characters: a split at character 20 would
        // lose the last five of the name.
        QCOMPARE(RecordNumberOfLine(search), std::optional<int>(4));
        QCOMPARE(NamePartOfLine(search), s("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末"));
        // Three ways to have no number: the line ends before index 40, the text there is not made
        // of digits, or the digits exceed the int range, as 99999999999 does against 2147483647.
        // Each gives nullopt and not 0 or a wrapped value.
        QCOMPARE(RecordNumberOfLine(u"short"), std::nullopt);
        QCOMPARE(RecordNumberOfLine(QString(QString(40, u' ') + u"x")), std::nullopt);
        QCOMPARE(RecordNumberOfLine(QString(QString(40, u' ') + u"99999999999")), std::nullopt);
    }

    void recordNumbersTieAsText()
    {
        QVERIFY(RecordNumberTextLess(10, 9));
        QVERIFY(!RecordNumberTextLess(9, 10));
        QVERIFY(RecordNumberTextLess(1, 10));
        // The first digits agree and the second decide: 2 is less than 3, so 123 comes before 13
        // although it is the larger number.
        QVERIFY(RecordNumberTextLess(123, 13));
        // Equal numbers are not less than each other. A comparator for std::sort has to keep this
        // rule, and this function is used as one further down.
        QVERIFY(!RecordNumberTextLess(7, 7));
        // Against the texts themselves, across every count of digits.
        const QList<int> numbers = {0,    1,    2,      9,      10,        11,        19,         20,        99,
                                    100,  101,  109,    110,    999,       1000,      1001,       99999,     100000,
                                    1234, 1235, 123456, 999999, 100000000, 999999999, 1000000000, 2147483647};
        // All 676 ordered pairs of the 26 numbers are compared, equal ones included. The ten-digit
        // values matter: lining up 9 with 2147483647 by multiplying by ten would need 9000000000,
        // which no longer fits an int.
        for (int a : numbers)
            for (int b : numbers)
                QCOMPARE(RecordNumberTextLess(a, b), QByteArray::number(a) < QByteArray::number(b));
    }

    void collationKeys()
    {
        // Builds the key from CP932 bytes, as stored in a record, and counts 20 characters.
        auto key = [](const char *utf8) { return AddressCollationKey(toCp932(QString::fromUtf8(utf8)), 20); };
        QVERIFY(key("abc") == key("ABC"));
        QVERIFY(key("ａｂｃ") == key("ＡＢＣ"));
        // Short texts are filled with spaces, as the empty text of width 3 below shows. A space
        // sorts before kana, so ｶ comes ahead of ｶﾄｳ.
        QVERIFY(key("ｶ") < key("ｶﾄｳ"));
        // The voicing mark is compared as a character of its own, and its code comes after ﾝ. At
        // the second character ﾝ meets ﾞ, so ｶﾝﾀﾞ is less than ｶﾞｸ, while both stay ahead of ｷ
        // because of their first character.
        QVERIFY(key("ｶﾝﾀﾞ") < key("ｶﾞｸ"));
        QVERIFY(key("ｶﾞｸ") < key("ｷ"));
        // Plain CP932 bytes would give the opposite order: ﾝ is the single byte 0xDD, while あ
        // begins with 0x82. The key has to lift double-byte characters above the single-byte ones.
        QVERIFY(key("ﾝ") < key("あ"));
        QVERIFY(key("ｱ") < key("ｱｲ"));
        QCOMPARE(AddressCollationKey(QByteArray(), 3), QByteArray("   "));
        // Only the first characters count.
        QVERIFY(AddressCollationKey("abcX", 3) == AddressCollationKey("abcY", 3));
    }

    void loadingTheFileGivesWhatTheSnapshotGives_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<unsigned>("filter");
        QTest::addRow("ALL") << 10 << kAllGroups;
        QTest::addRow("KA") << 1 << kAllGroups;
        QTest::addRow("TA, group 1") << 3 << 0x01u;
        QTest::addRow("no group") << 10 << 0u;
    }
    void loadingTheFileGivesWhatTheSnapshotGives()
    {
        QFETCH(int, key);
        QFETCH(unsigned, filter);
        // Large enough to be read in several pieces, with the records
        // straddling the pieces.
        QTemporaryDir dir;
        QByteArray bytes;
        const QByteArray fixture = fixtureSnapshot().bytes();
        // Thirty copies of 22 records of 800 bytes make 528000 bytes and 660 records. Equal
        // readings and names now occur thirty times over, so the record number decides many places
        // in the list.
        for (int i = 0; i < 30; ++i)
            bytes += fixture;
        QFile f(dir.filePath(QStringLiteral("KVADR.DAT")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out what QFile still buffers. The load below opens the file by its path
        // and could otherwise find it short.
        f.close();
        const AddressList loaded = AddressList::load(AddressStore(dir.path()), key, filter);
        const AddressList built = AddressList::build(AddressSnapshot::fromBytes(bytes), key, filter);
        QCOMPARE(loaded.recordNumbers(), built.recordNumbers());
        QCOMPARE(loaded.lines(), built.lines());
        // One of the 22 fixture records is in no group and is never listed, which leaves 21 for
        // each of the 30 copies.
        if (filter == kAllGroups && key == 10)
            QCOMPARE(loaded.size(), 21 * 30);
    }

    void aFileReadAgainGivesTheListOfWhatItNowHolds_data()
    {
        // The address file read once, then changed: each list read after
        // the change is the one its new bytes give, and a list read before
        // it keeps its lines.
        QTest::addColumn<QByteArray>("changed");
        const QByteArray base = fixtureBytes();
        // Overwrites one field of one record, counted from 1. The text is padded or cut to exactly
        // the field's width, so the file keeps its length and the later records stay on their
        // 800-byte steps.
        const auto field = [](QByteArray bytes, int record, int offset, int width, const QByteArray &text) {
            QByteArray value = text.leftJustified(width, ' ', true);
            bytes.replace(qsizetype(record - 1) * kAddressRecordSize + offset, width, value);
            return bytes;
        };
        QTest::addRow("the same bytes") << base;
        QTest::addRow("a reading that moves its entry to the end") << field(base, 1, 40, 40, toCp932(s("ﾜﾜﾜﾜ")));
        QTest::addRow("a reading that moves its entry to the front") << field(base, 9, 40, 40, toCp932(s("ｱ")));
        QTest::addRow("a name") << field(base, 2, 0, 40, toCp932(s("別の名前")));
        // Records 3 and 4 get the same reading, so their names now decide which comes first.
        QTest::addRow("a name that settles a tie otherwise")
            << field(field(base, 3, 40, 40, toCp932(s("ﾀﾅｶ"))), 4, 40, 40, toCp932(s("ﾀﾅｶ")));
        QTest::addRow("left every group") << field(base, 5, 560, 10, "000000");
        QTest::addRow("joined group 1 alone") << field(base, 6, 560, 10, "1");
        QTest::addRow("an address, which no list shows") << field(base, 7, 200, 40, toCp932(s("東京都")));
        QTest::addRow("a record added") << base + field(base, 8, 0, 40, toCp932(s("追加"))).mid(7 * 800, 800);
        QTest::addRow("the last record gone") << base.left(base.size() - kAddressRecordSize);
        QByteArray reversed;
        for (qsizetype at = base.size() - kAddressRecordSize; at >= 0; at -= kAddressRecordSize)
            reversed += base.mid(at, kAddressRecordSize);
        // Content changes while the size does not, so an implementation that noticed changes by
        // file size alone would return the earlier list here.
        QTest::addRow("the records in the other order, the same size") << reversed;
        QTest::addRow("emptied") << QByteArray();
    }
    void aFileReadAgainGivesTheListOfWhatItNowHolds()
    {
        QFETCH(QByteArray, changed);
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        const QString path = dir.filePath(QStringLiteral("KVADR.DAT"));
        const QByteArray base = fixtureBytes();
        QVERIFY(writeFileAtomic(path, base));
        const AddressSnapshot before = AddressSnapshot::fromBytes(base);
        const AddressList first = AddressList::load(store, kIndexKeyAll, kAllGroups);
        QCOMPARE(first.lines(), AddressList::build(before, kIndexKeyAll, kAllGroups).lines());
        QVERIFY(writeFileAtomic(path, changed));
        const AddressSnapshot after = AddressSnapshot::fromBytes(changed);
        // The first pair repeats the key and filter of the load made before the change, the case
        // in which a remembered result would show. The last filter, 0x22, is bits 1 and 5, that is
        // groups 2 and 6.
        for (const auto &[key, filter] : {std::pair{kIndexKeyAll, kAllGroups}, std::pair{1, kAllGroups},
                                          std::pair{3, 0x01u}, std::pair{kIndexKeyAll, 0x22u}}) {
            const AddressList loaded = AddressList::load(store, key, filter);
            const AddressList built = AddressList::build(after, key, filter);
            QCOMPARE(loaded.recordNumbers(), built.recordNumbers());
            QCOMPARE(loaded.lines(), built.lines());
        }
        // The list loaded before the change must own or keep alive what its lines are made from:
        // neither the rewritten file nor the loads in between may alter it.
        QCOMPARE(first.lines(), AddressList::build(before, kIndexKeyAll, kAllGroups).lines());
        // Another file of this thread, and the first one's bytes again.
        QTemporaryDir other;
        // A file of the same name in another directory, twice as long, must not be mistaken for
        // the first. Going back to the first path with its first bytes must then give the first
        // list again.
        QVERIFY(writeFileAtomic(other.filePath(QStringLiteral("KVADR.DAT")), base + base));
        QCOMPARE(AddressList::load(AddressStore(other.path()), kIndexKeyAll, kAllGroups).size(), 2 * first.size());
        QVERIFY(writeFileAtomic(path, base));
        QCOMPARE(AddressList::load(store, kIndexKeyAll, kAllGroups).lines(), first.lines());
    }

    void linesReadEveryDoubleByteCodeAsTheCodecDoes()
    {
        // Names made of every lead and trail byte pair, valid or not, and
        // of the single bytes: the list shows each name exactly as the
        // program's decoder reads it.
        QByteArray codes;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isCp932LeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                codes.append(char(lead));
                codes.append(char(trail));
            }
        }
        // The single bytes are followed by a space so that they take two bytes like the pairs
        // above. Names are cut every 40 bytes, so no pair is split between two records. Byte 0 is
        // left out.
        for (int b = 0x01; b <= 0xFF; ++b) {
            if (!isCp932LeadByte(static_cast<unsigned char>(b))) {
                codes.append(char(b));
                codes.append(' ');
            }
        }
        QByteArray file;
        for (qsizetype at = 0; at < codes.size(); at += 40) {
            QByteArray rec(800, ' ');
            const QByteArray name = codes.mid(at, 40);
            rec.replace(0, name.size(), name);
            // Without a group the record would not be listed, and the comparison of list size and
            // record count below would fail.
            rec.replace(560, 1, "1");
            file += rec;
        }
        const AddressSnapshot snap = AddressSnapshot::fromBytes(file);
        const AddressList list = AddressList::build(snap, kIndexKeyAll, kAllGroups);
        QCOMPARE(list.size(), snap.count());
        for (int i = 0; i < list.size(); ++i) {
            // The readings are all blank, so the list is sorted by name and line i does not belong
            // to record i + 1. The record is found through its number.
            const int r = list.recordNumber(i);
            QString name = fieldText(snap.field(r, AddressField::name));
            // The decoded field still has its padding, and the line is built from the name without
            // it.
            while (name.endsWith(u' '))
                name.chop(1);
            QCOMPARE(list.line(i), AddressListLine(name, r));
        }
    }

    void orderIsThatOfTheWholeKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addRow("ALL") << kIndexKeyAll;
        QTest::addRow("KA") << 1;
        QTest::addRow("TA") << 3;
    }
    void orderIsThatOfTheWholeKeys()
    {
        QFETCH(int, key);
        // Readings and names drawn from a few pieces, so that many agree in
        // their first 16 bytes or wholly (the same reading, the same name):
        // voiced and small kana, the long sign, spaces, letters of either
        // case and width, hiragana and kanji, empty fields. The list's order
        // is that of the whole keys, reading, name, then the number as text.
        static const char *const pieces[] = {"ｶ", "ｶﾞ", "ｶﾟ", "ｧ",  "ｯ",  "ｰ",  " ",  "ﾀ",   "ﾀﾞ",  "ｳﾞ", "ﾝ",    "a",
                                             "A", "ａ", "Ｂ", "あ", "か", "田", "中", "ﾀﾅｶ", "ｻﾄｳ", "1",  "\x7f", ""};
        constexpr int kPieces = int(sizeof pieces / sizeof *pieces);
        // A fixed seed gives the same records on every run, so a failure can be repeated. The
        // unsigned arithmetic wraps at 32 bits by rule, and the lowest eight bits are thrown away
        // because they repeat after short periods in a generator of this kind.
        quint32 seed = 99;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        // The argument is an exclusive limit: text(8) joins 0 to 7 pieces, so empty readings and
        // names occur too.
        auto text = [&](int parts) {
            QByteArray t;
            const int n = int(next() % quint32(parts));
            for (int i = 0; i < n; ++i)
                t += toCp932(QString::fromUtf8(pieces[next() % kPieces]));
            return t.left(40);
        };
        QByteArray file;
        QList<QByteArray> kanas;
        QList<QByteArray> names;
        const int count = 1500;
        for (int r = 0; r < count; ++r) {
            QByteArray rec(800, ' ');
            // A long shared head: readings that tie in their first 16 bytes.
            const QByteArray head = r % 3 == 0 ? toCp932(s("ﾀﾅｶﾀﾅｶﾀﾅｶﾀﾅｶﾀﾅｶﾀﾅ")) : QByteArray();
            // The shared head has 17 single-byte characters, one more than the 16 bytes on which a
            // shortened comparison might stop. Every third record gets it, and only the pieces
            // behind it tell these readings apart.
            const QByteArray kana = QByteArray(head + text(8)).left(40);
            // Every seventh record takes the name of an earlier one, for example record index 14
            // that of index 7. At index 0 the list is still empty, and value() gives an empty name
            // instead of failing.
            const QByteArray name = r % 7 == 0 ? names.value(r / 2) : text(6);
            rec.replace(0, name.size(), name);
            rec.replace(40, kana.size(), kana);
            rec.replace(560, 1, "1");
            file += rec;
            kanas << kana;
            names << name;
        }
        QList<int> expected;
        for (int r = 1; r <= count; ++r) {
            const QByteArray &kana = kanas[r - 1];
            if (key == kIndexKeyAll || IndexKeyOfBytes(kana) == key)
                expected << r;
        }
        // The reference order is computed the slow way, with complete keys built for each
        // comparison. The record number at the end leaves no two entries equal, so there is just
        // one correct result although std::sort is not stable.
        std::sort(expected.begin(), expected.end(), [&](int a, int b) {
            const QByteArray ka = AddressCollationKey(kanas[a - 1], 20) + AddressCollationKey(names[a - 1], 20);
            const QByteArray kb = AddressCollationKey(kanas[b - 1], 20) + AddressCollationKey(names[b - 1], 20);
            return ka != kb ? ka < kb : RecordNumberTextLess(a, b);
        });
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("KVADR.DAT")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        const AddressList loaded = AddressList::load(AddressStore(dir.path()), key, kAllGroups);
        QCOMPARE(loaded.recordNumbers(), expected);
        QCOMPARE(AddressList::build(AddressSnapshot::fromBytes(file), key, kAllGroups).recordNumbers(), expected);
    }

    void emptyAndMissingFilesGiveEmptyLists()
    {
        QTemporaryDir dir;
        QFile empty(dir.filePath(QStringLiteral("KVADR.DAT")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The same store is used before and after the file is removed, so it has to look at the
        // disk again for each read.
        AddressStore store(dir.path());
        QVERIFY(BuildAddressListLines(store.ReadAll(), kIndexKeyAll, kAllGroups).lines.isEmpty());
        QVERIFY(AddressList::load(store, kIndexKeyAll, kAllGroups).isEmpty());
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("KVADR.DAT"))));
        QVERIFY(BuildAddressListLines(store.ReadAll(), kIndexKeyAll, kAllGroups).lines.isEmpty());
        QVERIFY(AddressList::load(store, kIndexKeyAll, kAllGroups).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestAddressList)
#include "test_addresslist.moc"
