/*
 * Checks the conversion between CP932 bytes and QString in both directions, along with the helpers
 * that fit, cut and measure text in CP932 bytes and name what cannot be stored. Expected values
 * come from hand-written rows, from a fixture of Windows round trips and from ICU's converter,
 * corrected by the helpers in the unnamed namespace. The exhaustive tests walk through whole code
 * ranges one character at a time and then mostly convert everything again as one long text, where
 * a mistake at a character's border would show. The last test runs the table generator against the
 * committed tables.
 */
#include "common/textcodec.h"
#include "scripts/cp932-corrections.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

// There is no shared state, so each test can be run alone by name. QtTest calls a slot ending in
// _data first and then runs the slot without that ending once for each row.
class TestTextCodec : public QObject
{
    Q_OBJECT
private slots:
    void everyWindowsDoubleByteCodeRoundTrips();
    void halfWidthKatakanaRoundTrips();
    void controlBytesKeepTheirWindowsMeaning();
    void linuxTwinsEncodeAsWindowsCharacters_data();
    void linuxTwinsEncodeAsWindowsCharacters();
    void fitField_data();
    void fitField();
    void strayLeadByteDoesNotLeakIntoNextDecode();
    void invalidBytesShowAsMiddleDot();
    void everyBadDoubleByteCodeReadsAsOneMiddleDot();
    void badBytesReadTheSameWhereverTheyStand_data();
    void badBytesReadTheSameWhereverTheyStand();
    void truncateKeepsWholeCharacters_data();
    void truncateKeepsWholeCharacters();
    void recordLengthCountsLineEndsAsCrLf();
    void unencodableCharactersAreNamed_data();
    void unencodableCharactersAreNamed();
    void unencodableAreExactlyWhatBecomesQuestionMarks();
    void theImportsEncoderWritesWhatToCp932Writes();
    void everyDoubleByteCodeReadsAsDebiansConversionReadsIt();
    void everySingleByteReadsAsDebiansConversionReadsIt();
    void invalidSequencesReadAsMiddleDots_data();
    void invalidSequencesReadAsMiddleDots();
    void everyBmpCharacterIsWrittenAsDebiansConversionWritesIt();
    void beyondTheBmpAndLoneSurrogatesAsDebiansConversion_data();
    void beyondTheBmpAndLoneSurrogatesAsDebiansConversion();
    void theCommittedTablesAreTheGeneratedOnes();
};

namespace {

// ICU's windows-31j through Qt, the conversion the tables are made from,
// with the corrections the programs make to it.
constexpr char16_t kDot = 0x30FB;

// ICU reads the bytes 0x1A, 0x1C and 0x7F as U+001C, U+007F and U+001A;
// Windows as themselves.
char16_t windowsControl(char16_t icu)
{
    // The three values form a cycle, so each character is looked at once, by its original value.
    // Replacing them one after the other over a whole text would move some characters twice. Byte
    // 0x7F, for instance, arrives from ICU as U+001A and leaves as U+007F.
    switch (icu) {
    case 0x001C:
        return 0x001A;
    case 0x007F:
        return 0x001C;
    case 0x001A:
        return 0x007F;
    default:
        return icu;
    }
}

QString icuDecode(QByteArrayView bytes)
{
    // The codec name is known only to a Qt built with ICU. A new stateless decoder for each call
    // keeps an unfinished lead byte from reaching the next one.
    QStringDecoder d("windows-31j", QStringConverter::Flag::Stateless);
    return d.decode(bytes);
}

// ICU's bytes, its substitute 0xFCFC written as Windows' "?".
QByteArray icuEncode(QStringView text)
{
    // The correction is applied before encoding, unit by unit and one for one, so surrogate pairs
    // keep their places.
    QString mapped = text.toString();
    for (QChar &c : mapped)
        c = QChar(cp932gen::icuInputFor(c.unicode()));
    QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
    QByteArray out = e.encode(mapped);
    // The scan moves by whole characters. In the bytes 81 FC FC 4B a plain search would find FC FC
    // across the border of two characters, whereas here the step from 81 goes straight to the
    // second FC. After a replacement the index moves by one, the length of the "?", so two
    // substitutes in a row are both found.
    for (qsizetype i = 0; i + 1 < out.size();) {
        if (out.sliced(i, 2) == "\xFC\xFC") {
            out.replace(i, 2, "?", 1);
            ++i;
        } else {
            i += isCp932LeadByte(uchar(out[i])) ? 2 : 1;
        }
    }
    return out;
}

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

QString codePoints(QStringView text)
{
    // This lists UTF-16 units, not whole characters: U+1F600 appears as "d83d de00".
    QStringList out;
    for (QChar c : text)
        out << QString::number(c.unicode(), 16);
    return out.join(u' ');
}

} // namespace

// The table holds, for every double-byte code Windows decodes, the bytes
// Windows encodes the character back to (made by make_cp932_table.py).
void TestTextCodec::everyWindowsDoubleByteCodeRoundTrips()
{
    QFile f(QStringLiteral(KV_FIXTURE_DIR "/cp932_doublebyte.bin"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray table = f.readAll();
    QCOMPARE(table.size() % 4, 0);
    // The exact count makes a truncated or outdated fixture fail here, before a shorter loop could
    // pass.
    QCOMPARE(table.size() / 4, 9604);
    int mismatches = 0;
    QStringList firstMismatches;
    for (qsizetype i = 0; i < table.size(); i += 4) {
        const QByteArray code = table.mid(i, 2);
        // This can differ from the code that was read: CP932 has some characters under two codes,
        // and only one of them is written back. Comparing with the code itself would therefore
        // fail for correct conversions.
        const QByteArray expected = table.mid(i + 2, 2);
        const QString text = fromCp932(code);
        const QByteArray back = toCp932(text);
        if (text.size() != 1 || back != expected) {
            ++mismatches;
            // Ten examples are enough for the message, while the counter still covers the whole
            // table.
            if (firstMismatches.size() < 10)
                firstMismatches << QString::fromLatin1(code.toHex() + " -> " + back.toHex());
        }
    }
    QVERIFY2(mismatches == 0, qPrintable(firstMismatches.join(QLatin1Char(' '))));
}

void TestTextCodec::halfWidthKatakanaRoundTrips()
{
    // These 63 bytes stand for U+FF61 to U+FF9F in the same order. The size check below shows that
    // none of them was taken as the lead byte of a pair.
    QByteArray bytes;
    for (int b = 0xA1; b <= 0xDF; ++b)
        bytes.append(char(b));
    const QString text = fromCp932(bytes);
    QCOMPARE(text.size(), bytes.size());
    QCOMPARE(text.at(0), QChar(0xFF61));
    QCOMPARE(toCp932(text), bytes);
}

void TestTextCodec::controlBytesKeepTheirWindowsMeaning()
{
    // The literal is split because a hex escape runs on through every hex digit: "\x1ab" would be
    // read as one number. The length of 6 is passed explicitly.
    const QByteArray bytes("a\x1a"
                           "b\x1c"
                           "c\x7f",
                           6);
    const QString text = fromCp932(bytes);
    QCOMPARE(text, QString::fromUtf16(u"a\u001Ab\u001Cc\u007F"));
    QCOMPARE(toCp932(text), bytes);
    // With Japanese text around them too.
    const QByteArray mixed = QByteArray("\x93\xfa\x1a", 3);
    QCOMPARE(fromCp932(mixed), QString::fromUtf16(u"日\u001A"));
    QCOMPARE(toCp932(fromCp932(mixed)), mixed);
}

void TestTextCodec::linuxTwinsEncodeAsWindowsCharacters_data()
{
    // The twins are characters that look like the one Windows uses for the same code. U+301C and
    // U+FF5E both have to give 81 60, so text made on either system is stored alike.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("wave dash") << QString(QChar(0x301C)) << QByteArray("\x81\x60");
    QTest::addRow("double vertical line") << QString(QChar(0x2016)) << QByteArray("\x81\x61");
    QTest::addRow("minus sign") << QString(QChar(0x2212)) << QByteArray("\x81\x7c");
    QTest::addRow("cent sign") << QString(QChar(0x00A2)) << QByteArray("\x81\x91");
    QTest::addRow("pound sign") << QString(QChar(0x00A3)) << QByteArray("\x81\x92");
    QTest::addRow("not sign") << QString(QChar(0x00AC)) << QByteArray("\x81\xca");
    QTest::addRow("fullwidth tilde stays") << QString(QChar(0xFF5E)) << QByteArray("\x81\x60");
    QTest::addRow("unmappable becomes question mark") << QString(QChar(0x00E9)) << QByteArray("?");
    // Each "é" must become a single "?", without shifting the two-byte characters around it: seven
    // characters give nine bytes.
    QTest::addRow("unmappable among double-byte characters")
        << QStringLiteral("é漢ééaé漢") << QByteArray("?\x8a\xbf??a?\x8a\xbf");
}

void TestTextCodec::linuxTwinsEncodeAsWindowsCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toCp932(text), bytes);
}

void TestTextCodec::fitField_data()
{
    // The width is in bytes, not characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("short ascii is padded") << QStringLiteral("ab") << 5 << QByteArray("ab   ");
    QTest::addRow("exact fit") << QStringLiteral("abcde") << 5 << QByteArray("abcde");
    QTest::addRow("long ascii is cut") << QStringLiteral("abcdefg") << 5 << QByteArray("abcde");
    QTest::addRow("double-byte fits whole") << QStringLiteral("日本") << 4 << QByteArray("\x93\xfa\x96\x7b");
    // "a日" takes 3 of the 4 bytes and "本" needs two more, so the last byte is filled with a space.
    // Half a character must never be stored.
    QTest::addRow("straddling double-byte is dropped whole")
        << QStringLiteral("a日本") << 4 << QByteArray("a\x93\xfa ");
    QTest::addRow("half-width katakana is one byte") << QString::fromUtf16(u"ﾀﾅｶ") << 4 << QByteArray("\xc0\xc5\xb6 ");
    QTest::addRow("empty gives spaces") << QString() << 3 << QByteArray("   ");
}

void TestTextCodec::fitField()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QByteArray, bytes);
    // The kv:: is required: inside this class the plain name means the test slot.
    const QByteArray got = kv::fitField(text, width);
    QCOMPARE(got.size(), qsizetype(width));
    QCOMPARE(got, bytes);
}

void TestTextCodec::strayLeadByteDoesNotLeakIntoNextDecode()
{
    // If the 0x93 at the end were remembered, the next call would pair it with 0x96 and lose "本".
    const QString first = fromCp932(QByteArray("ab\x93", 3));
    QVERIFY(first.startsWith(QStringLiteral("ab")));
    QCOMPARE(fromCp932(QByteArray("\x96\x7b")), QStringLiteral("本"));
    // The padding that fills a field is taken off again when it is read.
    QCOMPARE(fieldText(QByteArray("\x93\xfa  ")), QStringLiteral("日"));
}

void TestTextCodec::invalidBytesShowAsMiddleDot()
{
    // 0x85 0x40 is not a character of CP932; 0xFD never starts one.
    const QString text = fromCp932(QByteArray("a\x85\x40z\xfd", 5));
    QVERIFY(text.startsWith(QLatin1Char('a')));
    QVERIFY(text.contains(QChar(0x30FB)));
    // The input has no control characters, so either of these two in the result would be a
    // converter's own substitute showing through.
    QVERIFY(!text.contains(QChar(0x007F)));
    QVERIFY(!text.contains(QChar(0x001A)));
}

// Every well-formed double-byte code (lead byte, trail byte 0x40-0xFC but
// 0x7F) is a character or, when CP932 assigns it none, one "・" - never
// U+FFFD, which would be saved back as a one-byte "?".
void TestTextCodec::everyBadDoubleByteCodeReadsAsOneMiddleDot()
{
    int unassigned = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isCp932LeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            QByteArray code;
            code.append(char(lead)).append(char(trail));
            const QString text = fromCp932(code);
            QVERIFY2(text.size() == 1, code.toHex().constData());
            QVERIFY2(text[0] != QChar(0xFFFD), code.toHex().constData());
            // 81 45 is the code of "・" itself, so it is not counted as unassigned.
            if (text[0] == QChar(0x30FB) && code != "\x81\x45")
                ++unassigned;
        }
    }
    // CP932 has 60 lead bytes and 188 trail bytes, 11,280 combinations in all. With 9,604 of them
    // assigned, 1,676 are left to read as the dot.
    QVERIFY(unassigned > 1000);
    // The dot is written with two bytes, so an unassigned code keeps its length when it is saved
    // back, though not its value.
    QCOMPARE(toCp932(fromCp932("\x85\xBC")), QByteArray("\x81\x45"));
}

void TestTextCodec::badBytesReadTheSameWhereverTheyStand_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString dot(QChar(0x30FB));
    QTest::addRow("unassigned code") << QByteArray("a\x85\xBCz") << (u"a" + dot + u"z");
    // A space is below 0x40 and cannot end a pair, so it must survive beside the dot.
    QTest::addRow("lead byte before a space") << QByteArray("a\x81 z") << (u"a" + dot + u" z");
    QTest::addRow("lead byte at the end") << QByteArray("quals \x81") << (u"quals " + dot);
    QTest::addRow("lead byte alone") << QByteArray("\x81") << dot;
    QTest::addRow("a whole character, then a lead byte at the end") << QByteArray("\x93\xfa\x93") << (u"日" + dot);
}

// A lone lead byte reads as "・" at the end of a field just as in its
// middle, so that what is read is what the next write stores, and a value
// written back reads the same again.
void TestTextCodec::badBytesReadTheSameWhereverTheyStand()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(fromCp932(bytes), text);
    // The bytes may change on the first write, but the text may not: a lone 81 reads as "・", is
    // written as 81 45 and reads as "・" again.
    QCOMPARE(fromCp932(toCp932(fromCp932(bytes))), fromCp932(bytes));
}

void TestTextCodec::truncateKeepsWholeCharacters_data()
{
    // The limit counts CP932 bytes, while the result is a piece of the original text, with its
    // unmappable characters still in it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("kept");
    QTest::addRow("fits") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
    QTest::addRow("ascii cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd");
    // "a日" makes 3 bytes and "本" would bring it to 5, so one byte of room stays unused.
    QTest::addRow("double-byte not split") << QStringLiteral("a日本") << 4 << QStringLiteral("a日");
    QTest::addRow("half-width kana one byte each") << QString::fromUtf16(u"ﾀﾅｶ") << 2 << QString::fromUtf16(u"ﾀﾅ");
    QTest::addRow("unmappable counts as its ?") << QString::fromUtf16(u"é日") << 2 << QString::fromUtf16(u"é");
    // The pair is written as one "?", so "a" and the emoji fill the 2 bytes. Both halves have to
    // be kept, or the result would end in a lone surrogate.
    QTest::addRow("surrogate pair kept whole")
        << QString::fromUtf16(u"a\U0001F600b") << 2 << QString::fromUtf16(u"a\U0001F600");
    QTest::addRow("no room") << QStringLiteral("abc") << 0 << QString();
    QTest::addRow("a lone surrogate takes the byte of its ?")
        << (QStringLiteral("ab") + QChar(0xD800) + u'c') << 3 << (QStringLiteral("ab") + QChar(0xD800));
    // The heart counts 1 byte as "?", the three selectors nothing and "abc" 3, which makes 4.
    QTest::addRow("a variation selector takes no byte") << QString::fromUtf16(u"\u2764\uFE0F\uFE0F\uFE0Fabcdef") << 4
                                                        << QString::fromUtf16(u"\u2764\uFE0F\uFE0F\uFE0Fabc");
}

void TestTextCodec::truncateKeepsWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, kept);
    QCOMPARE(truncateToCp932Bytes(text, maxBytes), kept);
}

void TestTextCodec::recordLengthCountsLineEndsAsCrLf()
{
    // The text holds a bare "\n", which counts as two bytes: 4 for the kanji, 2 for the line end
    // and 5 for the time.
    QCOMPARE(cp932RecordLength(QStringLiteral("会議\n10:00")), qsizetype(4 + 2 + 5));
    QCOMPARE(cp932RecordLength(QString()), qsizetype(0));
}

void TestTextCodec::unencodableCharactersAreNamed_data()
{
    // "characters" holds each lost character once, "count" holds its occurrences too, and
    // "firstIndex" is a position in UTF-16 units, or -1 when nothing is lost.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("characters");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstIndex");

    QTest::addRow("an emoji in a ToDo title")
        << QString::fromUtf16(u"絵\U0001F600文字") << QStringList{QString::fromUtf16(u"\U0001F600")} << 1 << 1;
    QTest::addRow("a character beyond the BMP counts once, named once")
        << QString::fromUtf16(u"\U00020BB7野家の\U00020BB7") << QStringList{QString::fromUtf16(u"\U00020BB7")} << 2
        << 0;
    // The "ü" at index 1, the "€" and the second "ü" make a count of 3, but only two names.
    QTest::addRow("Latin letters and the euro, in order of first appearance")
        << QString::fromUtf16(u"M\u00fcller 5\u20ac \u00fc") << QStringList{QStringLiteral("ü"), QStringLiteral("€")}
        << 3 << 1;
    QTest::addRow("the Windows twins are stored, not lost")
        << QString::fromUtf16(u"\u301c\u2016\u2212\u00a2\u00a3\u00ac") << QStringList() << 0 << -1;
    QTest::addRow("CP932's own extensions and half-width katakana")
        << QString::fromUtf16(u"髙①㈱ｶﾅ～") << QStringList() << 0 << -1;
    QTest::addRow("control bytes that ICU swaps")
        << QString::fromUtf16(u"a\u001a\u001c\u007f") << QStringList() << 0 << -1;
    QTest::addRow("plain ASCII") << QStringLiteral("10:00 meeting?") << QStringList() << 0 << -1;
    // CP932 has "♂" itself, but without its selector it would look different, so the two are
    // reported together at the sign's index.
    QTest::addRow("a selector that makes a CP932 sign an emoji is named with the sign")
        << QString::fromUtf16(u"走♂️!") << QStringList{QString::fromUtf16(u"♂️")} << 1 << 1;
    QTest::addRow("a kanji's glyph selector in a name, and the same sequence again")
        << QString::fromUtf16(u"葛󠄀城 葛󠄀") << QStringList{QString::fromUtf16(u"葛󠄀")} << 2 << 0;
    // Two losses are counted. The digit and its selector form the first, at index 3 after "No.",
    // and the enclosing mark is the second.
    QTest::addRow("a keycap: the ASCII digit, its selector and the enclosing mark")
        << QString::fromUtf16(u"No.1️⃣") << QStringList{QString::fromUtf16(u"1️"), QString::fromUtf16(u"⃣")} << 2
        << 3;
    QTest::addRow("a selector at the start stands alone")
        << QString::fromUtf16(u"︎abc") << QStringList{QString::fromUtf16(u"︎")} << 1 << 0;
    // Here the encoder writes nothing at all, and since the reader would see no difference,
    // nothing is reported.
    QTest::addRow("a zero-width space is dropped without showing")
        << QString::fromUtf16(u"予定​会議") << QStringList() << 0 << -1;
    // A surrogate without its partner must not swallow the letter after it.
    QTest::addRow("a lone surrogate is one character")
        << QString(QChar(0xD83D)) + QStringLiteral("x") << QStringList{QString(QChar(0xD83D))} << 1 << 0;
}

void TestTextCodec::unencodableCharactersAreNamed()
{
    QFETCH(QString, text);
    QFETCH(QStringList, characters);
    QFETCH(int, count);
    QFETCH(int, firstIndex);
    const Unencodable found = findUnencodable(text);
    QCOMPARE(found.characters, characters);
    QCOMPARE(found.count, qsizetype(count));
    QCOMPARE(found.firstIndex, qsizetype(firstIndex));
    QCOMPARE(found.isEmpty(), count == 0);
}

void TestTextCodec::unencodableAreExactlyWhatBecomesQuestionMarks()
{
    // Every BMP character: the helper names it exactly when the encoder
    // writes "?" for it (a real "?" aside). Invisible format characters
    // that the encoder drops are not named: nothing that shows is lost.
    // The variation selectors, dropped as well, change what shows (see the
    // table above).
    int named = 0;
    // Surrogates are skipped because they are not characters by themselves, and "?" because its
    // correct byte looks just like a loss.
    for (char32_t u = 0x20; u < 0x10000; ++u) {
        if ((u >= 0xD800 && u <= 0xDFFF) || u == '?' || (u >= 0xFE00 && u <= 0xFE0F))
            continue;
        const QString one{QChar(char16_t(u))};
        const bool lost = toCp932(one) == "?";
        // The two values must be opposites. If they are equal, a character was either lost without
        // being named or named without being lost.
        if (findUnencodable(one).isEmpty() == lost)
            QFAIL(qPrintable(QStringLiteral("U+%1: encoded as %2")
                                 .arg(quint32(u), 4, 16, QChar(u'0'))
                                 .arg(QString::fromLatin1(toCp932(one).toHex()))));
        named += lost ? 1 : 0;
    }
    // Most of the BMP has no CP932 code, so a small number here would mean that the loop had
    // compared little.
    QVERIFY(named > 50000);
    // The emoji occurs twice but is listed once, in order of first appearance.
    QCOMPARE(unencodableList(findUnencodable(QString::fromUtf16(u"\U0001F600ü\U0001F600€"))),
             QString::fromUtf16(u"\U0001F600、ü、€"));
}

void TestTextCodec::theImportsEncoderWritesWhatToCp932Writes()
{
    // Every BMP character alone and inside a text: the encoder the imports
    // keep for a whole file once wrote "?" for what toCp932 drops (a
    // zero-width space, a byte-order mark), so a field's stored bytes
    // differed from the text the import showed for it.
    Cp932Encoder encoder;
    // The same encoder serves the whole loop and the long text after it, so anything it carried
    // over from one character to the next would show as a difference.
    QString all;
    for (char32_t u = 0x01; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const QString one{QChar(char16_t(u))};
        if (encoder.encode(one) != toCp932(one))
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(quint32(u), 4, 16, QChar(u'0'))));
        // The "a" before each character puts it next to a one-byte neighbour as well.
        all += QStringLiteral("a") + one;
    }
    QCOMPARE(encoder.encode(all), toCp932(all));
    QCOMPARE(encoder.encode(u"\U0001F600x"), toCp932(u"\U0001F600x"));
}

// A well-formed code reads as ICU's one character; what ICU has no
// character for (its U+FFFD, a control character) is one "・".
void TestTextCodec::everyDoubleByteCodeReadsAsDebiansConversionReadsIt()
{
    QByteArray all;
    QString expectedAll;
    int read = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isCp932LeadByte(uchar(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!isCp932TrailByte(uchar(trail)))
                continue;
            const char code[2] = {char(lead), char(trail)};
            const QString icu = icuDecode(QByteArrayView(code, 2));
            // ICU's answer counts only when it is a single unit, is not U+FFFD and is not a
            // control character. Anything else is expected to read as the dot.
            const char16_t expected
                = icu.size() == 1 && icu[0] != QChar(0xFFFD) && icu[0].unicode() >= 0x20 ? icu[0].unicode() : kDot;
            const QString got = fromCp932(QByteArrayView(code, 2));
            if (got != QString(QChar(expected)))
                QFAIL(qPrintable(hex(QByteArrayView(code, 2)) + u" reads as " + codePoints(got) + u", ICU as "
                                 + codePoints(icu)));
            // The genuine "・" at 81 45 equals kDot and is therefore not counted, which makes the
            // total one less than the number of assigned codes.
            read += expected != kDot ? 1 : 0;
            all.append(code, 2);
            expectedAll.append(QChar(expected));
        }
    }
    QCOMPARE(read, 9603); // the 9,604 codes Windows assigns, user-defined ones among them, but "・" itself
    // The same in one text, through the appending reader too.
    QCOMPARE(fromCp932(all), expectedAll);
    // The text already in the string must stay in front of what is appended.
    QString appended = QStringLiteral("x");
    appendFromCp932(appended, all);
    QCOMPARE(appended, u'x' + expectedAll);
}

void TestTextCodec::everySingleByteReadsAsDebiansConversionReadsIt()
{
    for (int b = 0; b < 0x100; ++b) {
        const char byte = char(b);
        const QString got = fromCp932(QByteArrayView(&byte, 1));
        QString expected;
        // The 256 bytes fall into three groups. Those below 0x80 need the control characters put
        // right, 0xA1 to 0xDF are half-width katakana, and the rest mean nothing alone and read as
        // the dot.
        if (b < 0x80)
            expected = QChar(windowsControl(icuDecode(QByteArrayView(&byte, 1)).at(0).unicode()));
        else if (b >= 0xA1 && b <= 0xDF)
            expected = icuDecode(QByteArrayView(&byte, 1));
        else
            expected = QChar(kDot); // a lead byte alone, or a byte that starts nothing
        QVERIFY2(got == expected, qPrintable(QString::number(b, 16) + u": " + codePoints(got)));
    }
    // The three swapped bytes are also read in a row, where a correction applied twice would show.
    QCOMPARE(fromCp932("\x1a\x1c\x7f"), QString::fromUtf16(u"\u001A\u001C\u007F"));
}

void TestTextCodec::invalidSequencesReadAsMiddleDots_data()
{
    // What decides the number of dots is whether the second byte could end a pair. If it could, an
    // unassigned pair gives one dot; if not, the lead byte gives a dot and the second byte is read
    // afresh.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString dot{QChar(kDot)};
    QTest::addRow("a lone lead byte at the end") << QByteArray("a\xe0") << (u"a" + dot);
    QTest::addRow("the last lead byte at the end") << QByteArray("\x88\x9f\xfc") << (u"亜" + dot);
    QTest::addRow("a lead byte before a control byte") << QByteArray("\x81\x1a") << (dot + QChar(0x1A));
    QTest::addRow("a lead byte before 0x7F") << QByteArray("\x9f\x7fz") << (dot + QChar(0x7F) + u"z");
    QTest::addRow("a lead byte before 0xFD") << QByteArray("\x81\xfd") << (dot + dot);
    // FF cannot end a pair, so it becomes a second dot, and reading is back in step for 82 A0.
    QTest::addRow("a lead byte before 0xFF and a character") << QByteArray("\xfc\xff\x82\xa0") << (dot + dot + u"あ");
    QTest::addRow("0x80, 0xA0 and 0xFD-0xFF each alone")
        << QByteArray("\x80\xa0\xfd\xfe\xff") << QString(5, QChar(kDot));
    QTest::addRow("an unassigned code is one dot") << QByteArray("\xeb\x40z") << (dot + u"z");
    // The carriage return must not be swallowed by the lead byte, or the line end would be broken.
    QTest::addRow("a lead byte at a line end") << QByteArray("\x95\r\n") << (dot + u"\r\n");
}

void TestTextCodec::invalidSequencesReadAsMiddleDots()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(fromCp932(bytes), text);
    // A lead byte followed by any byte that cannot end it: the dot, then
    // that byte read on its own.
    for (int trail = 0; trail < 0x100; ++trail) {
        if (isCp932TrailByte(uchar(trail)))
            continue;
        const char t = char(trail);
        const char pair[2] = {'\x93', t};
        // With 0x20 as the second byte, for example, the expected text is the dot and a space.
        QCOMPARE(fromCp932(QByteArrayView(pair, 2)), QChar(kDot) + fromCp932(QByteArrayView(&t, 1)));
    }
}

// For every BMP character, the duplicate NEC and IBM codes and the
// user-defined area among them, the bytes are ICU's after the twin
// mapping, alone and in one long text.
void TestTextCodec::everyBmpCharacterIsWrittenAsDebiansConversionWritesIt()
{
    QString all;
    QByteArray expectedAll;
    Cp932Encoder encoder;
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const QChar c{char16_t(u)};
        // The expected bytes may be empty, since ICU drops some invisible characters without
        // writing a substitute.
        const QByteArray expected = icuEncode(QStringView(&c, 1));
        const QByteArray got = toCp932(QStringView(&c, 1));
        if (got != expected)
            QFAIL(qPrintable(
                QStringLiteral("U+%1: %2, ICU %3").arg(quint32(u), 4, 16, QChar(u'0')).arg(hex(got), hex(expected))));
        // From UTF-8 alike, and a character is lost exactly when it
        // becomes "?" or nothing.
        bool lost = false;
        QByteArray fromUtf8;
        encoder.appendUtf8(QString(c).toUtf8(), fromUtf8, &lost);
        // Here a dropped character counts as lost, unlike in findUnencodable, which leaves
        // invisible format characters unnamed. A real "?" gives the same byte as a loss and has to
        // be told apart by its code.
        if (fromUtf8 != expected || lost != (expected.isEmpty() || (expected == "?" && u != '?')))
            QFAIL(qPrintable(QStringLiteral("U+%1 from UTF-8: %2, lost %3")
                                 .arg(quint32(u), 4, 16, QChar(u'0'))
                                 .arg(hex(fromUtf8))
                                 .arg(lost)));
        all += c;
        // The "あ" after each character marks the borders. It still appears when the character
        // before it is dropped, and its two bytes come out wrong if the encoder falls out of step.
        all += u'\u3042';
        expectedAll += expected + "\x82\xa0";
    }
    QCOMPARE(toCp932(all), expectedAll);
    // The reference is tested on the long text too, because its search for substitutes depends on
    // staying at character borders.
    QCOMPARE(icuEncode(all), expectedAll);
    QCOMPARE(encoder.encode(all), expectedAll);
    const QByteArray utf8 = all.toUtf8();
    // The UTF-8 size is always enough room, as no character takes more bytes in CP932: ASCII takes
    // 1 in both, a kanji 2 instead of 3, and one beyond the BMP at most a single "?" instead of 4.
    QByteArray room(utf8.size(), '\0');
    // encodeUtf8 returns the position after the last byte written, so the difference from the
    // start is the length.
    QCOMPARE(QByteArrayView(room.data(), encoder.encodeUtf8(utf8, room.data()) - room.data()), expectedAll);
    // The computed length must agree with the bytes really written.
    QCOMPARE(cp932Length(all), expectedAll.size());
}

void TestTextCodec::beyondTheBmpAndLoneSurrogatesAsDebiansConversion_data()
{
    // There is no column for the expected bytes: the test gets them from icuEncode.
    QTest::addColumn<QString>("text");
    const auto high = [](char16_t c) { return QString(QChar(c)); };
    QTest::addRow("an emoji") << QString::fromUtf16(u"\U0001F600a");
    QTest::addRow("a kanji beyond the BMP") << QString::fromUtf16(u"\U00020BB7野家");
    QTest::addRow("the first and the last code point") << QString::fromUtf16(u"\U00010000\U0010FFFF");
    QTest::addRow("glyph selectors of a kanji") << QString::fromUtf16(u"葛\U000E0100葛\U000E01EF.");
    QTest::addRow("tag characters") << QString::fromUtf16(u"a\U000E0001\U000E007Fb\U000E0FFF\U000E1000");
    // The outer two characters lie just outside the range of invisible format characters, U+1D173
    // to U+1D17A, and the inner two are its ends. The next row does the same for U+1BCA0 to
    // U+1BCA3.
    QTest::addRow("musical format characters") << QString::fromUtf16(u"\U0001D172\U0001D173\U0001D17A\U0001D17B");
    QTest::addRow("shorthand format controls") << QString::fromUtf16(u"\U0001BC9F\U0001BCA0\U0001BCA3\U0001BCA4");
    QTest::addRow("a high surrogate before a letter") << (high(0xD83D) + u"a");
    QTest::addRow("a low surrogate before a letter") << (high(0xDE00) + u"a");
    QTest::addRow("a high surrogate at the end") << (u"a" + high(0xD83D));
    QTest::addRow("a low surrogate at the end") << (u"a" + high(0xDE00));
    QTest::addRow("a high surrogate before a pair") << (high(0xD83D) + QString::fromUtf16(u"\U0001F600"));
    // In this order the two halves do not form a character, so each is treated as a lone
    // surrogate.
    QTest::addRow("a pair the wrong way round") << (high(0xDE00) + high(0xD83D) + u"x");
    QTest::addRow("a high surrogate before a selector") << (high(0xD83D) + QString::fromUtf16(u"\U000E0100"));
    QTest::addRow("a surrogate alone") << high(0xD800);
}

void TestTextCodec::beyondTheBmpAndLoneSurrogatesAsDebiansConversion()
{
    QFETCH(QString, text);
    const QByteArray expected = icuEncode(text);
    QCOMPARE(toCp932(text), expected);
    Cp932Encoder encoder;
    QCOMPARE(encoder.encode(text), expected);
    QCOMPARE(cp932Length(text), expected.size());
    // UTF-8 holds no lone surrogate; what is beyond the BMP is lost.
    if (text.isValidUtf16()) {
        bool lost = false;
        QByteArray fromUtf8;
        encoder.appendUtf8(text.toUtf8(), fromUtf8, &lost);
        QCOMPARE(fromUtf8, expected);
        // This holds because every row of valid UTF-16 contains a character beyond the BMP,
        // whether it becomes "?" or is dropped. A row with only storable text would fail here.
        QVERIFY(lost);
    }
}

// The tables in the source are what the generator makes from this
// machine's conversion now.
void TestTextCodec::theCommittedTablesAreTheGeneratedOnes()
{
    QProcess p;
    // The generator's messages go straight to the test's output, so a failure explains itself.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(KV_MAKE_CP932_TABLES),
            {QStringLiteral("--check"), QStringLiteral(KV_SOURCE_DIR "/common/cp932tables.inc")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // A changed table is seen: the check compares every byte.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("tables.inc"));
    QFile in(QStringLiteral(KV_SOURCE_DIR "/common/cp932tables.inc"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray tables = in.readAll();
    // One value is replaced by another of the same length, so the copy differs from the real table
    // in a single entry. If the value is not found, indexOf gives -1 and the check below stops the
    // test before anything is replaced.
    const qsizetype at = tables.indexOf("0x889F");
    QVERIFY(at > 0);
    tables.replace(at, 6, "0x88A0");
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(tables), tables.size());
    // Closing writes out what is still buffered; the generator would otherwise read an incomplete
    // file.
    out.close();
    // A difference is expected this time, so the generator's messages are kept out of the test's
    // output.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(KV_MAKE_CP932_TABLES), {QStringLiteral("--check"), copy});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "test_textcodec.moc"
