#pragma once
// The ToDo file TODO.TXT: CP932 text with CR LF line ends. A header line
// ("yy/mm/dd title") begins an entry; the lines after it, up to the next
// header line, are its memo. Entries stand in the order they were last
// written; the list sorts them by date.
//
// Everything here works on the bytes of the file: lines that are not
// interpreted are written back exactly as they were read.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include "common/textfile.h"

#include <optional>

namespace kv {

inline constexpr QLatin1StringView kTodoFileName{"TODO.TXT"};
inline constexpr int kTodoListRows = 18;

// TODO.TXT in the data directory, in whatever letter case it exists.
QString TodoFilePath(const QString &dataDir);

// The full year of a two-digit year in a ToDo header or a diary date line:
// the year ending in yy inside the hundred years that end 20 years after
// currentYear (in 2026: 00-46 are 2000-2046, 47-99 are 1947-1999).
int TodoFullYear(int yy, int currentYear);
// The years a two-digit header can name in currentYear.
inline int TodoFirstYear(int currentYear)
{
    return currentYear + 20 - 99;
}
inline int TodoLastYear(int currentYear)
{
    return currentYear + 20;
}

// True when the line is a header line: its third and sixth characters
// (a double-byte character counting one) are "/".
bool isTodoHeaderLine(QByteArrayView line);

// The date of a header line: characters 1-2 the year (TodoFullYear), 4-5
// the month, 7-8 the day, each two ASCII digits. A month or day out of
// range counts on as calendar arithmetic does (02/30 is 1 or 2 March).
// An invalid date when the digits are not digits.
QDate todoHeaderDate(QByteArrayView line, int currentYear);

// "yy/mm/dd ": the start of a header for date.
QByteArray todoHeaderPrefix(const QDate &date);

// How close an entry's date is to today, for its colours in the list.
enum class TodoUrgency {
    Overdue, // earlier than today
    Today,
    Tomorrow,
    Soon, // in two or three days
    ThisWeek, // in four to six days
    Later, // in a week or later, and dates that are no date
};
TodoUrgency todoUrgency(const QDate &date, const QDate &today);

struct TodoListLine
{
    QString caption; // the header line decoded
    QDate date; // invalid when its digits are not digits
    TodoUrgency urgency = TodoUrgency::Later;
};

// The earliest `limit` header lines of the file, ordered by date (headers
// without a date after every dated one), ties by the header's bytes. Only
// the lines returned are decoded.
QList<TodoListLine> TodoListFromBytes(QByteArrayView file, const QDate &today, int limit = kTodoListRows);
// A file that cannot be read (or is larger than kTextFileLimit) gives no
// lines and the reason in error.
QList<TodoListLine> ReadTodoList(const QString &path, const QDate &today, int limit = kTodoListRows,
                                 QString *error = nullptr);
// TODO.TXT whole, within the bound of a text file.
FileRead ReadTodoFile(const QString &path);

// What the editor shows of an entry, and the bytes it was read from.
struct TodoEntry
{
    QByteArray header; // the header line as stored (the entry's identity)
    QDate date; // the header's date; invalid when it has none
    QString title; // from character 10, without a trailing "..."
    QString memo; // the memo lines, each followed by CR LF
};

// The first entry whose header line reads as caption; nullopt when the
// file holds none.
std::optional<TodoEntry> FindTodoEntry(QByteArrayView file, QStringView caption, int currentYear);

// The file without one entry: every line but the first header line equal
// to header and its memo lines, each followed by CR LF. Without such a
// header it is every line of the file.
QByteArray TodoRestText(QByteArrayView file, QByteArrayView header);

// The title as stored: title followed by "..." when memo holds a
// character other than space, CR and LF.
QString TodoStoredTitle(QStringView title, QStringView memo);

// The entry's text: the header for date with the stored title, CR LF, the
// memo (line ends as CR LF), CR LF; one CR LF less when that ends in two.
QByteArray TodoEntryText(const QDate &date, QStringView storedTitle, QStringView memo);

// The file as written: text with one CR LF removed when it ends in two,
// followed by CR LF.
QByteArray TodoFileText(QByteArray text);

// The file after saving: rest (the file of now without the edited entry)
// followed by the entry.
QByteArray TodoSavedFile(QByteArrayView fileNow, QByteArrayView editedHeader, const QByteArray &entry);
// The file after deleting the entry of editedHeader from the file of now.
QByteArray TodoDeletedFile(QByteArrayView fileNow, QByteArrayView editedHeader);
// The file after adding a new entry for day made of text (the day memo's
// selection; its first line becomes the title, the others its memo).
QByteArray TodoAppendedFile(QByteArrayView fileNow, const QDate &day, QStringView text);

// The writers: each reads TODO.TXT as it is now under the file lock,
// changes it and writes it whole through a complete temporary file. A
// missing file counts as empty. False, with the old file kept, when the
// file cannot be read (EIO, EACCES, over kTextFileLimit) or written.
bool SaveTodoEntry(const QString &path, QByteArrayView editedHeader, const QByteArray &entry, QString *error = nullptr);
bool DeleteTodoEntry(const QString &path, QByteArrayView editedHeader, QString *error = nullptr);
bool AppendTodoEntry(const QString &path, const QDate &day, QStringView text, QString *error = nullptr);

} // namespace kv
