/*
 * Reads and rewrites the monthly diary files as lists of raw CP932 lines. loadDay cuts a month
 * file into the lines before a day's entry, its decoded text and the lines after it; saveDay has
 * dayContent join the three again around the edited text and writes the result under a lock. The
 * LoadedDay given to saveDay must therefore come from loadDay for the same data directory.
 * readEntries, sortItems and monthList serve the views that only read. The scrambled form changes
 * trail bytes alone, so date lines are found without unscrambling first.
 */
#include "common/diary.h"

#include "common/directories.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kv::diary {

namespace {

// 日 月 火 水 木 金 土 in CP932, Sunday first.
constexpr unsigned short kWeekdayCodes[7] = {0x93FA, 0x8C8E, 0x89CE, 0x9085, 0x96D8, 0x8BE0, 0x9379};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The last two digits of n as ASCII: 1997 gives 97, 5 gives 05. A negative n is lifted back into
// 0..99, so -3 gives 97 and both characters stay digits.
QByteArray twoDigits(int n)
{
    n %= 100;
    if (n < 0)
        n += 100;
    QByteArray b(2, '0');
    b[0] = char('0' + n / 10);
    b[1] = char('0' + n % 10);
    return b;
}

// Shifts every double-byte pair of line by delta. Valid text (trail bytes
// 0x40..0xFC, shifted by a few) never leaves the trail range 0x40..0xFF, so
// the shift is the 16-bit addition of the format; damaged trails wrap
// around inside that range, which keeps the lead bytes, never makes a line
// end and turns back exactly.
QByteArray shiftLine(QByteArrayView line, int delta)
{
    QByteArray out(line.data(), line.size());
    const qsizetype n = out.size();
    char *p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const auto lead = static_cast<unsigned char>(p[i]);
        // A lead byte at the very end of the line has no trail to shift and is kept.
        if (!isCp932LeadByte(lead) || i + 1 >= n)
            continue;
        const auto trail = static_cast<unsigned char>(p[i + 1]);
        // With the offset 2, a trail of 0xFF goes to (0xBF + 2) % 0xC0 = 1, that is 0x41, and with
        // -2 back to 0xFF. The added 0xC0 is needed because % keeps the minus sign in C++. A trail
        // below 0x40 stays as it is.
        if (trail >= 0x40)
            p[i + 1] = char(0x40 + ((trail - 0x40 + delta) % 0xC0 + 0xC0) % 0xC0);
        // Steps over the trail, which could otherwise be taken for a lead byte itself.
        ++i;
    }
    return out;
}

// Takes the lines from up to, but not including, to. The last one gets its CR LF too, so blocks
// can be put one behind the other without a separator. Shifting keeps a line's length, which makes
// the reserved total exact.
QByteArray joinCrLf(const QList<QByteArray> &lines, qsizetype from, qsizetype to, bool unscramble)
{
    qsizetype total = 0;
    for (qsizetype i = from; i < to; ++i)
        total += lines[i].size() + 2;
    QByteArray out;
    out.reserve(total);
    for (qsizetype i = from; i < to; ++i) {
        out.append(unscramble ? unscrambleLine(lines[i]) : lines[i]);
        out.append("\r\n", 2);
    }
    return out;
}

// Converts a block of CR LF lines from one form to the other.
QByteArray convertBlock(const QByteArray &block, bool toScrambled)
{
    if (block.isEmpty())
        return block;
    QByteArray out;
    out.reserve(block.size());
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf("\r\n", start);
        if (end < 0)
            end = block.size();
        const QByteArrayView line(block.constData() + start, end - start);
        out.append(toScrambled ? scrambleLine(line) : unscrambleLine(line));
        // A last piece without CR LF is converted too but gets no line end, so the block keeps its
        // size.
        if (end < block.size())
            out.append("\r\n", 2);
        start = end + 2;
    }
    return out;
}

QString boxText(const QByteArray &crlfBytes)
{
    QString t = fromCp932(crlfBytes);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

} // namespace

QString diaryDirectory(const QString &dataDir)
{
    return resolveFileName(dataDir, QStringLiteral("DIARY"));
}

bool ensureDiaryDirectory(const QString &dataDir)
{
    const QString dir = diaryDirectory(dataDir);
    // resolveFileName has already settled on an existing folder of another letter case, so mkpath
    // does not add a second one beside it.
    if (QFileInfo(dir).isDir())
        return true;
    return QDir().mkpath(dir);
}

QString monthFileName(int year, int month)
{
    // Only two digits of the year are kept, so 1997 and 2097 share their file names.
    return QStringLiteral("KV") + QString::fromLatin1(twoDigits(year)) + QString::fromLatin1(twoDigits(month))
           + QStringLiteral(".TXT");
}

QString dayFileName(const QDate &day)
{
    return QStringLiteral("KV") + QString::fromLatin1(twoDigits(day.year()) + twoDigits(day.month()) + twoDigits(day.day()))
           + QStringLiteral(".txt");
}

QString monthFilePath(const QString &dataDir, int year, int month)
{
    return resolveFileName(diaryDirectory(dataDir), monthFileName(year, month));
}

QString dayFilePath(const QString &dataDir, const QDate &day)
{
    return resolveFileName(diaryDirectory(dataDir), dayFileName(day));
}

QByteArray dateKey(const QDate &day)
{
    return twoDigits(day.year()) + '/' + twoDigits(day.month()) + '/' + twoDigits(day.day());
}

QByteArray dateLine(const QDate &day)
{
    // Qt counts Monday as 1 and Sunday as 7; % 7 turns Sunday into index 0. 1997-03-05 is a
    // Wednesday, 3, and takes 0x9085, written high byte first as CP932 stores it.
    const unsigned short w = kWeekdayCodes[day.dayOfWeek() % 7];
    QByteArray line = dateKey(day) + " (";
    line.append(char(w >> 8));
    line.append(char(w & 0xFF));
    line.append(')');
    return line;
}

bool isDateLine(QByteArrayView line)
{
    // Walk the characters: a lead byte and its trail are one.
    qsizetype i = 0;
    // ch counts characters, i bytes. In "97/03/05" the slashes stand at ch 2 and 5, and the second
    // one ends the walk with true; a line that runs out earlier is no date line. Digits are not
    // asked for. Scrambling moves no character boundary, so a stored line gives the same answer in
    // either form.
    int ch = 0;
    const qsizetype n = line.size();
    while (i < n && ch <= 5) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (ch == 2 || ch == 5) {
            if (b != '/')
                return false;
            if (ch == 5)
                return true;
        }
        i += (isCp932LeadByte(b) && i + 1 < n) ? 2 : 1;
        ++ch;
    }
    return false;
}

bool hasScrambledWeekday(QByteArrayView line)
{
    // The written form: 8 characters of date, " (", one double-byte
    // character, ")".
    if (line.size() != 13)
        return false;
    for (int i : {0, 1, 3, 4, 6, 7}) {
        if (!isDigit(line[i]))
            return false;
    }
    if (line[2] != '/' || line[5] != '/' || line[8] != ' ' || line[9] != '(' || line[12] != ')')
        return false;
    const auto lead = static_cast<unsigned char>(line[10]);
    if (!isCp932LeadByte(lead))
        return false;
    // 水 is 0x9085 in a plain file and 0x9087 in a scrambled one. None of the seven codes raised by
    // 2 equals another of them, so a scrambled weekday cannot pass for a plain one; a different
    // offset would have to keep that.
    const unsigned short code = static_cast<unsigned short>(lead << 8 | static_cast<unsigned char>(line[11]));
    return std::find(std::begin(kWeekdayCodes), std::end(kWeekdayCodes), code) == std::end(kWeekdayCodes);
}

bool isScrambledFile(const QList<QByteArray> &lines)
{
    // One such line decides for the whole file, which is why dayContent writes a file in one form
    // throughout.
    for (const QByteArray &l : lines) {
        if (hasScrambledWeekday(l))
            return true;
    }
    return false;
}

QByteArray scrambleLine(QByteArrayView line)
{
    return shiftLine(line, kDiaryTextOffset);
}

QByteArray unscrambleLine(QByteArrayView line)
{
    return shiftLine(line, -kDiaryTextOffset);
}

QString Entry::searchText() const
{
    QByteArray all = dateLine + firstLine;
    for (const QByteArray &l : moreLines)
        all.append(l);
    return fromCp932(all);
}

QString Entry::listText() const
{
    return fromCp932(dateLine) + QLatin1Char(' ') + fromCp932(firstLine);
}

MonthFile readMonthFile(const QString &path)
{
    MonthFile f;
    const std::optional<QByteArray> bytes = readWholeFile(path);
    // A file that cannot be read leaves exists false and has no lines, so it looks like a month
    // without entries.
    if (!bytes)
        return f;
    f.exists = true;
    f.lines = splitLines(*bytes);
    f.scrambled = isScrambledFile(f.lines);
    return f;
}

QList<Entry> readEntries(const MonthFile &file, int year, int month)
{
    QList<Entry> entries;
    const QList<QByteArray> &lines = file.lines;
    const qsizetype n = lines.size();
    auto plain = [&](qsizetype i) { return file.scrambled ? unscrambleLine(lines[i]) : lines[i]; };
    qsizetype i = 0;
    while (i < n) {
        // Lines ahead of the first date line belong to no entry and are passed over.
        if (!isDateLine(lines[i])) {
            ++i;
            continue;
        }
        Entry e;
        e.dateLine = plain(i);
        const QByteArray &dl = e.dateLine;
        // The day comes from bytes 6 and 7, "05" giving 0 * 10 + 5, while year and month are the
        // caller's. A day such as 56 makes the QDate invalid, and the entry stays in the list
        // undated. The size check covers date lines that end early, such as "97/03/".
        if (dl.size() >= 8 && isDigit(dl[6]) && isDigit(dl[7]))
            e.date = QDate(year, month, (dl[6] - '0') * 10 + (dl[7] - '0'));
        ++i;
        if (i < n) {
            e.firstLine = plain(i);
            ++i;
        }
        while (i < n && !isDateLine(lines[i])) {
            e.moreLines.append(plain(i));
            ++i;
        }
        entries.append(std::move(e));
    }
    return entries;
}

QList<Entry> readEntries(const QString &dataDir, int year, int month)
{
    return readEntries(readMonthFile(monthFilePath(dataDir, year, month)), year, month);
}

void sortItems(QList<ListItem> &items)
{
    // Comparing validity first puts undated items last; an invalid QDate would otherwise sort
    // ahead of the real days.
    std::stable_sort(items.begin(), items.end(), [](const ListItem &a, const ListItem &b) {
        if (a.date.isValid() != b.date.isValid())
            return a.date.isValid();
        if (a.date != b.date)
            return a.date < b.date;
        return a.text < b.text;
    });
}

QList<ListItem> monthList(const QString &dataDir, int year, int month)
{
    QList<ListItem> items;
    const QList<Entry> entries = readEntries(dataDir, year, month);
    items.reserve(entries.size());
    for (const Entry &e : entries)
        items.append({e.listText(), e.date});
    sortItems(items);
    return items;
}

LoadedDay loadDay(const QString &dataDir, const QDate &day)
{
    LoadedDay d;
    d.day = day;
    QByteArray text;

    // The per-day text goes in ahead of the month file's. takenOver tells saveDay to delete the
    // file once its text is saved; left in place, it would be added again at the next load.
    if (const auto older = readWholeFile(dayFilePath(dataDir, day))) {
        text = joinLinesCrLf(splitLines(*older));
        d.takenOver = true;
    }

    const MonthFile file = readMonthFile(monthFilePath(dataDir, day.year(), day.month()));
    if (file.exists) {
        d.fileScrambled = file.scrambled;
        const QList<QByteArray> &lines = file.lines;
        const qsizetype n = lines.size();
        const QByteArray key = dateKey(day);
        qsizetype at = -1;
        // The first entry with the key is taken; a second one for the same day stays in after as
        // it is.
        for (qsizetype i = 0; i < n; ++i) {
            // The key is plain ASCII, which the scrambled form leaves alone.
            if (lines[i].startsWith(key) && isDateLine(lines[i])) {
                at = i;
                break;
            }
        }
        // The file's closing empty line belongs to no entry: the writer
        // adds it again, and it must not grow into the last day's text.
        const qsizetype body = (n > 0 && lines[n - 1].isEmpty()) ? n - 1 : n;
        if (at < 0) {
            // No entry yet: the whole file goes into before and after stays empty, so dayContent
            // adds the new day at the end.
            d.before = joinCrLf(lines, 0, body, false);
        } else {
            d.before = joinCrLf(lines, 0, at, false);
            // Only a copy of the date line is unscrambled; before and after keep the stored form,
            // as dayContent expects.
            const QByteArray found = file.scrambled ? unscrambleLine(lines[at]) : lines[at];
            // The program's own date line (of any weekday) is written anew;
            // the text of a date typed with words behind it becomes the
            // first line of the day rather than being lost.
            const bool ownForm = found.size() == 8 || (found.size() == 13 && found.mid(8, 2) == " (" && found.endsWith(')'));
            if (!ownForm) {
                // The eight bytes of the key are ASCII, so the cut splits no character: " 会議" is
                // left here, and "会議" once the blanks are gone.
                QByteArray rest = found.mid(8);
                while (rest.startsWith(' '))
                    rest.remove(0, 1);
                text.append(rest);
                text.append("\r\n", 2);
            }
            qsizetype end = at + 1;
            while (end < n && !isDateLine(lines[end]))
                ++end;
            // For the last entry the search above runs on to n. With three lines, a date line, "a"
            // and an empty one, n is 3 and body 2, so end goes from 3 back to 2: the text is "a"
            // alone and the empty line moves to after.
            if (end > body && end > at + 1)
                end = body;
            text.append(joinCrLf(lines, at + 1, end, file.scrambled));
            d.after = joinCrLf(lines, end, n, false);
        }
    }
    d.text = boxText(text);
    return d;
}

QByteArray dayContent(const LoadedDay &loaded, const QString &text, bool locked)
{
    QString t = text;
    // CR LF goes first; replacing single CRs before it would turn each CR LF into two line ends.
    // With LF alone left, the later step to CR LF cannot double a CR.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray body = toCp932(t);
    body.replace("\n", "\r\n");
    if (!body.endsWith("\r\n"))
        body.append("\r\n");

    // before and after are in the file's form, the new entry is built plain. A block already in
    // the wanted form must not be shifted again: it would be raised by 4 and still be 2 too high
    // after reading.
    const bool convert = locked != loaded.fileScrambled;
    const QByteArray before = convert ? convertBlock(loaded.before, locked) : loaded.before;
    const QByteArray after = convert ? convertBlock(loaded.after, locked) : loaded.after;

    QByteArray content;
    content.reserve(before.size() + after.size() + body.size() + 32);
    content.append(before);
    // The text as passed decides, not body, which is never empty because of the line end added
    // above.
    if (!text.isEmpty()) {
        QByteArray entry = dateLine(loaded.day);
        entry.append("\r\n", 2);
        entry.append(body);
        // The date line is scrambled along with the text; its shifted weekday is the mark by which
        // isScrambledFile knows the form at the next reading.
        content.append(locked ? convertBlock(entry, true) : entry);
    }
    content.append(after);
    // Takes away one closing empty line, whether from after or from the text, because one is added
    // again below. When the only entry is removed, content is just the CR LF of after: the check
    // at the front drops it, and the file ends up as a single CR LF.
    if (content.endsWith("\r\n\r\n"))
        content.chop(2);
    if (content.startsWith("\r\n"))
        content.remove(0, 2);
    content.append("\r\n", 2);
    return content;
}

bool saveDay(const QString &dataDir, const LoadedDay &loaded, const QString &text, bool locked, QString *error)
{
    if (!ensureDiaryDirectory(dataDir)) {
        if (error)
            *error = QStringLiteral("フォルダ %1 を作成できません").arg(diaryDirectory(dataDir));
        return false;
    }
    const QString path = monthFilePath(dataDir, loaded.day.year(), loaded.day.month());
    const QByteArray content = dayContent(loaded, text, locked);
    {
        // The inner block limits the lock to the writing of the month file.
        FileLock lock(path);
        if (!lock.isLocked()) {
            if (error)
                *error = lock.errorString();
            return false;
        }
        if (!writeFileAtomic(path, content, error))
            return false;
    }
    // Comes after the successful write, since until then the per-day file may be the one place on
    // disk that holds its text.
    if (loaded.takenOver)
        QFile::remove(dayFilePath(dataDir, loaded.day));
    return true;
}

int fullYear(int yy, int currentYear)
{
    if (yy < 0 || yy > 99)
        return yy;
    const int last = currentYear + 20;
    // For currentYear 2024 the window is 1945..2044: 97 gives 2044 - 1947 % 100 = 1997, 44 gives
    // 2044 and 45 gives 1945. The added 100 and second % keep the distance in 0..99 even if last
    // is smaller than yy.
    int y = last - ((last - yy) % 100 + 100) % 100;
    return y;
}

} // namespace kv::diary
