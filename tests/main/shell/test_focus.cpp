// The focus and the keyboard across the panels of the main window: after
// every switch of the View menu and the function keys the keys reach what
// shows, never a hidden box.

#include "common/clock.h"
#include "common/settings.h"
#include "main/address/addresspanel.h"
#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"
#include "platform/messagebox.h"
#include "support/programdir.h"
#include "support/yoteirecord.h"
#include "common/textcodec.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QTextEdit>

using namespace kv;

namespace {

// Drives the real main window with key presses and menu actions, then checks where the focus is
// and what changed. Each test writes its data files into a temporary program folder, reads the
// settings, builds the window and waits until it is active, since only an active window has a
// focus. Switches go through runSwitch, which uses an action's shortcut when it has one. Snapshots
// of box texts and files then show keys that went astray.
const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nLEFT=1035\r\nTOP=1770\r\nWINSTATE=2\r\nSIZE=100\r\n"
                        "ALARM=10\r\nTEL=HOME\r\nFIELDOPTION=0\r\nGROUP=111111\r\n";

// Every file under the directory with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &dir)
{
    // Keyed by full path, so comparing two such maps reveals new and deleted files as well as
    // changed bytes. A file that cannot be opened is left out.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(path, f.readAll());
    }
    return files;
}

QString boxText(QWidget *w)
{
    // The three box classes share no base class with a common way to read the text, so each is
    // tried in turn. Any other widget gives an empty string.
    if (auto *le = qobject_cast<QLineEdit *>(w))
        return le->text();
    if (auto *pe = qobject_cast<QPlainTextEdit *>(w))
        return pe->toPlainText();
    if (auto *te = qobject_cast<QTextEdit *>(w))
        return te->toPlainText();
    return {};
}

// The text of every text box of the window, by the box.
QHash<QWidget *, QString> boxTexts(FRMMAIN &w)
{
    QHash<QWidget *, QString> texts;
    // The search goes through all levels and takes hidden boxes too, which are the very ones the
    // caller needs.
    for (QWidget *b : w.findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(b) || qobject_cast<QPlainTextEdit *>(b) || qobject_cast<QTextEdit *>(b))
            texts.insert(b, boxText(b));
    }
    return texts;
}

QAction *viewAction(FRMMAIN &w, const QString &which)
{
    // The keys are the names used in the data tables. An unknown name gives a null action, so
    // openings that are no View action, such as the week, are handled by the caller.
    const QHash<QString, QAction *> actions{
        {QStringLiteral("address book"), w.actAddressBook},
        {QStringLiteral("schedule"), w.actSchedule},
        {QStringLiteral("todo"), w.actTodo},
        {QStringLiteral("memo"), w.actMemo},
        {QStringLiteral("diary"), w.actDiary},
        {QStringLiteral("birthdays"), w.actBirthday},
        {QStringLiteral("help"), w.actHelp},
    };
    return actions.value(which);
}

// Presses the action's shortcut where the focus is, or chooses it from
// the menu when it has none.
void runSwitch(FRMMAIN &w, QAction *a)
{
    if (a->shortcut().isEmpty()) {
        a->trigger();
        return;
    }
    const QKeyCombination key = a->shortcut()[0];
    // The key goes to the box that has the focus, as it would from a real keyboard. A box that
    // swallowed the shortcut would thus make the switch fail; calling trigger() would hide that.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

// What a user's fingers do next: three letters, a step left and a space.
void typeSomething()
{
    for (const char *k : {"a", "b", "c"}) {
        // Asked anew for each letter, because a letter may itself move the focus. A failed check
        // here leaves only this helper, but the test still counts as failed.
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClicks(target, QString::fromLatin1(k));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
}

} // namespace

class TestFocus : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The message box state is shared by the whole process, so it is reset before each row and
        // nothing carries over from the last one.
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
    }
    // Runs after a failed row too, so a fixed time never leaks into the next test.
    void cleanup() { Clock::reset(); }
    void keysAfterASwitchNeverReachAHiddenBox_data();
    void keysAfterASwitchNeverReachAHiddenBox();
    void closingASidePanelLeavesTheFocusInWhatShows();
    void everyPanelIsWalkedByKeysAlone_data();
    void everyPanelIsWalkedByKeysAlone();
    void enterOpensTheToDoLineTheArrowsChose();
    void escClosesTheSidePanelThatHoldsTheFocus_data();
    void escClosesTheSidePanelThatHoldsTheFocus();
};

void TestFocus::keysAfterASwitchNeverReachAHiddenBox_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    const QStringList froms{QStringLiteral("schedule"), QStringLiteral("address book"), QStringLiteral("memo"),
                            QStringLiteral("diary"), QStringLiteral("todo")};
    const QStringList tos{QStringLiteral("address book"), QStringLiteral("schedule"), QStringLiteral("todo"),
                          QStringLiteral("memo"),         QStringLiteral("diary"),    QStringLiteral("birthdays"),
                          QStringLiteral("help")};
    for (const QString &from : froms) {
        for (const QString &to : tos) {
            // Five starting points and seven targets give 35 pairs; the five that would switch to
            // the same panel are left out and 30 rows remain.
            if (from != to)
                QTest::addRow("%s, then %s", qPrintable(from), qPrintable(to)) << from << to;
        }
    }
}

void TestFocus::keysAfterASwitchNeverReachAHiddenBox()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    // Set before the window is built, so that it opens on the day for which the record is written.
    Clock::setNow(QDateTime(QDate(2026, 5, 12), QTime(10, 0)));
    test::ProgramDir dir(kIni);
    dir.write(QStringLiteral("YOTEI.DAT"), test::yoteiRecord(2026, 5, 12, QStringLiteral("会議")));
    dir.write(QStringLiteral("MEMO1.TXT"), toCp932(QStringLiteral("//買い物\r\n牛乳\r\n\r\n")));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Makes sure the day memo really shows known text. If it were empty for some other reason, the
    // later comparison would say little.
    QCOMPARE(w.PANELCAL->SCEMEMOWidget()->property("plainText").toString(), QStringLiteral("会議"));

    // Where the user was: the day memo, or the first control of the panel.
    if (from == QLatin1String("schedule")) {
        // The schedule shows from the start, so here the focus is put by hand into the box that
        // would suffer most from stray keys.
        w.PANELCAL->SCEMEMOWidget()->setFocus();
    } else {
        viewAction(w, from)->trigger();
    }
    // The focus may arrive only when events have been handled, so the check is repeated for a
    // while. After the switch below it must be right at once, as a fast typist would not wait.
    QTRY_VERIFY(QApplication::focusWidget());
    QVERIFY2(QApplication::focusWidget()->isVisible(), qPrintable(QApplication::focusWidget()->objectName()));

    runSwitch(w, viewAction(w, to));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY2(focus->isVisible(), qPrintable(focus->objectName()));

    // Takes the texts of hidden and visible boxes alike, after the switch and before typing, so
    // only the effect of the keys is measured.
    const QHash<QWidget *, QString> before = boxTexts(w);
    const QMap<QString, QByteArray> files = filesUnder(dir.path());
    typeSomething();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // Visibility is asked after typing. Boxes that show may well have taken the letters; a
        // hidden one must be as it was.
        if (!it.key()->isVisible())
            QVERIFY2(boxText(it.key()) == it.value(), qPrintable(it.key()->objectName()));
    }
    // Typing alone must not write any file, neither the one behind the visible panel nor another.
    QCOMPARE(filesUnder(dir.path()), files);
    // Two characters of two bytes each in code page 932, which is why four bytes are compared in
    // the next check.
    QVERIFY(toCp932(QStringLiteral("会議")).size() == 4);
    // The memo text begins at byte 6 of the record, so bytes 6 to 9 must still be the original
    // word.
    QVERIFY(dir.read(QStringLiteral("YOTEI.DAT")).mid(6, 4) == toCp932(QStringLiteral("会議")));
}

void TestFocus::closingASidePanelLeavesTheFocusInWhatShows()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The book comes first and the memo beside it second, so closing the memo leaves the book as
    // what shows.
    w.actAddressBook->trigger();
    w.actMemo->trigger();
    QWidget *memo = w.existingPanelWidget(u"Panelmemo");
    QVERIFY(memo->isAncestorOf(QApplication::focusWidget()));
    w.CloseSidePanel(memo);
    // The focus must move to the list of the book and not stay with a widget that has just been
    // hidden.
    QCOMPARE(QApplication::focusWidget(), w.panel<AddressPanel>(u"PANELADRS")->List1Widget());
}

void TestFocus::everyPanelIsWalkedByKeysAlone_data()
{
    // The names are object names. The walk may pass other controls as well; only a listed one that
    // is missed counts as a failure.
    QTest::addColumn<QString>("open");
    QTest::addColumn<QStringList>("reached");
    // Splits at single blanks, so an object name in these lists must not contain one.
    auto names = [](const char *list) { return QString::fromLatin1(list).split(QLatin1Char(' ')); };
    QTest::addRow("schedule") << "schedule"
                              << names("SCEMEMO KYONEN SENGETU KONGETU RAIGETU RAINEN Command3D12 Command3D13 diary "
                                       "Command2 Command3 CALSEARCH");
    QTest::addRow("address book") << "address book"
                                  << names("List1 KEY(10) KEY(0) KEY(9) cmdDIAL Image19 COMADD COMDEL CMDPRINT "
                                           "SEARCHADRS Image21(0) Image21(5)");
    // List1 belongs to the book, not the editor: Tab has to lead out of the editor and back to the
    // list.
    QTest::addRow("address editor") << "ADD"
                                    << names("ADDNAME GROUPBTN(0) GROUPBTN(5) koumokutxt(1) ADDMEMO CHGBTN ADRSCLEAR "
                                             "adrsSAVE Image6 List1");
    // SCEMEMO stands for the day memo of the calendar, so the walk must also leave the side panel.
    QTest::addRow("todo") << "todo" << names("Image1 Label12(0) SCEMEMO");
    QTest::addRow("birthdays") << "birthdays" << names("Image1 Label12(0)");
    QTest::addRow("memo") << "memo" << names("Image3 memosw btnmemosw listmemo btnmemo1 btnmemo2 btnmemo3");
    QTest::addRow("help") << "help" << names("Image3 listmemo btnmemo1");
    QTest::addRow("diary") << "diary" << names("Image2 txtdiary");
    QTest::addRow("week") << "week" << names("Image4 Text1(0) Text1(6) SCEMEMO");
    QTest::addRow("memo text") << "memo text" << names("Image3 txtmemo btnmemosw memoprint");
}

void TestFocus::everyPanelIsWalkedByKeysAlone()
{
    QFETCH(QString, open);
    QFETCH(QStringList, reached);
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (open == QLatin1String("ADD")) {
        runSwitch(w, w.actAddressBook);
        // The editor has no entry in viewAction; it is opened from the book with Ctrl+A.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    } else if (open == QLatin1String("week")) {
        runSwitch(w, w.actSchedule);
        auto *button = w.findChild<QAbstractButton *>(QStringLiteral("Command3D12"));
        button->setFocus(Qt::TabFocusReason);
        // The button is pressed with Space, since the mouse is to play no part in this test.
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(w.existingPanelWidget(u"PANELSYU")->isVisible());
    } else if (open == QLatin1String("memo text")) {
        runSwitch(w, w.actMemo);
        // The memo list has the focus after the switch, and Return on it opens the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
        runSwitch(w, viewAction(w, open));
    }
    QSet<QString> visited;
    // A fixed number of steps, enough to go round a panel. Were the focus caught in one control,
    // the loop would still end and the missing names would be reported.
    for (int i = 0; i < 160; ++i) {
        QWidget *f = QApplication::focusWidget();
        QVERIFY(f);
        QVERIFY2(f->isVisible(), qPrintable(f->objectName()));
        // Recorded before Tab is pressed, so the control that had the focus at the start counts
        // too.
        visited.insert(f->objectName());
        // A text of several lines that takes Tab as a character is left by
        // Ctrl+Tab.
        auto *text = qobject_cast<QPlainTextEdit *>(f);
        QTest::keyClick(f, Qt::Key_Tab, text && !text->tabChangesFocus() ? Qt::ControlModifier : Qt::NoModifier);
    }
    for (const QString &name : reached)
        QVERIFY2(visited.contains(name), qPrintable(name + QStringLiteral(" never had the focus; it went through ")
                                                    + QStringList(visited.begin(), visited.end()).join(u' ')));
}

void TestFocus::enterOpensTheToDoLineTheArrowsChose()
{
    test::ProgramDir dir(kIni);
    // Two entries with different texts, so the title at the end shows which line was opened: 歯医者
    // for the first, 税金 for the second.
    dir.write(QStringLiteral("TODO.TXT"), toCp932(QStringLiteral("26/05/12 歯医者\r\n26/05/20 税金\r\n")));
    Clock::setNow(QDateTime(QDate(2026, 5, 12), QTime(10, 0)));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    runSwitch(w, w.actTodo);
    // The list must take the focus at its first line without a click, or the arrow key would have
    // nowhere to start.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Label12(0)"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Label12(1)"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QWidget *title = w.findChild<QWidget *>(QStringLiteral("TODOTITLE"));
    QVERIFY(title->isVisible());
    QCOMPARE(QApplication::focusWidget(), title);
    QCOMPARE(title->property("text").toString(), QStringLiteral("税金"));
}

void TestFocus::escClosesTheSidePanelThatHoldsTheFocus_data()
{
    QTest::addColumn<QByteArray>("escClose");
    QTest::addColumn<QString>("open");
    QTest::addColumn<bool>("closes");
    QTest::addRow("ToDo list, ESCCLOSE=1") << QByteArray("ESCCLOSE=1\r\n") << "todo" << true;
    QTest::addRow("memo titles, ESCCLOSE=1") << QByteArray("ESCCLOSE=1\r\n") << "memo" << true;
    // The same setting as above, yet the panel stays: in the text of the diary Esc belongs to the
    // box.
    QTest::addRow("diary text keeps its Esc") << QByteArray("ESCCLOSE=1\r\n") << "diary" << false;
    QTest::addRow("ToDo list, no ESCCLOSE: as designed") << QByteArray() << "todo" << false;
}

void TestFocus::escClosesTheSidePanelThatHoldsTheFocus()
{
    QFETCH(QByteArray, escClose);
    QFETCH(QString, open);
    QFETCH(bool, closes);
    test::ProgramDir dir(kIni + escClose);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    runSwitch(w, viewAction(w, open));
    QWidget *side = nullptr;
    for (const char *name : {"Paneltodo", "Panelmemo", "Paneldiary"}) {
        QWidget *p = w.existingPanelWidget(QString::fromLatin1(name));
        // A panel that was not created yet comes back as null, so that is tested before
        // visibility.
        if (p && p->isVisible())
            side = p;
    }
    QVERIFY(side);
    // Esc is sent to the focus, so this must lie within the side panel; otherwise the row would
    // test some other part of the window.
    QVERIFY(side->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(!side->isVisible(), closes);
    // The window has its narrow width exactly when the side panel is gone, so a panel hidden
    // without shrinking the window fails here.
    QCOMPARE(w.widthTwips() == w.narrowWidthTwips(), closes);
    // Checked whether or not the panel closed: the next key must again have a visible place to go.
    QVERIFY(QApplication::focusWidget()->isVisible());
}

// Real widgets need a full QApplication, so this test uses the main function with a GUI.
QTEST_MAIN(TestFocus)
#include "test_focus.moc"
