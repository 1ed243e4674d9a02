// KVADR.DAT and the older KVADRS.DAT as any bytes: every reader agrees on
// each field, a record read and written back keeps its bytes, and each
// writer (overwrite, append, deletion, the start-up conversion) changes
// exactly the records it names.

#include "fuzzcheck.h"

#include "common/addressstore.h"

#include <QFileInfo>

using namespace kv;

namespace {

QByteArrayView recordAt(const QByteArray &file, int n)
{
    return QByteArrayView(file).sliced(qsizetype(n - 1) * kAddressRecordSize, kAddressRecordSize);
}

void checkRecord(QByteArrayView raw)
{
    const AddressRecord once = AddressRecord::fromBytes(raw);
    const QByteArray written = once.toBytes();
    KV_CHECK(written.size() == kAddressRecordSize);
    // Stable after one round: bytes that are no CP932 read as "・", which
    // the first write stores; from then on the record keeps its bytes.
    KV_CHECK(AddressRecord::fromBytes(written).toBytes() == written);
    for (int i = 0; i < kAddressFieldCount; ++i) {
        const auto f = AddressField(i);
        const QByteArrayView field = addressFieldBytes(raw, f);
        KV_CHECK(field.size() == addressFieldSpan(f).width);
        const QByteArrayView kept = chopTrailingSpaces(field);
        // A field whose bytes are plain CP932 is written back as it was.
        if (toCp932(fromCp932(kept)) == kept)
            KV_CHECK(addressFieldBytes(written, f) == field);
    }

    const QByteArray converted = convertLegacyAddressRecord(raw);
    KV_CHECK(converted.size() == kAddressRecordSize);
    const LegacyAddressRecord legacy = LegacyAddressRecord::fromBytes(raw);
    const AddressRecord fromLegacy = AddressRecord::fromBytes(converted);
    KV_CHECK(fromLegacy.name == legacy.name);
    KV_CHECK(fromLegacy.groups == legacy.groups);
    KV_CHECK(fromLegacy.mobile.isEmpty() && fromLegacy.department.isEmpty());
    // The memo is cut to the narrower field at a character boundary.
    const QByteArrayView oldMemo = legacyAddressFieldBytes(raw, LegacyAddressField::memo);
    const QByteArrayView newMemo = addressFieldBytes(converted, AddressField::memo);
    const qsizetype cut = cp932BoundaryAtOrBefore(oldMemo, newMemo.size());
    KV_CHECK(newMemo.first(cut) == oldMemo.first(cut));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int pick = data[0] | (data[1] << 8);
    const QByteArray file = fuzz::input(data + 2, size - 2);
    const int count = int(file.size() / kAddressRecordSize);

    const AddressSnapshot snapshot = AddressSnapshot::fromBytes(file);
    KV_CHECK(snapshot.count() == count);
    for (int n = 1; n <= count; ++n) {
        const QByteArrayView raw = recordAt(file, n);
        KV_CHECK(snapshot.recordBytes(n) == raw);
        for (int i = 0; i < kAddressFieldCount; ++i) {
            const auto f = AddressField(i);
            KV_CHECK(snapshot.field(n, f) == addressFieldBytes(raw, f));
            KV_CHECK(snapshot.text(n, f) == fieldText(addressFieldBytes(raw, f)));
        }
        const AddressRecord record = AddressRecord::fromBytes(raw);
        for (int g = 1; g <= kAddressGroupCount; ++g)
            KV_CHECK(snapshot.isGroupMember(n, g) == record.isGroupMember(g));
        checkRecord(raw);
    }

    const QString dir = fuzz::folder();
    const AddressStore store(dir);
    const QString path = dir + QStringLiteral("/KVADR.DAT");
    const QByteArray whole = file.first(qsizetype(count) * kAddressRecordSize);

    // The start-up conversion of the older file into an empty KVADR.DAT.
    fuzz::put(dir + QStringLiteral("/KVADRS.DAT"), file);
    fuzz::put(path, QByteArray());
    const MigrationResult migrated = MigrateLegacyAddresses(dir);
    if (count > 0) {
        KV_CHECK(migrated == MigrationResult::Migrated);
        QByteArray expected;
        for (int n = 1; n <= count; ++n)
            expected += convertLegacyAddressRecord(recordAt(file, n));
        KV_CHECK(fuzz::get(path) == expected);
        KV_CHECK(fuzz::get(dir + QStringLiteral("/KVADRS.BAK")) == file);
        KV_CHECK(!QFileInfo::exists(dir + QStringLiteral("/KVADRS.DAT")));
    } else {
        // A piece shorter than a record converts to no entry.
        KV_CHECK(migrated != MigrationResult::Failed);
        KV_CHECK(fuzz::get(path).isEmpty());
    }
    fuzz::folder();

    // Overwrite, append and deletion on the file as it is.
    fuzz::put(path, file);
    KV_CHECK(store.RecordCount() == count);
    if (count > 0) {
        const int n = 1 + pick % count;
        KV_CHECK(store.ReadRecordBytes(n) == recordAt(file, n).toByteArray());
        const AddressRecord r = AddressRecord::fromBytes(recordAt(file, count + 1 - n));
        KV_CHECK(store.ReplaceRecord(n, r));
        QByteArray expected = file;
        expected.replace(qsizetype(n - 1) * kAddressRecordSize, kAddressRecordSize, r.toBytes());
        KV_CHECK(fuzz::get(path) == expected);
        fuzz::put(path, file);
        KV_CHECK(store.DeleteRecord(n));
        expected = whole;
        expected.remove(qsizetype(n - 1) * kAddressRecordSize, kAddressRecordSize);
        KV_CHECK(fuzz::get(path) == expected);
        fuzz::put(path, file);
    }
    const AddressRecord added = count ? AddressRecord::fromBytes(recordAt(file, 1)) : AddressRecord();
    KV_CHECK(store.AppendRecord(added));
    KV_CHECK(fuzz::get(path) == whole + added.toBytes());
    return 0;
}
