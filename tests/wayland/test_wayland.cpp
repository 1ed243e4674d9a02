// The windows on a Wayland compositor (weston's headless backend, started
// by wayland_session.sh): each one opens, is exposed, takes the keys sent
// to it and draws; its own contents are the screenshots of the metadata.
// Wayland lets no program place its windows or learn where they are, so
// an exit there leaves the stored positions as they were.

#include "calendar/calendarfixture.h"
#include "common/settings.h"
#include "main/schedule/frminfo.h"
#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"
#include "print/printwindow.h"
#include "support/programdir.h"
#include "support/testkit.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTest>

using namespace kv;

namespace {

const QByteArray kIni = "DATAPATH1=\r\nPATHNUM=1\r\nLEFT=1035\r\nTOP=1770\r\nWINSTATE=0\r\nSIZE=100\r\n"
                        "ALARM=10\r\nTEL=HOME\r\nFIELDOPTION=0\r\nDIALLEFT=100\r\nDIALTOP=200\r\n"
                        "CALLEFT=1500\r\nCALTOP=1500\r\n";

QByteArray iniValue(const QByteArray &ini, const QByteArray &key)
{
    const qsizetype at = ini.indexOf(QByteArray("\n" + key + "="));
    if (at < 0)
        return QByteArray();
    const qsizetype start = at + key.size() + 2;
    return ini.mid(start, ini.indexOf('\r', start) - start);
}

// The window's own contents into the build's screenshots folder, under the
// name the metadata gives.
void saveScreenshot(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(KV_SCREENSHOT_DIR));
    const QPixmap shot = w->grab();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(KV_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

QWidget *focusOr(QWidget *w)
{
    return QApplication::focusWidget() ? QApplication::focusWidget() : w;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindowOpensAndTakesKeys();
    void mainWindowExitKeepsTheStoredPosition();
    void mesiraOpensAndTakesTyping();
    void mesiraExitKeepsTheStoredPosition();
    void alarmWindowOpensAndClosesOnEnter();
    void printProgramShowsItsPreview();
};

void TestWayland::initTestCase()
{
    KV_REQUIRE_KIT(QGuiApplication::platformName() == QLatin1String("wayland"),
                   QStringLiteral("no Wayland compositor (weston) or no qt6-wayland: platform %1")
                       .arg(QGuiApplication::platformName()));
}

void TestWayland::mainWindowOpensAndTakesKeys()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    FRMMAIN w(s);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The headless compositor has no seat and so activates no window; the
    // window is made the active one, as a click on a desktop makes it, so
    // that its shortcuts reach it.
    QApplication::setActiveWindow(&w);
    QVERIFY(w.menusVisible());
    QTest::keyClick(focusOr(&w), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!w.menusVisible());
    QTest::keyClick(focusOr(&w), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(w.menusVisible());
    QTest::keyClick(&w, Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(w.PANELCAL->isVisible());
    QTest::keyClick(&w, Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(!w.PANELCAL->isVisible());
    // The monthly schedule, as the screenshot shows it.
    QTest::keyClick(&w, Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    saveScreenshot(&w, QStringLiteral("kivora"));
}

void TestWayland::mainWindowExitKeepsTheStoredPosition()
{
    test::ProgramDir dir(kIni);
    Settings s = ReadSettings(dir.path());
    {
        FRMMAIN w(s);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.runExitSequence();
    }
    const QByteArray ini = dir.read(QStringLiteral("KV.INI"));
    QCOMPARE(iniValue(ini, "LEFT"), QByteArray("1035"));
    QCOMPARE(iniValue(ini, "TOP"), QByteArray("1770"));
}

void TestWayland::mesiraOpensAndTakesTyping()
{
    test::CalendarFixture f(QDate(2026, 9, 1));
    QVERIFY(f.start());
    RecordTextEdit *box = f.box(0);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("abc"));
    QVERIFY(box->toPlainText().contains(QStringLiteral("abc")));
    saveScreenshot(f.w(), QStringLiteral("mesira"));
}

void TestWayland::mesiraExitKeepsTheStoredPosition()
{
    test::CalendarFixture f(QDate(2026, 9, 1));
    QVERIFY(f.start());
    QVERIFY(f.w()->runExitSequence());
    QCOMPARE(iniValue(f.ini(), "CALLEFT"), QByteArray("1500"));
    QCOMPARE(iniValue(f.ini(), "CALTOP"), QByteArray("1500"));
}

void TestWayland::alarmWindowOpensAndClosesOnEnter()
{
    test::ProgramDir dir(kIni);
    const Settings s = ReadSettings(dir.path());
    bool exposed = false;
    bool openAfterKey = true;
    FRMINFO::setShowHookForTest([&](FRMINFO *w) {
        exposed = QTest::qWaitForWindowExposed(w);
        QTest::keyClick(w, Qt::Key_Return);
        openAfterKey = w->isVisible();
    });
    FRMINFO w(FRMINFO::TodaySchedule, s);
    w.showModal();
    FRMINFO::setShowHookForTest({});
    QVERIFY(exposed);
    QVERIFY(!openAfterKey);
}

void TestWayland::printProgramShowsItsPreview()
{
    test::ProgramDir dir(kIni);
    PrintWindow w(dir.path(), dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.grab().isNull());
    w.close();
}

QTEST_MAIN(TestWayland)
#include "test_wayland.moc"
