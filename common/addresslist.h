#pragma once
// The address list: which entries an index key and the group filter show,
// in which order, and the text of each list line, which carries the entry's
// record number from character 41 on.

#include "common/addressstore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace kv {

// The eleven index keys: 0 A, 1 KA, 2 SA, 3 TA, 4 NA, 5 HA, 6 MA, 7 YA,
// 8 RA, 9 WA, 10 ALL.
inline constexpr int kIndexKeyCount = 11;
inline constexpr int kIndexKeyAll = 10;
inline constexpr int kNoIndexRow = -1;

// The row key (0 to 9) of a reading by its first character: ｱｲｳｴｵ A,
// ｶｷｸｹｺ KA, ... ﾔﾕﾖ YA, ﾗﾘﾙﾚﾛ RA, ﾜ WA; the voiced forms (ｶﾞ, ﾊﾟ) fall in
// the row of their plain kana, and a reading that begins with ｳﾞ belongs to
// HA. Any other first character (ｦ, ﾝ, small kana, ｰ, hiragana, full-width
// katakana, kanji, Latin letters, digits, a space) and an empty reading
// give kNoIndexRow: the entry is listed under ALL only.
int IndexKeyOf(QStringView kana);
// The same on the CP932 bytes of the kana field (half-width katakana are
// single bytes), without decoding.
int IndexKeyOfBytes(QByteArrayView kanaField);

// Caption of key button KEY(key) for the ADRSKEY setting: 1 romaji ("KA"),
// 2 hiragana ("か"), 3 katakana ("カ"); any other value as 2. ALL is "ALL"
// under every setting.
QString IndexKeyCaption(int key, int adrsKey);
// What IND shows for a key: the hiragana of its row, or "ALL".
QString IndexKeyIndicator(int key);

// The group filter and an entry's groups as six flags, bit k - 1 for group
// k. From a "1"/"0" text such as GROUP=101000: character k "1" turns group
// k on; a missing character counts as off.
unsigned GroupFlagsFromText(QStringView text);
// Six characters "1"/"0", group 1 first.
QString GroupFlagsText(unsigned flags);
inline constexpr unsigned kAllGroups = 0x3F;

// One line of the list for record number r: the first 20 characters of the
// name padded with spaces to 20, 20 spaces, then r in decimal. A
// double-byte character counts one character.
QString AddressListLine(QStringView name, int recordNumber);
// The record number of a list line: the whole number at character 41 and
// on (also for the lines of the address search, whose name part is 40
// characters wide). nullopt when there is none.
std::optional<int> RecordNumberOfLine(QStringView line);
// The name part of a line: its first 40 characters, trailing spaces
// removed.
QString NamePartOfLine(QStringView line);

// The collation of the address list and of the address search: the first
// `characters` characters of a CP932 field, padded with spaces, as bytes
// that compare with memcmp (QByteArray's operator<) in the list's order.
//
// The order is that of the CP932 codes taken character by character, with
// every single-byte character (ASCII, then the half-width katakana
// ｦｧ..ｯｰｱ..ﾝﾞﾟ) ahead of every double-byte one (full-width symbols, digits
// and Latin letters, hiragana, katakana, then the kanji in JIS order, which
// for the first level is the order of their readings), and Latin letters
// compared without regard to case (half- and full-width alike). Half-width
// katakana come in syllabary order; a voiced kana is the plain kana followed
// by ﾞ or ﾟ, which sort after every other kana, so ｶﾞ-words follow all
// ｶ-words (ｶﾝﾀﾞ, then ｶﾞｸ) and come before ｷ. A space sorts ahead of
// every letter, so ﾀﾅｶ ﾀﾛｳ comes before ﾀﾅｶﾀﾞ.
QByteArray AddressCollationKey(QByteArrayView cp932, int characters);
// Record numbers compared as text, as the list's ties are: "10" before "9".
bool RecordNumberTextLess(int a, int b);

// The entries an index key shows under a group filter, in list order, over
// the snapshot of the address file they were read from:
// - an entry passes the filter when, for some group k, it is a member
//   (character k of its groups field, trailing spaces removed, is "1") and
//   group k is on in groupFilter;
// - under ALL (key 10) every entry that passes is listed; under a row key
//   those whose reading's IndexKeyOf is that key;
// - the order is by the first 20 characters of the reading, then the first
//   20 characters of the name (AddressCollationKey), then the record
//   number as text.
// The build works on the bytes of the records and decodes nothing; the list
// keeps only each line's name field, decoded when the line is asked for, so
// that a list of 10,000 entries costs only what the screen shows of it.
class AddressList
{
public:
    AddressList() = default;
    static AddressList build(const AddressSnapshot &snapshot, int key, unsigned groupFilter);
    // The same from the address file, read once in pieces. A missing or
    // unreadable file gives an empty list. The whole file is read and its
    // names, readings and groups compared with those the last list of this
    // thread was made from (for the last two files read): when they are the
    // same, the order made then is used again (the lines share the names
    // kept for it).
    static AddressList load(const AddressStore &store, int key, unsigned groupFilter);

    int size() const { return int(m_numbers.size()); }
    bool isEmpty() const { return m_numbers.isEmpty(); }
    // The record number of line i (0-based).
    int recordNumber(int i) const { return m_numbers.at(i); }
    const QList<int> &recordNumbers() const { return m_numbers; }
    // The line of record r, or -1.
    int indexOfRecord(int recordNumber) const { return int(m_numbers.indexOf(recordNumber)); }
    // AddressListLine of entry i.
    QString line(int i) const;
    QStringList lines() const;
    // The same lines for the same records, read from the same names.
    bool operator==(const AddressList &other) const = default;

private:
    static constexpr int kNameBytes = 40;
    QList<int> m_numbers;
    QList<int> m_at; // where the name of each line stands in m_names
    QByteArray m_names; // name fields in file order, kNameBytes each (those of the entries, or of every record)
};

struct AddressListResult
{
    QStringList lines; // AddressListLine of each entry, in list order
    QList<int> recordNumbers; // the record number of each line
};

// AddressList::build with every line decoded.
AddressListResult BuildAddressListLines(const AddressSnapshot &snapshot, int key, unsigned groupFilter);

} // namespace kv
