// Every writer killed with SIGKILL at random moments while it works on a
// realistic data folder. After each kill the programs start on the folder
// as they would; then every file the writer touches is its old or its new
// content (never torn, a compound change never half done), every backup
// it promises is there, nothing the killed writer left behind remains,
// and the writer's next round from there writes exactly what it should
// (a record archived twice, a backup made of the wrong file, show there).
//
// KV_HARNESS_KILLS sets the kills per writer (a few for `make test`,
// 1,000 for `make stress`); KV_HARNESS_SEED repeats a run.

#include "harness/writers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>

using namespace kv::harness;

namespace {

int setting(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// The names a folder may hold after a start: what was prepared, what any
// round of the writer makes, what a start makes.
QStringList allowedNames(ReferenceStates &refs, const QString &templateDir)
{
    QStringList names = refs.namesSeen() + allFiles(templateDir);
    names.removeDuplicates();
    return names;
}

struct Run
{
    QList<int> roundsStarted; // the numbers printed before the kill
    QByteArray failure;       // a round that reported failure
};

Run parse(const QByteArray &out)
{
    Run r;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("round "))
            r.roundsStarted << line.sliced(6).toInt();
        else if (line.startsWith("failed"))
            r.failure = line;
    }
    return r;
}

} // namespace

class HarnessKill : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterLeavesOldOrNew_data();
    void killedWriterLeavesOldOrNew();
};

void HarnessKill::killedWriterLeavesOldOrNew_data()
{
    QTest::addColumn<QString>("name");
    const QString only = qEnvironmentVariable("KV_HARNESS_WRITER");
    for (const Writer &w : writers()) {
        if (only.isEmpty() || only == w.name)
            QTest::addRow("%s", qPrintable(w.description)) << w.name;
    }
}

void HarnessKill::killedWriterLeavesOldOrNew()
{
    QFETCH(QString, name);
    const Writer &w = *writer(name);
    const int kills = setting("KV_HARNESS_KILLS", 12);
    const quint32 seed = quint32(setting("KV_HARNESS_SEED", int(QRandomGenerator::system()->bounded(1, 1 << 30))));
    QRandomGenerator random(seed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString templateDir = root.filePath(QStringLiteral("template"));
    const QString referenceDir = root.filePath(QStringLiteral("reference"));
    const QString work = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(templateDir) && QDir().mkpath(referenceDir));
    prepare(templateDir, w);
    ReferenceStates refs(w, referenceDir);

    // The driver tells its rounds through a file: a pipe that nobody reads
    // while it runs would fill and stop the writer in the middle of a line.
    const QString log = root.filePath(QStringLiteral("rounds.log"));
    const auto startDriver = [&](QProcess &p) {
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        QFile::remove(log);
        if (!copyFolder(templateDir, work))
            return false;
        p.setProgram(QStringLiteral(KV_APPEND_HELPER));
        p.setArguments({QStringLiteral("run"), name, work});
        p.setStandardOutputFile(log);
        p.start();
        if (!p.waitForStarted(10000))
            return false;
        for (int i = 0; i < 10000; ++i) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly) && f.readLine().startsWith("ready"))
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    };
    const auto killDriver = [&](QProcess &p) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? parse(f.readAll()) : Run();
    };

    // How long a round takes, so that the kills land inside rounds.
    QProcess calibration;
    QVERIFY2(startDriver(calibration), "the writer did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Run warm = killDriver(calibration);
    QVERIFY2(warm.failure.isEmpty(), warm.failure.constData());
    const int roundsSeen = warm.roundsStarted.isEmpty() ? 1 : std::max(1, warm.roundsStarted.last());
    const qint64 windowUs = std::clamp<qint64>(300000 * 3 / roundsSeen, 200, 2000000);

    int torn = 0;
    int leftovers = 0;
    int wrongNext = 0;
    int cutInRound = 0;
    QStringList firstFaults;
    for (int i = 0; i < kills; ++i) {
        QProcess driver;
        QVERIFY2(startDriver(driver), "the writer did not start");
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(windowUs)));
        const Run run = killDriver(driver);
        QVERIFY2(run.failure.isEmpty(), run.failure.constData());
        const int k = run.roundsStarted.isEmpty() ? 0 : run.roundsStarted.last();
        cutInRound += !run.roundsStarted.isEmpty();

        startPrograms(work);
        const FolderState now = stateOf(work, w.files);
        // Copies: computing a later state may move the earlier ones.
        const FolderState after = refs.after(k + 1);
        const FolderState before = refs.after(k);
        QVERIFY2(refs.error().isEmpty(), qPrintable(refs.error()));
        QString why;
        int matched = -1;
        if (!isOldOrNew(w, now, before, after, &why, &matched)) {
            ++torn;
            firstFaults << QStringLiteral("kill %1 in round %2: %3").arg(i).arg(k).arg(why);
            continue;
        }
        QStringList left;
        const QStringList allowed = allowedNames(refs, templateDir);
        for (const QString &f : allFiles(work)) {
            if (!allowed.contains(f))
                left << f;
        }
        if (!left.isEmpty()) {
            ++leftovers;
            firstFaults << QStringLiteral("kill %1 in round %2: left behind after the next start: %3")
                               .arg(i)
                               .arg(k)
                               .arg(left.join(u' '));
        }
        if (matched >= 0) {
            const int done = k + matched;
            QString error;
            const bool ok = w.perform(work, done, &error);
            const FolderState expected = refs.after(done + 1);
            if ((!ok && w.reportsFailure) || stateOf(work, w.files) != expected) {
                ++wrongNext;
                firstFaults << QStringLiteral("kill %1 in round %2: the next round from there did not write what it "
                                              "should (%3)")
                                   .arg(i)
                                   .arg(k)
                                   .arg(ok ? QStringLiteral("different files") : error);
            }
        }
    }
    qInfo("%s: %d kills (%d inside a round, window %lld us, seed %u): %d torn, %d with leftovers, %d wrong next "
          "rounds",
          qPrintable(name), kills, cutInRound, windowUs, seed, torn, leftovers, wrongNext);
    firstFaults = firstFaults.mid(0, 5);
    QVERIFY2(torn == 0 && leftovers == 0 && wrongNext == 0, qPrintable(firstFaults.join(u'\n')));
}

QTEST_GUILESS_MAIN(HarnessKill)
#include "harness_kill.moc"
