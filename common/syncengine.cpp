#include "common/syncengine.h"

#include "common/addressstore.h"
#include "common/davxml.h"
#include "common/filelock.h"
#include "common/icalendar.h"
#include "common/keptproperties.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/syncstate.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QUuid>
#include <QtEndian>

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
constexpr qint64 kAskAgainSeconds = 24 * 3600; // a refusal of collection sync is believed for a day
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

// Marks on dates: a bit a day over the years a schedule holds, a set for
// the others, so that marking every day of a file of decades costs the
// same few kilobytes as marking a year's.
class DateMarks
{
public:
    bool test(QDate d) const
    {
        const qint64 i = d.toJulianDay() - kFirst;
        if (i >= 0 && i < kDays)
            return !m_bits.empty() && (m_bits[size_t(i / 64)] >> (i % 64)) & 1;
        return m_other.contains(d.toJulianDay());
    }
    void set(QDate d)
    {
        const qint64 i = d.toJulianDay() - kFirst;
        if (i >= 0 && i < kDays) {
            if (m_bits.empty())
                m_bits.assign(size_t(kDays / 64 + 1), 0);
            m_bits[size_t(i / 64)] |= quint64(1) << (i % 64);
        } else {
            m_other.insert(d.toJulianDay());
        }
    }

private:
    static constexpr qint64 kFirst = 2415021; // 1900-01-01
    static constexpr qint64 kDays = 366 * 300;
    std::vector<quint64> m_bits;
    QSet<qint64> m_other;
};

// A day as this side has it now and as the last sync left it.
struct LocalDay
{
    QString mine; // the shown record's text (trailing spaces, CR and LF removed)
    QString base;
};

std::map<QDate, LocalDay> compareDaysOnce(const QString &path, const SyncState &state, const QSet<QDate> &also);

// The days of the schedule whose text is not the one last synced (changed,
// added or emptied here, or gone from the file), and every day of also
// whatever its text: the file read twice in pieces, the state's texts one
// at a time; only the days found are held. nullopt when the file kept
// changing under the reads (records appended, the file cleaned up): the
// two passes must see the same records.
std::optional<std::map<QDate, LocalDay>> compareDays(const QString &path, const SyncState &state,
                                                     const QSet<QDate> &also)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = fileStamp(path);
        std::map<QDate, LocalDay> out = compareDaysOnce(path, state, also);
        if (fileStamp(path) == before)
            return out;
    }
    return std::nullopt;
}

std::map<QDate, LocalDay> compareDaysOnce(const QString &path, const SyncState &state, const QSet<QDate> &also)
{
    std::map<QDate, LocalDay> out;
    auto forEachRecord = [&](const std::function<void(const ScheduleRecord &)> &fn) {
        ForEachSchedulePiece(path, [&](int, QByteArrayView piece) {
            for (qsizetype at = 0; at + kScheduleRecordSize <= piece.size(); at += kScheduleRecordSize)
                fn(*ScheduleRecord::decode(piece.sliced(at, kScheduleRecordSize)));
            return true;
        });
    };
    DateMarks seen, several;
    forEachRecord([&](const ScheduleRecord &r) {
        const QDate d = r.date();
        if (seen.test(d))
            several.set(d);
        else
            seen.set(d);
    });
    auto compare = [&](QDate d, const QString &mine) {
        QString base = state.dayBase(d);
        if (mine != base || also.contains(d))
            out[d] = LocalDay{mine, std::move(base)};
    };
    // A day of one record (by far the most) is its text; of several, the
    // text shown is the last one that is not blank.
    QHash<QDate, QString> shown;
    forEachRecord([&](const ScheduleRecord &r) {
        const QDate d = r.date();
        const bool blank = r.isBlank();
        if (several.test(d)) {
            if (!blank)
                shown.insert(d, trimEnd(r.textString()));
            else if (!shown.contains(d))
                shown.insert(d, QString());
            return;
        }
        compare(d, blank ? QString() : trimEnd(r.textString()));
    });
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        compare(it.key(), it.value());
    state.forEachDayBase([&](QDate d, const QString &base) {
        if (!seen.test(d))
            out[d] = LocalDay{QString(), base};
        return true;
    });
    for (const QDate d : also)
        if (!seen.test(d) && out.count(d) == 0)
            out[d] = LocalDay{};
    return out;
}

struct Listing
{
    QString error;
    QHash<QString, QByteArray> members; // key -> etag: changed or new (a full one: those of another ETag)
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
    // The server's changes since the last sync (a listing by collection
    // sync), or every member (the first sync, a server without it). A
    // whole listing is compared with the state's items one by one as they
    // are read: what the state knows and the server no longer has is
    // removed, and a member of the ETag known is left out.
    Listing list(const QUrl &collection, const QString &tokenKey, bool cards);
    void settleFull(Listing &listing, bool cards) const;
    // The members whose content must be read: new ones and those of
    // another ETag than the state's.
    QStringList toFetch(const Listing &listing, bool cards) const;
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

Listing Session::list(const QUrl &collection, const QString &tokenKey, bool cards)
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
    // A server that refused collection sync is asked again after a day: it
    // may have been upgraded meanwhile.
    const QString refusedKey = tokenKey + QLatin1String(".none");
    const QString refusal = m_state.meta(refusedKey);
    const QDateTime refused = QDateTime::fromString(refusal, Qt::ISODate);
    const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
    const bool refusedLately = refused.isValid() && refused <= nowUtc && refused.secsTo(nowUtc) < kAskAgainSeconds;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool incremental = attempt == 0 && !token.isEmpty();
        if (attempt == 0 && token.isEmpty() && refusedLately)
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
            m_state.setMeta(refusedKey, nowUtc.toString(Qt::ISODate));
            break;
        }
        // A listing of every member holds its hrefs and ETags only.
        const QString etagName = prop(kDavNs, "getetag");
        QString err;
        Listing answer;
        const bool read = forEachMultistatusEntry(
            reply.body,
            [&](DavEntry &&e) {
                const QString key = memberKey(e.href);
                if (key.isEmpty())
                    return;
                if (e.status == 404)
                    answer.removed.insert(key);
                else
                    answer.members.insert(key, e.props.value(etagName).text.toUtf8());
            },
            &answer.token, &err);
        if (!read) {
            out.error = err;
            return out;
        }
        if (!refusal.isEmpty())
            m_state.setMeta(refusedKey, QString());
        out = std::move(answer);
        out.full = !incremental;
        if (out.full)
            settleFull(out, cards);
        return out;
    }
    // Without collection sync: every member with its ETag.
    DavRequest r{"PROPFIND",
                 collection,
                 propfindBody({prop(kDavNs, "getetag"), prop(kDavNs, "resourcetype")}),
                 "application/xml; charset=utf-8",
                 {{"Depth", "1"}},
                 kListingLimit};
    {
        const DavReply reply = m_client.send(r);
        if (reply.status != 207) {
            out.error = reply.error.isEmpty() ? DavClient::statusMessage(reply.status, collection) : reply.error;
            return out;
        }
        const QString etagName = prop(kDavNs, "getetag"), typeName = prop(kDavNs, "resourcetype"),
                      collectionName = prop(kDavNs, "collection");
        QString err;
        Listing answer;
        const bool read = forEachMultistatusEntry(
            reply.body,
            [&](DavEntry &&e) {
                const QString key = memberKey(e.href);
                if (!key.isEmpty() && !e.props.value(typeName).children.contains(collectionName))
                    answer.members.insert(key, e.props.value(etagName).text.toUtf8());
            },
            nullptr, &err);
        if (!read) {
            out.error = err;
            return out;
        }
        out = std::move(answer);
        out.full = true;
    }
    settleFull(out, cards);
    return out;
}

void Session::settleFull(Listing &listing, bool cards) const
{
    m_state.forEachEtag(cards, [&](const QString &href, const QByteArray &etag) {
        const auto it = listing.members.find(href);
        if (it == listing.members.end())
            listing.removed.insert(href);
        else if (!etag.isEmpty() && it.value() == etag)
            listing.members.erase(it);
    });
    listing.members.squeeze();
}

QStringList Session::toFetch(const Listing &listing, bool cards) const
{
    QStringList out;
    for (auto it = listing.members.begin(); it != listing.members.end(); ++it) {
        if (!listing.full) {
            const std::optional<QByteArray> known = m_state.etag(cards, it.key());
            if (known && !known->isEmpty() && *known == it.value())
                continue;
        }
        out.append(it.key());
    }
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
    const Listing listing = list(collection, QStringLiteral("cal.token"), false);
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
    QHash<QString, Fetched> fetched;
    if (!fetch(collection, true, toFetch(listing, false), fetched))
        return false;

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
    // What the server says now: its changed items, and the days they were
    // on and are on now.
    QSet<QDate> touched;
    QHash<QString, SyncEvent> now; // the events of the days compared, as they are now
    for (const QString &key : listing.removed) {
        if (const std::optional<SyncEvent> old = m_state.event(key))
            for (const QDate d : linesByDay(*old).keys())
                touched.insert(d);
    }
    const ICalWindow window = ICalWindow::around(QDate::currentDate());
    for (auto it = fetched.begin(); it != fetched.end(); ++it) {
        ICalReadReport report;
        QList<DayLine> lines = CalendarToDayLines(it->data, window, &report);
        if (lines.isEmpty() && report.outsideWindow > 0 && report.unboundedRules == 0)
            lines = CalendarToDayLines(it->data, ICalWindow{QDate(1900, 1, 1), QDate(2099, 12, 31)});
        const SyncEvent old = m_state.event(it.key()).value_or(SyncEvent());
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
    const QSet<QDate> changedRemote = touched;
    // Then this side: the days whose text is not the one last synced, and
    // the days changed there, each with its text here and its base.
    const std::optional<std::map<QDate, LocalDay>> compared = compareDays(path, m_state, changedRemote);
    if (!compared) {
        ++m_sum.postponed; // being written here all along: the next round takes it up
        return true;
    }
    const std::map<QDate, LocalDay> &days = *compared;
    // The other events of those days, as the state knows them.
    m_state.forEachEvent([&](const SyncEvent &e) {
        if (now.contains(e.href) || listing.removed.contains(e.href))
            return true;
        bool on = false;
        if (e.own) {
            on = e.date.isValid() && days.count(e.date) > 0;
        } else {
            for (const QDate d : linesByDay(e).keys())
                on = on || days.count(d) > 0;
        }
        if (on)
            now.insert(e.href, e);
        return true;
    });

    QHash<QDate, QList<QString>> byDate; // date -> hrefs
    QHash<QString, QMap<QDate, QStringList>> dayLines; // href -> its lines by day
    for (auto it = now.begin(); it != now.end(); ++it) {
        dayLines.insert(it.key(), linesByDay(*it));
        for (const QDate d : dayLines.value(it.key()).keys())
            byDate[d].append(it.key());
    }

    // First what each day becomes, from the three texts.
    struct DayPlan
    {
        QDate date;
        QString mine;
        QString theirs;
        QString result;
        QString base; // as the state has it
    };
    std::vector<DayPlan> plans;
    for (const auto &[d, day] : days) {
        if (!d.isValid())
            continue;
        QString base = day.base;
        const QString &mine = day.mine;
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
        plans.push_back({d, mine, theirs, result, day.base});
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
            QList<QDate> changing;
            for (const DayPlan &p : plans)
                if (p.result != p.mine)
                    changing.append(p.date);
            const ScheduleSnapshot snap = ScheduleSnapshot::loadDates(path, changing);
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
        if (!skipped.contains(p.date) && p.result != p.base)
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
            // What another client added to the event there stays: the
            // server's copy is read, and what is sent is ours with the rest
            // of it, on the condition that it is still the copy read.
            QByteArray body = EventsToCalendar({evs[i]});
            if (!e.href.isEmpty() && !e.etag.isEmpty()) {
                QHash<QString, Fetched> copy;
                if (const auto f = fetched.constFind(key); f != fetched.constEnd() && f->etag == e.etag)
                    copy.insert(key, *f);
                else if (!fetch(collection, true, {key}, copy))
                    return fail();
                if (const auto c = copy.constFind(key); c != copy.constEnd()) {
                    if (c->etag != e.etag) {
                        ok = false; // changed there since it was listed
                        ++m_sum.postponed;
                        continue;
                    }
                    body = KeepServerEventProperties(body, c->data);
                }
            }
            QByteArray etag;
            const int st = put(urlOfKey(collection, key), body, "text/calendar; charset=utf-8",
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

// The bytes of one entry told by a digest of them: the address book is
// matched by digests, not by copies of its records.
quint64 entryDigest(QByteArrayView bytes)
{
    const QByteArray h = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    return qFromLittleEndian<quint64>(h.constData());
}

// A digest of the whole address file, read in pieces: whether it is still
// the one read (or written) earlier.
QByteArray addressFileDigest(const AddressStore &store)
{
    QCryptographicHash whole(QCryptographicHash::Sha1);
    store.ForEachPiece([&](int, QByteArrayView piece) {
        whole.addData(piece);
        return true;
    });
    return whole.result();
}

bool Session::syncAddressBook(const QUrl &collection)
{
    say(QStringLiteral("住所録を同期しています"));
    const Listing listing = list(collection, QStringLiteral("card.token"), true);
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
    QHash<QString, Fetched> fetched;
    if (!fetch(collection, false, toFetch(listing, true), fetched))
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

    // The file once through: a digest of each record, and of the whole.
    struct Digest
    {
        quint64 digest;
        int index; // record index from 0
        bool operator<(const Digest &o) const { return digest != o.digest ? digest < o.digest : index < o.index; }
    };
    std::vector<Digest> digests;
    QByteArray fileDigest;
    const QString read = fileStamp(path);
    digests.reserve(size_t(store.RecordCount()));
    {
        QCryptographicHash whole(QCryptographicHash::Sha1);
        store.ForEachPiece([&](int first, QByteArrayView piece) {
            whole.addData(piece);
            for (qsizetype at = 0; at + kAddressRecordSize <= piece.size(); at += kAddressRecordSize)
                digests.push_back(Digest{entryDigest(piece.sliced(at, kAddressRecordSize)),
                                         first - 1 + int(at / kAddressRecordSize)});
            return true;
        });
        fileDigest = whole.result();
    }
    const int count = int(digests.size());
    std::sort(digests.begin(), digests.end());
    std::vector<bool> used(size_t(count), false);

    // Which record each known card is: by the bytes it had (the nearest
    // to where it stood of several alike), then by its likeness among the
    // ones left, in file order. The cards read in order of their record
    // numbers; held are only those with something to do (changed here or
    // there, not found, on their way) and, for the others, where their
    // entry stands now.
    struct Known
    {
        SyncCard card;
        int match = -1; // record index
        QByteArray mine; // the record's bytes
    };
    std::vector<Known> cards;
    struct Settled
    {
        qint64 rowid;
        int match;
        int recordNumber;
    };
    std::vector<Settled> settled;
    settled.reserve(size_t(count));
    m_state.forEachCard([&](const SyncCard &card, qint64 rowid) {
        Known k;
        k.card = card;
        for (const QByteArray &want : {card.pending, card.base}) {
            if (want.isEmpty() || k.match >= 0)
                continue;
            const quint64 d = entryDigest(want);
            auto it = std::lower_bound(digests.begin(), digests.end(), Digest{d, -1});
            int best = -1;
            for (; it != digests.end() && it->digest == d; ++it)
                if (!used[size_t(it->index)]
                    && (best < 0
                        || std::abs(it->index + 1 - card.recordNumber) < std::abs(best + 1 - card.recordNumber)))
                    best = it->index;
            // A pending match is a write of a sync that was cut off: the
            // three-way comparison below settles it as it stands.
            if (best >= 0) {
                k.match = best;
                k.mine = want;
                used[size_t(best)] = true;
            }
        }
        const bool remoteChanged = listing.removed.contains(card.href) || fetched.contains(card.href);
        if (k.match >= 0 && k.mine == card.base && !card.base.isEmpty() && !remoteChanged)
            settled.push_back(Settled{rowid, k.match, card.recordNumber});
        else
            cards.push_back(std::move(k));
        return true;
    });
    digests = std::vector<Digest>();
    // The records no card was found in by its bytes: changed or new here.
    std::vector<std::pair<int, QByteArray>> loose;
    if (std::find(used.begin(), used.end(), false) != used.end()) {
        store.ForEachPiece([&](int first, QByteArrayView piece) {
            for (qsizetype at = 0; at + kAddressRecordSize <= piece.size(); at += kAddressRecordSize) {
                const int index = first - 1 + int(at / kAddressRecordSize);
                if (index < count && !used[size_t(index)])
                    loose.push_back({index, piece.sliced(at, kAddressRecordSize).toByteArray()});
            }
            return true;
        });
    }
    // Both reads must have seen the same file (a deletion made meanwhile
    // renumbers the records): else the next round takes it up.
    if (fileStamp(path) != read) {
        ++m_sum.postponed;
        return true;
    }
    std::vector<bool> looseTaken(loose.size(), false);
    {
        std::vector<int> lc, lr;
        for (size_t c = 0; c < cards.size(); ++c)
            if (cards[c].match < 0 && !cards[c].card.base.isEmpty())
                lc.push_back(int(c));
        for (size_t r = 0; r < loose.size(); ++r)
            lr.push_back(int(r));
        auto baseOf = [&](size_t i) -> const QByteArray & { return cards[size_t(lc[i])].card.base; };
        auto recordOf = [&](size_t j) -> const QByteArray & { return loose[size_t(lr[j])].second; };
        if (!lc.empty() && !lr.empty() && lc.size() * lr.size() <= 4'000'000) {
            const size_t n = lc.size(), m = lr.size();
            std::vector<int> dp((n + 1) * (m + 1), 0);
            auto at = [&](size_t i, size_t j) -> int & { return dp[i * (m + 1) + j]; };
            for (size_t i = n; i-- > 0;)
                for (size_t j = m; j-- > 0;) {
                    const int s = likeness(baseOf(i), recordOf(j));
                    int best = std::max(at(i + 1, j), at(i, j + 1));
                    if (likeEnough(baseOf(i), recordOf(j)))
                        best = std::max(best, s + at(i + 1, j + 1));
                    at(i, j) = best;
                }
            size_t i = 0, j = 0;
            while (i < n && j < m) {
                const int s = likeness(baseOf(i), recordOf(j));
                if (likeEnough(baseOf(i), recordOf(j)) && at(i, j) == s + at(i + 1, j + 1)) {
                    Known &k = cards[size_t(lc[i])];
                    k.match = loose[size_t(lr[j])].first;
                    k.mine = recordOf(j);
                    looseTaken[size_t(lr[j])] = true;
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
    std::vector<bool> planned(cards.size(), false);
    for (size_t c = 0; c < cards.size(); ++c) {
        SyncCard &card = cards[c].card;
        const bool remoteGone = listing.removed.contains(card.href);
        const auto f = fetched.constFind(card.href);
        const bool remoteChanged = remoteGone || f != fetched.constEnd();
        const QByteArray remote = remoteGone ? QByteArray() : (f != fetched.constEnd() ? toRecord(f->data) : card.base);
        const QByteArray &mine = cards[c].mine;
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
                planned[c] = true;
                continue;
            }
            if (mine.isEmpty()) {
                p.deleteRemote = true;
            } else {
                p.push = true;
            }
            plans.push_back(p);
            planned[c] = true;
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
        planned[c] = true;
    }
    // Cards new on the server.
    for (auto it = fetched.begin(); it != fetched.end(); ++it) {
        if (m_state.holds(true, it.key()))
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
    for (size_t c = 0; c < cards.size(); ++c) {
        finalBase[c] = cards[c].mine;
        finalRecord[c] = cards[c].match;
    }
    const bool localWork = std::any_of(plans.begin(), plans.end(), [](const Plan &p) {
        return !p.write.isEmpty() || p.deleteLocal || !p.conflictCopy.isEmpty();
    });
    std::vector<int> appendedFor(plans.size(), -1);
    // The records this round leaves that are no known card's (entries new
    // here, copies of conflicts): sent as new cards. Their indexes are
    // before the deletions.
    std::vector<std::pair<int, QByteArray>> fresh;
    for (size_t r = 0; r < loose.size(); ++r)
        if (!looseTaken[r])
            fresh.push_back(loose[r]);
    loose.clear();
    QByteArray expected = fileDigest; // the file as this round leaves it
    if (localWork) {
        FileLock lock(path);
        if (!lock) {
            m_sum.error = lock.errorString();
            return false;
        }
        if (addressFileDigest(store) != fileDigest) {
            ++m_sum.postponed; // edited here meanwhile: the next round takes it up
            return true;
        }
        // What is about to be written, so that a kill after the write
        // still knows the entries by their new bytes.
        m_state.begin();
        int slot = count;
        for (const Plan &p : plans) {
            if (p.card >= 0 && !p.write.isEmpty()) {
                SyncCard c = cards[size_t(p.card)].card;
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
            const int match = p.card >= 0 ? cards[size_t(p.card)].match : -1;
            if (p.card >= 0 && !p.write.isEmpty() && match >= 0) {
                QString err;
                if (!store.ReplaceRecord(match + 1, AddressRecord::fromBytes(p.write), &err)) {
                    m_sum.error = err;
                    return false;
                }
                finalBase[size_t(p.card)] = p.write;
                ++m_sum.localChanged;
            } else if (!p.write.isEmpty()) {
                appends += p.write;
                appendedFor[i] = next++;
                if (p.card >= 0) {
                    finalRecord[size_t(p.card)] = appendedFor[i];
                    finalBase[size_t(p.card)] = p.write;
                }
                ++m_sum.localAdded;
            }
            if (!p.conflictCopy.isEmpty()) {
                appends += p.conflictCopy;
                fresh.push_back({next++, p.conflictCopy});
            }
            if (p.deleteLocal && match >= 0) {
                deletions.append(match + 1);
                finalRecord[size_t(p.card)] = -1;
                finalBase[size_t(p.card)].clear();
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
        expected = addressFileDigest(store);
    }

    // Then the server.
    QList<int> deletedRecords;
    for (const Plan &p : plans)
        if (p.deleteLocal && p.card >= 0 && cards[size_t(p.card)].match >= 0)
            deletedRecords.append(cards[size_t(p.card)].match + 1);
    std::sort(deletedRecords.begin(), deletedRecords.end());
    // Where record index (from 0) stands once the deleted records are gone.
    auto shifted = [&](int record) {
        return record
               - int(std::lower_bound(deletedRecords.begin(), deletedRecords.end(), record + 1)
                     - deletedRecords.begin());
    };
    // The server's copies of the cards changed here that it holds: what
    // another client added to them is sent back with our change.
    QHash<QString, Fetched> current;
    {
        QStringList keys;
        for (const Plan &p : plans)
            if (p.push && p.card >= 0 && !p.etag.isEmpty()) {
                const auto f = fetched.constFind(p.href);
                if (f != fetched.constEnd() && f->etag == p.etag)
                    current.insert(p.href, *f);
                else
                    keys.append(p.href);
            }
        if (!keys.isEmpty() && !fetch(collection, false, keys, current))
            return false;
        if (!current.isEmpty())
            say(QStringLiteral("住所録の変更を送っています"));
    }
    // What is sent is known first, so that a kill after the PUT does not
    // take our own change on the server for someone else's.
    if (!m_state.begin())
        return false;
    for (const Plan &p : plans)
        if (p.push && p.card >= 0 && cards[size_t(p.card)].match >= 0) {
            SyncCard c = cards[size_t(p.card)].card;
            c.pending = cards[size_t(p.card)].mine;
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
            c.recordNumber = shifted(appendedFor[i]) + 1;
            m_state.putCard(c);
            continue;
        }
        SyncCard c = cards[size_t(p.card)].card;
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
        if (p.deleteLocal || (finalBase[size_t(p.card)].isEmpty() && !p.push)) {
            m_state.removeCard(c.href);
            continue;
        }
        if (p.push) {
            const QByteArray &mine = cards[size_t(p.card)].mine;
            QByteArray body;
            // What was kept from there may read as more than ours (a
            // number that fills a field emptied here): then the card is
            // read back next time, and the entry takes it.
            bool readBack = false;
            if (const auto copy = current.constFind(c.href); copy != current.constEnd()) {
                if (copy->etag != p.etag) {
                    ++m_sum.postponed; // changed there since it was listed
                    continue;
                }
                const QByteArray ours = AddressToVCard(AddressRecord::fromBytes(mine), m_config.vcard,
                                                       ServerCardVersion(copy->data), c.uid);
                body = KeepServerCardProperties(ours, copy->data, m_config.vcard);
                readBack = toRecord(body) != toRecord(ours);
            } else {
                body = AddressToVCard(AddressRecord::fromBytes(mine), m_config.vcard, VCardVersion::V30, c.uid);
            }
            QByteArray etag;
            const int st = put(urlOfKey(collection, c.href), body, "text/vcard; charset=utf-8", p.etag, &etag);
            if (st == 0) {
                m_state.commit();
                return false;
            }
            if (st == 412) {
                ++m_sum.postponed;
                continue;
            }
            ++m_sum.remoteChanged;
            c.etag = readBack ? QByteArray() : etag;
            c.base = mine;
        } else {
            c.base = finalBase[size_t(p.card)];
        }
        if (finalRecord[size_t(p.card)] >= 0)
            c.recordNumber = shifted(finalRecord[size_t(p.card)]) + 1;
        m_state.putCard(c);
        if (++sent % 200 == 0) {
            m_state.commit();
            m_state.begin();
        }
    }
    // Unchanged cards: where their entries stand now.
    for (size_t c = 0; c < cards.size(); ++c) {
        if (cards[c].match < 0 || planned[c])
            continue;
        const int now = shifted(cards[c].match) + 1;
        if (cards[c].card.recordNumber != now) {
            SyncCard card = cards[c].card;
            card.recordNumber = now;
            card.pending.clear();
            m_state.putCard(card);
        }
    }
    for (const Settled &s : settled) {
        const int now = shifted(s.match) + 1;
        if (s.recordNumber != now)
            m_state.setRecordNumber(s.rowid, now);
    }
    if (!m_state.commit())
        return false;

    // Entries new here (and the copies of conflicts): each card is
    // remembered before it is sent, so that a kill after the PUT finds it
    // again instead of sending it twice.
    if (addressFileDigest(store) != expected) {
        ++m_sum.postponed; // written here meanwhile: the new entries go next time
        return true;
    }
    std::sort(fresh.begin(), fresh.end(), [](const std::pair<int, QByteArray> &a, const std::pair<int, QByteArray> &b) {
        return a.first < b.first;
    });
    struct NewCard
    {
        SyncCard card;
        QByteArray bytes;
    };
    std::vector<NewCard> news;
    for (const auto &[index, bytes] : fresh) {
        NewCard nc;
        nc.bytes = bytes;
        nc.card.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        nc.card.href = memberDir(collection) + hrefName(nc.card.uid, ".vcf");
        nc.card.pending = nc.bytes;
        nc.card.outgoing = true;
        nc.card.recordNumber = shifted(index) + 1;
        news.push_back(nc);
    }
    fresh.clear();
    for (size_t i = 0; i < news.size(); i += kBatch) {
        const size_t end = std::min(news.size(), i + kBatch);
        say(QStringLiteral("住所録を送っています %1/%2").arg(i).arg(news.size()));
        m_state.begin();
        for (size_t j = i; j < end; ++j)
            m_state.putCard(news[j].card);
        if (!m_state.commit())
            return false;
        m_state.begin();
        for (size_t j = i; j < end; ++j) {
            SyncCard &c = news[j].card;
            QByteArray etag;
            const int st
                = put(urlOfKey(collection, c.href),
                      AddressToVCard(AddressRecord::fromBytes(news[j].bytes), m_config.vcard, VCardVersion::V30, c.uid),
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
            c.base = news[j].bytes;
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
