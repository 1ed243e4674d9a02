// The sync through a real front server: Debian's apache2 as a reverse
// proxy in front of radicale, asking for HTTP Digest authentication, and
// a second one that also refuses collection sync, so that the sync lists
// the collections by PROPFIND.

#include "support/apache.h"
#include "support/radicale.h"
#include "synctest.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

const QList<std::pair<QString, QString>> kUsers = {{QStringLiteral("alice"), QStringLiteral("pw-alice")},
                                                   {QStringLiteral("bob"), QStringLiteral("pw-bob")},
                                                   {QStringLiteral("carol"), QStringLiteral("pw-carol")}};

Radicale::Options backendOptions()
{
    Radicale::Options o;
    o.remoteUser = true;
    return o;
}

// The lines of the access log since `from` that start with `prefix`.
QStringList matching(const QStringList &log, qsizetype from, const QString &prefix)
{
    QStringList out;
    for (qsizetype i = from; i < log.size(); ++i)
        if (log[i].startsWith(prefix))
            out.append(log[i]);
    return out;
}

} // namespace

class TestSyncProxy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    Radicale m_backend{backendOptions()};
    std::unique_ptr<Apache> m_digest, m_plainDav;

private slots:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8() + "/.config");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8() + "/.local/share");
        qputenv("XDG_CACHE_HOME", m_home.path().toUtf8() + "/.cache");
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
        m_digest = std::make_unique<Apache>(Apache::Options{m_backend.url(), kUsers, false});
        QVERIFY2(m_digest->start(&error), qPrintable(error));
        m_plainDav = std::make_unique<Apache>(Apache::Options{m_backend.url(), kUsers, true});
        QVERIFY2(m_plainDav->start(&error), qPrintable(error));
    }

    void aSyncThroughDigestAuthenticationGoesBothWays()
    {
        SyncSide a(m_digest->url(), QStringLiteral("alice"), QStringLiteral("pw-alice"));
        SyncSide b(m_digest->url(), QStringLiteral("alice"), QStringLiteral("pw-alice"));
        const QDate d(2026, 7, 14);
        QVERIFY(a.writeDay(d, QStringLiteral("歯医者\r\n*10:00 打合せ")));
        QVERIFY(a.addresses().AppendRecord(
            entry(QStringLiteral("田中一郎"), QStringLiteral("ﾀﾅｶｲﾁﾛｳ"), QStringLiteral("03-1111-2222"))));
        const qsizetype before = m_digest->requests().size();
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message() + m_digest->log()));
        QCOMPARE(s.remoteAdded, 3);
        // The server asked for Digest and had it: refusals, then answers,
        // and never a Basic header (apache would refuse it with 401 too).
        const QStringList log = m_digest->requests();
        QVERIFY(!matching(log, before, QStringLiteral("PUT ")).isEmpty());
        QVERIFY(!matching(log, before, QStringLiteral("PROPFIND ")).filter(QStringLiteral(" 401")).isEmpty());
        for (const QString &put : matching(log, before, QStringLiteral("PUT ")).filter(QStringLiteral(" 201")))
            QVERIFY2(put.contains(QStringLiteral("/alice/")), qPrintable(put));

        s = b.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(b.day(d), QStringLiteral("歯医者\r\n*10:00 打合せ"));
        QCOMPARE(b.names(), QStringList{QStringLiteral("田中一郎")});

        // Back from B, and a sync with nothing changed asks one question
        // per collection.
        QVERIFY(b.writeDay(d, QStringLiteral("歯医者（予約変更）")));
        QVERIFY(b.sync().ok());
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.day(d), QStringLiteral("歯医者（予約変更）"));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.requests, 2);
    }

    void aWrongPasswordIsRefusedWithAClearMessageAndNothingChanges()
    {
        SyncSide a(m_digest->url(), QStringLiteral("bob"), QStringLiteral("not-bobs"));
        QVERIFY(a.writeDay(QDate(2026, 8, 1), QStringLiteral("会議")));
        const QByteArray before = readWholeFile(a.schedule()).value_or(QByteArray());
        const SyncSummary s = a.sync();
        QVERIFY(!s.ok());
        QVERIFY2(s.error.contains(QStringLiteral("パスワード")) && s.error.contains(QStringLiteral("401")),
                 qPrintable(s.error));
        QCOMPARE(readWholeFile(a.schedule()).value_or(QByteArray()), before);
        QVERIFY(!QFile::exists(SyncEngine::statePath(a.config())) || s.remoteAdded == 0);
        // Nothing reached the server under that name.
        QVERIFY(matching(m_digest->requests(), 0, QStringLiteral("PUT /bob/")).isEmpty());
    }

    void withoutCollectionSyncTheCollectionsAreListedByPropfind()
    {
        const QString user = QStringLiteral("carol");
        SyncSide a(m_plainDav->url(), user, QStringLiteral("pw-carol"));
        SyncSide b(m_plainDav->url(), user, QStringLiteral("pw-carol"));
        const QDate kept(2026, 9, 1), changed(2026, 9, 2), removed(2026, 9, 3);
        QVERIFY(a.writeDay(kept, QStringLiteral("残る予定")));
        QVERIFY(a.writeDay(changed, QStringLiteral("変わる予定")));
        QVERIFY(a.writeDay(removed, QStringLiteral("消える予定")));
        QVERIFY(a.addresses().AppendRecord(
            entry(QStringLiteral("佐藤花子"), QStringLiteral("ｻﾄｳﾊﾅｺ"), QStringLiteral("06-3333-4444"))));
        qsizetype mark = m_plainDav->requests().size();
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message() + m_plainDav->log()));
        QCOMPARE(s.remoteAdded, 4);
        QStringList log = m_plainDav->requests();
        // Collection sync was asked for once per collection and refused;
        // the listing came from PROPFIND.
        QCOMPARE(matching(log, mark, QStringLiteral("REPORT ")).filter(QStringLiteral(" 0 403")).size(), 2);
        QVERIFY(!matching(log, mark, QStringLiteral("PROPFIND /carol/kivora-schedule/ 1 207")).isEmpty());
        QVERIFY(!matching(log, mark, QStringLiteral("PROPFIND /carol/kivora-addresses/ 1 207")).isEmpty());

        s = b.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(b.day(kept), QStringLiteral("残る予定"));
        QCOMPARE(b.day(removed), QStringLiteral("消える予定"));
        QCOMPARE(b.names(), QStringList{QStringLiteral("佐藤花子")});

        // A change and a removal made elsewhere are found by comparing the
        // listing's ETags and members with what was synced.
        QVERIFY(b.writeDay(changed, QStringLiteral("変わった予定")));
        QVERIFY(b.writeDay(removed, QString()));
        s = b.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteChanged, 1);
        QCOMPARE(s.remoteDeleted, 1);
        mark = m_plainDav->requests().size();
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.day(kept), QStringLiteral("残る予定"));
        QCOMPARE(a.day(changed), QStringLiteral("変わった予定"));
        QCOMPARE(a.day(removed), QString());
        QCOMPARE(s.localChanged + s.localDeleted, 2);

        // Nothing changed: one PROPFIND per collection, no more refused
        // REPORTs.
        mark = m_plainDav->requests().size();
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.requests, 2);
        QCOMPARE(s.localAdded + s.localChanged + s.localDeleted + s.remoteAdded + s.remoteChanged, 0);
        log = m_plainDav->requests();
        QVERIFY(matching(log, mark, QStringLiteral("REPORT ")).isEmpty());
        QCOMPARE(matching(log, mark, QStringLiteral("PROPFIND ")).filter(QStringLiteral(" 1 207")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSyncProxy)
#include "test_syncproxy.moc"
