// The reading converter: romaji keys to half-width katakana, and the
// reading of composed kana.
#include "common/readingconverter.h"
#include "common/textcodec.h"

#include <QTest>

using namespace kv;

namespace {
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

class TestReadingConverter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs keys() once per row of this table, and each run has its own converter, so
    // nothing a row leaves pending reaches the next one.
    void keys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("reading");
        QTest::addRow("TANAKA") << s("TANAKA") << s("ﾀﾅｶ");
        QTest::addRow("lower case letters are the same keys") << s("tanaka") << s("ﾀﾅｶ");
        // The second T adds ｯ and a T stays pending, so E still makes ﾃ.
        QTest::addRow("KITTE doubles the consonant as ｯ") << s("KITTE") << s("ｷｯﾃ");
        QTest::addRow("SATOU") << s("SATOU") << s("ｻﾄｳ");
        QTest::addRow("TOUKYOU") << s("TOUKYOU") << s("ﾄｳｷｮｳ");
        QTest::addRow("SHINJI gives nothing after SH but A, U, O") << s("SHINJI") << QString();
        QTest::addRow("SINNJI") << s("SINNJI") << s("ｼﾝｼﾞ");
        // K and A give ｶ, then N waits; D adds nothing and does not take its place, so the last A
        // completes the N as ﾅ. To get ﾝ before the D, N has to be typed twice, as in the next
        // row.
        QTest::addRow("KANDA loses the N before a consonant") << s("KANDA") << s("ｶﾅ");
        QTest::addRow("KANNDA") << s("KANNDA") << s("ｶﾝﾀﾞ");
        QTest::addRow("TSUDA: S after T is ignored") << s("TSUDA") << s("ﾂﾀﾞ");
        QTest::addRow("CA: C has no row") << s("CA") << QString();
        QTest::addRow("CHA behaves as CYA, which has no row") << s("CHA") << QString();
        QTest::addRow("SHA behaves as SYA") << s("SHA") << s("ｼｬ");
        QTest::addRow("THU behaves as TYU") << s("THU") << s("ﾁｭ");
        QTest::addRow("JA") << s("JA") << s("ｼﾞｬ");
        QTest::addRow("JYO") << s("JYO") << s("ｼﾞｮ");
        QTest::addRow("FA and FU") << s("FAFU") << s("ﾌｧﾌ");
        QTest::addRow("YI is not in the table") << s("YIYA") << s("ﾔ");
        QTest::addRow("WO is not in the table") << s("WOWA") << s("ﾜ");
        // E is dropped but KY stays pending, so the O after it gives ｷｮ and not a bare ｵ.
        QTest::addRow("KYE: E after KY is ignored") << s("KYEO") << s("ｷｮ");
        QTest::addRow("GYUU") << s("GYUU") << s("ｷﾞｭｳ");
        QTest::addRow("PYO") << s("PYO") << s("ﾋﾟｮ");
        QTest::addRow("BYA") << s("BYA") << s("ﾋﾞｬ");
        QTest::addRow("NN is ﾝ") << s("HONN") << s("ﾎﾝ");
        QTest::addRow("N followed by a vowel") << s("NA") << s("ﾅ");
        // Unlike the D in KANDA, the N here clears the pending K, and A is then read as a bare
        // vowel.
        QTest::addRow("KN gives nothing") << s("KNA") << s("ｱ");
        QTest::addRow("PP doubles") << s("IPPAI") << s("ｲｯﾊﾟｲ");
        QTest::addRow("three consonants in a row give two ｯ") << s("KKKA") << s("ｯｯｶ");
        // The last N is still pending when the keys end; feedKeys adds nothing for it, so the
        // reading stops at ﾒ.
        QTest::addRow("minus from idle") << s("RA-MEN") << s("ﾗ-ﾒ");
        QTest::addRow("minus with a consonant pending is ignored") << s("K-A") << s("ｶ");
        QTest::addRow("minus after consonant and Y is ignored") << s("KY-A") << s("ｷｬ");
        QTest::addRow("a space returns to idle") << s("YAMADA TAROU") << s("ﾔﾏﾀﾞﾀﾛｳ");
        QTest::addRow("a digit returns to idle and gives nothing") << s("K1A") << s("ｱ");
        QTest::addRow("a space after consonant and Y returns to idle") << s("KY A") << s("ｱ");
    }
    void keys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, reading);
        ReadingConverter c;
        QCOMPARE(c.feedKeys(keys), reading);
    }

    // Feeds one converter key by key, to see the state between keys that the table above can't
    // show. The order matters: each vowel follows a reset and must come out bare, ｱ not ｶ after K
    // and Backspace, ｵ not ｼｮ after S, H and reset().
    void otherKeysResetTheState()
    {
        ReadingConverter c;
        QCOMPARE(c.feedKey(Qt::Key_K), QString());
        QCOMPARE(c.state(), ReadingConverter::State::Consonant);
        QCOMPARE(c.pendingConsonant(), 'K');
        QCOMPARE(c.feedKey(Qt::Key_Backspace), QString());
        QCOMPARE(c.state(), ReadingConverter::State::Idle);
        QCOMPARE(c.feedKey(Qt::Key_A), s("ｱ"));
        c.feedKey(Qt::Key_S);
        c.feedKey(Qt::Key_H);
        QCOMPARE(c.state(), ReadingConverter::State::ConsonantY);
        c.reset();
        QCOMPARE(c.state(), ReadingConverter::State::Idle);
        QCOMPARE(c.feedKey(Qt::Key_O), s("ｵ"));
        QCOMPARE(c.feedKey(Qt::Key_Return), QString());
        QCOMPARE(c.feedKey(Qt::Key_Left), QString());
    }

    void importTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reading");
        QTest::addRow("plain kana") << s("あいうえおかきくけこさしすせそたちつてとなにぬねの")
                                    << s("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉ");
        QTest::addRow("ha to n") << s("はひふへほまみむめもやゆよらりるれろわをん") << s("ﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ");
        // Half-width katakana has the voicing mark as a character of its own, so が becomes two
        // characters. ぢ and じ both give ｼﾞ.
        QTest::addRow("voiced") << s("がぎぐげござじずぜぞだぢづでどばびぶべぼ")
                                << s("ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞｼﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ");
        QTest::addRow("semi-voiced") << s("ぱぴぷぺぽ") << s("ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ");
        QTest::addRow("small kana of the table") << s("ぁぃぅぇぉゅょ") << s("ｧｨｩｪｫｭｮ");
        QTest::addRow("small ゃ and っ are converted too") << s("ひゃくた いっき") << s("ﾋｬｸﾀ ｲｯｷ");
        QTest::addRow("long-vowel mark") << s("らーめん") << s("ﾗｰﾒﾝ");
        QTest::addRow("きゃっと") << s("きゃっと") << s("ｷｬｯﾄ");
        // Characters without an entry are copied as they are, so a reading can still hold
        // hiragana.
        QTest::addRow("ゐ ゑ ゎ ゔ pass") << s("ゐゑゎゔ") << s("ゐゑゎゔ");
        QTest::addRow("full-width space and katakana pass") << s("やまだ　タロウ") << s("ﾔﾏﾀﾞ　タロウ");
    }
    void importTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, reading);
        QCOMPARE(HiraganaToHalfWidthKatakana(text), reading);
        // The same table on the bytes of a file.
        QByteArray bytes;
        appendHiraganaToHalfWidthKatakanaCp932(toCp932(text), bytes);
        QCOMPARE(bytes, toCp932(reading));
    }

    // Where the import table passes ゔ and full-width katakana, this conversion turns them into
    // half-width: ヴィトン and ゔぃとん both give ｳﾞｨﾄﾝ.
    void compositionReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reading");
        QTest::addRow("たなか") << s("たなか") << s("ﾀﾅｶ");
        QTest::addRow("small っ and ゃ") << s("きって しゃちょう") << s("ｷｯﾃ ｼｬﾁｮｳ");
        QTest::addRow("ぢ as the table has it") << s("はなぢ") << s("ﾊﾅｼﾞ");
        QTest::addRow("ゔ") << s("ゔぃとん") << s("ｳﾞｨﾄﾝ");
        QTest::addRow("katakana read as hiragana") << s("ヴィトン") << s("ｳﾞｨﾄﾝ");
        QTest::addRow("long-vowel mark") << s("らーめん") << s("ﾗｰﾒﾝ");
    }
    void compositionReading()
    {
        QFETCH(QString, text);
        QFETCH(QString, reading);
        QCOMPARE(ReadingFromComposition(text), reading);
    }

    // True needs at least one character and nothing but hiragana and full-width katakana, the
    // long-vowel mark included. A single Latin letter is enough to refuse, and half-width katakana
    // does not count.
    void kanaText()
    {
        QVERIFY(isKanaText(u"たなか"));
        QVERIFY(isKanaText(u"ラーメン"));
        QVERIFY(!isKanaText(u"田中"));
        QVERIFY(!isKanaText(u"たなk"));
        QVERIFY(!isKanaText(u"ﾀﾅｶ"));
        QVERIFY(!isKanaText(u""));
    }
};

// No application object is made, as the tests need only key codes and strings.
QTEST_APPLESS_MAIN(TestReadingConverter)
#include "test_readingconverter.moc"
