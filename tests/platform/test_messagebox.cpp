// The message-box helper: the test hook, and the real box as the user
// meets it.
#include "platform/messagebox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kv;
namespace MB = kv::MessageBox;

namespace {

// Runs check on the modal box once it is up, then presses key (or clicks
// the button captioned click) in it.
void whenBoxShows(std::function<void(QMessageBox *)> check, int key, const QString &click = QString())
{
    // Count and function live in shared pointers because the timers fire after whenBoxShows() has
    // returned. What check captures by reference must live until the box closes; the callers'
    // locals do, as they wait in MB::show() meanwhile.
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // Looks again every 10 ms, for about ten seconds in all, then gives up.
            if (++*tries < 1000)
                QTimer::singleShot(10, *poll);
            return;
        }
        check(box);
        if (!click.isEmpty()) {
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == click)
                    b->click();
            }
        } else {
            QTest::keyClick(box, Qt::Key(key));
            // A box that refuses the key stays up: close it with its
            // default button so that the test goes on.
            QTimer::singleShot(50, box, [box] {
                // Hidden means that the key closed the box. With box as its context the timer
                // never fires once the box is destroyed.
                if (box->isVisible() && box->defaultButton())
                    box->defaultButton()->click();
            });
        }
    };
    // Fires in the event loop that the modal box runs, so whenBoxShows() has to be called before
    // MB::show(), which does not return until the box is answered.
    QTimer::singleShot(0, *poll);
}

} // namespace

// The helper keeps its test state for the whole process, so init() and cleanup() reset it around
// each slot. One group of slots runs in test mode, where MB::show() answers from the queue, the
// hook or the default, in that order, and records the box. The realBox slots open a QMessageBox
// and let whenBoxShows() answer it; the last slot does both.
class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void queuedAnswersAndRecord();
    void unansweredBoxTakesItsDefault();
    void hookSeesTheBox();
    void defaultButtonFallsBackToFirst();
    void realBoxShowsTextTitleIconAndButtons();
    void realBoxEscape_data();
    void realBoxEscape();
    void realBoxTextIsPlain();
    void unencodableQuestionNamesTheCharactersAndGoesBackOnEsc();
};

void TestMessageBox::init()
{
    MB::resetTestState();
    MB::setTestMode(false);
}

void TestMessageBox::cleanup()
{
    // QtTest calls this after a failed check as well, so a slot that stopped midway leaves no test
    // mode on for the next.
    MB::resetTestState();
    MB::setTestMode(false);
}

void TestMessageBox::queuedAnswersAndRecord()
{
    MB::queueAnswer(MB::Ok);
    MB::queueAnswer(MB::Cancel);
    QVERIFY(MB::testMode());
    const QString text = QStringLiteral("削除してもよろしいですか？");
    QCOMPARE(MB::show(nullptr, text, QStringLiteral("KIVORA"), MB::Icon::Warning, MB::Ok | MB::Cancel, MB::Cancel),
             MB::Ok);
    QCOMPARE(MB::show(nullptr, text, QStringLiteral("KIVORA"), MB::Icon::Warning, MB::Ok | MB::Cancel, MB::Cancel),
             MB::Cancel);
    QCOMPARE(MB::information(nullptr, QStringLiteral("終了しました"), QStringLiteral("CSV")), MB::Ok);

    const QList<MB::ShownBox> shown = MB::shownBoxes();
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0].text, text);
    QCOMPARE(shown[0].title, QStringLiteral("KIVORA"));
    QCOMPARE(shown[0].icon, MB::Icon::Warning);
    QCOMPARE(shown[0].buttons, MB::Buttons(MB::Ok | MB::Cancel));
    QCOMPARE(shown[0].defaultButton, MB::Cancel);
    QCOMPARE(shown[0].answer, MB::Ok);
    QCOMPARE(shown[1].answer, MB::Cancel);
    QCOMPARE(shown[2].icon, MB::Icon::Information);
    QCOMPARE(shown[2].buttons, MB::Buttons(MB::Ok));
}

void TestMessageBox::unansweredBoxTakesItsDefault()
{
    MB::setTestMode(true);
    // Yes comes first and No is the default, so the answer No shows that the default wins over the
    // order of the buttons.
    QCOMPARE(MB::show(nullptr, QStringLiteral("?"), QString(), MB::Icon::Question, MB::Yes | MB::No, MB::No), MB::No);
    QCOMPARE(MB::shownBoxes().size(), 1);
}

void TestMessageBox::hookSeesTheBox()
{
    MB::setTestMode(true);
    QStringList seen;
    MB::setAnswerHook([&](const MB::ShownBox &box) {
        seen << box.text;
        // NoButton means that the hook has no answer, and the box falls back to its default.
        return box.text.contains(QStringLiteral("上書き")) ? MB::Yes : MB::NoButton;
    });
    QCOMPARE(
        MB::show(nullptr, QStringLiteral("上書きしますか"), QString(), MB::Icon::Question, MB::Yes | MB::No, MB::No),
        MB::Yes);
    QCOMPARE(MB::show(nullptr, QStringLiteral("中止"), QString(), MB::Icon::Critical,
                      MB::Abort | MB::Retry | MB::Ignore, MB::Retry),
             MB::Retry);
    // A queued answer comes before the hook.
    MB::queueAnswer(MB::No);
    QCOMPARE(MB::show(nullptr, QStringLiteral("上書き"), QString(), MB::Icon::Question, MB::Yes | MB::No, MB::No),
             MB::No);
    // The third box was answered from the queue, so the hook saw only two. The count matters, as
    // the answer No alone could also be the default.
    QCOMPARE(seen.size(), 2);
}

void TestMessageBox::defaultButtonFallsBackToFirst()
{
    MB::setTestMode(true);
    // With no default named, the first button takes its place; with no buttons at all the box gets
    // a lone OK, and the record shows it.
    QCOMPARE(MB::show(nullptr, QString(), QString(), MB::Icon::None, MB::Yes | MB::No, MB::NoButton), MB::Yes);
    QCOMPARE(MB::show(nullptr, QString(), QString(), MB::Icon::None, MB::Buttons(), MB::NoButton), MB::Ok);
    QCOMPARE(MB::shownBoxes().at(1).buttons, MB::Buttons(MB::Ok));
    // A default that is not a button of the box is not kept.
    QCOMPARE(MB::show(nullptr, QString(), QString(), MB::Icon::None, MB::Ok | MB::Cancel, MB::Yes), MB::Ok);
}

void TestMessageBox::realBoxShowsTextTitleIconAndButtons()
{
    // The values are copied out while the box is up and compared after MB::show() has returned,
    // when the box has closed.
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList captions;
    QString defaultCaption;
    whenBoxShows(
        [&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton *b : box->buttons())
                captions << b->text();
            defaultCaption = box->defaultButton() ? box->defaultButton()->text() : QString();
        },
        0, QStringLiteral("OK"));
    const MB::Button answer = MB::show(nullptr, QStringLiteral("データを整理します。"), QStringLiteral("データ整理"),
                                       MB::Icon::Warning, MB::Ok | MB::Cancel, MB::Cancel);
    QCOMPARE(answer, MB::Ok);
    QCOMPARE(title, QStringLiteral("データ整理"));
    QCOMPARE(text, QStringLiteral("データを整理します。"));
    QCOMPARE(icon, QMessageBox::Warning);
    // The order of the buttons depends on the platform's style, so sorting keeps it out of the
    // comparison.
    captions.sort();
    QCOMPARE(captions, (QStringList{QStringLiteral("OK"), QStringLiteral("キャンセル")}));
    QCOMPARE(defaultCaption, QStringLiteral("キャンセル"));
    QVERIFY(MB::shownBoxes().isEmpty()); // only test mode records
}

void TestMessageBox::realBoxEscape_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::addRow("Esc on OK/Cancel is Cancel")
        << int(MB::Ok | MB::Cancel) << int(MB::Ok) << int(Qt::Key_Escape) << int(MB::Cancel);
    QTest::addRow("Esc on a lone OK is OK") << int(MB::Ok) << int(MB::Ok) << int(Qt::Key_Escape) << int(MB::Ok);
    QTest::addRow("Esc on Yes/No is No") << int(MB::Yes | MB::No) << int(MB::Yes) << int(Qt::Key_Escape) << int(MB::No);
    // Abort/Retry/Ignore cannot be escaped: the box stays until a button
    // is chosen (the helper then takes the default).
    QTest::addRow("Esc on Abort/Retry/Ignore is refused")
        << int(MB::Abort | MB::Retry | MB::Ignore) << int(MB::Ignore) << int(Qt::Key_Escape) << int(MB::Ignore);
    QTest::addRow("Enter takes the default")
        << int(MB::Yes | MB::No | MB::Cancel) << int(MB::No) << int(Qt::Key_Return) << int(MB::No);
}

void TestMessageBox::realBoxEscape()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, key);
    QFETCH(int, expected);
    // The check does nothing: the key alone drives the box. On Abort/Retry/Ignore it has no
    // effect, and the 50 ms timer in whenBoxShows() clicks the default, Ignore.
    whenBoxShows([](QMessageBox *) {}, key);
    const MB::Button answer = MB::show(nullptr, QStringLiteral("?"), QStringLiteral("t"), MB::Icon::Question,
                                       MB::Buttons(buttons), MB::Button(defaultButton));
    QCOMPARE(int(answer), expected);
}

void TestMessageBox::realBoxTextIsPlain()
{
    QString shown;
    whenBoxShows(
        [&](QMessageBox *box) {
            for (QLabel *l : box->findChildren<QLabel *>()) {
                if (l->text().contains(QStringLiteral("<b>")))
                    shown = l->text();
                // A failure here leaves only the lambda; the key is still pressed, the box closes
                // and MB::show() returns.
                QVERIFY(l->textFormat() != Qt::RichText);
            }
        },
        Qt::Key_Return);
    MB::show(nullptr, QStringLiteral("<b>名前</b>が未入力です"), QString(), MB::Icon::Information, MB::Ok, MB::Ok);
    QCOMPARE(shown, QStringLiteral("<b>名前</b>が未入力です"));
}

void TestMessageBox::unencodableQuestionNamesTheCharactersAndGoesBackOnEsc()
{
    // Nothing to name: no box at all.
    MB::setTestMode(true);
    // Test mode would record a box instead of waiting on one, so the empty record proves that none
    // was asked for. The answer is true without a question.
    QVERIFY(confirmUnencodable(nullptr, QString::fromUtf16(u"会議〜10時"), QStringLiteral("KIVORA")));
    QVERIFY(MB::shownBoxes().isEmpty());
    MB::setTestMode(false);

    QString text;
    QStringList captions;
    QString defaultCaption;
    whenBoxShows(
        [&](QMessageBox *box) {
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                captions << b->text();
            defaultCaption = box->defaultButton() ? box->defaultButton()->text() : QString();
        },
        Qt::Key_Escape);
    // The emoji is in the text twice and is named once, as one character though it is two UTF-16
    // units; ü follows in order of appearance. Esc gives false, the same as going back.
    QVERIFY(!confirmUnencodable(nullptr, QString::fromUtf16(u"絵\U0001F600文字\U0001F600ü"), QStringLiteral("KIVORA")));
    QCOMPARE(text.section(u'\n', 0, 0), QString::fromUtf16(u"次の文字は保存できません：\U0001F600、ü"));
    captions.sort();
    QCOMPARE(captions, (QStringList{QStringLiteral("戻る(&B)"), QStringLiteral("置き換えて保存(&R)")}));
    QCOMPARE(defaultCaption, QStringLiteral("戻る(&B)"));
}

QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
