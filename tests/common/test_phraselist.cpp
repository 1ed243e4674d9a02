/*
 * Checks how a phrase list, a Shift-JIS text file with one phrase per line, is loaded, saved and
 * put in order. Before each slot and each data row, init() makes a fresh temporary directory. The
 * slots put raw bytes there or save a list, then compare the phrases or the bytes that come back.
 * Loading must return the phrases sorted, so the expected lists follow the order of SortPhrases,
 * which in turn must agree with ComparePhrases. File slots use both list.dat and LIST.DAT, since
 * either spelling must be found.
 */
#include "common/phraselist.h"
#include "support/testfiles.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace kv;
using namespace kv::test;

class TestPhraseList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void loadSortsTheLines();
    void loadReadsAnyLineEnd_data();
    void loadReadsAnyLineEnd();
    void missingOrEmptyFileGivesEmptyList();
    void saveWritesCp932CrLf();
    void saveReplacesTheFileOfAnyCase();
    void emptyListWritesEmptyFile();
    void phraseWithLineBreakComesBackAsTwo();
    void order_data();
    void order();
    void sortIsTotalAndMatchesCompare();
    void saveFailureKeepsOldFile();

private:
    QString dir() const { return m_dir->path(); }
    // QTemporaryDir removes its directory when destroyed and cannot be copied, so init() replaces
    // the whole object through this pointer and the files of the previous test go with it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPhraseList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // When a check in init() fails, Qt Test skips the slot, so no test goes on without a
    // directory.
    QVERIFY(m_dir->isValid());
}

void TestPhraseList::loadSortsTheLines()
{
    writeBytes(m_dir->filePath(QStringLiteral("list.dat")), fixture("phrases.dat"));
    const QStringList expected = {
        QStringLiteral("10:00"), QStringLiteral("Apple"), QStringLiteral("banana"),     QStringLiteral("zoo"),
        QStringLiteral("ﾃﾆｽ"),   QStringLiteral("あさ"),  QStringLiteral("アサ"),       QStringLiteral("安全"),
        QStringLiteral("井戸"),  QStringLiteral("会議"),  QStringLiteral("打ち合わせ"),
    };
    QCOMPARE(LoadPhraseList(dir()), expected);
}

// The rows give raw file bytes and the sorted phrases expected from them. Input lines stand in the
// order b, a, so a loader that forgot to sort would fail as well.
void TestPhraseList::loadReadsAnyLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("items");
    QTest::addRow("CR LF") << QByteArray("b\r\na\r\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::addRow("LF") << QByteArray("b\na\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // The last line has no line end and must still count as a phrase.
    QTest::addRow("CR") << QByteArray("b\ra") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Only the line end in the middle makes an empty phrase. The final CR LF closes the line "a"
    // and adds nothing, so three phrases come back, with the empty one sorted first.
    QTest::addRow("an empty line is an empty phrase")
        << QByteArray("b\r\n\r\na\r\n") << QStringList{QString(), QStringLiteral("a"), QStringLiteral("b")};
    // The expected text comes from the same decoder, so the row does not fix which characters
    // stand for the bad bytes. It requires that "b" on the next line is still read.
    QStringList withInvalid = {fromCp932("\x81\x20\xff"), QStringLiteral("b")};
    SortPhrases(withInvalid);
    QTest::addRow("invalid bytes do not stop the reading") << QByteArray("\x81\x20\xff\r\nb\r\n") << withInvalid;
}

void TestPhraseList::loadReadsAnyLineEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, items);
    writeBytes(m_dir->filePath(QStringLiteral("LIST.DAT")), bytes);
    QCOMPARE(LoadPhraseList(dir()), items);
}

// Three cases give the same empty list: no file in the directory, no such directory, and a file of
// zero bytes.
void TestPhraseList::missingOrEmptyFileGivesEmptyList()
{
    QCOMPARE(LoadPhraseList(dir()), QStringList());
    QCOMPARE(LoadPhraseList(m_dir->filePath(QStringLiteral("no/such/dir"))), QStringList());
    writeBytes(m_dir->filePath(QStringLiteral("list.dat")), QByteArray());
    QCOMPARE(LoadPhraseList(dir()), QStringList());
}

void TestPhraseList::saveWritesCp932CrLf()
{
    // The phrases are already in sorted order, so the loaded list can be compared position by
    // position. Half-width katakana take one byte each here (C3 C6 BD), kanji and kana two.
    const QStringList items = {QStringLiteral("10:00 会議"), QStringLiteral("ﾃﾆｽ"), QStringLiteral("〜まで")};
    QVERIFY(SavePhraseList(dir(), items));
    // The wave dash typed on Linux is stored as the Windows full-width tilde.
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("LIST.DAT"))),
             QByteArray("10:00 \x89\xef\x8b\x63\r\n\xc3\xc6\xbd\r\n\x81\x60\x82\xdc\x82\xc5\r\n"));
    // The bytes 81 60 read back as the full-width tilde, so this one phrase differs from what was
    // saved.
    QStringList back = items;
    back[2] = QStringLiteral("～まで");
    QCOMPARE(LoadPhraseList(dir()), back);
}

void TestPhraseList::saveReplacesTheFileOfAnyCase()
{
    const QString lower = m_dir->filePath(QStringLiteral("list.dat"));
    writeBytes(lower, "old\r\n");
    QVERIFY(SavePhraseList(dir(), {QStringLiteral("new")}));
    QCOMPARE(readBytes(lower), QByteArray("new\r\n"));
    // The existing lower-case file must be reused, with no LIST.DAT beside it. Hidden files are
    // listed too, so a leftover temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.dat")});
}

void TestPhraseList::emptyListWritesEmptyFile()
{
    const QString path = m_dir->filePath(QStringLiteral("LIST.DAT"));
    writeBytes(path, "a\r\nb\r\n");
    QVERIFY(SavePhraseList(dir(), {}));
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(readBytes(path), QByteArray());
}

void TestPhraseList::phraseWithLineBreakComesBackAsTwo()
{
    // The saver writes a line break inside a phrase as it stands: the bare LF in "a\nb" does not
    // become CR LF. The loader then splits there, so three phrases come back as five and are
    // sorted anew, which puts 朝礼 between 資料 and 配布.
    QStringList items = {QStringLiteral("朝礼"), QStringLiteral("資料\r\n配布"), QStringLiteral("a\nb")};
    SortPhrases(items);
    QVERIFY(SavePhraseList(dir(), items));
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("LIST.DAT"))),
             QByteArray("a\nb\r\n\x8e\x91\x97\xbf\r\n\x94\x7a\x95\x7a\r\n\x92\xa9\x97\xe7\r\n"));
    const QStringList expected = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("資料"),
                                  QStringLiteral("朝礼"), QStringLiteral("配布")};
    QCOMPARE(LoadPhraseList(dir()), expected);
}

void TestPhraseList::order_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // addRow() takes a printf format, so the name goes through "%s" and a percent sign in it would
    // stay plain text.
    auto row = [](const char *name, const QString &a, const QString &b) { QTest::addRow("%s", name) << a << b; };
    row("letters", QStringLiteral("abc"), QStringLiteral("abd"));
    row("case is ignored", QStringLiteral("apple"), QStringLiteral("Banana"));
    row("case is ignored, upper first", QStringLiteral("ABC"), QStringLiteral("abd"));
    row("a tie in case puts upper case first", QStringLiteral("Abc"), QStringLiteral("abc"));
    row("a prefix first", QStringLiteral("ab"), QStringLiteral("abc"));
    row("empty first", QString(), QStringLiteral("a"));
    row("digits before letters", QStringLiteral("9"), QStringLiteral("A"));
    // In ASCII "_" (5F) lies between "Z" (5A) and "a" (61). Case must therefore be folded to lower
    // case; folding to upper would put "A" (41) first.
    row("underscore before letters of either case", QStringLiteral("_"), QStringLiteral("a"));
    row("ASCII before half-width katakana", QStringLiteral("zzz"), QStringLiteral("ｱ"));
    row("half-width katakana in table order", QStringLiteral("ｱ"), QStringLiteral("ﾝ"));
    // Comparing byte by byte would fail here, since the full-width blank starts with 81 and ﾝ is
    // DD. Compared as whole codes, DD comes before 8140.
    row("half-width katakana before full-width symbols", QStringLiteral("ﾝ"), QStringLiteral("　"));
    row("half-width katakana before hiragana", QStringLiteral("ﾝ"), QStringLiteral("あ"));
    row("full-width letters ignore case", QStringLiteral("ａｂ"), QStringLiteral("Ａｃ"));
    row("full-width letters before hiragana", QStringLiteral("Ｚ"), QStringLiteral("あ"));
    row("hiragana in syllable order", QStringLiteral("あさ"), QStringLiteral("あす"));
    row("hiragana before katakana", QStringLiteral("ん"), QStringLiteral("ア"));
    row("katakana before kanji", QStringLiteral("ン"), QStringLiteral("亜"));
    row("first-level kanji by reading", QStringLiteral("安"), QStringLiteral("井"));
    row("first-level before second-level kanji", QStringLiteral("腕"), QStringLiteral("弌"));
    // Shift-JIS has no code for the emoji, yet it must not compare equal to "?" but come after it.
    row("one character Shift-JIS cannot hold", QStringLiteral("?"), QStringLiteral("😀"));
}

void TestPhraseList::order()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(ComparePhrases(first, second) < 0);
    QVERIFY(ComparePhrases(second, first) > 0);
    QCOMPARE(ComparePhrases(first, first), 0);
    QStringList l = {second, first};
    SortPhrases(l);
    QCOMPARE(l, (QStringList{first, second}));
}

// If two different phrases compared as equal, their order could depend on the input. Sorting the
// list and its reverse must therefore give the same result, and neighbours must compare strictly
// less.
void TestPhraseList::sortIsTotalAndMatchesCompare()
{
    QStringList l = {QStringLiteral("b"),  QStringLiteral("B"),  QStringLiteral("ｶ"), QStringLiteral("か"),
                     QStringLiteral("カ"), QStringLiteral("火"), QStringLiteral("😀"), QStringLiteral("😁"),
                     QStringLiteral("?"),  QStringLiteral("a"),  QStringLiteral("A"), QString()};
    QStringList reversed(l.rbegin(), l.rend());
    SortPhrases(l);
    SortPhrases(reversed);
    QCOMPARE(l, reversed);
    for (qsizetype i = 0; i + 1 < l.size(); ++i)
        QVERIFY2(ComparePhrases(l[i], l[i + 1]) < 0, qPrintable(l[i] + QLatin1Char('|') + l[i + 1]));
    const QStringList expected
        = {QString(),           QStringLiteral("?"),  QStringLiteral("😀"),  QStringLiteral("😁"),
           QStringLiteral("A"), QStringLiteral("a"),  QStringLiteral("B"),  QStringLiteral("b"),
           QStringLiteral("ｶ"), QStringLiteral("か"), QStringLiteral("カ"), QStringLiteral("火")};
    QCOMPARE(l, expected);
}

void TestPhraseList::saveFailureKeepsOldFile()
{
    const QString path = m_dir->filePath(QStringLiteral("LIST.DAT"));
    writeBytes(path, "keep\r\n");
    QStringList many;
    // These lines come to about 24 KB in Shift-JIS, well over the 4096-byte limit set below, so
    // the save has to fail part of the way.
    for (int i = 0; i < 2000; ++i)
        many.append(QStringLiteral("定型文 %1").arg(i));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error that the saver can report.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    l.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &l);
    const bool saved = SavePhraseList(dir(), many);
    // The limit and the handler are restored before any check, because a failing QVERIFY leaves
    // the function at once and would keep them for the later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    QVERIFY(!saved);
    QCOMPARE(readBytes(path), QByteArray("keep\r\n"));
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("LIST.DAT")});
    // A directory that cannot exist.
    QVERIFY(!SavePhraseList(path + QStringLiteral("/sub"), {QStringLiteral("x")}));
}

QTEST_GUILESS_MAIN(TestPhraseList)
#include "test_phraselist.moc"
