#pragma once
// Two-way sync of the schedule (YOTEI.DAT) with a CalDAV calendar and of
// the address book (KVADR.DAT) with a CardDAV address book. The files stay
// the truth on this machine; the server is met through conditional
// requests only (If-Match, If-None-Match: *), so a change made elsewhere
// between our read and our write is never overwritten: it is read and
// compared at the next round.
//
// The mapping:
//  - A day's text is this program's own events: one all-day event whose
//    UID comes from the date, and one timed event per alarm line
//    (kv::DayToEvents), each a resource of its own.
//  - Events made elsewhere are folded into the days they fall on as lines
//    (kv::CalendarToDayLines, kv::MergeDayLines; an event of several days
//    or a recurring one into each of its days within the import's window)
//    and are not sent back as part of the day; removing the line of a
//    one-day event here deletes that event there.
//    Lines that do not fit a day's 194 bytes go to KVSYNC.TXT in the data
//    directory, never dropped.
//  - An address entry is one vCard. Entries have no identity of their own
//    (record numbers shift on every deletion), so an entry is recognised
//    by its bytes as last synced, then by its likeness in file order.
//  - A day or an entry changed on both sides keeps both: the server's
//    version stands and ours is kept marked "【競合】" (each of our lines
//    in the day) or as a second entry whose name ends in "（競合）".
//    Deleted on one side and changed on the other keeps the changed one.

#include "common/davclient.h"
#include "common/vcard.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kv {

struct Settings;

// The KV.INI keys of the feature.
inline constexpr char kSyncUrlKey[] = "SYNCURL"; // empty or missing: no sync
inline constexpr char kSyncUserKey[] = "SYNCUSER";
inline constexpr char kSyncCalendarKey[] = "SYNCCALENDAR"; // the calendar's path; empty: the first
inline constexpr char kSyncAddressBookKey[] = "SYNCADDRESSBOOK";
inline constexpr char kSyncIntervalKey[] = "SYNCINTERVAL"; // minutes between syncs; 0: none
inline constexpr char kSyncCertKey[] = "SYNCCERT"; // SHA-256 of a certificate the user trusts

struct SyncConfig
{
    DavAccount account;
    QString calendarPath; // chosen collection paths; empty: the first found
    QString addressBookPath;
    int intervalMinutes = 0;
    QString dataDirectory;
    VCardContext vcard;
    int alarmLeadMinutes = 10;

    bool enabled() const { return account.url.isValid() && !account.url.isEmpty(); }
};

// The feature's keys as KV.INI has them (the password is not among them).
SyncConfig ReadSyncConfig(const Settings &settings);

// Where the password comes from: the environment variable
// KIVORA_SYNC_PASSWORD (for scripts and tests) wins over the desktop's
// secret store.
inline constexpr char kSyncPasswordVariable[] = "KIVORA_SYNC_PASSWORD";

struct DavCollection
{
    QUrl url;
    QString displayName;
};

struct DavDiscovery
{
    QList<DavCollection> calendars;
    QList<DavCollection> addressBooks;
    QUrl calendarHome;
    QUrl addressBookHome;
    QString error;
    // The server's certificate that no authority vouches for and that is
    // not the trusted one: its fingerprint, for the user to confirm.
    QString refusedFingerprint;
};

// From one URL to the user's calendars and address books: the URL itself,
// then its /.well-known/caldav and /.well-known/carddav, for the
// principal; the principal for the homes; the homes for the collections.
DavDiscovery Discover(DavClient &client);

struct SyncSummary
{
    int localAdded = 0, localChanged = 0, localDeleted = 0;
    int remoteAdded = 0, remoteChanged = 0, remoteDeleted = 0;
    int conflicts = 0;
    int postponed = 0; // changed on the other side meanwhile: taken up next time
    QStringList notes; // what the user should read (lines kept in KVSYNC.TXT ...)
    QString error; // the sync failed; nothing was lost
    int requests = 0;

    bool ok() const { return error.isEmpty(); }
    // A short Japanese summary for the status line and --sync.
    QString message() const;
};

class SyncEngine
{
public:
    explicit SyncEngine(SyncConfig config);

    // Called with short Japanese progress texts.
    void setProgress(std::function<void(const QString &)> progress) { m_progress = std::move(progress); }

    // One whole sync: discovery when the collections are not known yet,
    // then the calendar and the address book.
    SyncSummary run();

    // The state file of the account in the data directory.
    static QString statePath(const SyncConfig &config);

private:
    SyncConfig m_config;
    std::function<void(const QString &)> m_progress;
};

} // namespace kv
