#include <QtTest>
class TestAlarmProcess : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestAlarmProcess)
#include "test_alarmprocess.moc"
