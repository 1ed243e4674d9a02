// DIARY.PWD as any bytes: the record is its first line, written back it
// reads the same, and a record of the older form admits the password it
// was made from and no other.

#include "fuzzcheck.h"

#include "common/diary.h"
#include "common/diarypassword.h"

#include <QDir>

using namespace kv;
using namespace kv::diary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = fuzz::folder();
    KV_CHECK(ensureDiaryDirectory(dir));
    const QByteArray file = fuzz::input(data, size);
    fuzz::put(passwordFilePath(dir), file);

    const QByteArray record = readPasswordRecord(dir);
    KV_CHECK(!record.contains('\r') && !record.contains('\n'));
    KV_CHECK(file.startsWith(record));
    const RecordKind kind = recordKind(record);
    KV_CHECK((kind == RecordKind::Empty) == record.isEmpty());

    if (kind == RecordKind::Older && record.size() % 2 == 0) {
        // The password an older record stands for, when it stands for one.
        QByteArray password;
        bool whole = true;
        for (qsizetype i = 0; i < record.size(); i += 2) {
            const int code = (uchar(record[i]) << 8) | uchar(record[i + 1]);
            const int c = (code + kOldPasswordOffset) & 0xFFFF;
            whole = whole && c < 0x100;
            password.append(char(c));
        }
        if (whole) {
            KV_CHECK(olderRecord(password) == record);
            KV_CHECK(checkPassword(record, password));
            KV_CHECK(!checkPassword(record, password + 'x'));
            KV_CHECK(!checkPassword(record, QByteArray()));
        }
    } else if (kind == RecordKind::Empty) {
        KV_CHECK(checkPassword(record, QByteArray()));
        KV_CHECK(!checkPassword(record, "x"));
    } else if (kind == RecordKind::Damaged) {
        KV_CHECK(!checkPassword(record, QByteArray()));
    }

    KV_CHECK(writePasswordRecord(dir, record));
    KV_CHECK(readPasswordRecord(dir) == record);
    KV_CHECK(recordKind(readPasswordRecord(dir)) == kind);
    return 0;
}
