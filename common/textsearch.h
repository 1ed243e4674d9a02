#pragma once
// The plain-text searches over the address book and the schedule: every
// record read once, the search text matched as a substring of the stored
// CP932 bytes, character for character (case, full- and half-width forms
// all distinct; no character has a special meaning).

#include "common/addressstore.h"
#include "common/diary.h"
#include "common/schedulestore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kv {

// The first position at or after from where needle stands in hay, byte
// for byte; -1 when nowhere. Scans 16 bytes a step for the needle's first
// and last bytes and compares only where both stand.
qsizetype findBytes(QByteArrayView hay, QByteArrayView needle, qsizetype from = 0);

// The search text as stored bytes. A text with a character that CP932
// cannot hold can stand in no file: it matches nothing.
class SearchNeedle
{
public:
    explicit SearchNeedle(QStringView text);
    const QByteArray &bytes() const { return m_bytes; }
    bool canMatch() const { return m_canMatch; }

    // Where the needle first stands in hay at or after from, starting on a
    // character boundary of hay (a match that would begin on the second
    // byte of a double-byte character is none); -1 when nowhere.
    qsizetype findIn(QByteArrayView hay, qsizetype from = 0) const;
    bool isIn(QByteArrayView hay) const { return findIn(hay) >= 0; }

private:
    QByteArray m_bytes;
    bool m_canMatch = false;
};

// A search text holds at least one character other than a half-width
// space: only then does Enter search.
bool isSearchableText(QStringView text);

// The fields of an entry that the address search looks in, joined at
// their full widths (padding included) in this order.
inline constexpr AddressField kAddressSearchFields[] = {
    AddressField::name,       AddressField::kana,           AddressField::address1,       AddressField::address2,
    AddressField::office,     AddressField::officeAddress1, AddressField::officeAddress2, AddressField::memo,
    AddressField::userField1, AddressField::userField2,     AddressField::userField3,     AddressField::userField4,
    AddressField::userField5,
};

struct AddressSearchResult
{
    QStringList lines; // the name padded to 40 characters, then the record number
    QList<int> recordNumbers; // of each line
};

// The address search: the matching entries ordered by reading (40
// characters), name (40 characters) and record number as text, through
// the collation of the address list. The group filter does not apply.
AddressSearchResult SearchAddresses(const AddressSnapshot &snapshot, QStringView text);
// The same over the address file, read in pieces through one buffer.
AddressSearchResult SearchAddressFile(const AddressStore &store, QStringView text);

// The schedule search: for each record, in file order, whose 194-byte
// text holds the search text: "--------", the stored year/month/day in
// decimal, the text without trailing spaces, each followed by CR LF.
QString SearchSchedule(const ScheduleSnapshot &snapshot, QStringView text);
// The same over the schedule file at path, read in pieces through one
// buffer: its cost follows the file's size, and no copy of it is made.
QString SearchScheduleFile(const QString &path, QStringView text);

// The diary search: the month files from January of currentYear - 10 to
// December of currentYear (missing ones skipped, scrambled ones turned
// back), each entry matched on its date line, first line and further
// lines joined without separators. One item per match ("date line, a
// blank, first line", with the entry's full date), sorted as the month
// list sorts.
QList<diary::ListItem> SearchDiary(const QString &dataDir, QStringView text, int currentYear);

} // namespace kv
