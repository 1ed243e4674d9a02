#pragma once
// What the sync remembers between runs, per account: for every server
// item its href, UID and ETag and the content it had at the last sync, so
// that a three-way comparison can tell who changed what. An SQLite file
// beside the data files (KVSYNC-<account>.DB); every step of a sync that
// changes it is one transaction, so a kill at any moment leaves it as it
// was before or after the step, never half-way.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;

namespace kv {

// One calendar object on the server.
struct SyncEvent
{
    QString href;
    QString uid;
    QByteArray etag; // empty: sent but not yet confirmed (see pending)
    QDate date; // the day it belongs to (its first day)
    bool own = false; // made by this program from a day's text
    QString lines; // the day lines it gave at the last sync (LF between)
    QByteArray hash; // own events: what was sent, to send only changes
    bool pending = false; // a PUT was on its way: confirm by the server's copy
};

// One card on the server and the entry it is.
struct SyncCard
{
    QString href;
    QString uid;
    QByteArray etag;
    QByteArray base; // the 800 bytes of the entry at the last sync; empty for none yet
    QByteArray pending; // the entry being written (to the file or the server); empty for none
    int recordNumber = 0; // where the entry stood at the last sync
    // pending is an entry of this side on its way to the server (not a
    // card of the server on its way into the file).
    bool outgoing = false;
};

class SyncState
{
public:
    SyncState();
    ~SyncState();
    SyncState(const SyncState &) = delete;
    SyncState &operator=(const SyncState &) = delete;

    // Opens (creating) the state file. False with a reason.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    QString path() const { return m_path; }

    bool begin();
    bool commit();
    void rollback();

    QString meta(const QString &key) const;
    bool setMeta(const QString &key, const QString &value);

    // The schedule: each day's text as last synced. One day's (an empty
    // text for a day not known), and every one in turn without holding
    // them: fn returns false to stop.
    QString dayBase(QDate date) const;
    void forEachDayBase(const std::function<bool(QDate, const QString &)> &fn) const;
    bool setDayBase(QDate date, const QString &text); // clears its pending text
    // The text of a day on its way to the server: a sync cut off after the
    // PUT knows the server's copy for its own by it.
    QHash<QDate, QString> dayPendings() const;
    bool setDayPending(QDate date, const QString &text);

    // One event, and every one in turn (fn returns false to stop).
    std::optional<SyncEvent> event(const QString &href) const;
    void forEachEvent(const std::function<bool(const SyncEvent &)> &fn) const;
    bool putEvent(const SyncEvent &e);
    bool removeEvent(const QString &href);

    // Every card in the order of its record number, without holding them;
    // rowid names the row for setRecordNumber while no other write has
    // replaced it. fn returns false to stop.
    void forEachCard(const std::function<bool(const SyncCard &, qint64 rowid)> &fn) const;
    // The entry of a card stands at recordNumber now, and nothing of it is
    // on its way.
    bool setRecordNumber(qint64 rowid, int recordNumber);
    // The href and the ETag of every item of the calendar (card false) or
    // the address book, in turn.
    void forEachEtag(bool card, const std::function<void(const QString &, const QByteArray &)> &fn) const;
    // The ETag of an item as the state has it, confirmed or not; nullopt
    // when the item is not known.
    std::optional<QByteArray> etag(bool card, const QString &href) const;
    // The ETag of one item of the calendar (card false) or the address
    // book as last synced; nullopt when it is not known or a write of it
    // is on its way.
    std::optional<QByteArray> settledEtag(bool card, const QString &href) const;
    // Whether the state knows the item at all.
    bool holds(bool card, const QString &href) const;
    bool putCard(const SyncCard &c);
    bool removeCard(const QString &href);

    // Drops everything the server's items were known by (another calendar
    // or address book was chosen): the next sync starts afresh.
    bool forgetCalendar();
    bool forgetAddressBook();

    QString lastError() const;

private:
    bool exec(const QString &sql);
    QString m_connection;
    mutable std::unique_ptr<QSqlQuery> m_dayQuery; // prepared once: asked for each day of a comparison
    QString m_path;
};

} // namespace kv
