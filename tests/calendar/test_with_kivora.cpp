// mesira and kivora at the same time on the same files: each window reads
// and writes YOTEI.DAT through its own code, as the two programs do.

#include "calendar/calendarwindow.h"
#include "main/schedule/alarmwatch.h"
#include "main/schedule/schedulewindow.h"

using namespace kv;
using namespace kv::test;

namespace {

const QDate kToday(1997, 3, 5); // cell 10 of both March grids

void typeInto(RecordTextEdit *box, const QString &text)
{
    box->setFocus(Qt::MouseFocusReason);
    box->moveCursor(QTextCursor::End);
    typeText(box, text);
}

} // namespace

class TestWithKivora : public QObject
{
    Q_OBJECT
private slots:
    void dayTypedInMesiraShowsInKivoraAndRingsThere();
    void memoTypedInKivoraSurvivesMesirasSave();
};

void TestWithKivora::dayTypedInMesiraShowsInKivoraAndRingsThere()
{
    ScheduleWindow kivora(kToday, yoteiRecord(1997, 3, 20, QStringLiteral("春分")));
    QVERIFY(kivora.start());
    CalendarWindow mesira(ReadCalendarSettings(kivora.dir().path()));
    mesira.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mesira));
    QCOMPARE(mesira.Text1[25]->toPlainText(), QStringLiteral("春分"));

    typeInto(mesira.Text1[12], QStringLiteral("歯医者 15時"));
    typeInto(mesira.Text1[10], QStringLiteral("*10:30 会議"));
    QVERIFY(mesira.Save());

    // kivora shows the day when it is chosen again.
    kivora.clickCell(12);
    QCOMPARE(kivora.memo()->toPlainText(), QStringLiteral("歯医者 15時"));
    // Its alarm watch sees the file change and takes today's alarm.
    QTRY_COMPARE(kivora.window()->alarmWatch->AlarmTime(), QStringLiteral("10:30"));
    QCOMPARE(kivora.window()->alarmWatch->AlarmMessage(), QStringLiteral(" 会議"));
}

void TestWithKivora::memoTypedInKivoraSurvivesMesirasSave()
{
    ScheduleWindow kivora(kToday, yoteiRecord(1997, 3, 8, QStringLiteral("古いメモ")));
    QVERIFY(kivora.start());
    CalendarWindow mesira(ReadCalendarSettings(kivora.dir().path()));
    mesira.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mesira));

    // kivora: a memo for 7 March (which mesira shows empty) and a change of
    // 8 March (which mesira shows with its old text), each saved by
    // choosing another day.
    kivora.window()->activateWindow();
    kivora.clickCell(12);
    typeText(kivora.memo(), QStringLiteral("kivora で書いた"));
    kivora.clickCell(13);
    replaceText(kivora.memo(), QStringLiteral("新しいメモ"));
    kivora.clickCell(14);
    const QByteArray written = kivora.yotei();
    QCOMPARE(written, yoteiRecord(1997, 3, 8, QStringLiteral("新しいメモ"))
                          + yoteiRecord(1997, 3, 7, QStringLiteral("kivora で書いた")));

    // mesira saves another day: kivora's records stay as they are.
    typeInto(mesira.Text1[16], QStringLiteral("mesira"));
    QVERIFY(mesira.Save());
    QCOMPARE(kivora.yotei(), written + yoteiRecord(1997, 3, 11, QByteArray("mesira")));
}

QTEST_MAIN(TestWithKivora)
#include "test_with_kivora.moc"
