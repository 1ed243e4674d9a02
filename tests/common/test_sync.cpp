// Two-way sync against a real server: Debian's radicale on 127.0.0.1, two
// Kivora program directories and a second client acting as the phone.

#include "common/davclient.h"
#include "common/davxml.h"
#include "common/syncstate.h"
#include "common/vcard.h"
#include "support/radicale.h"
#include "synctest.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QXmlStreamReader>

using namespace kv;
using namespace kv::test;

namespace {

// Both names end in a slash and are relative to a user's home on the server, so "/%1/%2" gives
// "/user3/kivora-schedule/" and a file name can be appended directly. The discovery test checks
// that the first sync creates the calendar under this name; the phone tests build their paths from
// it.
const QString kCal = QStringLiteral("kivora-schedule/");
const QString kCards = QStringLiteral("kivora-addresses/");

} // namespace

// Each private slot is one Qt Test case. Most cases take a fresh user, open one or two SyncSide
// directories on it, edit them, and then call sync() in a chosen order, because whichever side
// syncs first decides what the server holds when the other arrives. They then compare the counts
// in SyncSummary, the local files and what Phone reads from the server. The cases for failing,
// huge and TLS servers start a server of their own.
class TestSync : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Shared by the tests that log in through newUser(). Members are destroyed in reverse order,
    // so the temporary home declared above outlives this server object.
    Radicale m_server;
    // Counts up for the whole run and is not reset between tests or data rows, so a data-driven
    // test also gets a new user for each row. The first is user1.
    int m_users = 0;

    // A user of its own for each test: collections do not meet.
    QString newUser()
    {
        // Runs while the server is already up, since initTestCase() starts it before the first
        // test. A test must call this before it opens a SyncSide or a phone for the user.
        const QString name = QStringLiteral("user%1").arg(++m_users);
        m_server.addUser(name, pw(name));
        return name;
    }
    // The password follows from the name, so phone() and a SyncSide can log in knowing only the
    // user: "user1" goes with "pw-user1".
    static QString pw(const QString &user) { return QStringLiteral("pw-") + user; }
    Phone phone(const QString &user) { return Phone(m_server.url(), user, pw(user)); }

private slots:
    void initTestCase()
    {
        // The home is switched before the server starts. A failed check in initTestCase() makes Qt
        // Test skip the test functions, so a missing server shows up as one message and not as a
        // failure in each test.
        useAsHome(m_home.path());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void requestBodiesCarryTheValuesExactly()
    {
        // A token or href holding a carriage return (the server gave it as
        // &#13;) was written as it stands, and read back as a line feed.
        const QString token = QStringLiteral("http://x/sync/1\r2");
        // XML turns a bare carriage return into a line feed while reading, but a character
        // reference is resolved after that step. The answer therefore has to spell it &#13; for
        // the parsed token and href to hold a real CR.
        const auto answer = parseMultistatus(
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/p/a&#13;b.ics</d:href>"
            "</d:response><d:sync-token>http://x/sync/1&#13;2</d:sync-token></d:multistatus>");
        QVERIFY(answer);
        QCOMPARE(answer->syncToken, token);
        // value(0) gives a default entry when the list is empty, so a parser that finds no
        // response fails the comparison here and does not index past the end.
        QCOMPARE(answer->entries.value(0).href, QStringLiteral("/p/a\rb.ics"));
        // Collects the text of the elements with this local name, whatever their prefix. On
        // malformed XML it returns only the parser's message, so the comparison fails and prints
        // the reason. Reading the body back with a real parser is what shows a CR written
        // unescaped: it would return as a line feed.
        auto texts = [](const QByteArray &body, QLatin1StringView local) {
            QXmlStreamReader r(body);
            QStringList out;
            while (!r.atEnd()) {
                if (r.readNext() == QXmlStreamReader::StartElement && r.name() == local)
                    out += r.readElementText();
            }
            return r.hasError() ? QStringList{r.errorString()} : out;
        };
        QCOMPARE(texts(syncCollectionBody(token), QLatin1String("sync-token")), QStringList{token});
        QCOMPARE(texts(multigetBody(true, {answer->entries.value(0).href}), QLatin1String("href")),
                 QStringList{QStringLiteral("/p/a\rb.ics")});
        QCOMPARE(texts(mkcolBody(true, QStringLiteral("予定\r表")), QLatin1String("displayname")),
                 QStringList{QStringLiteral("予定\r表")});
    }

    void discoveryFindsTheHomesAndAFirstSyncMakesTheCollections()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        DavAccount acc = a.config().account;
        DavClient client(acc);
        DavDiscovery found = Discover(client);
        QVERIFY2(found.error.isEmpty(), qPrintable(found.error));
        QCOMPARE(found.calendarHome.path(), QStringLiteral("/%1/").arg(user));
        QCOMPARE(found.addressBookHome.path(), QStringLiteral("/%1/").arg(user));
        // A new user has a home but no collections. The sync below has no local data to send, yet
        // both collections must exist after it.
        QVERIFY(found.calendars.isEmpty());

        const SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        DavClient again(acc);
        found = Discover(again);
        // Exactly one of each: a sync that made a second collection, or left one kind out, would
        // fail here.
        QCOMPARE(found.calendars.size(), 1);
        QCOMPARE(found.addressBooks.size(), 1);
        QCOMPARE(found.calendars.first().url.path(), QStringLiteral("/%1/%2").arg(user, kCal));
    }

    void aWrongPasswordSaysSoAndTouchesNothing()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, QStringLiteral("wrong"));
        // The file needs content before the failed sync, so that the byte comparison at the end
        // also notices a rewrite that keeps the text but changes the layout.
        QVERIFY(a.writeDay(QDate(2026, 5, 1), QStringLiteral("会議")));
        const QByteArray before = readWholeFile(a.schedule()).value_or(QByteArray());
        const SyncSummary s = a.sync();
        QVERIFY(!s.ok());
        QVERIFY2(s.error.contains(QStringLiteral("401")), qPrintable(s.error));
        QCOMPARE(readWholeFile(a.schedule()).value_or(QByteArray()), before);
    }

    void aDayTypedOnOneMachineAppearsOnTheOtherAndOnThePhone()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        SyncSide b(m_server.url(), user, pw(user));
        const QDate d(2026, 6, 3);
        // The first line is a plain note, and the second, with its star and time, is an alarm
        // line. Together they cover both kinds of event a day can produce: one all-day event for
        // the text and one timed event for the 09:30 line.
        const QString text = QStringLiteral("歯医者と買い物\r\n*09:30 打合せ（第2会議室）");
        QVERIFY(a.writeDay(d, text));
        QVERIFY(a.writeDay(QDate(1998, 2, 28), QStringLiteral("古い予定")));
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteAdded, 3); // two all-day events and one alarm event
        s = b.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(b.day(d), text);
        QCOMPARE(b.day(QDate(1998, 2, 28)), QStringLiteral("古い予定"));

        // The phone reads what was written with icalendar.
        const QJsonArray events = phone(user).json(QStringLiteral("events"), QStringLiteral("/%1/%2").arg(user, kCal));
        QCOMPARE(events.size(), 3);
        // The loop alone would also pass if neither event were found, so the flags prove that both
        // branches ran. The 1998 event matches neither and is only counted.
        bool allDay = false, timed = false;
        for (const QJsonValue &v : events) {
            const QJsonObject e = v.toObject();
            // An all-day event's start is the bare date and is compared whole. The timed one is
            // matched by prefix, because seconds or an offset may follow the minutes.
            if (e[QStringLiteral("start")].toString() == QStringLiteral("2026-06-03")) {
                allDay = true;
                QVERIFY(e[QStringLiteral("allday")].toBool());
                QCOMPARE(e[QStringLiteral("summary")].toString(), QStringLiteral("歯医者と買い物"));
                // The day's CR LF arrives as a single line feed in the description. The star line
                // stays in this text although it also has an event of its own, while the title is
                // the first line alone.
                QCOMPARE(e[QStringLiteral("description")].toString(),
                         QStringLiteral("歯医者と買い物\n*09:30 打合せ（第2会議室）"));
            } else if (e[QStringLiteral("start")].toString().startsWith(QStringLiteral("2026-06-03T09:30"))) {
                timed = true;
                QCOMPARE(e[QStringLiteral("summary")].toString(), QStringLiteral("打合せ（第2会議室）"));
                QCOMPARE(e[QStringLiteral("alarms")].toInt(), 2);
            }
        }
        QVERIFY(allDay && timed);

        // A second sync with nothing changed sends nothing and asks one
        // question per collection.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteAdded + s.remoteChanged + s.remoteDeleted + s.localAdded + s.localChanged, 0);
        // One request for the calendar and one for the address book. A third would mean that
        // something was fetched or sent although nothing had changed.
        QCOMPARE(s.requests, 2);

        // Emptied on B: gone from the server and from A.
        QVERIFY(b.writeDay(d, QString()));
        QVERIFY(b.sync().ok());
        // Emptying the day removes two events, the all-day one and its 09:30 alarm. Three minus
        // two leaves the event of 1998.
        QCOMPARE(phone(user).json(QStringLiteral("events"), QStringLiteral("/%1/%2").arg(user, kCal)).size(), 1);
        QVERIFY(a.sync().ok());
        // A null and an empty QString compare equal, so this accepts either form of an empty day.
        QCOMPARE(a.day(d), QString());
    }

    void anEntryAddedChangedAndDeletedOnOneMachineFollowsOnTheOther()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        SyncSide b(m_server.url(), user, pw(user));
        QVERIFY(a.addresses().AppendRecord(
            entry(QStringLiteral("山田太郎"), QStringLiteral("ﾔﾏﾀﾞﾀﾛｳ"), QStringLiteral("03-1111-2222"))));
        // The last argument puts this entry into the group that the phone is expected to list
        // below as the category 仕事.
        QVERIFY(a.addresses().AppendRecord(
            entry(QStringLiteral("佐藤花子"), QStringLiteral("ｻﾄｳﾊﾅｺ"), QStringLiteral("03-3333-4444"), 2)));
        QVERIFY(a.sync().ok());
        QVERIFY(b.sync().ok());
        QCOMPARE(b.names(), a.names());

        // The phone sees the groups as categories and the reading.
        const QJsonArray cards = phone(user).json(QStringLiteral("cards"), QStringLiteral("/%1/%2").arg(user, kCards));
        QCOMPARE(cards.size(), 2);
        for (const QJsonValue &v : cards) {
            const QJsonObject c = v.toObject();
            if (c[QStringLiteral("fn")].toString() == QStringLiteral("佐藤花子")) {
                QCOMPARE(c[QStringLiteral("categories")].toArray().first().toString(), QStringLiteral("仕事"));
                QCOMPARE(c[QStringLiteral("tel")].toArray().first().toString(), QStringLiteral("03-3333-4444"));
                // The reading is stored in half-width kana and must reach the phone in full width.
                // It passes either as one value with a space between the names or as unbroken text
                // anywhere in the array.
                QVERIFY(c[QStringLiteral("phonetic")].toArray().contains(QStringLiteral("サトウ ハナコ"))
                        || QJsonDocument(c[QStringLiteral("phonetic")].toArray()).toJson().contains("サトウハナコ"));
            }
        }

        // Changed on B: a new number, and an entry added before it moves nothing.
        const int n = b.find(QStringLiteral("山田太郎"));
        AddressRecord r = b.entries()[n - 1];
        r.tel = QStringLiteral("090-9999-0000");
        QVERIFY(b.addresses().ReplaceRecord(n, r));
        QVERIFY(b.addresses().AppendRecord(
            entry(QStringLiteral("鈴木一郎"), QStringLiteral("ｽｽﾞｷｲﾁﾛｳ"), QStringLiteral("045-000-1111"))));
        QVERIFY(b.sync().ok());
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // One changed and one added: the third entry, 佐藤花子, was not edited and must not be counted
        // as changed.
        QCOMPARE(s.localChanged, 1);
        QCOMPARE(s.localAdded, 1);
        QCOMPARE(a.entries()[a.find(QStringLiteral("山田太郎")) - 1].tel, QStringLiteral("090-9999-0000"));
        QCOMPARE(a.names().size(), 3);

        // Deleted on B (the numbers above it shift): deleted on A, and the
        // entry that moved down is still the same entry.
        QVERIFY(b.addresses().DeleteRecord(b.find(QStringLiteral("佐藤花子"))));
        // The number has to be looked up again after the deletion. 鈴木一郎 was record 3, and with
        // record 2 gone it is record 2, so a number kept from before would point past the end.
        AddressRecord moved = b.entries()[b.find(QStringLiteral("鈴木一郎")) - 1];
        moved.memo = QStringLiteral("メモ");
        QVERIFY(b.addresses().ReplaceRecord(b.find(QStringLiteral("鈴木一郎")), moved));
        s = b.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteDeleted, 1);
        QCOMPARE(s.remoteChanged, 1);
        // Zero additions show that the entry that moved was recognised as one already on the
        // server. Had its new position made it look unknown, it would have been uploaded again as
        // a second card.
        QCOMPARE(s.remoteAdded, 0);
        QVERIFY(a.sync().ok());
        QCOMPARE(a.names(), QStringList({QStringLiteral("山田太郎"), QStringLiteral("鈴木一郎")}));
        QCOMPARE(a.entries()[a.find(QStringLiteral("鈴木一郎")) - 1].memo, QStringLiteral("メモ"));
        QCOMPARE(phone(user).json(QStringLiteral("cards"), QStringLiteral("/%1/%2").arg(user, kCards)).size(), 2);
    }

    // The sync after one that wrote hears its own writes back from the
    // server; those alone are passed over without the whole comparison,
    // but a change from elsewhere among them is taken in.
    void ourOwnWritesHeardBackArePassedOverButNotAChangeAmongThem()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        SyncSide b(m_server.url(), user, pw(user));
        // Two separate days, so that a listing can hold A's own write and B's change side by side
        // without the two being a conflict on one day.
        const QDate mine(2026, 10, 1), theirs(2026, 10, 2);
        QVERIFY(a.writeDay(mine, QStringLiteral("Aの予定")));
        QVERIFY(a.addresses().AppendRecord(
            entry(QStringLiteral("山田太郎"), QStringLiteral("ﾔﾏﾀﾞﾀﾛｳ"), QStringLiteral("03-1111-2222"))));
        QVERIFY(a.sync().ok());
        // B's new day arrives in the same listing as A's own echoes.
        QVERIFY(b.writeDay(theirs, QStringLiteral("Bの予定")));
        QVERIFY(b.sync().ok());
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // The listing brings A's day, A's card and B's day, and only the last is news. A count of
        // 3 would mean that A took its own writes for changes from elsewhere.
        QCOMPARE(s.localAdded, 1);
        QCOMPARE(a.day(theirs), QStringLiteral("Bの予定"));

        // Only echoes: A's change and deletion come back, nothing else.
        QVERIFY(a.writeDay(mine, QStringLiteral("Aの予定（変更）")));
        QVERIFY(a.addresses().DeleteRecord(a.find(QStringLiteral("山田太郎"))));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // One changed day and one deleted card. The next sync then hears just these two back.
        QCOMPARE(s.remoteChanged + s.remoteDeleted, 2);
        const QByteArray file = readWholeFile(a.schedule()).value_or(QByteArray());
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.localAdded + s.localChanged + s.localDeleted + s.remoteAdded + s.remoteChanged + s.remoteDeleted, 0);
        // Still two requests, as in a round without news: recognising the echoes must not cost a
        // fetch of their contents.
        QCOMPARE(s.requests, 2);
        QCOMPARE(readWholeFile(a.schedule()).value_or(QByteArray()), file);

        // A deletion from elsewhere heard beside an echo of ours.
        QVERIFY(a.writeDay(mine, QStringLiteral("Aの予定（再変更）")));
        // This sync writes A's day and does not yet hear it back. B's deletion has to reach the
        // server before A syncs again, so that A finds the echo and the deletion in the same
        // listing.
        QVERIFY(a.sync().ok());
        QVERIFY(b.sync().ok());
        QVERIFY(b.writeDay(theirs, QString()));
        QVERIFY(b.sync().ok());
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.day(theirs), QString());
        QCOMPARE(a.day(mine), QStringLiteral("Aの予定（再変更）"));
    }

    void theSameDayChangedOnBothSidesKeepsBothTexts()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        SyncSide b(m_server.url(), user, pw(user));
        const QDate d(2026, 7, 7);
        QVERIFY(a.writeDay(d, QStringLiteral("七夕")));
        QVERIFY(a.sync().ok());
        QVERIFY(b.sync().ok());
        QVERIFY(a.writeDay(d, QStringLiteral("七夕\r\n短冊を書く")));
        QVERIFY(b.writeDay(d, QStringLiteral("七夕の飾り")));
        // A goes first, so its text is on the server when B syncs. B then finds the day changed on
        // both sides since the last common state, and the conflict is counted on B alone.
        QVERIFY(a.sync().ok());
        const SyncSummary s = b.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.conflicts, 1);
        // The server's version stands, ours follows marked.
        const QString both = QStringLiteral("七夕\r\n短冊を書く\r\n【競合】七夕の飾り");
        QCOMPARE(b.day(d), both);
        // B sent the merged text up in the same sync that resolved the conflict, so one plain sync
        // is enough for A to hold the identical day.
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), both);

        // Emptied on A while B changed it: the change stays.
        QVERIFY(a.writeDay(d, QString()));
        QVERIFY(b.writeDay(d, QStringLiteral("七夕（変更）")));
        QVERIFY(b.sync().ok());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), QStringLiteral("七夕（変更）"));
        QVERIFY(b.sync().ok());
        QCOMPARE(b.day(d), QStringLiteral("七夕（変更）"));
    }

    void anEntryChangedOnBothSidesKeepsBothEntries()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        SyncSide b(m_server.url(), user, pw(user));
        QVERIFY(a.addresses().AppendRecord(
            entry(QStringLiteral("田中"), QStringLiteral("ﾀﾅｶ"), QStringLiteral("011-111"))));
        QVERIFY(a.sync().ok());
        QVERIFY(b.sync().ok());
        AddressRecord ra = a.entries().first();
        ra.tel = QStringLiteral("022-222");
        QVERIFY(a.addresses().ReplaceRecord(1, ra));
        AddressRecord rb = b.entries().first();
        rb.tel = QStringLiteral("033-333");
        QVERIFY(b.addresses().ReplaceRecord(1, rb));
        // A's number 022-222 reaches the server first and keeps the name 田中. B's 033-333 is not
        // dropped but becomes an entry of its own with （競合） added to the name, which is why the
        // sync below counts one conflict and leaves two names.
        QVERIFY(a.sync().ok());
        const SyncSummary s = b.sync();
        QCOMPARE(s.conflicts, 1);
        QCOMPARE(b.names(), QStringList({QStringLiteral("田中"), QStringLiteral("田中（競合）")}));
        QCOMPARE(b.entries()[b.find(QStringLiteral("田中")) - 1].tel, QStringLiteral("022-222"));
        QCOMPARE(b.entries()[b.find(QStringLiteral("田中（競合）")) - 1].tel, QStringLiteral("033-333"));
        QVERIFY(a.sync().ok());
        QCOMPARE(a.names(), b.names());

        // Deleted on B, changed on A: the changed entry stays everywhere.
        QVERIFY(b.addresses().DeleteRecord(b.find(QStringLiteral("田中"))));
        ra = a.entries()[a.find(QStringLiteral("田中")) - 1];
        ra.memo = QStringLiteral("引っ越し");
        QVERIFY(a.addresses().ReplaceRecord(a.find(QStringLiteral("田中")), ra));
        QVERIFY(b.sync().ok());
        QVERIFY(a.sync().ok());
        QVERIFY(b.sync().ok());
        QCOMPARE(a.names(), QStringList({QStringLiteral("田中"), QStringLiteral("田中（競合）")}));
        QCOMPARE(b.names(), a.names());
        QCOMPARE(b.entries()[b.find(QStringLiteral("田中")) - 1].memo, QStringLiteral("引っ越し"));
    }

    void aDaysTitleChangedOnThePhoneChangesItsFirstLine()
    {
        // The phone shows the day's first line as the event's title: a
        // title typed there was lost, and notes emptied there emptied the
        // day here.
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QDate d(2026, 9, 7);
        QVERIFY(a.writeDay(d, QStringLiteral("会議資料\r\n*09:30 打合せ")));
        QVERIFY(a.sync().ok());
        const Phone ph = phone(user);
        // The sync chooses the event's file name, so the test has to ask for it. The day has a
        // timed event too, and only the all-day one carries the text of the whole day.
        QString href;
        for (const QJsonValue &v : ph.json(QStringLiteral("events"), QStringLiteral("/%1/%2").arg(user, kCal)))
            if (v.toObject()[QStringLiteral("allday")].toBool())
                href = v.toObject()[QStringLiteral("href")].toString();
        QVERIFY(!href.isEmpty());
        QByteArray ics = ph.run(QStringLiteral("get"), href);
        // Besides checking the title, this makes sure the line stands unfolded and ends in CR LF.
        // The replace below searches for the same bytes and would otherwise silently change
        // nothing.
        QVERIFY(ics.contains("SUMMARY:会議資料\r\n"));
        // Only the title is edited, while the description keeps the old first line, as after an
        // edit of the title field on a phone. The sync has to put the new title in place of that
        // line and leave the 09:30 line alone.
        ics.replace("SUMMARY:会議資料\r\n", "SUMMARY:会議資料を持参\r\n");
        QVERIFY(!ph.run(QStringLiteral("put"), href, ics).isNull());
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.day(d), QStringLiteral("会議資料を持参\r\n*09:30 打合せ"));

        ics = ph.run(QStringLiteral("get"), href);
        const qsizetype at = ics.indexOf("DESCRIPTION:");
        QVERIFY(at > 0);
        qsizetype end = ics.indexOf("\r\n", at);
        // iCalendar folds long lines: a line that begins with a space continues the one before.
        // The loop moves the end past such continuations, so the whole property is cut out.
        // Stopping at the first CR LF would leave its remaining pieces attached to the property in
        // front.
        while (end + 2 < ics.size() && ics[end + 2] == ' ')
            end = ics.indexOf("\r\n", end + 2);
        ics.remove(at, end + 2 - at);
        QVERIFY(!ph.run(QStringLiteral("put"), href, ics).isNull());
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // With the description gone, the title is the only text left from the phone, and the day
        // must still begin with it. What follows the first line is left open here.
        QVERIFY(!a.day(d).trimmed().isEmpty());
        QVERIFY2(a.day(d).startsWith(QStringLiteral("会議資料を持参")), qPrintable(a.day(d)));
    }

    void thePhonesEventsAndContactsAreFoldedInAndFollowed()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QDate d(2026, 8, 10);
        QVERIFY(a.writeDay(d, QStringLiteral("夏休み")));
        QVERIFY(a.sync().ok()); // makes the collections
        const Phone ph = phone(user);
        const QString ev = QStringLiteral("/%1/%2phone-1.ics").arg(user, kCal);
        // The UID stays phone-1 whatever the time and title, and the tests put it at the same
        // address, so a second put replaces the event and does not add another. The start is a
        // Tokyo wall-clock time: 20260810T140000 becomes the line *14:00, and the duration of one
        // hour does not show in the day.
        auto ics = [](const QString &start, const QString &summary) {
            return QStringLiteral(
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:phone-1\r\n"
                       "DTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Asia/Tokyo:%1\r\nDURATION:PT1H\r\nSUMMARY:%2\r\n"
                       "END:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(start, summary)
                .toUtf8();
        };
        // The check is for null and not for empty, so a command that succeeds without printing
        // anything still passes.
        QVERIFY(!ph.run(QStringLiteral("put"), ev, ics(QStringLiteral("20260810T140000"), QStringLiteral("歯医者")))
                     .isNull());
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.day(d), QStringLiteral("夏休み\r\n*14:00 歯医者"));
        // The line is the phone's event, not sent back inside the day.
        QJsonArray events = ph.json(QStringLiteral("events"), QStringLiteral("/%1/%2").arg(user, kCal));
        for (const QJsonValue &v : events)
            if (v.toObject()[QStringLiteral("allday")].toBool())
                QCOMPARE(v.toObject()[QStringLiteral("description")].toString(), QStringLiteral("夏休み"));

        // Moved on the phone: the line follows.
        QVERIFY(!ph.run(QStringLiteral("put"), ev, ics(QStringLiteral("20260810T153000"), QStringLiteral("歯医者")))
                     .isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), QStringLiteral("夏休み\r\n*15:30 歯医者"));

        // Its line removed here: the phone's event is deleted there.
        QVERIFY(a.writeDay(d, QStringLiteral("夏休み")));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteDeleted, 1);
        QVERIFY(!ph.run(QStringLiteral("list"), QStringLiteral("/%1/%2").arg(user, kCal)).contains("phone-1"));

        // A new one, then deleted on the phone: the line goes.
        QVERIFY(!ph.run(QStringLiteral("put"), ev, ics(QStringLiteral("20260810T100000"), QStringLiteral("散髪")))
                     .isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), QStringLiteral("夏休み\r\n*10:00 散髪"));
        QVERIFY(!ph.run(QStringLiteral("delete"), ev).isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), QStringLiteral("夏休み"));

        // A trip of three days goes into each of them, and leaves all three
        // when it is deleted there.
        const QString trip = QStringLiteral("/%1/%2phone-trip.ics").arg(user, kCal);
        // For whole-day events DTEND is the first day no longer included. From the 10th to the
        // 13th therefore means the 10th, 11th and 12th, and the check for d plus 3 expects an
        // empty day. Having no time, the title goes in without a star.
        const QByteArray tripIcs
            = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
                             "UID:phone-trip\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260810\r\n"
                             "DTEND;VALUE=DATE:20260813\r\nSUMMARY:京都旅行\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                  .toUtf8();
        QVERIFY(!ph.run(QStringLiteral("put"), trip, tripIcs).isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), QStringLiteral("夏休み\r\n京都旅行"));
        QCOMPARE(a.day(d.addDays(1)), QStringLiteral("京都旅行"));
        QCOMPARE(a.day(d.addDays(2)), QStringLiteral("京都旅行"));
        QCOMPARE(a.day(d.addDays(3)), QString());
        QVERIFY(!ph.run(QStringLiteral("delete"), trip).isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.day(d), QStringLiteral("夏休み"));
        // These two days held nothing but the trip, so they must end up empty, while the 10th
        // keeps its own text.
        QCOMPARE(a.day(d.addDays(1)), QString());
        QCOMPARE(a.day(d.addDays(2)), QString());

        // A contact made on the phone, changed and deleted there.
        const QString card = QStringLiteral("/%1/%2phone-c1.vcf").arg(user, kCards);
        // TYPE=CELL decides that the number lands in the mobile field, and the category 友人 makes
        // the entry a member of group 3. Only the number varies, so the second put is a change to
        // the same contact.
        auto vcf = [](const QString &tel) {
            return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-c1\r\nFN:高橋健\r\nN:高橋;健;;;\r\n"
                                  "TEL;TYPE=CELL:%1\r\nCATEGORIES:友人\r\nEND:VCARD\r\n")
                .arg(tel)
                .toUtf8();
        };
        QVERIFY(!ph.run(QStringLiteral("put"), card, vcf(QStringLiteral("080-1234-5678"))).isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.names(), QStringList({QStringLiteral("高橋健")}));
        AddressRecord r = a.entries().first();
        QCOMPARE(r.mobile, QStringLiteral("080-1234-5678"));
        QVERIFY(r.isGroupMember(3));
        QVERIFY(!ph.run(QStringLiteral("put"), card, vcf(QStringLiteral("080-0000-0000"))).isNull());
        QVERIFY(a.sync().ok());
        QCOMPARE(a.entries().first().mobile, QStringLiteral("080-0000-0000"));
        QVERIFY(!ph.run(QStringLiteral("delete"), card).isNull());
        QVERIFY(a.sync().ok());
        QVERIFY(a.names().isEmpty());
    }

    void aBadServerGivesAClearMessageAndTouchesNothing_data()
    {
        // The mode goes to the server script as its argument and selects the misbehaviour. The
        // message is a piece of text that the error must contain, so the wording around it may
        // change freely.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message"); // empty: the sync goes through
        QTest::addRow("401 refuses the password") << QStringLiteral("401") << QStringLiteral("401");
        QTest::addRow("403 forbids") << QStringLiteral("403") << QStringLiteral("403");
        QTest::addRow("404 knows no such place") << QStringLiteral("404") << QStringLiteral("404");
        QTest::addRow("500 fails inside") << QStringLiteral("500") << QStringLiteral("500");
        QTest::addRow("a redirect to itself") << QStringLiteral("redirectloop") << QStringLiteral("転送");
        QTest::addRow("the connection cut mid-body") << QStringLiteral("cut") << QStringLiteral("通信できません");
        QTest::addRow("a 50 MB answer") << QStringLiteral("huge") << QStringLiteral("大きすぎ");
        QTest::addRow("XML that is not") << QStringLiteral("badxml") << QStringLiteral("XML");
        QTest::addRow("no answer at all") << QStringLiteral("hang") << QStringLiteral("応答しません");
        QTest::addRow("412 on every write: taken up next time") << QStringLiteral("412") << QString();
    }

    void aBadServerGivesAClearMessageAndTouchesNothing()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(KV_SOURCE_DIR "/tests/common/sync_badserver.py"), mode});
        // The script prints its port as its first line of output, so waiting for output also waits
        // until the number is known. Text that is not a number becomes 0 in toInt() and fails the
        // check below.
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        SyncSide a(QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(a.writeDay(QDate(2026, 3, 3), QStringLiteral("ひな祭り")));
        // With the day above, this gives each collection one item to send. In the 412 row both
        // writes are refused, hence the count of at least 2 postponed.
        QVERIFY(a.addresses().AppendRecord(entry(QStringLiteral("山田"), QStringLiteral("ﾔﾏﾀﾞ"), QStringLiteral("1"))));
        const QByteArray days = readWholeFile(a.schedule()).value_or(QByteArray());
        const QByteArray book = readWholeFile(a.addresses().filePath()).value_or(QByteArray());
        SyncConfig config = a.config();
        // Keeps the row without any answer short. The shorter limit exists only in this copy of
        // the config, which is why the engine is run directly with it and not through a.sync().
        config.account.timeoutMs = 1500;
        QElapsedTimer t;
        t.start();
        SyncSummary s = SyncEngine(config).run();
        // Bounds the whole run and not a single request, so an endless chain of redirects or
        // repeated waits would fail here too.
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        if (message.isEmpty()) {
            QVERIFY2(s.ok(), qPrintable(s.message()));
            QVERIFY2(s.postponed >= 2, qPrintable(s.message()));
            // Nothing counts as sent: the next round tries again.
            s = SyncEngine(config).run();
            QVERIFY2(s.postponed >= 2, qPrintable(s.message()));
        } else {
            QVERIFY(!s.ok());
            QVERIFY2(s.error.contains(message), qPrintable(s.error));
        }
        // Both files must be byte for byte as before in every row, including the 412 one, where
        // the sync itself counts as successful.
        QCOMPARE(readWholeFile(a.schedule()).value_or(QByteArray()), days);
        QCOMPARE(readWholeFile(a.addresses().filePath()).value_or(QByteArray()), book);
        // The script is stopped by hand when the row is done. Waiting for its end keeps Qt from
        // warning about a QProcess destroyed while running; after a failed check, the QProcess
        // destructor kills it.
        server.kill();
        server.waitForFinished();
    }

    void aDayOfSeveralRecordsIsSyncedByTheRecordShown()
    {
        // Of several records of a day the calendar shows the last one that
        // is not blank: that is the day's text, here and there.
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QDate twice(2026, 11, 3), blankLast(2026, 11, 4), blankOnly(2026, 11, 5);
        // The file is built record by record to fix the order: the two records of the first day
        // are numbers 1 and 3, those of the second 2 and 4, and the blank day has 5 and 6.
        QByteArray bytes;
        for (const auto &[d, text] :
             std::initializer_list<std::pair<QDate, QString>>{{twice, QStringLiteral("古い予定")},
                                                              {blankLast, QStringLiteral("残る予定")},
                                                              {twice, QStringLiteral("新しい予定")},
                                                              {blankLast, QString()},
                                                              {blankOnly, QString()},
                                                              {blankOnly, QString()}})
            bytes += ScheduleRecord::forDay(d, text).encode();
        QVERIFY(writeFileAtomic(a.schedule(), bytes));
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // One event each for the first two days. The second counts although its last record is
        // blank, because its earlier one has text; the day with only blank records sends nothing.
        QCOMPARE(s.remoteAdded, 2);
        SyncSide b(m_server.url(), user, pw(user));
        QVERIFY(b.sync().ok());
        QCOMPARE(b.day(twice), QStringLiteral("新しい予定"));
        QCOMPARE(b.day(blankLast), QStringLiteral("残る予定"));
        QCOMPARE(b.day(blankOnly), QString());

        // Changed there: the shown record takes the change, the others stay.
        QVERIFY(b.writeDay(twice, QStringLiteral("変わった予定")));
        QVERIFY(b.sync().ok());
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.localChanged, 1);
        const ScheduleSnapshot snap = ScheduleSnapshot::load(a.schedule());
        // Still six records: the change was written into record 3, the one shown, and neither
        // merged the day's records nor appended a new one. Record 1 keeps its old text.
        QCOMPARE(snap.recordCount(), 6);
        QCOMPARE(snap.text(1), QStringLiteral("古い予定"));
        QCOMPARE(snap.text(3), QStringLiteral("変わった予定"));
        // Nothing else differs: the next round sends nothing.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteAdded + s.remoteChanged + s.remoteDeleted + s.localChanged, 0);
    }

    void linesThatDoNotFitTheirDayAreKeptInTheOverflowFileOnce()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QDate d(2026, 9, 1);
        // 180 of the day's 194 bytes taken here.
        const QString full = QString(90, QChar(u'予'));
        QVERIFY(a.writeDay(d, full));
        QVERIFY(a.sync().ok());
        const Phone ph = phone(user);
        const QString ev = QStringLiteral("/%1/%2phone-long.ics").arg(user, kCal);
        // Too long on purpose. These 16 characters take 32 bytes in Shift-JIS and "*14:00 " takes
        // 7, so the line needs 39 bytes even without its line break, while the day has 194 - 180 =
        // 14 left.
        const QString summary = QStringLiteral("取引先との長い打合せと資料の確認");
        QVERIFY(!ph.run(QStringLiteral("put"), ev,
                        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
                                       "UID:phone-long\r\nDTSTAMP:20260101T000000Z\r\n"
                                       "DTSTART;TZID=Asia/Tokyo:20260901T140000\r\nDURATION:PT1H\r\nSUMMARY:%1\r\n"
                                       "END:VEVENT\r\nEND:VCALENDAR\r\n")
                            .arg(summary)
                            .toUtf8())
                     .isNull());
        const QString overflow = QDir(a.dir()).filePath(QStringLiteral("KVSYNC.TXT"));
        QVERIFY(!QFile::exists(overflow));
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // The user has to learn that a line went elsewhere, so the summary names the file although
        // the sync counts as successful.
        QVERIFY2(s.message().contains(QStringLiteral("KVSYNC.TXT")), qPrintable(s.message()));
        // The day is as it was; the line is in the file, in Shift-JIS with
        // CR LF, under its date.
        QCOMPARE(a.day(d), full);
        const QByteArray kept = readWholeFile(overflow).value_or(QByteArray());
        const QString text = fromCp932(kept);
        QVERIFY2(text.contains(QStringLiteral("2026/09/01")) && text.contains(QStringLiteral("*14:00 ") + summary),
                 qPrintable(text));
        // Equal counts of LF and CR LF mean that no line feed stands alone, and the end of the
        // file must close its last line so that later text can be appended.
        QVERIFY(kept.endsWith("\r\n") && !kept.contains("\n\n") && kept.count('\n') == kept.count("\r\n"));

        // Synced again (and after a change of another day): the lines are
        // not added a second time, and the phone's event is not taken for
        // one removed here.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QVERIFY(a.writeDay(d.addDays(1), QStringLiteral("翌日の予定")));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(readWholeFile(overflow).value_or(QByteArray()), kept);
        // A line missing from its day normally means that the user removed it, and the phone's
        // event is then deleted. Here the line is missing because it did not fit, so the sync has
        // to tell the two cases apart.
        QCOMPARE(s.remoteDeleted, 0);
        QVERIFY(ph.run(QStringLiteral("list"), QStringLiteral("/%1/%2").arg(user, kCal)).contains("phone-long"));
        QCOMPARE(a.day(d), full);
    }

    void aRefusalOfCollectionSyncIsBelievedForADayOnly_data()
    {
        // Hours count backwards from now, so -48 puts the refusal two days ahead. Such a time must
        // not be believed, or a clock once set wrong would keep the sync from asking until that
        // time had passed.
        QTest::addColumn<int>("hoursAgo");
        QTest::addColumn<bool>("asksAgain");
        QTest::addRow("an hour ago: listed by PROPFIND") << 1 << false;
        QTest::addRow("two days ago: asked again") << 48 << true;
        QTest::addRow("in the future (clock set back): asked again") << -48 << true;
    }

    void aRefusalOfCollectionSyncIsBelievedForADayOnly()
    {
        QFETCH(int, hoursAgo);
        QFETCH(bool, asksAgain);
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        QVERIFY(a.writeDay(QDate(2026, 10, 1), QStringLiteral("定例会")));
        QVERIFY(a.sync().ok());
        // As a server without collection sync leaves the state.
        const QString refused = QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo).toString(Qt::ISODate);
        {
            SyncState state;
            QVERIFY(state.open(SyncEngine::statePath(a.config())));
            for (const char *key : {"cal.token", "card.token"}) {
                // Each collection gets an empty token and the time of the refusal under the same
                // key with ".none" added. Leaving the token in place would not resemble a server
                // that had refused to give one.
                QVERIFY(state.setMeta(QLatin1String(key), QString()));
                QVERIFY(state.setMeta(QLatin1String(key) + QLatin1String(".none"), refused));
            }
        }
        QVERIFY(a.writeDay(QDate(2026, 10, 2), QStringLiteral("打合せ")));
        const SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // Only the new day is sent. The first one must still be recognised as known, although the
        // token that went with it has been wiped.
        QCOMPARE(s.remoteAdded, 1);
        SyncState state;
        QVERIFY(state.open(SyncEngine::statePath(a.config())));
        for (const char *key : {"cal.token", "card.token"}) {
            // Asking again succeeds with this server, so a token is stored and the refusal mark is
            // cleared. In the row of one hour it is the other way round: the token stays empty and
            // the mark remains, so both comparisons yield false.
            QCOMPARE(!state.meta(QLatin1String(key)).isEmpty(), asksAgain);
            QCOMPARE(state.meta(QLatin1String(key) + QLatin1String(".none")).isEmpty(), asksAgain);
        }
        // Whichever way it was listed, the other side has every day.
        SyncSide b(m_server.url(), user, pw(user));
        QVERIFY(b.sync().ok());
        QCOMPARE(b.day(QDate(2026, 10, 1)), QStringLiteral("定例会"));
        QCOMPARE(b.day(QDate(2026, 10, 2)), QStringLiteral("打合せ"));
    }

    void aCalendarOf100000EventsIsFoldedIntoItsDays()
    {
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(KV_SOURCE_DIR "/tests/common/sync_badserver.py"), QStringLiteral("many")});
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        SyncSide a(QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("u"), QStringLiteral("p"));
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // The script's events fall on separate days, so 100000 events make as many additions and
        // as many records. The last one, number 99999, lies that many days after 2000-01-01, in
        // the year 2273, and shows that late dates come through as well.
        QCOMPARE(s.localAdded, 100000);
        QCOMPARE(ScheduleRecordCount(a.schedule()), 100000);
        QCOMPARE(a.day(QDate(2000, 1, 1).addDays(99999)), QStringLiteral("予定99999"));
        // Known now: the next round fetches nothing.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.localAdded + s.localChanged, 0);
        server.kill();
        server.waitForFinished();
    }

    void aSelfSignedCertificateNeedsTheUsersTrust()
    {
        // A server of its own with encryption switched on and one user given at the start, so the
        // shared server and newUser() play no part here.
        Radicale tls(Radicale::Options{true, {{QStringLiteral("alice"), QStringLiteral("secret")}}});
        QString error;
        QVERIFY2(tls.start(&error), qPrintable(error));
        SyncSide a(tls.url(), QStringLiteral("alice"), QStringLiteral("secret"));
        QVERIFY(a.writeDay(QDate(2026, 1, 2), QStringLiteral("初詣")));
        const QByteArray before = readWholeFile(a.schedule()).value_or(QByteArray());
        SyncSummary s = a.sync();
        QVERIFY(!s.ok());
        QVERIFY2(s.error.contains(QStringLiteral("SHA-256")), qPrintable(s.error));
        QCOMPARE(readWholeFile(a.schedule()).value_or(QByteArray()), before);

        QProcess p;
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                 QStringLiteral("-sha256"), QStringLiteral("-in"), tls.certificate()});
        QVERIFY(p.waitForFinished());
        // openssl prints a label, an equals sign and the fingerprint. Section 1 is what follows
        // the first equals sign, and trimming removes the line break, which would otherwise spoil
        // the search in the error text and the setting made from it below.
        const QString print = QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
        QVERIFY2(s.error.contains(print), qPrintable(s.error + QStringLiteral(" / ") + print));
        // A different fingerprint is refused as well.
        SyncSide wrong(tls.url(), QStringLiteral("alice"), QStringLiteral("secret"),
                       QStringLiteral("SYNCCERT=00:11:22\r\n"));
        QVERIFY(!wrong.sync().ok());

        // Uses the fingerprint exactly as openssl printed it, which is also the form found in the
        // error message, so a user can copy it from there into the settings.
        SyncSide trusted(tls.url(), QStringLiteral("alice"), QStringLiteral("secret"),
                         QStringLiteral("SYNCCERT=%1\r\n").arg(print));
        QVERIFY(trusted.writeDay(QDate(2026, 1, 2), QStringLiteral("初詣")));
        s = trusted.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        // The day counts as new on the server, so the two refused attempts before left no copy of
        // it there.
        QCOMPARE(s.remoteAdded, 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
