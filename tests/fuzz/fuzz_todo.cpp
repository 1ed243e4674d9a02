// TODO.TXT as any bytes: the list shows the earliest headers in date
// order, an entry opened and saved unchanged is stable after one round,
// and the lines of other entries are written back byte for byte.

#include "fuzzcheck.h"

#include "common/schedulestore.h"
#include "common/todofile.h"

#include <algorithm>

using namespace kv;

namespace {

constexpr int kYear = 2026;

struct Header
{
    QDate date;
    QByteArray line;
};

// The list as its description has it, the slow way: every header line,
// dated ones by date, then the undated, ties by the line's bytes.
QList<Header> headersInOrder(const QByteArray &file)
{
    QList<Header> all;
    for (const QByteArray &line : splitLines(file)) {
        if (isTodoHeaderLine(line))
            all.append({todoHeaderDate(line, kYear), line});
    }
    std::stable_sort(all.begin(), all.end(), [](const Header &a, const Header &b) {
        if (a.date.isValid() != b.date.isValid())
            return a.date.isValid();
        if (a.date != b.date)
            return a.date < b.date;
        return a.line < b.line;
    });
    return all;
}

int headersDecodingAs(const QByteArray &file, const QString &caption)
{
    int n = 0;
    for (const QByteArray &line : splitLines(file))
        n += isTodoHeaderLine(line) && fromCp932(line) == caption;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int limit = data[0] % 24;
    const QByteArray file = fuzz::input(data + 1, size - 1);
    const QDate today(kYear, 3, 20);

    const QList<Header> expected = headersInOrder(file);
    const QList<TodoListLine> list = TodoListFromBytes(file, today, limit);
    KV_CHECK(list.size() == std::min<qsizetype>(limit, expected.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        KV_CHECK(list[i].caption == fromCp932(expected[i].line));
        KV_CHECK(list[i].date == expected[i].date);
        KV_CHECK(list[i].urgency == todoUrgency(list[i].date, today));
    }
    if (expected.isEmpty())
        return 0;

    // The first header of the file opened and saved as it is.
    const QByteArray &header = expected[data[0] % expected.size()].line;
    const QString caption = fromCp932(header);
    const std::optional<TodoEntry> entry = FindTodoEntry(file, caption, kYear);
    KV_CHECK(entry.has_value());
    KV_CHECK(fromCp932(entry->header) == caption);
    const QByteArray rest = TodoRestText(file, entry->header);
    // Every other line stays, in order.
    QList<QByteArray> restLines = splitLines(rest);
    QList<QByteArray> lines = splitLines(file);
    const qsizetype at = lines.indexOf(entry->header);
    KV_CHECK(at >= 0);
    qsizetype end = at + 1;
    while (end < lines.size() && !isTodoHeaderLine(lines[end]))
        ++end;
    lines.remove(at, end - at);
    KV_CHECK(restLines == lines);

    const QByteArray deleted = TodoDeletedFile(file, entry->header);
    KV_CHECK(splitLines(deleted).count(entry->header) == splitLines(file).count(entry->header) - 1);
    // A date counted on past the two-digit years' window (46/13/01 is
    // 2047/01/01, written 47/01/01, which reads as 1947) has no header of
    // its own to be written with.
    if (!entry->date.isValid() || entry->date.year() > kYear + 20 || entry->date.year() <= kYear + 20 - 100)
        return 0;

    const QByteArray text = TodoEntryText(entry->date, TodoStoredTitle(entry->title, entry->memo), entry->memo);
    const QByteArray once = TodoSavedFile(file, entry->header, text);
    const QByteArray newHeader = splitLines(text).value(0);
    const QString newCaption = fromCp932(newHeader);
    if (headersDecodingAs(once, newCaption) != 1)
        return 0; // another entry reads the same: the editor could open either
    const std::optional<TodoEntry> reopened = FindTodoEntry(once, newCaption, kYear);
    KV_CHECK(reopened.has_value());
    KV_CHECK(reopened->date == entry->date);
    // A title that itself ends in "..." without a memo reads as one
    // without them, as the format has it; every other title comes back.
    const bool dotsOfItsOwn = isBlankText(entry->memo) && entry->title.endsWith(QLatin1StringView("..."));
    if (!dotsOfItsOwn)
        KV_CHECK(reopened->title == entry->title);
    const QByteArray twice = TodoSavedFile(
        once, reopened->header,
        TodoEntryText(reopened->date, TodoStoredTitle(reopened->title, reopened->memo), reopened->memo));
    // Bytes that are no CP932 are saved as "・", which can make a memo
    // line a header ("16/0" F3 "/20"); text that is CP932 is stable.
    if (toCp932(fromCp932(file)) == file && !dotsOfItsOwn)
        KV_CHECK(twice == once);

    // The file writer writes exactly that file.
    const QString path = TodoFilePath(fuzz::folder());
    fuzz::put(path, file);
    KV_CHECK(SaveTodoEntry(path, entry->header, text));
    KV_CHECK(fuzz::get(path) == once);
    return 0;
}
