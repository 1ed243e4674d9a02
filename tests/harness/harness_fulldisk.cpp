// Every writer on a full disk: it reports the failure and leaves every
// file as it was (or, where it needed no new room, wrote exactly what it
// should), leaves nothing behind, and succeeds once there is room again.
// kivora's command line for scripts, as a real process, ends with a
// message and an exit code that say so. KV_HARNESS_WRITERS picks writers.

#include "harness/writers.h"
#include "support/fulldisk.h"

#include <QTemporaryDir>
#include <QTest>

#include <tuple>

using namespace kv::harness;

namespace {

FolderState everything(const QString &dir)
{
    QList<Watched> all;
    for (const QString &name : allFiles(dir)) {
        if (name != u".ballast")
            all.append({name, Role::Whole});
    }
    return stateOf(dir, all);
}

bool isBackup(const Writer &w, const QString &name)
{
    for (const Watched &f : w.files) {
        if (f.name == name)
            return f.role == Role::Backup;
    }
    return false;
}

// Backups that did not exist before and now hold what the writer keeps in
// them.
qsizetype backupsMade(const Writer &w, const FolderState &before, const FolderState &after, const FolderState &done)
{
    qsizetype n = 0;
    for (const Watched &f : w.files) {
        if (f.role == Role::Backup && !before.contains(f.name) && after.contains(f.name)
            && after.value(f.name) == done.value(f.name))
            ++n;
    }
    return n;
}

} // namespace

class HarnessFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void fullDiskKeepsEveryFile_data();
    void fullDiskKeepsEveryFile();
    void commandLineReportsAFullDisk_data();
    void commandLineReportsAFullDisk();
};

void HarnessFullDisk::fullDiskKeepsEveryFile_data()
{
    QTest::addColumn<QString>("name");
    for (const Writer &w : writers()) {
        if (picked(w.name))
            QTest::addRow("%s", qPrintable(w.description)) << w.name;
    }
}

void HarnessFullDisk::fullDiskKeepsEveryFile()
{
    QFETCH(QString, name);
    const Writer &w = *writer(name);
    QTemporaryDir scratch;
    ReferenceStates refs(w, scratch.path());
    const FolderState &done = refs.after(1);

    kv::test::FullDisk disk(4096);
    QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
    prepare(disk.path(), w);
    const FolderState before = everything(disk.path());

    QVERIFY(disk.fill());
    QString error;
    const bool ok = w.perform(disk.path(), 0, &error);
    disk.release();
    const FolderState after = everything(disk.path());

    if (!ok) {
        // Every file as it was, nothing added; only a backup may already
        // be the copy of the file it keeps.
        QCOMPARE(after.keys().size() - before.keys().size(), qsizetype(0) + backupsMade(w, before, after, done));
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const bool backup = isBackup(w, it.key()) && it.value() == done.value(it.key());
            QVERIFY2(backup || (before.contains(it.key()) && before.value(it.key()) == it.value()),
                     qPrintable(it.key() + QStringLiteral(" changed by a failed write")));
        }
        // With room again the writer succeeds: nothing was left in its way.
        QVERIFY2(w.perform(disk.path(), 0, &error) || !w.reportsFailure, qPrintable(error));
        QVERIFY2(stateOf(disk.path(), w.files) == done, "the write with room again did not write what it should");
    } else {
        // Reported as done: then it is done.
        const FolderState watched = stateOf(disk.path(), w.files);
        QVERIFY2(watched == done || (!w.reportsFailure && watched == refs.after(0)),
                 qPrintable(QStringLiteral("a write onto the full disk (%1) was reported as done, but the files are "
                                           "not what it writes")
                                .arg(disk.reason())));
    }
}

void HarnessFullDisk::commandLineReportsAFullDisk_data()
{
    // The writer whose files the command changes, and its arguments, the
    // files named relative to the data folder.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QList<std::tuple<const char *, const char *, QStringList, const char16_t *>> rows = {
        {"kivora --import-vcard",
         "vcard-import",
         {QStringLiteral("--import-vcard"), QStringLiteral("IMPORT.VCF")},
         u"追加していません"},
        {"kivora --import-ical",
         "ical-import",
         {QStringLiteral("--import-ical"), QStringLiteral("IMPORT.ICS"), QStringLiteral("--from"),
          QStringLiteral("2018-01-01"), QStringLiteral("--to"), QStringLiteral("2019-06-30")},
         u"予定ファイルに書き込めませんでした"},
        {"kivora --export-vcard",
         "vcard-export",
         {QStringLiteral("--export-vcard"), QStringLiteral("KVADR.VCF")},
         u"vCard ファイルを書き出せませんでした"},
        {"kivora --export-ical",
         "ical-export",
         {QStringLiteral("--export-ical"), QStringLiteral("KVYOTEI.ICS")},
         u"iCalendar ファイルを書き出せませんでした"},
    };
    for (const auto &[row, name, args, message] : rows) {
        if (picked(QLatin1StringView(name)))
            QTest::addRow("%s", row) << QString::fromLatin1(name) << args << QString::fromUtf16(message);
    }
}

// The command line for scripts, a real kivora with its data folder on the
// full disk: it ends with 1 and says why, and every file stays as it was.
void HarnessFullDisk::commandLineReportsAFullDisk()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Writer &w = *writer(name);
    kv::test::FullDisk disk(4096);
    QVERIFY2(disk.isValid(), qPrintable(disk.reason()));
    prepare(disk.path(), w);
    QTemporaryDir install;
    const QString kivora = installKivora(install.path(), disk.path());
    QVERIFY2(!kivora.isEmpty(), "kivora could not be put in place");
    // Files named as the user would, from the data folder.
    for (QString &a : args) {
        if (a.endsWith(QStringLiteral(".VCF")) || a.endsWith(QStringLiteral(".ICS")))
            a = disk.file(a);
    }
    const FolderState before = everything(disk.path());

    QVERIFY(disk.fill());
    const KivoraRun full = runKivora(kivora, args);
    disk.release();
    QCOMPARE(full.code, 1);
    QVERIFY2(full.err.contains(message), qPrintable(full.err));
    QVERIFY2(everything(disk.path()) == before, "a file changed, or was left, by the command that failed");

    // With room again the same command does its work.
    const KivoraRun room = runKivora(kivora, args);
    QVERIFY2(room.code == 0, qPrintable(room.err));
    QVERIFY(everything(disk.path()) != before);
}

QTEST_GUILESS_MAIN(HarnessFullDisk)
#include "harness_fulldisk.moc"
