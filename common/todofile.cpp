#include "common/todofile.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/filelock.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kv {

namespace {

constexpr QByteArrayView kCrLf("\r\n", 2);

// Calls f(line) for every line of bytes (CR LF, a lone LF or a lone CR
// ends a line, as splitLines does), without copying.
template<typename F> void forEachLine(QByteArrayView bytes, F &&f)
{
    // CR LF, a lone LF and a lone CR each end a line, as splitLines reads.
    const char *const base = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    const auto lineEndAt = [&](qsizetype i) {
        // i holds CR or LF; returns false to stop, and moves start on.
        if (!f(QByteArrayView(base + start, i - start)))
            return false;
        if (base[i] == '\r' && i + 1 < n && base[i + 1] == '\n')
            ++i;
        start = i + 1;
        return true;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        while (mask) {
            const qsizetype at = i + __builtin_ctz(mask);
            mask &= mask - 1;
            if (at < start) // the LF of a CR LF already taken
                continue;
            if (!lineEndAt(at))
                return;
        }
    }
#endif
    for (; i < n; ++i) {
        if ((base[i] == '\r' || base[i] == '\n') && i >= start) {
            if (!lineEndAt(i))
                return;
        }
    }
    if (start < n)
        f(QByteArrayView(base + start, n - start));
}

int twoDigits(QByteArrayView line, qsizetype at)
{
    if (line.size() < at + 2)
        return -1;
    const char a = line[at];
    const char b = line[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

bool endsWithTwoLineEnds(QByteArrayView text)
{
    return text.endsWith(QByteArrayView("\r\n\r\n", 4));
}

QByteArray withoutOneExtraLineEnd(QByteArray text)
{
    if (endsWithTwoLineEnds(text))
        text.chop(2);
    return text;
}

// Text of a box (LF, CR LF, lone CR or the paragraph separators of a
// selection) with CR LF line ends, encoded.
QByteArray crLfBytes(QStringView text)
{
    QString s;
    s.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            s += QLatin1StringView("\r\n");
        } else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            s += QLatin1StringView("\r\n");
        } else {
            s += c;
        }
    }
    return toCp932(s);
}

// Runs the read-change-write of TODO.TXT. Every writer of the file goes
// through here. Another writer (the other copy's editor, a "> TODO") waits
// until this one has read, changed and replaced the file, and then reads
// the new file: no entry of either is lost. A file that cannot be read is
// never replaced by the one entry.
template<typename Change> bool rewriteTodoFile(const QString &path, Change &&change, QString *error)
{
    return rewriteFile(
        path, [&](const QByteArray &now) { return std::optional<QByteArray>(change(now)); }, error);
}

} // namespace

QString TodoFilePath(const QString &dataDir)
{
    return resolveFileName(dataDir, kTodoFileName);
}

int TodoFullYear(int yy, int currentYear)
{
    if (yy < 0 || yy > 99)
        return yy;
    const int last = TodoLastYear(currentYear);
    int y = last - ((last % 100 - yy + 100) % 100);
    return y;
}

bool isTodoHeaderLine(QByteArrayView line)
{
    if (line.size() < 6)
        return false;
    // Most lines decide on their first bytes: digits (or any single-byte
    // characters) with the slashes in place, or no slash where one must be.
    const auto *u = reinterpret_cast<const unsigned char *>(line.data());
    if (!isCp932LeadByte(u[0]) && !isCp932LeadByte(u[1])) {
        if (u[2] != '/')
            return false;
        if (!isCp932LeadByte(u[3]) && !isCp932LeadByte(u[4]))
            return u[5] == '/';
    }
    // Walk the first six characters; a lead byte and its trail are one.
    const auto *b = reinterpret_cast<const unsigned char *>(line.data());
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (int ch = 1; ch <= 6; ++ch) {
        if (i >= n)
            return false;
        const unsigned char c = b[i];
        if (ch == 3 || ch == 6) {
            if (c != '/')
                return false;
            ++i;
            continue;
        }
        i += (isCp932LeadByte(c) && i + 1 < n) ? 2 : 1;
    }
    return true;
}

QDate todoHeaderDate(QByteArrayView line, int currentYear)
{
    const int yy = twoDigits(line, 0);
    const int mm = twoDigits(line, 3);
    const int dd = twoDigits(line, 6);
    if (yy < 0 || mm < 0 || dd < 0)
        return {};
    const int year = TodoFullYear(yy, currentYear);
    if (QDate::isValid(year, mm, dd))
        return QDate(year, mm, dd);
    return countedOnDate(year, mm, dd);
}

QByteArray todoHeaderPrefix(const QDate &date)
{
    char buf[10];
    const int yy = ((date.year() % 100) + 100) % 100;
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d ", yy, date.month(), date.day());
    return QByteArray(buf, 9);
}

TodoUrgency todoUrgency(const QDate &date, const QDate &today)
{
    if (!date.isValid() || !today.isValid())
        return TodoUrgency::Later;
    const qint64 d = today.daysTo(date);
    if (d < 0)
        return TodoUrgency::Overdue;
    if (d == 0)
        return TodoUrgency::Today;
    if (d == 1)
        return TodoUrgency::Tomorrow;
    if (d <= 3)
        return TodoUrgency::Soon;
    if (d <= 6)
        return TodoUrgency::ThisWeek;
    return TodoUrgency::Later;
}

namespace {

// A header's date as a number that sorts as the date does: yyyymmdd for a
// real day, the counted-on day's for one out of range, after every date
// for a header without digits.
struct YearWindow
{
    explicit YearWindow(int currentYear)
    {
        for (int yy = 0; yy < 100; ++yy)
            full[yy] = TodoFullYear(yy, currentYear);
    }
    int full[100];
};

qint64 headerSortKey(QByteArrayView line, const YearWindow &window)
{
    const int yy = twoDigits(line, 0);
    const int mm = twoDigits(line, 3);
    const int dd = twoDigits(line, 6);
    if (yy < 0 || mm < 0 || dd < 0)
        return std::numeric_limits<qint64>::max();
    const int year = window.full[yy];
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mm >= 1 && mm <= 12 && dd >= 1 && (dd <= kDays[mm - 1] || (mm == 2 && dd == 29 && QDate::isLeapYear(year))))
        return qint64(year) * 10000 + mm * 100 + dd;
    const QDate d = QDate::isValid(year, mm, dd) ? QDate(year, mm, dd) : countedOnDate(year, mm, dd);
    return qint64(d.year()) * 10000 + d.month() * 100 + d.day();
}

} // namespace

namespace {

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The line of bytes that starts at s, up to its end.
QByteArrayView lineFrom(QByteArrayView bytes, qsizetype s)
{
    qsizetype e = s;
    while (e < bytes.size() && !isLineEnd(bytes[e]))
        ++e;
    return bytes.sliced(s, e - s);
}

// Calls f(start, head) for every header line of bytes, in file order:
// start is where the line begins, head its first (up to) 12 bytes, enough
// for its date; lineFrom gives the whole line. The other lines are never
// walked: a header's third character is a "/" two to four bytes after its
// line's start, so only the slashes of the file are looked at, found 16
// bytes a step.
template<typename F> void forEachHeaderLine(QByteArrayView bytes, F &&f)
{
    const char *const base = bytes.data();
    const qsizetype n = bytes.size();
    const auto digit = [base](qsizetype i) { return unsigned(base[i] - '0') <= 9u; };
    qsizetype skipUntil = 0; // the second slash of a header just taken
    const auto atSlash = [&](qsizetype p) {
        if (p < skipUntil)
            return;
        // The usual header, "yy/mm/dd" at a line's start, decided at once.
        if (p >= 2 && p + 6 <= n && (p == 2 || isLineEnd(base[p - 3])) && digit(p - 2) && digit(p - 1) && digit(p + 1)
            && digit(p + 2) && base[p + 3] == '/' && digit(p + 4) && digit(p + 5)) {
            skipUntil = p + 4;
            f(p - 2, QByteArrayView(base + p - 2, 8));
            return;
        }
        for (qsizetype back = 2; back <= 4; ++back) {
            const qsizetype s = p - back;
            if (s < 0)
                break;
            if (s > 0 && !isLineEnd(base[s - 1]))
                continue;
            qsizetype e = s;
            const qsizetype limit = std::min(n, s + 12);
            while (e < limit && !isLineEnd(base[e]))
                ++e;
            if (e <= p) // the slash is on a later line
                continue;
            const QByteArrayView head(base + s, e - s);
            if (isTodoHeaderLine(head)) {
                // The line is taken: a later slash of it ("12//5/") must
                // not list the same entry again.
                skipUntil = e;
                f(s, head);
                return;
            }
        }
    };
    qsizetype i = 0;
#ifdef __SSE2__
    // 64 bytes a step: one mask of their slashes, walked bit by bit (a
    // header's two slashes are most often in the same step).
    const __m128i slash = _mm_set1_epi8('/');
    const auto slashes = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at));
        return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, slash))));
    };
    for (; i + 64 <= n; i += 64) {
        quint64 mask = slashes(i) | slashes(i + 16) << 16 | slashes(i + 32) << 32 | slashes(i + 48) << 48;
        while (mask) {
            atSlash(i + __builtin_ctzll(mask));
            mask &= mask - 1;
            // The slashes of a header just taken are not looked at again.
            const qsizetype taken = skipUntil - i;
            if (taken >= 64)
                mask = 0;
            else if (taken > 0)
                mask &= ~quint64(0) << taken;
        }
    }
    for (; i + 16 <= n; i += 16) {
        unsigned mask = unsigned(slashes(i));
        while (mask) {
            atSlash(i + __builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (base[i] == '/')
            atSlash(i);
    }
}

} // namespace

QList<TodoListLine> TodoListFromBytes(QByteArrayView file, const QDate &today, int limit)
{
    struct Header
    {
        qint64 key;
        QByteArrayView line;
        bool operator<(const Header &o) const { return key != o.key ? key < o.key : line < o.line; }
    };
    const std::size_t keep = std::size_t(std::max(limit, 0));
    // The earliest `keep` headers so far, as a max-heap: most headers of a
    // long file are later than all of them and cost one comparison.
    std::vector<Header> heap;
    heap.reserve(keep + 1);
    const YearWindow window(today.year());
    forEachHeaderLine(file, [&](qsizetype start, QByteArrayView head) {
        if (keep == 0)
            return;
        const qint64 key = headerSortKey(head, window);
        // Later than every header kept: its line is never looked at.
        if (heap.size() == keep && key > heap.front().key)
            return;
        const Header h{key, lineFrom(file, start)};
        if (heap.size() == keep) {
            if (!(h < heap.front()))
                return;
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = h;
        } else {
            heap.push_back(h);
        }
        std::push_heap(heap.begin(), heap.end());
    });
    std::sort_heap(heap.begin(), heap.end());

    QList<TodoListLine> out;
    out.reserve(qsizetype(heap.size()));
    for (const Header &h : heap) {
        TodoListLine l;
        l.caption = fromCp932(h.line);
        if (h.key != std::numeric_limits<qint64>::max())
            l.date = QDate(int(h.key / 10000), int(h.key / 100 % 100), int(h.key % 100));
        l.urgency = todoUrgency(l.date, today);
        out.append(l);
    }
    return out;
}

QList<TodoListLine> ReadTodoList(const QString &path, const QDate &today, int limit, QString *error)
{
    const FileRead file = readFile(path, kTextFileLimit);
    if (!file.usable())
        setError(error, file.error);
    return TodoListFromBytes(file.data, today, limit);
}

FileRead ReadTodoFile(const QString &path)
{
    return readFile(path, kTextFileLimit);
}

std::optional<TodoEntry> FindTodoEntry(QByteArrayView file, QStringView caption, int currentYear)
{
    std::optional<TodoEntry> found;
    bool inEntry = false;
    QString memo;
    QByteArray memoBytes;
    forEachLine(file, [&](QByteArrayView line) {
        const bool header = isTodoHeaderLine(line);
        if (inEntry) {
            if (header)
                return false;
            memoBytes += line;
            memoBytes += kCrLf;
            return true;
        }
        // The caption is the header as the list showed it: decoded. (Bytes
        // that are no CP932 do not come back by encoding the caption.)
        if (header && fromCp932(line) == caption) {
            TodoEntry e;
            e.header = line.toByteArray();
            e.date = todoHeaderDate(line, currentYear);
            QString title = fromCp932(line).mid(9);
            if (title.endsWith(QLatin1StringView("...")))
                title.chop(3);
            e.title = title;
            found = e;
            inEntry = true;
        }
        return true;
    });
    if (found)
        found->memo = fromCp932(memoBytes);
    return found;
}

QByteArray TodoRestText(QByteArrayView file, QByteArrayView header)
{
    QByteArray out;
    out.reserve(file.size() + 2);
    bool skipping = false;
    bool removed = false;
    forEachLine(file, [&](QByteArrayView line) {
        const bool isHeader = isTodoHeaderLine(line);
        if (skipping) {
            if (!isHeader)
                return true;
            skipping = false;
        }
        if (!removed && isHeader && !header.isEmpty() && line == header) {
            skipping = true;
            removed = true;
            return true;
        }
        out += line;
        out += kCrLf;
        return true;
    });
    return out;
}

QString TodoStoredTitle(QStringView title, QStringView memo)
{
    if (isBlankText(memo))
        return title.toString();
    return title + QLatin1StringView("...");
}

QByteArray TodoEntryText(const QDate &date, QStringView storedTitle, QStringView memo)
{
    QByteArray e = todoHeaderPrefix(date);
    e += crLfBytes(storedTitle);
    e += kCrLf;
    e += crLfBytes(memo);
    e += kCrLf;
    return withoutOneExtraLineEnd(std::move(e));
}

QByteArray TodoFileText(QByteArray text)
{
    text = withoutOneExtraLineEnd(std::move(text));
    text += kCrLf;
    return text;
}

QByteArray TodoSavedFile(QByteArrayView fileNow, QByteArrayView editedHeader, const QByteArray &entry)
{
    return TodoFileText(TodoRestText(fileNow, editedHeader) + entry);
}

QByteArray TodoDeletedFile(QByteArrayView fileNow, QByteArrayView editedHeader)
{
    return TodoFileText(TodoRestText(fileNow, editedHeader));
}

QByteArray TodoAppendedFile(QByteArrayView fileNow, const QDate &day, QStringView text)
{
    QByteArray out = withoutOneExtraLineEnd(TodoRestText(fileNow, {}));
    out += todoHeaderPrefix(day);
    out += crLfBytes(text);
    out += kCrLf;
    return out;
}

bool SaveTodoEntry(const QString &path, QByteArrayView editedHeader, const QByteArray &entry, QString *error)
{
    return rewriteTodoFile(
        path, [&](const QByteArray &now) { return TodoSavedFile(now, editedHeader, entry); }, error);
}

bool DeleteTodoEntry(const QString &path, QByteArrayView editedHeader, QString *error)
{
    return rewriteTodoFile(
        path, [&](const QByteArray &now) { return TodoDeletedFile(now, editedHeader); }, error);
}

bool AppendTodoEntry(const QString &path, const QDate &day, QStringView text, QString *error)
{
    return rewriteTodoFile(
        path, [&](const QByteArray &now) { return TodoAppendedFile(now, day, text); }, error);
}

} // namespace kv
