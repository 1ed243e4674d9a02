// Two or three programs writing one data folder at the same time, as real
// processes through the functions the programs call: no record damaged,
// no append, entry or key lost. KV_HARNESS_APPENDS sets the rounds of each
// process (a few hundred for `make test`, 5,000 for `make stress`).

#include "harness/writers.h"

#include "common/addressstore.h"
#include "common/schedulestore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kv::harness;

class HarnessTwoWriters : public QObject
{
    Q_OBJECT
private slots:
    void programsAtOnceLoseNothing_data();
    void programsAtOnceLoseNothing();
};

void HarnessTwoWriters::programsAtOnceLoseNothing_data()
{
    QTest::addColumn<QStringList>("writers");
    QTest::addColumn<int>("scale"); // rounds of each process, in percent of the setting
    QTest::addRow("kivora's day memo and mesira's save on YOTEI.DAT")
        << QStringList{QStringLiteral("schedule-day"), QStringLiteral("calendar-save")} << 100;
    QTest::addRow("two address editors appending to KVADR.DAT")
        << QStringList{QStringLiteral("address-append"), QStringLiteral("address-append")} << 100;
    QTest::addRow("the print program's keys beside kivora's and mesira's exit rewrites of KV.INI")
        << QStringList{QStringLiteral("settings-key"), QStringLiteral("settings-exit"), QStringLiteral("calendar-exit")}
        << 20;
    QTest::addRow("two diary days of one month saved at once")
        << QStringList{QStringLiteral("diary-day"), QStringLiteral("diary-day")} << 50;
    QTest::addRow("two programs adding ToDo entries")
        << QStringList{QStringLiteral("todo-append"), QStringLiteral("todo-append")} << 20;
}

void HarnessTwoWriters::programsAtOnceLoseNothing()
{
    QFETCH(QStringList, writers);
    QFETCH(int, scale);
    bool set = false;
    const int setting = qEnvironmentVariableIntValue("KV_HARNESS_APPENDS", &set);
    const int rounds = std::max(2, (set && setting > 0 ? setting : 300) * scale / 100);
    QTemporaryDir dir;
    prepare(dir.path());
    const int records = kv::ScheduleRecordCount(kv::ScheduleFilePath(dir.path()));
    const int addresses = kv::AddressStore(dir.path()).RecordCount();

    std::vector<std::unique_ptr<QProcess>> procs;
    for (int tag = 0; tag < writers.size(); ++tag) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(KV_APPEND_HELPER),
                 {QStringLiteral("twin"), writers[tag], dir.path(), QString::number(tag), QString::number(rounds)});
        procs.push_back(std::move(p));
    }
    for (auto &p : procs) {
        QVERIFY(p->waitForFinished(600000));
        const QByteArray out = p->readAllStandardOutput().trimmed();
        QVERIFY2(out == "done", out.constData());
    }
    int lost = 0;
    QStringList faults;
    for (int tag = 0; tag < writers.size(); ++tag) {
        QString why;
        const int n = twin(writers[tag])->verify(dir.path(), tag, rounds, &why);
        lost += n;
        if (n)
            faults << QStringLiteral("%1 of %2 from %3 lost: %4").arg(n).arg(rounds).arg(writers[tag], why);
    }
    // Nothing written twice and nothing else changed: the files hold what
    // they held and what was added, whole.
    if (writers.first() == u"schedule-day")
        QCOMPARE(kv::ScheduleRecordCount(kv::ScheduleFilePath(dir.path())), records + 2 * rounds);
    if (writers.first() == u"address-append")
        QCOMPARE(kv::AddressStore(dir.path()).RecordCount(), addresses + 2 * rounds);
    qInfo("%s: %d rounds from each of %d processes, %d lost (appends, entries, keys or last values)",
          qPrintable(writers.join(u'+')), rounds, int(writers.size()), lost);
    QVERIFY2(lost == 0, qPrintable(faults.join(u'\n')));
}

QTEST_GUILESS_MAIN(HarnessTwoWriters)
#include "harness_twowriters.moc"
