// The address CSV import and export on real files: the value stream, the
// column mapping, the kana table, the fitting into fields, the add and
// replace modes with their backups, and KVADR.CSV byte for byte.

#include "common/addresscsv.h"
#include "common/addressstore.h"
#include "common/textcodec.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Shift-JIS bytes of a UTF-16 literal. The text ends at its first NUL, which is why the encoding
// test that needs a NUL byte joins it on separately.
QByteArray sj(const char16_t *text)
{
    return toCp932(QString::fromUtf16(text));
}

// A file that cannot be opened gives "<missing>" rather than an empty array, so comparing with
// QByteArray() also proves that the file is there.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY returns from the function it stands in, so a failure here marks the test as failed but
// the calling test still goes on. The file is closed on return, before the caller loads it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every value of the stream, entries joined by "|" and values by ";".
QString readAll(const QByteArray &text, int n, bool doubled = false)
{
    // The list holds views and is filled again by each readEntry, so the values are turned into
    // strings before the next call. Two entries of two values come out as "a;b|c;d", which shows
    // where the reader put the entry borders.
    CsvValueReader reader(text, doubled);
    QList<QByteArrayView> values;
    QStringList entries;
    while (reader.readEntry(n, values)) {
        QStringList vs;
        for (QByteArrayView v : values)
            vs.append(fromCp932(v));
        entries.append(vs.join(u';'));
    }
    return entries.join(u'|');
}

CsvMapping identityMapping()
{
    // The index is the field and the value is the column, counted from 1; the 0 that {} leaves
    // means that the field has no column. Here field 0 takes column 1 and so on, the order in
    // which the export writes them.
    CsvMapping m{};
    for (int k = 0; k < kCsvLabelCount; ++k)
        m[k] = k + 1;
    return m;
}

// The number i goes into the name alone, so that records can be told apart. exportFile holds the
// exact CSV row of this record: a field changed here must be changed there too.
AddressRecord sampleRecord(int i)
{
    AddressRecord r;
    r.name = QStringLiteral("山田 太郎%1").arg(i);
    r.kana = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
    r.birthday = QStringLiteral("65/04/01");
    r.tel = QStringLiteral("03-1234-5678");
    r.mobile = QStringLiteral("090-1111-2222");
    r.zip = QStringLiteral("150");
    r.address1 = QStringLiteral("東京都渋谷区");
    r.office = QStringLiteral("株式会社キヴォラ");
    r.department = QStringLiteral("営業部");
    r.officeZip = QStringLiteral("100");
    r.officeTel = QStringLiteral("03-0000-0000");
    r.memo = QStringLiteral("一行目");
    // The groups field is ten bytes wide: six group digits, then four more bytes that are blank
    // here. The export writes just the six digits, "101000".
    r.groups = QStringLiteral("101000    ");
    r.userField1 = QStringLiteral("yamada@example.jp");
    r.userField5 = QStringLiteral("備考");
    return r;
}

// Writes each code unit by hand, so the byte order does not depend on the machine, and adds no
// mark in front. 山 (U+5C71) becomes 5C 71 in big-endian order and 71 5C in little-endian order.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// An entry with everything that a round trip through a spreadsheet can
// trip over: half-width kana, ゃ, full-width digits, a comma, quotes and a
// line break in the memo, a leading blank.
AddressRecord awkwardRecord(bool sevenDigitZip)
{
    AddressRecord r;
    r.name = QStringLiteral("山田ゃ \"花子\"");
    r.kana = QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ");
    r.birthday = QStringLiteral("75/12/25");
    r.tel = QStringLiteral("０３－１２３４");
    r.address1 = QStringLiteral("東京都港区三田1-2-3");
    r.address2 = QStringLiteral("3丁目, 5番");
    r.office = QStringLiteral(" 株式会社キヴォラ");
    r.memo = QStringLiteral("一行目\r\n\"引用\"、二行目");
    r.groups = QStringLiteral("101000    ");
    r.userField2 = QStringLiteral("a,b\"c");
    // The two codes are given in different forms, with and without a hyphen, but both are exported
    // with one: 100-0001 and 150-0043. Without the seven-digit setting just six digits are used,
    // which fill the six-byte field exactly and so survive the round trip.
    if (sevenDigitZip) {
        r.setPostalCode(PostalCodeField::home, u"100-0001");
        r.setPostalCode(PostalCodeField::office, u"1500043");
    } else {
        r.zip = QStringLiteral("100000");
        r.officeZip = QStringLiteral("150004");
    }
    return r;
}

// The rows of a CSV file as Python's csv module reads them in encoding:
// a reader that shares nothing with the program's.
QList<QStringList> pythonCsvRows(const QString &path, const char *encoding)
{
    QProcess py;
    // newline='' keeps the line breaks inside quoted values as they are in the file. json.dumps
    // writes everything beyond ASCII as escapes, so the encoding of Python's standard output
    // cannot spoil the text on its way back.
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv, json, sys\n"
                             "with open(sys.argv[1], encoding=sys.argv[2], newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n"),
              path, QLatin1String(encoding)});
    // QVERIFY cannot be used in a function that returns a value, so a missing or failing python3
    // ends the whole test program here. Output that is no JSON would give no rows, which the
    // caller's row count catches.
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        qFatal("python3 could not read %s: %s", qPrintable(path), py.readAllStandardError().constData());
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        QStringList values;
        for (const QJsonValue &v : row.toArray())
            values.append(v.toString());
        rows.append(values);
    }
    return rows;
}

} // namespace

// Each test that touches files works in a QTemporaryDir of its own, so the tests do not depend on
// their order. A slot ending in _data fills the table for the slot of the same name, and the names
// in QFETCH must match those given to addColumn.
class TestAddressCsv : public QObject
{
    Q_OBJECT

private slots:
    void firstLineGivesTheColumnList()
    {
        // The pieces are 名前, "東京 with its opening quote, 港区" with its closing one, and 電話. The
        // second line adds nothing.
        const QList<QByteArray> pieces = csvFirstLinePieces(sj(u"名前,\"東京,港区\",電話\r\nx,y,z\r\n"));
        // Quotes are not special in the first line: the quoted comma splits.
        QCOMPARE(pieces.size(), 4);
        // The "no column" item comes first, so an item's index is also its column number: index 2
        // is "2 いろは". That is the number a CsvMapping holds.
        const QStringList items = csvColumnItems(csvFirstLinePieces(sj(u"a,いろは,c\r\n")));
        QCOMPARE(items, (QStringList{u" << 該当項目なし >>"_qs, u"1 a"_qs, u"2 いろは"_qs, u"3 c"_qs}));
        QCOMPARE(csvFirstLinePieces("one value").size(), 1);
        // Even an empty text has one piece, so a column count taken from it is never 0.
        QCOMPARE(csvFirstLinePieces("").size(), 1);
    }

    void captionColumn_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("column");
        QTest::addRow("one digit") << u"3 田中"_qs << 3;
        QTest::addRow("two digits") << u"12 x"_qs << 12;
        QTest::addRow("forty") << u"40 "_qs << 40;
        // This caption starts with a blank and not with a number, so it gives 0, the value that
        // leaves a field unmapped.
        QTest::addRow("the none item") << u" << 該当項目なし >>"_qs << 0;
        QTest::addRow("empty caption") << QString() << 0;
        QTest::addRow("data after an import") << u"山田"_qs << 0;
    }
    void captionColumn()
    {
        QFETCH(QString, caption);
        QFETCH(int, column);
        QCOMPARE(csvCaptionColumn(caption), column);
    }

    // The reader counts values, not lines: an entry is complete after n values wherever the line
    // breaks fall. With n = 2, "a" on one line and "b,c,d" on the next give a;b and c;d.
    void valueStream_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("doubled");
        QTest::addColumn<QString>("values");
        QTest::addRow("lines of n values") << QByteArray("a,b\r\nc,d\r\n") << 2 << false << u"a;b|c;d"_qs;
        QTest::addRow("lone LF line ends") << QByteArray("a,b\nc,d") << 2 << false << u"a;b|c;d"_qs;
        QTest::addRow("a short line takes from the next")
            << QByteArray("a\r\nb,c,d\r\n") << 2 << false << u"a;b|c;d"_qs;
        QTest::addRow("a long line gives to the next") << QByteArray("a,b,c\r\nd\r\n") << 2 << false << u"a;b|c;d"_qs;
        // Just the blanks before a value go; those after it stay, so "   b  " is read as "b  ".
        QTest::addRow("leading blanks skipped") << QByteArray("  a,   b  \r\n") << 2 << false << u"a;b  "_qs;
        QTest::addRow("two commas give an empty value") << QByteArray("a,,c\r\n") << 3 << false << u"a;;c"_qs;
        // The comma before the line break opens a third, empty value. Without it the first entry
        // would be one short and would take c from the next line, shifting everything after it.
        QTest::addRow("a comma at the line end gives an empty value")
            << QByteArray("a,b,\r\nc,d,\r\n") << 3 << false << u"a;b;|c;d;"_qs;
        QTest::addRow("a comma at the very end gives an empty value") << QByteArray("a,") << 2 << false << u"a;"_qs;
        QTest::addRow("quoted value keeps its comma")
            << QByteArray("\"Tokyo, Minato\",x\r\n") << 2 << false << u"Tokyo, Minato;x"_qs;
        QTest::addRow("quoted value spans a line break")
            << QByteArray("\"one\r\ntwo\",x\r\n") << 2 << false << u"one\r\ntwo;x"_qs;
        QTest::addRow("text after the closing quote is dropped")
            << QByteArray("\"ab\"cd,e\r\n") << 2 << false << u"ab;e"_qs;
        // The value ends at the second quote, as "say ". Everything from there to the next comma
        // is dropped, and x is the second value.
        QTest::addRow("a doubled quote ends the value without the modern reading")
            << QByteArray("\"say \"\"hi\"\"\",x\r\n") << 2 << false << u"say ;x"_qs;
        QTest::addRow("a doubled quote is one quote with the modern reading")
            << QByteArray("\"say \"\"hi\"\"\",x\r\n") << 2 << true << u"say \"hi\";x"_qs;
        QTest::addRow("a quote inside an unquoted value stays")
            << QByteArray("5\"3,x\r\n") << 2 << false << u"5\"3;x"_qs;
        // The comma after "open" still belongs to the value, which stops at the line break. The
        // entry then takes b from the next line, and c starts a second entry that the end of the
        // text completes with an empty value.
        QTest::addRow("an unclosed quote ends with its line")
            << QByteArray("\"open,a\r\nb,c\r\n") << 2 << false << u"open,a;b|c;"_qs;
        QTest::addRow("empty and blank lines hold no value")
            << QByteArray("a,b\r\n\r\n   \r\nc,d\r\n\r\n") << 2 << false << u"a;b|c;d"_qs;
        QTest::addRow("an entry cut off by the end is completed")
            << QByteArray("a,b,c\r\nd") << 3 << false << u"a;b;c|d;;"_qs;
        // 表 and ソ both end in the byte 0x5C, a backslash in ASCII. A reader that looked at single
        // bytes without minding the pairs could take it for a character of its own.
        QTest::addRow("double-byte characters whose second byte is 0x5C or 0x7C")
            << sj(u"表,ソ,｜\r\n") << 3 << false << u"表;ソ;｜"_qs;
    }
    void valueStream()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, n);
        QFETCH(bool, doubled);
        QFETCH(QString, values);
        QCOMPARE(readAll(text, n, doubled), values);
    }

    void garbageDoesNotCrash()
    {
        QByteArray junk;
        // The bytes come from a fixed formula and not from a random source, so a failure can be
        // repeated exactly.
        for (int i = 0; i < 20000; ++i)
            junk.append(char((i * 7919) ^ (i >> 3)));
        CsvValueReader reader(junk, true);
        QList<QByteArrayView> values;
        int entries = 0;
        while (reader.readEntry(40, values))
            ++entries;
        QVERIFY(entries > 0);
        // The loop ends only when readEntry returns false. The position then has to be the very
        // end of the text, which shows that the reader did not give up halfway through the junk.
        QCOMPARE(reader.position(), junk.size());
    }

    void entryValues()
    {
        // Column 1 name, 2 reading (hiragana with a full-width space), 3
        // groups left empty; the reading's column is also mapped to the
        // memo, which therefore takes the converted text too.
        CsvMapping m{};
        // The index is the field, the value its column: 0 is the name, 1 the reading, 16 the memo
        // and 17 the groups. Two fields may share a column, as 1 and 16 do here.
        m[0] = 1;
        m[1] = 2;
        m[16] = 2;
        m[17] = 3;
        const QByteArray text = sj(u"山田,やまだ　ひゃくたろう,\r\n鈴木,すずき,010000\r\n");
        CsvValueReader reader(text, false);
        QList<QByteArrayView> values;
        CsvEntry entry;
        QVERIFY(reader.readEntry(3, values));
        csvEntryValues(values, m, entry);
        QCOMPARE(fromCp932(entry.values[0]), u"山田"_qs);
        // The small ゃ becomes the small ｬ, and だ becomes two characters, ﾀ and its voicing mark.
        // The full-width space is not in the kana table's reach and stays full-width.
        QCOMPARE(fromCp932(entry.values[1]), u"ﾔﾏﾀﾞ　ﾋｬｸﾀﾛｳ"_qs);
        QCOMPARE(fromCp932(entry.values[16]), u"ﾔﾏﾀﾞ　ﾋｬｸﾀﾛｳ"_qs);
        // An empty groups value becomes "100000", so the entry is in the first group. The second
        // entry brings its own "010000", which is kept.
        QCOMPARE(entry.values[17], QByteArrayView("100000"));
        QVERIFY(entry.values[2].isEmpty());
        QVERIFY(reader.readEntry(3, values));
        // The same entry object is filled again, so values of the first row must not linger in it.
        csvEntryValues(values, m, entry);
        QCOMPARE(fromCp932(entry.values[1]), u"ｽｽﾞｷ"_qs);
        QCOMPARE(entry.values[17], QByteArrayView("010000"));
    }

    void recordFitsEveryField()
    {
        CsvEntry entry;
        // 39 bytes of ASCII then a double-byte character: it would straddle
        // the end of the 40-byte name and is dropped whole.
        const QByteArray longName = QByteArray(39, 'n') + sj(u"漢");
        // The entry holds views, so longName needs a name of its own to stay alive until
        // appendCsvRecord has copied its bytes into out.
        entry.values[0] = longName;
        entry.values[6] = QByteArrayView("1500001"); // zip is 6 bytes
        entry.values[17] = QByteArrayView("100000");
        QByteArray out;
        appendCsvRecord(out, entry);
        QCOMPARE(out.size(), kAddressRecordSize);
        const AddressRecord r = AddressRecord::fromBytes(out);
        QCOMPARE(r.name, QString(39, u'n'));
        // Byte 39 is the last of the name field. The double-byte character would need bytes 39 and
        // 40, so a blank stands there instead of half a character.
        QCOMPARE(addressFieldBytes(out, AddressField::name).at(39), ' ');
        // The seven digits "1500001" are cut to the field's six bytes, without a word about it in
        // the record.
        QCOMPARE(r.zip, u"150000"_qs);
        QCOMPARE(r.groups, u"100000"_qs);
        QCOMPARE(r.kana, QString());
    }

    void encoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("modern");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("firstValue");
        const QString name = u"山田"_qs;
        QTest::addRow("Shift-JIS") << sj(u"山田,x\r\n") << true << int(CsvEncoding::Cp932) << name;
        QTest::addRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + name.toUtf8() + ",x\r\n"
                                           << true << int(CsvEncoding::Utf8) << name;
        QTest::addRow("UTF-8 without a mark") << name.toUtf8() + ",x\r\n" << true << int(CsvEncoding::Utf8) << name;
        QByteArray le("\xFF\xFE");
        const QString line = name + u",x\r\n"_qs;
        // The length is given in bytes because the text is full of zero bytes: the comma alone is
        // 2C 00. line.utf16() has the machine's own byte order, so this row counts on a
        // little-endian machine, whereas the utf16 helper does not.
        le.append(reinterpret_cast<const char *>(line.utf16()), 2 * line.size());
        QTest::addRow("UTF-16 with a mark") << le << true << int(CsvEncoding::Utf16LE) << name;
        // The same bytes without the first two. With no mark to go by, the encoding has to be told
        // from the content.
        QTest::addRow("UTF-16 without a mark") << le.mid(2) << true << int(CsvEncoding::Utf16LE) << name;
        // ASCII bytes are the same in Shift-JIS and UTF-8, so either reading gives the same text;
        // the answer is settled as Shift-JIS.
        QTest::addRow("plain ASCII") << QByteArray("abc,x\r\n") << true << int(CsvEncoding::Cp932) << u"abc"_qs;
        // The program's own export of entries written in romaji: every
        // byte pair of these readings happens to be valid UTF-8 too.
        QTest::addRow("Shift-JIS half-width katakana that is also valid UTF-8")
            << sj(u"Yuki,ﾅｶ ﾕｷ\r\nMika,ﾐｶ\r\n") << true << int(CsvEncoding::Cp932) << u"Yuki"_qs;
        QTest::addRow("one NUL in Shift-JIS makes no UTF-16")
            << sj(u"山田,03-1234-5678") + QByteArray(1, '\0') + sj(u"\r\n鈴木,045-111-2222\r\n") << true
            << int(CsvEncoding::Cp932) << name;
        QTest::addRow("UTF-16BE without a mark") << utf16(line, true) << true << int(CsvEncoding::Utf16BE) << name;
        QTest::addRow("UTF-8 hiragana") << (u"やまだ,x\r\n"_qs).toUtf8() << true << int(CsvEncoding::Utf8)
                                        << u"やまだ"_qs;
        QTest::addRow("UTF-8 half-width katakana")
            << (u"ﾔﾏﾀﾞ,x\r\n"_qs).toUtf8() << true << int(CsvEncoding::Utf8) << u"ﾔﾏﾀﾞ"_qs;
        // Read as Shift-JIS these bytes hold one that is no character's
        // (ﾋ and a stray 0x80); read as UTF-8 they are whole (ˀ, which
        // the record keeps as "?", as it does every character Shift-JIS
        // lacks).
        QTest::addRow("UTF-8 that leaves a stray byte in Shift-JIS")
            << (u"ˀ,x\r\n"_qs).toUtf8() << true << int(CsvEncoding::Utf8) << u"?"_qs;
        QTest::addRow("UTF-8 with an accented name beside Japanese")
            << (u"山田,Müller\r\n"_qs).toUtf8() << true << int(CsvEncoding::Utf8) << name;
        // The expected value is worked out by reading the UTF-8 bytes as Shift-JIS, since that is
        // just what the loader should have done with them.
        QTest::addRow("without the modern reading UTF-8 is taken as Shift-JIS")
            << name.toUtf8() + ",x\r\n"
            << false << int(CsvEncoding::Cp932) << fromCp932(name.toUtf8());
    }
    void encoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, modern);
        QFETCH(int, encoding);
        QFETCH(QString, firstValue);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"住所録.csv"_qs);
        writeFile(path, bytes);
        const std::optional<CsvText> text = loadCsvFile(path, modern);
        QVERIFY(text);
        QCOMPARE(int(text->encoding), encoding);
        const QList<QByteArray> pieces = csvFirstLinePieces(text->bytes);
        // Every row's first line holds exactly one comma. A wrong guess at the encoding could lose
        // it or leave zero bytes around it.
        QCOMPARE(pieces.size(), 2);
        // Whatever the file's encoding was, the loaded bytes are Shift-JIS, which is why the first
        // piece is read with fromCp932 even in the UTF-8 and UTF-16 rows.
        QCOMPARE(fromCp932(pieces[0]), firstValue);
    }

    void theUserOverrulesTheEncoding()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"in.csv"_qs);
        writeFile(path, QByteArray("\xEF\xBB\xBF") + (u"山田,x\r\n"_qs).toUtf8());
        // The mark at the start says UTF-8, yet the encoding given as the last argument wins over
        // it.
        const std::optional<CsvText> sjis = loadCsvFile(path, true, nullptr, CsvEncoding::Cp932);
        QVERIFY(sjis);
        QCOMPARE(int(sjis->encoding), int(CsvEncoding::Cp932));
        QCOMPARE(sjis->bytes, (u"山田,x\r\n"_qs).toUtf8()); // the mark dropped, the bytes as they are
        // ﾅｶ is C5 B6 in Shift-JIS, and those two bytes are also one whole UTF-8 character, Ŷ.
        // Read as UTF-8 the text is therefore valid but no longer begins with ﾅｶ.
        writeFile(path, sj(u"ﾅｶ,x\r\n"));
        const std::optional<CsvText> utf8 = loadCsvFile(path, true, nullptr, CsvEncoding::Utf8);
        QVERIFY(utf8);
        QCOMPARE(int(utf8->encoding), int(CsvEncoding::Utf8));
        QVERIFY(!utf8->bytes.startsWith(sj(u"ﾅｶ")));
    }

    void quotedFirstLine()
    {
        // With the modern reading a quoted comma or line break is part of
        // its value, so that the column count is the file's.
        const QByteArray text = sj(u"\"山田, 花子\",\"一行目\r\n二行目\",x\r\nb,c,d\r\n");
        const QList<QByteArray> pieces = csvFirstLinePieces(text, true);
        QCOMPARE(pieces.size(), 3);
        QCOMPARE(fromCp932(pieces[0]), u"山田, 花子"_qs);
        QCOMPARE(fromCp932(pieces[1]), u"一行目\r\n二行目"_qs);
        // A comma at the end of the line counts as one more, empty column, as it does in the value
        // stream, so both agree on n.
        QCOMPARE(csvFirstLinePieces("a,b,\r\n", true).size(), 3);
        QCOMPARE(csvFirstLinePieces("", true).size(), 1);
    }

    // The stored form is yy/mm/dd, eight bytes. The column asTyped tells whether the row must be
    // counted as a value that was no date and went into the field as it was, cut to its width.
    void birthdays_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("asTyped");
        QTest::addRow("yyyy/mm/dd") << u"1975/12/25"_qs << u"75/12/25"_qs << false;
        QTest::addRow("without leading zeros") << u"1980/7/7"_qs << u"80/07/07"_qs << false;
        QTest::addRow("yyyy-mm-dd") << u"1980-07-07"_qs << u"80/07/07"_qs << false;
        QTest::addRow("yy/mm/dd as stored") << u"65/03/12"_qs << u"65/03/12"_qs << false;
        QTest::addRow("yy/m/d") << u"65/3/2"_qs << u"65/03/02"_qs << false;
        // Era years count from 1: 昭和50 is 1925 + 50 = 1975, 平成2 is 1988 + 2 = 1990, and 令和元年, the
        // first year, is 2019.
        QTest::addRow("昭和 in kanji") << u"昭和50年12月25日"_qs << u"75/12/25"_qs << false;
        QTest::addRow("S with dots") << u"S50.12.25"_qs << u"75/12/25"_qs << false;
        QTest::addRow("平成") << u"平成2年1月8日"_qs << u"90/01/08"_qs << false;
        QTest::addRow("H") << u"H2.1.8"_qs << u"90/01/08"_qs << false;
        QTest::addRow("令和元年") << u"令和元年5月1日"_qs << u"19/05/01"_qs << false;
        QTest::addRow("R") << u"R1/5/1"_qs << u"19/05/01"_qs << false;
        QTest::addRow("full-width digits") << u"１９７５／１２／２５"_qs << u"75/12/25"_qs << false;
        // Eight bytes hold four double-byte characters, so クリスマ remains. The ASCII rows below keep
        // eight characters: "1975/13/01" becomes "1975/13/".
        QTest::addRow("no date: kept as typed, cut") << u"クリスマス頃"_qs << u"クリスマ"_qs << true;
        QTest::addRow("a month 13: kept as typed") << u"1975/13/01"_qs << u"1975/13/"_qs << true;
        QTest::addRow("before 1900: kept as typed") << u"1899/12/31"_qs << u"1899/12/"_qs << true;
        QTest::addRow("empty") << QString() << QString() << false;
    }
    void birthdays()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        QFETCH(bool, asTyped);
        QTemporaryDir dir;
        CsvMapping m{};
        m[0] = 1;
        m[2] = 2;
        // utf16() ends with a NUL, as sj needs. The second line always has a valid date, so the
        // count below can come from the first line alone, and the second record shows that an odd
        // value does not disturb the entry after it.
        const CsvText text{sj(u"山田,") + sj(reinterpret_cast<const char16_t *>(value.utf16()))
                               + "\r\n鈴木,1980/7/7\r\n",
                           CsvEncoding::Cp932,
                           {}};
        const CsvImportResult r = importAddressCsv(dir.path(), text, 2, m, CsvImportMode::Add);
        QVERIFY(r.ok);
        QCOMPARE(r.entries, 2);
        QCOMPARE(r.birthdaysAsTyped, asTyped ? 1 : 0);
        const AddressStore store(dir.path());
        QCOMPARE(store.ReadRecord(1)->birthday, stored);
        QCOMPARE(store.ReadRecord(2)->birthday, u"80/07/07"_qs);
    }

    void postalCodes_data()
    {
        QTest::addColumn<bool>("sevenDigitZip");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("office");
        QTest::addColumn<QByteArray>("zipBytes");
        QTest::addColumn<QByteArray>("officeZipBytes");
        QTest::addColumn<QByteArray>("groupsBytes");
        // 150-0043 is split into "150004" for the zip field and a 3, and 100-0005 into "100000"
        // and a 5. Both last digits go behind the six group digits, home before office: "010000" +
        // "35" + two blanks.
        QTest::addRow("seven digits with a hyphen") << true << u"150-0043"_qs << u"100-0005"_qs << QByteArray("150004")
                                                    << QByteArray("100000") << QByteArray("01000035  ");
        QTest::addRow("full-width and bare digits")
            << true << u"１５０－００４３"_qs << u"1000005"_qs << QByteArray("150004") << QByteArray("100000")
            << QByteArray("01000035  ");
        // "150-00" has no seven digits, so it is stored as it stands and the bytes behind the
        // groups stay blank. The empty office code gives six blanks.
        QTest::addRow("a code of six characters as designed")
            << true << u"150-00"_qs << QString() << QByteArray("150-00") << QByteArray("      ")
            << QByteArray("010000    ");
        // The first six characters of each value are kept, the hyphen included, and the seventh
        // digit is lost: nothing is put behind the groups.
        QTest::addRow("designed: cut to six bytes") << false << u"150-0043"_qs << u"1000005"_qs << QByteArray("150-00")
                                                    << QByteArray("100000") << QByteArray("010000    ");
    }
    void postalCodes()
    {
        QFETCH(bool, sevenDigitZip);
        QFETCH(QString, home);
        QFETCH(QString, office);
        QFETCH(QByteArray, zipBytes);
        QFETCH(QByteArray, officeZipBytes);
        QFETCH(QByteArray, groupsBytes);
        QTemporaryDir dir;
        CsvMapping m{};
        m[0] = 1; // name
        m[6] = 2; // 〒
        m[13] = 3; // office 〒
        m[17] = 4; // groups
        const CsvText text{
            sj(u"山田,") + toCp932(home) + ',' + toCp932(office) + ",010000\r\n", CsvEncoding::Cp932, {}};
        const CsvImportResult r = importAddressCsv(dir.path(), text, 4, m, CsvImportMode::Add, {}, true, sevenDigitZip);
        QVERIFY(r.ok);
        // The book holds a single record, so the whole file is that record and can be taken apart
        // with addressFieldBytes. The raw bytes are compared because blanks and the digits behind
        // the groups matter here.
        const QByteArray rec = readFile(dir.filePath(u"KVADR.DAT"_qs));
        QCOMPARE(addressFieldBytes(rec, AddressField::zip).toByteArray(), zipBytes);
        QCOMPARE(addressFieldBytes(rec, AddressField::officeZip).toByteArray(), officeZipBytes);
        QCOMPARE(addressFieldBytes(rec, AddressField::groups).toByteArray(), groupsBytes);
        // The last entry must show the whole code, not the six bytes that went into the zip field.
        // A value that is no seven-digit code is expected as it was typed.
        if (sevenDigitZip)
            QCOMPARE(fromCp932(r.lastEntry[6]), sevenDigitPostalCode(home).value_or(home));
    }

    void unreadableFileIsSaid()
    {
        QTemporaryDir dir;
        QString error;
        // A folder cannot be opened as a file, so this fails even for a user who may read
        // everything.
        QVERIFY(!loadCsvFile(dir.path(), true, &error));
        QVERIFY(error.startsWith(u"ファイルを読み込めません。"_qs));
        QVERIFY(!loadCsvFile(dir.filePath(u"none.csv"_qs), true, &error));
    }

    void addModeAppendsAfterTheLastWholeRecord()
    {
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        QVERIFY(store.AppendRecord(sampleRecord(1)));
        // A trailing partial record, which the programs never write.
        QFile f(store.filePath());
        QVERIFY(f.open(QIODevice::Append));
        f.write("partial");
        // Closing writes the seven bytes out, so the import finds a file that does not end on a
        // record border.
        f.close();
        CsvMapping m{};
        m[0] = 1;
        m[1] = 2;
        CsvText text{sj(u"佐藤,さとう\r\n伊藤,いとう\r\n"), CsvEncoding::Cp932, {}};
        const CsvImportResult r = importAddressCsv(dir.path(), text, 2, m, CsvImportMode::Add);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.entries, 2);
        QCOMPARE(store.RecordCount(), 3);
        // One old and two new records with nothing between them: the partial record is gone. Had
        // the import simply appended to the file, both new records would sit seven bytes off and
        // be read as garbage.
        QCOMPARE(QFileInfo(store.filePath()).size(), 3 * kAddressRecordSize);
        QCOMPARE(store.ReadRecord(1)->name, sampleRecord(1).name);
        QCOMPARE(store.ReadRecord(2)->name, u"佐藤"_qs);
        QCOMPARE(store.ReadRecord(3)->kana, u"ｲﾄｳ"_qs);
        // No column is mapped to the groups, and the record still comes out in the first group, as
        // with an empty value.
        QCOMPARE(store.ReadRecord(3)->groups, u"100000"_qs);
    }

    // The running display's last entry is read after the end of the file
    // has been reached: a value whose doubled quotes were undone is still
    // there then.
    void lastEntryOutlivesTheEndOfTheFile()
    {
        QTemporaryDir dir;
        CsvMapping m{};
        m[0] = 1;
        m[1] = 2;
        // Without the doubled quotes undone, the first value would stop at "a ". Read the modern
        // way it is a "quoted" name, and "y""" is y followed by one quote.
        const CsvText text{"first,x\r\n\"a \"\"quoted\"\" name\",\"y\"\"\"\r\n", CsvEncoding::Cp932, {}};
        const CsvImportResult r = importAddressCsv(dir.path(), text, 2, m, CsvImportMode::Add, {}, true);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.entries, 2);
        QCOMPARE(r.lastEntry[0], QByteArray("a \"quoted\" name"));
        QCOMPARE(r.lastEntry[1], QByteArray("y\""));
    }

    void addModeInManyPieces()
    {
        QTemporaryDir dir;
        QByteArray csv;
        for (int i = 0; i < 5000; ++i)
            csv += "name" + QByteArray::number(i) + ",r\r\n";
        CsvMapping m{};
        m[0] = 1;
        const CsvImportResult r
            = importAddressCsv(dir.path(), CsvText{csv, CsvEncoding::Cp932, {}}, 2, m, CsvImportMode::Add);
        QVERIFY(r.ok);
        const AddressStore store(dir.path());
        QCOMPARE(store.RecordCount(), 5000);
        // The names count from 0 and the records from 1, so record 4321 is name4320. A record lost
        // or written twice anywhere before it would shift the name.
        QCOMPARE(store.ReadRecord(4321)->name, u"name4320"_qs);
    }

    void replaceModeBacksUpAndReplaces()
    {
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        QVERIFY(store.AppendRecord(sampleRecord(1)));
        QVERIFY(store.AppendRecord(sampleRecord(2)));
        const QByteArray before = readFile(store.filePath());
        CsvMapping m{};
        m[0] = 1;
        const CsvImportResult r
            = importAddressCsv(dir.path(), CsvText{"only\r\n", CsvEncoding::Cp932, {}}, 1, m, CsvImportMode::Replace);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(store.RecordCount(), 1);
        QCOMPARE(store.ReadRecord(1)->name, u"only"_qs);
        // The backup must be the old book byte for byte, both records, and not the book after the
        // import.
        QCOMPARE(readFile(dir.filePath(u"KVADR.BAK"_qs)), before);
        QVERIFY(!QFile::exists(dir.filePath(u"KVADRS.TMP"_qs)));
    }

    void replaceModeThatFailsLeavesTheBookAsItWas()
    {
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        QVERIFY(store.AppendRecord(sampleRecord(1)));
        const QByteArray before = readFile(store.filePath());
        // The scratch file cannot be made: a directory stands in its place.
        QVERIFY(QDir(dir.path()).mkdir(u"KVADRS.TMP"_qs));
        CsvMapping m{};
        m[0] = 1;
        const CsvImportResult r
            = importAddressCsv(dir.path(), CsvText{"a\r\nb\r\n", CsvEncoding::Cp932, {}}, 1, m, CsvImportMode::Replace);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        // A false result alone would not show that the book was left alone, so its bytes are
        // compared with those read before.
        QCOMPARE(readFile(store.filePath()), before);
    }

    void backupCreatesAMissingBook()
    {
        QTemporaryDir dir;
        QVERIFY(backupAddressFileForImport(dir.path()));
        QVERIFY(QFile::exists(dir.filePath(u"KVADR.DAT"_qs)));
        // A personal address book is readable by its user alone.
        QCOMPARE(
            QFile::permissions(dir.filePath(u"KVADR.DAT"_qs))
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
        // The first call had no book to copy: it creates the book and leaves no backup. The second
        // call, with a record in the book, makes the copy.
        QVERIFY(!QFile::exists(dir.filePath(u"KVADR.BAK"_qs)));
        QVERIFY(AddressStore(dir.path()).AppendRecord(sampleRecord(1)));
        QVERIFY(backupAddressFileForImport(dir.path()));
        QCOMPARE(readFile(dir.filePath(u"KVADR.BAK"_qs)), readFile(dir.filePath(u"KVADR.DAT"_qs)));
        QVERIFY(!backupAddressFileForImport(dir.filePath(u"gone"_qs)));
    }

    void exportRows_data()
    {
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("memoColumn");
        QTest::addColumn<QString>("addressColumn");
        QTest::addRow("a two-line memo becomes one line")
            << false << u"一行目\r\n二行目"_qs << u"東京"_qs << u"一行目 二行目"_qs << u"東京"_qs;
        // Nothing protects the comma in a plain row, so the row has one column more when it is
        // read again. That is why the check on the column count leaves out addresses with a comma.
        QTest::addRow("plain: a comma is written unchanged")
            << false << u"x"_qs << u"港区,東京"_qs << u"x"_qs << u"港区,東京"_qs;
        QTest::addRow("quoted: a comma is quoted")
            << true << u"x"_qs << u"港区,東京"_qs << u"x"_qs << u"\"港区,東京\""_qs;
        QTest::addRow("quoted: quotes doubled")
            << true << u"say \"hi\""_qs << u"a"_qs << u"\"say \"\"hi\"\"\""_qs << u"a"_qs;
        QTest::addRow("quoted: leading blanks kept by quoting")
            << true << u"  indented"_qs << u"a"_qs << u"\"  indented\""_qs << u"a"_qs;
    }
    void exportRows()
    {
        QFETCH(bool, quoted);
        QFETCH(QString, memo);
        QFETCH(QString, address);
        QFETCH(QString, memoColumn);
        QFETCH(QString, addressColumn);
        AddressRecord r;
        r.memo = memo;
        r.address1 = address;
        const QString row = fromCp932(csvExportRow(r.toBytes(), quoted));
        const QStringList cols = row.split(u',');
        // Address and memo are neither the first nor the last column, so each must stand between
        // two commas. Searching for it with both commas also catches a missing or an extra quote.
        QVERIFY(row.contains(u',' + addressColumn + u','));
        QVERIFY2(row.contains(u',' + memoColumn + u','), qPrintable(row));
        // split() knows nothing of quotes and would cut a quoted comma as well, so the columns are
        // counted only where the address has none.
        if (!address.contains(u','))
            QCOMPARE(cols.size(), kCsvLabelCount);
    }

    void exportFile()
    {
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        QVERIFY(store.AppendRecord(sampleRecord(1)));
        QVERIFY(store.AppendRecord(AddressRecord())); // all blank
        QList<int> progress;
        // Both numbers are packed into one: 12 is 1 of 2 and 22 is 2 of 2. This shows that the
        // callback runs once after each record, with the total known from the start.
        const CsvExportResult r
            = exportAddressCsv(dir.path(), false, [&](int done, int total) { progress.append(done * 10 + total); });
        QVERIFY(r.ok);
        QCOMPARE(progress, (QList<int>{12, 22}));
        const QByteArray csv = readFile(dir.filePath(u"KVADR.CSV"_qs));
        const QByteArray expected
            = sj(u"山田 太郎1,ﾔﾏﾀﾞ ﾀﾛｳ,65/04/01,03-1234-5678,090-1111-2222,,150,東京都渋谷区,,"
                 u"株式会社キヴォラ,営業部,03-0000-0000,,100,,,一行目,101000,yamada@example.jp,,,,備考\r\n")
              + QByteArray(22, ',') + "\r\n";
        QCOMPARE(csv, expected);
    }

    void exportOfAMissingBookIsEmpty()
    {
        QTemporaryDir dir;
        const CsvExportResult r = exportAddressCsv(dir.path(), true);
        QVERIFY(r.ok);
        QCOMPARE(r.rows, 0);
        // readFile would give "<missing>" for a file that is not there, so this proves that an
        // empty KVADR.CSV was written. The missing book itself is created along the way.
        QCOMPARE(readFile(dir.filePath(u"KVADR.CSV"_qs)), QByteArray());
        QVERIFY(QFile::exists(dir.filePath(u"KVADR.DAT"_qs)));
    }

    void exportThenReplaceGivesTheSameBook_data()
    {
        QTest::addColumn<bool>("modern");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("sevenDigitZip");
        // This row uses the sample records alone. A plain row leaves commas unquoted and joins the
        // lines of a memo, so awkwardRecord could not come back unchanged.
        QTest::addRow("plain") << false << int(CsvEncoding::Cp932) << false;
        QTest::addRow("modern, Shift-JIS") << true << int(CsvEncoding::Cp932) << false;
        QTest::addRow("modern, UTF-8") << true << int(CsvEncoding::Utf8) << false;
        QTest::addRow("modern, Shift-JIS, seven-digit codes") << true << int(CsvEncoding::Cp932) << true;
        QTest::addRow("modern, UTF-8, seven-digit codes") << true << int(CsvEncoding::Utf8) << true;
    }
    void exportThenReplaceGivesTheSameBook()
    {
        QFETCH(bool, modern);
        QFETCH(int, encoding);
        QFETCH(bool, sevenDigitZip);
        QTemporaryDir dir;
        const AddressStore store(dir.path());
        // First, so that the column count comes from its quoted values.
        if (modern)
            QVERIFY(store.AppendRecord(awkwardRecord(sevenDigitZip)));
        for (int i = 1; i <= 30; ++i)
            QVERIFY(store.AppendRecord(sampleRecord(i)));
        const QByteArray before = readFile(store.filePath());
        const CsvExportResult exported = exportAddressCsv(dir.path(), modern, {}, CsvEncoding(encoding), sevenDigitZip);
        QVERIFY(exported.ok);
        const QString csv = dir.filePath(u"KVADR.CSV"_qs);
        QCOMPARE(exported.path, csv);
        // The UTF-8 export starts with the mark and the Shift-JIS one does not. Python is told
        // "utf-8-sig" below so that the mark does not end up in the first name.
        QCOMPARE(readFile(csv).startsWith("\xEF\xBB\xBF"), encoding == int(CsvEncoding::Utf8));

        // What a spreadsheet sees.
        const QList<QStringList> rows = pythonCsvRows(csv, encoding == int(CsvEncoding::Utf8) ? "utf-8-sig" : "cp932");
        // 30 sample records, and the awkward one in front of them in the modern rows.
        QCOMPARE(rows.size(), modern ? 31 : 30);
        for (const QStringList &row : rows)
            QCOMPARE(row.size(), kCsvLabelCount);
        const QStringList &last = rows.last();
        QCOMPARE(last[0], u"山田 太郎30"_qs);
        QCOMPARE(last[1], u"ﾔﾏﾀﾞ ﾀﾛｳ"_qs);
        QCOMPARE(last[17], u"101000"_qs);
        if (modern) {
            const QStringList &first = rows.first();
            QCOMPARE(first[0], u"山田ゃ \"花子\""_qs);
            QCOMPARE(first[1], u"ﾔﾏﾀﾞ ﾊﾅｺ"_qs);
            QCOMPARE(first[2], u"75/12/25"_qs);
            QCOMPARE(first[3], u"０３－１２３４"_qs);
            QCOMPARE(first[6], sevenDigitZip ? u"100-0001"_qs : u"100000"_qs);
            QCOMPARE(first[8], u"3丁目, 5番"_qs);
            QCOMPARE(first[9], u" 株式会社キヴォラ"_qs);
            QCOMPARE(first[13], sevenDigitZip ? u"150-0043"_qs : u"150004"_qs);
            QCOMPARE(first[16], u"一行目\r\n\"引用\"、二行目"_qs);
            QCOMPARE(first[17], u"101000"_qs);
            QCOMPARE(first[19], u"a,b\"c"_qs);
        }

        const std::optional<CsvText> text = loadCsvFile(csv, modern);
        QVERIFY(text);
        QCOMPARE(int(text->encoding), encoding);
        // In the modern rows the first entry has a memo with a line break and values with commas.
        // Counting them needs the same modern reading as the import, or n would be wrong and every
        // entry shifted.
        const int n = int(csvFirstLinePieces(text->bytes, modern).size());
        QCOMPARE(n, kCsvLabelCount);
        const CsvImportResult r = importAddressCsv(dir.path(), *text, n, identityMapping(), CsvImportMode::Replace, {},
                                                   modern, sevenDigitZip);
        QVERIFY(r.ok);
        QCOMPARE(r.birthdaysAsTyped, 0);
        // The strictest check comes last: the new book must equal the old one byte for byte,
        // including the padding and, with seven-digit codes, the digits kept behind the groups.
        QCOMPARE(readFile(store.filePath()), before);
    }

    void importRefusesTooManyColumns()
    {
        QTemporaryDir dir;
        QByteArray line;
        for (int i = 0; i < 41; ++i)
            line += "v,";
        // The loop leaves a comma at the end, which would count as a 42nd, empty column.
        line.chop(1);
        QCOMPARE(csvFirstLinePieces(line).size(), 41);
        const CsvImportResult r = importAddressCsv(dir.path(), CsvText{line, CsvEncoding::Cp932, {}}, 41,
                                                   identityMapping(), CsvImportMode::Add);
        QVERIFY(!r.ok);
        // The import is refused before it touches the folder: an import in Add mode that goes
        // ahead would have made the book.
        QVERIFY(!QFile::exists(dir.filePath(u"KVADR.DAT"_qs)));
    }
};

// No window is needed, so the tests run on a machine without a display. The .moc include below is
// needed because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestAddressCsv)
#include "test_addresscsv.moc"
