#include "common/textcodec.h"

#include <QFile>
#include <QTest>

using namespace kv;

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
};

// The table holds, for every double-byte code Windows decodes, the bytes
// Windows encodes the character back to (made by make_cp932_table.py).
void TestTextCodec::everyWindowsDoubleByteCodeRoundTrips()
{
    QFile f(QStringLiteral(KV_FIXTURE_DIR "/cp932_doublebyte.bin"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray table = f.readAll();
    QCOMPARE(table.size() % 4, 0);
    QCOMPARE(table.size() / 4, 9604);
    int mismatches = 0;
    QStringList firstMismatches;
    for (qsizetype i = 0; i < table.size(); i += 4) {
        const QByteArray code = table.mid(i, 2);
        const QByteArray expected = table.mid(i + 2, 2);
        const QString text = fromCp932(code);
        const QByteArray back = toCp932(text);
        if (text.size() != 1 || back != expected) {
            ++mismatches;
            if (firstMismatches.size() < 10)
                firstMismatches << QString::fromLatin1(code.toHex() + " -> " + back.toHex());
        }
    }
    QVERIFY2(mismatches == 0, qPrintable(firstMismatches.join(QLatin1Char(' '))));
}

void TestTextCodec::halfWidthKatakanaRoundTrips()
{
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
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("short ascii is padded") << QStringLiteral("ab") << 5 << QByteArray("ab   ");
    QTest::addRow("exact fit") << QStringLiteral("abcde") << 5 << QByteArray("abcde");
    QTest::addRow("long ascii is cut") << QStringLiteral("abcdefg") << 5 << QByteArray("abcde");
    QTest::addRow("double-byte fits whole") << QStringLiteral("日本") << 4 << QByteArray("\x93\xfa\x96\x7b");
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
    const QByteArray got = kv::fitField(text, width);
    QCOMPARE(got.size(), qsizetype(width));
    QCOMPARE(got, bytes);
}

void TestTextCodec::strayLeadByteDoesNotLeakIntoNextDecode()
{
    const QString first = fromCp932(QByteArray("ab\x93", 3));
    QVERIFY(first.startsWith(QStringLiteral("ab")));
    QCOMPARE(fromCp932(QByteArray("\x96\x7b")), QStringLiteral("本"));
    QCOMPARE(fieldText(QByteArray("\x93\xfa  ")), QStringLiteral("日"));
}

void TestTextCodec::invalidBytesShowAsMiddleDot()
{
    // 0x85 0x40 is not a character of CP932; 0xFD never starts one.
    const QString text = fromCp932(QByteArray("a\x85\x40z\xfd", 5));
    QVERIFY(text.startsWith(QLatin1Char('a')));
    QVERIFY(text.contains(QChar(0x30FB)));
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
            if (text[0] == QChar(0x30FB) && code != "\x81\x45")
                ++unassigned;
        }
    }
    QVERIFY(unassigned > 1000);
    QCOMPARE(toCp932(fromCp932("\x85\xBC")), QByteArray("\x81\x45"));
}

void TestTextCodec::badBytesReadTheSameWhereverTheyStand_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString dot(QChar(0x30FB));
    QTest::addRow("unassigned code") << QByteArray("a\x85\xBCz") << (u"a" + dot + u"z");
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
    QCOMPARE(fromCp932(toCp932(fromCp932(bytes))), fromCp932(bytes));
}

void TestTextCodec::truncateKeepsWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("kept");
    QTest::addRow("fits") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
    QTest::addRow("ascii cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd");
    QTest::addRow("double-byte not split") << QStringLiteral("a日本") << 4 << QStringLiteral("a日");
    QTest::addRow("half-width kana one byte each") << QString::fromUtf16(u"ﾀﾅｶ") << 2 << QString::fromUtf16(u"ﾀﾅ");
    QTest::addRow("unmappable counts as its ?") << QString::fromUtf16(u"é日") << 2 << QString::fromUtf16(u"é");
    QTest::addRow("surrogate pair kept whole")
        << QString::fromUtf16(u"a\U0001F600b") << 2 << QString::fromUtf16(u"a\U0001F600");
    QTest::addRow("no room") << QStringLiteral("abc") << 0 << QString();
    QTest::addRow("a lone surrogate takes the byte of its ?")
        << (QStringLiteral("ab") + QChar(0xD800) + u'c') << 3 << (QStringLiteral("ab") + QChar(0xD800));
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
    QCOMPARE(cp932RecordLength(QStringLiteral("会議\n10:00")), qsizetype(4 + 2 + 5));
    QCOMPARE(cp932RecordLength(QString()), qsizetype(0));
}

void TestTextCodec::unencodableCharactersAreNamed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("characters");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstIndex");

    QTest::addRow("an emoji in a ToDo title")
        << QString::fromUtf16(u"絵\U0001F600文字") << QStringList{QString::fromUtf16(u"\U0001F600")} << 1 << 1;
    QTest::addRow("a character beyond the BMP counts once, named once")
        << QString::fromUtf16(u"\U00020BB7野家の\U00020BB7") << QStringList{QString::fromUtf16(u"\U00020BB7")} << 2
        << 0;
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
    QTest::addRow("a selector that makes a CP932 sign an emoji is named with the sign")
        << QString::fromUtf16(u"走♂️!") << QStringList{QString::fromUtf16(u"♂️")} << 1 << 1;
    QTest::addRow("a kanji's glyph selector in a name, and the same sequence again")
        << QString::fromUtf16(u"葛󠄀城 葛󠄀") << QStringList{QString::fromUtf16(u"葛󠄀")} << 2 << 0;
    QTest::addRow("a keycap: the ASCII digit, its selector and the enclosing mark")
        << QString::fromUtf16(u"No.1️⃣") << QStringList{QString::fromUtf16(u"1️"), QString::fromUtf16(u"⃣")} << 2
        << 3;
    QTest::addRow("a selector at the start stands alone")
        << QString::fromUtf16(u"︎abc") << QStringList{QString::fromUtf16(u"︎")} << 1 << 0;
    QTest::addRow("a zero-width space is dropped without showing")
        << QString::fromUtf16(u"予定​会議") << QStringList() << 0 << -1;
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
    for (char32_t u = 0x20; u < 0x10000; ++u) {
        if ((u >= 0xD800 && u <= 0xDFFF) || u == '?' || (u >= 0xFE00 && u <= 0xFE0F))
            continue;
        const QString one{QChar(char16_t(u))};
        const bool lost = toCp932(one) == "?";
        if (findUnencodable(one).isEmpty() == lost)
            QFAIL(qPrintable(QStringLiteral("U+%1: encoded as %2")
                                 .arg(quint32(u), 4, 16, QChar(u'0'))
                                 .arg(QString::fromLatin1(toCp932(one).toHex()))));
        named += lost ? 1 : 0;
    }
    QVERIFY(named > 50000);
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
    QString all;
    for (char32_t u = 0x01; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const QString one{QChar(char16_t(u))};
        if (encoder.encode(one) != toCp932(one))
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(quint32(u), 4, 16, QChar(u'0'))));
        all += QStringLiteral("a") + one;
    }
    QCOMPARE(encoder.encode(all), toCp932(all));
    QCOMPARE(encoder.encode(u"\U0001F600x"), toCp932(u"\U0001F600x"));
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "test_textcodec.moc"
