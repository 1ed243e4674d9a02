#include "common/addressstore.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/recordjournal.h"
#include "common/recordpieces.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

int wholeRecords(qint64 bytes)
{
    return bytes > 0 ? int(bytes / kAddressRecordSize) : 0;
}

bool dataDirectoryExists(const QString &dir, QString *error)
{
    if (QFileInfo(dir).isDir())
        return true;
    setError(error, QStringLiteral("data directory missing: ") + dir);
    return false;
}

bool writeAll(QFile &f, QByteArrayView bytes)
{
    return f.write(bytes.data(), bytes.size()) == bytes.size() && f.flush();
}

// Appends whole records after the last whole record of the file.
bool appendBytes(const QString &dir, const QString &path, QByteArrayView records, QString *error)
{
    if (!dataDirectoryExists(dir, error))
        return false;
    // Held from reading the length to the end of the write: two writers
    // never both write record count + 1. It creates a missing file, 0600.
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        setError(error, f.errorString());
        return false;
    }
    // Appending at the end of a trailing partial record would shift every
    // later record off the 800-byte grid; the partial record is no entry
    // (it is never counted), so the new records go over it.
    const qint64 size = f.size();
    const qint64 end = qint64(wholeRecords(size)) * kAddressRecordSize;
    // Several entries at once (an import) are one change: a kill in the
    // middle of the write must not leave the first of them behind.
    if (records.size() > kAddressRecordSize)
        return appendRecordsAtomically(f.handle(), lock.realPath(), end, records, error);
    if (!f.seek(end) || !writeAll(f, records)) {
        setError(error, f.errorString());
        // What a full disk let through is no whole entry: the file goes
        // back to its old length.
        if (f.size() > size)
            (void)::ftruncate(f.handle(), size);
        return false;
    }
    return true;
}

} // namespace

// --- AddressSnapshot -------------------------------------------------------

AddressSnapshot AddressSnapshot::load(const QString &path)
{
    settleBeforeReading(path);
    std::optional<QByteArray> bytes = readWholeFile(path);
    return bytes ? fromBytes(std::move(*bytes)) : AddressSnapshot();
}

AddressSnapshot AddressSnapshot::fromBytes(QByteArray bytes)
{
    AddressSnapshot s;
    s.m_count = wholeRecords(bytes.size());
    s.m_bytes = std::move(bytes);
    return s;
}

QByteArrayView AddressSnapshot::recordBytes(int recordNumber) const
{
    if (recordNumber < 1 || recordNumber > m_count)
        return QByteArrayView();
    return QByteArrayView(m_bytes).sliced(qsizetype(recordNumber - 1) * kAddressRecordSize, kAddressRecordSize);
}

QByteArrayView AddressSnapshot::field(int recordNumber, AddressField f) const
{
    return addressFieldBytes(recordBytes(recordNumber), f);
}

QString AddressSnapshot::text(int recordNumber, AddressField f) const
{
    return fieldText(field(recordNumber, f));
}

bool AddressSnapshot::isGroupMember(int recordNumber, int group) const
{
    return kv::isGroupMember(field(recordNumber, AddressField::groups), group);
}

QString AddressSnapshot::postalCode(int recordNumber, PostalCodeField f) const
{
    return postalCodeOf(recordBytes(recordNumber), f);
}

AddressRecord AddressSnapshot::record(int recordNumber) const
{
    return AddressRecord::fromBytes(recordBytes(recordNumber));
}

// --- AddressStore ----------------------------------------------------------

AddressStore::AddressStore(const QString &dataDirectory)
    : m_dir(dataDirectory)
{ }

QString AddressStore::filePath() const
{
    return resolveFileName(m_dir, kAddressFileName);
}

int AddressStore::RecordCount() const
{
    // An import that a kill cut off is taken back first: its entries are
    // none of the book's.
    const QString path = filePath();
    settleBeforeReading(path);
    const QFileInfo info(path);
    return info.isFile() ? wholeRecords(info.size()) : 0;
}

std::optional<QByteArray> AddressStore::ReadRecordBytes(int recordNumber) const
{
    if (recordNumber < 1)
        return std::nullopt;
    const QString path = filePath();
    settleBeforeReading(path);
    // The one record read where it stands, without a buffer's read-ahead.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st = {};
    QByteArray bytes(kAddressRecordSize, Qt::Uninitialized);
    qsizetype done = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && recordNumber <= wholeRecords(qint64(st.st_size))) {
        const off_t offset = off_t(recordNumber - 1) * kAddressRecordSize;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), offset + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
    }
    ::close(fd);
    if (done != kAddressRecordSize)
        return std::nullopt;
    return bytes;
}

std::optional<AddressRecord> AddressStore::ReadRecord(int recordNumber) const
{
    const std::optional<QByteArray> bytes = ReadRecordBytes(recordNumber);
    if (!bytes)
        return std::nullopt;
    return AddressRecord::fromBytes(*bytes);
}

AddressSnapshot AddressStore::ReadAll() const
{
    return AddressSnapshot::load(filePath());
}

void AddressStore::ForEachPiece(const std::function<bool(int, QByteArrayView)> &fn) const
{
    RecordPieceReader reader(filePath(), kAddressRecordSize);
    reader.forward([&](int at, const char *data, int n) {
        return fn(at + 1, QByteArrayView(data, qsizetype(n) * kAddressRecordSize));
    });
}

bool AddressStore::AppendRecord(const AddressRecord &record, QString *error) const
{
    return appendBytes(m_dir, filePath(), record.toBytes(), error);
}

bool AddressStore::AppendRecords(const QList<AddressRecord> &records, QString *error) const
{
    if (records.isEmpty())
        return true;
    QByteArray bytes;
    bytes.reserve(records.size() * kAddressRecordSize);
    for (const AddressRecord &r : records)
        bytes.append(r.toBytes());
    return appendBytes(m_dir, filePath(), bytes, error);
}

bool AddressStore::AppendRecordBytes(QByteArrayView records, QString *error) const
{
    if (records.isEmpty())
        return true;
    return appendBytes(m_dir, filePath(), records, error);
}

bool AddressStore::ReplaceAllRecords(const QByteArray &records, QString *error) const
{
    if (!dataDirectoryExists(m_dir, error))
        return false;
    const QString path = filePath();
    const bool existed = QFileInfo::exists(path);
    // Held from the backup's read to the rename, so that the backup is the
    // book that was replaced.
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    if (existed) {
        const std::optional<QByteArray> old = readWholeFile(path);
        if (!old) {
            setError(error, QStringLiteral("cannot read ") + path);
            return false;
        }
        if (!writeFileAtomic(resolveFileName(m_dir, kAddressImportBackupName), *old, error))
            return false;
    }
    return writeFileViaScratch(path, resolveFileName(m_dir, kAddressScratchName), records, error);
}

bool AddressStore::ReplaceRecord(int recordNumber, const AddressRecord &record, QString *error) const
{
    const QString path = filePath();
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("cannot read ") + path);
        return false;
    }
    // The lock before the open: a deletion that replaced the file while
    // this writer waited must not leave it writing into the old one.
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        setError(error, f.errorString());
        return false;
    }
    if (recordNumber < 1 || recordNumber > wholeRecords(f.size())) {
        setError(error, QStringLiteral("no record %1 in the address file").arg(recordNumber));
        return false;
    }
    return writeRecordsAtomically(f.handle(), lock.realPath(),
                                  {RecordWrite{qint64(recordNumber - 1) * kAddressRecordSize, record.toBytes()}},
                                  error);
}

bool AddressStore::DeleteRecord(int recordNumber, QString *error) const
{
    return DeleteRecords({recordNumber}, error);
}

bool AddressStore::DeleteRecords(const QList<int> &recordNumbers, QString *error) const
{
    const QString path = filePath();
    if (!QFileInfo::exists(path)) {
        setError(error, QStringLiteral("cannot read ") + path);
        return false;
    }
    // Held from the read to the rename: an append made meanwhile by another
    // program would otherwise vanish with the old file.
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    const std::optional<QByteArray> old = readWholeFile(path);
    if (!old) {
        setError(error, QStringLiteral("cannot read ") + path);
        return false;
    }
    const int count = wholeRecords(old->size());

    QList<int> gone;
    gone.reserve(recordNumbers.size());
    for (int n : recordNumbers) {
        if (n >= 1 && n <= count)
            gone.append(n);
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    if (gone.isEmpty()) {
        setError(error, QStringLiteral("no such record in the address file"));
        return false;
    }

    // Copy the runs of records between the removed ones.
    QByteArray compacted(qsizetype(count - gone.size()) * kAddressRecordSize, Qt::Uninitialized);
    char *out = compacted.data();
    const char *in = old->constData();
    int next = 1; // first record not yet copied
    for (int n : gone) {
        const qsizetype run = qsizetype(n - next) * kAddressRecordSize;
        if (run > 0)
            std::memcpy(out, in + qsizetype(next - 1) * kAddressRecordSize, std::size_t(run));
        out += run;
        next = n + 1;
    }
    const qsizetype tail = qsizetype(count - next + 1) * kAddressRecordSize;
    if (tail > 0)
        std::memcpy(out, in + qsizetype(next - 1) * kAddressRecordSize, std::size_t(tail));

    // The old file stays in place until the complete new one replaces it
    // in one rename; a failure anywhere leaves it as it was.
    return writeFileViaScratch(path, resolveFileName(m_dir, kAddressScratchName), compacted, error);
}

// --- Migration -------------------------------------------------------------

MigrationResult MigrateLegacyAddresses(const QString &dataDirectory)
{
    if (!QFileInfo(dataDirectory).isDir())
        return MigrationResult::Failed;

    // The lock makes a missing KVADR.DAT (empty, 0600) and keeps the other
    // writers out until the converted file is in place.
    const QString current = resolveFileName(dataDirectory, kAddressFileName);
    const RecordFileLock lock(current);
    if (!lock)
        return MigrationResult::Failed;

    const QString legacy = resolveFileName(dataDirectory, kLegacyAddressFileName);
    const QFileInfo legacyInfo(legacy);
    const QFileInfo currentInfo(current);
    if (!legacyInfo.isFile() || legacyInfo.size() <= 0 || !currentInfo.isFile() || currentInfo.size() != 0)
        return MigrationResult::NothingToMigrate;

    // KVADRS.DAT is renamed to KVADRS.BAK, never over an existing one.
    const QString backup = resolveFileName(dataDirectory, kLegacyAddressBackupName);
    if (QFileInfo::exists(backup))
        return MigrationResult::Failed;

    const std::optional<QByteArray> old = readWholeFile(legacy);
    if (!old)
        return MigrationResult::Failed;
    const int count = wholeRecords(old->size());
    QByteArray converted;
    converted.reserve(qsizetype(count) * kAddressRecordSize);
    for (int i = 0; i < count; ++i) {
        converted.append(convertLegacyAddressRecord(
            QByteArrayView(*old).sliced(qsizetype(i) * kAddressRecordSize, kAddressRecordSize)));
    }

    // KVADR.DAT is written complete before the older file moves aside: a
    // failure leaves KVADRS.DAT in place and KVADR.DAT empty, and the next
    // start tries again.
    if (count > 0 && !writeFileViaScratch(current, resolveFileName(dataDirectory, kAddressScratchName), converted))
        return MigrationResult::Failed;

    // QFile::rename never replaces an existing file.
    if (!QFile::rename(legacy, backup))
        return MigrationResult::Failed;
    return MigrationResult::Migrated;
}

} // namespace kv
