#include "common/schedulecleanup.h"

#include "common/directories.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kv {

namespace {

const QString kTmpName = QStringLiteral("YOTEI.TMP");
const QString kArchiveName = QStringLiteral("YOTEI.txt");
const QString kBackupName = QStringLiteral("KVYOTEI.bak");
const QString kCsvName = QStringLiteral("YOTEI.CSV");

struct Dated
{
    qint64 day = 0; // Julian day: years past 9999 still sort in date order
    QByteArray bytes;
};

// Compares CP932 texts with ASCII letters folded to upper case; the bytes
// of a double-byte character are compared as they stand, so a trail byte
// that happens to be a letter's code is never folded.
int compareFolded(QByteArrayView a, QByteArrayView b)
{
    qsizetype i = 0;
    bool trail = false;
    for (; i < a.size() && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (!trail) {
            if (x >= 'a' && x <= 'z')
                x = static_cast<unsigned char>(x - 32);
            if (y >= 'a' && y <= 'z')
                y = static_cast<unsigned char>(y - 32);
        }
        if (x != y)
            return x < y ? -1 : 1;
        // Equal so far, so both texts are at the same place of a character.
        trail = !trail && isCp932LeadByte(static_cast<unsigned char>(a[i]));
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

void sortDated(QList<Dated> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const Dated &a, const Dated &b) {
        if (a.day != b.day)
            return a.day < b.day;
        const int c = compareFolded(a.bytes, b.bytes);
        return c != 0 ? c < 0 : a.bytes < b.bytes;
    });
}

QList<QByteArray> bytesOf(QList<Dated> &list)
{
    sortDated(list);
    QList<QByteArray> out;
    out.reserve(list.size());
    for (Dated &d : list)
        out.append(std::move(d.bytes));
    return out;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Appends block to the archive and syncs it; on a failure the archive is cut
// back to its old length, so that no half entry stays behind.
bool appendArchive(const QString &path, const QByteArray &block, QString *error)
{
    if (block.isEmpty())
        return true;
    const bool existed = QFileInfo::exists(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = f.errorString();
        return false;
    }
    if (!existed)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const qint64 oldSize = f.size();
    if (f.write(block) != block.size() || ::fsync(f.handle()) != 0) {
        *error = f.errorString().isEmpty() ? errnoText() : f.errorString();
        f.resize(oldSize);
        return false;
    }
    return true;
}

// KVYOTEI.bak becomes the schedule file as it is now: a second name of the
// same file where the file system allows it (made under a scratch name and
// renamed, so that the old backup stays until the new one is complete),
// else a copy of the bytes read.
bool makeBackup(const QString &schedule, const QString &backup, const QByteArray &bytes, QString *error)
{
    const QString scratch = backup + QStringLiteral(".new");
    QFile::remove(scratch);
    const QByteArray from = QFile::encodeName(schedule);
    const QByteArray via = QFile::encodeName(scratch);
    if (::link(from.constData(), via.constData()) == 0) {
        if (std::rename(via.constData(), QFile::encodeName(backup).constData()) == 0)
            return true;
        QFile::remove(scratch);
    }
    return writeFileAtomic(backup, bytes, error);
}

// The file a path names, through a symbolic link: the schedule is replaced
// where it really lives.
QString realPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

} // namespace

std::optional<QDate> CleanupCutoff(CleanupKeep keep, QDate today)
{
    int months = 0;
    switch (keep) {
    case CleanupKeep::BlankOnly:
        return std::nullopt;
    case CleanupKeep::OneYear:
        months = 12;
        break;
    case CleanupKeep::SixMonths:
        months = 6;
        break;
    case CleanupKeep::ThreeMonths:
        months = 3;
        break;
    }
    return QDate(today.year(), today.month(), 1).addMonths(-months);
}

QByteArray ScheduleDateText(QDate date)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", date.year(), date.month(), date.day());
    return QByteArray(buf, n);
}

CleanupPlan PlanCleanup(const ScheduleSnapshot &schedule, std::optional<QDate> cutoff)
{
    CleanupPlan plan;
    const QByteArray &all = schedule.bytes();
    plan.kept.reserve(all.size());
    QList<Dated> archive;
    for (int n = 1; n <= schedule.recordCount(); ++n) {
        const QByteArrayView text = schedule.textBytes(n);
        if (isBlankBytes(text)) {
            ++plan.droppedCount;
            continue;
        }
        const QDate date = schedule.date(n);
        if (!cutoff || date >= *cutoff) {
            plan.kept.append(all.constData() + qsizetype(n - 1) * kScheduleRecordSize, kScheduleRecordSize);
            ++plan.keptCount;
            continue;
        }
        QByteArray entry = ScheduleDateText(date);
        entry += "\r\n";
        entry += text;
        archive.append(Dated{date.toJulianDay(), std::move(entry)});
    }
    plan.archive = bytesOf(archive);
    return plan;
}

QByteArray ArchiveBlock(const QList<QByteArray> &entries)
{
    qsizetype total = 0;
    for (const QByteArray &e : entries)
        total += e.size() + 4;
    QByteArray out;
    out.reserve(total);
    for (const QByteArray &e : entries) {
        out += e;
        out += "\r\n\r\n";
    }
    return out;
}

QByteArray ScheduleCsv(const ScheduleSnapshot &schedule, int *rows)
{
    QList<Dated> list;
    for (int n = 1; n <= schedule.recordCount(); ++n) {
        const QByteArrayView text = schedule.textBytes(n);
        if (isBlankBytes(text))
            continue;
        const QDate date = schedule.date(n);
        QByteArray row = ScheduleDateText(date);
        row.reserve(row.size() + 1 + text.size());
        row += ',';
        // CR and LF are never the second byte of a double-byte character.
        for (char c : text) {
            if (c == '\r')
                row += ',';
            else if (c != '\n')
                row += c;
        }
        list.append(Dated{date.toJulianDay(), std::move(row)});
    }
    if (rows)
        *rows = int(list.size());
    return ArchiveBlock(bytesOf(list));
}

ScheduleToolResult CleanUpSchedule(const QString &dataDir, CleanupKeep keep, QDate today, int maxPasses,
                                   const std::function<void(int)> &afterPass)
{
    ScheduleToolResult result;
    const QString schedule = realPath(ScheduleFilePath(dataDir));
    const QString scratch = resolveFileName(QFileInfo(schedule).absolutePath(), kTmpName);
    const QString archive = resolveFileName(dataDir, kArchiveName);
    const QString backup = resolveFileName(dataDir, kBackupName);
    const std::optional<QDate> cutoff = CleanupCutoff(keep, today);

    // The other writers wait from the read to the rename. The lock makes a
    // missing YOTEI.DAT exist (empty), which is what the clean-up of a
    // missing file leaves anyway; there was nothing to back up then.
    const bool existedBefore = QFileInfo::exists(schedule);
    const FileLock lock(schedule);
    if (!lock.isLocked()) {
        result.error = lock.errorString();
        return result;
    }
    for (int pass = 1; pass <= maxPasses; ++pass) {
        result.passes = pass;
        const bool existed = QFileInfo::exists(schedule);
        const std::optional<QByteArray> read = existed ? readWholeFile(schedule) : QByteArray();
        if (!read) {
            result.error = QStringLiteral("%1 cannot be read").arg(schedule);
            return result;
        }
        const CleanupPlan plan = PlanCleanup(ScheduleSnapshot::fromBytes(*read), cutoff);
        if (afterPass)
            afterPass(pass);

        bool changed = false;
        const auto beforeReplace = [&](QString *error) {
            // A record written since the pass read the file would be lost by
            // the rename: compare what is there now with what was read.
            const bool existsNow = QFileInfo::exists(schedule);
            const std::optional<QByteArray> now = existsNow ? readWholeFile(schedule) : QByteArray();
            if (existsNow != existed || !now || *now != *read) {
                changed = true;
                *error = QStringLiteral("the schedule file changed during the clean-up");
                return false;
            }
            if (!appendArchive(archive, ArchiveBlock(plan.archive), error))
                return false;
            if (existed && (existedBefore || !read->isEmpty()) && !makeBackup(schedule, backup, *read, error))
                return false;
            return true;
        };
        if (writeFileViaScratch(schedule, scratch, plan.kept, &result.error, beforeReplace)) {
            result.ok = true;
            result.error.clear();
            result.kept = plan.keptCount;
            result.archived = int(plan.archive.size());
            result.dropped = plan.droppedCount;
            return result;
        }
        if (!changed)
            return result;
    }
    result.error = QStringLiteral("the schedule file kept changing during the clean-up; nothing was changed");
    return result;
}

ScheduleToolResult WriteScheduleCsv(const QString &dataDir)
{
    ScheduleToolResult result;
    const QString schedule = ScheduleFilePath(dataDir);
    const bool existed = QFileInfo::exists(schedule);
    const std::optional<QByteArray> read = existed ? readWholeFile(schedule) : QByteArray();
    if (!read) {
        result.error = QStringLiteral("%1 cannot be read").arg(schedule);
        return result;
    }
    const QByteArray csv = ScheduleCsv(ScheduleSnapshot::fromBytes(*read), &result.rows);
    result.ok = writeFileAtomic(resolveFileName(dataDir, kCsvName), csv, &result.error);
    return result;
}

} // namespace kv
