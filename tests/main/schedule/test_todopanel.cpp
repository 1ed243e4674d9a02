// The ToDo list, the birthday list and the search bar on the real main
// window: what they show, and what TODO.TXT and YOTEI.DAT hold afterwards,
// byte for byte.

#include "schedulewindow.h"

#include "common/addressstore.h"
#include "common/todofile.h"
#include "main/address/addresslistbox.h"
#include "main/address/addresspanel.h"
#include "main/notes/diarypanel.h"
#include "main/notes/memopanel.h"
#include "main/schedule/alarmwatch.h"
#include "main/schedule/searchbar.h"
#include "main/schedule/todopanel.h"
#include "platform/spinbutton.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace kv;
using namespace kv::test;

namespace {

// Sunday 20 December 2026.
const QDate kToday(2026, 12, 20);

QByteArray sj(const QString &s)
{
    return toCp932(s);
}

// Reads the colour set on the label, not a painted pixel, so the result does not depend on style
// or screen.
QColor background(QLabel *l)
{
    return l->palette().color(QPalette::Window);
}
QColor foreground(QLabel *l)
{
    return l->palette().color(QPalette::WindowText);
}

struct TodoWindow : ScheduleWindow
{
    explicit TodoWindow(const QByteArray &todo = QByteArray(), const QByteArray &yotei = QByteArray())
        : ScheduleWindow(kToday, yotei)
    {
        // Null means no file at all, while QByteArray("") would write an empty one.
        if (!todo.isNull())
            writeFileAtomic(todoPath(), todo);
    }
    QString todoPath() const { return dataDir() + QStringLiteral("/TODO.TXT"); }
    // A missing file reads as empty, so a comparison with no bytes cannot tell the two apart.
    QByteArray todo() const { return readWholeFile(todoPath()).value_or(QByteArray()); }
    TodoPanel *panel() const { return window()->panel<TodoPanel>(u"Paneltodo"); }
    QLabel *row(int i) const { return panel()->Label12[std::size_t(i)]; }
    SearchBar *bar() const { return window()->panel<SearchBar>(u"PANELSEARCH"); }
    // Counts the days from the first cell of the month on show, so the result holds until the
    // calendar turns to another month.
    int cellOf(const QDate &d) const { return int(cal()->GridStart().daysTo(d)); }
    void openRow(int i) const { QTest::mouseDClick(row(i), Qt::LeftButton); }
    void search(const QString &text) const
    {
        bar()->SEARCHTEXT->setText(text);
        QTest::keyClick(bar()->SEARCHTEXT, Qt::Key_Return);
    }
};

} // namespace

class TestTodoPanel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function. Shown boxes and queued answers are shared by
    // the whole program, and several tests count exactly one box, so leftovers of one test would
    // upset the next.
    void cleanup() { MessageBox::resetTestState(); }

    // Ctrl+F3: the eighteen earliest by full date, coloured by distance;
    // the entries of this century are no longer overdue.
    void listColoursAndOrder()
    {
        QByteArray todo;
        // The distances are out of order on purpose and sit on both sides of each change of
        // colour: 3 and 4 days, 6 and 7 days.
        const int offsets[] = {7, 0, -1, 1, 2, 3, 4, 6, 30};
        for (int d : offsets)
            todo += todoHeaderPrefix(kToday.addDays(d)) + "in " + QByteArray::number(d) + "\r\n";
        // A two-digit year of 97 is 1997, so this entry belongs at the top. Sorted as text it
        // would come after every "26/" and "27/" line.
        todo += "97/01/01 old\r\n";
        TodoWindow w(todo);
        QVERIFY(w.start());
        QTest::keyClick(w.window(), Qt::Key_F3, Qt::ControlModifier);
        QVERIFY(w.panel()->isVisible());
        QCOMPARE(w.panel()->labelTODO->text(), u"ToDo"_qs);
        // Opening the list also brings the window to its wide size.
        QCOMPARE(w.window()->widthTwips(), w.window()->wideWidthTwips());

        const QStringList expected{u"97/01/01 old"_qs,  u"26/12/19 in -1"_qs, u"26/12/20 in 0"_qs, u"26/12/21 in 1"_qs,
                                   u"26/12/22 in 2"_qs, u"26/12/23 in 3"_qs,  u"26/12/24 in 4"_qs, u"26/12/26 in 6"_qs,
                                   u"26/12/27 in 7"_qs, u"27/01/19 in 30"_qs};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(w.row(i)->text(), expected.at(i));
        // Nine offsets and the old entry fill rows 0 to 9, so row 10 is the first empty one.
        QCOMPARE(w.row(10)->text(), QString());

        // By distance from today: past days are (0, 200, 200) on grey, today is black on white, 1
        // day ahead is yellow, 2 and 3 days are green, 4 to 6 days are white, and from 7 days on
        // the text is light grey.
        QCOMPARE(foreground(w.row(0)), QColor(0, 200, 200));
        QCOMPARE(background(w.row(0)), QColor(0x80, 0x80, 0x80));
        QCOMPARE(background(w.row(2)), QColor(Qt::white));
        QCOMPARE(foreground(w.row(2)), QColor(Qt::black));
        QCOMPARE(foreground(w.row(3)), QColor(255, 255, 0));
        QCOMPARE(foreground(w.row(4)), QColor(0, 255, 0));
        QCOMPARE(foreground(w.row(5)), QColor(0, 255, 0));
        QCOMPARE(foreground(w.row(6)), QColor(255, 255, 255));
        QCOMPARE(foreground(w.row(7)), QColor(255, 255, 255));
        QCOMPARE(foreground(w.row(8)), QColor(210, 210, 210));
        QCOMPARE(background(w.row(10)), QColor(0x80, 0x80, 0x80));

        // A new day recolours the list that is shown.
        Clock::setNow(QDateTime(kToday.addDays(1), QTime(0, 0, 1)));
        emit w.window()->alarmWatch->newDayBegan(kToday.addDays(1));
        // The rows keep their places and change their meaning: row 3, the 21st, is now today, and
        // row 2, the 20th, is overdue.
        QCOMPARE(background(w.row(3)), QColor(Qt::white));
        QCOMPARE(foreground(w.row(2)), QColor(0, 200, 200));
    }

    // A new entry from the editor, added to the schedule of its day above
    // the text that is there; a memo gives the title its dots, and opening
    // it again shows the title without them.
    void newEntryFromTheEditorGoesIntoTheSchedule()
    {
        // Two records share the 24th. The title has to go into the first one and leave the second
        // byte for byte as it was.
        const QByteArray yotei = yoteiRecord(2026, 12, 24, u"既存の予定"_qs) + yoteiRecord(2026, 12, 24, u"second"_qs);
        TodoWindow w(QByteArray("pre\r\n"), yotei);
        QVERIFY(w.start());
        w.panel()->ShowTodoList();
        // "pre" has no date in front and so is no entry. Row 0 is empty, and opening an empty row
        // starts a new entry dated today.
        w.openRow(0);
        QVERIFY(w.panel()->editorOpen());
        QCOMPARE(w.panel()->EditorDate(), kToday);
        QCOMPARE(QApplication::focusWidget(), w.panel()->TODOTITLE);

        // Four steps take the day from 20 to 24, the day that has the records.
        for (int i = 0; i < 4; ++i)
            w.panel()->Spin3->upButton()->click();
        typeText(w.panel()->TODOTITLE, u"買い物"_qs);
        w.panel()->TODOMEMO->setPlainText(u"卵\n牛乳"_qs);
        w.panel()->TODOCheck->click();
        w.panel()->TODOOK->click();

        QVERIFY(!w.panel()->editorOpen());
        // The text before the first entry stays. The new entry follows it as a header line with
        // date and title, then the memo lines, then an empty line.
        QCOMPARE(w.todo(), QByteArray("pre\r\n") + sj(u"26/12/24 買い物...\r\n卵\r\n牛乳\r\n\r\n"_qs));
        QCOMPARE(w.yotei(), yoteiRecord(2026, 12, 24, sj(u"買い物...\r\n既存の予定"_qs))
                                + yoteiRecord(2026, 12, 24, u"second"_qs));
        QCOMPARE(w.row(0)->text(), u"26/12/24 買い物..."_qs);
        QVERIFY(w.cal()->isVisible());

        w.openRow(0);
        QCOMPARE(w.panel()->TODOTITLE->text(), u"買い物"_qs);
        // The empty line that closes the entry comes back as part of the memo, hence the two line
        // breaks at the end.
        QCOMPARE(w.panel()->TODOMEMO->toPlainText(), u"卵\n牛乳\n\n"_qs);
        QCOMPARE(w.panel()->EditorDate(), QDate(2026, 12, 24));
    }

    // A day without a record gets one holding the title; the date of a
    // year past the two-digit window cannot be reached by the spins.
    void addToTheScheduleOfADayWithoutRecord()
    {
        // The braces matter: with parentheses and two QByteArray() arguments, C++ would read this
        // line as the declaration of a function.
        TodoWindow w{QByteArray(), QByteArray()};
        QVERIFY(w.start());
        w.panel()->ShowTodoList();
        w.openRow(0);
        w.panel()->TODONEN->setText(u"2030"_qs);
        w.panel()->TODOTUKI->setText(u"1"_qs);
        w.panel()->TODONITI->setText(u"31"_qs);
        w.panel()->Spin2->upButton()->click();
        QCOMPARE(w.panel()->EditorDate(), QDate(2030, 3, 3)); // 31 February counts on
        w.panel()->TODOTUKI->setText(u"12"_qs);
        w.panel()->TODONITI->setText(u"31"_qs);
        // Past December the month goes back to 1 and carries into the year, from 12/2030 to
        // 1/2031; the step down below borrows the year again.
        w.panel()->Spin2->upButton()->click();
        QCOMPARE(w.panel()->TODONEN->text(), u"2031"_qs);
        QCOMPARE(w.panel()->TODOTUKI->text(), u"1"_qs);
        w.panel()->Spin2->downButton()->click();
        QCOMPARE(w.panel()->EditorDate(), QDate(2030, 12, 31));
        // The day carries through month and year as well: 31 December 2030 plus one day is 1
        // January 2031.
        w.panel()->Spin3->upButton()->click();
        QCOMPARE(w.panel()->EditorDate(), QDate(2031, 1, 1));
        w.panel()->Spin1->downButton()->click();
        QCOMPARE(w.panel()->EditorDate(), QDate(2030, 1, 1));
        w.panel()->TODONEN->setText(u"2046"_qs);
        w.panel()->Spin1->upButton()->click();
        // The year stops at 2046. The file keeps two digits, and 97 already stands for 1997, so a
        // year further on could not be told from one of the last century.
        QCOMPARE(w.panel()->TODONEN->text(), u"2046"_qs);
        w.panel()->TODONEN->setText(u"2030"_qs);

        typeText(w.panel()->TODOTITLE, u"x"_qs);
        w.panel()->TODOCheck->click();
        w.panel()->TODOOK->click();
        // Without a memo the title gets no dots, and the closing empty line is written all the
        // same.
        QCOMPARE(w.todo(), QByteArray("30/01/01 x\r\n\r\n"));
        QCOMPARE(w.yotei(), yoteiRecord(2030, 1, 1, QByteArray("x")));
    }

    // "> TODO" while the editor is open on another entry: the editor's OK
    // keeps it, and DEL takes only its own entry.
    void daymemoEntryWhileTheEditorIsOpenIsKept()
    {
        TodoWindow w(QByteArray("26/12/25 a\r\nmemo a\r\n26/12/26 b\r\n"),
                     yoteiRecord(2026, 12, 22, u"歯医者 10:00\r\n持ち物"_qs));
        QVERIFY(w.start());
        w.panel()->ShowTodoList();
        w.openRow(0);
        QCOMPARE(w.panel()->TODOTITLE->text(), u"a"_qs);

        w.clickCell(w.cellOf(QDate(2026, 12, 22)));
        // The whole text is selected, from start to end with the anchor kept, because the button
        // takes the selection: its first line becomes the title and the rest the memo.
        QTextCursor c = w.memo()->textCursor();
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        w.memo()->setTextCursor(c);
        w.cal()->Command2->click();
        // The button adds its entry at the end of the file, dated with the chosen day, while the
        // list shows it in row 0 because the 22nd is the earliest date.
        QCOMPARE(w.todo(), sj(u"26/12/25 a\r\nmemo a\r\n26/12/26 b\r\n26/12/22 歯医者 10:00\r\n持ち物\r\n"_qs));
        QCOMPARE(w.row(0)->text(), u"26/12/22 歯医者 10:00"_qs);

        w.panel()->OpenEditor(1); // 26/12/25 a
        // This puts a second entry of the 22nd into the list, which moves "a" from row 1 to row 2
        // while its editor is open. An editor that went by the row number would now replace the
        // wrong entry.
        w.cal()->Command2->click(); // the same selection once more
        replaceText(w.panel()->TODOTITLE, u"A"_qs);
        w.panel()->TODOOK->click();
        // Saving an edited entry takes the old one out and adds the new one at the end, so "A..."
        // with its memo follows the two entries added meanwhile.
        QCOMPARE(w.todo(), sj(u"26/12/26 b\r\n26/12/22 歯医者 10:00\r\n持ち物\r\n26/12/22 歯医者 10:00\r\n持ち物\r\n"
                              "26/12/25 A...\r\nmemo a\r\n\r\n"_qs));

        // An emptied title writes nothing.
        const QByteArray before = w.todo();
        w.panel()->OpenEditor(0);
        // An empty title with OK closes the editor but leaves the entry in the file; removing it
        // takes the delete button.
        replaceText(w.panel()->TODOTITLE, QString());
        w.panel()->TODOOK->click();
        QVERIFY(!w.panel()->editorOpen());
        QCOMPARE(w.todo(), before);
        // Without a selection "> TODO" only shows the list.
        w.memo()->moveCursor(QTextCursor::End);
        w.cal()->Command2->click();
        QCOMPARE(w.todo(), before);
    }

    void deleteAsks()
    {
        TodoWindow w(QByteArray("26/12/25 a\r\nm\r\n26/12/26 b\r\n"));
        QVERIFY(w.start());
        w.panel()->ShowTodoList();
        w.openRow(1);
        MessageBox::queueAnswer(MessageBox::Cancel);
        w.panel()->TODODEL->click();
        // Compared before the second try, to show that declining changed nothing. The editor stays
        // open, so the button can be pressed again.
        QCOMPARE(w.todo(), QByteArray("26/12/25 a\r\nm\r\n26/12/26 b\r\n"));
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).text, u"ＴｏＤｏデータを削除します。\nよろしいですか？"_qs);
        QCOMPARE(boxes.at(0).title, u"注  意！"_qs);
        QCOMPARE(boxes.at(0).icon, MessageBox::Icon::Warning);
        // Cancel is the default, so a hasty Return does not delete anything.
        QCOMPARE(boxes.at(0).defaultButton, MessageBox::Cancel);

        MessageBox::queueAnswer(MessageBox::Ok);
        w.panel()->TODODEL->click();
        QVERIFY(!w.panel()->editorOpen());
        // The memo line "m" belongs to the entry above it and stays. The deleted entry leaves an
        // empty line at the end.
        QCOMPARE(w.todo(), QByteArray("26/12/25 a\r\nm\r\n\r\n"));
        QCOMPARE(w.row(0)->text(), u"26/12/25 a"_qs);
        QCOMPARE(w.row(1)->text(), QString());

        // CANCEL writes nothing.
        w.openRow(0);
        replaceText(w.panel()->TODOTITLE, u"changed"_qs);
        w.panel()->TODOCANCEL->click();
        QCOMPARE(w.todo(), QByteArray("26/12/25 a\r\nm\r\n\r\n"));
    }

    // A file that cannot be written is reported; the editor stays with
    // its text.
    void unwritableFileIsReported()
    {
        TodoWindow w;
        QVERIFY(w.start());
        // The folder goes after start(), which still needs it, so that the save itself is what
        // fails.
        QDir(w.dataDir()).removeRecursively();
        w.panel()->ShowTodoList();
        w.openRow(0);
        typeText(w.panel()->TODOTITLE, u"x"_qs);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.panel()->TODOOK->click();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().at(0).icon, MessageBox::Icon::Critical);
        // The editor must stay open with its text, since the typed title exists nowhere else after
        // a failed save.
        QVERIFY(w.panel()->editorOpen());
        QCOMPARE(w.panel()->TODOTITLE->text(), u"x"_qs);
    }

    // A title or memo the file cannot hold whole is named before anything
    // is written: 戻る keeps the editor and puts the cursor on it.
    void unencodableCharactersAreNamedBeforeTheSave_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QByteArray>("todo");
        QTest::addRow("an emoji in the title, 戻る")
            << QString::fromUtf16(u"絵\U0001F600文字") << QString() << int(MessageBox::Cancel)
            << QString::fromUtf16(u"\U0001F600") << QByteArray("pre\r\n");
        QTest::addRow("the euro in the memo, 戻る")
            << u"会費"_qs << u"500€"_qs << int(MessageBox::Cancel) << u"€"_qs << QByteArray("pre\r\n");
        QTest::addRow("an emoji in the title, 置き換えて保存")
            << QString::fromUtf16(u"絵\U0001F600文字") << QString() << int(MessageBox::Ok)
            << QString::fromUtf16(u"\U0001F600") << QByteArray("pre\r\n" + sj(u"26/12/20 絵?文字\r\n\r\n"_qs));
    }
    void unencodableCharactersAreNamedBeforeTheSave()
    {
        QFETCH(QString, title);
        QFETCH(QString, memo);
        QFETCH(int, answer);
        QFETCH(QString, named);
        QFETCH(QByteArray, todo);
        TodoWindow w(QByteArray("pre\r\n"));
        QVERIFY(w.start());
        w.panel()->ShowTodoList();
        w.openRow(0);
        // The title arrives as one committed string, as from an input method, so that the two
        // halves of the emoji reach the box together and not as separate key presses.
        QInputMethodEvent commit;
        commit.setCommitString(title);
        QApplication::sendEvent(w.panel()->TODOTITLE, &commit);
        w.panel()->TODOMEMO->setPlainText(memo);
        MessageBox::queueAnswer(MessageBox::Button(answer));
        w.panel()->TODOOK->click();

        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().at(0).text.section(u'\n', 0, 0), u"次の文字は保存できません："_qs + named);
        QCOMPARE(w.todo(), todo);
        if (answer == MessageBox::Ok) {
            QVERIFY(!w.panel()->editorOpen());
            return;
        }
        QVERIFY(w.panel()->editorOpen());
        QCOMPARE(w.panel()->TODOTITLE->text(), title);
        // The rows have the bad character either in the title or in the memo, and an empty memo
        // marks the title case. The focus has to go to the box that holds the character.
        if (memo.isEmpty()) {
            QCOMPARE(QApplication::focusWidget(), w.panel()->TODOTITLE);
            // The cursor stands just before the character named: after "絵" in the title, position
            // 1, and after "500" in the memo, position 3.
            QCOMPARE(w.panel()->TODOTITLE->cursorPosition(), 1);
        } else {
            QCOMPARE(QApplication::focusWidget(), w.panel()->TODOMEMO);
            QCOMPARE(w.panel()->TODOMEMO->textCursor().position(), 3);
        }
    }

    // 予定表に追加 that cannot write the schedule says so; the ToDo entry
    // itself is saved.
    void failedScheduleAddIsReported()
    {
        TodoWindow w(QByteArray("pre\r\n"));
        QVERIFY(w.start());
        // This works because the window was started without a schedule file; mkpath() fails where
        // a file has the name.
        QVERIFY(QDir().mkpath(w.yoteiPath())); // a folder where the file belongs
        w.panel()->ShowTodoList();
        w.openRow(0);
        typeText(w.panel()->TODOTITLE, u"買い物"_qs);
        w.panel()->TODOCheck->click();
        w.panel()->TODOOK->click();

        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().at(0).icon, MessageBox::Icon::Critical);
        QVERIFY2(MessageBox::shownBoxes().at(0).text.startsWith(u"予定表に追加できませんでした。"_qs),
                 qPrintable(MessageBox::shownBoxes().at(0).text));
        QCOMPARE(w.todo(), QByteArray("pre\r\n") + sj(u"26/12/20 買い物\r\n\r\n"_qs));
    }

    // Ctrl+F6 on 20 December: this month's birthdays first (those past in
    // red), the ages from the full year, and no editor on a row.
    void birthdayList()
    {
        TodoWindow w;
        AddressStore store(w.dataDir());
        auto person = [](const QString &name, const QString &birthday) {
            AddressRecord r;
            r.name = name;
            r.kana = name;
            r.birthday = birthday;
            return r;
        };
        // The records are on disk before start(), so the window finds them as it would an existing
        // address file.
        QVERIFY(store.AppendRecords({person(u"昔"_qs, u"65/12/01"_qs), person(u"今日"_qs, u"01/12/20"_qs),
                                     person(u"明日"_qs, u"90/12/21"_qs), person(u"年明け"_qs, u"80/01/02"_qs),
                                     person(u"無効"_qs, u"99/99/99"_qs), person(u"閏"_qs, u"00/02/29"_qs)}));
        QVERIFY(w.start());
        QTest::keyClick(w.window(), Qt::Key_F6, Qt::ControlModifier);
        QVERIFY(w.panel()->isVisible());
        QCOMPARE(w.panel()->labelTODO->text(), u"Birth Day"_qs);
        // The age is the one reached on the birthday shown, not today's: 1965 to 2026 gives 61,
        // and a birthday in January counts to 2027, so 1980 gives 47.
        QCOMPARE(w.row(0)->text(), u"12/01(火) 昔  （61）"_qs);
        QCOMPARE(w.row(1)->text(), u"12/20(日) 今日  （25）"_qs);
        QCOMPARE(w.row(2)->text(), u"12/21(月) 明日  （36）"_qs);
        QCOMPARE(w.row(3)->text(), u"01/02(土) 年明け  （47）"_qs);
        // 29 February does not exist in 2027, so this birthday moves to 1 March, with the age 2027
        // - 2000 = 27.
        QCOMPARE(w.row(4)->text(), u"03/01(月) 閏  （27）"_qs);
        // Six records give five rows: 99/99/99 is no date and is left out without a message.
        QCOMPARE(w.row(5)->text(), QString());
        // Red marks both a birthday already past this month and today's; the background tells them
        // apart, grey for the past and white for today. Tomorrow is green, and one 13 days off is
        // light grey.
        QCOMPARE(foreground(w.row(0)), QColor(255, 0, 0));
        QCOMPARE(background(w.row(0)), QColor(0x80, 0x80, 0x80));
        QCOMPARE(background(w.row(1)), QColor(Qt::white));
        QCOMPARE(foreground(w.row(1)), QColor(255, 0, 0));
        QCOMPARE(foreground(w.row(2)), QColor(0, 255, 0));
        QCOMPARE(foreground(w.row(3)), QColor(200, 200, 200));

        w.openRow(0);
        QVERIFY(!w.panel()->editorOpen());
        // The list does not follow the clock; ToDo takes the panel back.
        emit w.window()->alarmWatch->newDayBegan(kToday.addDays(1));
        QCOMPARE(w.panel()->labelTODO->text(), u"Birth Day"_qs);
        QTest::keyClick(w.window(), Qt::Key_F3, Qt::ControlModifier);
        QCOMPARE(w.panel()->labelTODO->text(), u"ToDo"_qs);
        QCOMPARE(w.row(0)->text(), QString());
        w.openRow(0);
        QVERIFY(w.panel()->editorOpen());
    }

    // The schedule search: hits in file order, shown whole however long,
    // never saved; choosing a day shows that day again.
    void scheduleSearch()
    {
        QByteArray yotei = yoteiRecord(2026, 12, 24, u"会議 東京"_qs) + yoteiRecord(2026, 12, 1, u"なし"_qs);
        // The 80 filler characters make the hits outgrow the memo. The twelve come to 1254
        // characters and the hit of 2026 adds 26, so the result is 1280 long.
        for (int i = 1; i <= 12; ++i)
            yotei += yoteiRecord(2025, i, 1, QStringLiteral("東京 %1 ").arg(i) + QString(80, u'x'));
        TodoWindow w(QByteArray(), yotei);
        QVERIFY(w.start());
        w.clickCell(w.cellOf(QDate(2026, 12, 1)));
        w.cal()->CALSEARCH->click();
        QVERIFY(w.bar()->isVisible());
        QCOMPARE(w.bar()->SearchMode(), u"YOTEI"_qs);
        QCOMPARE(QApplication::focusWidget(), w.bar()->SEARCHTEXT);
        QVERIFY(!w.cal()->DayEditable());

        // Blanks alone are no search: the bar stays open and the memo is not replaced.
        w.search(u"   "_qs);
        QVERIFY(w.bar()->isVisible());
        QVERIFY(!w.cal()->SearchResultsShown());

        w.search(u"東京"_qs);
        QVERIFY(!w.bar()->isVisible());
        QVERIFY(w.cal()->SearchResultsShown());
        // The 2026 hit comes first because it is first in the file, although the others are
        // earlier. Month and day are written without leading zeros.
        QString expected = u"--------\n2026/12/24\n会議 東京\n"_qs;
        for (int i = 1; i <= 12; ++i)
            expected += QStringLiteral("--------\n2025/%1/1\n東京 %1 ").arg(i) + QString(80, u'x') + u'\n';
        // Guards the test itself: should kMemoChars grow past the length of the results, the next
        // check would no longer show that they come through uncut.
        QVERIFY(expected.size() > CalendarPanel::kMemoChars);
        QCOMPARE(w.memo()->toPlainText(), expected);

        w.clickCell(w.cellOf(QDate(2026, 12, 24)));
        QCOMPARE(w.memo()->toPlainText(), u"会議 東京"_qs);
        // Leaving the results for a day is the moment when they could be saved as that day's memo,
        // so the file is compared after the click.
        QCOMPARE(w.yotei(), yotei);

        // The button toggles the bar; Esc hides it.
        w.cal()->CALSEARCH->click();
        QVERIFY(w.bar()->isVisible());
        w.cal()->CALSEARCH->click();
        QVERIFY(!w.bar()->isVisible());
        w.cal()->CALSEARCH->click();
        QTest::keyClick(w.bar()->SEARCHTEXT, Qt::Key_Escape);
        QVERIFY(!w.bar()->isVisible());
    }

    // The address search: results in the address list whatever the group
    // filter, each line carrying its record number at character 41, and
    // an entry opens from them.
    void addressSearch()
    {
        TodoWindow w;
        AddressStore store(w.dataDir());
        auto person = [](const QString &name, const QString &kana, const QString &address) {
            AddressRecord r;
            r.name = name;
            r.kana = kana;
            r.address1 = address;
            r.groups = groupsText(0);
            return r;
        };
        QVERIFY(
            store.AppendRecords({person(u"田中"_qs, u"ﾀﾅｶ"_qs, u"東京都"_qs), person(u"阿部"_qs, u"ｱﾍﾞ"_qs, u"大阪"_qs),
                                 person(u"伊藤"_qs, u"ｲﾄｳ"_qs, u"東京都"_qs)}));
        QVERIFY(w.start());
        w.window()->showAddressBook();
        w.window()->panel<AddressPanel>(u"PANELADRS")->SEARCHADRS->click();
        QCOMPARE(w.bar()->SearchMode(), u"TEL"_qs);
        w.search(u"東京"_qs);
        QVERIFY(!w.bar()->isVisible());
        AddressPanel *p = w.window()->panel<AddressPanel>(u"PANELADRS");
        // The hits are sorted by reading, so ｲﾄｳ comes before ﾀﾅｶ although it was added later. Two
        // characters of name and 38 blanks make 40, which puts the record number at character 41.
        QCOMPARE(p->ListLines(),
                 (QStringList{u"伊藤"_qs + QString(38, u' ') + u"3"_qs, u"田中"_qs + QString(38, u' ') + u"1"_qs}));
        // The count on the panel is the number of hits, 2 of the 3 records.
        QCOMPARE(p->NO->caption(), u"2"_qs);
        p->SelectLine(1);
        QCOMPARE(p->SelectedRecordNumber(), std::optional<int>(1));

        // Esc on the address panel builds the ALL list, which hides the bar.
        p->SEARCHADRS->click();
        QVERIFY(w.bar()->isVisible());
        QTest::keyClick(w.bar()->SEARCHTEXT, Qt::Key_Escape);
        QVERIFY(!w.bar()->isVisible());
    }

    // Opening the ToDo list writes a memo pad's pending text first; the
    // memo panel then holds no document.
    void todoListSavesThePendingMemoPad()
    {
        TodoWindow w;
        QVERIFY(writeFileAtomic(w.dataDir() + u"/MEMO1.TXT"_qs, sj(u"買い物\r\n//野菜\r\nキャベツ\r\n"_qs)));
        QVERIFY(w.start());
        w.window()->actMemo->trigger();
        auto *memo = w.window()->panel<MemoPanel>(u"Panelmemo");
        memo->OpenWholeText();
        memo->txtmemo->moveCursor(QTextCursor::End);
        typeText(memo->txtmemo, u"追記"_qs);
        // Makes sure that there is unsaved text; without it the check of the file below would
        // prove nothing about the save.
        QVERIFY(memo->changed());
        QTest::keyClick(w.window(), Qt::Key_F3, Qt::ControlModifier);
        QVERIFY(w.panel()->isVisible());
        QVERIFY(!memo->isVisible());
        // The panel has to forget its text once it is saved, otherwise a later save could write it
        // a second time over a newer file.
        QVERIFY(!memo->changed());
        QCOMPARE(memo->document(), 5);
        QVERIFY(readWholeFile(w.dataDir() + u"/MEMO1.TXT"_qs).value_or(QByteArray()).contains(sj(u"追記"_qs)));
    }

    // The diary search hands its results to the diary's month list and
    // leaves the bar open.
    void diarySearchKeepsTheBarOpen()
    {
        TodoWindow w;
        QVERIFY(QDir().mkpath(w.dataDir() + u"/DIARY"_qs));
        QVERIFY(writeFileAtomic(w.dataDir() + u"/DIARY/KV2612.TXT"_qs, sj(u"26/12/05 (土)\r\n東京で会議\r\n"_qs)));
        QVERIFY(w.start());
        // Collects what the bar sends, so that the signal can be checked by itself before the
        // diary panel is opened.
        QList<diary::ListItem> got;
        QObject::connect(w.bar(), &SearchBar::diaryResults,
                         [&got](const QList<diary::ListItem> &items) { got = items; });
        w.bar()->OpenSearchBar(u"DIARY"_qs);
        w.search(u"会議"_qs);
        QCOMPARE(got.size(), 1);
        // A result is the day's header line and its text joined by a blank, and the date travels
        // beside it, so the receiver need not parse the line.
        QCOMPARE(got.at(0).text, u"26/12/05 (土) 東京で会議"_qs);
        QCOMPARE(got.at(0).date, QDate(2026, 12, 5));
        QVERIFY(w.bar()->isVisible());

        // From the diary panel's own button to the day opened from a result.
        w.bar()->hide();
        w.window()->actDiary->trigger();
        auto *d = w.window()->panel<DiaryPanel>(u"Paneldiary");
        QVERIFY(d->isVisible());
        d->SEARCHDIARY->click();
        QCOMPARE(w.bar()->SearchMode(), u"DIARY"_qs);
        w.search(u"東京"_qs);
        QVERIFY(d->Listdiary->isVisible());
        QCOMPARE(d->Paneldate->caption(), u"SEARCH"_qs);
        QCOMPARE(d->Listdiary->count(), 1);
        QCOMPARE(d->Listdiary->item(0)->text(), u"26/12/05 (土) 東京で会議"_qs);
        d->Listdiary->setCurrentRow(0);
        // Sends the list's signal directly instead of clicking, so the test does not depend on
        // where the row is drawn.
        emit d->Listdiary->itemDoubleClicked(d->Listdiary->item(0));
        QCOMPARE(d->diaryDay(), QDate(2026, 12, 5));
        QVERIFY(d->txtdiary->isVisible());
        // The opened day shows its text without the header line that the search result carried in
        // front.
        QCOMPARE(d->txtdiary->toPlainText(), u"東京で会議\n"_qs);
    }
};

QTEST_MAIN(TestTodoPanel)
#include "test_todopanel.moc"
