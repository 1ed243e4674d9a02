// FRMINFO on its own: captions, label, size, colour, the keys and clicks
// that close it, its own closing after 13 seconds, and the alarm player.

#include "test_alarmwatch_support.h"

#include "platform/fonts.h"
#include "platform/twips.h"

#include <QApplication>

#include <QGuiApplication>
#include <QScreen>

using namespace kv;
using namespace kv::test;

namespace {

// Builds FRMINFO directly, with neither a main window nor the alarm watch, and checks it in two
// ways. Caption, label, size and colours are settled by the constructor and read from the object.
// Whatever needs an open window (keys, clicks, Timer2, modality) is tried inside a WindowRecorder
// hook, which runs while showModal() has the window up. init() fixes the clock because the window
// takes both its day and its opening time from there, and cleanup() releases the clock and the
// show hook.
const QDate kToday(2024, 5, 14);

QList<FRMINFO::Line> oneLine(const QString &time, const QString &message)
{
    return {FRMINFO::Line{time, message}};
}

} // namespace

// The modes are 0 for today's schedule, 1 for the alarm time and 2 for the early warning. Mode 0
// finds its text in the day's record; 1 and 2 show the lines handed to the constructor.
class TestFrmInfo : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void captionAndLabelByMode_data();
    void captionAndLabelByMode();
    void todayWindowShowsTodaysText_data();
    void todayWindowShowsTodaysText();
    void heightFollowsTheLabel();
    void longLinesWidenTheWindowUpToTheScreen();
    void lightYellowCentredAndDesignedLabel();
    void keysThatClose_data();
    void keysThatClose();
    void aClickOnWindowOrLabelCloses();
    void closesItselfAfterThirteenSeconds_data();
    void closesItselfAfterThirteenSeconds();
    void playerStartsWithFiveForAlarmModesOnly_data();
    void playerStartsWithFiveForAlarmModesOnly();
    void missingPlayerStillShowsTheWindow();
    void startUpWindowIsModalTodayWindow();
};

void TestFrmInfo::init()
{
    // Today's text is looked up by this date. A case that needs another time of day sets the clock
    // again before it builds the window.
    Clock::setNow(at(kToday, 9, 0, 0));
}

void TestFrmInfo::cleanup()
{
    Clock::reset();
    FRMINFO::setShowHookForTest({});
}

void TestFrmInfo::captionAndLabelByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("alarmSetting");
    QTest::addColumn<QList<FRMINFO::Line>>("lines");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");

    // The label is the time, two spaces and the message. The message brings a space of its own,
    // which makes three.
    QTest::addRow("alarm time reached") << 1 << QByteArray("10")
                                        << oneLine(QStringLiteral("09:30"), QStringLiteral(" 定例会議"))
                                        << QStringLiteral(" 予定時間です！") << QStringLiteral("09:30   定例会議");
    QTest::addRow("early warning shows ALARM")
        << 2 << QByteArray("10") << oneLine(QStringLiteral("09:30"), QStringLiteral(" 定例会議"))
        << QStringLiteral(" 10分前！") << QStringLiteral("09:30   定例会議");
    // The number in the caption is the ALARM setting itself: nothing here places the clock five
    // minutes before 14:00.
    QTest::addRow("early warning of five minutes")
        << 2 << QByteArray("5") << oneLine(QStringLiteral("14:00"), QStringLiteral(" 歯医者"))
        << QStringLiteral(" 5分前！") << QStringLiteral("14:00   歯医者");
    // Without its own space the message stands after just the two that the window adds.
    QTest::addRow("a message without its space")
        << 1 << QByteArray("10") << oneLine(QStringLiteral("07:00"), QStringLiteral("起床"))
        << QStringLiteral(" 予定時間です！") << QStringLiteral("07:00  起床");
    QTest::addRow("lines of one moment share the window")
        << 1 << QByteArray("10")
        << QList<FRMINFO::Line>{{QStringLiteral("12:00"), QStringLiteral(" 昼食")},
                                {QStringLiteral("12:00"), QStringLiteral(" 電話")}}
        << QStringLiteral(" 予定時間です！") << QStringLiteral("12:00   昼食\n12:00   電話");
    // Tags and ampersands have to reach the label unchanged, neither interpreted nor escaped.
    QTest::addRow("markup in a message is shown as typed")
        << 1 << QByteArray("10") << oneLine(QStringLiteral("08:00"), QStringLiteral(" <b>a</b> & b"))
        << QStringLiteral(" 予定時間です！") << QStringLiteral("08:00   <b>a</b> & b");
}

void TestFrmInfo::captionAndLabelByMode()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, alarmSetting);
    QFETCH(QList<FRMINFO::Line>, lines);
    QFETCH(QString, caption);
    QFETCH(QString, label);
    AlarmDirs dirs("ALARM=" + alarmSetting + "\r\n");
    StandInPlayer player;
    FRMINFO w(mode, dirs.settings(), lines);
    // The window is never shown here, so caption and label must be complete when the constructor
    // returns.
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(w.labelText(), label);
    QCOMPARE(w.Label->objectName(), QStringLiteral("Label"));
    // QLabel's default format guesses, and would take a message such as <b>a</b> for rich text.
    QCOMPARE(w.Label->textFormat(), Qt::PlainText);
}

void TestFrmInfo::todayWindowShowsTodaysText_data()
{
    QTest::addColumn<QStringList>("todayTexts"); // records for today, in file order
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("beeps");

    // Unlike an alarm window, this one shows the lines as written: the asterisk stays and plain
    // lines appear too. Only the line ends change, from CR LF to LF.
    QTest::addRow("today's text, line by line") << QStringList{QStringLiteral("会議の準備\r\n*09:30 定例会議")}
                                                << QStringLiteral("会議の準備\n*09:30 定例会議") << false;
    QTest::addRow("no record for today") << QStringList{} << QStringLiteral("きょうの予定はありません・・・") << true;
    // Text made up of spaces and line ends alone is treated like a missing record, beep included.
    QTest::addRow("a blank record counts as no schedule")
        << QStringList{QStringLiteral("  \r\n ")} << QStringLiteral("きょうの予定はありません・・・") << true;
    QTest::addRow("of two records the later one")
        << QStringList{QStringLiteral("古い"), QStringLiteral("新しい")} << QStringLiteral("新しい") << false;
}

void TestFrmInfo::todayWindowShowsTodaysText()
{
    QFETCH(QStringList, todayTexts);
    QFETCH(QString, label);
    QFETCH(bool, beeps);
    AlarmDirs dirs;
    // A record of another day is in the file in every row, so the row without one for today also
    // proves that the date is compared.
    QVERIFY(dirs.writeDay(kToday.addDays(-1), QStringLiteral("昨日の予定")));
    // Appending puts two records of the same date in the file one after the other, which the last
    // row needs.
    for (const QString &text : todayTexts)
        QVERIFY(AppendRecord(dirs.yotei(), ScheduleRecord::forDay(kToday, text)));
    StandInPlayer player;
    FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
    QCOMPARE(w.windowTitle(), QStringLiteral("INFORMATION"));
    QCOMPARE(w.labelText(), label);
    QCOMPARE(w.beeped(), beeps);
    QVERIFY(player.waitForStarts(0));
}

void TestFrmInfo::heightFollowsTheLabel()
{
    AlarmDirs dirs;
    QList<int> heights;
    // One line and then four, so that the second window can be measured against the first.
    for (const QString &text : {QStringLiteral("一行"), QStringLiteral("一\r\n二\r\n三\r\n四")}) {
        QVERIFY(dirs.writeDay(kToday, text));
        FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
        // The window is the label's height + 700 twips, less what a fixed
        // dialog's caption and borders take (360 twips); the width is the
        // designed 3975 less the borders.
        const int labelTwips = qRound(pixelsToTwips(w.Label->height()));
        // The label's height is turned back into twips and the sum converted once, so the rounding
        // matches a single conversion. The window is 340 twips taller than its label.
        QCOMPARE(w.height(), twipsToPixels(labelTwips + 700 - 360));
        // Short texts leave the width at 3885 twips, which is 259 pixels at 15 twips to the pixel.
        QCOMPARE(w.width(), twipsToPixels(3975 - 90));
        heights.append(w.height());
    }
    // Measured from the label's own font, so the test holds whatever height the installed font
    // gives. The 3 pixels taken off below allow for rounding.
    const int lineHeight = QFontMetrics(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9.75)).height();
    QVERIFY2(heights.at(1) >= heights.at(0) + 3 * lineHeight - 3, "four lines make the window three lines taller");
}

void TestFrmInfo::longLinesWidenTheWindowUpToTheScreen()
{
    AlarmDirs dirs;
    // Sixty full-width characters at 9.75 points come to about 585 points, or 11700 twips, roughly
    // three times the designed width.
    const QString line(60, QChar(0x4E88)); // 60 kanji on one line
    QVERIFY(dirs.writeDay(kToday, line));
    FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    QVERIFY(w.width() > twipsToPixels(3975 - 90));
    // A text wider than the screen must not push the window past it.
    QVERIFY(w.width() <= screenWidth);
    // right() of a QRect is the last column inside it, so strictly less means the label ends
    // within the window.
    QVERIFY(w.Label->geometry().right() < w.width());
    QVERIFY(w.Label->height() <= w.height());
}

void TestFrmInfo::lightYellowCentredAndDesignedLabel()
{
    AlarmDirs dirs;
    QVERIFY(dirs.writeDay(kToday, QStringLiteral("*09:30 定例会議")));
    FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
    QCOMPARE(w.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
    QCOMPARE(w.Label->pos(), QPoint(twipsToPixels(225), twipsToPixels(135)));
    QCOMPARE(w.Label->font().family(), QStringLiteral("ＭＳ ゴシック"));
    QCOMPARE(w.Label->font().pointSizeF(), 9.75);
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));

    QPoint centre;
    QImage picture;
    // The place on the screen is settled only by showing the window, so position and picture are
    // taken while it is open.
    WindowRecorder rec([&](FRMINFO *shown) {
        centre = shown->geometry().center();
        picture = shown->grab().toImage();
    });
    w.showModal();
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Integer centres of odd and even sizes differ by a pixel, hence the tolerance of 2.
    QVERIFY2(qAbs(centre.x() - screenCentre.x()) <= 2 && qAbs(centre.y() - screenCentre.y()) <= 2,
             "centred on the screen");
    // The window is drawn light yellow where the label leaves it.
    QCOMPARE(picture.pixelColor(2, picture.height() - 3), QColor(0xFF, 0xFF, 0x80));
}

void TestFrmInfo::keysThatClose_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addRow("Enter") << int(Qt::Key_Return) << true;
    QTest::addRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::addRow("Esc") << int(Qt::Key_Escape) << true;
    QTest::addRow("Space") << int(Qt::Key_Space) << true;
    // From here on the keys must leave the window open, so that a stray key press does not dismiss
    // an alarm.
    QTest::addRow("a letter") << int(Qt::Key_A) << false;
    QTest::addRow("Tab") << int(Qt::Key_Tab) << false;
    QTest::addRow("Delete") << int(Qt::Key_Delete) << false;
    QTest::addRow("F1") << int(Qt::Key_F1) << false;
    QTest::addRow("a digit") << int(Qt::Key_5) << false;
}

void TestFrmInfo::keysThatClose()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    AlarmDirs dirs;
    // Starts as true, so a hook that never ran cannot pass for a key that closed the window.
    bool openAfterKey = true;
    WindowRecorder rec([&](FRMINFO *w) {
        QTest::keyClick(w, Qt::Key(key));
        // Read straight after the key: the return of showModal() alone does not tell what closed
        // the window.
        openAfterKey = w->isVisible();
    });
    FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
    w.showModal();
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(!openAfterKey, closes);
}

void TestFrmInfo::aClickOnWindowOrLabelCloses()
{
    AlarmDirs dirs;
    // The label is a widget of its own and receives the mouse first, so a click on it is tried
    // apart from one on the bare window. The point near the lower left corner lies left of where
    // the label begins.
    for (bool onLabel : {false, true}) {
        bool openAfterClick = true;
        WindowRecorder rec([&](FRMINFO *w) {
            if (onLabel)
                QTest::mouseClick(w->Label, Qt::LeftButton);
            else
                QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, w->height() - 3));
            openAfterClick = w->isVisible();
        });
        FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
        w.showModal();
        QVERIFY2(!openAfterClick, onLabel ? "click on the label" : "click on the window");
    }
}

void TestFrmInfo::closesItselfAfterThirteenSeconds_data()
{
    QTest::addColumn<QTime>("opened");
    QTest::addColumn<QList<int>>("steps"); // msecs stepped before each Timer2 tick
    QTest::addColumn<int>("closedAfterTick"); // 1-based tick that closes it; 0 = stays

    // After twelve ticks 12.0 s have passed, which is not enough; the thirteenth, at 13.0 s, is
    // the first beyond 12.96.
    QTest::addRow("the first tick later than 12.96 s closes it")
        << QTime(9, 0, 0)
        << QList<int>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000} << 13;
    // Opened at 09:00:00.040, the first tick comes at 09:00:13.000, exactly 12.96 s later, and
    // leaves the window open. One millisecond more closes it.
    QTest::addRow("exactly 12.96 s is not later") << QTime(9, 0, 0, 40) << QList<int>{12960, 1} << 2;
    // The limit would be 00:00:02.96 on the next day. Times of day start again at midnight, so the
    // row expects the window still open at its last tick, 00:10:35.
    QTest::addRow("a window opened ten seconds before midnight stays")
        << QTime(23, 59, 50) << QList<int>{5000, 5000, 5000, 30000, 600000} << 0;
    // Here the limit, 23:59:58.96, is still before midnight, and the tick at 23:59:59 is past it.
    QTest::addRow("a window opened fourteen seconds before midnight closes")
        << QTime(23, 59, 46) << QList<int>{13000} << 1;
}

void TestFrmInfo::closesItselfAfterThirteenSeconds()
{
    QFETCH(QTime, opened);
    QFETCH(QList<int>, steps);
    QFETCH(int, closedAfterTick);
    AlarmDirs dirs;
    // Comes before the constructor, which notes the opening time; startTime() is checked below
    // before the window is shown.
    Clock::setNow(QDateTime(kToday, opened));
    // Stays 0 if no tick closes the window, which is the value the row that stays open expects.
    int closedAt = 0;
    WindowRecorder rec([&](FRMINFO *w) {
        QCOMPARE(w->Timer2->interval(), 1000);
        QVERIFY(w->Timer2->isActive());
        for (int i = 0; i < steps.size(); ++i) {
            Clock::advance(steps.at(i));
            // Fires the timer's signal directly, without waiting a real second. The handlers have
            // finished when the call returns, so the visibility check after it already sees the
            // result.
            QMetaObject::invokeMethod(w->Timer2, "timeout", Qt::DirectConnection);
            if (!w->isVisible()) {
                closedAt = i + 1;
                break;
            }
        }
    });
    FRMINFO w(FRMINFO::TodaySchedule, dirs.settings());
    QCOMPARE(w.startTime(), opened);
    w.showModal();
    QCOMPARE(closedAt, closedAfterTick);
}

void TestFrmInfo::playerStartsWithFiveForAlarmModesOnly_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("starts");
    QTest::addRow("today's window is silent") << 0 << 0;
    QTest::addRow("alarm time") << 1 << 1;
    QTest::addRow("early warning") << 2 << 1;
}

void TestFrmInfo::playerStartsWithFiveForAlarmModesOnly()
{
    QFETCH(int, mode);
    QFETCH(int, starts);
    AlarmDirs dirs;
    StandInPlayer player;
    WindowRecorder rec;
    // The line is passed in mode 0 as well, so the silence there comes from the mode and not from
    // a lack of lines.
    FRMINFO w(mode, dirs.settings(), oneLine(QStringLiteral("09:30"), QStringLiteral(" 定例会議")));
    w.showModal();
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).playerStarted, starts == 1);
    // The player is a separate process and reports late, so its starts are waited for; with 0 the
    // test asks that none came.
    QVERIFY(player.waitForStarts(starts));
    for (const QString &s : player.starts())
        QCOMPARE(s, QStringLiteral("1:5"));
}

void TestFrmInfo::missingPlayerStillShowsTheWindow()
{
    AlarmDirs dirs;
    QTemporaryDir empty;
    // An empty directory stands in both for the program's neighbourhood and for PATH, so the
    // player is found in neither place.
    setProgramBesideDirectory(empty.path());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    WindowRecorder rec;
    FRMINFO w(FRMINFO::AlarmTimeReached, dirs.settings(),
              oneLine(QStringLiteral("09:30"), QStringLiteral(" 定例会議")));
    w.showModal();
    // Both settings are put back before the first check, since a failing QCOMPARE returns at once
    // and would leave the following tests without their PATH.
    qputenv("PATH", path);
    setProgramBesideDirectory(QString());
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).caption, QStringLiteral(" 予定時間です！"));
    // The failed start is reported by the window, but it must not keep the window from appearing
    // with its usual caption.
    QVERIFY(!rec.shown.at(0).playerStarted);
}

void TestFrmInfo::startUpWindowIsModalTodayWindow()
{
    AlarmDirs dirs("INFOSW=1\r\n");
    QVERIFY(dirs.writeDay(kToday, QStringLiteral("*10:00 打ち合わせ")));
    bool modal = false;
    WindowRecorder rec([&](FRMINFO *w) {
        // Modality can be seen only while the window is open. Asking the application as well
        // confirms that this very window is the one blocking the others.
        modal = w->isModal() && QApplication::activeModalWidget() == w;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Opens and closes the window within this call, so the hook has to send the closing key itself
    // and the results can be read right after.
    ShowTodayWindowAtStart(dirs.settings());
    QCOMPARE(rec.shown.size(), 1);
    QCOMPARE(rec.shown.at(0).mode, 0);
    QCOMPARE(rec.shown.at(0).caption, QStringLiteral("INFORMATION"));
    QCOMPARE(rec.shown.at(0).label, QStringLiteral("*10:00 打ち合わせ"));
    QVERIFY(modal);
}

QTEST_MAIN(TestFrmInfo)
#include "test_alarmwatch_frminfo.moc"
