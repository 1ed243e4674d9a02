// One running copy per user, with real processes.
#include "platform/singleinstance.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace kv;

namespace {

// Checks the one-copy-per-user rule with real processes: each simulated copy is a helper program
// that prints what it became ("first", "first, alone", "not first") and, while it runs, each
// activation it receives. The tests start helpers with startHelper and then synchronise on their
// output with waitForLine or on their exit. Each test that starts processes takes a fresh key from
// uniqueKey, so copies of one test never meet those of another. A peer must be started only after
// the running copy has printed its line; only the test that races six copies leaves that out.
const QString kHelper = QStringLiteral(KV_SINGLEINSTANCE_HELPER);

// Returns without waiting for the process to start. With a prefix, its first entry becomes the
// program and the helper moves into the arguments: {setpriv, --reuid=65534} runs setpriv
// --reuid=65534 helper args. QProcess kills its process when destroyed, so a failed check leaves
// no helper running.
std::unique_ptr<QProcess> startHelper(const QStringList &args, const QString &program = kHelper,
                                      const QStringList &prefix = {})
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::SeparateChannels);
    if (prefix.isEmpty()) {
        p->start(program, args);
    } else {
        p->start(prefix.first(), prefix.mid(1) + QStringList{program} + args);
    }
    return p;
}

// Waits until the process has printed line (or ended).
bool waitForLine(QProcess &p, const QByteArray &line, int timeoutMs = 5000)
{
    // Output read here is gone for later calls, so a second wait for "activated" needs a newly
    // printed line.
    QByteArray seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        seen += p.readAllStandardOutput();
        if (seen.split('\n').contains(line))
            return true;
        // The last output may arrive between the read above and the exit, so it is read once more
        // before giving up.
        if (p.state() == QProcess::NotRunning) {
            seen += p.readAllStandardOutput();
            return seen.split('\n').contains(line);
        }
        // No event loop runs here; this wait is what lets QProcess notice output and exit.
        p.waitForReadyRead(50);
    }
    return false;
}

QString uniqueKey()
{
    return QStringLiteral("kvtest-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate());
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyActivatesFirstAndEnds();
    void killedFirstCopyLeavesNothingStale();
    void copiesStartedTogetherLeaveExactlyOneFirst();
    void nameFollowsUser();
    void otherUsersCannotStopOrWakeUs();
};

void TestSingleInstance::secondCopyActivatesFirstAndEnds()
{
    const QString key = uniqueKey();
    auto first = startHelper({key});
    QVERIFY(waitForLine(*first, "first"));

    // The second round shows that the first copy still answers after it has served one request.
    for (int round = 0; round < 2; ++round) {
        auto second = startHelper({key});
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitCode(), 3);
        QCOMPARE(second->readAllStandardOutput(), QByteArray("not first\n"));
        QVERIFY(waitForLine(*first, "activated"));
    }
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void TestSingleInstance::killedFirstCopyLeavesNothingStale()
{
    const QString key = uniqueKey();
    auto first = startHelper({key});
    QVERIFY(waitForLine(*first, "first"));
    first->kill(); // SIGKILL: no clean-up runs
    QVERIFY(first->waitForFinished(5000));

    auto next = startHelper({key});
    QVERIFY(waitForLine(*next, "first"));
    // The third copy proves that next really holds the name and can be reached, not merely that it
    // printed "first".
    auto third = startHelper({key});
    QVERIFY(third->waitForFinished(5000));
    QCOMPARE(third->exitCode(), 3);
    QVERIFY(waitForLine(*next, "activated"));
    next->kill();
    next->waitForFinished();
}

void TestSingleInstance::copiesStartedTogetherLeaveExactlyOneFirst()
{
    const QString key = uniqueKey();
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < 6; ++i)
        copies.push_back(startHelper({key}));
    // The later copies end by themselves; the first stays up.
    auto running = [&] {
        return std::count_if(copies.begin(), copies.end(),
                             [](const auto &p) { return p->state() != QProcess::NotRunning; });
    };
    // A process still starting counts as running, so the count falls from 6 to 1. Two winners
    // would hold it at 2 until the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 5000);
    for (auto &p : copies) {
        if (p->state() == QProcess::NotRunning) {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 3);
        } else {
            QVERIFY(waitForLine(*p, "first"));
            p->kill();
            p->waitForFinished();
        }
    }
}

void TestSingleInstance::nameFollowsUser()
{
    SingleInstance kivora(QStringLiteral("kivora"));
    QCOMPARE(kivora.serverName(), QStringLiteral("kivora-%1").arg(::getuid()));
}

void TestSingleInstance::otherUsersCannotStopOrWakeUs()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::getuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run a peer as another user");
    // Clearing the groups keeps the peer from inheriting root's supplementary groups.
    const QStringList asNobody
        = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    // The other user runs a copy of the helper from a directory they can
    // read.
    QTemporaryDir dir;
    // QTemporaryDir makes its directory for the owner alone; others need the execute bit to reach
    // the helper inside.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther));
    const QString helper = dir.filePath(QStringLiteral("helper"));
    QVERIFY(QFile::copy(kHelper, helper));
    QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString key = uniqueKey();
    // Spelled out with our uid, so that the peer aims at our name and not at one ending in its own
    // uid.
    const QString ourName = key + QLatin1Char('-') + QString::number(::getuid());

    // Another user holds our name: we still start, alone, and send them
    // nothing.
    auto squatter = startHelper({QStringLiteral("--listen"), ourName}, helper, asNobody);
    QVERIFY(waitForLine(*squatter, "listening"));
    auto ours = startHelper({key});
    QVERIFY(waitForLine(*ours, "first, alone"));
    QVERIFY(!waitForLine(*squatter, "request", 300));
    ours->kill();
    ours->waitForFinished();
    squatter->kill();
    squatter->waitForFinished();

    // Another user's request does not bring our window forward.
    auto first = startHelper({key});
    QVERIFY(waitForLine(*first, "first"));
    auto intruder = startHelper({QStringLiteral("--send"), ourName}, helper, asNobody);
    QVERIFY(intruder->waitForFinished(5000));
    QVERIFY(!waitForLine(*first, "activated", 500));
    // Ours still does.
    auto mine = startHelper({QStringLiteral("--send"), ourName});
    // The same request from our own user shows that the sender's user decides, not the form of the
    // request.
    QVERIFY(mine->waitForFinished(5000));
    QVERIFY(waitForLine(*first, "activated"));
    first->kill();
    first->waitForFinished();
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
