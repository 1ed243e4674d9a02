#pragma once
// One entry of the address book as it is stored: an 800-byte record of
// fixed-width CP932 text fields, in the current layout (KVADR.DAT) and in
// the older layout that start-up still converts (KVADRS.DAT).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace kv {

inline constexpr qsizetype kAddressRecordSize = 800;
inline constexpr int kAddressFieldCount = 23;
inline constexpr int kLegacyAddressFieldCount = 21;
inline constexpr int kAddressGroupCount = 6;
inline constexpr int kAddressUserFieldCount = 5;

// Where a field lies inside a record, in bytes.
struct FieldSpan
{
    qsizetype offset;
    qsizetype width;
};

// The 23 fields of the current layout, in file order.
enum class AddressField : int {
    name,
    kana,
    birthday,
    tel,
    mobile,
    fax,
    zip,
    address1,
    address2,
    office,
    officeZip,
    officeTel,
    officeFax,
    officeAddress1,
    officeAddress2,
    memo,
    groups,
    userField1,
    userField2,
    userField3,
    userField4,
    userField5,
    department,
};

// The 21 fields of the older layout, in file order: no mobile, no
// department, and a wider memo.
enum class LegacyAddressField : int {
    name,
    kana,
    birthday,
    tel,
    fax,
    zip,
    address1,
    address2,
    office,
    officeZip,
    officeTel,
    officeFax,
    officeAddress1,
    officeAddress2,
    memo,
    groups,
    userField1,
    userField2,
    userField3,
    userField4,
    userField5,
};

FieldSpan addressFieldSpan(AddressField field);
FieldSpan legacyAddressFieldSpan(LegacyAddressField field);

// The bytes of one field inside a record, padding included. A record that
// is too short (never the case for records read from the file) gives the
// part of the field that is there.
QByteArrayView addressFieldBytes(QByteArrayView record, AddressField field);
QByteArrayView legacyAddressFieldBytes(QByteArrayView record, LegacyAddressField field);

// Whether the bytes of a groups field mark a member of group 1 to 6:
// trailing spaces removed, character `group` is "1". A missing character
// counts as a non-member.
bool isGroupMember(QByteArrayView groupsField, int group);

// The groups value the editor writes: six flags "1"/"0" followed by four
// spaces. Bit k - 1 of flags is group k.
QString groupsText(unsigned flags);

// Seven-digit postal codes. The zip fields are six bytes wide, one digit
// short of a postal code. A seven-digit code keeps its first six digits in
// the zip field and its seventh in the groups field, whose characters 7 and
// 8 are spaces that every reader of the designed layout strips before it
// tests the six group flags: character 7 holds the home code's last digit,
// character 8 the office code's. An older reader therefore sees the first
// six digits and the same groups; a record without a digit there reads as
// it always did.
enum class PostalCodeField { home, office };

// A postal code as seven ASCII digits ("1000001"): "1000001", "100-0001",
// full-width digits and hyphens, a leading "〒" and blanks around them are
// accepted. nullopt for any other text.
std::optional<QString> sevenDigitPostalCode(QStringView text);

// How a code is shown: seven digits as "100-0001"; any other text as it
// stands.
QString formatPostalCode(QStringView code);

// The postal code of a record's bytes (see AddressRecord::postalCode).
QString postalCodeOf(QByteArrayView record, PostalCodeField field);

struct AddressRecord
{
    QString name;
    QString kana;
    QString birthday;
    QString tel;
    QString mobile;
    QString fax;
    QString zip;
    QString address1;
    QString address2;
    QString office;
    QString officeZip;
    QString officeTel;
    QString officeFax;
    QString officeAddress1;
    QString officeAddress2;
    QString memo;
    QString groups;
    QString userField1;
    QString userField2;
    QString userField3;
    QString userField4;
    QString userField5;
    QString department;

    QString &field(AddressField f);
    const QString &field(AddressField f) const;
    // User field 1 to 5 (the editor's koumokutxt(1) to koumokutxt(5)).
    QString &userField(int i);
    const QString &userField(int i) const;

    bool isGroupMember(int group) const;

    // The postal code as kept: all seven digits ("1000001") when the record
    // holds a seven-digit code, otherwise the zip field as it stands.
    QString postalCode(PostalCodeField f = PostalCodeField::home) const;
    // Stores a code: a seven-digit one (any form sevenDigitPostalCode
    // reads) goes in whole, its last digit into the groups field (the groups
    // field is padded to hold it, its flags unchanged); any other text goes
    // into the zip field as it stands, to be cut to six bytes as designed.
    void setPostalCode(PostalCodeField f, QStringView text);

    // The 800 bytes of the record: each field encoded in CP932, cut to its
    // width at a character boundary and padded with spaces.
    QByteArray toBytes() const;

    // Decodes a record. Every field comes without its trailing spaces
    // (leading spaces stay), as every reader but the search wants them;
    // the search reads the raw fields (addressFieldBytes). Bytes that are
    // not valid CP932 read as "・", as on Windows. Missing bytes count as
    // spaces.
    static AddressRecord fromBytes(QByteArrayView bytes);

    bool operator==(const AddressRecord &) const = default;
};

struct LegacyAddressRecord
{
    QString name;
    QString kana;
    QString birthday;
    QString tel;
    QString fax;
    QString zip;
    QString address1;
    QString address2;
    QString office;
    QString officeZip;
    QString officeTel;
    QString officeFax;
    QString officeAddress1;
    QString officeAddress2;
    QString memo;
    QString groups;
    QString userField1;
    QString userField2;
    QString userField3;
    QString userField4;
    QString userField5;

    QString &field(LegacyAddressField f);
    const QString &field(LegacyAddressField f) const;

    QByteArray toBytes() const;
    static LegacyAddressRecord fromBytes(QByteArrayView bytes);

    // The same entry in the current layout: the memo cut to 175 bytes at
    // a character boundary, mobile and department empty.
    AddressRecord toAddressRecord() const;

    bool operator==(const LegacyAddressRecord &) const = default;
};

// The conversion the start-up migration does, on bytes, so that every
// byte of the old record that has a place in the new one is kept exactly
// (also bytes that are not valid CP932): fields copied by name, the memo
// cut to 175 bytes at a character boundary and padded, mobile and
// department spaces.
QByteArray convertLegacyAddressRecord(QByteArrayView legacy);

} // namespace kv
