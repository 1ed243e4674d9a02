// The phrase list on the real main window: LIST.DAT read at load and
// written at exit byte for byte, sorted insertion, and the insertion of a
// phrase into the box that last had the focus.

#include "schedulewindow.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QListWidget>

using namespace kv;
using namespace kv::test;

namespace {

const QDate kToday(1997, 3, 5);
constexpr int kTodayCell = 10;

// Builds LIST.DAT as the program keeps it: one phrase per line in CP932, with CR LF after the last
// line too. The same helper makes the input and the expected output.
QByteArray listFile(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += toCp932(l) + "\r\n";
    return out;
}

// An item view receives its mouse events on the viewport, and visualItemRect() answers in viewport
// coordinates, so the clicks go there and not to the list itself.
void doubleClickPhrase(PhrasePanel *p, int row)
{
    QListWidget *list = p->List3;
    list->setCurrentRow(row);
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

} // namespace

// The tests seed LIST.DAT through the fourth argument of ScheduleWindow, change the list through
// the panel, and read the file back after close(), since the list is written at exit. The
// insertion tests also depend on the main window remembering which box had the focus before the
// phrase list took it.
class TestPhrasePanel : public QObject
{
    Q_OBJECT
private slots:
    void loadSortsAndExitWritesTheList();
    void pasteTakesItsSortedPlace();
    void clipboardOfTwoLinesComesBackAsTwoPhrases();
    void deleteRemovesTheSelectedPhraseOnly();
    void pastedCharactersTheListCannotHoldAreNamedFirst();
    void exitThatCannotWriteTheListOrTheSettingsLogsWhy();
    void doubleClickInsertsAtTheCaretOfTheLastBox_data();
    void doubleClickInsertsAtTheCaretOfTheLastBox();
    void nothingIsInsertedIntoAMemoWithoutADay();
    void listButtonShowsAndHides();
};

void TestPhrasePanel::loadSortsAndExitWritesTheList()
{
    ScheduleWindow w(
        kToday, QByteArray(), true,
        listFile({QStringLiteral("会議"), QStringLiteral("Zoo"), QStringLiteral("apple"), QStringLiteral("あさ")}));
    QVERIFY(w.start());
    // Letter case does not count in the order: by plain character codes "Zoo" (Z is 0x5A) would
    // come before "apple" (a is 0x61). Kana come before kanji.
    QCOMPARE(w.phrases()->phrases(), (QStringList{QStringLiteral("apple"), QStringLiteral("Zoo"),
                                                  QStringLiteral("あさ"), QStringLiteral("会議")}));
    w.close();
    QCOMPARE(w.dir().read(QStringLiteral("LIST.DAT")), listFile({QStringLiteral("apple"), QStringLiteral("Zoo"),
                                                                 QStringLiteral("あさ"), QStringLiteral("会議")}));
}

void TestPhrasePanel::pasteTakesItsSortedPlace()
{
    ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("aaa"), QStringLiteral("ccc")}));
    QVERIFY(w.start());
    QApplication::clipboard()->setText(QStringLiteral("bbb"));
    QTest::mouseClick(w.cal()->Command3, Qt::LeftButton);
    QTest::mouseClick(w.phrases()->Command1, Qt::LeftButton);
    QCOMPARE(w.phrases()->phrases(),
             (QStringList{QStringLiteral("aaa"), QStringLiteral("bbb"), QStringLiteral("ccc")}));
    // The new phrase becomes the current row, here row 1 between "aaa" and "ccc", so it can be
    // inserted at once without looking for it.
    QCOMPARE(w.phrases()->List3->currentRow(), 1);
    // An empty clipboard adds nothing.
    QApplication::clipboard()->clear();
    QTest::mouseClick(w.phrases()->Command1, Qt::LeftButton);
    QCOMPARE(w.phrases()->List3->count(), 3);
    w.close();
    QCOMPARE(w.dir().read(QStringLiteral("LIST.DAT")), QByteArray("aaa\r\nbbb\r\nccc\r\n"));
}

void TestPhrasePanel::clipboardOfTwoLinesComesBackAsTwoPhrases()
{
    // Declared outside the block because the file has to be read while the first window and its
    // folder are still there, and is then handed to the second window.
    QByteArray written;
    {
        ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("z")}));
        QVERIFY(w.start());
        QApplication::clipboard()->setText(QStringLiteral("一行目\n二行目"));
        w.phrases()->PasteFromClipboard();
        QCOMPARE(w.phrases()->List3->count(), 2);
        QCOMPARE(w.phrases()->phrases().last(), QStringLiteral("一行目\n二行目"));
        w.close();
        written = w.dir().read(QStringLiteral("LIST.DAT"));
    }
    // Every line of the file ends with CR LF, also inside the phrase.
    QCOMPARE(written, QByteArray("z\r\n") + toCp932(QStringLiteral("一行目\r\n二行目\r\n")));

    ScheduleWindow again(kToday, QByteArray(), true, written);
    QVERIFY(again.start());
    // The file has no mark that joins lines into one phrase, so the line break inside the phrase
    // reads back as a boundary: two phrases go out and three come in.
    QCOMPARE(again.phrases()->phrases(),
             (QStringList{QStringLiteral("z"), QStringLiteral("一行目"), QStringLiteral("二行目")}));
}

void TestPhrasePanel::pastedCharactersTheListCannotHoldAreNamedFirst()
{
    ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("z")}));
    QVERIFY(w.start());
    QApplication::clipboard()->setText(QString::fromUtf16(u"乾杯\U0001F37B"));
    // The answer is queued before the call that opens the box, as the paste asks and takes the
    // answer within that one call.
    MessageBox::queueAnswer(MessageBox::Cancel);
    w.phrases()->PasteFromClipboard();
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    // The first line of the message is compared, the part that names the characters; the wording
    // after it is free to change.
    QCOMPARE(MessageBox::shownBoxes().at(0).text.section(u'\n', 0, 0),
             QString::fromUtf16(u"次の文字は保存できません：\U0001F37B"));
    QCOMPARE(w.phrases()->phrases(), QStringList{QStringLiteral("z")});
    // Taken anyway, the phrase shows the "?" that LIST.DAT will hold.
    MessageBox::queueAnswer(MessageBox::Ok);
    w.phrases()->PasteFromClipboard();
    // The emoji is two UTF-16 units but one character, and it becomes a single "?", not two.
    QCOMPARE(w.phrases()->phrases(), (QStringList{QStringLiteral("z"), QStringLiteral("乾杯?")}));
    w.close();
    QCOMPARE(w.dir().read(QStringLiteral("LIST.DAT")), QByteArray("z\r\n") + toCp932(QStringLiteral("乾杯?\r\n")));
}

void TestPhrasePanel::exitThatCannotWriteTheListOrTheSettingsLogsWhy()
{
    ScheduleWindow w(kToday, QByteArray(), true, QByteArray());
    QVERIFY(w.start());
    // Folders stand where LIST.DAT goes and KV.INI was: neither can be written.
    QVERIFY(QDir().mkpath(w.dir().file(QStringLiteral("LIST.DAT"))));
    // The check on remove() also proves that KV.INI was there after start. A folder cannot be made
    // under that name until the file is gone.
    QVERIFY(QFile::remove(w.dir().file(QStringLiteral("KV.INI"))));
    QVERIFY(QDir().mkpath(w.dir().file(QStringLiteral("KV.INI"))));
    // ignoreMessage() has to be set up before the message comes, and Qt Test fails the function if
    // an announced message never arrives. Both are announced, so a failure to write the list must
    // not keep the exit from trying the settings.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^kivora: the phrase list was not saved: .*LIST.DAT")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^kivora: the settings were not saved: .*KV.INI")));
    w.close();
}

void TestPhrasePanel::deleteRemovesTheSelectedPhraseOnly()
{
    ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(w.start());
    w.phrases()->List3->clearSelection();
    // A QListWidget keeps its current row apart from its selection, so both are cleared to reach
    // the state in which nothing is chosen. Deleting must then leave both phrases alone.
    w.phrases()->List3->setCurrentRow(-1);
    w.phrases()->DeleteSelectedPhrase();
    QCOMPARE(w.phrases()->List3->count(), 2);
    w.phrases()->List3->setCurrentRow(0);
    QTest::mouseClick(w.phrases()->Command7, Qt::LeftButton);
    QCOMPARE(w.phrases()->phrases(), QStringList{QStringLiteral("b")});
    w.close();
    QCOMPARE(w.dir().read(QStringLiteral("LIST.DAT")), QByteArray("b\r\n"));
}

// Box numbers 0 to 6 index Text1 and 7 stands for the day memo, the same numbering that
// pasteTarget() returns. The week starts on Sunday, so Wednesday 5 March is box 3.
void TestPhrasePanel::doubleClickInsertsAtTheCaretOfTheLastBox_data()
{
    QTest::addColumn<int>("box"); // 0..6 a weekly box, 7 the day memo
    QTest::addColumn<bool>("selectFirstChar");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Wednesday's box, at the caret") << 3 << false << QStringLiteral("前[句]後");
    QTest::addRow("Wednesday's box, over the selection") << 3 << true << QStringLiteral("[句]後");
    QTest::addRow("the day memo, at the caret") << 7 << false << QStringLiteral("前[句]後");
}

void TestPhrasePanel::doubleClickInsertsAtTheCaretOfTheLastBox()
{
    QFETCH(int, box);
    QFETCH(bool, selectFirstChar);
    QFETCH(QString, expected);
    ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("[句]")}));
    QVERIFY(w.start());
    w.doubleClickCell(kTodayCell);
    RecordTextEdit *target = box == 7 ? w.memo() : w.week()->Text1[std::size_t(box)];
    // This click gives the box the focus and so makes it the paste target. The list takes the
    // focus when it opens, which is why the target has to be remembered and not looked up at the
    // double click.
    QTest::mouseClick(target->viewport(), Qt::LeftButton);
    typeText(target, QStringLiteral("前後"));
    QTextCursor c = target->textCursor();
    // "前後" has the caret positions 0, 1 and 2. Position 1 puts the phrase between the two
    // characters; anchor 0 with position 1 selects "前", which the phrase then replaces.
    c.setPosition(selectFirstChar ? 0 : 1);
    if (selectFirstChar)
        c.setPosition(1, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so moving it changes nothing in the box until it is set back.
    target->setTextCursor(c);
    QCOMPARE(w.window()->pasteTarget(), box);

    QTest::mouseClick(w.cal()->Command3, Qt::LeftButton);
    QVERIFY(w.phrases()->isVisible());
    QVERIFY(w.phrases()->List3->hasFocus());
    doubleClickPhrase(w.phrases(), 0);
    QCOMPARE(target->toPlainText(), expected);
    QVERIFY(target->hasFocus());
    // One double click does three things: it inserts the phrase, returns the focus to the box and
    // closes the list.
    QVERIFY(!w.phrases()->isVisible());
}

void TestPhrasePanel::nothingIsInsertedIntoAMemoWithoutADay()
{
    ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("句")}));
    QVERIFY(w.start());
    QTest::mouseClick(w.cal()->RAIGETU, Qt::LeftButton);
    w.memo()->setFocus();
    QTest::mouseClick(w.cal()->Command3, Qt::LeftButton);
    w.phrases()->List3->setCurrentRow(0);
    // After the month step the memo has the focus but no day behind it. The call has to report
    // that it inserted nothing, since text put there would have no record to go to.
    QVERIFY(!w.phrases()->InsertSelectedPhrase());
    QVERIFY(w.memo()->toPlainText().isEmpty());
    w.close();
    // The test is for existence, so the exit may not leave even an empty schedule file behind.
    QVERIFY(!w.yoteiExists());
}

void TestPhrasePanel::listButtonShowsAndHides()
{
    ScheduleWindow w(kToday, QByteArray(), true, listFile({QStringLiteral("句")}));
    QVERIFY(w.start());
    PhrasePanel *p = w.phrases();
    QVERIFY(!p->isVisible());
    QTest::mouseClick(w.cal()->Command3, Qt::LeftButton);
    QVERIFY(p->isVisible());
    QWidget *mainPanel = w.window()->PANELMAIN;
    // The list stands at four tenths of the main panel's width and one tenth of its height, in
    // whole pixels. The multiplication comes first: a width of 805 gives 3220 / 10 = 322, while
    // dividing first would give 80 * 4 = 320.
    QCOMPARE(p->x(), mainPanel->x() + mainPanel->width() * 4 / 10);
    QCOMPARE(p->y(), mainPanel->y() + mainPanel->height() / 10);
    QCOMPARE(p->List3->font().pointSize(), 10);
    QTest::mouseClick(w.cal()->Command3, Qt::LeftButton);
    QVERIFY(!p->isVisible());
    // The focus goes back to the paste target, the day memo.
    QVERIFY(w.memo()->hasFocus());
}

QTEST_MAIN(TestPhrasePanel)
#include "test_phrasepanel.moc"
