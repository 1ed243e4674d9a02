#pragma once
// DIARY.PWD, the diary's password record, in the folder DIARY of the data
// directory. One line: "salt:digest" in lower-case hex, the digest being
// PBKDF2-HMAC-SHA256 over the password with a random 16-byte salt and
// kPasswordIterations rounds (about 0.3 s on an ordinary machine: run
// checks off the window's thread). The older form is still read: one
// double-byte character per password character, its code the password
// character's code minus kOldPasswordOffset; it is replaced by the hashed
// form at the next change of the password.
//
// A password never leaves this module in the clear: nothing here logs,
// prints or stores it; callers clear their buffers with wipe().

#include <QByteArray>
#include <QString>

namespace kv::diary {

constexpr int kPasswordIterations = 600000;
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
// The older form's offset: characters 48..122 become the double-byte
// characters 0x824F..0x8299.
constexpr int kOldPasswordOffset = 0x7DE1;

QString passwordFilePath(const QString &dataDir);
bool passwordFileExists(const QString &dataDir);

// The first line of DIARY.PWD (creating the DIARY folder when it is
// missing); empty when the file is missing, empty or unreadable.
QByteArray readPasswordRecord(const QString &dataDir);

// What a record holds.
enum class RecordKind {
    Empty, // no file, or an empty first line: matches only an empty entry
    Hashed, // "salt:digest" of the right lengths
    Damaged, // looks like "salt:digest" but cannot be one: matches nothing
    Older, // the older character-offset form
};
RecordKind recordKind(const QByteArray &record);

// Whether password (as typed, CP932) matches record. Takes the hash's own
// time for a hashed record. Comparisons run in constant time. A hashed
// record that cannot be checked (see passwordHashAvailable) matches
// nothing here: callers that tell the user use verifyPassword.
bool checkPassword(const QByteArray &record, const QByteArray &password);

enum class PasswordCheck { Match, NoMatch, CannotCheck };
// The same, telling a wrong password from one that could not be checked
// (the hashing library is missing); the reason then in error.
PasswordCheck verifyPassword(const QByteArray &record, const QByteArray &password, QString *error = nullptr);

// The hash comes from the system's libcrypto, opened on first use (a start
// that never touches the password does not map it). False, with the
// library's name and the loader's reason in error, when it cannot be
// opened.
bool passwordHashAvailable(QString *error = nullptr);
// Tests: opens soname instead of the system's library from now on (an
// empty name goes back to the system's).
void setCryptoLibraryForTest(const QByteArray &soname);

// A new hashed record for password, with a fresh random salt. Empty, with
// the reason in error, when the system's random generator fails or the
// hashing library is missing.
QByteArray makePasswordRecord(const QByteArray &password, QString *error = nullptr);

// The older form of password (for tests and for reading old files).
QByteArray olderRecord(const QByteArray &password);

// Replaces DIARY.PWD with record as its one line. False with a message
// when it cannot be written; the old file then stays.
bool writePasswordRecord(const QString &dataDir, const QByteArray &record, QString *error = nullptr);

// Overwrites a buffer that held a password, then empties it.
void wipe(QByteArray &secret);
void wipe(QString &secret);

} // namespace kv::diary
