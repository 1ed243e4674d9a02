// The sync against a local radicale: the first sync of a schedule and an
// address book into an empty account beside the same number of PUTs sent
// by a plain loop of the same HTTP client, a sync with nothing changed
// (one request per collection, a few milliseconds), and the peak memory of
// a sync at a tenth of the size and at the full size, with nothing changed
// and with the same few days and entries changed: it must not grow with
// the collections.
//
// Usage: bench_sync [DAYS [ADDRESSES]]; the full size, 60,000 days and
// 10,000 addresses, is the default (KV_BENCH_SYNC_DAYS and
// KV_BENCH_SYNC_ADDRESSES say it too). The server is radicale started by
// tests/support/radicale_fast.py on tmpfs, which keeps a PUT as cheap at the
// 60,000th item as at the first; the full run takes some minutes.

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
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace kv;

namespace {

int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

// The processor time this process has used, user and system.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray want = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The benchmark's data directory: KV.INI for the account, one all-day
// event a day from 1990 on and the address book.
void writeData(const QString &dir, const QString &url, const QString &user, int days, int addresses)
{
    writeFileAtomic(QDir(dir).filePath(QStringLiteral("KV.INI")),
                    toCp932(QStringLiteral("ALARM=10\r\nGROUP1=家族\r\nSYNCURL=%1\r\nSYNCUSER=%2\r\n").arg(url, user)));
    QByteArray bytes;
    for (int i = 0; i < days; ++i)
        bytes += ScheduleRecord::forDay(QDate(1990, 1, 1).addDays(i),
                                        QStringLiteral("会議と打合せ %1\r\n資料を準備する").arg(i))
                     .encode();
    writeFileAtomic(ScheduleFilePath(dir), bytes);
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
    writeFileAtomic(AddressStore(dir).filePath(), book);
}

SyncConfig configOf(const QString &dir, const QString &password)
{
    SyncConfig config = ReadSyncConfig(ReadSettings(dir));
    config.account.password = password;
    config.account.timeoutMs = 600000;
    return config;
}

// Changes the text of `count` days spread over the schedule and the
// telephone number of `count` entries, as a user would between syncs.
bool changeSome(const QString &dir, int count, int round)
{
    const QString path = ScheduleFilePath(dir);
    for (int k = 0; k < count; ++k) {
        const ScheduleSnapshot snap = ScheduleSnapshot::load(path);
        const int n = 1 + int(qint64(snap.recordCount() - 1) * k / std::max(1, count - 1));
        if (!WriteDayAt(path, n, snap.date(n), QStringLiteral("変更 %1 の %2").arg(round).arg(k),
                        AppendWhen::TextNotEmpty)
                 .ok())
            return false;
    }
    AddressStore store(dir);
    QByteArray book = readWholeFile(store.filePath()).value_or(QByteArray());
    const qsizetype size = AddressRecord().toBytes().size();
    const qsizetype entries = book.size() / size;
    for (int k = 0; k < count && entries > 0; ++k) {
        const qsizetype i = entries * k / count;
        AddressRecord r = AddressRecord::fromBytes(book.mid(i * size, size));
        r.tel = QStringLiteral("090-%1-%2").arg(round, 4, 10, QLatin1Char('0')).arg(k, 4, 10, QLatin1Char('0'));
        book.replace(i * size, size, r.toBytes());
    }
    return writeFileAtomic(store.filePath(), book);
}

// Run as a child of the benchmark: one sync of DIR, then the memory it
// took, "peak <MB above the start> <requests> <changes>".
int memoryChild(const QString &dir, const QString &password)
{
    const SyncConfig config = configOf(dir, password);
    const double start = statusMegabytes("VmRSS");
    const SyncSummary s = SyncEngine(config).run();
    if (!s.ok()) {
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(s.message()));
        return 1;
    }
    std::printf("peak %.2f %d %d\n", statusMegabytes("VmHWM") - start, s.requests,
                s.remoteAdded + s.remoteChanged + s.localAdded + s.localChanged);
    return 0;
}

struct ChildRun
{
    double megabytes = -1;
    int requests = 0;
    int changes = 0;
};

ChildRun runChild(const QString &dir, const QString &password)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), dir, password});
    ChildRun out;
    if (!p.waitForFinished(1800000) || p.exitCode() != 0)
        return out;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() == 4 && f[0] == "peak") {
        out.megabytes = f[1].toDouble();
        out.requests = f[2].toInt();
        out.changes = f[3].toInt();
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--memory-child"))
        return memoryChild(args[2], args[3]);
    int days = envInt("KV_BENCH_SYNC_DAYS", 60000);
    int addresses = envInt("KV_BENCH_SYNC_ADDRESSES", 10000);
    if (args.size() > 1)
        days = args[1].toInt();
    if (args.size() > 2)
        addresses = args[2].toInt();
    if (days < 10 || addresses < 10) {
        std::fprintf(stderr, "usage: bench_sync [DAYS [ADDRESSES]] (at least 10 of each)\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/.config");
    qputenv("XDG_DATA_HOME", home.path().toUtf8() + "/.local/share");
    test::Radicale::Options options;
    options.users = {{QStringLiteral("alice"), QStringLiteral("secret")},
                     {QStringLiteral("floor"), QStringLiteral("secret")},
                     {QStringLiteral("small"), QStringLiteral("secret")}};
    options.bcrypt = false;
    options.fast = true;
    test::Radicale server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString password = QStringLiteral("secret");

    QTemporaryDir data;
    writeData(data.path(), server.url(), QStringLiteral("alice"), days, addresses);
    SyncConfig config = configOf(data.path(), password);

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

    // Nothing changed: one request per collection. The server's own share
    // is the same two questions asked bare, in the same round, so that
    // each difference is taken at one moment of the machine's load.
    // The tokens as the last sync left them: an older one would make the
    // server work out the changes since then.
    QUrl cal, card;
    QString calToken, cardToken;
    const auto readTokens = [&] {
        SyncState tokens;
        tokens.open(SyncEngine::statePath(config));
        cal = QUrl(tokens.meta(QStringLiteral("cal.url")));
        card = QUrl(tokens.meta(QStringLiteral("card.url")));
        calToken = tokens.meta(QStringLiteral("cal.token"));
        cardToken = tokens.meta(QStringLiteral("card.token"));
        tokens.close();
    };
    const auto askBare = [&] {
        // A new client each time, as each sync has: a new connection.
        DavAccount up = config.account;
        up.basicUpFront = true;
        DavClient own(up);
        own.send({"REPORT", cal, syncCollectionBody(calToken), "application/xml", {{"Depth", "0"}}, 64 << 20});
        own.send({"REPORT", card, syncCollectionBody(cardToken), "application/xml", {{"Depth", "0"}}, 64 << 20});
    };
    std::vector<double> times, bare, beyond;
    int requests = 0;
    const double before = peakMegabytes();
    // The sync's own work, apart from the server's time (radicale is a
    // process of its own): its processor time.
    std::vector<double> cpu;
    for (int r = 0; r < bench::kMinPairs; ++r) {
        SyncSummary s;
        const bool syncFirst = r % 2 == 0;
        double b = 0;
        readTokens();
        if (!syncFirst)
            b = bench::timeIt(askBare);
        const double cpuBefore = cpuSeconds();
        times.push_back(bench::timeIt([&] { s = SyncEngine(config).run(); }));
        cpu.push_back(cpuSeconds() - cpuBefore);
        if (syncFirst) {
            readTokens();
            b = bench::timeIt(askBare);
        }
        bare.push_back(b);
        beyond.push_back(times.back() - b);
        requests = s.requests;
        if (!s.ok() || s.remoteAdded + s.remoteChanged + s.localAdded + s.localChanged > 0) {
            std::fprintf(stderr, "a sync with nothing changed did something: %s\n", qPrintable(s.message()));
            return 1;
        }
    }
    report.add("sync with nothing changed",
               bench::Paired{bench::median(times), bench::median(bare), bench::median(times) / bench::median(bare)},
               3.0, "2 bare REPORTs");
    std::printf("info sync with nothing changed: %.1f ms in all, of which the server's two answers %.1f ms\n",
                bench::median(times) * 1e3, bench::median(bare) * 1e3);
    report.limit("sync with nothing changed, beyond the server's answers", bench::median(beyond) * 1e3, 50, "ms");
    report.limit("processor time of a sync with nothing changed", bench::median(cpu) * 1e3, 50, "ms");
    report.limit("requests of a sync with nothing changed", requests, 2, "");
    std::printf("info peak memory %.1f MB after the first sync, %.1f MB after the unchanged ones\n", before,
                peakMegabytes());

    // Memory, each sync in a process of its own: a tenth of the size
    // beside the full size, with nothing changed and with the same number
    // of days and entries changed here.
    constexpr int kChanged = 50;
    QTemporaryDir small;
    writeData(small.path(), server.url(), QStringLiteral("small"), days / 10, addresses / 10);
    // Its first sync, and one more that hears the first one's writes back,
    // as the full size's unchanged syncs above did.
    for (int r = 0; r < 2; ++r) {
        const SyncSummary settle = SyncEngine(configOf(small.path(), password)).run();
        if (!settle.ok()) {
            std::fprintf(stderr, "sync of the small account failed: %s\n", qPrintable(settle.message()));
            return 1;
        }
    }
    ChildRun idle[2], changed[2];
    const QString dirs[2] = {small.path(), data.path()};
    for (int i = 0; i < 2; ++i) {
        idle[i] = runChild(dirs[i], password);
        if (!changeSome(dirs[i], kChanged, i + 1)) {
            std::fprintf(stderr, "the benchmark could not change its data\n");
            return 1;
        }
        changed[i] = runChild(dirs[i], password);
        if (idle[i].megabytes < 0 || changed[i].megabytes < 0 || idle[i].changes != 0
            || changed[i].changes < kChanged) {
            std::fprintf(stderr, "a sync of the memory runs failed (%d, %d changes)\n", idle[i].changes,
                         changed[i].changes);
            return 1;
        }
    }
    std::printf("info sync memory above start: nothing changed %.1f MB (%d days) / %.1f MB (%d days); "
                "%d days + %d entries changed %.1f MB / %.1f MB\n",
                idle[0].megabytes, days / 10, idle[1].megabytes, days, kChanged, kChanged, changed[0].megabytes,
                changed[1].megabytes);
    // Ten times the collection may cost a few MB (allocator, the
    // listing's larger numbers); not ten times the memory.
    report.limit("sync memory with nothing changed, full size beyond a tenth", idle[1].megabytes - idle[0].megabytes, 4,
                 "MB");
    report.limit("sync memory with 50 + 50 changed, full size beyond a tenth",
                 changed[1].megabytes - changed[0].megabytes, 4, "MB");
    report.limit("requests of a sync with nothing changed, full size", idle[1].requests, 2, "");
    return report.exitCode();
}
