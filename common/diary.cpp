#include "common/diary.h"

#include "common/clock.h"
#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Where lines from to to (views into bytes) stand when each ends with CR
// LF in the file and they follow one another: [first, second) of bytes.
std::optional<std::pair<qsizetype, qsizetype>> crLfRange(QByteArrayView bytes, const QList<QByteArrayView> &lines,
                                                         qsizetype from, qsizetype to)
{
    qsizetype total = 0;
    for (qsizetype i = from; i < to; ++i)
        total += lines[i].size() + 2;
    const char *first = lines[from].data();
    const char *last = lines[to - 1].data() + lines[to - 1].size();
    const char *end = bytes.data() + bytes.size();
    if (last - first == total - 2 && end - last >= 2 && last[0] == '\r' && last[1] == '\n')
        return std::make_pair(qsizetype(first - bytes.data()), qsizetype(last + 2 - bytes.data()));
    return std::nullopt;
}

// Lines from to to (views into bytes), each followed by CR LF.
QByteArray joinCrLf(QByteArrayView bytes, const QList<QByteArrayView> &lines, qsizetype from, qsizetype to,
                    bool unscramble)
{
    if (from >= to)
        return QByteArray();
    if (!unscramble) {
        if (const auto range = crLfRange(bytes, lines, from, to))
            return bytes.sliced(range->first, range->second - range->first).toByteArray();
    }
    qsizetype total = 0;
    for (qsizetype i = from; i < to; ++i)
        total += lines[i].size() + 2;
    QByteArray out;
    out.reserve(total);
    for (qsizetype i = from; i < to; ++i) {
        if (unscramble)
            out.append(unscrambleLine(lines[i]));
        else
            out.append(lines[i].data(), lines[i].size());
        out.append("\r\n", 2);
    }
    return out;
}

// Converts a block of CR LF lines from one form to the other.
QByteArray convertBlock(QByteArrayView block, bool toScrambled)
{
    if (block.isEmpty())
        return QByteArray();
    QByteArray out;
    out.reserve(block.size());
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf("\r\n", start);
        if (end < 0)
            end = block.size();
        const QByteArrayView line(block.constData() + start, end - start);
        out.append(toScrambled ? scrambleLine(line) : unscrambleLine(line));
        if (end < block.size())
            out.append("\r\n", 2);
        start = end + 2;
    }
    return out;
}

// Where the first date line of a block of CR LF lines (scrambled or not)
// starts: the block's size when there is none.
qsizetype firstDateLineAt(QByteArrayView block, bool scrambled)
{
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf("\r\n", start);
        if (end < 0)
            end = block.size();
        if (isDateLine(block.sliced(start, end - start), scrambled))
            return start;
        start = end + 2;
    }
    return block.size();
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
    if (QFileInfo(dir).isDir())
        return true;
    return makePrivateDirectory(dir);
}

QString monthFileName(int year, int month)
{
    // Only two digits of the year are kept, so 1997 and 2097 share their file names.
    return QStringLiteral("KV") + QString::fromLatin1(twoDigits(year)) + QString::fromLatin1(twoDigits(month))
           + QStringLiteral(".TXT");
}

QString dayFileName(const QDate &day)
{
    return QStringLiteral("KV")
           + QString::fromLatin1(twoDigits(day.year()) + twoDigits(day.month()) + twoDigits(day.day()))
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

bool isDateLine(QByteArrayView line, bool scrambled)
{
    // A scrambled line is walked as the plain line it stands for: its
    // first bytes turned back (six characters are never more than twelve).
    std::array<char, 16> head{};
    if (scrambled) {
        const qsizetype m = std::min<qsizetype>(line.size(), qsizetype(head.size()));
        std::copy(line.begin(), line.begin() + m, head.begin());
        for (qsizetype i = 0; i + 1 < m; ++i) {
            if (!isCp932LeadByte(static_cast<unsigned char>(head[size_t(i)])))
                continue;
            const auto trail = static_cast<unsigned char>(head[size_t(i + 1)]);
            if (trail >= 0x40)
                head[size_t(i + 1)] = char(0x40 + ((trail - 0x40 - kDiaryTextOffset) % 0xC0 + 0xC0) % 0xC0);
            ++i;
        }
        line = QByteArrayView(head.data(), m);
    }
    // Walk the characters as the text reads: a lead byte and its trail are
    // one, and a lead byte without a trail byte after it is one "・" of its
    // own, as fromCp932 has it (a save writes it so: counted otherwise, a
    // line of a day's text could become a date line by being saved).
    qsizetype i = 0;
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
        const bool pair = isCp932LeadByte(b) && i + 1 < n && isCp932TrailByte(static_cast<unsigned char>(line[i + 1]));
        i += pair ? 2 : 1;
        ++ch;
    }
    return false;
}

namespace {

// The full year of yy as fullYear gives it for today's year. The time zone
// (which the local date reads) is asked only when it matters: for most yy
// the year before and after give the same full year as the UTC year.
int fullYearNow(int yy)
{
    if (!Clock::isFixed()) {
        const int utc = QDateTime::currentDateTimeUtc().date().year();
        const int y = fullYear(yy, utc);
        if (fullYear(yy, utc - 1) == y && fullYear(yy, utc + 1) == y)
            return y;
    }
    return fullYear(yy, Clock::today().year());
}

// What a line of the form the program writes as a date line ("97/03/05
// (水)", 13 bytes) says about the file's form.
enum class DateLineForm {
    None, // no line of the written form, or a character no writer puts there
    Plain, // a weekday character: written with the lock off
    Scrambled, // a weekday character raised by the offset: with the lock on
    PlainRight, // as Plain, and the weekday is the date's own
    ScrambledRight // as Scrambled, and the weekday is the date's own
};

DateLineForm dateLineForm(QByteArrayView line)
{
    // The written form: 8 characters of date, " (", one double-byte
    // character, ")".
    if (line.size() != 13)
        return DateLineForm::None;
    for (int i : {0, 1, 3, 4, 6, 7}) {
        if (!isDigit(line[i]))
            return DateLineForm::None;
    }
    if (line[2] != '/' || line[5] != '/' || line[8] != ' ' || line[9] != '(' || line[12] != ')')
        return DateLineForm::None;
    const auto lead = static_cast<unsigned char>(line[10]);
    if (!isCp932LeadByte(lead))
        return DateLineForm::None;
    const QByteArray plain = unscrambleLine(line.sliced(10, 2));
    const auto codeOf = [](QByteArrayView pair) {
        return static_cast<unsigned short>(static_cast<unsigned char>(pair[0]) << 8
                                           | static_cast<unsigned char>(pair[1]));
    };
    const int yy = (line[0] - '0') * 10 + (line[1] - '0');
    const QDate date(fullYearNow(yy), (line[3] - '0') * 10 + (line[4] - '0'), (line[6] - '0') * 10 + (line[7] - '0'));
    const unsigned short own = date.isValid() ? kWeekdayCodes[date.dayOfWeek() % 7] : 0;
    const auto isWeekday = [](unsigned short code) {
        return std::find(std::begin(kWeekdayCodes), std::end(kWeekdayCodes), code) != std::end(kWeekdayCodes);
    };
    const unsigned short stored = codeOf(line.sliced(10, 2));
    const unsigned short lowered = codeOf(plain);
    if (isWeekday(stored))
        return stored == own ? DateLineForm::PlainRight : DateLineForm::Plain;
    if (isWeekday(lowered))
        return lowered == own ? DateLineForm::ScrambledRight : DateLineForm::Scrambled;
    return DateLineForm::None;
}

} // namespace

bool hasScrambledWeekday(QByteArrayView line)
{
    const DateLineForm f = dateLineForm(line);
    return f == DateLineForm::Scrambled || f == DateLineForm::ScrambledRight;
}

namespace {

template<typename Lines> bool scrambledByDateLines(const Lines &lines)
{
    // Every entry begins with the date line the program wrote, in the form
    // of the whole file; a line typed into a text can look like one, with
    // any character in the brackets ("26/03/20 (祝)"), but it stands behind
    // the date line of its own entry. So the first date line of the written
    // form decides, one with the date's own weekday before one with another
    // weekday; characters that are no weekday in either form say nothing.
    DateLineForm firstAny = DateLineForm::None;
    for (const auto &l : lines) {
        const DateLineForm f = dateLineForm(QByteArrayView(l));
        if (f == DateLineForm::PlainRight)
            return false;
        if (f == DateLineForm::ScrambledRight)
            return true;
        if (firstAny == DateLineForm::None)
            firstAny = f;
    }
    return firstAny == DateLineForm::Scrambled;
}

} // namespace

bool isScrambledFile(const QList<QByteArray> &lines)
{
    return scrambledByDateLines(lines);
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

MonthFile monthFileFromBytes(const QByteArray &bytes)
{
    MonthFile f;
    f.exists = true;
    f.lines = splitLines(bytes);
    f.scrambled = isScrambledFile(f.lines);
    return f;
}

MonthFile readMonthFile(const QString &path)
{
    const FileRead read = readFile(path, kTextFileLimit);
    if (!read.ok()) {
        MonthFile f;
        f.error = read.error;
        return f;
    }
    return monthFileFromBytes(read.data);
}

QList<Entry> readEntries(const MonthFile &file, int year, int month)
{
    QList<Entry> entries;
    const QList<QByteArray> &lines = file.lines;
    const qsizetype n = lines.size();
    auto plain = [&](qsizetype i) { return file.scrambled ? unscrambleLine(lines[i]) : lines[i]; };
    qsizetype i = 0;
    while (i < n) {
        if (!isDateLine(lines[i], file.scrambled)) {
            ++i;
            continue;
        }
        Entry e;
        e.dateLine = plain(i);
        const QByteArray &dl = e.dateLine;
        if (dl.size() >= 8 && isDigit(dl[6]) && isDigit(dl[7]))
            e.date = QDate(year, month, (dl[6] - '0') * 10 + (dl[7] - '0'));
        ++i;
        if (i < n) {
            e.firstLine = plain(i);
            ++i;
        }
        while (i < n && !isDateLine(lines[i], file.scrambled)) {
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

namespace {

// A month file's bytes and its lines as views into them: what a day is
// loaded and saved from, without a copy of each line.
struct MonthLines
{
    bool exists = false;
    bool scrambled = false;
    QByteArray bytes;
    QList<QByteArrayView> lines;
};

MonthLines monthLines(const QByteArray &bytes)
{
    MonthLines f;
    f.exists = true;
    f.bytes = bytes;
    f.lines = splitLineViews(f.bytes);
    f.scrambled = scrambledByDateLines(f.lines);
    return f;
}

// The month ahead of line beforeTo and from line afterFrom on as the
// before- and after-text of d: the file's own bytes where they are CR LF
// lines, else the two parts so made.
void setParts(LoadedDay &d, const MonthLines &file, qsizetype beforeTo, qsizetype afterFrom)
{
    const QList<QByteArrayView> &lines = file.lines;
    const qsizetype n = lines.size();
    const qsizetype size = file.bytes.size();
    std::optional<std::pair<qsizetype, qsizetype>> before(std::make_pair(qsizetype(0), qsizetype(0)));
    if (beforeTo > 0)
        before = crLfRange(file.bytes, lines, 0, beforeTo);
    std::optional<std::pair<qsizetype, qsizetype>> after(std::make_pair(size, size));
    if (afterFrom < n)
        after = crLfRange(file.bytes, lines, afterFrom, n);
    if (before && before->first == 0 && after && after->second == size) {
        d.month = file.bytes;
        d.beforeEnd = before->second;
        d.afterStart = after->first;
        return;
    }
    d.month = joinCrLf(file.bytes, lines, 0, beforeTo, false);
    d.beforeEnd = d.afterStart = d.month.size();
    d.month.append(joinCrLf(file.bytes, lines, afterFrom, n, false));
}

// Splits a month file around day's entry: the before- and after-text of d
// and the entry's lines (plain) appended to text.
// The program's own date line (of any weekday) is written anew; the text
// of a date typed with words behind it becomes the first line of the day
// rather than being lost.
void appendWordsBehindDate(QByteArray &text, QByteArrayView dateLine, bool scrambled)
{
    const QByteArray found = scrambled ? unscrambleLine(dateLine) : dateLine.toByteArray();
    const bool ownForm = found.size() == 8 || (found.size() == 13 && found.mid(8, 2) == " (" && found.endsWith(')'));
    QByteArray rest = ownForm ? QByteArray() : found.mid(8);
    while (rest.startsWith(' '))
        rest.remove(0, 1);
    if (!rest.isEmpty()) {
        text.append(rest);
        text.append("\r\n", 2);
    }
}

void splitAround(LoadedDay &d, const MonthLines &file, QByteArray &text)
{
    if (!file.exists)
        return;
    d.fileScrambled = file.scrambled;
    const QList<QByteArrayView> &lines = file.lines;
    const qsizetype n = lines.size();
    const QByteArray key = dateKey(d.day);
    qsizetype at = -1;
    for (qsizetype i = 0; i < n; ++i) {
        // The key is plain ASCII, which the scrambled form leaves alone.
        if (lines[i].startsWith(key) && isDateLine(lines[i], file.scrambled)) {
            at = i;
            break;
        }
    }
    // The file's closing empty line belongs to no entry: the writer
    // adds it again, and it must not grow into the last day's text.
    const qsizetype body = (n > 0 && lines[n - 1].isEmpty()) ? n - 1 : n;
    if (at < 0) {
        setParts(d, file, body, n);
        return;
    }
    appendWordsBehindDate(text, lines[at], file.scrambled);
    qsizetype end = at + 1;
    while (end < n && !isDateLine(lines[end], file.scrambled))
        ++end;
    if (end > body && end > at + 1)
        end = body;
    text.append(joinCrLf(file.bytes, lines, at + 1, end, file.scrambled));
    setParts(d, file, at, end);
}

// True when every line of bytes ends with CR LF, the last one too: no CR
// or LF stands alone. Such a file (every file the program writes) is
// walked line by line without being split first. The same pass notes
// where the lines that begin with key (eight bytes) start, in file order.
bool endsEveryLineWithCrLf(QByteArrayView bytes, const char (&key)[8], QVarLengthArray<qsizetype, 4> &keyed)
{
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    if (n < 2 || p[n - 2] != '\r' || p[n - 1] != '\n')
        return false;
    const auto lineAt = [&](qsizetype start) {
        if (start + 8 <= n && std::memcmp(p + start, key, 8) == 0)
            keyed.append(start);
    };
    lineAt(0);
    qsizetype i = 0;
    bool crBefore = false; // the byte before i is a CR
#ifdef __SSE2__
    // 64 bytes a step: the LFs are exactly the bytes after the CRs.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    quint64 carry = 0;
    for (; i + 64 <= n; i += 64) {
        quint64 crs = 0;
        quint64 lfs = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * k));
            crs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << (16 * k);
            lfs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
        }
        if (((crs << 1) | carry) != lfs)
            return false;
        carry = crs >> 63;
        for (; lfs; lfs &= lfs - 1)
            lineAt(i + __builtin_ctzll(lfs) + 1);
    }
    crBefore = carry != 0;
#endif
    for (; i < n; ++i) {
        if ((p[i] == '\n') != crBefore)
            return false;
        crBefore = p[i] == '\r';
        if (p[i] == '\n')
            lineAt(i + 1);
    }
    return !crBefore;
}

// The lines of a text whose every line ends with CR LF, as views into it.
class CrLfLines
{
public:
    explicit CrLfLines(QByteArrayView bytes)
        : m_begin(bytes.data())
        , m_end(bytes.data() + bytes.size())
    { }
    class iterator
    {
    public:
        iterator(const char *at, const char *end)
            : m_at(at)
            , m_end(end)
            , m_lineEnd(at < end ? static_cast<const char *>(std::memchr(at, '\r', std::size_t(end - at))) : end)
        { }
        QByteArrayView operator*() const { return QByteArrayView(m_at, m_lineEnd - m_at); }
        iterator &operator++()
        {
            *this = iterator(m_lineEnd + 2, m_end);
            return *this;
        }
        bool operator!=(const iterator &other) const { return m_at != other.m_at; }
        const char *start() const { return m_at; }
        const char *lineEnd() const { return m_lineEnd; }

    private:
        const char *m_at;
        const char *m_end;
        const char *m_lineEnd;
    };
    iterator begin() const { return iterator(m_begin, m_end); }
    iterator end() const { return iterator(m_end, m_end); }
    iterator from(const char *at) const { return iterator(at, m_end); }

private:
    const char *m_begin;
    const char *m_end;
};

// splitAround for a month file whose every line ends with CR LF, walked
// in place: the same parts, the same text. False (and d untouched) for
// any other file, which splitAround takes.
bool splitAroundInPlace(LoadedDay &d, const QByteArray &bytes, QByteArray &text)
{
    const QByteArray dayKey = dateKey(d.day);
    if (dayKey.size() != 8)
        return false;
    char key[8];
    std::memcpy(key, dayKey.constData(), 8);
    QVarLengthArray<qsizetype, 4> keyed;
    if (!endsEveryLineWithCrLf(bytes, key, keyed))
        return false;
    const CrLfLines lines(bytes);
    const bool scrambled = scrambledByDateLines(lines);
    const char *const begin = bytes.constData();
    const qsizetype size = bytes.size();
    // The closing empty line (the file ends with an empty line) belongs to
    // no entry: where it starts.
    const bool closingEmpty = size == 2 || (size >= 4 && std::memcmp(begin + size - 4, "\r\n\r\n", 4) == 0);
    const qsizetype body = closingEmpty ? size - 2 : size;
    d.fileScrambled = scrambled;
    d.month = bytes;
    // The first line that begins with the day's key and is a date line
    // (the key is plain ASCII, which the scrambled form leaves alone).
    qsizetype at = -1;
    for (const qsizetype start : keyed) {
        if (isDateLine(*lines.from(begin + start), scrambled)) {
            at = start;
            break;
        }
    }
    const QByteArrayView all(bytes);
    if (at < 0) {
        d.beforeEnd = body;
        d.afterStart = size;
        return true;
    }
    auto line = lines.from(begin + at);
    appendWordsBehindDate(text, *line, scrambled);
    ++line;
    const qsizetype first = line.start() - begin;
    while (line != lines.end() && !isDateLine(*line, scrambled))
        ++line;
    qsizetype end = line.start() - begin;
    if (end > body && end > first)
        end = body;
    const QByteArrayView entry = all.sliced(first, end - first);
    if (scrambled)
        text.append(convertBlock(entry, false));
    else
        text.append(entry);
    d.beforeEnd = at;
    d.afterStart = end;
    return true;
}

} // namespace

LoadedDay loadDay(const QString &dataDir, const QDate &day)
{
    LoadedDay d;
    d.day = day;
    QByteArray text;

    // Both files of the day found in one reading of DIARY (of its own
    // spelling, else as it is found).
    const QStringList names = {dayFileName(day), monthFileName(day.year(), day.month())};
    std::optional<QList<FolderEntry>> found = findInFolder(joinPath(dataDir, QStringLiteral("DIARY")), names);
    if (!found)
        found = findInFolder(diaryDirectory(dataDir), names);
    const QString olderPath = found ? found->at(0).path : dayFilePath(dataDir, day);
    const QString monthPath = found ? found->at(1).path : monthFilePath(dataDir, day.year(), day.month());

    if (!found || found->at(0).exists) {
        if (const auto older = readWholeFile(olderPath)) {
            text = joinLinesCrLf(splitLines(*older));
            d.takenOver = true;
        }
    }

    const FileRead read = readFile(monthPath, kTextFileLimit);
    if (!read.ok())
        d.error = read.error;
    else if (!splitAroundInPlace(d, read.data, text))
        splitAround(d, monthLines(read.data), text);
    d.text = boxText(text);
    return d;
}

QByteArray dayContent(const LoadedDay &loaded, const QString &text, bool locked)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray body = toCp932(t);
    body.replace("\n", "\r\n");
    if (!body.endsWith("\r\n"))
        body.append("\r\n");

    // The form of a month is told by its entries' date lines: a month left
    // without one that reads as scrambled would read back as plain
    // although it was scrambled, so it is written plain, as what it then
    // is. A line of the written form does not always tell: a line typed
    // into a plain day with a raised weekday ("27/03/20 (\x8b\xe2)"),
    // scrambled, is raised once more and tells neither form.
    if (locked && text.isEmpty()) {
        const QByteArray rest = loaded.fileScrambled
                                    ? loaded.before().toByteArray() + loaded.after().toByteArray()
                                    : convertBlock(loaded.before(), true) + convertBlock(loaded.after(), true);
        if (!isScrambledFile(splitLines(rest)))
            locked = false;
    }
    const bool convert = locked != loaded.fileScrambled;
    const QByteArray converted[2] = {convert ? convertBlock(loaded.before(), locked) : QByteArray(),
                                     convert ? convertBlock(loaded.after(), locked) : QByteArray()};
    const QByteArrayView before = convert ? QByteArrayView(converted[0]) : loaded.before();
    const QByteArrayView after = convert ? QByteArrayView(converted[1]) : loaded.after();

    // The other way round: a plain month whose entry removed was the date
    // line that told its form would read back as scrambled when a line
    // typed into another day has the written form with a raised weekday
    // (and every other day would then be read, and saved, shifted). The
    // day's date line stays there, with no text, and keeps the form.
    const bool keepDateLine
        = !locked && text.isEmpty() && isScrambledFile(splitLines(before.toByteArray() + after.toByteArray()));

    QByteArray entry;
    if (!text.isEmpty() || keepDateLine) {
        entry = dateLine(loaded.day);
        entry.append("\r\n", 2);
        if (!text.isEmpty())
            entry.append(body);
        if (locked)
            entry = convertBlock(entry, true);
    }
    // The day's date line tells the form only when no line ahead of it
    // (another day's date line with a weekday of its own date, raised or
    // lowered) has told the other one first: then the entry goes ahead of
    // the month's first entry, behind the lines that belong to none.
    QByteArray content;
    content.reserve(before.size() + after.size() + entry.size() + 32);
    content.append(before);
    content.append(after);
    if (!entry.isEmpty() && isScrambledFile(splitLines(before.toByteArray() + entry + after.toByteArray())) != locked)
        content.insert(firstDateLineAt(content, locked), entry);
    else
        content.insert(before.size(), entry);
    // The closing empty line is written anew: the one the month had (the
    // end of what follows the entry) goes. The blank lines that end a
    // day's text, this day's or another's, and those ahead of the first
    // entry are no closing line: they stay, and the month starts as it did
    // when something stands ahead of the entry.
    if (after == "\r\n" || after.endsWith("\r\n\r\n"))
        content.chop(2);
    if (content.startsWith("\r\n") && before.isEmpty())
        content.remove(0, 2);
    content.append("\r\n", 2);
    return content;
}

bool saveDay(const QString &dataDir, const LoadedDay &loaded, const QString &text, bool locked, QString *error)
{
    if (!ensureDiaryDirectory(dataDir)) {
        setError(error, QStringLiteral("フォルダ %1 を作成できません").arg(diaryDirectory(dataDir)));
        return false;
    }
    const QString path = monthFilePath(dataDir, loaded.day.year(), loaded.day.month());
    // The month as it is now, not as it was when the day was opened: an
    // entry another copy of the data (a sync, an editor) wrote since stays.
    // Only this day's entry is replaced; a month that cannot be read is
    // not written.
    const bool ok = rewriteFile(
        path,
        [&](const QByteArray &now) -> std::optional<QByteArray> {
            LoadedDay fresh;
            fresh.day = loaded.day;
            QByteArray unused;
            splitAround(fresh, monthLines(now), unused);
            return dayContent(fresh, text, locked);
        },
        error);
    if (!ok)
        return false;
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
