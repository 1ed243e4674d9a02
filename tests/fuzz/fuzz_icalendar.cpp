// iCalendar files as any bytes, and a day's text as any record bytes: the
// events become lines on their days, and putting them into a day never
// makes it longer than the record's 194 bytes; every line is either
// written, already there, or reported as not fitting, never dropped; a
// second import adds nothing; and a day exported and read back into an
// empty schedule gives the day's own lines again (each repeated line
// once, the first without the blanks it starts with).

#include "fuzzcheck.h"

#include "common/icalendar.h"
#include "common/schedulestore.h"

#include <QMap>

#include <libical/ical.h>

using namespace kv;

namespace {

const ICalWindow kWindow{QDate(2025, 3, 1), QDate(2028, 2, 29)};

QStringList linesOf(QStringView text)
{
    QStringList out;
    for (QStringView l : text.split(u'\n'))
        out += l.toString();
    return out;
}

QString withoutCr(QString t)
{
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// Whether the day's text holds line, as the merge tests it.
bool holds(const QString &dayText, const QString &line)
{
    const QString t = line.trimmed();
    const bool alarm = t.size() >= 6 && t[0] == u'*' && t[1].isDigit() && t[2].isDigit() && t[3] == u':'
                       && t[4].isDigit() && t[5].isDigit();
    for (const QString &l : linesOf(withoutCr(dayText))) {
        if (l.trimmed() == t || (alarm && l.trimmed().contains(t)))
            return true;
    }
    return false;
}

// Merges lines into a day's text and checks the count: in = written +
// already there + reported.
QString merge(const QString &day, const QStringList &lines)
{
    QStringList added, rejected;
    const QString merged = MergeDayLines(day, lines, &added, &rejected);
    KV_CHECK(cp932Length(merged) <= kScheduleTextSize);
    if (added.isEmpty())
        KV_CHECK(merged == day);
    for (const QString &a : added)
        KV_CHECK(holds(merged, a));
    for (const QString &l : lines) {
        if (l.trimmed().isEmpty())
            continue;
        const QString t = [&] {
            QString s = l;
            while (s.endsWith(u' '))
                s.chop(1);
            return s;
        }();
        KV_CHECK(added.contains(t) || rejected.contains(t) || holds(day, l) || holds(merged, l));
    }
    // A second import of the same lines adds nothing.
    QStringList addedAgain, rejectedAgain;
    const QString again = MergeDayLines(merged, lines, &addedAgain, &rejectedAgain);
    if (again != merged) {
        std::fprintf(stderr, "once [%s]\nagain [%s]\nadded again [%s]\n", qPrintable(merged), qPrintable(again),
                     qPrintable(addedAgain.join(u'|')));
        KV_CHECK(again == merged);
    }
    KV_CHECK(addedAgain.isEmpty());
    return merged;
}

// A day's text as a record holds it: the bytes decoded, lines ending in
// CR LF, cut to the record, without blanks at the ends of the lines (the
// merge leaves those out of every line it adds) or of the text, control
// characters as the spaces the export writes for them.
QString dayText(const QByteArray &bytes)
{
    QString t = fromCp932(bytes.first(std::min<qsizetype>(bytes.size(), kScheduleTextSize)));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    // iCalendar text holds no control characters: they go out as spaces.
    for (QChar &c : t) {
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.unicode() == 0x7F)
            c = u' ';
    }
    QStringList lines = t.split(u'\n');
    for (QString &l : lines) {
        while (l.endsWith(u' '))
            l.chop(1);
    }
    t = truncateToCp932Bytes(lines.join(QStringLiteral("\r\n")), kScheduleTextSize);
    while (t.endsWith(u' ') || t.endsWith(u'\n') || t.endsWith(u'\r'))
        t.chop(1);
    return t;
}

} // namespace

// libical hands out its strings from a ring of buffers it frees only when
// the ring comes round again: until it is full, every input seems to keep
// memory, and the fuzzer looks for a leak after each one (most of its
// time). Filled once, the ring frees a buffer for each one it takes.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (int i = 0; i < 5000; ++i)
        icalmemory_tmp_buffer(8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray ics = fuzz::input(data + 1, size - 1);

    // Another calendar's events into the days.
    ICalReadReport report;
    const QList<DayLine> lines = CalendarToDayLines(ics, kWindow, &report);
    QMap<QDate, QStringList> byDay;
    QDate previous;
    for (const DayLine &l : lines) {
        KV_CHECK(l.date.isValid());
        KV_CHECK(!previous.isValid() || previous <= l.date);
        KV_CHECK(!l.line.contains(u'\n'));
        previous = l.date;
        byDay[l.date].append(l.line);
    }
    if (lines.isEmpty() && report.events == 0)
        KV_CHECK(lines.isEmpty());
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
        merge(QString(), it.value());
        // Into a day that already has text of its own, too.
        merge(QStringLiteral("既存の予定"), it.value());
    }

    // Now and then the whole import, into a schedule file: every line is
    // in its day or named as not fitting, and a second import adds
    // nothing and leaves the file as it was.
    if (ics.size() % 8 == 0) {
        const QString dir = fuzz::folder();
        const QString path = dir + QStringLiteral("/in.ics");
        fuzz::put(path, ics);
        ICalImportSummary summary;
        QString error;
        if (ImportICalFile(dir, path, kWindow, &summary, &error)) {
            const ScheduleSnapshot schedule = ScheduleSnapshot::load(ScheduleFilePath(dir));
            for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
                const std::optional<int> shown = schedule.findShown(it.key());
                const QString day = shown ? schedule.text(*shown) : QString();
                for (QString l : it.value()) {
                    while (l.endsWith(u' '))
                        l.chop(1);
                    // As stored: what CP932 cannot hold is "?" there.
                    const QString stored = fromCp932(toCp932(l));
                    if (!l.trimmed().isEmpty()
                        && !summary.notFitting.contains(it.key().toString(QStringLiteral("yyyy/MM/dd ")) + l)
                        && !holds(day, stored)) {
                        std::fprintf(stderr, "line [%s] not in [%s]\n", qPrintable(l), qPrintable(day));
                        KV_CHECK(holds(day, stored));
                    }
                }
            }
            const QByteArray once = fuzz::get(ScheduleFilePath(dir));
            ICalImportSummary again;
            KV_CHECK(ImportICalFile(dir, path, kWindow, &again, &error));
            KV_CHECK(again.linesAdded == 0 && again.daysChanged == 0);
            KV_CHECK(fuzz::get(ScheduleFilePath(dir)) == once);
        } else {
            KV_CHECK(!error.isEmpty());
        }
    }

    // A day's own text out and back in.
    const QDate date(2026, 1 + data[0] % 12, 1 + (data[0] >> 4));
    const QString text = dayText(ics);
    ICalExportOptions options;
    options.alarmLeadMinutes = data[0] & 1 ? 10 : 0;
    options.stamp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QByteArray exported = DayToCalendar(date, text, options);
    if (isBlankText(text)) {
        KV_CHECK(DayToEvents(date, text, options).isEmpty());
        return 0;
    }
    ICalReadReport back;
    const QList<DayLine> own = CalendarToDayLines(exported, ICalWindow::around(date), &back);
    KV_CHECK(back.problems.isEmpty());
    QStringList ownLines;
    for (const DayLine &l : own) {
        KV_CHECK(l.date == date);
        ownLines += l.line;
    }
    const QString restored = merge(QString(), ownLines);
    // A line the day already holds further up is not added again (the
    // merge cannot tell a repeated line of the day from an event that
    // gives the same line twice): the first of each comes back.
    // libical reads a value from its first character that is no blank to
    // its last: the blanks (tabs too) the day's first line starts with and
    // its last line ends with do not come back.
    QStringList dayLines = linesOf(withoutCr(text));
    while (dayLines[0].startsWith(u' ') || dayLines[0].startsWith(u'\t'))
        dayLines[0].remove(0, 1);
    while (dayLines.last().endsWith(u' ') || dayLines.last().endsWith(u'\t'))
        dayLines.last().chop(1);
    for (QString &l : dayLines) {
        while (l.endsWith(u' '))
            l.chop(1);
    }
    QStringList kept;
    for (const QString &l : std::as_const(dayLines)) {
        if (l.trimmed().isEmpty() || !holds(kept.join(u'\n'), l))
            kept += l;
    }
    // A day of blanks and tabs alone gives no line to add.
    QString expected = std::all_of(kept.cbegin(), kept.cend(), [](const QString &l) { return l.trimmed().isEmpty(); })
                           ? QString()
                           : kept.join(QStringLiteral("\r\n"));
    while (expected.endsWith(u' ') || expected.endsWith(u'\n') || expected.endsWith(u'\r'))
        expected.chop(1);
    if (restored != expected) {
        std::fprintf(stderr, "day:\n[%s]\nback:\n[%s]\n%s\n", qPrintable(text), qPrintable(restored),
                     exported.constData());
        KV_CHECK(restored == expected);
    }
    return 0;
}
