// Input-method modes of the text boxes.
#include "platform/inputmethod.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

using namespace kv;

namespace {
// What a box receives when the input method commits text.
void commit(QWidget *w, const QString &text)
{
    // sendEvent() delivers at once, through the widget's event filters, so the box's text can be
    // compared on the caller's next line.
    QInputMethodEvent e;
    e.setCommitString(text);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

// Each slot that needs a box builds its own, sets modes with SetImeMode() and then plays the input
// method by sending events. The two conversion functions are also tested alone.
class TestInputMethod : public QObject
{
    Q_OBJECT

private slots:
    void modesOnTheWidget_data();
    void modesOnTheWidget();
    void ownHintsAreKept();
    void aDisabledBoxTakesNoCompositionAndAsciiDigits();
    void halfWidthKatakanaConvertsCommits();
    void katakanaConvertsCommitsInMultiLineBoxes();
    void otherModesLeaveCommitsAlone();
    void clearReachesEveryTextBox();
    void halfWidthTable_data();
    void halfWidthTable();
    void fullWidthKatakana();
};

void TestInputMethod::modesOnTheWidget_data()
{
    // mode travels as int and is cast back in the test. Only Disable switches the input method
    // off; Off, Alpha and AlphaFull leave it on and ask for Latin letters by a hint.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("preferLatin");
    QTest::addRow("no control") << int(ImeMode::NoControl) << true << false;
    QTest::addRow("on") << int(ImeMode::On) << true << false;
    QTest::addRow("off") << int(ImeMode::Off) << true << true;
    QTest::addRow("disabled") << int(ImeMode::Disable) << false << false;
    QTest::addRow("hiragana") << int(ImeMode::Hiragana) << true << false;
    QTest::addRow("katakana") << int(ImeMode::Katakana) << true << false;
    QTest::addRow("half-width katakana") << int(ImeMode::KatakanaHalf) << true << false;
    QTest::addRow("alpha") << int(ImeMode::Alpha) << true << true;
    QTest::addRow("full-width alpha") << int(ImeMode::AlphaFull) << true << true;
}

void TestInputMethod::modesOnTheWidget()
{
    QFETCH(int, mode);
    QFETCH(bool, enabled);
    QFETCH(bool, preferLatin);
    QLineEdit edit;
    // From disabled to the mode, so that nothing of the old one stays.
    SetImeMode(&edit, ImeMode::Disable);
    // Off has to bring back the input method that Disable took away, and leaves the Latin hint
    // set. The Hiragana row then passes only if SetImeMode() removes that hint.
    SetImeMode(&edit, ImeMode::Off);
    SetImeMode(&edit, ImeMode(mode));
    QCOMPARE(edit.testAttribute(Qt::WA_InputMethodEnabled), enabled);
    QCOMPARE(bool(edit.inputMethodHints() & Qt::ImhPreferLatin), preferLatin);
    QCOMPARE(imeModeOf(&edit), ImeMode(mode));
    // What the input method asks the box.
    QCOMPARE(edit.inputMethodQuery(Qt::ImHints).toInt() & int(Qt::ImhPreferLatin),
             preferLatin ? int(Qt::ImhPreferLatin) : 0);
    // The question the platform's input method (fcitx5, ibus) asks the
    // focused box, as Qt sends it.
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
    QCoreApplication::sendEvent(&edit, &query);
    QCOMPARE(query.value(Qt::ImEnabled).toBool(), enabled);
    QCOMPARE(query.value(Qt::ImHints).toInt() & int(Qt::ImhPreferLatin), preferLatin ? int(Qt::ImhPreferLatin) : 0);
}

void TestInputMethod::aDisabledBoxTakesNoCompositionAndAsciiDigits()
{
    QLineEdit edit;
    SetImeMode(&edit, ImeMode::Disable);
    QInputMethodEvent composing(QString::fromUtf8("１５０か"), {});
    QCoreApplication::sendEvent(&edit, &composing);
    QCOMPARE(edit.inputMethodQuery(Qt::ImSurroundingText).toString(), QString());
    QVERIFY(edit.text().isEmpty());
    // This local hides the helper commit(), so the event is sent by hand. Full-width digits
    // committed to a disabled box are not lost: １５０ comes in as 150.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QString::fromUtf8("１５０"));
    QCoreApplication::sendEvent(&edit, &commit);
    QCOMPARE(edit.text(), QStringLiteral("150"));
}

void TestInputMethod::ownHintsAreKept()
{
    QLineEdit password;
    password.setEchoMode(QLineEdit::Password);
    password.setInputMethodHints(password.inputMethodHints() | Qt::ImhSensitiveData);
    // Alpha puts the Latin hint on and NoControl takes it off; the hint that the box had of its
    // own must come through both.
    SetImeMode(&password, ImeMode::Alpha);
    SetImeMode(&password, ImeMode::NoControl);
    QVERIFY(password.inputMethodHints() & Qt::ImhSensitiveData);
    QVERIFY(!(password.inputMethodHints() & Qt::ImhPreferLatin));
}

void TestInputMethod::halfWidthKatakanaConvertsCommits()
{
    QLineEdit kana;
    SetImeMode(&kana, ImeMode::KatakanaHalf);
    // だ becomes two characters, ﾀ and the voiced mark, so three letters come in as four. Each
    // commit goes in at the cursor, after the earlier text.
    commit(&kana, QStringLiteral("やまだ"));
    commit(&kana, QStringLiteral("　タロウ"));
    QCOMPARE(kana.text(), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"));
    commit(&kana, QStringLiteral("（山田）"));
    QCOMPARE(kana.text(), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ(山田)"));
    // Back to hiragana: commits stay as they come.
    SetImeMode(&kana, ImeMode::Hiragana);
    // The kana already in the box stay half-width: conversion acts on the commit, not on the text.
    commit(&kana, QStringLiteral("さん"));
    QCOMPARE(kana.text(), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ(山田)さん"));
}

void TestInputMethod::katakanaConvertsCommitsInMultiLineBoxes()
{
    QTextEdit memo;
    SetImeMode(&memo, ImeMode::Katakana);
    commit(&memo, QStringLiteral("こーひー"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("コーヒー"));
}

void TestInputMethod::otherModesLeaveCommitsAlone()
{
    QLineEdit address;
    SetImeMode(&address, ImeMode::Hiragana);
    commit(&address, QStringLiteral("とうきょうと"));
    QCOMPARE(address.text(), QStringLiteral("とうきょうと"));
}

void TestInputMethod::clearReachesEveryTextBox()
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    // One box sits directly in the window and three lie a level deeper, so clearing must go down
    // through all descendants.
    auto *inner = new QWidget(&window);
    auto *memo = new QTextEdit(inner);
    auto *spin = new QSpinBox(inner);
    auto *combo = new QComboBox(inner);
    // Before the mode is set: a combo box has a line edit only while it is editable.
    combo->setEditable(true);
    SetImeMode(edit, ImeMode::Disable);
    SetImeMode(memo, ImeMode::KatakanaHalf);
    SetImeMode(spin, ImeMode::Off);
    SetImeMode(combo, ImeMode::Hiragana);

    ClearImeModes(&window);

    for (QWidget *w : std::initializer_list<QWidget *>{edit, memo, spin, combo})
        QCOMPARE(imeModeOf(w), ImeMode::NoControl);
    // Disable had cleared this attribute; a reset of the stored mode alone would leave the box
    // without an input method.
    QVERIFY(edit->testAttribute(Qt::WA_InputMethodEnabled));
    commit(memo, QStringLiteral("ひらがな"));
    QCOMPARE(memo->toPlainText(), QStringLiteral("ひらがな"));
}

void TestInputMethod::halfWidthTable_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The marks are characters of their own in half-width, so ten letters become twenty.
    QTest::addRow("voiced and semi-voiced")
        << QStringLiteral("ガギグゲゴパピプペポ") << QStringLiteral("ｶﾞｷﾞｸﾞｹﾞｺﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ");
    QTest::addRow("small letters") << QStringLiteral("ァィゥェォッャュョ") << QStringLiteral("ｧｨｩｪｫｯｬｭｮ");
    QTest::addRow("hiragana") << QStringLiteral("きゃっと") << QStringLiteral("ｷｬｯﾄ");
    // ヰ, ヱ, ヮ, ヵ and ヶ have no half-width form and take the nearest letter, so the way back would
    // not restore them.
    QTest::addRow("vu and old letters") << QStringLiteral("ヴヰヱヲヮヵヶ") << QStringLiteral("ｳﾞｲｴｦﾜｶｹ");
    QTest::addRow("long mark and punctuation") << QStringLiteral("ー。「」、・") << QStringLiteral("ｰ｡｢｣､･");
    QTest::addRow("full-width ASCII") << QStringLiteral("ＡＢＣ１２３－＠") << QStringLiteral("ABC123-@");
    QTest::addRow("kanji and half-width pass") << QStringLiteral("東京ｱ1") << QStringLiteral("東京ｱ1");
    QTest::addRow("empty") << QString() << QString();
}

void TestInputMethod::halfWidthTable()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(toHalfWidthKatakana(in), out);
}

void TestInputMethod::fullWidthKatakana()
{
    // Hiragana lie 0x60 below their katakana, ぁ at U+3041 and ァ at U+30A1, up to ゖ and ヶ. The long
    // mark, the kanji and the A come through unchanged.
    QCOMPARE(toFullWidthKatakana(QStringLiteral("ぁあゔゖんー漢A")), QStringLiteral("ァアヴヶンー漢A"));
}

QTEST_MAIN(TestInputMethod)
#include "test_inputmethod.moc"
