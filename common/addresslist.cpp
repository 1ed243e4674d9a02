#include "common/addresslist.h"

#include "common/textcodec.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstring>
#include <numeric>
#include <vector>

namespace kv {

namespace {

constexpr int kLineNameChars = 20;
constexpr int kSortChars = 20;

// Row of the first byte of a half-width katakana reading.
int rowOfHalfWidthKana(unsigned char first, unsigned char second)
{
    if (first == 0xB3 && second == 0xDE) // ｳﾞ
        return 5;
    if (first >= 0xB1 && first <= 0xB5) return 0; // ｱ-ｵ
    if (first >= 0xB6 && first <= 0xBA) return 1; // ｶ-ｺ
    if (first >= 0xBB && first <= 0xBF) return 2; // ｻ-ｿ
    if (first >= 0xC0 && first <= 0xC4) return 3; // ﾀ-ﾄ
    if (first >= 0xC5 && first <= 0xC9) return 4; // ﾅ-ﾉ
    if (first >= 0xCA && first <= 0xCE) return 5; // ﾊ-ﾎ
    if (first >= 0xCF && first <= 0xD3) return 6; // ﾏ-ﾓ
    if (first >= 0xD4 && first <= 0xD6) return 7; // ﾔ-ﾖ
    if (first >= 0xD7 && first <= 0xDB) return 8; // ﾗ-ﾛ
    if (first == 0xDC) return 9;                  // ﾜ
    return kNoIndexRow;
}

// U+FF61..U+FF9F are the CP932 bytes A1..DF.
unsigned char halfWidthKanaByte(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0xFF61 && u <= 0xFF9F) ? static_cast<unsigned char>(u - 0xFEC0) : 0;
}

const char16_t *const kRomajiCaptions[] = {u"A", u"KA", u"SA", u"TA", u"NA", u"HA", u"MA", u"YA", u"RA", u"WA"};
const char16_t kHiraganaRows[] = u"あかさたなはまやらわ";
const char16_t kKatakanaRows[] = u"アカサタナハマヤラワ";

// The collation weight of one CP932 character: single bytes keep their
// value (below 0x100), double-byte characters their 16-bit code (0x8140 and
// above); Latin letters fold to capitals.
quint16 weightAt(QByteArrayView bytes, qsizetype &i)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (isCp932LeadByte(b)) {
        if (i + 1 >= bytes.size()) {
            ++i;
            return quint16(b << 8); // a lone lead byte: ahead of its row
        }
        quint16 code = quint16((b << 8) | static_cast<unsigned char>(bytes[i + 1]));
        i += 2;
        if (code >= 0x8281 && code <= 0x829A) // full-width a-z
            code = quint16(code - 0x21);
        return code;
    }
    ++i;
    if (b >= 'a' && b <= 'z')
        return quint16(b - 0x20);
    return b;
}

void appendCollationKey(std::vector<unsigned char> &out, QByteArrayView cp932, int characters)
{
    qsizetype i = 0;
    for (int n = 0; n < characters; ++n) {
        const quint16 w = i < cp932.size() ? weightAt(cp932, i) : quint16(' ');
        out.push_back(static_cast<unsigned char>(w >> 8)); // big-endian: memcmp orders
        out.push_back(static_cast<unsigned char>(w & 0xFF));
    }
}

} // namespace

int IndexKeyOfBytes(QByteArrayView kanaField)
{
    if (kanaField.isEmpty())
        return kNoIndexRow;
    const auto first = static_cast<unsigned char>(kanaField[0]);
    const auto second = kanaField.size() > 1 ? static_cast<unsigned char>(kanaField[1]) : 0;
    return rowOfHalfWidthKana(first, static_cast<unsigned char>(second));
}

int IndexKeyOf(QStringView kana)
{
    if (kana.isEmpty())
        return kNoIndexRow;
    const unsigned char first = halfWidthKanaByte(kana[0]);
    const unsigned char second = kana.size() > 1 ? halfWidthKanaByte(kana[1]) : 0;
    return first ? rowOfHalfWidthKana(first, second) : kNoIndexRow;
}

QString IndexKeyCaption(int key, int adrsKey)
{
    if (key < 0 || key >= kIndexKeyAll)
        return QStringLiteral("ALL");
    switch (adrsKey) {
    case 1: return QString::fromUtf16(kRomajiCaptions[key]);
    case 3: return QString(QChar(kKatakanaRows[key]));
    default: return QString(QChar(kHiraganaRows[key]));
    }
}

QString IndexKeyIndicator(int key)
{
    if (key < 0 || key >= kIndexKeyAll)
        return QStringLiteral("ALL");
    return QString(QChar(kHiraganaRows[key]));
}

unsigned GroupFlagsFromText(QStringView text)
{
    unsigned flags = 0;
    for (int k = 0; k < kAddressGroupCount && k < text.size(); ++k) {
        if (text[k] == QLatin1Char('1'))
            flags |= 1u << k;
    }
    return flags;
}

QString GroupFlagsText(unsigned flags)
{
    QString s;
    for (int k = 0; k < kAddressGroupCount; ++k)
        s += (flags & (1u << k)) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

QString AddressListLine(QStringView name, int recordNumber)
{
    QString line;
    line.reserve(40 + 6);
    line += name.left(kLineNameChars);
    line += QString(40 - line.size(), QLatin1Char(' '));
    line += QString::number(recordNumber);
    return line;
}

std::optional<int> RecordNumberOfLine(QStringView line)
{
    if (line.size() <= 40)
        return std::nullopt;
    QStringView rest = line.mid(40);
    qsizetype i = 0;
    while (i < rest.size() && rest[i] == QLatin1Char(' '))
        ++i;
    qint64 n = 0;
    qsizetype digits = 0;
    while (i < rest.size() && rest[i] >= QLatin1Char('0') && rest[i] <= QLatin1Char('9')) {
        n = n * 10 + (rest[i].unicode() - '0');
        if (n > std::numeric_limits<int>::max())
            return std::nullopt;
        ++i;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return int(n);
}

QString NamePartOfLine(QStringView line)
{
    QStringView name = line.left(40);
    qsizetype n = name.size();
    while (n > 0 && name[n - 1] == QLatin1Char(' '))
        --n;
    return name.left(n).toString();
}

QByteArray AddressCollationKey(QByteArrayView cp932, int characters)
{
    std::vector<unsigned char> key;
    key.reserve(std::size_t(characters) * 2);
    appendCollationKey(key, cp932, characters);
    return QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
}

bool RecordNumberTextLess(int a, int b)
{
    char ta[16];
    char tb[16];
    const auto ea = std::to_chars(ta, ta + sizeof ta, a).ptr;
    const auto eb = std::to_chars(tb, tb + sizeof tb, b).ptr;
    return std::lexicographical_compare(ta, ea, tb, eb);
}

AddressListResult BuildAddressListLines(const AddressSnapshot &snapshot, int key, unsigned groupFilter)
{
    AddressListResult result;
    const int count = snapshot.count();
    groupFilter &= kAllGroups;
    if (count == 0 || groupFilter == 0)
        return result;

    const FieldSpan kanaSpan = addressFieldSpan(AddressField::kana);
    const FieldSpan nameSpan = addressFieldSpan(AddressField::name);
    const FieldSpan groupsSpan = addressFieldSpan(AddressField::groups);
    const char *data = snapshot.bytes().constData();

    std::vector<int> taken;
    taken.reserve(std::size_t(count));
    for (int r = 1; r <= count; ++r) {
        const char *rec = data + qsizetype(r - 1) * kAddressRecordSize;
        const QByteArrayView groups(rec + groupsSpan.offset, groupsSpan.width);
        bool member = false;
        for (int k = 1; k <= kAddressGroupCount && !member; ++k)
            member = (groupFilter & (1u << (k - 1))) && isGroupMember(groups, k);
        if (!member)
            continue;
        if (key != kIndexKeyAll) {
            const QByteArrayView kana(rec + kanaSpan.offset, kanaSpan.width);
            if (IndexKeyOfBytes(kana) != key)
                continue;
        }
        taken.push_back(r);
    }

    // Sort keys side by side in one buffer: reading, then name.
    constexpr std::size_t keySize = std::size_t(kSortChars) * 2 * 2;
    std::vector<unsigned char> keys;
    keys.reserve(taken.size() * keySize);
    for (int r : taken) {
        const char *rec = data + qsizetype(r - 1) * kAddressRecordSize;
        appendCollationKey(keys, QByteArrayView(rec + kanaSpan.offset, kanaSpan.width), kSortChars);
        appendCollationKey(keys, QByteArrayView(rec + nameSpan.offset, nameSpan.width), kSortChars);
    }
    std::vector<int> order(taken.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = std::memcmp(keys.data() + std::size_t(a) * keySize, keys.data() + std::size_t(b) * keySize, keySize);
        if (c != 0)
            return c < 0;
        return RecordNumberTextLess(taken[std::size_t(a)], taken[std::size_t(b)]);
    });

    result.lines.reserve(qsizetype(order.size()));
    result.recordNumbers.reserve(qsizetype(order.size()));
    for (int i : order) {
        const int r = taken[std::size_t(i)];
        const char *rec = data + qsizetype(r - 1) * kAddressRecordSize;
        QString name = fieldText(QByteArrayView(rec + nameSpan.offset, nameSpan.width));
        qsizetype n = name.size();
        while (n > 0 && name[n - 1] == QLatin1Char(' '))
            --n;
        result.lines.append(AddressListLine(QStringView(name).left(n), r));
        result.recordNumbers.append(r);
    }
    return result;
}

} // namespace kv
