/*
 * Gives a sync test its two ends. SyncSide writes a KV.INI into a temporary folder of its own,
 * runs the sync engine over that folder and reads or writes days and address entries there, while
 * Phone acts on the server through a Python script. Each SyncSide read loads its file again, so
 * what a test sees after sync() is what the sync left on disk. useAsHome and entry are the small
 * helpers around them.
 */
#pragma once
// What the sync tests share: a Kivora program directory (portable: its own
// KV.INI, data in the same folder) set up for one account, and the
// "phone", another client on the same server.

#include "common/addressstore.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/syncengine.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace kv::test {

class SyncSide
{
public:
    SyncSide(const QString &url, const QString &user, const QString &password, const QString &extraIni = {})
        : m_password(password)
    {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the URL is not
        // taken for the user's place. extraIni is added after that and may hold percent signs too.
        const QString ini
            = QStringLiteral(
                  "ALARM=10\r\nGROUP1=家族\r\nGROUP2=仕事\r\nGROUP3=友人\r\nGROUP4=\r\nGROUP5=\r\nGROUP6=\r\n"
                  "SYNCURL=%1\r\nSYNCUSER=%2\r\n")
                  .arg(url, user)
              + extraIni;
        writeFileAtomic(dir() + QStringLiteral("/KV.INI"), toCp932(ini));
    }

    QString dir() const { return m_dir.path(); }
    QString schedule() const { return ScheduleFilePath(dir()); }
    AddressStore addresses() const { return AddressStore(dir()); }

    SyncConfig config() const
    {
        Settings s = ReadSettings(dir());
        SyncConfig c = ReadSyncConfig(s);
        // The password is not in KV.INI; it goes from memory into each config built here.
        c.account.password = m_password;
        c.account.timeoutMs = 20000;
        return c;
    }

    SyncSummary sync() const { return SyncEngine(config()).run(); }

    // The text a day shows (its last non-blank record).
    QString day(QDate d) const
    {
        const ScheduleSnapshot s = ScheduleSnapshot::load(schedule());
        const auto n = s.findShown(d);
        return n ? s.text(*n) : QString();
    }
    bool writeDay(QDate d, const QString &text) const
    {
        // The record to write is looked up in a fresh snapshot, so a sync that moved it does no
        // harm.
        const ScheduleSnapshot s = ScheduleSnapshot::load(schedule());
        return WriteDayAt(schedule(), s.findShown(d), d, text, AppendWhen::TextNotEmpty).ok();
    }
    QList<AddressRecord> entries() const
    {
        QList<AddressRecord> out;
        const AddressSnapshot s = addresses().ReadAll();
        // Records count from 1, so the last one is s.count() itself.
        for (int n = 1; n <= s.count(); ++n)
            out.append(s.record(n));
        return out;
    }
    QStringList names() const
    {
        QStringList out;
        for (const AddressRecord &r : entries())
            out.append(r.name);
        out.sort();
        return out;
    }
    // The record number, counted from 1, or 0 when no entry has the name. With duplicates the
    // first one wins.
    int find(const QString &name) const
    {
        const QList<AddressRecord> all = entries();
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].name == name)
                return int(i) + 1;
        return 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_password;
};

// The test's own HOME and XDG folders, under dir.
inline void useAsHome(const QString &dir)
{
    // This changes the whole process and the children it starts later, so it belongs before any
    // code that looks these folders up.
    qputenv("HOME", dir.toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.toUtf8() + "/.config");
    qputenv("XDG_DATA_HOME", dir.toUtf8() + "/.local/share");
    qputenv("XDG_CACHE_HOME", dir.toUtf8() + "/.cache");
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8() + "/run");
}

inline AddressRecord entry(const QString &name, const QString &kana, const QString &tel, unsigned groups = 1)
{
    AddressRecord r;
    r.name = name;
    r.kana = kana;
    r.tel = tel;
    r.address1 = QStringLiteral("東京都千代田区1-1");
    r.groups = groupsText(groups);
    return r;
}

// The phone: tests/common/sync_phone.py.
class Phone
{
public:
    Phone(QString base, QString user, QString password)
        : m_base(std::move(base))
        , m_user(std::move(user))
        , m_password(std::move(password))
    { }

    // Runs a command; stdout, or a null array when it failed.
    QByteArray run(const QString &command, const QString &path, const QByteArray &input = {}) const
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KV_SOURCE_DIR "/tests/common/sync_phone.py"),
                                                     m_base, m_user, m_password, command, path});
        p.write(input);
        p.closeWriteChannel();
        // Also false when Python could not be started or ran longer than two minutes.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning().noquote() << "phone" << command << path << "failed:" << p.readAllStandardError();
            return QByteArray();
        }
        const QByteArray out = p.readAllStandardOutput();
        // A command that printed nothing gives an empty but non-null array, so isNull() means
        // failure alone.
        return out.isNull() ? QByteArray("") : out;
    }
    QJsonArray json(const QString &command, const QString &path) const
    {
        // A failed command gives an empty array here, just as an empty list does; run() tells the
        // two apart.
        return QJsonDocument::fromJson(run(command, path)).array();
    }

private:
    QString m_base, m_user, m_password;
};

} // namespace kv::test
