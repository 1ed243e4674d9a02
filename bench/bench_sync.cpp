// The sync against a local radicale: the first sync of a schedule and an
// address book into an empty account beside the same number of PUTs sent
// by a plain loop of the same HTTP client, and a sync with nothing
// changed (one request per collection, a few milliseconds).
//
// Sizes: KV_BENCH_SYNC_DAYS (2,000) and KV_BENCH_SYNC_ADDRESSES (500);
// the full figure is 60,000 and 10,000 (radicale takes some 40 ms a PUT,
// so that run lasts about an hour).

#include "benchcheck.h"

#include "common/addressstore.h"
#include "common/davclient.h"
#include "common/davxml.h"
#include "common/icalendar.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/syncengine.h"
#include "common/syncstate.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/vcard.h"
#include "support/radicale.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace kv;

namespace {

int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

double peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int days = envInt("KV_BENCH_SYNC_DAYS", 2000);
    const int addresses = envInt("KV_BENCH_SYNC_ADDRESSES", 500);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/.config");
    qputenv("XDG_DATA_HOME", home.path().toUtf8() + "/.local/share");
    test::Radicale server(test::Radicale::Options{
        false,
        {{QStringLiteral("alice"), QStringLiteral("secret")}, {QStringLiteral("floor"), QStringLiteral("secret")}},
        false});
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // The data: one all-day event a day, and the address book.
    QTemporaryDir data;
    writeFileAtomic(
        data.filePath(QStringLiteral("KV.INI")),
        toCp932(QStringLiteral("ALARM=10\r\nGROUP1=家族\r\nSYNCURL=%1\r\nSYNCUSER=alice\r\n").arg(server.url())));
    {
        QByteArray bytes;
        for (int i = 0; i < days; ++i)
            bytes += ScheduleRecord::forDay(QDate(1990, 1, 1).addDays(i),
                                            QStringLiteral("会議と打合せ %1\r\n資料を準備する").arg(i))
                         .encode();
        writeFileAtomic(ScheduleFilePath(data.path()), bytes);
        QByteArray book;
        for (int i = 0; i < addresses; ++i) {
            AddressRecord r;
            r.name = QStringLiteral("山田太郎%1").arg(i);
            r.kana = QStringLiteral("ﾔﾏﾀﾞﾀﾛｳ");
            r.tel = QStringLiteral("03-1234-%1").arg(i, 4, 10, QLatin1Char('0'));
            r.address1 = QStringLiteral("東京都千代田区千代田1-1");
            r.groups = groupsText(1);
            book += r.toBytes();
        }
        writeFileAtomic(AddressStore(data.path()).filePath(), book);
    }
    Settings settings = ReadSettings(data.path());
    SyncConfig config = ReadSyncConfig(settings);
    config.account.password = QStringLiteral("secret");

    // The floor: the same bodies PUT one after another by the same client
    // into collections of their own.
    QList<QByteArray> calendars, cards;
    {
        const ScheduleSnapshot snap = ScheduleSnapshot::load(ScheduleFilePath(data.path()));
        ICalExportOptions opts;
        for (int n = 1; n <= snap.recordCount(); ++n)
            calendars.append(DayToCalendar(snap.date(n), snap.text(n), opts));
        const AddressSnapshot book = AddressStore(data.path()).ReadAll();
        for (int n = 1; n <= book.count(); ++n)
            cards.append(
                AddressToVCard(book.record(n), config.vcard, VCardVersion::V30, QStringLiteral("floor-%1").arg(n)));
    }
    DavAccount floorAccount = config.account;
    floorAccount.user = QStringLiteral("floor");
    DavClient client(floorAccount);
    const QUrl base(server.url() + QStringLiteral("floor/"));
    client.send({"MKCOL",
                 base.resolved(QUrl(QStringLiteral("floor-cal/"))),
                 mkcolBody(true, QStringLiteral("f")),
                 "application/xml",
                 {},
                 1 << 20});
    client.send({"MKCOL",
                 base.resolved(QUrl(QStringLiteral("floor-card/"))),
                 mkcolBody(false, QStringLiteral("f")),
                 "application/xml",
                 {},
                 1 << 20});
    bool floorOk = true;
    const double floor = bench::timeIt([&] {
        for (qsizetype i = 0; i < calendars.size(); ++i)
            floorOk &= client
                           .send({"PUT",
                                  base.resolved(QUrl(QStringLiteral("floor-cal/%1.ics").arg(i))),
                                  calendars[i],
                                  "text/calendar; charset=utf-8",
                                  {{"If-None-Match", "*"}},
                                  1 << 20})
                           .ok();
        for (qsizetype i = 0; i < cards.size(); ++i)
            floorOk &= client
                           .send({"PUT",
                                  base.resolved(QUrl(QStringLiteral("floor-card/%1.vcf").arg(i))),
                                  cards[i],
                                  "text/vcard; charset=utf-8",
                                  {{"If-None-Match", "*"}},
                                  1 << 20})
                           .ok();
    });

    SyncSummary first;
    const double sync = bench::timeIt([&] { first = SyncEngine(config).run(); });
    if (!first.ok() || !floorOk || first.remoteAdded != days + addresses) {
        std::fprintf(stderr, "sync failed: %s (floor %s)\n", qPrintable(first.message()), floorOk ? "ok" : "failed");
        return 1;
    }
    bench::Report report;
    char name[120];
    std::snprintf(name, sizeof name, "first sync, %d days + %d addresses", days, addresses);
    report.add(name, bench::Paired{sync, floor, sync / floor}, 3.0, "PUT loop");

    // Nothing changed: one request per collection.
    std::vector<double> times;
    int requests = 0;
    const double before = peakMegabytes();
    for (int r = 0; r < 9; ++r) {
        SyncSummary s;
        times.push_back(bench::timeIt([&] { s = SyncEngine(config).run(); }));
        requests = s.requests;
        if (!s.ok() || s.remoteAdded + s.remoteChanged + s.localAdded + s.localChanged > 0) {
            std::fprintf(stderr, "a sync with nothing changed did something: %s\n", qPrintable(s.message()));
            return 1;
        }
    }
    // The server's own share: the same two questions asked bare.
    std::vector<double> bare;
    {
        SyncState state;
        state.open(SyncEngine::statePath(config));
        const QUrl cal(state.meta(QStringLiteral("cal.url"))), card(state.meta(QStringLiteral("card.url")));
        const QString calToken = state.meta(QStringLiteral("cal.token")),
                      cardToken = state.meta(QStringLiteral("card.token"));
        state.close();
        for (int r = 0; r < 9; ++r)
            bare.push_back(bench::timeIt([&] {
                // A new client each time, as each sync has: a new connection.
                DavAccount up = config.account;
                up.basicUpFront = true;
                DavClient own(up);
                own.send({"REPORT", cal, syncCollectionBody(calToken), "application/xml", {{"Depth", "0"}}, 64 << 20});
                own.send(
                    {"REPORT", card, syncCollectionBody(cardToken), "application/xml", {{"Depth", "0"}}, 64 << 20});
            }));
    }
    report.add("sync with nothing changed",
               bench::Paired{bench::median(times), bench::median(bare), bench::median(times) / bench::median(bare)},
               3.0, "2 bare REPORTs");
    report.limit("sync with nothing changed, beyond the server's answers",
                 (bench::median(times) - bench::median(bare)) * 1e3, 50, "ms");
    report.limit("requests of a sync with nothing changed", requests, 2, "");
    std::printf("info peak memory %.1f MB after the first sync, %.1f MB after the unchanged ones\n", before,
                peakMegabytes());
    return report.exitCode();
}
