#pragma once
// The diary files: one text file a month, KVyymm.TXT, in the folder DIARY
// of the data directory, plus the older per-day files KVyymmdd.txt.
//
// A month file is a run of entries in the order the days were first
// written. An entry is a date line ("97/03/05 (水)") and the lines of that
// day's text. Any line whose 3rd and 6th characters are "/" counts as a
// date line, also one typed into a text. While the diary is locked, files
// are written in a scrambled form: every double-byte character's code, as
// a 16-bit number, is raised by kDiaryTextOffset; single bytes stay as
// they are. This only keeps the text from casual eyes: it is no
// encryption. Each file is judged by itself, so scrambled and plain months
// stand side by side.
//
// Everything here works on the bytes of the file; only the text of the
// day being read is decoded.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>

namespace kv::diary {

// The diary text offset of the scrambled form.
constexpr int kDiaryTextOffset = 2;

// DIARY inside the data directory (an existing folder of another letter
// case is used as it is).
QString diaryDirectory(const QString &dataDir);
// Creates the DIARY folder when it is missing; false when it cannot.
bool ensureDiaryDirectory(const QString &dataDir);

// File names: "KV9703.TXT" and "KV970305.txt".
QString monthFileName(int year, int month);
QString dayFileName(const QDate &day);
// Paths inside DIARY, matched without regard to letter case.
QString monthFilePath(const QString &dataDir, int year, int month);
QString dayFilePath(const QString &dataDir, const QDate &day);

// "97/03/05": the key by which a day's entry is found.
QByteArray dateKey(const QDate &day);
// "97/03/05 (水)" in CP932: the date line the program writes.
QByteArray dateLine(const QDate &day);
// The 3rd and 6th characters of line (counted in CP932 characters as
// fromCp932 reads them) are "/". scrambled: line is in the scrambled form.
bool isDateLine(QByteArrayView line, bool scrambled = false);
// True when line is a date line of the written form whose weekday
// character is one of 日月火水木金土 raised by the offset: a date line
// the program wrote with the lock on.
bool hasScrambledWeekday(QByteArrayView line);
// Whether a file (as its lines) is scrambled, judged by what the program
// itself writes: its first date line of the written form (one with the
// date's own weekday first, else one with any weekday) with the weekday in
// plain or in scrambled form. A date line typed into a text with another
// character in the brackets ("26/03/20 (祝)"), or lines that merely start
// like a date ("12/34/56"), say nothing either way; a file without any
// counts as plain.
bool isScrambledFile(const QList<QByteArray> &lines);

// Raises (scramble) or lowers (unscramble) every double-byte character of
// one line by the offset. A pair whose change would alter its lead byte
// or produce a line end is left as it is, so that damaged bytes never
// break the lines or the character boundaries.
QByteArray scrambleLine(QByteArrayView line);
QByteArray unscrambleLine(QByteArrayView line);

// One entry of a month file, plain (unscrambled) bytes.
struct Entry
{
    QDate date; // year and month of the file, the day of the date line; invalid for "12/34/56"
    QByteArray dateLine; // the date line as stored
    QByteArray firstLine; // the line after it (taken even when it is a date line itself)
    QList<QByteArray> moreLines; // further lines up to the next date line
    // dateLine + firstLine + moreLines without separators, decoded: what a
    // search matches against.
    QString searchText() const;
    // The item of the month list and the search results: date line, a
    // blank, first line.
    QString listText() const;
};

// The month file of year/month as a whole.
struct MonthFile
{
    bool exists = false;
    bool scrambled = false;
    QList<QByteArray> lines; // as stored (scrambled when scrambled), without line ends
    // The file is there but was not read (unreadable, or larger than a
    // month of diary can be): why. exists is false then.
    QString error;
};
MonthFile readMonthFile(const QString &path);
MonthFile monthFileFromBytes(const QByteArray &bytes);

// The entries of a month file, in file order, unscrambled. year and month
// give the entries their full dates.
QList<Entry> readEntries(const MonthFile &file, int year, int month);
QList<Entry> readEntries(const QString &dataDir, int year, int month);

// One line of the month list: its text and the full date of its day.
struct ListItem
{
    QString text;
    QDate date;
};
// Items sorted by day (items of the same day, or without a valid day, by
// their text; those without a valid day last).
void sortItems(QList<ListItem> &items);
// The month list of year/month: one item per entry, sorted.
QList<ListItem> monthList(const QString &dataDir, int year, int month);

// A day as the diary panel loads it.
struct LoadedDay
{
    QDate day;
    // The text shown: the older per-day file first, then the entry's lines
    // (LF line ends). A date line typed with words behind it ("97/03/07
    // 会議") gives those words as the first line.
    QString text;
    // The month file ahead of the entry (lines with CR LF, in the file's
    // form) and behind it: views into month.
    QByteArrayView before() const { return QByteArrayView(month).first(beforeEnd); }
    QByteArrayView after() const { return QByteArrayView(month).sliced(afterStart); }
    // The month file as read (shared with the read buffer), or, where its
    // lines end otherwise than with CR LF, the part before the entry and
    // the part behind it so ended.
    QByteArray month;
    qsizetype beforeEnd = 0;
    qsizetype afterStart = 0;
    bool fileScrambled = false; // the form of before and after
    bool takenOver = false; // an older per-day file was read
    QString error; // the month file is there but could not be read: why
};

// Reads day from its month file (and its older per-day file).
LoadedDay loadDay(const QString &dataDir, const QDate &day);

// The month file's new contents for text as the day's text (an empty
// text removes the entry), scrambled when locked.
QByteArray dayContent(const LoadedDay &loaded, const QString &text, bool locked);

// Writes the day into its month file (creating DIARY and the file when
// needed). The month file is read again under its lock and only the day's
// entry is replaced, so that entries written since the day was loaded
// stay; loaded gives the day (and whether it was taken over). Returns
// false with a message when the file cannot be read or written; the old
// file is then unchanged. After a successful save of a day that
// was taken over, the older per-day file is deleted.
bool saveDay(const QString &dataDir, const LoadedDay &loaded, const QString &text, bool locked,
             QString *error = nullptr);

// Full year of a two-digit year in a diary date line: the hundred-year
// window that ends 20 years after currentYear.
int fullYear(int yy, int currentYear);

} // namespace kv::diary
