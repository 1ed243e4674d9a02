#pragma once
// The address file KVADR.DAT: a plain array of 800-byte records in the data
// directory, known only by their record numbers (the first is 1). Every
// operation opens the file, works and closes it; nothing is kept between
// calls, so every list and view reads the file afresh.
//
// A trailing partial record (a length that is not a whole multiple of 800,
// which the programs never write) is not counted and never read; the next
// append writes over it, a deletion drops it.

#include "common/addressrecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

inline constexpr QLatin1StringView kAddressFileName{"KVADR.DAT"};
inline constexpr QLatin1StringView kLegacyAddressFileName{"KVADRS.DAT"};
inline constexpr QLatin1StringView kLegacyAddressBackupName{"KVADRS.BAK"};
inline constexpr QLatin1StringView kAddressScratchName{"KVADRS.TMP"};
inline constexpr QLatin1StringView kAddressImportBackupName{"KVADR.BAK"};

// The whole address file read once, for the views that walk every entry
// (the list, the search, the birthdays, the export): fields are reached as
// bytes inside the one buffer, and only what a view uses is decoded.
class AddressSnapshot
{
public:
    AddressSnapshot() = default;

    // Reads the file at path in one read; a missing or unreadable file
    // gives an empty snapshot.
    static AddressSnapshot load(const QString &path);
    static AddressSnapshot fromBytes(QByteArray bytes);

    // Whole records only.
    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // The 800 bytes of record n (1 to count()); an empty view outside.
    QByteArrayView recordBytes(int recordNumber) const;
    // The bytes of one field, padding included; an empty view outside.
    QByteArrayView field(int recordNumber, AddressField f) const;
    // One field decoded, trailing spaces removed.
    QString text(int recordNumber, AddressField f) const;
    bool isGroupMember(int recordNumber, int group) const;
    // The postal code of record n, all seven digits where it holds them
    // (AddressRecord::postalCode).
    QString postalCode(int recordNumber, PostalCodeField f) const;
    // The whole record decoded (AddressRecord::fromBytes).
    AddressRecord record(int recordNumber) const;

    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_count = 0;
};

class AddressStore
{
public:
    explicit AddressStore(const QString &dataDirectory);

    const QString &dataDirectory() const { return m_dir; }
    // KVADR.DAT in the data directory, in whatever letter case it exists.
    QString filePath() const;

    // Length of the file divided by 800; 0 for a missing file.
    int RecordCount() const;

    // Record n, 1 <= n <= RecordCount(); nullopt outside or on a read error.
    std::optional<AddressRecord> ReadRecord(int recordNumber) const;
    std::optional<QByteArray> ReadRecordBytes(int recordNumber) const;

    // Every record in one read.
    AddressSnapshot ReadAll() const;
    // Every record from the first, piece by piece through one buffer that
    // every piece reuses (for the work that looks at each record once):
    // fn(number of the piece's first record, the piece's whole records)
    // returns false to stop. The record count is taken at the open.
    void ForEachPiece(const std::function<bool(int, QByteArrayView)> &fn) const;

    // Writes the record as number RecordCount() + 1 (at RecordCount() × 800,
    // over a trailing partial record). Creates the file when it is missing;
    // a missing data directory is not created and gives false.
    bool AppendRecord(const AddressRecord &record, QString *error = nullptr) const;
    // Several records in one write (the CSV import), all or nothing even
    // when the program is killed in the middle (common/recordjournal.h).
    bool AppendRecords(const QList<AddressRecord> &records, QString *error = nullptr) const;
    // Whole records already laid out as bytes (a multiple of 800), in one
    // write after the last whole record, all or nothing as AppendRecords.
    bool AppendRecordBytes(QByteArrayView records, QString *error = nullptr) const;

    // Replaces the whole address book with records (whole records as
    // bytes): the new file is written completely to KVADRS.TMP and synced,
    // KVADR.BAK is made from the old file, and the new file is renamed over
    // KVADR.DAT. On any failure KVADR.DAT is exactly as it was.
    bool ReplaceAllRecords(const QByteArray &records, QString *error = nullptr) const;

    // Overwrites record n in place, all or nothing even when the program is
    // killed in the middle (common/recordjournal.h); the other records keep
    // their numbers. False when n is not a record of the file.
    bool ReplaceRecord(int recordNumber, const AddressRecord &record, QString *error = nullptr) const;

    // Removes record n; the numbers above it fall by one. The compacted
    // file is written completely to KVADRS.TMP and then renamed over
    // KVADR.DAT, so the address file is at every moment either the old one
    // or the new one. False (and the old file untouched) when n is not a
    // record of the file or anything fails.
    bool DeleteRecord(int recordNumber, QString *error = nullptr) const;
    // Removes several records in one pass (a multiple selection); numbers
    // that are no record of the file and repeated numbers are ignored.
    // False when none of them is a record or anything fails.
    bool DeleteRecords(const QList<int> &recordNumbers, QString *error = nullptr) const;

private:
    QString m_dir;
};

enum class MigrationResult {
    NothingToMigrate, // no older file, or KVADR.DAT already holds entries
    Migrated,
    Failed, // nothing was lost; see MigrateLegacyAddresses
};

// The start-up conversion of an address file in the older layout. Creates
// an empty KVADR.DAT when none exists; when KVADRS.DAT holds data and
// KVADR.DAT is empty, writes every whole record of KVADRS.DAT converted
// into KVADR.DAT (through KVADRS.TMP, so KVADR.DAT is empty or complete)
// and only then renames KVADRS.DAT to KVADRS.BAK, which is never touched
// again. An existing KVADRS.BAK stops the conversion before anything is
// written. The caller goes on whatever the result; it is for logging and
// tests.
MigrationResult MigrateLegacyAddresses(const QString &dataDirectory);

} // namespace kv
