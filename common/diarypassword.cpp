/*
 * Keeps the diary's password as one line of a file in the diary folder and checks typed passwords
 * against it. A new record is a random salt and a PBKDF2-SHA256 digest, both in hex with a colon
 * between them; reading also accepts an older two-bytes-per-character form. A record goes from
 * readPasswordRecord to verifyPassword, which sorts it by shape with recordKind and then compares.
 * The other way, the result of makePasswordRecord is handed to writePasswordRecord. The hash
 * functions come from a library opened at run time, so hashing can be unavailable, and that is
 * reported apart from a wrong password.
 */
#include "common/diarypassword.h"

#include "common/diary.h"
#include "common/directories.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFileInfo>

#include <dlfcn.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

// Only the declarations: the library itself is opened when a password is
// first hashed, so that a start that never touches the diary's password
// does not map it.
#include <openssl/evp.h>

namespace kv::diary {

namespace {

struct CryptoLibrary
{
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    QString error; // why the functions are missing
};

// Shared by all threads: library and name are read and changed only with mutex held. An empty
// library means that opening has not been tried yet.
struct CryptoState
{
    std::mutex mutex;
    std::optional<CryptoLibrary> library;
    QByteArray name = KV_CRYPTO_LIBRARY;
};

CryptoState &cryptoState()
{
    static CryptoState s;
    return s;
}

// Opened once, on first use, and kept for the rest of the run; the checks
// run on worker threads, so the first use is serialised.
CryptoLibrary cryptoLibrary()
{
    CryptoState &s = cryptoState();
    const std::lock_guard<std::mutex> guard(s.mutex);
    if (!s.library) {
        CryptoLibrary l;
        void *handle = dlopen(s.name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            l.pbkdf2 = reinterpret_cast<decltype(&PKCS5_PBKDF2_HMAC)>(dlsym(handle, "PKCS5_PBKDF2_HMAC"));
            l.sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(handle, "EVP_sha256"));
        }
        // Both functions or none: a half-found pair is dropped, so callers need to test only
        // pbkdf2.
        if (!l.pbkdf2 || !l.sha256) {
            const char *why = dlerror();
            l = CryptoLibrary{};
            l.error = QStringLiteral("暗号ライブラリ %1 を読み込めません（%2）")
                          .arg(QString::fromLocal8Bit(s.name),
                               why ? QString::fromLocal8Bit(why) : QStringLiteral("関数がありません"));
        }
        // A failure is kept too, so later calls return the same error without trying again.
        s.library = l;
    }
    // Returned as a copy, because setCryptoLibraryForTest may reset the stored one once the mutex
    // is released. The handle is never closed, so the copied pointers stay valid.
    return *s.library;
}

// Fills buffer from the system's random generator; false when it fails.
bool systemRandom(char *buffer, qsizetype size)
{
    while (size > 0) {
        const ssize_t got = getrandom(buffer, size_t(size), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those
        // already filled.
        buffer += got;
        size -= got;
    }
    return true;
}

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

// Gives kDigestBytes raw bytes, or an empty array when the library is missing or the call fails;
// callers test for empty.
QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt)
{
    const CryptoLibrary crypto = cryptoLibrary();
    if (!crypto.pbkdf2)
        return {};
    QByteArray out(kDigestBytes, '\0');
    if (crypto.pbkdf2(password.constData(), int(password.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), kPasswordIterations,
                      crypto.sha256(), kDigestBytes, reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return {};
    return out;
}

// The volatile reads keep the compiler from ending the loop early. Only a difference in length
// returns at once.
bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Every byte is looked at, whatever differs first.
    const volatile unsigned char *x = reinterpret_cast<const volatile unsigned char *>(a.constData());
    const volatile unsigned char *y = reinterpret_cast<const volatile unsigned char *>(b.constData());
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= x[i] ^ y[i];
    return diff == 0;
}

} // namespace

QString passwordFilePath(const QString &dataDir)
{
    return resolveFileName(diaryDirectory(dataDir), QStringLiteral("DIARY.PWD"));
}

bool passwordFileExists(const QString &dataDir)
{
    // Tells only that the file is there: an empty file counts as existing although its record is
    // empty.
    return QFileInfo(passwordFilePath(dataDir)).isFile();
}

// Only the first line counts. A missing or empty file gives an empty record, which verifyPassword
// matches with the empty password alone.
QByteArray readPasswordRecord(const QString &dataDir)
{
    ensureDiaryDirectory(dataDir);
    const std::optional<QByteArray> bytes = readWholeFile(passwordFilePath(dataDir));
    if (!bytes || bytes->isEmpty())
        return {};
    const QList<QByteArray> lines = splitLines(*bytes);
    return lines.isEmpty() ? QByteArray() : lines.first();
}

// Judges by shape alone. Empty must be tested first, since isPrintableAscii is also true for no
// bytes. A hashed record has exactly 2 * kSaltBytes hex digits, a colon and 2 * kDigestBytes hex
// digits; one byte outside printable ASCII makes it Older.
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

// Encodes the typed password so that it can be compared with the stored bytes; the record itself
// is never decoded. Each byte gives two, high byte first.
QByteArray olderRecord(const QByteArray &password)
{
    QByteArray out;
    for (char c : password) {
        // The cast keeps bytes above 0x7F from turning negative before the subtraction. The mask
        // wraps a negative difference into 16 bits: -32000 becomes 0x8300, stored as the bytes 83
        // 00.
        const int code = (static_cast<unsigned char>(c) - kOldPasswordOffset) & 0xFFFF;
        out.append(char(code >> 8));
        out.append(char(code & 0xFF));
    }
    return out;
}

bool passwordHashAvailable(QString *error)
{
    const CryptoLibrary crypto = cryptoLibrary();
    if (crypto.pbkdf2)
        return true;
    if (error)
        *error = crypto.error;
    return false;
}

// Forgets the cached result, so that the next hash opens soname; an empty soname brings back the
// built-in name.
void setCryptoLibraryForTest(const QByteArray &soname)
{
    CryptoState &s = cryptoState();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.name = soname.isEmpty() ? QByteArray(KV_CRYPTO_LIBRARY) : soname;
    s.library.reset();
}

// CannotCheck also gives false here; callers that must tell it from a wrong password use
// verifyPassword.
bool checkPassword(const QByteArray &record, const QByteArray &password)
{
    return verifyPassword(record, password) == PasswordCheck::Match;
}

// error is set only together with CannotCheck. A damaged record refuses every password, the empty
// one included.
PasswordCheck verifyPassword(const QByteArray &record, const QByteArray &password, QString *error)
{
    auto result = [](bool ok) { return ok ? PasswordCheck::Match : PasswordCheck::NoMatch; };
    switch (recordKind(record)) {
    case RecordKind::Empty:
        return result(password.isEmpty());
    case RecordKind::Damaged:
        return PasswordCheck::NoMatch;
    case RecordKind::Hashed: {
        // A password that cannot be checked is never called wrong.
        if (!passwordHashAvailable(error))
            return PasswordCheck::CannotCheck;
        const qsizetype colon = record.indexOf(':');
        // recordKind has already checked the digits and both lengths, so fromHex yields exactly
        // kSaltBytes and kDigestBytes bytes.
        const QByteArray salt = QByteArray::fromHex(record.left(colon));
        const QByteArray stored = QByteArray::fromHex(record.mid(colon + 1));
        QByteArray digest = pbkdf2(password, salt);
        if (digest.isEmpty()) {
            if (error)
                *error = QStringLiteral("パスワードの照合に失敗しました");
            return PasswordCheck::CannotCheck;
        }
        const bool ok = equalConstantTime(digest, stored);
        wipe(digest);
        return result(ok);
    }
    case RecordKind::Older: {
        // Each stored character turned back into the typed one; a record of
        // single bytes or a character out of range matches nothing.
        QByteArray expected = olderRecord(password);
        const bool ok = equalConstantTime(expected, record);
        wipe(expected);
        return result(ok);
    }
    }
    return PasswordCheck::NoMatch;
}

// Each call draws a new salt, so the same password gives a different record every time. The result
// has no line end; it is empty on failure.
QByteArray makePasswordRecord(const QByteArray &password, QString *error)
{
    // Asked first so that the error names the library problem instead of the general message
    // further down.
    if (!passwordHashAvailable(error))
        return {};
    QByteArray salt(kSaltBytes, '\0');
    if (!systemRandom(salt.data(), kSaltBytes)) {
        if (error)
            *error = QStringLiteral("乱数を得られません");
        return {};
    }
    QByteArray digest = pbkdf2(password, salt);
    if (digest.isEmpty()) {
        if (error)
            *error = QStringLiteral("パスワードを暗号化できません");
        return {};
    }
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
    // Taken after the folder has been made, since path lies inside it, and held until the function
    // returns, past the write.
    FileLock lock(path);
    if (!lock.isLocked()) {
        if (error)
            *error = lock.errorString();
        return false;
    }
    return writeFileAtomic(path, record + "\r\n", error);
}

// explicit_bzero is not optimised away as a plain memset before clear() could be. data() detaches
// a shared buffer, so only this object's copy is overwritten; other copies need their own wipe.
void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        explicit_bzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

void wipe(QString &secret)
{
    if (!secret.isEmpty())
        explicit_bzero(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace kv::diary
