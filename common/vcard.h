#pragma once
// Address entries as vCards, the form other address books and phones
// exchange: one entry to one card (RFC 6350 4.0, or 3.0 for older phones,
// always UTF-8), and one card (2.1, 3.0 or 4.0, in UTF-8 or Shift-JIS) to
// one entry, with a report of everything that did not fit the 800-byte
// record. The whole-file import and export are built on those two, so a
// sync can use them one card at a time.

#include "common/addressrecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace kv {

enum class VCardVersion { V30, V40 };

// What the settings give the fields of a card: the names of groups 1 to 6
// (GROUP1..GROUP6), which become CATEGORIES, and the titles of the user
// fields (FIELDNAME1..FIELDNAME5).
struct VCardContext
{
    std::array<QString, kAddressGroupCount> groupNames;
    std::array<QString, kAddressUserFieldCount> fieldTitles;
    // The year a two-digit birthday is read against (the latest year not
    // after it that ends in yy); 0 takes the year of kv::Clock.
    int currentYear = 0;
};

// One entry as a vCard, lines ending in CR LF, folded at 75 octets without
// splitting a UTF-8 sequence. uid, when not empty, is written as UID (the
// sync keeps its own); the file export writes none, since an entry has no
// identity of its own.
QByteArray AddressToVCard(const AddressRecord &record, const VCardContext &context,
                          VCardVersion version = VCardVersion::V40, const QString &uid = {});

// The encoding of card text that does not say its own (a CHARSET parameter
// of 2.1 says it per property).
enum class VCardCharset { Utf8, ShiftJis };

// Guesses the encoding of a file or card without a charset of its own by
// the same rule as the CSV import: a UTF-8 byte-order mark, then text that
// is valid UTF-8 with at least one multi-byte sequence, is UTF-8; anything
// else is Shift-JIS.
VCardCharset DetectVCardCharset(QByteArrayView bytes);

// What reading one card into a record changed or left out.
struct VCardReport
{
    // Fields cut to their width in the record: the field's caption as the
    // editor shows it ("名前", "住所1", ...), once each.
    QStringList cutFields;
    // Characters Shift-JIS cannot hold, each once, in the order met; they
    // are stored as "?".
    QString unencodable;
    // Properties left out: the large ones skipped unread (PHOTO, LOGO,
    // SOUND, KEY) and values with no place in the record (a third
    // telephone, a second e-mail ...), by property name, once each.
    QStringList skipped;
    // CATEGORIES that name none of the six groups.
    QStringList unknownCategories;
    // The card gave no group: the entry is put in group 1.
    bool defaultGroup = false;

    bool changedAnything() const
    {
        return !cutFields.isEmpty() || !unencodable.isEmpty() || !skipped.isEmpty() || !unknownCategories.isEmpty();
    }
};

struct VCardEntry
{
    AddressRecord record;
    QByteArray recordBytes; // the 800 bytes of record, as KVADR.DAT keeps them
    QString uid; // the card's UID, empty when it has none
    VCardReport report;
};

// One card (BEGIN:VCARD to END:VCARD, or the text of one CardDAV resource)
// read into an entry: the reading in half-width katakana, every field cut
// to its width at a character boundary. charset is the encoding of text
// that does not declare one. nullopt, with the reason in error, for text
// that holds no card or a card without END:VCARD.
std::optional<VCardEntry> AddressFromVCard(QByteArrayView card, const VCardContext &context,
                                           VCardCharset charset = VCardCharset::Utf8, QString *error = nullptr);

// Every card of a file in turn, without copying the file: a card is
// handed to the callback as a view of its bytes. Cards that lack END:VCARD
// (a file cut short) are counted in broken, never handed on. A property
// such as a 10 MB PHOTO is passed over inside the card's view, never
// copied. Returns the number of complete cards.
int ForEachVCard(QByteArrayView file, const std::function<void(QByteArrayView card)> &onCard, int *broken = nullptr);

// The whole address book as one file of cards.
QByteArray AddressBookToVCards(const QList<AddressRecord> &records, const VCardContext &context,
                               VCardVersion version = VCardVersion::V40);

// The export: every entry of KVADR.DAT in the data directory to path,
// written whole or not at all. False with a message for the user in error.
bool ExportVCardFile(const QString &dataDirectory, const QString &path, const VCardContext &context,
                     VCardVersion version, int *exported = nullptr, QString *error = nullptr);

// The result of an import, for its closing message.
struct VCardImportSummary
{
    int added = 0; // entries appended to KVADR.DAT
    int broken = 0; // cards without END:VCARD, not added
    int entriesCut = 0; // entries with at least one field cut
    QStringList cutFields; // every field cut, once each, by caption
    QString unencodable; // every character Shift-JIS cannot hold, once each
    QStringList skipped; // every property left out, once each
    QStringList unknownCategories;
    VCardCharset charset = VCardCharset::Utf8; // what the file was read as
    // The file, guessed Shift-JIS, held cards in UTF-8, read as such.
    bool utf8Cards = false;

    // The closing message (Japanese), one line per finding.
    QString message() const;
};

// The import: every card of the file at path appended to KVADR.DAT in the
// data directory in one write, under the address file's lock, after a copy
// of the old file to KVADR.BAK, as the CSV import does. charset: nullopt
// guesses (DetectVCardCharset), for a file that is not UTF-8 throughout
// card by card. False with a message for the user in error;
// then KVADR.DAT is as it was.
bool ImportVCardFile(const QString &dataDirectory, const QString &path, const VCardContext &context,
                     std::optional<VCardCharset> charset, VCardImportSummary *summary, QString *error = nullptr);

// The seven-digit postal code of the home (office = false) or workplace
// address, and setting it: the only place that knows where the record
// keeps it.
QString AddressPostalCode(const AddressRecord &record, bool office);
// False when the code had to be cut to fit.
bool SetAddressPostalCode(AddressRecord &record, bool office, const QString &code);

// The characters of text that Shift-JIS cannot hold (emoji, 𠮷, €), each
// once, in the order met; the Windows twins of U+301C and the like are
// not among them.
QString CharactersCp932CannotHold(QStringView text);

// Combining marks composed with the letter before them where Unicode has
// one character for both (か and U+3099 become が, as text from a Mac can
// carry it), so that Shift-JIS can hold them; everything else unchanged.
QString ComposeMarks(QStringView text);

// Half-width katakana (the stored reading) as full-width katakana, as other
// address books keep phonetic names; other characters pass unchanged.
QString HalfWidthToFullWidthKatakana(QStringView text);

} // namespace kv
