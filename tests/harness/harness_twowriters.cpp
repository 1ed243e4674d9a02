// Two or three programs writing one data folder at the same time, as real
// processes through the functions the programs call, or kivora's command
// line itself: no record damaged, no append, entry or key lost.
// KV_HARNESS_APPENDS sets the rounds of each process (a few hundred for
// `make test`, 5,000 for `make stress`); KV_HARNESS_WRITERS picks the rows
// with a writer whose name it matches.

#include "harness/writers.h"

#include "common/addressstore.h"
#include "common/schedulestore.h"
#include "common/textfile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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
    // When not 0, the writers after the first write for as long as the
    // first one does, with this pause (microseconds) after each round, as
    // a user at work: a slow writer (a program started for every round)
    // then never writes alone.
    QTest::addColumn<int>("pause");
    QTest::addRow("kivora's day memo and mesira's save on YOTEI.DAT")
        << QStringList{QStringLiteral("schedule-day"), QStringLiteral("calendar-save")} << 100 << 0;
    QTest::addRow("two address editors appending to KVADR.DAT")
        << QStringList{QStringLiteral("address-append"), QStringLiteral("address-append")} << 100 << 0;
    QTest::addRow("the print program's keys beside kivora's and mesira's exit rewrites of KV.INI")
        << QStringList{QStringLiteral("settings-key"), QStringLiteral("settings-exit"), QStringLiteral("calendar-exit")}
        << 20 << 0;
    QTest::addRow("two diary days of one month saved at once")
        << QStringList{QStringLiteral("diary-day"), QStringLiteral("diary-day")} << 50 << 0;
    QTest::addRow("two programs adding ToDo entries")
        << QStringList{QStringLiteral("todo-append"), QStringLiteral("todo-append")} << 20 << 0;
    // Each round of these starts kivora's command line once, which takes
    // some tens of milliseconds: the programs' own writers meanwhile take
    // many rounds.
    QTest::addRow("kivora --import-vcard beside the address editor's appends to KVADR.DAT")
        << QStringList{QStringLiteral("vcard-import-process"), QStringLiteral("address-append")} << 10 << 1000;
    QTest::addRow("kivora --import-ical beside mesira's save and kivora's day memo on YOTEI.DAT")
        << QStringList{QStringLiteral("ical-import-process"), QStringLiteral("calendar-save"),
                       QStringLiteral("schedule-day")}
        << 10 << 1000;
}

void HarnessTwoWriters::programsAtOnceLoseNothing()
{
    QFETCH(QStringList, writers);
    QFETCH(int, scale);
    QFETCH(int, pause);
    if (std::none_of(writers.cbegin(), writers.cend(), [](const QString &w) { return picked(w); }))
        QSKIP("not among the writers KV_HARNESS_WRITERS picks");
    bool set = false;
    const int setting = qEnvironmentVariableIntValue("KV_HARNESS_APPENDS", &set);
    const int base = std::max(2, (set && setting > 0 ? setting : 300) * scale / 100);
    QList<int> rounds(writers.size(), base);
    QTemporaryDir control;
    const QString stop = control.filePath(QStringLiteral("stop"));
    QTemporaryDir dir;
    prepare(dir.path());
    const int records = kv::ScheduleRecordCount(kv::ScheduleFilePath(dir.path()));
    const int addresses = kv::AddressStore(dir.path()).RecordCount();

    // The rounds that run kivora's command line find it here.
    QTemporaryDir install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (std::any_of(writers.cbegin(), writers.cend(), [](const QString &w) { return w.endsWith(u"-process"); })) {
        const QString kivora = installKivora(install.path(), dir.path());
        QVERIFY2(!kivora.isEmpty(), "kivora could not be put in place");
        env.insert(QLatin1StringView(kKivoraVariable), kivora);
    }

    std::vector<std::unique_ptr<QProcess>> procs;
    for (int tag = 0; tag < writers.size(); ++tag) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        QStringList args{QStringLiteral("twin"), writers[tag], dir.path(), QString::number(tag),
                         QString::number(rounds[tag])};
        if (pause > 0 && tag > 0)
            args << stop << QString::number(pause);
        p->start(QStringLiteral(KV_APPEND_HELPER), args);
        procs.push_back(std::move(p));
    }
    // When each one ended, to show that they wrote at the same time.
    QElapsedTimer clock;
    clock.start();
    QStringList ended;
    QList<qint64> endedAt(writers.size(), -1);
    while (std::any_of(endedAt.cbegin(), endedAt.cend(), [](qint64 t) { return t < 0; })) {
        QVERIFY2(clock.elapsed() < 600000, "the writers did not end");
        for (int tag = 0; tag < writers.size(); ++tag) {
            if (endedAt[tag] < 0 && procs[size_t(tag)]->waitForFinished(5)) {
                endedAt[tag] = clock.elapsed();
                if (tag == 0 && pause > 0)
                    QVERIFY(kv::writeFileAtomic(stop, QByteArray())); // the others stop now
            }
        }
    }
    for (int tag = 0; tag < writers.size(); ++tag) {
        const QByteArray out = procs[size_t(tag)]->readAllStandardOutput().trimmed();
        // "done", or "done N" from a writer that wrote until told to stop.
        QVERIFY2(out == "done" || (out.startsWith("done ") && pause > 0 && tag > 0), out.constData());
        if (out.startsWith("done "))
            rounds[tag] = out.sliced(5).toInt();
        ended << QStringLiteral("%1 %2 rounds in %3 ms").arg(writers[tag]).arg(rounds[tag]).arg(endedAt[tag]);
    }
    int lost = 0;
    QStringList faults;
    for (int tag = 0; tag < writers.size(); ++tag) {
        QString why;
        const int n = twin(writers[tag])->verify(dir.path(), tag, rounds[tag], &why);
        lost += n;
        if (n)
            faults << QStringLiteral("%1 of %2 from %3 lost: %4").arg(n).arg(rounds[tag]).arg(writers[tag], why);
    }
    // Nothing written twice and nothing else changed: the files hold what
    // they held and what was added, whole.
    int addressesAdded = 0, daysAdded = 0;
    for (int tag = 0; tag < writers.size(); ++tag) {
        const Twin &t = *twin(writers[tag]);
        addressesAdded
            = addressesAdded < 0 || t.addressesPerRound < 0 ? -1 : addressesAdded + t.addressesPerRound * rounds[tag];
        daysAdded = daysAdded < 0 || t.daysPerRound < 0 ? -1 : daysAdded + t.daysPerRound * rounds[tag];
    }
    if (daysAdded >= 0)
        QCOMPARE(kv::ScheduleRecordCount(kv::ScheduleFilePath(dir.path())), records + daysAdded);
    if (addressesAdded >= 0)
        QCOMPARE(kv::AddressStore(dir.path()).RecordCount(), addresses + addressesAdded);
    qInfo("%s: %d processes at once (%s), %d lost (appends, entries, keys or last values)",
          qPrintable(writers.join(u'+')), int(writers.size()), qPrintable(ended.join(QStringLiteral(", "))), lost);
    QVERIFY2(lost == 0, qPrintable(faults.join(u'\n')));
}

QTEST_GUILESS_MAIN(HarnessTwoWriters)
#include "harness_twowriters.moc"
