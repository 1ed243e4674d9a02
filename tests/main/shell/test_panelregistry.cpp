// Panels built on first use: what a panel that is built late must get from
// the load that already ran (scaling, its place, the input-method rule),
// what the window does without the panels it never built, and the menu
// items that run the registry's commands.

#include "common/calendarrules.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/address/fieldbox.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/phrasepanel.h"
#include "platform/recordtextedit.h"
#include "main/schedule/weekpanel.h"
#include "main/schedule/todopanel.h"
#include "main/notes/memopanel.h"
#include "main/shell/frmmain.h"
#include "main/shell/panelregistry.h"
#include "platform/inputmethod.h"
#include "platform/twips.h"
#include "support/programdir.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QTest>

using namespace kv;

namespace {

QByteArray ini(const QByteArray &extra)
{
    return "DATAPATH1=\r\nPATHNUM=1\r\nLEFT=1035\r\nTOP=1770\r\nSIZE=100\r\nTEL=HOME\r\n" + extra;
}

const QStringList kLazyPanels{QStringLiteral("PANELSYU"),  QStringLiteral("Paneladrsedit"),
                              QStringLiteral("Panelx"),    QStringLiteral("Paneltodo"),
                              QStringLiteral("Panelmemo"), QStringLiteral("Paneldiary"),
                              QStringLiteral("panelpw"),   QStringLiteral("PANELSEARCH")};

} // namespace

class TestPanelRegistry : public QObject
{
    Q_OBJECT
private slots:
    void panelsAreBuiltOnFirstUseOnly_data();
    void panelsAreBuiltOnFirstUseOnly();
    void aLatePanelIsScaledAndPlacedAsAtLoad_data();
    void aLatePanelIsScaledAndPlacedAsAtLoad();
    void aLatePanelFollowsImemodeZeroAndThenItsOwnSettings();
    void aLateWeekViewShowsTheMoonOfTheSelectedDay();
    void exitWritesThePhraseListAlsoWhenThePanelWasNeverBuilt();
    void menuItemsRunTheCommandRegisteredUnderTheirName_data();
    void menuItemsRunTheCommandRegisteredUnderTheirName();
};

void TestPanelRegistry::panelsAreBuiltOnFirstUseOnly_data()
{
    QTest::addColumn<QByteArray>("winstate");
    QTest::addColumn<bool>("addressPanelBuilt");
    QTest::addRow("address list at start") << QByteArray("0") << true;
    QTest::addRow("monthly panel at start") << QByteArray("2") << false;
}

void TestPanelRegistry::panelsAreBuiltOnFirstUseOnly()
{
    QFETCH(QByteArray, winstate);
    QFETCH(bool, addressPanelBuilt);
    test::ProgramDir dir(ini("WINSTATE=" + winstate + "\r\n"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Nothing the start does not show stands in the window.
    for (const QString &name : kLazyPanels) {
        QVERIFY2(!w.existingPanelWidget(name), qPrintable(name));
        QVERIFY2(!w.findChild<QWidget *>(name), qPrintable(name));
    }
    QCOMPARE(w.existingPanelWidget(u"PANELADRS") != nullptr, addressPanelBuilt);
    QVERIFY(w.existingPanel<CalendarPanel>(u"PANELCAL") == w.PANELCAL);

    // Asked for, a panel is built once, hidden, in its column.
    WeekPanel *week = w.panel<WeekPanel>(u"PANELSYU");
    QVERIFY(week);
    QCOMPARE(w.panel<WeekPanel>(u"PANELSYU"), week);
    QCOMPARE(w.existingPanel<WeekPanel>(u"PANELSYU"), week);
    QVERIFY(week->isHidden());
    QCOMPARE(week->parentWidget(), w.centralWidget());
    auto *adrs = w.panel<AddressPanel>(u"PANELADRS");
    QCOMPARE(adrs->parentWidget(), static_cast<QWidget *>(w.PANELMAIN));
    // Only what was asked for.
    QVERIFY(!w.existingPanelWidget(u"Paneladrsedit"));
    // A name nobody registered gives nothing.
    QTest::ignoreMessage(QtWarningMsg, "kivora: no panel is registered as PANELNONE");
    QVERIFY(!w.panelWidget(u"PANELNONE"));

    // Side panels that were never built take no part in hiding.
    w.HideSidePanelsExcept(week);
    QVERIFY(!w.existingPanelWidget(u"Paneltodo"));
}

void TestPanelRegistry::aLatePanelIsScaledAndPlacedAsAtLoad_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<double>("scale");
    QTest::addRow("100 percent") << QByteArray("100") << 1.0;
    QTest::addRow("120 percent") << QByteArray("120") << 1.2;
}

void TestPanelRegistry::aLatePanelIsScaledAndPlacedAsAtLoad()
{
    QFETCH(QByteArray, size);
    QFETCH(double, scale);
    test::ProgramDir dir(ini("WINSTATE=2\r\nSIZE=" + size + "\r\n"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect main = w.PANELMAIN->geometry();
    QCOMPARE(main.width(), twipsToPixels(3705 * scale));

    // Side panels stand right of the main panel with its height; all but
    // the address editor take its width.
    auto *week = w.panel<WeekPanel>(u"PANELSYU");
    QCOMPARE(week->pos(), QPoint(main.width(), 0));
    QCOMPARE(week->height(), main.height());
    // Edges are rounded to pixels, so a width may differ by one pixel.
    QVERIFY(qAbs(week->width() - main.width()) <= 1);
    QWidget *todo = w.panelWidget(u"Paneltodo");
    QCOMPARE(todo->geometry(), week->geometry());
    auto *editor = w.panel<AddressEditor>(u"Paneladrsedit");
    QCOMPARE(editor->x(), main.width());
    QCOMPARE(editor->height(), main.height());
    QVERIFY(qAbs(editor->width() - twipsToPixels(5325 * scale)) <= 1);

    // What is inside a late panel is scaled too, the panel's own place
    // included for a floating one.
    RecordTextEdit *box = week->Text1[3];
    QVERIFY(qAbs(box->width() - twipsToPixels(2700 * scale)) <= 1);
    QCOMPARE(box->x(), twipsToPixels(816 * scale));
    auto *phrases = w.panel<PhrasePanel>(u"Panelx");
    QVERIFY(qAbs(phrases->width() - twipsToPixels(1860 * scale)) <= 1);
    QVERIFY(qAbs(phrases->height() - twipsToPixels(3930 * scale)) <= 1);
    QWidget *search = w.panelWidget(u"PANELSEARCH");
    QCOMPARE(search->pos(), QPoint(twipsToPixels(135 * scale), twipsToPixels(75 * scale)));

    // The week view opens as it did when it was built with the window.
    w.PANELCAL->SelectDay(w.PANELCAL->SelectedCell());
    QTest::mouseClick(w.PANELCAL->Command3D12, Qt::LeftButton);
    QVERIFY(week->isVisible());
    QCOMPARE(w.widthTwips(), w.wideWidthTwips());
}

void TestPanelRegistry::aLatePanelFollowsImemodeZeroAndThenItsOwnSettings()
{
    test::ProgramDir dir(ini("WINSTATE=0\r\nIMEMODE=0\r\nIME1=ON\r\nIME2=OFF\r\n"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *week = w.panel<WeekPanel>(u"PANELSYU");
    for (RecordTextEdit *box : week->Text1)
        QCOMPARE(imeModeOf(box), ImeMode::NoControl);
    // The editor's own fields: the rule of IMEMODE first, then the user
    // fields take IME1.. as the address book prepares them.
    auto *editor = w.panel<AddressEditor>(u"Paneladrsedit");
    QCOMPARE(imeModeOf(editor->findChild<QWidget *>(QStringLiteral("ADDNAME"))), ImeMode::NoControl);
    QCOMPARE(imeModeOf(editor->koumokutxt[0]), ImeMode::On);
    QCOMPARE(imeModeOf(editor->koumokutxt[1]), ImeMode::Off);
}

void TestPanelRegistry::aLateWeekViewShowsTheMoonOfTheSelectedDay()
{
    test::ProgramDir dir(ini("WINSTATE=2\r\n"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.PANELCAL->SelectDay(3);
    auto *week = w.panel<WeekPanel>(u"PANELSYU");
    QCOMPARE(week->moonShown(), MoonPicture(w.PANELCAL->SelectedDay()));
}

void TestPanelRegistry::exitWritesThePhraseListAlsoWhenThePanelWasNeverBuilt()
{
    // The exit writes the list as read at load, sorted and with CR LF
    // line ends, whether or not the phrase panel was ever opened.
    const QByteArray file = toCp932(QStringLiteral("会議\nZoo\r\napple\r\n"));
    QByteArray opened;
    QByteArray neverOpened;
    for (bool open : {true, false}) {
        test::ProgramDir dir(ini("WINSTATE=0\r\n"));
        dir.write(QStringLiteral("LIST.DAT"), file);
        Settings s = ReadSettings(dir.path());
        {
            FRMMAIN w(s);
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            if (open)
                QVERIFY(w.panel<PhrasePanel>(u"Panelx"));
            else
                QVERIFY(!w.existingPanelWidget(u"Panelx"));
            w.close();
        }
        (open ? opened : neverOpened) = dir.read(QStringLiteral("LIST.DAT"));
    }
    QCOMPARE(neverOpened, toCp932(QStringLiteral("apple\r\nZoo\r\n会議\r\n")));
    QCOMPARE(neverOpened, opened);
}

void TestPanelRegistry::menuItemsRunTheCommandRegisteredUnderTheirName_data()
{
    // What each item opens: a side panel by its name (with the label or the
    // document that tells two uses of one panel apart), or a modal dialog by
    // its class.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QString>("detail");
    QTest::newRow("ToDo shows the ToDo list")
        << QStringLiteral("actTodo") << QStringLiteral("Paneltodo") << QStringLiteral("ToDo");
    QTest::newRow("birthdays show the birthday list in the ToDo panel")
        << QStringLiteral("actBirthday") << QStringLiteral("Paneltodo") << QStringLiteral("Birth Day");
    QTest::newRow("memo opens the first memo pad")
        << QStringLiteral("actMemo") << QStringLiteral("Panelmemo") << QStringLiteral("MEMO1.TXT");
    QTest::newRow("help opens help.TXT in the memo panel")
        << QStringLiteral("actHelp") << QStringLiteral("Panelmemo") << QStringLiteral("help.TXT");
    QTest::newRow("diary without a password opens the diary")
        << QStringLiteral("actDiary") << QStringLiteral("Paneldiary") << QString();
    QTest::newRow("options open the options dialog")
        << QStringLiteral("actOptions") << QStringLiteral("kv::FRMOPTION") << QString();
    QTest::newRow("dialer opens the phone pad")
        << QStringLiteral("actDialer") << QStringLiteral("kv::FRMDIAL") << QString();
}

void TestPanelRegistry::menuItemsRunTheCommandRegisteredUnderTheirName()
{
    QFETCH(QString, action);
    QFETCH(QString, opens);
    QFETCH(QString, detail);
    test::ProgramDir dir(ini("WINSTATE=0\r\n"));
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *item = w.findChild<QAction *>(action);
    QVERIFY(item);
    QVERIFY2(w.panels().hasCommand(action), "every menu item of this table has its command");

    if (opens.startsWith(u"kv::")) {
        // A modal dialog: note which one runs, then close it so that the
        // command returns.
        QString shown;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                shown = QString::fromLatin1(modal->metaObject()->className());
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
                else
                    modal->close();
            }
        });
        poll.start();
        item->trigger();
        poll.stop();
        QCOMPARE(shown, opens);
        return;
    }

    QVERIFY(!w.existingPanelWidget(opens) || !w.existingPanelWidget(opens)->isVisible());
    item->trigger();
    QWidget *panel = w.existingPanelWidget(opens);
    QVERIFY2(panel, qPrintable(opens));
    QTRY_VERIFY(panel->isVisible());
    if (auto *todo = qobject_cast<TodoPanel *>(panel)) {
        QVERIFY(todo->labelTODO);
        QCOMPARE(todo->labelTODO->text(), detail);
        QCOMPARE(todo->birthdayMode(), detail == u"Birth Day");
    } else if (auto *memo = qobject_cast<MemoPanel *>(panel)) {
        QCOMPARE(QFileInfo(memo->documentPath()).fileName().toLower(), detail.toLower());
    }
}

QTEST_MAIN(TestPanelRegistry)
#include "test_panelregistry.moc"
