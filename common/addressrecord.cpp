/*
 * Converts address records between QString members and 800-byte arrays, for the current and the
 * older layout, and moves a postal code's seventh digit in and out of the groups field. Two width
 * tables are summed into field spans at compile time; member tables in the same order let one
 * encode and one decode template serve both record types. Field access on raw bytes uses the same
 * spans, so it agrees with the decoded form on where a field lies. The older layout is carried
 * over as bytes through a table of field pairs, and its decoded form takes that same path. The
 * functions share constant tables only, so no order of calls is needed between them.
 */
#include "common/addressrecord.h"

#include "common/textcodec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kv {

namespace {

// One width per AddressField, in the order of the enum, because the enum value is the index.
// Changing a width moves every later field and so breaks the reading of existing files.
constexpr std::array<qsizetype, kAddressFieldCount> kWidths = {
    40, 40, 8, 17, 17, 17, 6, 40, 40, 40, 6, 17, 17, 40, 40, 175, 10, 40, 40, 40, 40, 40, 30,
};

constexpr std::array<qsizetype, kLegacyAddressFieldCount> kLegacyWidths = {
    40, 40, 8, 17, 17, 6, 40, 40, 40, 6, 17, 17, 40, 40, 222, 10, 40, 40, 40, 40, 40,
};

// Lays the fields end to end: each offset is the sum of the widths before it. With widths 40, 40,
// 8 the first three offsets are 0, 40 and 80, and the fourth field starts at 88.
template<std::size_t N> constexpr std::array<FieldSpan, N> spansOf(const std::array<qsizetype, N> &widths)
{
    std::array<FieldSpan, N> spans{};
    qsizetype offset = 0;
    for (std::size_t i = 0; i < N; ++i) {
        spans[i] = FieldSpan{offset, widths[i]};
        offset += widths[i];
    }
    return spans;
}

constexpr auto kSpans = spansOf(kWidths);
constexpr auto kLegacySpans = spansOf(kLegacyWidths);

// The total alone would not catch two widths that are wrong by opposite amounts, so the checks
// below also pin single offsets. For example, mobile must start at 40 + 40 + 8 + 17 = 105.
static_assert(kSpans.back().offset + kSpans.back().width == kAddressRecordSize);
static_assert(kLegacySpans.back().offset + kLegacySpans.back().width == kAddressRecordSize);
static_assert(kSpans[int(AddressField::mobile)].offset == 105);
static_assert(kSpans[int(AddressField::memo)].offset == 385);
static_assert(kSpans[int(AddressField::groups)].offset == 560);
static_assert(kSpans[int(AddressField::department)].offset == 770);
static_assert(kLegacySpans[int(LegacyAddressField::memo)].offset == 368);
static_assert(kLegacySpans[int(LegacyAddressField::groups)].offset == 590);
static_assert(kLegacySpans[int(LegacyAddressField::userField5)].offset == 760);

using Member = QString AddressRecord::*;
// The order must be that of AddressField and kWidths: encode and decode pair entry i with span i,
// and field() indexes by enum value. Every entry has the same type, so the compiler does not
// notice two that are swapped.
constexpr std::array<Member, kAddressFieldCount> kMembers = {
    &AddressRecord::name,       &AddressRecord::kana,           &AddressRecord::birthday,
    &AddressRecord::tel,        &AddressRecord::mobile,         &AddressRecord::fax,
    &AddressRecord::zip,        &AddressRecord::address1,       &AddressRecord::address2,
    &AddressRecord::office,     &AddressRecord::officeZip,      &AddressRecord::officeTel,
    &AddressRecord::officeFax,  &AddressRecord::officeAddress1, &AddressRecord::officeAddress2,
    &AddressRecord::memo,       &AddressRecord::groups,         &AddressRecord::userField1,
    &AddressRecord::userField2, &AddressRecord::userField3,     &AddressRecord::userField4,
    &AddressRecord::userField5, &AddressRecord::department,
};

using LegacyMember = QString LegacyAddressRecord::*;
// Same rule as kMembers, against LegacyAddressField and kLegacyWidths. Without mobile, the entries
// from fax on stand one place earlier than in kMembers.
constexpr std::array<LegacyMember, kLegacyAddressFieldCount> kLegacyMembers = {
    &LegacyAddressRecord::name,
    &LegacyAddressRecord::kana,
    &LegacyAddressRecord::birthday,
    &LegacyAddressRecord::tel,
    &LegacyAddressRecord::fax,
    &LegacyAddressRecord::zip,
    &LegacyAddressRecord::address1,
    &LegacyAddressRecord::address2,
    &LegacyAddressRecord::office,
    &LegacyAddressRecord::officeZip,
    &LegacyAddressRecord::officeTel,
    &LegacyAddressRecord::officeFax,
    &LegacyAddressRecord::officeAddress1,
    &LegacyAddressRecord::officeAddress2,
    &LegacyAddressRecord::memo,
    &LegacyAddressRecord::groups,
    &LegacyAddressRecord::userField1,
    &LegacyAddressRecord::userField2,
    &LegacyAddressRecord::userField3,
    &LegacyAddressRecord::userField4,
    &LegacyAddressRecord::userField5,
};

// The result is a view into record and lives no longer than its bytes. A 780-byte record gives 10
// of the 30 department bytes (offset 770), and a 770-byte one gives an empty view; the first test
// keeps sliced() within range.
QByteArrayView spanBytes(QByteArrayView record, FieldSpan span)
{
    if (span.offset >= record.size())
        return QByteArrayView();
    return record.sliced(span.offset, std::min(span.width, record.size() - span.offset));
}

template<typename Record, std::size_t N>
QByteArray encode(const Record &r, const std::array<QString Record::*, N> &members,
                  const std::array<FieldSpan, N> &spans)
{
    QByteArray out(kAddressRecordSize, ' ');
    for (std::size_t i = 0; i < N; ++i) {
        // The copy below takes the full span width, so it relies on fitField returning at least
        // that many bytes, for an empty member too.
        const QByteArray field = fitField(r.*members[i], spans[i].width);
        std::memcpy(out.data() + spans[i].offset, field.constData(), std::size_t(spans[i].width));
    }
    return out;
}

// A field's text: trailing spaces removed from the bytes, and again from
// the text, where a stray lead byte at the field's end decodes to nothing.
QString decodeField(QByteArrayView bytes)
{
    QString text = fieldText(bytes);
    qsizetype n = text.size();
    // Bytes ending in "A", a space and a lone lead byte keep that space through the byte trim,
    // since the last byte is no space. Once the lead byte has decoded to nothing, the space is
    // last and goes here.
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    text.truncate(n);
    return text;
}

// Reads each member on its own, so a short record still fills the fields that it reaches; those
// beyond its end are decoded from an empty view.
template<typename Record, std::size_t N>
Record decode(QByteArrayView bytes, const std::array<QString Record::*, N> &members,
              const std::array<FieldSpan, N> &spans)
{
    Record r;
    for (std::size_t i = 0; i < N; ++i)
        r.*members[i] = decodeField(spanBytes(bytes, spans[i]));
    return r;
}

// Index of the character-k position (1-based) in bytes, walking CP932
// characters as fromCp932 reads them (a lead byte makes a pair only with a
// trail byte after it, else it is one character of its own), so that the
// k-th character here is the k-th of the decoded text; -1 when the text has
// fewer characters.
qsizetype byteOfCharacter(QByteArrayView bytes, int k)
{
    qsizetype i = 0;
    for (int c = 1; c < k; ++c) {
        if (i >= bytes.size())
            return -1;
        // The test for a following byte comes before the read of it, so a lead byte in last place
        // steps by one and stays in bounds. For the bytes 82 A0 31 and k = 2, one step of two
        // gives index 2.
        const bool pair = isCp932LeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size()
                          && isCp932TrailByte(static_cast<unsigned char>(bytes[i + 1]));
        i += pair ? 2 : 1;
    }
    return i < bytes.size() ? i : -1;
}

// The count as qsizetype, so that std::min in setPostalCode gets two arguments of one type.
constexpr qsizetype kGroupFlagCount = kAddressGroupCount;

// 0-based, directly behind the six flags: 6 for home, 7 for office. Reading and writing both take
// the position from here.
qsizetype seventhDigitIndex(PostalCodeField f)
{
    return f == PostalCodeField::home ? kGroupFlagCount : kGroupFlagCount + 1;
}

char16_t unitOf(char c)
{
    // Through uchar, because char may be signed: byte 0x82 must become 0x0082, not 0xFF82.
    return char16_t(uchar(c));
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The seventh digit that groups holds for a six-digit zip, or 0. Only a
// groups text whose six flags are single-byte characters counts: there the
// character positions are the byte positions that older readers keep.
template<typename Zip, typename Groups> char16_t seventhDigit(Zip zip, Groups groups, qsizetype index)
{
    // The size test on groups also covers the flag loop below, since index is at least 6. Text
    // from a decoded record has lost its trailing spaces, so a plain "101000" ends here with 0.
    if (zip.size() != 6 || groups.size() <= index)
        return 0;
    // Text other than six digits in the zip field must not have a digit from groups added to it.
    for (qsizetype i = 0; i < 6; ++i) {
        if (!isAsciiDigit(unitOf(zip[i])))
            return 0;
    }
    for (qsizetype i = 0; i < kGroupFlagCount; ++i) {
        if (unitOf(groups[i]) >= 0x80)
            return 0;
    }
    // The digit is returned as a character, so a seventh digit "0" is 0x30 and stays distinct from
    // the result 0 for none.
    const char16_t d = unitOf(groups[index]);
    return isAsciiDigit(d) ? d : 0;
}

bool isHyphenLike(QChar c)
{
    switch (c.unicode()) {
    case u'-':
    case u'\u2010': // hyphen
    case u'\u2011':
    case u'\u2012':
    case u'\u2013':
    case u'\u2014':
    case u'\u2212': // minus sign
    case u'\u30FC': // ー, and ｰ after NFKC
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> sevenDigitPostalCode(QStringView text)
{
    // Full-width digits and hyphens become their ASCII forms (ASCII text
    // is its own normal form).
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Kept in a variable of its own because t is a view into it; ASCII text skips the
    // normalization and is viewed where it stands.
    const QString plain = ascii ? QString() : text.toString().normalized(QString::NormalizationForm_KC);
    QStringView t = (ascii ? text : QStringView(plain)).trimmed();
    // Trimmed a second time for blanks between the mark and the first digit.
    if (t.startsWith(QChar(u'〒')))
        t = t.sliced(1).trimmed();
    QString digits;
    digits.reserve(7);
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isAsciiDigit(c.unicode()))
            digits.append(c);
        else if (!(i == 3 && digits.size() == 3 && isHyphenLike(c)))
            return std::nullopt;
    }
    if (digits.size() != 7)
        return std::nullopt;
    return digits;
}

QString formatPostalCode(QStringView code)
{
    // A code already written as "100-0001" has eight characters and comes back unchanged, so
    // formatting twice does no harm.
    if (code.size() == 7 && std::all_of(code.begin(), code.end(), [](QChar c) { return isAsciiDigit(c.unicode()); }))
        return code.first(3) + QLatin1Char('-') + code.sliced(3);
    return code.toString();
}

QString postalCodeOf(QByteArrayView record, PostalCodeField field)
{
    // The zip loses its padding so that its size tells whether six digits are there. The groups
    // field goes in with its padding, which is read as no digit.
    const QByteArrayView zip = chopTrailingSpaces(
        addressFieldBytes(record, field == PostalCodeField::home ? AddressField::zip : AddressField::officeZip));
    const char16_t d = seventhDigit(zip, addressFieldBytes(record, AddressField::groups), seventhDigitIndex(field));
    if (d)
        return QString::fromLatin1(zip.data(), zip.size()) + QChar(d);
    return fieldText(zip);
}

FieldSpan addressFieldSpan(AddressField field)
{
    return kSpans[std::size_t(field)];
}

FieldSpan legacyAddressFieldSpan(LegacyAddressField field)
{
    return kLegacySpans[std::size_t(field)];
}

QByteArrayView addressFieldBytes(QByteArrayView record, AddressField field)
{
    return spanBytes(record, addressFieldSpan(field));
}

QByteArrayView legacyAddressFieldBytes(QByteArrayView record, LegacyAddressField field)
{
    return spanBytes(record, legacyAddressFieldSpan(field));
}

// A seventh postal digit behind the flags stops the trim early but does not change the answer, as
// only characters 1 to 6 are looked at.
bool isGroupMember(QByteArrayView groupsField, int group)
{
    if (group < 1 || group > kAddressGroupCount)
        return false;
    const QByteArrayView flags = chopTrailingSpaces(groupsField);
    const qsizetype i = byteOfCharacter(flags, group);
    return i >= 0 && flags[i] == '1';
}

// Flags 5 (bits 0 and 2) give "101000" and four spaces; higher bits are ignored. The spaces cover
// the places of both seventh digits, so when this value replaces a record's groups, the postal
// codes have to be set after it.
QString groupsText(unsigned flags)
{
    QString s;
    s.reserve(10);
    for (int k = 0; k < kAddressGroupCount; ++k)
        s.append((flags & (1u << k)) ? QLatin1Char('1') : QLatin1Char('0'));
    s.append(QLatin1String("    "));
    return s;
}

QString &AddressRecord::field(AddressField f)
{
    return this->*kMembers[std::size_t(f)];
}

const QString &AddressRecord::field(AddressField f) const
{
    return this->*kMembers[std::size_t(f)];
}

// Counts on userField1 to userField5 being consecutive in AddressField. The caller must keep i
// within 1 to 5: release builds drop Q_ASSERT, and 6 would give department.
QString &AddressRecord::userField(int i)
{
    Q_ASSERT(i >= 1 && i <= kAddressUserFieldCount);
    return field(AddressField(int(AddressField::userField1) + i - 1));
}

const QString &AddressRecord::userField(int i) const
{
    Q_ASSERT(i >= 1 && i <= kAddressUserFieldCount);
    return field(AddressField(int(AddressField::userField1) + i - 1));
}

bool AddressRecord::isGroupMember(int group) const
{
    if (group < 1 || group > kAddressGroupCount)
        return false;
    QStringView flags(groups);
    while (!flags.isEmpty() && flags.back() == QLatin1Char(' '))
        flags.chop(1);
    // The size test comes first, so a text shorter than the group number gives false without being
    // indexed.
    return group <= flags.size() && flags[group - 1] == QLatin1Char('1');
}

// Applies the same seventhDigit rule as postalCodeOf, here to decoded text: zip "100000" with
// groups "1010001" gives "1000001".
QString AddressRecord::postalCode(PostalCodeField f) const
{
    const QString &z = f == PostalCodeField::home ? zip : officeZip;
    const char16_t d = seventhDigit(QStringView(z), QStringView(groups), seventhDigitIndex(f));
    return d ? z + QChar(d) : z;
}

void AddressRecord::setPostalCode(PostalCodeField f, QStringView text)
{
    QString &z = f == PostalCodeField::home ? zip : officeZip;
    const std::optional<QString> seven = sevenDigitPostalCode(text);
    if (!seven) {
        z = text.toString();
        return;
    }
    // Set before the flags are examined, so the early return below still leaves the first six
    // digits stored.
    z = seven->first(6);
    const qsizetype index = seventhDigitIndex(f);
    for (qsizetype i = 0; i < std::min(groups.size(), kGroupFlagCount); ++i) {
        if (groups[i].unicode() >= 0x80)
            return; // no room that older readers skip: six digits, as designed
    }
    // Groups "1" grows to seven characters for a home code and to eight for an office code. The
    // added spaces count as groups that are off and, for an office code, as no home digit.
    if (groups.size() <= index)
        groups = groups.leftJustified(index + 1, QLatin1Char(' '));
    groups[index] = seven->at(6);
}

QByteArray AddressRecord::toBytes() const
{
    return encode(*this, kMembers, kSpans);
}

AddressRecord AddressRecord::fromBytes(QByteArrayView bytes)
{
    return decode<AddressRecord>(bytes, kMembers, kSpans);
}

QString &LegacyAddressRecord::field(LegacyAddressField f)
{
    return this->*kLegacyMembers[std::size_t(f)];
}

const QString &LegacyAddressRecord::field(LegacyAddressField f) const
{
    return this->*kLegacyMembers[std::size_t(f)];
}

QByteArray LegacyAddressRecord::toBytes() const
{
    return encode(*this, kLegacyMembers, kLegacySpans);
}

LegacyAddressRecord LegacyAddressRecord::fromBytes(QByteArrayView bytes)
{
    return decode<LegacyAddressRecord>(bytes, kLegacyMembers, kLegacySpans);
}

// Goes through bytes so that the conversion rules stand in one place. Members longer than their
// fields are therefore cut on the way, as they would be in the file.
AddressRecord LegacyAddressRecord::toAddressRecord() const
{
    return AddressRecord::fromBytes(convertLegacyAddressRecord(toBytes()));
}

namespace {

// Fields that both layouts share, by name.
struct SharedField
{
    LegacyAddressField from;
    AddressField to;
};

// Enum values cannot be matched by number: fax is 4 in the older layout and 5 in the current one,
// and memo is 14 and 15. A field left out of this table would come out as spaces.
constexpr SharedField kShared[] = {
    {LegacyAddressField::name, AddressField::name},
    {LegacyAddressField::kana, AddressField::kana},
    {LegacyAddressField::birthday, AddressField::birthday},
    {LegacyAddressField::tel, AddressField::tel},
    {LegacyAddressField::fax, AddressField::fax},
    {LegacyAddressField::zip, AddressField::zip},
    {LegacyAddressField::address1, AddressField::address1},
    {LegacyAddressField::address2, AddressField::address2},
    {LegacyAddressField::office, AddressField::office},
    {LegacyAddressField::officeZip, AddressField::officeZip},
    {LegacyAddressField::officeTel, AddressField::officeTel},
    {LegacyAddressField::officeFax, AddressField::officeFax},
    {LegacyAddressField::officeAddress1, AddressField::officeAddress1},
    {LegacyAddressField::officeAddress2, AddressField::officeAddress2},
    {LegacyAddressField::memo, AddressField::memo},
    {LegacyAddressField::groups, AddressField::groups},
    {LegacyAddressField::userField1, AddressField::userField1},
    {LegacyAddressField::userField2, AddressField::userField2},
    {LegacyAddressField::userField3, AddressField::userField3},
    {LegacyAddressField::userField4, AddressField::userField4},
    {LegacyAddressField::userField5, AddressField::userField5},
};

} // namespace

QByteArray convertLegacyAddressRecord(QByteArrayView legacy)
{
    // The spaces laid down first are the padding of every shorter copy and the whole content of
    // mobile and department, which have no pair in kShared.
    QByteArray out(kAddressRecordSize, ' ');
    for (const SharedField &f : kShared) {
        const QByteArrayView from = legacyAddressFieldBytes(legacy, f.from);
        const FieldSpan to = addressFieldSpan(f.to);
        // Cuts only where the new field is narrower (the memo, 222 to 175
        // bytes), and then at a character boundary; the rest stays spaces.
        const qsizetype n = cp932BoundaryAtOrBefore(from, to.width);
        // A legacy record that ends before this field gives an empty view whose pointer may be
        // null, which memcpy must not be given even for zero bytes.
        if (n > 0)
            std::memcpy(out.data() + to.offset, from.data(), std::size_t(n));
    }
    return out;
}

} // namespace kv
