// The address and schedule searches over real files.

#include "common/addresslist.h"
#include "common/addressstore.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/textsearch.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

using namespace kv;

namespace {

// Builds one 200-byte schedule record: year, month and day as 16-bit little-endian numbers in
// bytes 0 to 5, then the text from byte 6, with spaces up to the end.
QByteArray yotei(int y, int m, int d, const QByteArray &text)
{
    QByteArray r(200, ' ');
    qToLittleEndian<qint16>(qint16(y), r.data());
    qToLittleEndian<qint16>(qint16(m), r.data() + 2);
    qToLittleEndian<qint16>(qint16(d), r.data() + 4);
    // The text part holds 200 - 6 = 194 bytes. Longer text is cut there, so the copy stays inside
    // the buffer and the next record still starts at a multiple of 200.
    std::memcpy(r.data() + 6, text.constData(), size_t(std::min<qsizetype>(text.size(), 194)));
    return r;
}

// Builds the book that the address tests search. Record numbers count from 1 in the order of the
// appends below, and the expected lists name those numbers, so a new entry belongs at the end and
// must not contain a text searched for.
AddressSnapshot addressBook()
{
    auto rec = [](const QString &name, const QString &kana) {
        AddressRecord r;
        r.name = name;
        r.kana = kana;
        r.groups = groupsText(1);
        return r;
    };
    QList<AddressRecord> l;
    AddressRecord a = rec(u"田中太郎"_qs, u"ﾀﾅｶ ﾀﾛｳ"_qs);
    a.address1 = u"東京都港区"_qs;
    // Stands in the telephone field alone. The search for 03-1234 expects no hit, which shows that
    // this field is not searched.
    a.tel = u"03-1234-5678"_qs;
    l << a;
    AddressRecord b = rec(u"鈴木"_qs, u"ｽｽﾞｷ"_qs);
    // Contains the searched word on purpose: record 2 must stay out of the result for 東京, because
    // the department is not searched.
    b.department = u"東京支社"_qs;
    b.memo = u"電話 090-1111-2222"_qs;
    l << b;
    AddressRecord c = rec(u"佐藤"_qs, u"ｻﾄｳ"_qs);
    c.officeAddress2 = u"東京駅前"_qs;
    c.groups = groupsText(0); // in no group: hidden by every filter
    l << c;
    AddressRecord d = rec(u"阿部"_qs, u"ｱﾍﾞ"_qs);
    // Serves two rows: the pattern characters must be found as plain text, and the backslash at
    // the end is the real one that a search for a backslash has to find.
    d.userField5 = u"東京 .*[ \\"_qs;
    l << d;
    AddressRecord e = rec(u"表"_qs, u"ﾋｮｳ"_qs); // 表 is 95 5C: its trail byte is a backslash
    l << e;
    QByteArray bytes;
    for (const AddressRecord &r : l)
        bytes += r.toBytes();
    return AddressSnapshot::fromBytes(bytes);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first,
// then the test once per row. The expected values compare the snapshot searches with fixed
// results, and the file searches with the snapshot searches.
class TestTextSearch : public QObject
{
    Q_OBJECT

private slots:
    void searchable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("searchable");
        QTest::addRow("empty") << QString() << false;
        QTest::addRow("half-width spaces") << u"   "_qs << false;
        // An ideographic space counts as text to search for, unlike the half-width spaces above,
        // so the check cannot be a plain Unicode white-space test.
        QTest::addRow("an ideographic space") << u"　"_qs << true;
        QTest::addRow("a word") << u" a "_qs << true;
    }
    void searchable()
    {
        QFETCH(QString, text);
        QFETCH(bool, searchable);
        QCOMPARE(isSearchableText(text), searchable);
    }

    // A match starts on a character: the second byte of a double-byte
    // character is no start, whatever it looks like.
    void needle_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("hay");
        QTest::addColumn<bool>("found");
        QTest::addRow("plain") << u"東京"_qs << u"在東京"_qs << true;
        QTest::addRow("a trail byte that reads as a backslash") << u"\\"_qs << u"表"_qs << false;
        // The bytes are 95 5C 5C. The search has to pass over the hit at byte 1, a trail byte, and
        // go on to the real backslash at byte 2 instead of giving up after the first.
        QTest::addRow("a real backslash after it") << u"\\"_qs << u"表\\"_qs << true;
        QTest::addRow("half-width kana inside a kanji's bytes") << u"ﾆ"_qs << u"ニ"_qs << false; // 83 6A vs C6
        QTest::addRow("pattern characters are plain") << u".*["_qs << u"a.*[b"_qs << true;
        QTest::addRow("no pattern meaning") << u"a.c"_qs << u"abc"_qs << false;
        QTest::addRow("case is distinct") << u"abc"_qs << u"ABC"_qs << false;
        QTest::addRow("full and half width distinct") << u"ＡＢ"_qs << u"AB"_qs << false;
        QTest::addRow("hiragana does not find katakana") << u"たなか"_qs << u"タナカ"_qs << false;
        // Both characters become the same two CP932 bytes, so the needle matches although the
        // Unicode texts differ.
        QTest::addRow("the Linux wave dash finds the Windows one") << u"\u301c"_qs << u"\uff5e"_qs << true;
        // A character without a CP932 code is replaced by a question mark when converted. A needle
        // holding one must match nothing, or it would hit real question marks.
        QTest::addRow("a character CP932 lacks does not find a ?") << u"😀"_qs << u"?"_qs << false;
    }
    void needle()
    {
        QFETCH(QString, needle);
        QFETCH(QString, hay);
        QFETCH(bool, found);
        QCOMPARE(SearchNeedle(needle).isIn(toCp932(hay)), found);
    }

    void findBytes_data()
    {
        QTest::addColumn<QByteArray>("hay");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("at");
        const QByteArray long40 = QByteArray(37, 'a') + "xyz";
        // The search starts at byte 3, yet the result 5 counts from the start of the text, not
        // from the starting point.
        QTest::addRow("one byte") << QByteArray("abcabc") << QByteArray("c") << 3 << 5;
        QTest::addRow("at the very end, past a 16-byte block") << long40 << QByteArray("xyz") << 0 << 37;
        QTest::addRow("first and last bytes match, middle does not")
            << QByteArray(20, 'a') + "axa" << QByteArray("aaa") << 18 << 18;
        QTest::addRow("the middle decides") << QByteArray(30, 'b') + "abcxabda" << QByteArray("abda") << 0 << 34;
        QTest::addRow("longer than the rest") << QByteArray("abc") << QByteArray("abcd") << 0 << -1;
        // The 18 bytes fit at 50, 51 and 52, since 20 of them follow each other. The first place
        // has to be returned.
        QTest::addRow("a needle longer than a block")
            << QByteArray(50, 'q') + QByteArray(20, 'z') << QByteArray(18, 'z') << 0 << 50;
        // Byte 1 is the second x of the first pair and a dot follows it, so the next whole hit is
        // at 4. The pair at 0 lies before the starting point.
        QTest::addRow("not before from") << QByteArray("xx..xx") << QByteArray("xx") << 1 << 4;
    }
    void findBytes()
    {
        QFETCH(QByteArray, hay);
        QFETCH(QByteArray, needle);
        QFETCH(int, from);
        QFETCH(int, at);
        // The namespace is needed here: inside the class the plain name means this test slot,
        // which hides the function under test.
        QCOMPARE(kv::findBytes(hay, needle, from), qsizetype(at));
    }

    // The joined fields: a match may run from the last byte of a full
    // field into the next one.
    void addressMatchAcrossFullFields()
    {
        AddressRecord a;
        a.name = QString(19, u'あ') + u"東"_qs; // 40 bytes: the field is full
        a.kana = u"京ﾀ"_qs;
        AddressRecord b;
        b.name = u"東"_qs;
        b.kana = u"京"_qs; // the name's padding stands between
        const AddressSnapshot s = AddressSnapshot::fromBytes(a.toBytes() + b.toBytes());
        // In record 1 the two characters touch across the border, 東 in bytes 38 and 39 of the name
        // and 京 at the start of the reading. In record 2 spaces lie between them, so the next two
        // searches, each with a space, find that record alone.
        QCOMPARE(SearchAddresses(s, u"東京"_qs).recordNumbers, QList<int>{1});
        QCOMPARE(SearchAddresses(s, u"東 "_qs).recordNumbers, QList<int>{2});
        QCOMPARE(SearchAddresses(s, u" 京"_qs).recordNumbers, QList<int>{2});
    }

    void addressSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("records");
        // The order of the numbers is part of the expectation and is not the file's order. Record
        // 3 is in no group and is found all the same, so groups do not limit this search.
        QTest::addRow("address, workplace, user fields; not the department") << u"東京"_qs << QList<int>{4, 3, 1};
        QTest::addRow("a number only in the telephone field") << u"03-1234"_qs << QList<int>{};
        QTest::addRow("a number in the memo") << u"090-1111"_qs << QList<int>{2};
        QTest::addRow("by reading") << u"ﾀﾅｶ"_qs << QList<int>{1};
        QTest::addRow("hiragana does not find the reading") << u"たなか"_qs << QList<int>{};
        QTest::addRow("pattern characters") << u".*[ \\"_qs << QList<int>{4};
        QTest::addRow("a backslash is not the trail of 表") << u"\\"_qs << QList<int>{4};
    }
    void addressSearch()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, records);
        const AddressSearchResult r = SearchAddresses(addressBook(), text);
        QCOMPARE(r.recordNumbers, records);
        for (qsizetype i = 0; i < r.lines.size(); ++i)
            QCOMPARE(RecordNumberOfLine(r.lines.at(i)), std::optional<int>(records.at(i)));

        // The file read in pieces finds the same, also with the entries
        // straddling the pieces of a file of several.
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        QVERIFY(writeFileAtomic(store.filePath(), addressBook().bytes()));
        QCOMPARE(SearchAddressFile(store, text).lines, r.lines);
        QByteArray many;
        for (int i = 0; i < 150; ++i)
            many += addressBook().bytes();
        // The seven bytes at the end are no whole record. The expected result is taken from the
        // 150 copies without them, so the file search has to ignore such a tail.
        QVERIFY(writeFileAtomic(store.filePath(), many + "partial"));
        const AddressSearchResult all = SearchAddresses(AddressSnapshot::fromBytes(many), text);
        // Each copy of the book adds the same hits: three records for 東京 give 450 over 150 copies,
        // and a row without hits stays at 0.
        QCOMPARE(all.recordNumbers.size(), records.size() * 150);
        QCOMPARE(SearchAddressFile(store, text).lines, all.lines);
    }

    // The line: the name padded to 40 characters, the record number from
    // character 41.
    void addressLineForm()
    {
        const AddressSearchResult r = SearchAddresses(addressBook(), u"ﾀﾅｶ"_qs);
        // The padding counts characters, not bytes: four characters and 36 spaces make 40,
        // although the name takes eight bytes in CP932.
        QCOMPARE(r.lines, QStringList{u"田中太郎"_qs + QString(36, u' ') + u"1"_qs});
    }

    void scheduleSearch()
    {
        QTemporaryDir dir;
        const QString path = ScheduleFilePath(dir.path());
        QByteArray file = yotei(1997, 3, 5, toCp932(u"会議\r\n東京"_qs)) + yotei(2026, 12, 24, "nothing")
                          + yotei(2026, 13, 40, toCp932(u"東京 again   "_qs))
                          // The needle's bytes across two records, and inside a date, are no hit.
                          + yotei(2026, 1, 1, QByteArray(192, 'x') + toCp932(u"東"_qs)) + yotei(0x898c, 0, 0, "y");
        QVERIFY(writeFileAtomic(path, file));
        const QString out = SearchSchedule(ScheduleSnapshot::load(path), u"東京"_qs);
        // Each hit gives a separator, the date without leading zeros and the text without its
        // trailing spaces, in file order. The month 13 and day 40 are printed as stored, so a date
        // that does not exist cannot hide an entry.
        QCOMPARE(out, u"--------\r\n1997/3/5\r\n会議\r\n東京\r\n--------\r\n2026/13/40\r\n東京 again\r\n"_qs);
        QCOMPARE(SearchScheduleFile(path, u"東京"_qs), out);
        // A missing file reads as an empty schedule, and the result is an empty text rather than
        // an error.
        QCOMPARE(SearchSchedule(ScheduleSnapshot::load(dir.filePath(u"missing"_qs)), u"東京"_qs), QString());
        QCOMPARE(SearchScheduleFile(dir.filePath(u"missing"_qs), u"東京"_qs), QString());
    }

    // The file read in pieces: hits on both sides of every piece's edge
    // and in the last record, a trailing fragment never read.
    void scheduleSearchAcrossPieces()
    {
        QTemporaryDir dir;
        const QString path = ScheduleFilePath(dir.path());
        constexpr int kRecords = 3000;
        // The pairs stand on both sides of multiples of 1280 records, which is 256,000 bytes at
        // 200 bytes each. If the reading uses another piece size, these numbers must change with
        // it.
        const QList<int> hits{1, 1280, 1281, 2560, 2561, kRecords};
        QByteArray file;
        QString expected;
        for (int n = 1; n <= kRecords; ++n) {
            const bool hit = hits.contains(n);
            const QDate d = QDate(2000, 1, 1).addDays(n);
            file += yotei(d.year(), d.month(), d.day(), hit ? toCp932(u"東京 %1"_qs.arg(n)) : QByteArray("x"));
            if (hit)
                expected += u"--------\r\n%1/%2/%3\r\n東京 %4\r\n"_qs.arg(d.year()).arg(d.month()).arg(d.day()).arg(n);
        }
        // The four bytes are the needle itself, so reading the fragment as a record would show up
        // as one hit too many.
        file += toCp932(u"東京"_qs);
        QVERIFY(writeFileAtomic(path, file));
        QCOMPARE(SearchScheduleFile(path, u"東京"_qs), expected);
        QCOMPARE(SearchSchedule(ScheduleSnapshot::load(path), u"東京"_qs), expected);
    }

    // The diary search: eleven years of month files, a scrambled one
    // turned back, garbage and unreadable files harmless, an entry eleven
    // years old not found; sorted by full date across the century.
    void diarySearch()
    {
        QTemporaryDir dir;
        const QString d = dir.path() + u"/DIARY"_qs;
        QVERIFY(QDir().mkpath(d));
        // Writes one month's file, ended by CR LF line by line. Scrambling covers the line's
        // content and leaves the line ends as they are. A failed check in here leaves the lambda
        // alone, and the test runs on with the failure recorded.
        auto month = [&](int y, int m, const QStringList &lines, bool scrambled = false) {
            QByteArray bytes;
            for (const QString &l : lines)
                bytes += (scrambled ? diary::scrambleLine(toCp932(l)) : toCp932(l)) + "\r\n";
            QVERIFY(writeFileAtomic(d + u'/' + diary::monthFileName(y, m), bytes));
        };
        // The days stand in reverse order, so the result shows the sorting. In the entry of the
        // 1st the word is in the second line, yet the item shows the date line and the first line,
        // 晴れ.
        month(2026, 12, {u"26/12/05 (土)"_qs, u"東京で会議"_qs, u"26/12/01 (火)"_qs, u"晴れ"_qs, u"夜は東京"_qs});
        month(2016, 1, {u"16/01/02 (土)"_qs, u"初詣 東京"_qs}, true);
        month(2015, 12, {u"15/12/31 (木)"_qs, u"東京 大晦日"_qs}); // eleven years back
        month(2020, 5, {u"20/05/01 (金)"_qs, u"関係なし"_qs});
        QVERIFY(writeFileAtomic(d + u"/KV2006.TXT"_qs, QByteArray("\xFF\xFE\x00garbage\r\n12/34/56 \x81")));
        QVERIFY(QDir().mkpath(d + u"/KV2007.TXT"_qs)); // a folder where a file should be

        // The year is passed in, so the window of 2016 to 2026 does not move with the clock and
        // the test gives the same result in later years.
        const QList<diary::ListItem> r = SearchDiary(dir.path(), u"東京"_qs, 2026);
        QStringList texts;
        QList<QDate> dates;
        for (const diary::ListItem &i : r) {
            texts << i.text;
            dates << i.date;
        }
        QCOMPARE(texts, (QStringList{u"16/01/02 (土) 初詣 東京"_qs, u"26/12/01 (火) 晴れ"_qs,
                                     u"26/12/05 (土) 東京で会議"_qs}));
        QCOMPARE(dates, (QList<QDate>{QDate(2016, 1, 2), QDate(2026, 12, 1), QDate(2026, 12, 5)}));
        QVERIFY(SearchDiary(dir.path(), u".*["_qs, 2026).isEmpty());
        QVERIFY(SearchDiary(dir.filePath(u"missing"_qs), u"東京"_qs, 2026).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTextSearch)
#include "test_textsearch.moc"
