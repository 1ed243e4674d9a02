// Every writer killed with SIGKILL while it works on a realistic data
// folder: at random moments, and exactly between the two pages of each of
// its first writes that cross a page boundary (where a kill tears a
// write). After each kill the programs start on the folder as they would;
// then every file the writer touches is its old or its new content (never
// torn, a compound change never half done), every backup it promises is
// there, nothing the killed writer left behind remains, and the writer's
// next round from there writes exactly what it should (a record archived
// twice, a backup made of the wrong file, show there).
//
// KV_HARNESS_KILLS sets the random kills per writer (a few for `make
// test`, 1,000 for `make stress`); KV_HARNESS_SEED repeats a run;
// KV_HARNESS_WRITER picks one writer, KV_HARNESS_WRITERS those whose names
// a regular expression matches. A writer whose round can be run again
// without change (an import) is also run again after a kill that came
// when its round had landed.

#include "harness/writers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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

struct Run
{
    QList<int> roundsStarted; // the numbers printed before the kill
    QByteArray failure; // a round that reported failure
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

// One writer's folders: the prepared one, the one the killed driver works
// in, and the reference states.
class Round
{
public:
    Round(const Writer &w, const QString &root)
        : m_writer(w)
        , m_template(root + QStringLiteral("/template"))
        , m_work(root + QStringLiteral("/work"))
        , m_log(root + QStringLiteral("/rounds.log"))
        , m_refs(w, (QDir().mkpath(root + QStringLiteral("/reference")), root + QStringLiteral("/reference")))
    {
        QDir().mkpath(m_template);
        prepare(m_template, w);
    }

    const QString &work() const { return m_work; }

    // Starts the driver on a fresh copy of the prepared folder and waits
    // until it is about to write. The driver tells its rounds through a
    // file: a pipe that nobody reads while it runs would fill and stop the
    // writer in the middle of a line.
    bool start(QProcess &p, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QDir(m_work).removeRecursively();
        QDir().mkpath(m_work);
        QFile::remove(m_log);
        if (!copyFolder(m_template, m_work))
            return false;
        p.setProgram(QStringLiteral(KV_APPEND_HELPER));
        p.setArguments({QStringLiteral("run"), m_writer.name, m_work});
        p.setStandardOutputFile(m_log);
        p.setProcessEnvironment(env);
        p.start();
        if (!p.waitForStarted(10000))
            return false;
        for (int i = 0; i < 100000; ++i) {
            QFile f(m_log);
            if (f.open(QIODevice::ReadOnly) && f.readLine().startsWith("ready"))
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    // Kills the driver unless it is dead already; what it printed.
    Run stop(QProcess &p)
    {
        if (p.state() != QProcess::NotRunning)
            ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? parse(f.readAll()) : Run();
    }

    enum Fault { None, Torn, Leftover, WrongNext };
    // How the kills left the files the writer replaces whole, and how often
    // a round that had landed was run again.
    int leftOld = 0, leftNew = 0, runAgain = 0;

    // After a kill in round k: the next start, then the checks.
    Fault check(int k, QString *why)
    {
        startPrograms(m_work);
        const FolderState now = stateOf(m_work, m_writer.files);
        // Copies: computing a later state may move the earlier ones.
        const FolderState after = m_refs.after(k + 1);
        const FolderState before = m_refs.after(k);
        if (!m_refs.error().isEmpty()) {
            *why = m_refs.error();
            return WrongNext;
        }
        int matched = -1;
        if (!isOldOrNew(m_writer, now, before, after, why, &matched))
            return Torn;
        leftOld += matched == 0;
        leftNew += matched == 1;
        QStringList allowed = m_refs.namesSeen() + allFiles(m_template);
        QStringList left;
        for (const QString &f : allFiles(m_work)) {
            if (!allowed.contains(f))
                left << f;
        }
        if (!left.isEmpty()) {
            *why = QStringLiteral("left behind after the next start: ") + left.join(u' ');
            return Leftover;
        }
        if (matched >= 0) {
            // The files that must be right after the next round; a Loose
            // one (the older address file a conversion cut before its
            // rename leaves under its own name) may stay as it is.
            QList<Watched> firm;
            for (const Watched &f : m_writer.files) {
                if (f.role != Role::Loose && f.role != Role::MayVanish)
                    firm << f;
            }
            auto expectedAfter = [&](int rounds) {
                FolderState expected;
                const FolderState reference = m_refs.after(rounds);
                for (const Watched &f : firm)
                    expected.insert(f.name, reference.value(f.name));
                return expected;
            };
            if (matched == 1 && m_writer.repeatable) {
                // The killed round had landed: the same round again, as
                // the user would run the import again, brings nothing
                // twice.
                QString error;
                const bool ok = m_writer.perform(m_work, k, &error);
                if (!ok || stateOf(m_work, firm) != expectedAfter(k + 1)) {
                    *why = QStringLiteral("the killed round run again after it had landed changed the files (%1)")
                               .arg(ok ? QStringLiteral("something added twice") : error);
                    return WrongNext;
                }
                ++runAgain;
            }
            const int done = k + matched;
            QString error;
            const bool ok = m_writer.perform(m_work, done, &error);
            if ((!ok && m_writer.reportsFailure) || stateOf(m_work, firm) != expectedAfter(done + 1)) {
                *why = QStringLiteral("the next round from there did not write what it should (%1)")
                           .arg(ok ? QStringLiteral("different files") : error);
                return WrongNext;
            }
        }
        return None;
    }

private:
    const Writer &m_writer;
    QString m_template;
    QString m_work;
    QString m_log;
    ReferenceStates m_refs;
};

void addWriterRows()
{
    QTest::addColumn<QString>("name");
    const QString only = qEnvironmentVariable("KV_HARNESS_WRITER");
    for (const Writer &w : writers()) {
        if ((only.isEmpty() || only == w.name) && picked(w.name))
            QTest::addRow("%s", qPrintable(w.description)) << w.name;
    }
}

} // namespace

class HarnessKill : public QObject
{
    Q_OBJECT
private slots:
    void killedBetweenTwoPages_data() { addWriterRows(); }
    void killedBetweenTwoPages();
    void killedAtRandomMoments_data() { addWriterRows(); }
    void killedAtRandomMoments();
};

void HarnessKill::killedBetweenTwoPages()
{
    QFETCH(QString, name);
    const Writer &w = *writer(name);
    QTemporaryDir root;
    Round round(w, root.path());
    // The writer's first writes that cross a page boundary, each cut in
    // turn; a writer that makes none (small files) runs on untouched.
    constexpr int kCuts = 6;
    int cut = 0;
    QStringList faults;
    for (int skip = 0; skip < kCuts; ++skip) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KV_TORN_WRITE_SHIM));
        env.insert(QStringLiteral("KV_TORN_WRITE_DIR"), round.work() + u'/');
        env.insert(QStringLiteral("KV_TORN_WRITE_SKIP"), QString::number(skip));
        QProcess driver;
        QVERIFY2(round.start(driver, env), "the writer did not start");
        const bool died = driver.waitForFinished(1000);
        const Run run = round.stop(driver);
        QVERIFY2(run.failure.isEmpty(), run.failure.constData());
        if (!died)
            break; // no such write left: the rounds ran on
        ++cut;
        const int k = run.roundsStarted.isEmpty() ? 0 : run.roundsStarted.last();
        QString why;
        if (round.check(k, &why) != Round::None)
            faults << QStringLiteral("cut at page-crossing write %1 (round %2): %3").arg(skip + 1).arg(k).arg(why);
    }
    qInfo("%s: cut between two pages at %d writes, %d faults", qPrintable(name), cut, int(faults.size()));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void HarnessKill::killedAtRandomMoments()
{
    QFETCH(QString, name);
    const Writer &w = *writer(name);
    const int kills = setting("KV_HARNESS_KILLS", 12);
    const quint32 seed = quint32(setting("KV_HARNESS_SEED", int(QRandomGenerator::system()->bounded(1, 1 << 30))));
    QRandomGenerator random(seed);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Round round(w, root.path());

    // How long a round takes, so that the kills land inside rounds.
    QProcess calibration;
    QVERIFY2(round.start(calibration), "the writer did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Run warm = round.stop(calibration);
    QVERIFY2(warm.failure.isEmpty(), warm.failure.constData());
    const int roundsSeen = warm.roundsStarted.isEmpty() ? 1 : std::max(1, warm.roundsStarted.last());
    const qint64 windowUs = std::clamp<qint64>(300000 * 3 / roundsSeen, 200, 2000000);

    int counts[4] = {};
    int cutInRound = 0;
    QStringList firstFaults;
    for (int i = 0; i < kills; ++i) {
        QProcess driver;
        QVERIFY2(round.start(driver), "the writer did not start");
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(windowUs)));
        const Run run = round.stop(driver);
        QVERIFY2(run.failure.isEmpty(), run.failure.constData());
        const int k = run.roundsStarted.isEmpty() ? 0 : run.roundsStarted.last();
        cutInRound += !run.roundsStarted.isEmpty();
        QString why;
        const Round::Fault f = round.check(k, &why);
        ++counts[f];
        if (f != Round::None && firstFaults.size() < 6)
            firstFaults << QStringLiteral("kill %1 in round %2: %3").arg(i).arg(k).arg(why);
    }
    qInfo("%s: %d kills (%d inside a round, window %lld us, seed %u): %d torn, %d with leftovers, %d wrong next "
          "rounds (whole files left old %d times, new %d times; %d landed rounds run again)",
          qPrintable(name), kills, cutInRound, windowUs, seed, counts[Round::Torn], counts[Round::Leftover],
          counts[Round::WrongNext], round.leftOld, round.leftNew, round.runAgain);
    QVERIFY2(counts[Round::None] == kills, qPrintable(firstFaults.join(u'\n')));
}

QTEST_GUILESS_MAIN(HarnessKill)
#include "harness_kill.moc"
