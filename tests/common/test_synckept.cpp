// What the phone adds to a contact or to one of our day events (a photo,
// an e-mail, a third mobile number, a place, an alarm of its own) stays on
// the server when the entry or the day is changed here and sent again;
// and a change made there between our read and our write is never
// overwritten. Against a real radicale, the phone a second client.

#include "support/radicale.h"
#include "synctest.h"

#include <QJsonObject>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

const QString kCal = QStringLiteral("kivora-schedule/");
const QString kCards = QStringLiteral("kivora-addresses/");

// Text with its folded lines joined, and in LF: what a property says,
// however the server lays it out.
QByteArray unfolded(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace("\n ", "");
    text.replace("\n\t", "");
    return text;
}

// The text with lines inserted before the last line that starts with
// `before` ("END:VCARD", "END:VEVENT").
QByteArray inserted(QByteArray text, const QByteArray &before, const QByteArray &lines)
{
    const qsizetype at = text.lastIndexOf(before);
    if (at >= 0)
        text.insert(at, lines);
    return text;
}

// A photo large enough to be folded over many lines.
QByteArray photoLine()
{
    QByteArray data;
    for (int i = 0; i < 600; ++i)
        data.append(char(i * 37 % 251));
    const QByteArray b64 = data.toBase64();
    QByteArray line = "PHOTO;ENCODING=b;TYPE=JPEG:";
    QByteArray out;
    QByteArray whole = line + b64;
    out += whole.left(75) + "\r\n";
    for (qsizetype i = 75; i < whole.size(); i += 74)
        out += " " + whole.mid(i, 74) + "\r\n";
    return out;
}

const QByteArray kPhoneAdds = photoLine()
                              + "EMAIL;TYPE=INTERNET:hanako@example.jp\r\n"
                                "URL:https://example.jp/hanako\r\n"
                                "NICKNAME:はなちゃん\r\n"
                                "item1.TEL;TYPE=CELL:080-9999-0001\r\n"
                                "item1.X-ABLabel:仕事用携帯\r\n";

int count(const QByteArray &text, const QByteArray &what)
{
    return int(text.count(what));
}

// The lines of (unfolded) text that hold what; the server may write the
// properties in an order, case and parameter order of its own.
QList<QByteArray> linesWith(const QByteArray &text, const QByteArray &what)
{
    QList<QByteArray> out;
    for (const QByteArray &l : text.split('\n'))
        if (l.contains(what))
            out.append(l);
    return out;
}

// What the phone adds, each told by a value of its own.
const QList<QByteArray> kPhoneValues
    = {"hanako@example.jp", "https://example.jp/hanako", "はなちゃん", "080-9999-0001", "仕事用携帯"};

// Each of values on exactly one line of text; the photo whole.
bool keptOnce(const QByteArray &text, const QList<QByteArray> &values, QByteArray *why)
{
    for (const QByteArray &v : values + QList<QByteArray>{unfolded(photoLine()).mid(27).trimmed()})
        if (linesWith(text, v).size() != 1) {
            *why = v.left(40) + " is not there once in:\n" + text;
            return false;
        }
    return true;
}

} // namespace

class TestSyncKept : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    Radicale m_server;
    int m_users = 0;

    QString newUser()
    {
        const QString name = QStringLiteral("kept%1").arg(++m_users);
        m_server.addUser(name, pw(name));
        return name;
    }
    static QString pw(const QString &user) { return QStringLiteral("pw-") + user; }
    Phone phone(const QString &user) { return Phone(m_server.url(), user, pw(user)); }

    // An entry whose three voice numbers are all taken, synced; the path
    // of its card on the server.
    QString syncedEntry(const SyncSide &a, const QString &user)
    {
        AddressRecord r = entry(QStringLiteral("佐藤花子"), QStringLiteral("ｻﾄｳ ﾊﾅｺ"), QStringLiteral("03-1111-2222"));
        r.mobile = QStringLiteral("090-1111-2222");
        r.officeTel = QStringLiteral("03-5555-6666");
        if (!a.addresses().AppendRecord(r))
            return {};
        const SyncSummary s = a.sync();
        if (!s.ok())
            return {};
        const QStringList list
            = QString::fromUtf8(phone(user).run(QStringLiteral("list"), QStringLiteral("/%1/%2").arg(user, kCards)))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return list.value(0);
    }
    bool renameHere(const SyncSide &a, const QString &from, const QString &to)
    {
        const int n = a.find(from);
        if (n == 0)
            return false;
        AddressRecord r = a.entries()[n - 1];
        r.name = to;
        return a.addresses().ReplaceRecord(n, r);
    }

private slots:
    void initTestCase()
    {
        useAsHome(m_home.path());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void whatThePhoneAddedToAContactSurvivesAChangeHere()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QString card = syncedEntry(a, user);
        QVERIFY(!card.isEmpty());
        const Phone ph = phone(user);
        const QByteArray before = ph.run(QStringLiteral("get"), card);
        QVERIFY(!ph.run(QStringLiteral("put"), card, inserted(before, "END:VCARD", kPhoneAdds)).isNull());
        const QByteArray held = unfolded(ph.run(QStringLiteral("get"), card));
        QVERIFY(held.contains("080-9999-0001"));
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.entries().size(), 1); // nothing of it had a place in the entry

        // Changed here twice over (the name, then the memo): each time the
        // phone's properties stay, once each, with ours changed.
        for (int round = 0; round < 2; ++round) {
            if (round == 0) {
                QVERIFY(renameHere(a, QStringLiteral("佐藤花子"), QStringLiteral("鈴木花子")));
            } else {
                AddressRecord r = a.entries().first();
                r.memo = QStringLiteral("お茶の先生");
                QVERIFY(a.addresses().ReplaceRecord(1, r));
            }
            s = a.sync();
            QVERIFY2(s.ok(), qPrintable(s.message()));
            QCOMPARE(s.remoteChanged, 1);
            const QByteArray now = unfolded(ph.run(QStringLiteral("get"), card));
            QVERIFY2(now.contains("FN:鈴木花子"), now.constData());
            QByteArray why;
            QVERIFY2(keptOnce(now, kPhoneValues, &why), why.constData());
            // The group stays a group.
            QVERIFY(linesWith(now, "080-9999-0001").first().toUpper().startsWith("ITEM1.TEL"));
            QVERIFY(linesWith(now, "仕事用携帯").first().toUpper().startsWith("ITEM1.X-ABLABEL"));
            // Our numbers once each, the name once.
            for (const char *tel : {"03-1111-2222", "090-1111-2222", "03-5555-6666"})
                QCOMPARE(count(now, tel), 1);
            QCOMPARE(count(now, "\nFN:"), 1);
            QCOMPARE(count(now, "佐藤花子"), 0);
            QCOMPARE(count(now, "\nEND:VCARD"), 1);
            if (round == 1)
                QVERIFY(now.contains("NOTE:お茶の先生"));
        }
        // The phone reads it as a card of four numbers.
        const QJsonArray cards = ph.json(QStringLiteral("cards"), QStringLiteral("/%1/%2").arg(user, kCards));
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].toObject()[QStringLiteral("tel")].toArray().size(), 4);
        // Nothing changed: nothing sent, and the entry is as it was.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteChanged + s.localChanged + s.conflicts, 0);
        QCOMPARE(a.names(), QStringList{QStringLiteral("鈴木花子")});
    }

    // A number the phone changed in the entry's own field is the entry's:
    // the change here sends ours in its place, never both.
    void aNumberTheEntryHoldsIsOursAndNotKeptTwice()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QString card = syncedEntry(a, user);
        QVERIFY(!card.isEmpty());
        AddressRecord r = a.entries().first();
        r.mobile = QStringLiteral("070-0000-1234");
        QVERIFY(a.addresses().ReplaceRecord(1, r));
        const SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        const QByteArray now = unfolded(phone(user).run(QStringLiteral("get"), card));
        QCOMPARE(count(now, "070-0000-1234"), 1);
        QCOMPARE(count(now, "090-1111-2222"), 0);
        QCOMPARE(count(now, "\nTEL"), 3);
    }

    // A fourth number kept from the phone fills the field emptied here: the
    // entry takes it in, and a later change here still sends it.
    void aNumberKeptFromThereThatFillsAFieldEmptiedHereIsTakenIn()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QString card = syncedEntry(a, user);
        QVERIFY(!card.isEmpty());
        const Phone ph = phone(user);
        QVERIFY(!ph.run(QStringLiteral("put"), card,
                        inserted(ph.run(QStringLiteral("get"), card), "END:VCARD", "TEL;TYPE=CELL:080-4444-0004\r\n"))
                     .isNull());
        QVERIFY(a.sync().ok());
        AddressRecord r = a.entries().first();
        r.tel.clear();
        QVERIFY(a.addresses().ReplaceRecord(1, r));
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteChanged, 1);
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.entries().first().tel, QStringLiteral("080-4444-0004"));
        r = a.entries().first();
        r.memo = QStringLiteral("四つ目の番号");
        QVERIFY(a.addresses().ReplaceRecord(1, r));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        const QByteArray now = unfolded(ph.run(QStringLiteral("get"), card));
        QVERIFY2(count(now, "080-4444-0004") == 1, now.constData());
        QCOMPARE(count(now, "03-1111-2222"), 0);
        QCOMPARE(a.entries().size(), 1);
    }

    // A card the phone made in vCard 4.0: sent back in 4.0, so that what
    // is kept of it (a photo by its URI) reads as written.
    void aCardOfVersionFourIsSentBackInVersionFour()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        QVERIFY(a.sync().ok()); // makes the collections
        const Phone ph = phone(user);
        const QString card = QStringLiteral("/%1/%2phone-v4.vcf").arg(user, kCards);
        const QByteArray photo = "PHOTO;MEDIATYPE=image/png:https://example.jp/photos/takahashi.png";
        const QByteArray v4 = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:phone-v4\r\nFN:高橋健\r\nN:高橋;健;;;\r\n"
                              "TEL;VALUE=uri;TYPE=cell:tel:+81-80-1234-5678\r\n"
                              + photo + "\r\nEND:VCARD\r\n";
        QVERIFY(!ph.run(QStringLiteral("put"), card, v4).isNull());
        QVERIFY(a.sync().ok());
        AddressRecord r = a.entries().first();
        r.memo = QStringLiteral("大学の同期");
        QVERIFY(a.addresses().ReplaceRecord(1, r));
        const SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteChanged, 1);
        const QByteArray now = unfolded(ph.run(QStringLiteral("get"), card));
        QCOMPARE(count(now, "VERSION:4.0"), 1);
        QCOMPARE(count(now, "VERSION:"), 1);
        QVERIFY2(count(now, "https://example.jp/photos/takahashi.png") == 1, now.constData());
        QVERIFY2(now.contains("NOTE:大学の同期"), now.constData());
        QCOMPARE(count(now, "1234-5678"), 1);
    }

    void whatThePhoneAddedToOurDayEventSurvivesAChangeOfTheDay()
    {
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QDate d(2026, 9, 14);
        QVERIFY(a.writeDay(d, QStringLiteral("町内会の会議")));
        QVERIFY(a.sync().ok());
        const Phone ph = phone(user);
        const QStringList list
            = QString::fromUtf8(ph.run(QStringLiteral("list"), QStringLiteral("/%1/%2").arg(user, kCal)))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(list.size(), 1);
        const QString ev = list.first();
        const QByteArray adds = "LOCATION:公民館 2階 会議室\r\n"
                                "ATTENDEE;CN=山田太郎;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION:mailto:tar\r\n"
                                " o@example.jp\r\n"
                                "X-PHONE-COLOR:#ff8800\r\n"
                                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H\r\nDESCRIPTION:会議の1時間前\r\n"
                                "END:VALARM\r\n";
        QVERIFY(!ph.run(QStringLiteral("put"), ev, inserted(ph.run(QStringLiteral("get"), ev), "END:VEVENT", adds))
                     .isNull());
        SyncSummary s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.day(d), QStringLiteral("町内会の会議"));

        const QString text = QStringLiteral("町内会の会議\r\n資料を持って行く");
        QVERIFY(a.writeDay(d, text));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteChanged, 1);
        const QByteArray now = unfolded(ph.run(QStringLiteral("get"), ev));
        for (const QByteArray &kept : {QByteArray("LOCATION:公民館 2階 会議室"), QByteArray("mailto:taro@example.jp"),
                                       QByteArray("X-PHONE-COLOR:#ff8800"), QByteArray("TRIGGER:-PT1H"),
                                       QByteArray("DESCRIPTION:会議の1時間前")})
            QVERIFY2(linesWith(now, kept).size() == 1, QByteArray(kept + "\n" + now).constData());
        QVERIFY(linesWith(now, "mailto:taro@example.jp").first().contains("CN=山田太郎"));
        QCOMPARE(count(now, "BEGIN:VALARM"), 1);
        QCOMPARE(count(now, "BEGIN:VEVENT"), 1);
        QCOMPARE(count(now, "\nSUMMARY"), 1);
        QCOMPARE(count(now, "\nDESCRIPTION:町内会"), 1);
        const QJsonArray events = ph.json(QStringLiteral("events"), QStringLiteral("/%1/%2").arg(user, kCal));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].toObject()[QStringLiteral("description")].toString(),
                 QStringLiteral("町内会の会議\n資料を持って行く"));
        QCOMPARE(events[0].toObject()[QStringLiteral("alarms")].toInt(), 1);
        // Read back here as the day it is, and nothing more to send.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(s.remoteChanged + s.localChanged + s.conflicts, 0);
        QCOMPARE(a.day(d), text);
    }

    // The phone changes the card just before our read of it, or between
    // our read and our write: this round sends nothing over it, the next
    // one compares, and what the phone added still stays.
    void aChangeThereAroundOurReadIsNeverOverwritten_data()
    {
        QTest::addColumn<bool>("afterTheRead");
        QTest::newRow("before the read") << false;
        QTest::newRow("between the read and the write") << true;
    }
    void aChangeThereAroundOurReadIsNeverOverwritten()
    {
        QFETCH(bool, afterTheRead);
        const QString user = newUser();
        SyncSide a(m_server.url(), user, pw(user));
        const QString card = syncedEntry(a, user);
        QVERIFY(!card.isEmpty());
        const Phone ph = phone(user);
        QByteArray phones = inserted(ph.run(QStringLiteral("get"), card), "END:VCARD", kPhoneAdds);
        QVERIFY(!ph.run(QStringLiteral("put"), card, phones).isNull());
        QVERIFY(a.sync().ok());
        QVERIFY(renameHere(a, QStringLiteral("佐藤花子"), QStringLiteral("鈴木花子")));

        // The phone's change: a note and another address of its own.
        phones = inserted(ph.run(QStringLiteral("get"), card), "END:VCARD",
                          "NOTE:電話で変えた\r\nEMAIL;TYPE=HOME:hana@example.org\r\n");
        bool sent = false, inCards = false;
        SyncEngine engine(a.config());
        engine.setProgress([&](const QString &text) {
            if (text.startsWith(QStringLiteral("住所録を同期")))
                inCards = true;
            const bool now = afterTheRead ? text.startsWith(QStringLiteral("住所録の変更を送って"))
                                          : text.startsWith(QStringLiteral("サーバーから読み込み中"));
            if (inCards && now && !sent)
                sent = !ph.run(QStringLiteral("put"), card, phones).isNull();
        });
        SyncSummary s = engine.run();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QVERIFY(sent);
        QCOMPARE(s.remoteChanged, 0);
        QVERIFY(s.postponed >= 1);
        QByteArray there = unfolded(ph.run(QStringLiteral("get"), card));
        QVERIFY2(there.contains("NOTE:電話で変えた") && there.contains("佐藤花子"), there.constData());

        // The next round: changed on both sides, both kept.
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(a.entries().size(), 2);
        there = unfolded(ph.run(QStringLiteral("get"), card));
        QVERIFY(there.contains("NOTE:電話で変えた"));
        // And the entry changed here once more: the phone's additions are
        // still on its card.
        const int n = a.find(QStringLiteral("佐藤花子"));
        QVERIFY(n > 0);
        AddressRecord r = a.entries()[n - 1];
        r.office = QStringLiteral("茶道教室");
        QVERIFY(a.addresses().ReplaceRecord(n, r));
        s = a.sync();
        QVERIFY2(s.ok(), qPrintable(s.message()));
        there = unfolded(ph.run(QStringLiteral("get"), card));
        QVERIFY2(there.contains("ORG:茶道教室"), there.constData());
        QByteArray why;
        QVERIFY2(keptOnce(there, kPhoneValues + QList<QByteArray>{"hana@example.org"}, &why), why.constData());
    }
};

QTEST_GUILESS_MAIN(TestSyncKept)
#include "test_synckept.moc"
