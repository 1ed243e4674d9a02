#include "common/diarypassword.h"

#include "common/diary.h"
#include "common/directories.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kv::diary {

namespace {

bool isHex(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool isPrintableAscii(QByteArrayView s)
{
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt)
{
    QByteArray out(kDigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          kPasswordIterations, EVP_sha256(), kDigestBytes,
                          reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return {};
    return out;
}

bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QString passwordFilePath(const QString &dataDir)
{
    return resolveFileName(diaryDirectory(dataDir), QStringLiteral("DIARY.PWD"));
}

bool passwordFileExists(const QString &dataDir)
{
    return QFileInfo(passwordFilePath(dataDir)).isFile();
}

QByteArray readPasswordRecord(const QString &dataDir)
{
    ensureDiaryDirectory(dataDir);
    const std::optional<QByteArray> bytes = readWholeFile(passwordFilePath(dataDir));
    if (!bytes || bytes->isEmpty())
        return {};
    const QList<QByteArray> lines = splitLines(*bytes);
    return lines.isEmpty() ? QByteArray() : lines.first();
}

RecordKind recordKind(const QByteArray &record)
{
    if (record.isEmpty())
        return RecordKind::Empty;
    if (isPrintableAscii(record)) {
        const qsizetype colon = record.indexOf(':');
        if (colon == kSaltBytes * 2 && record.size() == colon + 1 + kDigestBytes * 2
            && isHex(QByteArrayView(record).first(colon)) && isHex(QByteArrayView(record).sliced(colon + 1)))
            return RecordKind::Hashed;
        // The older form holds double-byte characters only: plain ASCII is
        // a hashed record that was damaged.
        return RecordKind::Damaged;
    }
    return RecordKind::Older;
}

QByteArray olderRecord(const QByteArray &password)
{
    QByteArray out;
    for (char c : password) {
        const int code = (static_cast<unsigned char>(c) - kOldPasswordOffset) & 0xFFFF;
        out.append(char(code >> 8));
        out.append(char(code & 0xFF));
    }
    return out;
}

bool checkPassword(const QByteArray &record, const QByteArray &password)
{
    switch (recordKind(record)) {
    case RecordKind::Empty:
        return password.isEmpty();
    case RecordKind::Damaged:
        return false;
    case RecordKind::Hashed: {
        const qsizetype colon = record.indexOf(':');
        const QByteArray salt = QByteArray::fromHex(record.left(colon));
        const QByteArray stored = QByteArray::fromHex(record.mid(colon + 1));
        QByteArray digest = pbkdf2(password, salt);
        const bool ok = !digest.isEmpty() && equalConstantTime(digest, stored);
        wipe(digest);
        return ok;
    }
    case RecordKind::Older: {
        // Each stored character turned back into the typed one; a record of
        // single bytes or a character out of range matches nothing.
        QByteArray expected = olderRecord(password);
        const bool ok = equalConstantTime(expected, record);
        wipe(expected);
        return ok;
    }
    }
    return false;
}

QByteArray makePasswordRecord(const QByteArray &password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        return {};
    QByteArray digest = pbkdf2(password, salt);
    if (digest.isEmpty())
        return {};
    QByteArray record = salt.toHex() + ':' + digest.toHex();
    wipe(digest);
    return record;
}

bool writePasswordRecord(const QString &dataDir, const QByteArray &record, QString *error)
{
    if (!ensureDiaryDirectory(dataDir)) {
        if (error)
            *error = QStringLiteral("フォルダ %1 を作成できません").arg(diaryDirectory(dataDir));
        return false;
    }
    const QString path = passwordFilePath(dataDir);
    FileLock lock(path);
    if (!lock.isLocked()) {
        if (error)
            *error = lock.errorString();
        return false;
    }
    return writeFileAtomic(path, record + "\r\n", error);
}

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

void wipe(QString &secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace kv::diary
