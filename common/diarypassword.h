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
    Empty,   // no file, or an empty first line: matches only an empty entry
    Hashed,  // "salt:digest" of the right lengths
    Damaged, // looks like "salt:digest" but cannot be one: matches nothing
    Older,   // the older character-offset form
};
RecordKind recordKind(const QByteArray &record);

// Whether password (as typed, CP932) matches record. Takes the hash's own
// time for a hashed record. Comparisons run in constant time.
bool checkPassword(const QByteArray &record, const QByteArray &password);

// A new hashed record for password, with a fresh random salt. Empty when
// the system's random generator fails.
QByteArray makePasswordRecord(const QByteArray &password);

// The older form of password (for tests and for reading old files).
QByteArray olderRecord(const QByteArray &password);

// Replaces DIARY.PWD with record as its one line. False with a message
// when it cannot be written; the old file then stays.
bool writePasswordRecord(const QString &dataDir, const QByteArray &record, QString *error = nullptr);

// Overwrites a buffer that held a password, then empties it.
void wipe(QByteArray &secret);
void wipe(QString &secret);

} // namespace kv::diary
