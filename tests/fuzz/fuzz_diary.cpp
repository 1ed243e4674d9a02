// Diary month files, plain and scrambled, as any bytes: a day opened and
// saved unchanged is stable after one round, a month saved with the lock
// off never reads as scrambled, and one saved with the lock on reads back
// as the same text.

#include "fuzzcheck.h"

#include "common/diary.h"

#include <QDir>

using namespace kv;
using namespace kv::diary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QDate day(2026, 3, 1 + data[0] % 31);
    const bool scrambleInput = data[1] & 1;
    QByteArray file = fuzz::input(data + 2, size - 2);

    // The scrambled form changes trail bytes only and turns back exactly.
    for (const QByteArray &line : splitLines(file)) {
        const QByteArray s = scrambleLine(line);
        KV_CHECK(s.size() == line.size());
        KV_CHECK(!s.contains('\r') && !s.contains('\n'));
        KV_CHECK(unscrambleLine(s) == line);
        KV_CHECK(isDateLine(s, true) == isDateLine(line));
    }
    if (scrambleInput) {
        QList<QByteArray> lines = splitLines(file);
        for (QByteArray &line : lines)
            line = scrambleLine(line);
        file = joinLinesCrLf(lines);
    }

    const QString dir = fuzz::folder();
    KV_CHECK(ensureDiaryDirectory(dir));
    const QString path = monthFilePath(dir, day.year(), day.month());
    fuzz::put(path, file);
    const MonthFile month = readMonthFile(path);
    KV_CHECK(month.exists);
    const QList<Entry> entries = readEntries(month, day.year(), day.month());
    for (const Entry &e : entries) {
        KV_CHECK(isDateLine(e.dateLine));
        KV_CHECK(!e.date.isValid() || (e.date.year() == day.year() && e.date.month() == day.month()));
        e.listText();
        e.searchText();
    }
    KV_CHECK(monthList(dir, day.year(), day.month()).size() == entries.size());

    const LoadedDay loaded = loadDay(dir, day);
    KV_CHECK(loaded.fileScrambled == month.scrambled);

    // Lock off.
    KV_CHECK(saveDay(dir, loaded, loaded.text, false));
    const QByteArray plain = fuzz::get(path);
    KV_CHECK(plain == dayContent(loaded, loaded.text, false));
    KV_CHECK(!readMonthFile(path).scrambled);
    // The words behind a date typed with words become the day's first
    // line; when they are a date line themselves, they start an entry of
    // their own once written (nothing is lost: the line stays in the
    // month), and each later save of the day takes the next such line.
    if (isDateLine(toCp932(loaded.text.section(u'\n', 0, 0))))
        return 0;
    // Nor when the month holds the day twice and the first entry, empty,
    // goes: the next one is the day then.
    int sameDay = 0;
    for (const QByteArray &line : month.lines)
        sameDay += line.startsWith(dateKey(day)) && isDateLine(line, month.scrambled) ? 1 : 0;
    if (sameDay > 1 && loaded.text.isEmpty())
        return 0;
    // Bytes that are no character read as "・" and are written so: the
    // text reads the same, and from then on the bytes stay.
    const LoadedDay plainDay = loadDay(dir, day);
    if (plainDay.text != loaded.text) {
        std::fprintf(stderr, "text:\n[%s]\nthen:\n[%s]\nfile:\n[%s]\n", qPrintable(loaded.text),
                     qPrintable(plainDay.text), plain.constData());
        KV_CHECK(plainDay.text == loaded.text);
    }
    KV_CHECK(saveDay(dir, plainDay, plainDay.text, false));
    KV_CHECK(fuzz::get(path) == plain);

    // Lock on: the same text comes back, and the other days with it.
    KV_CHECK(saveDay(dir, plainDay, plainDay.text, true));
    const LoadedDay lockedDay = loadDay(dir, day);
    KV_CHECK(lockedDay.text == loaded.text);
    const QList<Entry> lockedEntries = readEntries(dir, day.year(), day.month());
    KV_CHECK(saveDay(dir, lockedDay, lockedDay.text, false));
    KV_CHECK(fuzz::get(path) == plain);
    // An empty day keeps its date line in the plain form only, where it
    // tells the form; an entry's first line is the line after its date
    // line whatever that is, so there the next date line is the kept
    // line's first line and the entries are counted otherwise.
    bool keptLine = false;
    for (const QByteArray &line : splitLines(plain))
        keptLine = keptLine || (line.startsWith(dateKey(day)) && isDateLine(line));
    if (!(keptLine && plainDay.text.isEmpty()))
        KV_CHECK(readEntries(dir, day.year(), day.month()).size() == lockedEntries.size());
    return 0;
}
