#pragma once
// Address entries as comma-separated text: the import of a CSV file made
// by other software into KVADR.DAT through a column mapping, and the
// export of the whole address book to KVADR.CSV.
//
// Everything here works on CP932 bytes. A file in another encoding (UTF-8
// or UTF-16, when the modern CSV handling is on) is converted to CP932
// once as it is loaded, so that the value reader, the fitting into fixed
// fields and the export never decode text that nobody looks at.

#include "common/addressrecord.h"
#include "common/recordjournal.h"

#include "common/textcodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

inline constexpr QLatin1StringView kAddressExportName{"KVADR.CSV"};
// The most columns an input file may have.
inline constexpr int kCsvMaxColumns = 40;
// Mapping labels D(1)..D(23).
inline constexpr int kCsvLabelCount = 23;
// The groups value of an entry whose groups column is empty: group 1.
inline constexpr QLatin1StringView kCsvDefaultGroups{"100000"};

// The record field behind mapping label k (1..23). This is also the column
// order of the export: column k of KVADR.CSV is the field of label k.
AddressField csvLabelField(int label);
// The caption beside label k in the window ("名  前", "ﾌﾘｶﾞﾅ", …); labels
// 19..23 are the user-defined fields and have no fixed caption.
QString csvLabelCaption(int label);

enum class CsvEncoding { Cp932, Utf8, Utf16LE, Utf16BE };

// The name the window shows for an encoding ("Shift-JIS", "UTF-8", …).
QString csvEncodingName(CsvEncoding encoding);

// Which encoding the bytes of an input file are in. Without the modern
// handling every file is CP932. With it:
// - a byte-order mark decides;
// - UTF-16 without a mark: at least a quarter of the byte pairs (the
//   commas, line ends and digits of any address list) have a NUL on one
//   side, and the other side next to none; a stray NUL in a Shift-JIS file
//   decides nothing;
// - UTF-8 only where it is the better reading of bytes that are valid
//   UTF-8 throughout: a file whose Shift-JIS reading is clean and holds a
//   run of half-width katakana (a reading column, the program's own
//   export) is Shift-JIS unless its UTF-8 reading holds Japanese text;
//   otherwise the reading with more characters of the scripts an address
//   book is written in (kana, common kanji, full-width forms) and fewer
//   unlikely ones (rare kanji, user-defined codes, stray symbols) wins,
//   and a tie is Shift-JIS.
// Anything else is CP932.
CsvEncoding detectCsvEncoding(QByteArrayView bytes, bool modern);

// An input file, loaded and converted to CP932 with any byte-order mark
// removed.
struct CsvText
{
    QByteArray bytes;
    CsvEncoding encoding = CsvEncoding::Cp932;
    Unencodable replaced; // characters of a Unicode file that became "?"
};

// Reads the file at path in one read. nullopt, with a message for the
// user in error, when it cannot be opened or read (a directory, no
// permission, gone). encoding: the one the user chose instead of the one
// detected.
std::optional<CsvText> loadCsvFile(const QString &path, bool modern, QString *error = nullptr,
                                   std::optional<CsvEncoding> encoding = std::nullopt);

// The pieces of the first line split at every comma, quotes not treated
// specially: their number is the column count N of the file. With quotes
// (the modern handling), a comma or line break inside double quotes
// belongs to its value, and the pieces come without their quotes, as the
// value reader gives them.
QList<QByteArray> csvFirstLinePieces(QByteArrayView text, bool quotes = false);

// The list items of the column list for those pieces: " << 該当項目なし >>"
// first, then "k value" for each piece.
QStringList csvColumnItems(const QList<QByteArray> &pieces);

// The column number a mapping label's caption stands for: the number the
// first two characters form, 0 when they do not begin with a digit.
int csvCaptionColumn(QStringView caption);

// The stream of values of an input file. A comma or a line end ends a
// value; blanks at the start of a value are skipped; a value that begins
// with a double quote runs to the next double quote (commas and line
// breaks included, the quotes dropped) and what stands between the closing
// quote and the next separator is dropped; two commas in a row or a comma
// at the end of a line give an empty value. A line that holds nothing but
// blanks gives no value at all. A quote that is never closed ends at the
// end of its own line, so that one stray quote cannot swallow the rest of
// the file into one value.
//
// With doubledQuotes (the modern handling), "" inside a quoted value is
// one double quote, as RFC 4180 writes it.
class CsvValueReader
{
public:
    // The reader points into text, which must outlive it.
    CsvValueReader(QByteArrayView text, bool doubledQuotes);
    CsvValueReader(QByteArray &&, bool) = delete;

    // Reads the next n values, one entry, whatever lines they stand on.
    // False when no value is left (the values read before then stay
    // valid). An entry that the file ends in the middle of is completed
    // with empty values.
    bool readEntry(int n, QList<QByteArrayView> &values);

    // How far the reader has come, in bytes of the text.
    qsizetype position() const { return m_pos; }

private:
    bool nextValue(QByteArrayView &value);
    void skipLineEnd();

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    bool m_doubledQuotes = false;
    bool m_atLineStart = true;
    bool m_valuePending = false; // a comma was read: one more value follows
    // Values whose doubled quotes were undone, for the current entry.
    QList<QByteArray> m_unescaped;
};

// For each mapping label 1..23 (index label - 1), a column number 0..N;
// 0 gives an empty value.
using CsvMapping = std::array<int, kCsvLabelCount>;

// The 23 values of one entry in label order: the column's value for each
// label (empty for column 0 or a column beyond the entry), the reading
// converted by the import's kana table — in every label that takes the
// reading's column, since the conversion replaces that column's value —
// and "100000" as the groups value when its column is empty. The values
// point into the reader's text or into the entry's own storage, so they
// hold until the next entry is read.
//
// The birthday: a valid date in a common form (yyyy/mm/dd, yyyy-mm-dd,
// yy/mm/dd, with or without leading zeros, a Japanese era year such as
// 昭和50年12月25日 or S50.12.25) becomes "yy/mm/dd", as the editor stores
// it, so that it is neither cut to eight bytes nor lost to the birthday
// list; any other text stays as it is (birthdayAsTyped).
//
// With sevenDigitZip, a postal code of seven digits in any form
// (sevenDigitPostalCode) becomes its seven ASCII digits, stored whole by
// appendCsvRecord.
struct CsvEntry
{
    std::array<QByteArrayView, kCsvLabelCount> values;
    QByteArray convertedReading;
    QByteArray convertedBirthday;
    bool birthdayAsTyped = false; // a birthday that is no date was kept as typed
    std::array<QByteArray, 2> sevenDigitZip; // home, office: the digits, or empty
    // The year two-digit birthday years count back from; 0: kv::Clock's,
    // taken at the first entry.
    int birthdayYear = 0;
};
void csvEntryValues(const QList<QByteArrayView> &values, const CsvMapping &mapping, CsvEntry &entry,
                    bool sevenDigitZip = false);

// Appends the 800 bytes of the record for an entry to out: every value cut
// to its field's width at a character boundary and padded; a seven-digit
// postal code keeps its seventh digit as AddressRecord::setPostalCode does.
void appendCsvRecord(QByteArray &out, const CsvEntry &entry);

enum class CsvImportMode { Add, Replace };

struct CsvImportResult
{
    bool ok = false;
    int entries = 0;
    // Birthdays that were no date and were kept as typed.
    int birthdaysAsTyped = 0;
    QString error;
    // The values of the last entry imported, in label order.
    std::array<QByteArray, kCsvLabelCount> lastEntry;
};

// Called for each entry read, with its number (from 1) and its values in
// label order, before the entry is written; the window shows them as the
// running display. Returning false stops the import before anything more
// is written.
using CsvImportProgress = std::function<bool(int entryNumber, const CsvEntry &entry)>;

// Imports every entry of text (columns = N) into KVADR.DAT of the data
// directory. Add: the entries are appended after the last record, in
// pieces of whole records, so an import cut off half-way leaves whole
// entries only and never shifts a record. Replace: the new address file is
// written completely to KVADRS.TMP; only then is KVADR.BAK made from the
// old file and the new one renamed over KVADR.DAT, so on any failure
// KVADR.DAT is exactly as it was. The backup of add mode is the caller's
// (it comes before the question); it is made again here under the address
// file's lock, held to the last piece, so that it is the book the entries
// were added to, with what another program appended since the question.
CsvImportResult importAddressCsv(const QString &dataDirectory, const CsvText &text, int columns,
                                 const CsvMapping &mapping, CsvImportMode mode, const CsvImportProgress &progress = {},
                                 bool doubledQuotes = false, bool sevenDigitZip = false);

// Copies KVADR.DAT to KVADR.BAK (a complete file or none). A missing
// address file is created empty and nothing is copied.
bool backupAddressFileForImport(const QString &dataDirectory, QString *error = nullptr);

// The same copy, made under the address file's lock, which is handed to
// the caller (null on a failure, with the reason): kept until the caller's
// append is done, whatever another program appends meanwhile waits, and is
// then in the backup and the book alike, never in the book alone.
std::unique_ptr<RecordFileLock> lockAndBackupAddressFile(const QString &dataDirectory, QString *error = nullptr);

// One row of KVADR.CSV for an 800-byte record, without its line end: the
// 23 fields in label order, trailing blanks removed. Plain: fields never
// quoted, the memo's CRs turned into blanks and its LFs dropped. quoted
// (the modern handling): a field that holds a comma, a double quote, a
// line break or leading blanks is written in double quotes with its quotes
// doubled (RFC 4180), so it comes back as one value; the memo keeps its
// line breaks inside its quotes. sevenDigitZip: a seven-digit postal code
// is written whole ("100-0001") and its seventh digit is not repeated in
// the groups column.
QByteArray csvExportRow(QByteArrayView record, bool quoted, bool sevenDigitZip = false);

// Called with (records written, records in all) during the export.
using CsvExportProgress = std::function<void(int done, int total)>;

struct CsvExportResult
{
    bool ok = false;
    int rows = 0;
    QString error;
    QString path; // the file written
};

// Writes every record of KVADR.DAT, blank ones included, to KVADR.CSV in
// the data directory, each row ending in CR LF. A missing address file is
// created empty and gives an empty KVADR.CSV. KVADR.CSV is replaced whole.
// encoding: Cp932, or Utf8 (with a byte-order mark, which spreadsheets
// need to take the file for UTF-8 without asking).
CsvExportResult exportAddressCsv(const QString &dataDirectory, bool quoted, const CsvExportProgress &progress = {},
                                 CsvEncoding encoding = CsvEncoding::Cp932, bool sevenDigitZip = false);

} // namespace kv
