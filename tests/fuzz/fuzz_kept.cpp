// A server's copy of a card or of one of our events as any bytes: what is
// sent back is always our own card or event, whole and first, with the
// server's properties after it; every line ends in CR LF, and the result
// reads again as a card (or a calendar) of ours.

#include "fuzzcheck.h"

#include "common/icalendar.h"
#include "common/keptproperties.h"
#include "common/vcard.h"

using namespace kv;

// Treats the input as the server's copy and merges it twice over: into a fixed address card, once
// for each vCard version, and into a calendar made from each event of a fixed day. Our side never
// depends on the input, so a failed check comes down to the server's bytes alone. Each merged
// result is checked as bytes first and then handed to the reader.
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            kv::fuzz::fail(__FILE__, __LINE__, #cond);                                                                 \
    } while (0)

namespace {

// An LF needs a CR before it and a CR needs an LF after it, so "a\r\r\n" fails at its first CR.
// Empty text fails too, because it has no final CR LF.
bool linesEndInCrLf(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            return false;
    }
    return text.endsWith("\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray server = kv::fuzz::input(data, size);
    VCardContext ctx;
    ctx.groupNames = {QStringLiteral("家族"), QStringLiteral("友人"), QString(), QString(), QString(), QString()};
    ctx.fieldTitles = {QStringLiteral("メール"), QStringLiteral("URL"), QString(), QString(), QString()};
    ctx.currentYear = 2026;
    AddressRecord r;
    r.name = QStringLiteral("佐藤 花子");
    r.kana = QStringLiteral("ｻﾄｳ ﾊﾅｺ");
    r.tel = QStringLiteral("03-1111-2222");
    r.mobile = QStringLiteral("090-1111-2222");
    r.memo = QStringLiteral("メモ");
    r.groups = QStringLiteral("1");

    for (const VCardVersion v : {VCardVersion::V30, VCardVersion::V40}) {
        const QByteArray ours = AddressToVCard(r, ctx, v, QStringLiteral("uid-1"));
        const QByteArray merged = KeepServerCardProperties(ours, server, ctx);
        // The server's properties go in ahead of the closing line, so our card is compared without
        // it: sizeof counts the ending NUL, and 12 - 1 leaves the 11 bytes to drop.
        CHECK(merged.startsWith(ours.left(ours.size() - int(sizeof("END:VCARD\r\n") - 1))));
        CHECK(merged.endsWith("END:VCARD\r\n"));
        CHECK(linesEndInCrLf(merged));
        const auto entry = AddressFromVCard(merged, ctx);
        CHECK(entry.has_value());
        // A UID or name in the server's bytes must not win over ours when the merged card is read.
        CHECK(entry->uid == QStringLiteral("uid-1"));
        CHECK(entry->record.name == r.name);
    }
    (void)ServerCardVersion(server);

    ICalExportOptions opts;
    opts.stamp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QDate day(2026, 9, 14);
    for (const DayEvent &e : DayToEvents(day, QStringLiteral("会議\r\n*09:30 打合せ"), opts)) {
        const QByteArray ours = EventsToCalendar({e});
        const QByteArray merged = KeepServerEventProperties(ours, server);
        CHECK(merged.startsWith("BEGIN:VCALENDAR\r\n"));
        CHECK(merged.endsWith("END:VCALENDAR\r\n"));
        CHECK(linesEndInCrLf(merged));
        // Looser than the card check: each of our lines must be present, but its place is not
        // tested.
        for (const ContentLine &l : SplitContentLines(ours))
            CHECK(merged.contains(l.raw));
        (void)CalendarToDayLines(merged, ICalWindow{day, day});
    }
    return 0;
}
