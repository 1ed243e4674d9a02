#include "common/syncengine.h"

#include "common/addressstore.h"
#include "common/davxml.h"
#include "common/filelock.h"
#include "common/icalendar.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/syncstate.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kv {

namespace {

// The members of a 207 answer; otherwise nullopt, with why in error.
std::optional<DavMultistatus> multistatusOf(const DavReply &reply, const QUrl &url, QString *error)
{
    if (reply.status != 207) {
        *error = reply.error.isEmpty() ? DavClient::statusMessage(reply.status, url) : reply.error;
        return std::nullopt;
    }
    return parseMultistatus(reply.body, error);
}

constexpr qint64 kListingLimit = 64ll << 20; // a listing of about 200,000 items
constexpr qint64 kItemsLimit = 32ll << 20; // one multiget answer
constexpr qint64 kSmallLimit = 1 << 20;
constexpr int kBatch = 100;
// Marks an event from elsewhere whose lines did not all fit its day.
const QByteArray kPartial = QByteArrayLiteral("partial");
constexpr char kOverflowFile[] = "KVSYNC.TXT";
const QString kConflictMark = QStringLiteral("【競合】");
const QString kConflictName = QStringLiteral("（競合）");

QString prop(QLatin1StringView ns, const char *local)
{
    return davName(ns, QLatin1String(local));
}

// The path of an href, decoded, as items are known by.
QString hrefKey(const QUrl &base, const QString &href)
{
    return base.resolved(QUrl(href)).path(QUrl::FullyDecoded);
}

QUrl urlOfKey(const QUrl &base, const QString &key)
{
    QUrl u = base;
    u.setPath(key, QUrl::DecodedMode);
    u.setQuery(QString());
    u.setFragment(QString());
    return u;
}

// A server's UID never names a file here; in an href it keeps only safe
// characters, else it is replaced by its hash.
QString hrefName(const QString &uid, const char *suffix)
{
    static const QString safe = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.@");
    bool ok = !uid.isEmpty() && uid.size() <= 120;
    for (QChar c : uid)
        ok = ok && safe.contains(c);
    const QString name
        = ok ? uid : QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return name + QLatin1String(suffix);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// The decoded path of a collection with one "/" at its end: its members'
// keys start with it.
QString memberDir(const QUrl &collection)
{
    QString dir = collection.path(QUrl::FullyDecoded);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QStringList splitLines(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t.split(QLatin1Char('\n'));
}

QString trimEnd(QString s)
{
    while (!s.isEmpty()
           && (s.back() == QLatin1Char(' ') || s.back() == QLatin1Char('\r') || s.back() == QLatin1Char('\n')))
        s.chop(1);
    return s;
}

// Removes the first line equal to each of lines from text.
QString withoutLines(const QString &text, const QStringList &lines)
{
    QStringList all = splitLines(text);
    for (const QString &l : lines) {
        const qsizetype i = all.indexOf(l);
        if (i >= 0)
            all.removeAt(i);
    }
    return trimEnd(all.join(QLatin1String("\r\n")));
}

bool holdsAll(const QString &text, const QStringList &lines)
{
    QStringList all = splitLines(text);
    for (const QString &l : lines) {
        const qsizetype i = all.indexOf(l);
        if (i < 0)
            return false;
        all.removeAt(i);
    }
    return true;
}

// What a file was when it was read: a sync that finds the server and the
// file as they were at the end of the last one has nothing to compare.
QString fileStamp(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2:%3.%4").arg(st.st_ino).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

// The lines an event gives each day. This program's own events give one
// day; events from elsewhere may give several (a trip, a yearly birthday),
// kept as "yyyy-MM-dd<TAB>line" one a line. A map, not a hash: there is
// one for every event of the calendar, most of one day, and a hash's
// smallest table would make each kilobytes.
QMap<QDate, QStringList> linesByDay(const SyncEvent &e)
{
    QMap<QDate, QStringList> out;
    if (!e.date.isValid())
        return out;
    if (e.own) {
        out.insert(e.date, e.lines.split(QLatin1Char('\n')));
        return out;
    }
    for (const QString &l : e.lines.split(QLatin1Char('\n'))) {
        const qsizetype tab = l.indexOf(QLatin1Char('\t'));
        const QDate d = QDate::fromString(l.left(tab), Qt::ISODate);
        if (tab == 10 && d.isValid())
            out[d].append(l.mid(tab + 1));
    }
    return out;
}

struct Listing
{
    QString error;
    QHash<QString, QByteArray> members; // key -> etag: changed or new (or every member for a full one)
    QSet<QString> removed;
    bool full = false;
    QString token;
};

struct Fetched
{
    QByteArray etag;
    QByteArray data;
};

class Session
{
public:
    Session(const SyncConfig &config, DavClient &client, SyncState &state, SyncSummary &summary,
            const std::function<void(const QString &)> &progress)
        : m_config(config)
        , m_client(client)
        , m_state(state)
        , m_sum(summary)
        , m_progress(progress)
    { }

    bool syncCalendar(const QUrl &collection);
    bool syncAddressBook(const QUrl &collection);

private:
    // known gives the items of the state with their ETags; it is asked for
    // only when the server lists the whole collection, so that a sync told
    // "nothing changed" never reads the state's items.
    Listing list(const QUrl &collection, const QString &tokenKey,
                 const std::function<QHash<QString, QByteArray>()> &known);
    bool fetch(const QUrl &collection, bool calendar, const QStringList &keys, QHash<QString, Fetched> &out);
    // The changes since the last sync are the server's answers to our own
    // writes (the ETags we were given, the items we deleted), or none:
    // there is nothing to take in, found without reading every item of
    // the state.
    bool onlyEchoes(const Listing &listing, bool cards) const;
    // PUT or DELETE with the conditions; returns the status (0 for a failure
    // a user must hear of, in m_sum.error).
    int put(const QUrl &url, const QByteArray &data, const QByteArray &type, const QByteArray &etag,
            QByteArray *newEtag);
    int remove(const QUrl &url, const QByteArray &etag);
    // A DELETE of one of our items, counted in the summary: a 412 (changed
    // there since our read) leaves it for the next round.
    enum class Removal { Failed, Postponed, Deleted };
    Removal removeRemote(const QUrl &url, const QByteArray &etag);
    void writeOverflow();
    void say(const QString &text)
    {
        if (m_progress)
            m_progress(text);
    }

    const SyncConfig &m_config;
    DavClient &m_client;
    SyncState &m_state;
    SyncSummary &m_sum;
    const std::function<void(const QString &)> &m_progress;
    QList<std::pair<QDate, QStringList>> m_overflow;
};

Listing Session::list(const QUrl &collection, const QString &tokenKey,
                      const std::function<QHash<QString, QByteArray>()> &knownItems)
{
    Listing out;
    auto memberKey = [&](const QString &href) -> QString {
        const QUrl abs = collection.resolved(QUrl(href));
        if (!sameOrigin(abs, collection))
            return {};
        const QString key = abs.path(QUrl::FullyDecoded);
        const QString dir = memberDir(collection);
        if (!key.startsWith(dir) || key.size() == dir.size() || key.mid(dir.size()).contains(QLatin1Char('/')))
            return {};
        return key;
    };
    const QString token = m_state.meta(tokenKey);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool incremental = attempt == 0 && !token.isEmpty();
        if (attempt == 0 && token.isEmpty() && m_state.meta(tokenKey + QLatin1String(".none")) == QLatin1String("1"))
            break; // the server has no collection sync: straight to PROPFIND
        DavRequest r{"REPORT",
                     collection,
                     syncCollectionBody(incremental ? token : QString()),
                     "application/xml; charset=utf-8",
                     {{"Depth", "0"}},
                     kListingLimit};
        const DavReply reply = m_client.send(r);
        if (reply.transportFailed()) {
            out.error = reply.error;
            return out;
        }
        if (reply.status == 401) {
            out.error = reply.error;
            return out;
        }
        if (reply.status != 207) {
            if (incremental)
                continue; // the token is no longer valid: list it all
            m_state.setMeta(tokenKey + QLatin1String(".none"), QStringLiteral("1"));
            break;
        }
        QString err;
        const auto ms = parseMultistatus(reply.body, &err);
        if (!ms) {
            out.error = err;
            return out;
        }
        out.full = !incremental;
        out.token = ms->syncToken;
        for (const DavEntry &e : ms->entries) {
            const QString key = memberKey(e.href);
            if (key.isEmpty())
                continue;
            if (e.status == 404) {
                out.removed.insert(key);
                continue;
            }
            const QByteArray etag = e.props.value(prop(kDavNs, "getetag")).text.toUtf8();
            out.members.insert(key, etag);
        }
        if (out.full) {
            const QHash<QString, QByteArray> known = knownItems();
            for (auto it = known.begin(); it != known.end(); ++it)
                if (!out.members.contains(it.key()))
                    out.removed.insert(it.key());
        }
        return out;
    }
    // Without collection sync: every member with its ETag.
    DavRequest r{"PROPFIND",
                 collection,
                 propfindBody({prop(kDavNs, "getetag"), prop(kDavNs, "resourcetype")}),
                 "application/xml; charset=utf-8",
                 {{"Depth", "1"}},
                 kListingLimit};
    const auto ms = multistatusOf(m_client.send(r), collection, &out.error);
    if (!ms)
        return out;
    out.full = true;
    for (const DavEntry &e : ms->entries) {
        const QString key = memberKey(e.href);
        if (key.isEmpty() || e.props.value(prop(kDavNs, "resourcetype")).children.contains(prop(kDavNs, "collection")))
            continue;
        out.members.insert(key, e.props.value(prop(kDavNs, "getetag")).text.toUtf8());
    }
    const QHash<QString, QByteArray> known = knownItems();
    for (auto it = known.begin(); it != known.end(); ++it)
        if (!out.members.contains(it.key()))
            out.removed.insert(it.key());
    return out;
}

bool Session::onlyEchoes(const Listing &listing, bool cards) const
{
    if (listing.full)
        return false;
    // Our own deletions: gone from the state already.
    for (const QString &key : listing.removed)
        if (m_state.holds(cards, key))
            return false;
    for (auto it = listing.members.begin(); it != listing.members.end(); ++it) {
        const std::optional<QByteArray> etag = m_state.settledEtag(cards, it.key());
        if (!etag || it.value().isEmpty() || *etag != it.value())
            return false;
    }
    return true;
}

bool Session::fetch(const QUrl &collection, bool calendar, const QStringList &keys, QHash<QString, Fetched> &out)
{
    for (qsizetype i = 0; i < keys.size(); i += kBatch) {
        QStringList hrefs;
        for (qsizetype j = i; j < std::min(keys.size(), i + kBatch); ++j)
            hrefs.append(urlOfKey(collection, keys[j]).path(QUrl::FullyEncoded));
        say(QStringLiteral("サーバーから読み込み中 %1/%2").arg(i).arg(keys.size()));
        DavRequest r{"REPORT",         collection, multigetBody(calendar, hrefs), "application/xml; charset=utf-8",
                     {{"Depth", "1"}}, kItemsLimit};
        const auto ms = multistatusOf(m_client.send(r), collection, &m_sum.error);
        if (!ms)
            return false;
        const QString dataProp = calendar ? prop(kCalDavNs, "calendar-data") : prop(kCardDavNs, "address-data");
        for (const DavEntry &e : ms->entries) {
            const auto p = e.props.find(dataProp);
            if (p == e.props.end())
                continue;
            out.insert(hrefKey(collection, e.href),
                       Fetched{e.props.value(prop(kDavNs, "getetag")).text.toUtf8(), p->text.toUtf8()});
        }
    }
    return true;
}

int Session::put(const QUrl &url, const QByteArray &data, const QByteArray &type, const QByteArray &etag,
                 QByteArray *newEtag)
{
    DavRequest r{"PUT", url, data, type, {}, kSmallLimit};
    if (etag.isEmpty())
        r.headers.append({QByteArray("If-None-Match"), QByteArray("*")});
    else
        r.headers.append({QByteArray("If-Match"), etag});
    const DavReply reply = m_client.send(r);
    if (reply.ok()) {
        *newEtag = reply.etag;
        return reply.status;
    }
    if (reply.status == 412)
        return 412;
    m_sum.error = reply.error.isEmpty() ? DavClient::statusMessage(reply.status, url) : reply.error;
    return 0;
}

Session::Removal Session::removeRemote(const QUrl &url, const QByteArray &etag)
{
    const int st = remove(url, etag);
    if (st == 0)
        return Removal::Failed;
    if (st == 412) {
        ++m_sum.postponed;
        return Removal::Postponed;
    }
    ++m_sum.remoteDeleted;
    return Removal::Deleted;
}

int Session::remove(const QUrl &url, const QByteArray &etag)
{
    DavRequest r{"DELETE", url, {}, {}, {}, kSmallLimit};
    if (!etag.isEmpty())
        r.headers.append({QByteArray("If-Match"), etag});
    const DavReply reply = m_client.send(r);
    if (reply.ok() || reply.status == 404)
        return 204;
    if (reply.status == 412)
        return 412;
    m_sum.error = reply.error.isEmpty() ? DavClient::statusMessage(reply.status, url) : reply.error;
    return 0;
}

void Session::writeOverflow()
{
    if (m_overflow.isEmpty())
        return;
    const QString path = QDir(m_config.dataDirectory).filePath(QLatin1String(kOverflowFile));
    FileLock lock(path);
    QByteArray bytes = readWholeFile(path).value_or(QByteArray());
    QString text;
    for (const auto &[date, lines] : std::as_const(m_overflow)) {
        text += date.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 予定に収まらなかった行:\r\n");
        for (const QString &l : lines)
            text += QStringLiteral("  ") + l + QStringLiteral("\r\n");
    }
    bytes += toCp932(text);
    QString err;
    if (!lock || !writeFileAtomic(path, bytes, &err)) {
        m_sum.error = QStringLiteral("予定に収まらない行を %1 に書けません: ").arg(QLatin1String(kOverflowFile))
                      + (lock ? err : lock.errorString());
        return;
    }
    m_sum.notes.append(
        QStringLiteral("%1 日分の予定に収まらない行を %2 に残しました。").arg(m_overflow.size()).arg(path));
    m_overflow.clear();
}

// ---------------------------------------------------------------- calendar

bool Session::syncCalendar(const QUrl &collection)
{
    say(QStringLiteral("予定を同期しています"));
    QHash<QString, SyncEvent> events;
    bool loaded = false;
    auto load = [&] {
        if (loaded)
            return;
        QList<SyncEvent> all = m_state.events();
        events.reserve(all.size());
        for (SyncEvent &e : all) {
            const QString href = e.href;
            events.insert(href, std::move(e));
        }
        loaded = true;
    };
    const Listing listing = list(collection, QStringLiteral("cal.token"), [&] {
        load();
        QHash<QString, QByteArray> known;
        for (auto it = events.cbegin(); it != events.cend(); ++it)
            known.insert(it.key(), it->etag);
        return known;
    });
    if (!listing.error.isEmpty()) {
        m_sum.error = listing.error;
        return false;
    }
    const QString path = ScheduleFilePath(m_config.dataDirectory);
    const QString stamp = fileStamp(path);
    if (onlyEchoes(listing, false) && stamp == m_state.meta(QStringLiteral("cal.file"))) {
        if (!listing.token.isEmpty())
            m_state.setMeta(QStringLiteral("cal.token"), listing.token);
        return true;
    }
    load();
    QStringList toFetch;
    for (auto it = listing.members.begin(); it != listing.members.end(); ++it) {
        const auto e = events.constFind(it.key());
        if (e == events.constEnd() || e->etag != it.value() || it.value().isEmpty())
            toFetch.append(it.key());
    }
    QHash<QString, Fetched> fetched;
    if (!fetch(collection, true, toFetch, fetched))
        return false;

    // The day each date's text is now (its shown record, as the calendar
    // program and the day memo edit it).
    QHash<QDate, QString> local;
    {
        const ScheduleSnapshot snap = ScheduleSnapshot::load(path);
        for (int n = 1; n <= snap.recordCount(); ++n) {
            const QDate d = snap.date(n);
            if (!snap.isBlank(n))
                local.insert(d, snap.text(n));
            else if (!local.contains(d))
                local.insert(d, QString());
        }
    }
    QHash<QDate, QString> bases = m_state.dayBases();
    const QHash<QDate, QString> pendings = m_state.dayPendings();
    ICalExportOptions opts;
    opts.alarmLeadMinutes = m_config.alarmLeadMinutes;
    ICalExportOptions hashOpts = opts;
    hashOpts.stamp = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // This program's all-day event of a day: its UID depends on the date
    // alone.
    auto allDayUid = [&](QDate d) {
        const QList<DayEvent> evs = DayToEvents(d, QStringLiteral("・"), hashOpts);
        return evs.isEmpty() ? QString() : evs.first().uid;
    };
    // What the server says now.
    QSet<QDate> touched;
    QHash<QString, SyncEvent> now = std::move(events); // events is not used after this
    for (const QString &key : listing.removed) {
        for (const QDate d : linesByDay(now.value(key)).keys())
            touched.insert(d);
        now.remove(key);
    }
    const ICalWindow window = ICalWindow::around(QDate::currentDate());
    for (auto it = fetched.begin(); it != fetched.end(); ++it) {
        ICalReadReport report;
        QList<DayLine> lines = CalendarToDayLines(it->data, window, &report);
        if (lines.isEmpty() && report.outsideWindow > 0 && report.unboundedRules == 0)
            lines = CalendarToDayLines(it->data, ICalWindow{QDate(1900, 1, 1), QDate(2099, 12, 31)});
        const SyncEvent old = now.value(it.key());
        for (const QDate d : linesByDay(old).keys())
            touched.insert(d);
        SyncEvent e = old;
        e.href = it.key();
        e.etag = it->etag;
        e.pending = false;
        if (lines.isEmpty()) {
            // Nothing of it can stand in a day: remembered, never written.
            e.date = QDate();
            e.lines.clear();
            e.own = false;
            now.insert(e.href, e);
            continue;
        }
        e.uid = lines.first().uid;
        e.date = lines.first().date;
        // This program's own events (of this copy or another): the day's
        // all-day event and the alarm events derived from its lines.
        e.own
            = e.uid.endsWith(QLatin1String("@kivora")) && e.uid.startsWith(e.date.toString(QStringLiteral("yyyyMMdd")));
        e.hash.clear();
        QStringList ls;
        for (const DayLine &l : lines) {
            if (e.own && l.date == e.date)
                ls.append(l.line);
            else if (!e.own)
                ls.append(l.date.toString(Qt::ISODate) + QLatin1Char('\t') + l.line);
            touched.insert(l.date);
        }
        e.lines = ls.join(QLatin1Char('\n'));
        now.insert(e.href, e);
    }
    QSet<QDate> changedRemote = touched;
    for (auto it = local.begin(); it != local.end(); ++it)
        if (trimEnd(it.value()) != bases.value(it.key()))
            touched.insert(it.key());
    for (auto it = bases.begin(); it != bases.end(); ++it)
        if (!local.contains(it.key()))
            touched.insert(it.key());

    QHash<QDate, QList<QString>> byDate; // date -> hrefs
    QHash<QString, QMap<QDate, QStringList>> dayLines; // href -> its lines by day
    for (auto it = now.begin(); it != now.end(); ++it) {
        dayLines.insert(it.key(), linesByDay(*it));
        for (const QDate d : dayLines.value(it.key()).keys())
            byDate[d].append(it.key());
    }

    QList<QDate> dates(touched.begin(), touched.end());
    std::sort(dates.begin(), dates.end());

    // First what each day becomes, from the three texts.
    struct DayPlan
    {
        QDate date;
        QString mine;
        QString theirs;
        QString result;
    };
    std::vector<DayPlan> plans;
    for (const QDate d : dates) {
        if (!d.isValid())
            continue;
        QString base = bases.value(d);
        const QString mine = trimEnd(local.value(d));
        const bool remoteChanged = changedRemote.contains(d);
        QString theirs = base;
        QStringList rejected;
        if (remoteChanged) {
            QString own;
            QList<QStringList> foreign;
            for (const QString &h : byDate.value(d)) {
                const SyncEvent &e = now[h];
                if (e.uid == allDayUid(d)) {
                    own = e.lines;
                    own.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
                } else if (!e.own) {
                    foreign.append(dayLines.value(h).value(d));
                }
            }
            theirs = trimEnd(own);
            for (const QStringList &f : foreign) {
                QStringList added, rej;
                theirs = MergeDayLines(theirs, f, &added, &rej);
                rejected += rej;
            }
            theirs = trimEnd(theirs);
        }
        // The server's copy is what the last sync sent before it was cut
        // off: it is the base, not a change made there.
        bool remoteChange = remoteChanged;
        if (remoteChanged && pendings.contains(d) && theirs == pendings.value(d)) {
            base = theirs;
            remoteChange = false;
        }
        QString result;
        if (mine == base)
            result = theirs;
        else if (!remoteChange || theirs == base || theirs == mine)
            result = mine;
        else if (isBlankText(mine))
            result = theirs; // emptied here, changed there: the change stays
        else if (isBlankText(theirs))
            result = mine;
        else {
            QStringList marked;
            for (const QString &l : splitLines(mine))
                if (!l.trimmed().isEmpty() && !holdsAll(theirs, {l}))
                    marked.append(kConflictMark + l);
            QStringList added, rej;
            result = trimEnd(MergeDayLines(theirs, marked, &added, &rej));
            rejected += rej;
            ++m_sum.conflicts;
        }
        if (!rejected.isEmpty())
            m_overflow.append({d, rejected});
        plans.push_back({d, mine, theirs, result});
    }

    // Then the days that change here, in one locked pass over the file; a
    // day edited here since it was read is left for the next round.
    QSet<QDate> skipped;
    {
        QList<DayEdit> edits;
        QList<const DayPlan *> edited;
        FileLock lock(path);
        bool any = false;
        for (const DayPlan &p : plans)
            any = any || p.result != p.mine;
        if (any) {
            if (!lock) {
                m_sum.error = lock.errorString();
                return false;
            }
            const ScheduleSnapshot snap = ScheduleSnapshot::load(path);
            for (const DayPlan &p : plans) {
                if (p.result == p.mine)
                    continue;
                const std::optional<int> rec = snap.findShown(p.date);
                const QString onFile = rec ? trimEnd(snap.text(*rec)) : QString();
                if (onFile != p.mine) {
                    skipped.insert(p.date);
                    ++m_sum.postponed;
                    continue;
                }
                edits.append(DayEdit{p.date, p.result, rec});
                edited.append(&p);
            }
            const QList<DayWriteResult> written = WriteShownDays(path, edits);
            for (qsizetype i = 0; i < written.size(); ++i) {
                if (!written[i].ok()) {
                    m_sum.error = written[i].error;
                    return false;
                }
                const DayPlan &p = *edited[i];
                if (p.mine.isEmpty())
                    ++m_sum.localAdded;
                else if (isBlankText(p.result))
                    ++m_sum.localDeleted;
                else
                    ++m_sum.localChanged;
            }
        }
    }
    writeOverflow();

    // Then the server, and what was agreed is remembered. What is sent is
    // known first.
    if (!m_state.begin())
        return false;
    for (const DayPlan &p : plans)
        if (!skipped.contains(p.date) && p.result != bases.value(p.date))
            m_state.setDayPending(p.date, p.result);
    if (!m_state.commit() || !m_state.begin())
        return false;
    int done = 0;
    auto fail = [&] {
        m_state.commit();
        return false;
    };
    for (const DayPlan &p : plans) {
        const QDate d = p.date;
        if (skipped.contains(d))
            continue;
        if (++done % 200 == 0) {
            if (!m_state.commit() || !m_state.begin())
                return false;
            say(QStringLiteral("予定を同期しています %1/%2").arg(done).arg(plans.size()));
        }
        const QString &result = p.result;
        bool ok = true;
        // What goes back: the day without the lines of other events, and
        // each other event whose lines were removed here is deleted there.
        QStringList foreignLines;
        for (const QString &h : byDate.value(d)) {
            SyncEvent &e = now[h];
            if (e.own || !e.date.isValid())
                continue;
            const QStringList ls = dayLines.value(h).value(d);
            // Lines that did not fit the day were never in it, and an event
            // of several days is not deleted for one of them: the event
            // stays.
            if (holdsAll(result, ls) || fetched.contains(h) || e.hash == kPartial || dayLines.value(h).size() > 1) {
                foreignLines += ls;
                continue;
            }
            const Removal r = removeRemote(urlOfKey(collection, h), e.etag);
            if (r == Removal::Failed)
                return fail();
            if (r == Removal::Postponed) {
                ok = false;
                continue;
            }
            m_state.removeEvent(h);
            e.date = QDate();
        }
        const QString ownText = withoutLines(result, foreignLines);
        const QList<DayEvent> evs = isBlankText(ownText) ? QList<DayEvent>() : DayToEvents(d, ownText, opts);
        const QList<DayEvent> hashes = isBlankText(ownText) ? QList<DayEvent>() : DayToEvents(d, ownText, hashOpts);
        QSet<QString> keep;
        for (qsizetype i = 0; i < evs.size(); ++i) {
            const QString key = memberDir(collection) + hrefName(evs[i].uid, ".ics");
            keep.insert(key);
            const QByteArray hash = QCryptographicHash::hash(hashes[i].vevent, QCryptographicHash::Sha1);
            SyncEvent e = now.value(key);
            if (!e.href.isEmpty() && e.hash != hash && fetched.contains(key) && !e.etag.isEmpty()) {
                // Written by another copy of this program: the same lines
                // need not be sent again.
                QStringList back;
                for (const DayLine &l : CalendarToDayLines(EventsToCalendar({hashes[i]}), ICalWindow{d, d}))
                    back.append(l.line);
                if (back.join(QLatin1Char('\n')) == e.lines) {
                    e.hash = hash;
                    now.insert(key, e);
                }
            }
            if (!e.href.isEmpty() && e.hash == hash && !e.etag.isEmpty())
                continue;
            QByteArray etag;
            const int st = put(urlOfKey(collection, key), EventsToCalendar({evs[i]}), "text/calendar; charset=utf-8",
                               e.href.isEmpty() ? QByteArray() : e.etag, &etag);
            if (st == 0)
                return fail();
            if (st == 412) {
                ok = false;
                ++m_sum.postponed;
                continue;
            }
            if (e.href.isEmpty())
                ++m_sum.remoteAdded;
            else
                ++m_sum.remoteChanged;
            e.href = key;
            e.uid = evs[i].uid;
            e.etag = etag;
            e.date = d;
            e.own = true;
            e.hash = hash;
            e.lines.clear();
            now.insert(key, e);
            m_state.putEvent(e);
        }
        for (const QString &h : byDate.value(d)) {
            const SyncEvent e = now.value(h);
            if (!e.own || keep.contains(h) || !e.date.isValid())
                continue;
            const Removal r = removeRemote(urlOfKey(collection, h), e.etag);
            if (r == Removal::Failed)
                return fail();
            if (r == Removal::Postponed) {
                ok = false;
                continue;
            }
            m_state.removeEvent(h);
        }
        for (const QString &h : byDate.value(d)) {
            SyncEvent &e = now[h];
            if (!e.date.isValid() || !fetched.contains(h) || (e.own && !keep.contains(h) && e.uid != allDayUid(d)))
                continue;
            if (!e.own && !holdsAll(result, dayLines.value(h).value(d)))
                e.hash = kPartial;
            m_state.putEvent(e);
        }
        // The own all-day event's text is what the day holds without the
        // others' lines; remembered so that a later change there is seen.
        const QString allDayKey = memberDir(collection) + hrefName(allDayUid(d), ".ics");
        if (now.contains(allDayKey) && keep.contains(allDayKey)) {
            SyncEvent e = now.value(allDayKey);
            if (e.lines.isEmpty() || !fetched.contains(allDayKey)) {
                e.lines = splitLines(ownText).join(QLatin1Char('\n'));
                m_state.putEvent(e);
            }
        }
        m_state.setDayBase(d, ok ? result : p.theirs);
    }
    for (const QString &key : listing.removed)
        m_state.removeEvent(key);
    for (auto it = fetched.begin(); it != fetched.end(); ++it)
        if (!now.value(it.key()).date.isValid())
            m_state.putEvent(now.value(it.key()));
    if (m_sum.postponed == 0 && skipped.isEmpty()) {
        if (!listing.token.isEmpty())
            m_state.setMeta(QStringLiteral("cal.token"), listing.token);
        // Unchanged since it was read, and nothing was written into it.
        const bool wrote = std::any_of(plans.begin(), plans.end(), [](const DayPlan &p) { return p.result != p.mine; });
        m_state.setMeta(QStringLiteral("cal.file"), wrote ? QString() : stamp);
    }
    return m_state.commit();
}

// ---------------------------------------------------------------- addresses

int likeness(QByteArrayView a, QByteArrayView b)
{
    int score = 0;
    for (int f = 0; f < kAddressFieldCount; ++f) {
        const QByteArrayView x = addressFieldBytes(a, AddressField(f));
        if (x == addressFieldBytes(b, AddressField(f)))
            score += (f == int(AddressField::name) && !x.trimmed().isEmpty()) ? 10 : 1;
    }
    return score;
}

// Two versions of one entry: the same name, or the same reading and a
// telephone number in common.
bool likeEnough(QByteArrayView a, QByteArrayView b)
{
    auto same = [&](AddressField f) {
        const QByteArrayView x = addressFieldBytes(a, f);
        return !x.trimmed().isEmpty() && x == addressFieldBytes(b, f);
    };
    return same(AddressField::name)
           || (same(AddressField::kana)
               && (same(AddressField::tel) || same(AddressField::mobile) || same(AddressField::officeTel)));
}

QByteArray conflictCopy(const QByteArray &record)
{
    AddressRecord r = AddressRecord::fromBytes(record);
    r.name = truncateToCp932Bytes(r.name, 40 - toCp932(kConflictName).size()) + kConflictName;
    return r.toBytes();
}

bool Session::syncAddressBook(const QUrl &collection)
{
    say(QStringLiteral("住所録を同期しています"));
    QList<SyncCard> cards;
    bool loaded = false;
    auto load = [&] {
        if (!loaded)
            cards = m_state.cards();
        loaded = true;
    };
    const Listing listing = list(collection, QStringLiteral("card.token"), [&] {
        load();
        QHash<QString, QByteArray> known;
        for (const SyncCard &c : std::as_const(cards))
            known.insert(c.href, c.etag);
        return known;
    });
    if (!listing.error.isEmpty()) {
        m_sum.error = listing.error;
        return false;
    }
    AddressStore store(m_config.dataDirectory);
    const QString path = store.filePath();
    const QString stamp = fileStamp(path);
    if (onlyEchoes(listing, true) && stamp == m_state.meta(QStringLiteral("card.file"))) {
        if (!listing.token.isEmpty())
            m_state.setMeta(QStringLiteral("card.token"), listing.token);
        return true;
    }
    load();
    QStringList toFetch;
    QHash<QString, int> index;
    for (qsizetype i = 0; i < cards.size(); ++i)
        index.insert(cards[i].href, int(i));
    for (auto it = listing.members.begin(); it != listing.members.end(); ++it) {
        const int i = index.value(it.key(), -1);
        if (i < 0 || cards[i].etag != it.value() || it.value().isEmpty())
            toFetch.append(it.key());
    }
    QHash<QString, Fetched> fetched;
    if (!fetch(collection, false, toFetch, fetched))
        return false;
    auto toRecord = [&](const QByteArray &card) -> QByteArray {
        const auto entry = AddressFromVCard(card, m_config.vcard);
        return entry ? entry->record.toBytes() : QByteArray();
    };
    auto uidOf = [&](const QByteArray &card) -> QString {
        const auto entry = AddressFromVCard(card, m_config.vcard);
        return entry && !entry->uid.isEmpty() ? entry->uid : QUuid::createUuid().toString(QUuid::WithoutBraces);
    };
    auto roundTrip = [&](const QByteArray &record) {
        return toRecord(AddressToVCard(AddressRecord::fromBytes(record), m_config.vcard));
    };

    const AddressSnapshot snap = store.ReadAll();
    const int count = snap.count();
    std::vector<QByteArray> records;
    for (int n = 1; n <= count; ++n)
        records.push_back(snap.recordBytes(n).toByteArray());

    // Which record each known card is: by the bytes it had, then by its
    // likeness among the ones left, in file order.
    std::vector<int> match(cards.size(), -1); // record index
    std::vector<bool> used(records.size(), false);
    {
        std::multimap<QByteArray, int> byBytes;
        for (size_t i = 0; i < records.size(); ++i)
            byBytes.insert({records[i], int(i)});
        for (qsizetype c = 0; c < cards.size(); ++c) {
            for (const QByteArray &want : {cards[c].pending, cards[c].base}) {
                if (want.isEmpty() || match[c] >= 0)
                    continue;
                auto [lo, hi] = byBytes.equal_range(want);
                int best = -1;
                for (auto it = lo; it != hi; ++it)
                    if (!used[it->second]
                        && (best < 0
                            || std::abs(it->second + 1 - cards[c].recordNumber)
                                   < std::abs(best + 1 - cards[c].recordNumber)))
                        best = it->second;
                // A pending match is a write of a sync that was cut off:
                // the three-way comparison below settles it as it stands.
                if (best >= 0) {
                    match[c] = best;
                    used[best] = true;
                }
            }
        }
        std::vector<int> lc, lr;
        for (qsizetype c = 0; c < cards.size(); ++c)
            if (match[c] < 0 && !cards[c].base.isEmpty())
                lc.push_back(int(c));
        for (size_t r = 0; r < records.size(); ++r)
            if (!used[r])
                lr.push_back(int(r));
        if (!lc.empty() && !lr.empty() && lc.size() * lr.size() <= 4'000'000) {
            const size_t n = lc.size(), m = lr.size();
            std::vector<int> dp((n + 1) * (m + 1), 0);
            auto at = [&](size_t i, size_t j) -> int & { return dp[i * (m + 1) + j]; };
            for (size_t i = n; i-- > 0;)
                for (size_t j = m; j-- > 0;) {
                    const int s = likeness(cards[lc[i]].base, records[lr[j]]);
                    int best = std::max(at(i + 1, j), at(i, j + 1));
                    if (likeEnough(cards[lc[i]].base, records[lr[j]]))
                        best = std::max(best, s + at(i + 1, j + 1));
                    at(i, j) = best;
                }
            size_t i = 0, j = 0;
            while (i < n && j < m) {
                const int s = likeness(cards[lc[i]].base, records[lr[j]]);
                if (likeEnough(cards[lc[i]].base, records[lr[j]]) && at(i, j) == s + at(i + 1, j + 1)) {
                    match[lc[i]] = lr[j];
                    used[lr[j]] = true;
                    ++i;
                    ++j;
                } else if (at(i, j) == at(i + 1, j)) {
                    ++i;
                } else {
                    ++j;
                }
            }
        }
    }

    struct Plan
    {
        int card = -1; // index into cards; -1 for a new remote card
        QString href;
        QByteArray etag;
        QByteArray write; // new bytes for the record (or a new record)
        bool deleteLocal = false;
        bool push = false; // send the local bytes
        bool deleteRemote = false;
        QByteArray conflictCopy; // appended as a new entry
        QString uid; // a card new here: its UID
    };
    std::vector<Plan> plans;
    for (qsizetype c = 0; c < cards.size(); ++c) {
        SyncCard &card = cards[c];
        const bool remoteGone = listing.removed.contains(card.href);
        const auto f = fetched.constFind(card.href);
        const bool remoteChanged = remoteGone || f != fetched.constEnd();
        const QByteArray remote = remoteGone ? QByteArray() : (f != fetched.constEnd() ? toRecord(f->data) : card.base);
        const QByteArray mine = match[c] >= 0 ? records[match[c]] : QByteArray();
        QByteArray base = card.base;
        Plan p;
        p.card = int(c);
        p.href = card.href;
        p.etag = f != fetched.constEnd() ? f->etag : card.etag;
        // Our own PUT of a sync that was cut off: the server's copy is the
        // base now.
        if (card.outgoing && !card.base.isEmpty() && !card.pending.isEmpty() && f != fetched.constEnd()
            && (remote == card.pending || remote == roundTrip(card.pending))) {
            base = card.pending;
            card.base = card.pending;
            card.etag = p.etag;
            if (mine == base) {
                Plan settle = p;
                settle.write.clear();
                plans.push_back(settle);
                continue;
            }
            if (mine.isEmpty()) {
                p.deleteRemote = true;
            } else {
                p.push = true;
            }
            plans.push_back(p);
            continue;
        }
        const bool localChanged = mine != base;
        if (!localChanged && !remoteChanged && !base.isEmpty())
            continue;
        if (base.isEmpty() && mine.isEmpty()) {
            // A sync was cut off between the file and the server. An entry
            // of ours on its way there, deleted here since: deleted there
            // too once the server shows it as sent. A card of the server on
            // its way here: appended.
            const bool ours
                = card.outgoing && !remote.isEmpty() && (remote == card.pending || remote == roundTrip(card.pending));
            if (ours)
                p.deleteRemote = true;
            else if (!remote.isEmpty())
                p.write = remote;
        } else if (!localChanged) {
            if (remote.isEmpty())
                p.deleteLocal = !mine.isEmpty();
            else if (remote != mine)
                p.write = remote;
        } else if (!remoteChanged) {
            if (mine.isEmpty())
                p.deleteRemote = true;
            else
                p.push = true;
        } else if (!mine.isEmpty() && (mine == remote || roundTrip(mine) == remote)) {
            // The same change on both sides (or our own write come back).
        } else if (mine.isEmpty()) {
            if (!remote.isEmpty())
                p.write = remote; // deleted here, changed there: kept
        } else if (remote.isEmpty()) {
            p.push = true; // changed here, deleted there: sent again
            p.etag.clear();
        } else {
            p.write = remote;
            p.conflictCopy = conflictCopy(mine);
            ++m_sum.conflicts;
        }
        plans.push_back(p);
    }
    // Cards new on the server.
    for (auto it = fetched.begin(); it != fetched.end(); ++it) {
        if (index.contains(it.key()))
            continue;
        Plan p;
        p.href = it.key();
        p.uid = uidOf(it->data);
        p.etag = it->etag;
        p.write = toRecord(it->data);
        if (!p.write.isEmpty())
            plans.push_back(p);
    }

    // The file first, in one locked section: in-place writes, appends, and
    // the deletions last (they rewrite the file).
    std::vector<QByteArray> finalBase(cards.size());
    std::vector<int> finalRecord(cards.size(), -1);
    for (qsizetype c = 0; c < cards.size(); ++c) {
        finalBase[c] = match[c] >= 0 ? records[match[c]] : QByteArray();
        finalRecord[c] = match[c];
    }
    const bool localWork = std::any_of(plans.begin(), plans.end(), [](const Plan &p) {
        return !p.write.isEmpty() || p.deleteLocal || !p.conflictCopy.isEmpty();
    });
    std::vector<int> appendedFor(plans.size(), -1);
    // The file as this round leaves it, and which of its records are
    // known cards: the others are new here and are sent as new cards.
    std::vector<QByteArray> model = records;
    std::vector<bool> taken(records.size(), false);
    for (qsizetype c = 0; c < cards.size(); ++c)
        if (match[c] >= 0)
            taken[size_t(match[c])] = true;
    if (localWork) {
        FileLock lock(path);
        if (!lock) {
            m_sum.error = lock.errorString();
            return false;
        }
        if (store.ReadAll().bytes() != snap.bytes()) {
            ++m_sum.postponed; // edited here meanwhile: the next round takes it up
            return true;
        }
        // What is about to be written, so that a kill after the write
        // still knows the entries by their new bytes.
        m_state.begin();
        int slot = count;
        for (const Plan &p : plans) {
            if (p.card >= 0 && !p.write.isEmpty()) {
                SyncCard c = cards[p.card];
                c.pending = p.write;
                m_state.putCard(c);
            } else if (p.card < 0) {
                // A card new here: known before it is appended, without its
                // ETag, so that the next round fetches it again and finds
                // it in the file or appends it.
                SyncCard c;
                c.href = p.href;
                c.uid = p.uid;
                c.pending = p.write;
                c.recordNumber = ++slot;
                m_state.putCard(c);
            }
            if (!p.conflictCopy.isEmpty())
                ++slot;
        }
        if (!m_state.commit()) {
            m_sum.error = m_state.lastError();
            return false;
        }
        QList<int> deletions;
        QByteArray appends;
        int next = count;
        for (size_t i = 0; i < plans.size(); ++i) {
            Plan &p = plans[i];
            if (p.card >= 0 && !p.write.isEmpty() && match[p.card] >= 0) {
                QString err;
                if (!store.ReplaceRecord(match[p.card] + 1, AddressRecord::fromBytes(p.write), &err)) {
                    m_sum.error = err;
                    return false;
                }
                finalBase[p.card] = p.write;
                model[size_t(match[p.card])] = p.write;
                ++m_sum.localChanged;
            } else if (!p.write.isEmpty()) {
                appends += p.write;
                model.push_back(p.write);
                taken.push_back(true);
                appendedFor[i] = next++;
                if (p.card >= 0) {
                    finalRecord[p.card] = appendedFor[i];
                    finalBase[p.card] = p.write;
                }
                ++m_sum.localAdded;
            }
            if (!p.conflictCopy.isEmpty()) {
                appends += p.conflictCopy;
                model.push_back(p.conflictCopy);
                taken.push_back(false);
                ++next;
            }
            if (p.deleteLocal && match[p.card] >= 0) {
                deletions.append(match[p.card] + 1);
                finalRecord[p.card] = -1;
                finalBase[p.card].clear();
                ++m_sum.localDeleted;
            }
        }
        QString err;
        if (!appends.isEmpty() && !store.AppendRecordBytes(appends, &err)) {
            m_sum.error = err;
            return false;
        }
        if (!deletions.isEmpty() && !store.DeleteRecords(deletions, &err)) {
            m_sum.error = err;
            return false;
        }
    }

    // Then the server.
    auto shifted = [&](int record, const QList<int> &deleted) {
        int r = record;
        for (int d : deleted)
            if (d - 1 < record)
                --r;
        return r;
    };
    QList<int> deletedRecords;
    for (const Plan &p : plans)
        if (p.deleteLocal && p.card >= 0 && match[p.card] >= 0)
            deletedRecords.append(match[p.card] + 1);
    // What is sent is known first, so that a kill after the PUT does not
    // take our own change on the server for someone else's.
    if (!m_state.begin())
        return false;
    for (const Plan &p : plans)
        if (p.push && p.card >= 0 && match[p.card] >= 0) {
            SyncCard c = cards[p.card];
            c.pending = records[match[p.card]];
            c.outgoing = true;
            m_state.putCard(c);
        }
    if (!m_state.commit() || !m_state.begin())
        return false;
    int sent = 0;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Plan &p = plans[i];
        if (p.card < 0) {
            SyncCard c;
            c.href = p.href;
            c.uid = p.uid;
            c.etag = p.etag;
            c.base = p.write;
            c.pending.clear();
            c.recordNumber = shifted(appendedFor[i], deletedRecords) + 1;
            m_state.putCard(c);
            continue;
        }
        SyncCard c = cards[p.card];
        c.pending.clear();
        c.outgoing = false;
        c.etag = p.etag;
        if (const auto f = fetched.constFind(c.href); f != fetched.constEnd())
            c.uid = uidOf(f->data);
        if (c.uid.isEmpty())
            c.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (p.deleteRemote) {
            const Removal r = removeRemote(urlOfKey(collection, c.href), c.etag);
            if (r == Removal::Failed) {
                m_state.commit();
                return false;
            }
            if (r == Removal::Postponed)
                continue;
            m_state.removeCard(c.href);
            continue;
        }
        if (p.deleteLocal || (finalBase[p.card].isEmpty() && !p.push)) {
            m_state.removeCard(c.href);
            continue;
        }
        if (p.push) {
            const QByteArray mine = records[match[p.card]];
            QByteArray etag;
            const int st = put(urlOfKey(collection, c.href),
                               AddressToVCard(AddressRecord::fromBytes(mine), m_config.vcard, VCardVersion::V30, c.uid),
                               "text/vcard; charset=utf-8", p.etag, &etag);
            if (st == 0) {
                m_state.commit();
                return false;
            }
            if (st == 412) {
                ++m_sum.postponed;
                continue;
            }
            ++m_sum.remoteChanged;
            c.etag = etag;
            c.base = mine;
        } else {
            c.base = finalBase[p.card];
        }
        if (finalRecord[p.card] >= 0)
            c.recordNumber = shifted(finalRecord[p.card], deletedRecords) + 1;
        m_state.putCard(c);
        if (++sent % 200 == 0) {
            m_state.commit();
            m_state.begin();
        }
    }
    // Unchanged cards: where their entries stand now.
    for (qsizetype c = 0; c < cards.size(); ++c) {
        if (match[c] < 0)
            continue;
        const bool planned = std::any_of(plans.begin(), plans.end(), [c](const Plan &p) { return p.card == c; });
        if (!planned && cards[c].recordNumber != shifted(match[c], deletedRecords) + 1) {
            SyncCard card = cards[c];
            card.recordNumber = shifted(match[c], deletedRecords) + 1;
            card.pending.clear();
            m_state.putCard(card);
        }
    }
    if (!m_state.commit())
        return false;

    // Entries new here (and the copies of conflicts): each card is
    // remembered before it is sent, so that a kill after the PUT finds it
    // again instead of sending it twice.
    {
        std::vector<int> gone;
        for (const Plan &p : plans)
            if (p.deleteLocal && p.card >= 0 && match[p.card] >= 0)
                gone.push_back(match[p.card]);
        std::sort(gone.begin(), gone.end(), std::greater<>());
        for (int g : gone) {
            model.erase(model.begin() + g);
            taken.erase(taken.begin() + g);
        }
    }
    const AddressSnapshot after = store.ReadAll();
    QByteArray modelBytes;
    for (const QByteArray &r : model)
        modelBytes += r;
    if (after.bytes() != modelBytes) {
        ++m_sum.postponed; // written here meanwhile: the new entries go next time
        return true;
    }
    struct NewCard
    {
        SyncCard card;
        QByteArray bytes;
    };
    std::vector<NewCard> fresh;
    for (int n = 1; n <= after.count(); ++n) {
        if (taken[size_t(n - 1)])
            continue;
        NewCard nc;
        nc.bytes = after.recordBytes(n).toByteArray();
        nc.card.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        nc.card.href = memberDir(collection) + hrefName(nc.card.uid, ".vcf");
        nc.card.pending = nc.bytes;
        nc.card.outgoing = true;
        nc.card.recordNumber = n;
        fresh.push_back(nc);
    }
    for (size_t i = 0; i < fresh.size(); i += kBatch) {
        const size_t end = std::min(fresh.size(), i + kBatch);
        say(QStringLiteral("住所録を送っています %1/%2").arg(i).arg(fresh.size()));
        m_state.begin();
        for (size_t j = i; j < end; ++j)
            m_state.putCard(fresh[j].card);
        if (!m_state.commit())
            return false;
        m_state.begin();
        for (size_t j = i; j < end; ++j) {
            SyncCard &c = fresh[j].card;
            QByteArray etag;
            const int st = put(
                urlOfKey(collection, c.href),
                AddressToVCard(AddressRecord::fromBytes(fresh[j].bytes), m_config.vcard, VCardVersion::V30, c.uid),
                "text/vcard; charset=utf-8", {}, &etag);
            if (st == 0) {
                m_state.commit();
                return false;
            }
            if (st == 412) {
                ++m_sum.postponed;
                continue;
            }
            ++m_sum.remoteAdded;
            c.etag = etag;
            c.base = fresh[j].bytes;
            c.pending.clear();
            c.outgoing = false;
            m_state.putCard(c);
        }
        if (!m_state.commit())
            return false;
    }
    if (m_sum.postponed == 0) {
        if (!listing.token.isEmpty())
            m_state.setMeta(QStringLiteral("card.token"), listing.token);
        m_state.setMeta(QStringLiteral("card.file"), localWork ? QString() : stamp);
    }
    return true;
}

// ---------------------------------------------------------------- discovery

QList<DavCollection> collectionsIn(DavClient &client, const QUrl &home, const QString &type, QString *error)
{
    QList<DavCollection> out;
    DavRequest r{"PROPFIND",
                 home,
                 propfindBody({prop(kDavNs, "resourcetype"), prop(kDavNs, "displayname"),
                               prop(kCalDavNs, "supported-calendar-component-set")}),
                 "application/xml; charset=utf-8",
                 {{"Depth", "1"}},
                 kSmallLimit * 8};
    const auto ms = multistatusOf(client.send(r), home, error);
    if (!ms)
        return out;
    for (const DavEntry &e : ms->entries) {
        const DavProp rt = e.props.value(prop(kDavNs, "resourcetype"));
        if (!rt.children.contains(type))
            continue;
        if (type == prop(kCalDavNs, "calendar")) {
            const auto comps = e.props.find(prop(kCalDavNs, "supported-calendar-component-set"));
            if (comps != e.props.end() && !comps->attributes.isEmpty()
                && !comps->attributes.contains(QLatin1String("VEVENT")))
                continue;
        }
        const QUrl url = home.resolved(QUrl(e.href));
        if (!sameOrigin(url, home))
            continue;
        out.append({url, e.props.value(prop(kDavNs, "displayname")).text});
    }
    return out;
}

} // namespace

DavDiscovery Discover(DavClient &client)
{
    DavDiscovery out;
    const QUrl start = client.account().url;
    const QStringList want = {prop(kDavNs, "current-user-principal"), prop(kCalDavNs, "calendar-home-set"),
                              prop(kCardDavNs, "addressbook-home-set"), prop(kDavNs, "resourcetype")};
    QUrl principal;
    QUrl calHome, cardHome;
    auto ask = [&](const QUrl &url, QString *err) -> std::optional<DavEntry> {
        DavRequest r{"PROPFIND",       url,        propfindBody(want), "application/xml; charset=utf-8",
                     {{"Depth", "0"}}, kSmallLimit};
        const DavReply reply = client.send(r);
        if (!reply.refusedFingerprint.isEmpty())
            out.refusedFingerprint = reply.refusedFingerprint;
        const auto ms = multistatusOf(reply, url, err);
        if (!ms || ms->entries.isEmpty())
            return std::nullopt;
        return ms->entries.first();
    };
    QString err;
    QList<QUrl> tries = {start};
    for (const char *wk : {"/.well-known/caldav", "/.well-known/carddav"}) {
        QUrl u = start;
        u.setPath(QLatin1String(wk));
        tries.append(u);
    }
    for (const QUrl &u : tries) {
        const auto e = ask(u, &err);
        if (!e) {
            if (err.contains(QLatin1String("401")) || err.contains(QStringLiteral("証明書"))
                || err.contains(QStringLiteral("通信")))
                break;
            continue;
        }
        const auto p = e->props.find(prop(kDavNs, "current-user-principal"));
        if (p != e->props.end() && !p->hrefs.isEmpty()) {
            principal = u.resolved(QUrl(p->hrefs.first()));
            break;
        }
        const auto ch = e->props.find(prop(kCalDavNs, "calendar-home-set"));
        if (ch != e->props.end() && !ch->hrefs.isEmpty()) {
            principal = u;
            break;
        }
    }
    if (!principal.isValid()) {
        out.error
            = err.isEmpty() ? QStringLiteral("サーバーに予定表と住所録が見つかりません。URLを確かめてください。") : err;
        return out;
    }
    const auto pe = ask(principal, &err);
    if (!pe) {
        out.error = err;
        return out;
    }
    const auto ch = pe->props.find(prop(kCalDavNs, "calendar-home-set"));
    if (ch != pe->props.end() && !ch->hrefs.isEmpty())
        calHome = principal.resolved(QUrl(ch->hrefs.first()));
    const auto ah = pe->props.find(prop(kCardDavNs, "addressbook-home-set"));
    if (ah != pe->props.end() && !ah->hrefs.isEmpty())
        cardHome = principal.resolved(QUrl(ah->hrefs.first()));
    out.calendarHome = calHome;
    out.addressBookHome = cardHome;
    if (calHome.isValid())
        out.calendars = collectionsIn(client, calHome, prop(kCalDavNs, "calendar"), &err);
    if (cardHome.isValid())
        out.addressBooks = collectionsIn(client, cardHome, prop(kCardDavNs, "addressbook"), &err);
    if (!calHome.isValid() && !cardHome.isValid())
        out.error = QStringLiteral("サーバーに予定表と住所録の場所がありません。");
    else if (!err.isEmpty() && out.calendars.isEmpty() && out.addressBooks.isEmpty())
        out.error = err;
    return out;
}

SyncEngine::SyncEngine(SyncConfig config)
    : m_config(std::move(config))
{ }

QString SyncEngine::statePath(const SyncConfig &config)
{
    const QByteArray id
        = QCryptographicHash::hash(
              (config.account.url.toString(QUrl::RemoveUserInfo) + QLatin1Char('\n') + config.account.user).toUtf8(),
              QCryptographicHash::Sha1)
              .toHex()
              .left(10);
    return QDir(config.dataDirectory)
        .filePath(QStringLiteral("KVSYNC-") + QString::fromLatin1(id) + QStringLiteral(".DB"));
}

SyncSummary SyncEngine::run()
{
    SyncSummary sum;
    if (!m_config.enabled()) {
        sum.error = QStringLiteral("同期の設定がありません（SYNCURL）。");
        return sum;
    }
    const QString statePath = SyncEngine::statePath(m_config);
    // One sync at a time for this account, whichever copy of the program
    // runs it; the lock is on the state file itself.
    FileLock lock(statePath, 2000);
    if (!lock) {
        sum.error = QStringLiteral("別の同期が実行中です。");
        return sum;
    }
    SyncState state;
    if (!state.open(statePath, &sum.error))
        return sum;
    DavAccount account = m_config.account;
    account.basicUpFront = state.meta(QStringLiteral("auth.basic")) == QLatin1String("1");
    DavClient client(account);
    auto finish = [&] {
        sum.requests = client.requestCount();
        if (sum.ok() && client.usedBasic() != account.basicUpFront)
            state.setMeta(QStringLiteral("auth.basic"), client.usedBasic() ? QStringLiteral("1") : QString());
        return sum;
    };
    QUrl cal(state.meta(QStringLiteral("cal.url")));
    QUrl card(state.meta(QStringLiteral("card.url")));
    const bool choiceChanged = state.meta(QStringLiteral("cal.choice")) != m_config.calendarPath
                               || state.meta(QStringLiteral("card.choice")) != m_config.addressBookPath;
    if (cal.isEmpty() || card.isEmpty() || choiceChanged) {
        if (m_progress)
            m_progress(QStringLiteral("サーバーを調べています"));
        const DavDiscovery found = Discover(client);
        if (!found.error.isEmpty()) {
            sum.error = found.error;
            return finish();
        }
        auto choose
            = [&](const QList<DavCollection> &list, const QString &wanted, const QUrl &home, bool calendar) -> QUrl {
            for (const DavCollection &c : list)
                if (!wanted.isEmpty() && c.url.path(QUrl::FullyDecoded).startsWith(wanted))
                    return c.url;
            if (!wanted.isEmpty())
                return {};
            if (!list.isEmpty())
                return list.first().url;
            if (!home.isValid())
                return {};
            // A new account holds no collection yet: make ours.
            QUrl u = home.resolved(
                QUrl(calendar ? QStringLiteral("kivora-schedule/") : QStringLiteral("kivora-addresses/")));
            const DavReply r = client.send(
                {"MKCOL",
                 u,
                 mkcolBody(calendar, calendar ? QStringLiteral("KIVORA 予定") : QStringLiteral("KIVORA 住所録")),
                 "application/xml; charset=utf-8",
                 {},
                 kSmallLimit});
            return (r.ok() || r.status == 405) ? u : QUrl();
        };
        const QUrl newCal = choose(found.calendars, m_config.calendarPath, found.calendarHome, true);
        const QUrl newCard = choose(found.addressBooks, m_config.addressBookPath, found.addressBookHome, false);
        state.begin();
        if (newCal != cal) {
            state.forgetCalendar();
            state.setMeta(QStringLiteral("cal.url"), newCal.toString());
        }
        if (newCard != card) {
            state.forgetAddressBook();
            state.setMeta(QStringLiteral("card.url"), newCard.toString());
        }
        state.setMeta(QStringLiteral("cal.choice"), m_config.calendarPath);
        state.setMeta(QStringLiteral("card.choice"), m_config.addressBookPath);
        state.commit();
        cal = newCal;
        card = newCard;
        if (!cal.isValid() && !card.isValid()) {
            sum.error = QStringLiteral("選んだ予定表と住所録がサーバーにありません。");
            return finish();
        }
    }
    Session session(m_config, client, state, sum, m_progress);
    if (cal.isValid() && !session.syncCalendar(cal) && sum.error.isEmpty())
        sum.error = QStringLiteral("同期の記録を書けません: ") + state.lastError();
    if (sum.error.isEmpty() && card.isValid() && !session.syncAddressBook(card) && sum.error.isEmpty())
        sum.error = QStringLiteral("同期の記録を書けません: ") + state.lastError();
    return finish();
}

} // namespace kv
