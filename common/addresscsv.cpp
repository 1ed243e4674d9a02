#include "common/addresscsv.h"

#include "common/addressstore.h"
#include "common/birthdaycheck.h"
#include "common/clock.h"
#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/readingconverter.h"
#include "common/recordjournal.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QDate>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv {

namespace {

// Captions are not unique (labels 4 and 12 are both "電話"), so a label is identified by its number.
// A null caption marks a field that has no fixed caption here.
struct LabelInfo
{
    AddressField field;
    const char16_t *caption;
};

// Label order: the import's mapping labels and the export's columns.
constexpr LabelInfo kLabels[kCsvLabelCount] = {
    {AddressField::name, u"名  前"},
    {AddressField::kana, u"ﾌﾘｶﾞﾅ"},
    {AddressField::birthday, u"誕生日"},
    {AddressField::tel, u"電話"},
    {AddressField::mobile, u"携帯電話"},
    {AddressField::fax, u"FAX"},
    {AddressField::zip, u"〒"},
    {AddressField::address1, u"住所1"},
    {AddressField::address2, u"住所2"},
    {AddressField::office, u"勤務先"},
    {AddressField::department, u"所属"},
    {AddressField::officeTel, u"電話"},
    {AddressField::officeFax, u"FAX"},
    {AddressField::officeZip, u"〒"},
    {AddressField::officeAddress1, u"住所1"},
    {AddressField::officeAddress2, u"住所2"},
    {AddressField::memo, u"MEMO"},
    {AddressField::groups, u"ｸﾞﾙｰﾌﾟ"},
    {AddressField::userField1, nullptr},
    {AddressField::userField2, nullptr},
    {AddressField::userField3, nullptr},
    {AddressField::userField4, nullptr},
    {AddressField::userField5, nullptr},
};

constexpr int kKanaLabel = 2;
constexpr int kBirthdayLabel = 3;
// The home and office postal codes, in the order of PostalCodeField.
constexpr std::array<int, 2> kZipLabels = {7, 14};
constexpr int kGroupsLabel = 18;
constexpr int kMemoLabel = 17;

// Testing single bytes works on CP932 text: the second byte of a double-byte character is 0x40 or
// higher, so it is never mistaken for a line end, blank, comma or quote.
bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// What the bytes of a file look like read as UTF-8 and as CP932: whether
// the reading holds together, and how many of its bytes make characters
// of the scripts an address book is written in (japanese) or characters
// unlikely in one (unlikely). ASCII counts as neither: it reads the same
// both ways. Counting bytes rather than characters keeps the two readings
// of the same bytes comparable.
struct Utf8Reading
{
    bool valid = true;
    bool multiByte = false;
    qsizetype japanese = 0;
    qsizetype unlikely = 0;
};

struct Cp932Reading
{
    bool clean = true; // every byte is part of a character
    bool katakanaRun = false; // two or more half-width katakana in a row
    qsizetype japanese = 0;
    qsizetype unlikely = 0;
};

// The whole of b is checked; characters are counted in its first
// countLimit bytes, as many as tell the two readings apart.
Utf8Reading readAsUtf8(QByteArrayView b, qsizetype countLimit)
{
    Utf8Reading r;
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n;) {
        if (i >= countLimit) {
            // Past the counted part only validity matters: Qt's checker.
            const QByteArrayView rest = b.sliced(i);
            r.valid = rest.isValidUtf8();
            r.multiByte
                = r.multiByte
                  || (r.valid && std::any_of(rest.begin(), rest.end(), [](char ch) { return uchar(ch) >= 0x80; }));
            return r;
        }
        const unsigned char c = uchar(b[i]);
        if (c < 0x80) {
            ++i;
            // Runs of ASCII (the names and punctuation of every format)
            // eight bytes at a time.
            while (i + 8 <= n) {
                quint64 w;
                std::memcpy(&w, b.data() + i, sizeof w);
                if (w & 0x8080808080808080ULL)
                    break;
                i += 8;
            }
            continue;
        }
        int len = 0;
        unsigned min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            min = 0x10000;
        } else {
            r.valid = false;
            return r;
        }
        if (i + len > n) {
            r.valid = false;
            return r;
        }
        unsigned cp = c & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) {
            const unsigned char t = uchar(b[i + k]);
            if ((t & 0xC0) != 0x80) {
                r.valid = false;
                return r;
            }
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            r.valid = false;
            return r;
        }
        r.multiByte = true;
        if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xFF01 && cp <= 0xFF9F))
            r.japanese += len; // kana, kanji, CJK punctuation, full- and half-width forms
        else if ((cp >= 0x80 && cp < 0xC0) || (cp >= 0x250 && cp < 0x2000) || (cp >= 0xE000 && cp < 0xF900)
                 || cp >= 0xFFF0)
            r.unlikely += len; // controls, stray symbols, far scripts, private use
        i += len;
    }
    return r;
}

Cp932Reading readAsCp932(QByteArrayView b, bool cutAtEnd)
{
    Cp932Reading r;
    const qsizetype n = b.size();
    int run = 0;
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = uchar(b[i]);
        if (c >= 0xA1 && c <= 0xDF) {
            // A half-width katakana: Japanese when it stands with others,
            // as a reading does; alone it is as likely a stray byte.
            if (++run == 2) {
                r.katakanaRun = true;
                r.japanese += 2;
            } else if (run > 2) {
                ++r.japanese;
            }
            ++i;
            continue;
        }
        run = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (cutAtEnd && i + 1 == n && isCp932LeadByte(c))
            break;
        if (!isCp932LeadByte(c) || i + 1 >= n || !isCp932TrailByte(uchar(b[i + 1]))) {
            r.clean = false;
            ++r.unlikely;
            ++i;
            continue;
        }
        const unsigned code = (unsigned(c) << 8) | uchar(b[i + 1]);
        if ((code >= 0x8140 && code <= 0x84BE) || (code >= 0x889F && code <= 0x9872))
            r.japanese += 2; // symbols, full-width letters, kana, first-level kanji
        // Empty rows and user-defined codes are unlikely; the NEC and IBM
        // kanji (髙, 﨑) and the circled numbers are names' and addresses' own.
        else if ((code > 0x84BE && code < 0x8740) || (code > 0x879C && code < 0x889F)
                 || (code > 0xEAA4 && code < 0xED40) || (code >= 0xEF40 && code < 0xFA40))
            r.unlikely += 2;
        i += 2;
    }
    return r;
}

// A whole file's text in CP932. Encoding ten million characters one call
// at a time through the codec costs several times reading the file, so
// every distinct character is encoded once and then looked up.
QByteArray encodeWholeText(QStringView text)
{
    Cp932Encoder encoder;
    return encoder.encode(text);
}

// A value's text; most values the import reads for a meaning (dates,
// postal codes) are ASCII, which needs no codec.
QString valueText(QByteArrayView value)
{
    if (std::all_of(value.begin(), value.end(),
                    [](char c) { return uchar(c) < 0x80 && c != 0x1A && c != 0x1C && c != 0x7F; }))
        return QString::fromLatin1(value.data(), value.size());
    return fromCp932(value);
}

// "yy/mm/dd" naming a real day: the form the editor stores, which the
// import keeps as it is.
bool isStoredBirthday(QByteArrayView v, int currentYear)
{
    if (v.size() != 8 || v[2] != '/' || v[5] != '/')
        return false;
    int parts[3] = {};
    for (int k = 0; k < 3; ++k) {
        const char a = v[k * 3], b = v[k * 3 + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return false;
        parts[k] = (a - '0') * 10 + (b - '0');
    }
    return QDate(FullBirthdayYear(parts[0], currentYear), parts[1], parts[2]).isValid();
}

// Only text with a double-byte character can hold hiragana.
bool mayHoldKana(QByteArrayView value)
{
    for (char c : value) {
        if (isCp932LeadByte(uchar(c)))
            return true;
    }
    return false;
}

} // namespace

AddressField csvLabelField(int label)
{
    Q_ASSERT(label >= 1 && label <= kCsvLabelCount);
    return kLabels[label - 1].field;
}

// Returns a null string for a label out of range and for the five user fields, so the caller has
// to find a caption for those elsewhere.
QString csvLabelCaption(int label)
{
    if (label < 1 || label > kCsvLabelCount || !kLabels[label - 1].caption)
        return QString();
    return QString::fromUtf16(kLabels[label - 1].caption);
}

QString csvEncodingName(CsvEncoding encoding)
{
    switch (encoding) {
    case CsvEncoding::Cp932:
        return QStringLiteral("Shift-JIS");
    case CsvEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case CsvEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case CsvEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    }
    return QString();
}

CsvEncoding detectCsvEncoding(QByteArrayView bytes, bool modern)
{
    if (!modern)
        return CsvEncoding::Cp932;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return CsvEncoding::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return CsvEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return CsvEncoding::Utf16BE;
    // UTF-16 without a mark: the ASCII characters of any address list
    // (commas, line ends, digits) leave a NUL on one side of their pair,
    // and Japanese characters almost never one on the other.
    const QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 65536) & ~qsizetype(1));
    const qsizetype pairs = head.size() / 2;
    qsizetype lowNul = 0, highNul = 0; // NUL in the second byte only (LE), in the first only (BE)
    for (qsizetype i = 0; i + 1 < head.size(); i += 2) {
        const bool first = head[i] == '\0';
        const bool second = head[i + 1] == '\0';
        if (second && !first)
            ++lowNul;
        else if (first && !second)
            ++highNul;
    }
    if (pairs > 0) {
        if (lowNul * 4 >= pairs && highNul * 10 <= lowNul)
            return CsvEncoding::Utf16LE;
        if (highNul * 4 >= pairs && lowNul * 10 <= highNul)
            return CsvEncoding::Utf16BE;
    }
    constexpr qsizetype kScoredBytes = qsizetype(1) << 20;
    const Utf8Reading utf8 = readAsUtf8(bytes, kScoredBytes);
    if (!utf8.valid || !utf8.multiByte)
        return CsvEncoding::Cp932;
    // The same bytes as the UTF-8 count, a character cut at the end
    // included: a lead byte there is not held against the reading.
    const qsizetype scored = std::min(bytes.size(), kScoredBytes);
    const Cp932Reading cp932 = readAsCp932(bytes.first(scored), scored < bytes.size());
    // Half-width katakana in a row read as UTF-8 give letters of far
    // scripts, never Japanese: such a file is Shift-JIS.
    if (cp932.clean && cp932.katakanaRun && utf8.japanese == 0)
        return CsvEncoding::Cp932;
    // Whole as UTF-8 but with bytes that are no Shift-JIS character's: no
    // Shift-JIS file is that.
    if (!cp932.clean)
        return CsvEncoding::Utf8;
    if (utf8.japanese - utf8.unlikely > cp932.japanese - cp932.unlikely)
        return CsvEncoding::Utf8;
    return CsvEncoding::Cp932;
}

std::optional<CsvText> loadCsvFile(const QString &path, bool modern, QString *error,
                                   std::optional<CsvEncoding> encoding)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        setError(error, QStringLiteral("ファイルを読み込めません。\n") + path);
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes) {
        setError(error, QStringLiteral("ファイルを読み込めません。\n") + path);
        return std::nullopt;
    }
    CsvText text;
    text.encoding = encoding ? *encoding : detectCsvEncoding(*bytes, modern);
    switch (text.encoding) {
    case CsvEncoding::Cp932:
        text.bytes = std::move(*bytes);
        if (encoding && text.bytes.startsWith("\xEF\xBB\xBF"))
            text.bytes.remove(0, 3); // a mark the user overruled is no text
        break;
    case CsvEncoding::Utf8: {
        QByteArrayView b(*bytes);
        if (b.startsWith("\xEF\xBB\xBF"))
            b = b.sliced(3);
        const QString decoded = QString::fromUtf8(b);
        text.replaced = findUnencodable(decoded);
        text.bytes = encodeWholeText(decoded);
        break;
    }
    case CsvEncoding::Utf16LE:
    case CsvEncoding::Utf16BE: {
        QStringDecoder dec(text.encoding == CsvEncoding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless);
        QString s = dec.decode(*bytes);
        if (s.startsWith(QChar(0xFEFF)))
            s.remove(0, 1);
        s.remove(QChar(0)); // text cut in the middle of a pair
        text.replaced = findUnencodable(s);
        text.bytes = encodeWholeText(s);
        break;
    }
    }
    return text;
}

QList<QByteArray> csvFirstLinePieces(QByteArrayView text, bool quotes)
{
    if (quotes) {
        // The first entry as the value reader sees it: up to the first line
        // end that stands outside quotes.
        qsizetype end = 0;
        bool quoted = false;
        while (end < text.size() && (quoted || !isLineEnd(text[end]))) {
            if (text[end] == '"')
                quoted = !quoted;
            ++end;
        }
        QList<QByteArray> pieces;
        CsvValueReader reader(text.first(end), true);
        QList<QByteArrayView> value;
        while (reader.readEntry(1, value))
            pieces.append(value[0].toByteArray());
        if (pieces.isEmpty())
            pieces.append(QByteArray()); // an empty line is one empty value, as the plain split counts it
        return pieces;
    }
    qsizetype end = 0;
    while (end < text.size() && !isLineEnd(text[end]))
        ++end;
    QList<QByteArray> pieces;
    const QByteArrayView line = text.first(end);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            pieces.append(line.sliced(start, i - start).toByteArray());
            start = i + 1;
        }
    }
    return pieces;
}

// Item 0 stands for "no column", so an item's index equals its column number. The number and blank
// in front of the text are what csvCaptionColumn reads back.
QStringList csvColumnItems(const QList<QByteArray> &pieces)
{
    QStringList items;
    items.reserve(pieces.size() + 1);
    items.append(QStringLiteral(" << 該当項目なし >>"));
    for (qsizetype k = 0; k < pieces.size(); ++k)
        items.append(QString::number(k + 1) + QLatin1Char(' ') + fromCp932(pieces[k]));
    return items;
}

// Reads the column number from at most two leading digits: "3 abc" gives 3, "12 abc" gives 12, and
// the "no column" item, which starts with a blank, gives 0.
int csvCaptionColumn(QStringView caption)
{
    const QStringView head = caption.left(2);
    // isDigit also accepts digits of other scripts, such as full-width ones; the comparison with
    // '9' keeps those out.
    if (head.isEmpty() || !head[0].isDigit() || head[0].unicode() > '9')
        return 0;
    int n = head[0].unicode() - '0';
    if (head.size() == 2 && head[1].unicode() >= '0' && head[1].unicode() <= '9')
        n = n * 10 + (head[1].unicode() - '0');
    return n;
}

// --- value stream ------------------------------------------------------------

CsvValueReader::CsvValueReader(QByteArrayView text, bool doubledQuotes)
    : m_text(text)
    , m_doubledQuotes(doubledQuotes)
{ }

// Takes CR LF, a lone CR or a lone LF as one line end.
void CsvValueReader::skipLineEnd()
{
    if (m_pos < m_text.size() && m_text[m_pos] == '\r')
        ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '\n')
        ++m_pos;
    m_atLineStart = true;
}

// Commas and line ends both end a value, and the caller is not told which it was. m_valuePending
// remembers that a comma promised one more value; m_atLineStart lets blank lines be told from
// empty values. Blanks before a value are dropped.
bool CsvValueReader::nextValue(QByteArrayView &value)
{
    const qsizetype n = m_text.size();
    for (;;) {
        while (m_pos < n && isBlank(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= n) {
            // Text that ends in a comma still owes an empty value: "a,b," gives a, b and an empty
            // one.
            if (!m_valuePending)
                return false;
            m_valuePending = false;
            value = QByteArrayView();
            return true;
        }
        if (isLineEnd(m_text[m_pos]) && m_atLineStart && !m_valuePending) {
            skipLineEnd(); // an empty or blank line holds no value
            continue;
        }
        break;
    }
    m_valuePending = false;
    m_atLineStart = false;

    const auto endValueAt = [&](qsizetype sep) {
        // sep is at a comma, a line end or the end of the text.
        if (sep < n && m_text[sep] == ',') {
            m_pos = sep + 1;
            m_valuePending = true;
        } else {
            m_pos = sep;
            if (m_pos < n)
                skipLineEnd();
        }
    };
    // Finds the next comma or line end, or the end of the text.
    const auto separatorFrom = [&](qsizetype i) {
        while (i < n && m_text[i] != ',' && !isLineEnd(m_text[i]))
            ++i;
        return i;
    };

    if (m_text[m_pos] == '"') {
        const qsizetype open = m_pos + 1;
        qsizetype close = -1;
        bool doubled = false;
        for (qsizetype i = open; i < n; ++i) {
            if (m_text[i] != '"')
                continue;
            // With m_doubledQuotes "a""b" is read as a"b. Without it the value closes at the
            // second quote and is just a.
            if (m_doubledQuotes && i + 1 < n && m_text[i + 1] == '"') {
                doubled = true;
                ++i;
                continue;
            }
            close = i;
            break;
        }
        if (close < 0) {
            // Never closed: the value is the rest of its line.
            qsizetype lineEnd = open;
            while (lineEnd < n && !isLineEnd(m_text[lineEnd]))
                ++lineEnd;
            // Commas in that rest belong to the value, and reading goes on at the next line.
            value = m_text.sliced(open, lineEnd - open);
            m_pos = lineEnd;
            if (m_pos < n)
                skipLineEnd();
            return true;
        }
        value = m_text.sliced(open, close - open);
        if (doubled) {
            QByteArray un = value.toByteArray();
            un.replace("\"\"", "\"");
            // The other values are views into the text; this one differs from the text and needs
            // storage of its own, which m_unescaped holds.
            m_unescaped.append(un);
            value = m_unescaped.constLast();
        }
        // Whatever stands between the closing quote and the next separator is dropped. Commas and
        // line ends inside the quotes have already been taken as text.
        endValueAt(separatorFrom(close + 1));
        return true;
    }

    const qsizetype sep = separatorFrom(m_pos);
    value = m_text.sliced(m_pos, sep - m_pos);
    endValueAt(sep);
    return true;
}

bool CsvValueReader::readEntry(int n, QList<QByteArrayView> &values)
{
    values.clear();
    // The storage of the entry before goes only once another entry is
    // there: at the end of the file the last entry's values stay valid
    // (the import shows them after the loop). Dropping the first items
    // leaves the bytes of the others where they are.
    const qsizetype before = m_unescaped.size();
    QByteArrayView v;
    while (values.size() < n && nextValue(v))
        values.append(v);
    if (values.isEmpty())
        return false;
    m_unescaped.remove(0, before);
    while (values.size() < n)
        values.append(QByteArrayView());
    return true;
}

// --- one entry ---------------------------------------------------------------

void csvEntryValues(const QList<QByteArrayView> &values, const CsvMapping &mapping, CsvEntry &entry, bool sevenDigitZip)
{
    const auto valueOf = [&](int column) -> QByteArrayView {
        return column >= 1 && column <= values.size() ? values[column - 1] : QByteArrayView();
    };
    const int kanaColumn = mapping[kKanaLabel - 1];
    QByteArrayView reading;
    if (kanaColumn > 0) {
        reading = valueOf(kanaColumn);
        if (mayHoldKana(reading)) {
            entry.convertedReading.resize(0);
            appendHiraganaToHalfWidthKatakanaCp932(reading, entry.convertedReading);
            reading = entry.convertedReading;
        }
    }
    for (int label = 1; label <= kCsvLabelCount; ++label) {
        const int column = mapping[label - 1];
        entry.values[label - 1] = column > 0 && column == kanaColumn ? reading : valueOf(column);
    }
    if (entry.values[kGroupsLabel - 1].isEmpty())
        entry.values[kGroupsLabel - 1] = QByteArrayView(kCsvDefaultGroups.data(), kCsvDefaultGroups.size());

    // A birthday in any common form is stored as the editor stores it.
    entry.birthdayAsTyped = false;
    QByteArrayView &birthday = entry.values[kBirthdayLabel - 1];
    if (!birthday.isEmpty()) {
        if (entry.birthdayYear == 0)
            entry.birthdayYear = Clock::today().year();
        if (isStoredBirthday(birthday, entry.birthdayYear)) {
            // Already as the editor stores it (the program's own export).
        } else if (const std::optional<QString> date = CheckBirthday(valueText(birthday), entry.birthdayYear)) {
            entry.convertedBirthday = date->toLatin1();
            birthday = entry.convertedBirthday;
        } else {
            entry.birthdayAsTyped = true;
        }
    }

    for (std::size_t slot = 0; slot < kZipLabels.size(); ++slot) {
        QByteArray &digits = entry.sevenDigitZip[slot];
        digits.resize(0);
        QByteArrayView &zip = entry.values[kZipLabels[slot] - 1];
        if (!sevenDigitZip || zip.size() < 7)
            continue;
        if (const std::optional<QString> code = sevenDigitPostalCode(valueText(zip))) {
            digits = code->toLatin1();
            zip = digits;
        }
    }
}

void appendCsvRecord(QByteArray &out, const CsvEntry &entry)
{
    const qsizetype base = out.size();
    out.append(kAddressRecordSize, ' ');
    char *rec = out.data() + base;
    for (int label = 1; label <= kCsvLabelCount; ++label) {
        const FieldSpan span = addressFieldSpan(kLabels[label - 1].field);
        const QByteArrayView v = entry.values[label - 1];
        const qsizetype len = cp932BoundaryAtOrBefore(v, span.width);
        if (len > 0)
            std::memcpy(rec + span.offset, v.data(), size_t(len));
    }
    // Seven-digit postal codes: the record as AddressRecord::setPostalCode
    // lays it out, the seventh digit in the groups field's spare room
    // where its six flags are single-byte characters.
    const FieldSpan groups = addressFieldSpan(AddressField::groups);
    const bool roomInGroups = std::all_of(rec + groups.offset, rec + groups.offset + kAddressGroupCount,
                                          [](char c) { return uchar(c) < 0x80; });
    for (std::size_t slot = 0; slot < kZipLabels.size(); ++slot) {
        const QByteArray &digits = entry.sevenDigitZip[slot];
        if (digits.size() == 7 && roomInGroups)
            rec[groups.offset + kAddressGroupCount + qsizetype(slot)] = digits[6];
    }
}

bool backupAddressFileForImport(const QString &dataDirectory, QString *error)
{
    const QString path = resolveFileName(dataDirectory, kAddressFileName);
    if (!QFileInfo::exists(path)) {
        if (!QFileInfo(dataDirectory).isDir()) {
            setError(error, QStringLiteral("data directory missing: ") + dataDirectory);
            return false;
        }
        // A new, empty address book: created like every file of the
        // program, private to its user.
        return writeFileAtomic(path, QByteArray(), error);
    }
    // The backup is of whole entries: taken under the lock, it never meets
    // another writer half way, and an overwrite a kill interrupted is
    // completed first.
    const RecordFileLock lock(path);
    if (!lock) {
        setError(error, lock.errorString());
        return false;
    }
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes) {
        setError(error, QStringLiteral("cannot read ") + path);
        return false;
    }
    return writeFileAtomic(resolveFileName(dataDirectory, kAddressImportBackupName), *bytes, error);
}

std::unique_ptr<RecordFileLock> lockAndBackupAddressFile(const QString &dataDirectory, QString *error)
{
    const QString path = resolveFileName(dataDirectory, kAddressFileName);
    // A missing book is made (empty, nothing to copy) before the lock,
    // which would otherwise make it and have it copied.
    const bool existed = QFileInfo::exists(path);
    if (!existed && !backupAddressFileForImport(dataDirectory, error))
        return nullptr;
    auto lock = std::make_unique<RecordFileLock>(path);
    if (!*lock) {
        setError(error, lock->errorString());
        return nullptr;
    }
    if (existed && !backupAddressFileForImport(dataDirectory, error))
        return nullptr;
    return lock;
}

CsvImportResult importAddressCsv(const QString &dataDirectory, const CsvText &text, int columns,
                                 const CsvMapping &mapping, CsvImportMode mode, const CsvImportProgress &progress,
                                 bool doubledQuotes, bool sevenDigitZip)
{
    CsvImportResult result;
    if (columns < 1 || columns > kCsvMaxColumns) {
        result.error = QStringLiteral("column count out of range");
        return result;
    }
    std::unique_ptr<RecordFileLock> held;
    if (mode == CsvImportMode::Add) {
        held = lockAndBackupAddressFile(dataDirectory, &result.error);
        if (!held)
            return result;
    }
    const AddressStore store(dataDirectory);
    // Add mode writes in pieces of whole records, so memory stays small
    // and a cut-off import leaves whole entries only.
    constexpr int kPieceRecords = 2048;
    QByteArray pending;
    pending.reserve(mode == CsvImportMode::Add ? kPieceRecords * kAddressRecordSize
                                               : text.bytes.size() * 4 + kAddressRecordSize);
    CsvValueReader reader(text.bytes, doubledQuotes);
    QList<QByteArrayView> values;
    values.reserve(columns);
    CsvEntry entry;
    bool stopped = false;
    while (reader.readEntry(columns, values)) {
        csvEntryValues(values, mapping, entry, sevenDigitZip);
        ++result.entries;
        if (progress && !progress(result.entries, entry)) {
            --result.entries;
            stopped = true;
            break;
        }
        if (entry.birthdayAsTyped)
            ++result.birthdaysAsTyped;
        appendCsvRecord(pending, entry);
        if (mode == CsvImportMode::Add && pending.size() >= kPieceRecords * kAddressRecordSize) {
            if (!store.AppendRecordBytes(pending, &result.error))
                return result;
            pending.resize(0);
        }
    }
    if (result.entries > 0) {
        for (int k = 0; k < kCsvLabelCount; ++k)
            result.lastEntry[size_t(k)] = entry.values[size_t(k)].toByteArray();
    }
    if (mode == CsvImportMode::Add) {
        if (!store.AppendRecordBytes(pending, &result.error))
            return result;
        // An empty import still leaves an address file behind.
        if (!QFileInfo::exists(store.filePath()) && !backupAddressFileForImport(dataDirectory, &result.error))
            return result;
    } else if (!stopped) {
        if (!store.ReplaceAllRecords(pending, &result.error))
            return result;
    }
    result.ok = true;
    return result;
}

// --- export ------------------------------------------------------------------

QByteArray csvExportRow(QByteArrayView record, bool quoted, bool sevenDigitZip)
{
    QByteArray row;
    row.reserve(kAddressRecordSize / 2);
    QByteArray memo;
    std::array<QByteArray, 2> codes;
    QByteArray groups;
    if (sevenDigitZip) {
        // A seven-digit code goes out whole in its own column; the digit it
        // keeps in the groups field is no group flag.
        for (std::size_t slot = 0; slot < codes.size(); ++slot) {
            const QString code = postalCodeOf(record, PostalCodeField(slot));
            if (sevenDigitPostalCode(code)) {
                codes[slot] = formatPostalCode(code).toLatin1();
                if (groups.isNull())
                    groups = addressFieldBytes(record, AddressField::groups).toByteArray();
                groups[kAddressGroupCount + qsizetype(slot)] = ' ';
            }
        }
    }
    for (int label = 1; label <= kCsvLabelCount; ++label) {
        if (label > 1)
            row.append(',');
        QByteArrayView v = chopTrailingSpaces(addressFieldBytes(record, kLabels[label - 1].field));
        if (label == kGroupsLabel && !groups.isNull())
            v = chopTrailingSpaces(groups);
        for (std::size_t slot = 0; slot < codes.size(); ++slot) {
            if (label == kZipLabels[slot] && !codes[slot].isNull())
                v = codes[slot];
        }
        if (label == kMemoLabel && !quoted) {
            memo.resize(0);
            for (char c : v) {
                if (c == '\r')
                    memo.append(' ');
                else if (c != '\n')
                    memo.append(c);
            }
            v = memo;
        }
        bool needsQuotes = false;
        if (quoted) {
            needsQuotes = !v.isEmpty() && isBlank(v[0]);
            for (char c : v) {
                if (c == ',' || c == '"' || isLineEnd(c)) {
                    needsQuotes = true;
                    break;
                }
            }
        }
        if (!needsQuotes) {
            row.append(v);
            continue;
        }
        row.append('"');
        for (char c : v) {
            if (c == '"')
                row.append('"');
            row.append(c);
        }
        row.append('"');
    }
    return row;
}

CsvExportResult exportAddressCsv(const QString &dataDirectory, bool quoted, const CsvExportProgress &progress,
                                 CsvEncoding encoding, bool sevenDigitZip)
{
    CsvExportResult result;
    const AddressStore store(dataDirectory);
    if (!QFileInfo::exists(store.filePath()) && !backupAddressFileForImport(dataDirectory, &result.error))
        return result; // creates the missing address file, copies nothing
    const AddressSnapshot book = store.ReadAll();
    const int total = book.count();
    QByteArray out;
    out.reserve(qsizetype(total) * 320);
    for (int i = 1; i <= total; ++i) {
        out.append(csvExportRow(book.recordBytes(i), quoted, sevenDigitZip));
        out.append("\r\n", 2);
        if (progress)
            progress(i, total);
    }
    if (encoding == CsvEncoding::Utf8)
        out = QByteArray("\xEF\xBB\xBF") + fromCp932(out).toUtf8();
    result.path = resolveFileName(dataDirectory, kAddressExportName);
    if (!writeFileAtomic(result.path, out, &result.error))
        return result;
    result.ok = true;
    result.rows = total;
    return result;
}

} // namespace kv
