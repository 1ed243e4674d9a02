// `kivora --sync` killed at random moments: the files and the sync's state
// stay consistent, and once a sync runs to its end both machines hold
// every change exactly once. KIVORA_SYNC_KILLS sets how many kills (20 by
// default; a run of 200 outlasts QtTest's five minutes: give it
// QTEST_FUNCTION_TIMEOUT=3000000).

#include "support/kivoracopy.h"
#include "support/radicale.h"
#include "synctest.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace kv;
using namespace kv::test;

// A and B are two machines on one account. Only A's syncs are killed; B's run to their end each
// round. The two sides never edit the same day or name within a round, so the expected result is
// simply the union of their edits. That union is kept in maps beside the real files, and both
// machines and the server are compared with it at the end.
class TestSyncKill : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    Radicale m_server{Radicale::Options{false, {{QStringLiteral("alice"), QStringLiteral("secret")}}, false}};

    // kivora --sync in the side's program directory (portable mode: the
    // executable copied in beside its KV.INI).
    QProcess *startSync(const SyncSide &side)
    {
        // The caller owns the process, and both callers put it in a unique_ptr. It is returned
        // right after start(), so it may not be running yet.
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kSyncPasswordVariable), QStringLiteral("secret"));
        // HOME and the XDG directories point into a temporary directory, so files looked up
        // through them are not the user's own.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(side.dir() + QStringLiteral("/kivora"), {QStringLiteral("--sync")});
        return p;
    }

    bool syncToEnd(const SyncSide &side, QString *out)
    {
        // A timeout, a crash and a non-zero exit code all count as failure. The output is
        // collected in each case, so the caller can show it. After a timeout the QProcess
        // destructor kills the child, so it does not outlive this call.
        std::unique_ptr<QProcess> p(startSync(side));
        const bool done = p->waitForFinished(240000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        *out = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
        return done;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // When this fails, QtTest skips the test function, so it never runs without a server.
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void killsAtRandomMomentsNeitherDoubleNorLoseAnything()
    {
        // Text that is not a number reads as 0. No round is run then, and the check on the number
        // of kills below fails.
        const int kills
            = qEnvironmentVariableIsSet("KIVORA_SYNC_KILLS") ? qEnvironmentVariableIntValue("KIVORA_SYNC_KILLS") : 20;
        SyncSide a(m_server.url(), QStringLiteral("alice"), QStringLiteral("secret"));
        SyncSide b(m_server.url(), QStringLiteral("alice"), QStringLiteral("secret"));
        for (const SyncSide *s : {&a, &b})
            QVERIFY(
                kv::test::copyKivora(QStringLiteral(KV_PROGRAM_DIR "/kivora"), s->dir() + QStringLiteral("/kivora")));

        // An edit is entered here only after the write to the machine's own files succeeded.
        QMap<QDate, QString> days; // what every machine must end with
        QMap<QString, QString> entries; // name -> telephone
        auto addDays = [&](const SyncSide &side, int from, int count, const QString &tag) {
            for (int i = from; i < from + count; ++i) {
                const QDate d = QDate(2026, 1, 1).addDays(i);
                // Day 30 with tag A gives "Aの予定 30" and, as 30 % 24 is 6, the line "*06:15 用事".
                const QString text
                    = QStringLiteral("%1の予定 %2\r\n*%3:15 用事").arg(tag).arg(i).arg(i % 24, 2, 10, QLatin1Char('0'));
                QVERIFY(side.writeDay(d, text));
                days[d] = text;
            }
        };
        auto addEntry = [&](const SyncSide &side, const QString &name, const QString &tel) {
            QVERIFY(side.addresses().AppendRecord(entry(name, QStringLiteral("ｱ"), tel)));
            entries[name] = tel;
        };
        // The offsets keep the sides apart: A starts at 0, B at 100, and the rounds add A's days
        // from 30 and B's from 1000. From round 35 on A reaches B's days at 100, which it already
        // received in the first sync, so it changes them like days of its own.
        addDays(a, 0, 30, QStringLiteral("A"));
        addDays(b, 100, 15, QStringLiteral("B"));
        for (int i = 0; i < 25; ++i)
            addEntry(a, QStringLiteral("甲%1").arg(i), QStringLiteral("03-%1").arg(i));
        for (int i = 0; i < 10; ++i)
            addEntry(b, QStringLiteral("乙%1").arg(i), QStringLiteral("06-%1").arg(i));
        QString out;
        // B goes first, so A's sync both uploads its own data and receives B's.
        QVERIFY2(syncToEnd(b, &out), qPrintable(out));
        QVERIFY2(syncToEnd(a, &out), qPrintable(out));

        // The seed is fixed, but the span it is applied to is measured anew each round, so the
        // moments of the kills differ between runs.
        QRandomGenerator rng(20261231);
        int killed = 0;
        for (int round = 0; round < kills; ++round) {
            // Work for the next sync on both sides.
            addDays(a, 30 + 2 * round, 2, QStringLiteral("A"));
            {
                // A day written again and again: its earlier versions went
                // to the server by syncs that may have been cut off.
                const QDate d = QDate(2026, 1, 1).addDays(round % 7);
                // The round's number makes each version different, so a stale one left behind by a
                // cut-off sync fails the final comparison.
                const QString text = QStringLiteral("A改 %1").arg(round);
                QVERIFY(a.writeDay(d, text));
                days[d] = text;
            }
            addEntry(a, QStringLiteral("甲新%1").arg(round), QStringLiteral("011-%1").arg(round));
            {
                const QString name = QStringLiteral("甲%1").arg(round % 25);
                // Record numbers start at 1 while the list from entries() starts at 0, hence the n
                // - 1 below.
                const int n = a.find(name);
                QVERIFY(n > 0);
                AddressRecord r = a.entries()[n - 1];
                r.tel = QStringLiteral("050-%1").arg(round);
                QVERIFY(a.addresses().ReplaceRecord(n, r));
                entries[name] = r.tel;
            }
            // Round 2 deletes what round 0 added, round 5 what round 3 added. Two syncs of A lie
            // between, and either may have been cut off with the entry half handled.
            if (round % 3 == 2) {
                const QString gone = QStringLiteral("甲新%1").arg(round - 2);
                const int n = a.find(gone);
                QVERIFY(n > 0);
                QVERIFY(a.addresses().DeleteRecord(n));
                entries.remove(gone);
            }
            addDays(b, 1000 + round, 1, QStringLiteral("B"));
            addEntry(b, QStringLiteral("乙新%1").arg(round), QStringLiteral("022-%1").arg(round));
            // B's sync of the same round's work tells how long A's takes on
            // this machine now (about a third of A's): the kill falls anywhere
            // in A's, or after it.
            QElapsedTimer took;
            took.start();
            QVERIFY2(syncToEnd(b, &out), qPrintable(out));
            // If B took 500 ms, the span is 1500 and the wait below is 0 to 1499 ms. The floor of
            // 100 keeps the range from being empty.
            const quint32 span = quint32(std::max<qint64>(100, took.elapsed() * 3));

            std::unique_ptr<QProcess> p(startSync(a));
            QVERIFY(p->waitForStarted());
            // A sync that ends within the wait is not counted as killed. SIGKILL cannot be caught,
            // so the process gets no chance to finish a write or tidy up.
            if (!p->waitForFinished(int(rng.bounded(span)))) {
                ::kill(pid_t(p->processId()), SIGKILL);
                ++killed;
            }
            // The killed process must be gone before the next round writes to the same files.
            p->waitForFinished(60000);
        }
        qInfo("%d of %d syncs were killed before their end", killed, kills);
        // Without one real kill the checks below would prove nothing about interrupted syncs.
        QVERIFY(killed > 0);

        // A first completes what its last sync left undone, B then receives it, and A runs again
        // to take whatever B sent.
        for (const SyncSide *s : {&a, &b, &a}) {
            QElapsedTimer t;
            t.start();
            QVERIFY2(syncToEnd(*s, &out), qPrintable(out));
            qInfo("a sync to its end: %lld ms: %s", qint64(t.elapsed()), qPrintable(out.simplified()));
            // "競合" reports a conflict. As the sides' edits do not compete, one here would point to
            // a sync taking its own interrupted upload for somebody else's change.
            QVERIFY2(!out.contains(QStringLiteral("競合")), qPrintable(out));
        }
        for (const SyncSide *s : {&a, &b}) {
            for (auto it = days.begin(); it != days.end(); ++it)
                QCOMPARE(s->day(it.key()), it.value());
            QMap<QString, QString> got;
            for (const AddressRecord &r : s->entries()) {
                QVERIFY2(!got.contains(r.name), qPrintable(r.name + QStringLiteral(" twice in ") + s->dir()));
                got[r.name] = r.tel;
            }
            // The first loop finds wrong numbers and entries that should not exist, such as a
            // deleted one that came back, shown with an empty "want". The second finds lost ones.
            QStringList diff;
            for (auto it = got.begin(); it != got.end(); ++it)
                if (entries.value(it.key()) != it.value())
                    diff << it.key() + QLatin1Char('=') + it.value() + QStringLiteral(" (want ")
                                + entries.value(it.key()) + QLatin1Char(')');
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (!got.contains(it.key()))
                    diff << it.key() + QStringLiteral(" missing");
            QVERIFY2(diff.isEmpty(), qPrintable(s->dir() + QLatin1Char(' ') + diff.join(QStringLiteral(", "))));
        }
        // Each entry once on the server too.
        const Phone phone(m_server.url(), QStringLiteral("alice"), QStringLiteral("secret"));
        // One card per line. Without trimmed() the final line end would add an empty element to
        // the count.
        const QList<QByteArray> cards
            = phone.run(QStringLiteral("list"), QStringLiteral("/alice/kivora-addresses/")).trimmed().split('\n');
        QCOMPARE(cards.size(), entries.size());
        // And a last sync has nothing left to do.
        QVERIFY(syncToEnd(a, &out));
        QVERIFY2(out.contains(QStringLiteral("追加 0・変更 0・削除 0、サーバー: 追加 0・変更 0・削除 0")),
                 qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestSyncKill)
#include "test_synckill.moc"
