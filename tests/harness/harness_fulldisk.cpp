// Every writer on a full disk: it reports the failure and leaves every
// file as it was (or, where it needed no new room, wrote exactly what it
// should), leaves nothing behind, and succeeds once there is room again.

#include "harness/writers.h"
#include "support/fulldisk.h"

#include <QTest>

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
};

void HarnessFullDisk::fullDiskKeepsEveryFile_data()
{
    QTest::addColumn<QString>("name");
    for (const Writer &w : writers())
        QTest::addRow("%s", qPrintable(w.description)) << w.name;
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

QTEST_GUILESS_MAIN(HarnessFullDisk)
#include "harness_fulldisk.moc"
