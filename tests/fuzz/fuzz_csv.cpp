// The address CSV as any bytes: the encoding it is read in, the value
// reader, the import in both modes, and the kana conversion; and any
// record exported with quoting and imported again keeps its fields.

#include "fuzzcheck.h"

#include "common/addresscsv.h"
#include "common/addressstore.h"
#include "common/birthdaycheck.h"
#include "common/clock.h"
#include "common/readingconverter.h"

#include <QStringDecoder>

using namespace kv;

namespace {

constexpr int kKanaLabel = 2;
constexpr int kBirthdayLabel = 3;
constexpr int kGroupsLabel = 18;
constexpr int kMemoLabel = 17;

bool hasMark(QByteArrayView b)
{
    return b.startsWith("\xEF\xBB\xBF") || b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF");
}

// Every byte is ASCII or a character of CP932 that decodes to itself.
bool isCp932Text(QByteArrayView b)
{
    for (qsizetype i = 0; i < b.size();) {
        const auto c = uchar(b[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            ++i;
            continue;
        }
        if (!isCp932LeadByte(c) || i + 1 >= b.size() || !isCp932TrailByte(uchar(b[i + 1])))
            return false;
        const QByteArrayView pair = b.sliced(i, 2);
        if (fromCp932(pair) == QString(QChar(0x30FB)) && pair != "\x81\x45")
            return false;
        i += 2;
    }
    return true;
}

bool isUtf8Text(QByteArrayView b)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = d.decode(b);
    return !d.hasError() && s.toUtf8() == b;
}

void checkEncoding(const QByteArray &bytes)
{
    KV_CHECK(detectCsvEncoding(bytes, false) == CsvEncoding::Cp932);
    const CsvEncoding e = detectCsvEncoding(bytes, true);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        KV_CHECK(e == CsvEncoding::Utf8);
    if (bytes.startsWith("\xFF\xFE"))
        KV_CHECK(e == CsvEncoding::Utf16LE);
    if (bytes.startsWith("\xFE\xFF"))
        KV_CHECK(e == CsvEncoding::Utf16BE);
    if (hasMark(bytes) || bytes.first(std::min<qsizetype>(bytes.size(), 4096)).contains('\0'))
        return;
    const bool cp932 = isCp932Text(bytes);
    const bool utf8 = isUtf8Text(bytes);
    // Only one reading fits: that one.
    if (cp932 && !utf8)
        KV_CHECK(e == CsvEncoding::Cp932);
    if (utf8 && !cp932 && bytes.toStdString().find_first_of("\x80") != std::string::npos)
        KV_CHECK(e == CsvEncoding::Utf8);
    // Half-width katakana and ASCII alone are a reading column in CP932,
    // even where the bytes happen to form UTF-8 too.
    bool halfWidthOnly = true;
    bool anyKana = false;
    for (char c : bytes) {
        const auto u = uchar(c);
        halfWidthOnly = halfWidthOnly && (u < 0x80 || (u >= 0xA1 && u <= 0xDF));
        anyKana = anyKana || u >= 0xA1;
    }
    if (halfWidthOnly && anyKana)
        KV_CHECK(e == CsvEncoding::Cp932);
}

// The values of one exported row, read back by the modern import.
QList<QByteArray> rowValues(const QByteArray &row)
{
    CsvValueReader reader(row, true);
    QList<QByteArrayView> values;
    KV_CHECK(reader.readEntry(kCsvLabelCount, values));
    KV_CHECK(values.size() == kCsvLabelCount);
    QList<QByteArray> out;
    for (const QByteArrayView v : values)
        out << v.toByteArray();
    // The row was one entry.
    QList<QByteArrayView> more;
    KV_CHECK(!reader.readEntry(kCsvLabelCount, more));
    return out;
}

// An 800-byte record out through the quoted export and in again through
// the modern import: every value comes back as exported (the reading goes
// through the kana table, an empty group becomes group 1 and a birthday is
// stored in the editor's form, as designed),
// and the record imported exports as the same row.
void checkRoundTrip(const QByteArray &record)
{
    const QByteArray row = csvExportRow(record, true);
    const QList<QByteArray> values = rowValues(row);
    // Every field is exported as it is stored, but the postal codes (which
    // may be written whole from room of their own) and the memo (whose
    // line breaks become blanks).
    for (int label = 1; label <= kCsvLabelCount; ++label) {
        const AddressField f = csvLabelField(label);
        if (f == AddressField::zip || f == AddressField::officeZip || label == kMemoLabel)
            continue;
        KV_CHECK(values[label - 1] == chopTrailingSpaces(addressFieldBytes(record, f)));
    }

    CsvMapping identity;
    for (int k = 0; k < kCsvLabelCount; ++k)
        identity[k] = k + 1;
    QList<QByteArrayView> views;
    for (const QByteArray &v : values)
        views << v;
    CsvEntry entry;
    csvEntryValues(views, identity, entry);
    QByteArray imported;
    appendCsvRecord(imported, entry);
    KV_CHECK(imported.size() == kAddressRecordSize);
    const QList<QByteArray> again = rowValues(csvExportRow(imported, true));
    for (int label = 1; label <= kCsvLabelCount; ++label) {
        if (label == kKanaLabel || label == kGroupsLabel)
            continue;
        const qsizetype width = addressFieldSpan(csvLabelField(label)).width;
        // A birthday in another form than the editor's ("70/1/ 2") is
        // stored in the editor's form.
        if (label == kBirthdayLabel && again[label - 1] != values[label - 1]) {
            const std::optional<QString> date = CheckBirthday(fromCp932(values[label - 1]), Clock::today().year());
            KV_CHECK(date && again[label - 1] == date->toLatin1());
            continue;
        }
        // A value longer than its field is cut at a character boundary.
        if (again[label - 1] != chopTrailingSpaces(fitFieldBytes(values[label - 1], width))) {
            std::fprintf(stderr, "label %d: [%s] then [%s]\n", label, values[label - 1].toHex(' ').constData(),
                         again[label - 1].toHex(' ').constData());
            KV_CHECK(again[label - 1] == chopTrailingSpaces(fitFieldBytes(values[label - 1], width)));
        }
    }
}

// The kana table on bytes and on text agree wherever the bytes are text.
void checkKana(const QByteArray &bytes)
{
    QByteArray out;
    appendHiraganaToHalfWidthKatakanaCp932(bytes, out);
    const QString text = fromCp932(bytes);
    if (toCp932(text) == bytes)
        KV_CHECK(out == toCp932(HiraganaToHalfWidthKatakana(text)));
    KV_CHECK(HiraganaToHalfWidthKatakana(HiraganaToHalfWidthKatakana(text)) == HiraganaToHalfWidthKatakana(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool modern = data[0] & 1;
    const bool replace = data[0] & 2;
    const QByteArray bytes = fuzz::input(data + 1, size - 1);
    checkEncoding(bytes);
    checkKana(bytes);
    checkRoundTrip(fitFieldBytes(bytes.repeated(1 + 800 / std::max<qsizetype>(bytes.size(), 1)), kAddressRecordSize));
    if (bytes.size() >= kAddressRecordSize)
        checkRoundTrip(bytes.first(kAddressRecordSize));

    // The file as the window loads it, then imported with the mapping of
    // its first line, in the order of the columns.
    const QString dir = fuzz::folder();
    const QString csv = dir + QStringLiteral("/IN.CSV");
    fuzz::put(csv, bytes);
    const std::optional<CsvText> text = loadCsvFile(csv, modern);
    KV_CHECK(text.has_value());
    KV_CHECK(text->encoding == detectCsvEncoding(bytes, modern));
    if (text->encoding == CsvEncoding::Cp932)
        KV_CHECK(text->bytes == bytes);
    const QList<QByteArray> pieces = csvFirstLinePieces(text->bytes);
    const int columns = int(std::min<qsizetype>(pieces.size(), kCsvMaxColumns));
    KV_CHECK(csvColumnItems(pieces).size() == pieces.size() + 1);
    CsvMapping mapping{};
    for (int k = 0; k < kCsvLabelCount; ++k)
        mapping[k] = columns ? (k + data[0]) % (columns + 1) : 0;

    QByteArray expected;
    int entries = 0;
    {
        CsvValueReader reader(text->bytes, modern);
        QList<QByteArrayView> values;
        CsvEntry entry;
        qsizetype last = -1;
        while (reader.readEntry(columns, values)) {
            KV_CHECK(values.size() == columns);
            KV_CHECK(reader.position() >= last && reader.position() <= text->bytes.size());
            last = reader.position();
            csvEntryValues(values, mapping, entry);
            appendCsvRecord(expected, entry);
            ++entries;
        }
    }
    if (columns == 0)
        return 0;
    const AddressStore store(dir);
    const QByteArray old = AddressRecord().toBytes();
    fuzz::put(store.filePath(), old);
    const CsvImportResult result = importAddressCsv(dir, *text, columns, mapping,
                                                    replace ? CsvImportMode::Replace : CsvImportMode::Add, {}, modern);
    KV_CHECK(result.ok);
    KV_CHECK(result.entries == entries);
    KV_CHECK(fuzz::get(store.filePath()) == (replace ? expected : old + expected));
    if (replace)
        KV_CHECK(fuzz::get(dir + QStringLiteral("/KVADR.BAK")) == old);
    return 0;
}
