/*
 * Keeps in an SQLite file what the last sync knew of days, events and cards, so that the next one
 * can tell which side changed. open makes a named connection and the tables; the other methods
 * look that connection up by its name for each call. Each write is a commit of its own unless the
 * caller brackets several with begin and commit. Apart from holds, a failed look-up reads like a
 * missing row.
 */
#include "common/syncstate.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kv {

namespace {

// Qt keeps connections in one table by name, so each object needs a name of its own: the first
// gets kvsync-0, the next kvsync-1. Only uniqueness matters, hence the relaxed increment.
QAtomicInt g_connections;

// The false keeps Qt from opening a closed connection again on look-up. Before open or after close
// the result is an invalid database, and queries on it fail.
QSqlDatabase db(const QString &name)
{
    return QSqlDatabase::database(name, false);
}

} // namespace

SyncState::SyncState()
    : m_connection(QStringLiteral("kvsync-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{ }

SyncState::~SyncState()
{
    close();
}

bool SyncState::open(const QString &path, QString *error)
{
    // Opening again replaces the connection, since the name stays the same for the object's whole
    // life.
    close();
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        d.setDatabaseName(path);
        // When another process holds the file's lock, a statement waits up to 10000 ms before it
        // fails.
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        // Asked before the open, because SQLite creates a missing file and the answer would then
        // be yes in either case.
        const bool existed = QFile::exists(path);
        if (!d.open()) {
            if (error)
                *error = QStringLiteral("同期の記録を開けません: ") + d.lastError().text();
            // The handle must let go of the connection before it is removed; Qt otherwise warns
            // that it is still in use.
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            return false;
        }
        // Only a newly made file is narrowed to its owner; an existing one keeps the permissions
        // it has.
        if (!existed)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    m_path = path;
    // A rollback journal with full syncs: a kill or a power loss leaves the
    // last committed step.
    const bool ok
        = exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && exec(QStringLiteral("PRAGMA synchronous=FULL"))
          && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)"))
          && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS days (day TEXT PRIMARY KEY, base TEXT, pending TEXT)"))
          && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS events (href TEXT PRIMARY KEY, uid TEXT, etag BLOB, "
                                 "day TEXT, own INTEGER, lines TEXT, hash BLOB, pending INTEGER)"))
          && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cards (href TEXT PRIMARY KEY, uid TEXT, etag BLOB, "
                                 "base BLOB, pending BLOB, recno INTEGER, outgoing INTEGER)"));
    if (!ok) {
        if (error)
            *error = QStringLiteral("同期の記録を開けません: ") + lastError();
        // Comes after the message is taken, since lastError reads it from the connection that goes
        // away here.
        close();
    }
    return ok;
}

void SyncState::close()
{
    // The kept query refers to the connection, so it has to go first. dayBase prepares a new one
    // when next called.
    m_dayQuery.reset();
    // Makes a second close, or one without an open, do nothing.
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The inner block ends the handle's life before removeDatabase, which wants no copies
        // left.
        QSqlDatabase d = db(m_connection);
        d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_path.clear();
}

bool SyncState::exec(const QString &sql)
{
    QSqlQuery q(db(m_connection));
    return q.exec(sql);
}

QString SyncState::lastError() const
{
    return db(m_connection).lastError().text();
}

// Until commit, the writes that follow stand or fall together; rollback drops them all.
bool SyncState::begin()
{
    return db(m_connection).transaction();
}

bool SyncState::commit()
{
    return db(m_connection).commit();
}

void SyncState::rollback()
{
    db(m_connection).rollback();
}

// A missing key, an empty value and a failed query all read as empty. setMeta compares with this,
// so setting an empty value for a missing key writes no row and still returns true.
QString SyncState::meta(const QString &key) const
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return {};
}

bool SyncState::setMeta(const QString &key, const QString &value)
{
    // A value that stays as it is costs no write: outside a transaction
    // each write is a commit of its own, with its syncs.
    if (meta(key) == value)
        return true;
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    return q.exec();
}

QString SyncState::dayBase(QDate date) const
{
    // Prepared once and kept, so that asking for many days in a row does not parse the SQL each
    // time.
    if (!m_dayQuery) {
        m_dayQuery = std::make_unique<QSqlQuery>(db(m_connection));
        m_dayQuery->setForwardOnly(true);
        m_dayQuery->prepare(QStringLiteral("SELECT base FROM days WHERE day = ?"));
    }
    m_dayQuery->bindValue(0, date.toString(Qt::ISODate));
    QString out;
    if (m_dayQuery->exec() && m_dayQuery->next())
        out = m_dayQuery->value(0).toString();
    // Ends the read but keeps the statement prepared. A select left active would hold its read
    // lock on the file beyond this call.
    m_dayQuery->finish();
    return out;
}

// Stops as soon as fn returns false. A day that has only a pending text comes with an empty base.
void SyncState::forEachDayBase(const std::function<bool(QDate, const QString &)> &fn) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT day, base FROM days"))) {
        while (q.next())
            if (!fn(QDate::fromString(q.value(0).toString(), Qt::ISODate), q.value(1).toString()))
                return;
    }
}

// Settles a day: both branches also drop its pending text, one with the row, the other by writing
// NULL. An empty base needs no row, because dayBase gives an empty text for a missing day anyway.
bool SyncState::setDayBase(QDate date, const QString &text)
{
    QSqlQuery q(db(m_connection));
    if (text.isEmpty()) {
        q.prepare(QStringLiteral("DELETE FROM days WHERE day = ?"));
        q.addBindValue(date.toString(Qt::ISODate));
    } else {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO days (day, base, pending) VALUES (?, ?, NULL)"));
        q.addBindValue(date.toString(Qt::ISODate));
        q.addBindValue(text);
    }
    return q.exec();
}

QHash<QDate, QString> SyncState::dayPendings() const
{
    QHash<QDate, QString> out;
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    // The test is for NULL, so a stored empty text still counts as pending.
    if (q.exec(QStringLiteral("SELECT day, pending FROM days WHERE pending IS NOT NULL"))) {
        while (q.next())
            out.insert(QDate::fromString(q.value(0).toString(), Qt::ISODate), q.value(1).toString());
    }
    return out;
}

// Leaves the base of a known day untouched, so the old state stays available for comparison. For
// example, base A with pending B keeps A until setDayBase replaces it. A day without a row gets an
// empty base.
bool SyncState::setDayPending(QDate date, const QString &text)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT INTO days (day, base, pending) VALUES (?, '', ?) "
                             "ON CONFLICT(day) DO UPDATE SET pending = excluded.pending"));
    q.addBindValue(date.toString(Qt::ISODate));
    q.addBindValue(text);
    return q.exec();
}

// Gives an etag only for a row with nothing under way. A missing row, a pending change, an empty
// etag and a failed query all give nullopt, so the caller cannot take the resource as unchanged.
std::optional<QByteArray> SyncState::settledEtag(bool card, const QString &href) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    q.prepare(card ? QStringLiteral("SELECT etag, pending FROM cards WHERE href = ?")
                   : QStringLiteral("SELECT etag, pending FROM events WHERE href = ?"));
    q.addBindValue(href);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const QVariant pending = q.value(1);
    // Cards keep the pending bytes themselves, events only a flag: a card with an empty blob and
    // an event with 0 are both settled.
    const bool busy = card ? !pending.toByteArray().isEmpty() : pending.toInt() != 0;
    const QByteArray etag = q.value(0).toByteArray();
    if (busy || etag.isEmpty())
        return std::nullopt;
    return etag;
}

// Unlike settledEtag, this also says yes for a row that is pending or has no etag.
bool SyncState::holds(bool card, const QString &href) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    q.prepare(card ? QStringLiteral("SELECT 1 FROM cards WHERE href = ?")
                   : QStringLiteral("SELECT 1 FROM events WHERE href = ?"));
    q.addBindValue(href);
    return !q.exec() || q.next(); // a failed look-up counts as known: the whole comparison runs
}

namespace {

// Reads by position: the column order here must match the SELECT lists in event and forEachEvent.
SyncEvent eventOf(const QSqlQuery &q)
{
    SyncEvent e;
    e.href = q.value(0).toString();
    e.uid = q.value(1).toString();
    e.etag = q.value(2).toByteArray();
    e.date = QDate::fromString(q.value(3).toString(), Qt::ISODate);
    e.own = q.value(4).toInt() != 0;
    e.lines = q.value(5).toString();
    e.hash = q.value(6).toByteArray();
    e.pending = q.value(7).toInt() != 0;
    return e;
}

// Bound by position to the SELECT in forEachCard, where the rowid follows as column 7 and is read
// there.
SyncCard cardOf(const QSqlQuery &q)
{
    SyncCard c;
    c.href = q.value(0).toString();
    c.uid = q.value(1).toString();
    c.etag = q.value(2).toByteArray();
    c.base = q.value(3).toByteArray();
    c.pending = q.value(4).toByteArray();
    c.recordNumber = q.value(5).toInt();
    c.outgoing = q.value(6).toInt() != 0;
    return c;
}

} // namespace

std::optional<SyncEvent> SyncState::event(const QString &href) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT href, uid, etag, day, own, lines, hash, pending FROM events WHERE href = ?"));
    q.addBindValue(href);
    if (q.exec() && q.next())
        return eventOf(q);
    return std::nullopt;
}

void SyncState::forEachEvent(const std::function<bool(const SyncEvent &)> &fn) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT href, uid, etag, day, own, lines, hash, pending FROM events"))) {
        while (q.next())
            if (!fn(eventOf(q)))
                return;
    }
}

// Passes on pending rows and empty etags too, and fn cannot stop the walk.
void SyncState::forEachEtag(bool card, const std::function<void(const QString &, const QByteArray &)> &fn) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    if (q.exec(card ? QStringLiteral("SELECT href, etag FROM cards")
                    : QStringLiteral("SELECT href, etag FROM events"))) {
        while (q.next())
            fn(q.value(0).toString(), q.value(1).toByteArray());
    }
}

// An empty etag in the result means the row exists without one; nullopt means no row or a failed
// query.
std::optional<QByteArray> SyncState::etag(bool card, const QString &href) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    q.prepare(card ? QStringLiteral("SELECT etag FROM cards WHERE href = ?")
                   : QStringLiteral("SELECT etag FROM events WHERE href = ?"));
    q.addBindValue(href);
    if (q.exec() && q.next())
        return q.value(0).toByteArray();
    return std::nullopt;
}

// Replaces the whole row of that href, so the caller must fill every field, not just the changed
// ones. An invalid date reads back as invalid.
bool SyncState::putEvent(const SyncEvent &e)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO events (href, uid, etag, day, own, lines, hash, pending) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(e.href);
    q.addBindValue(e.uid);
    q.addBindValue(e.etag);
    q.addBindValue(e.date.toString(Qt::ISODate));
    q.addBindValue(e.own ? 1 : 0);
    q.addBindValue(e.lines);
    q.addBindValue(e.hash);
    q.addBindValue(e.pending ? 1 : 0);
    return q.exec();
}

bool SyncState::removeEvent(const QString &href)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("DELETE FROM events WHERE href = ?"));
    q.addBindValue(href);
    return q.exec();
}

// Hands out the rowid beside the card, as setRecordNumber needs it to find the row. Stops when fn
// returns false.
void SyncState::forEachCard(const std::function<bool(const SyncCard &, qint64)> &fn) const
{
    QSqlQuery q(db(m_connection));
    q.setForwardOnly(true);
    // Of several cards of one record number (a cut-off sync), the order
    // of their rows.
    if (q.exec(QStringLiteral(
            "SELECT href, uid, etag, base, pending, recno, outgoing, rowid FROM cards ORDER BY recno, rowid"))) {
        while (q.next())
            if (!fn(cardOf(q), q.value(7).toLongLong()))
                return;
    }
}

// Moves the card to another record and clears its pending bytes in the same statement, so that
// settledEtag no longer holds it back. Base and etag stay.
bool SyncState::setRecordNumber(qint64 rowid, int recordNumber)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("UPDATE cards SET recno = ?, pending = ? WHERE rowid = ?"));
    q.addBindValue(recordNumber);
    q.addBindValue(QByteArray());
    q.addBindValue(rowid);
    return q.exec();
}

// Replacing deletes the old row and inserts a new one, so the rowid may change: one taken from
// forEachCard earlier must not be used after this for the same href.
bool SyncState::putCard(const SyncCard &c)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO cards (href, uid, etag, base, pending, recno, outgoing) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(c.href);
    q.addBindValue(c.uid);
    q.addBindValue(c.etag);
    q.addBindValue(c.base);
    q.addBindValue(c.pending);
    q.addBindValue(c.recordNumber);
    q.addBindValue(c.outgoing ? 1 : 0);
    return q.exec();
}

bool SyncState::removeCard(const QString &href)
{
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("DELETE FROM cards WHERE href = ?"));
    q.addBindValue(href);
    return q.exec();
}

// Stops at the first statement that fails, and what was deleted before stays deleted unless the
// caller opened a transaction. The dot in the pattern is literal, so keys beginning with card. are
// kept.
bool SyncState::forgetCalendar()
{
    return exec(QStringLiteral("DELETE FROM days")) && exec(QStringLiteral("DELETE FROM events"))
           && exec(QStringLiteral("DELETE FROM meta WHERE key LIKE 'cal.%'"));
}

bool SyncState::forgetAddressBook()
{
    return exec(QStringLiteral("DELETE FROM cards"))
           && exec(QStringLiteral("DELETE FROM meta WHERE key LIKE 'card.%'"));
}

} // namespace kv
