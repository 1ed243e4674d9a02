#include "common/icalendar.h"

#include "common/clock.h"
#include "common/filelock.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/vcard.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kv {

namespace {

// --- libical ownership ----------------------------------------------------------

struct ComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QByteArray componentText(icalcomponent *c)
{
    char *s = icalcomponent_as_ical_string_r(c);
    QByteArray out(s ? s : "");
    std::free(s);
    return out;
}

QString propertyText(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The schedule's zone as its own VTIMEZONE: Japan has kept +09:00 without
// daylight saving since 1951, so one STANDARD observance says it all, and
// the export never depends on the zone data of the machine it runs on.
icalcomponent *newTokyoTimezoneComponent()
{
    icalcomponent *tz = icalcomponent_new_vtimezone();
    icalcomponent_add_property(
        tz, icalproperty_new_tzid(QByteArray(kScheduleTimeZone.data(), kScheduleTimeZone.size()).constData()));
    icalcomponent *std = icalcomponent_new_xstandard();
    struct icaltimetype start = icaltime_null_time();
    start.year = 1970;
    start.month = 1;
    start.day = 1;
    icalcomponent_add_property(std, icalproperty_new_dtstart(start));
    icalcomponent_add_property(std, icalproperty_new_tzoffsetfrom(9 * 3600));
    icalcomponent_add_property(std, icalproperty_new_tzoffsetto(9 * 3600));
    icalcomponent_add_property(std, icalproperty_new_tzname("JST"));
    icalcomponent_add_component(tz, std);
    return tz;
}

icaltimezone *tokyoZone()
{
    static icaltimezone *zone = [] {
        icaltimezone *z = icaltimezone_new();
        icaltimezone_set_component(z, newTokyoTimezoneComponent());
        return z;
    }();
    return zone;
}

QString stripCr(QStringView text)
{
    QString t = text.toString();
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// A day's text as iCalendar text can carry it: control characters (a NUL
// would end the value there, and the others make the calendar unreadable
// to other programs) as spaces; tabs and line ends stay.
QString exportableText(QStringView storedText)
{
    QString t = stripCr(storedText);
    for (QChar &c : t) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0x7F)
            c = u' ';
    }
    return t;
}

QString firstNonBlankLine(QStringView text)
{
    for (QStringView l : text.split(u'\n')) {
        const QStringView t = l.trimmed();
        if (!t.isEmpty())
            return t.toString();
    }
    return QString();
}

// The line of text that holds position pos.
QString lineAround(QStringView text, qsizetype pos)
{
    qsizetype start = text.lastIndexOf(u'\n', pos);
    start = start < 0 ? 0 : start + 1;
    qsizetype end = text.indexOf(u'\n', pos);
    if (end < 0)
        end = text.size();
    return text.sliced(start, end - start).toString();
}

QString dayUid(QDate date)
{
    return date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-day@kivora");
}

const QRegularExpression &ownDayUid()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{8})-day@kivora$"));
    return re;
}
const QRegularExpression &ownAlarmUid()
{
    static const QRegularExpression re(QStringLiteral("^\\d{8}-\\d{4}-[0-9a-f]{8}(-\\d+)?@kivora$"));
    return re;
}

struct icaltimetype dateValue(QDate d)
{
    struct icaltimetype t = icaltime_null_date();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return t;
}

struct icaltimetype utcValue(const QDateTime &dt)
{
    return icaltime_from_timet_with_zone(time_t(dt.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

} // namespace

QList<DayEvent> DayToEvents(QDate date, QStringView storedText, const ICalExportOptions &options)
{
    QList<DayEvent> events;
    if (!date.isValid() || isBlankText(storedText))
        return events;
    const QString text = exportableText(storedText);
    const QDateTime stamp = options.stamp.isValid() ? options.stamp : Clock::now();
    const struct icaltimetype dtstamp = utcValue(stamp);

    {
        Component ev(icalcomponent_new_vevent());
        const QString uid = dayUid(date);
        icalcomponent_add_property(ev.get(), icalproperty_new_uid(uid.toUtf8().constData()));
        icalcomponent_add_property(ev.get(), icalproperty_new_dtstamp(dtstamp));
        icalcomponent_set_dtstart(ev.get(), dateValue(date));
        icalcomponent_set_dtend(ev.get(), dateValue(date.addDays(1)));
        icalcomponent_set_summary(ev.get(), firstNonBlankLine(text).toUtf8().constData());
        icalcomponent_set_description(ev.get(), text.toUtf8().constData());
        icalcomponent_add_property(ev.get(), icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        events.append(DayEvent{uid, componentText(ev.get()), false});
    }

    // Each "*" with a clock time rings: one timed event per alarm line.
    QHash<QString, int> seen;
    qsizetype from = 0;
    for (const AlarmLine &a : AlarmLines(text)) {
        const qsizetype star = text.indexOf(u'*', from);
        from = star + 1;
        if (!a.hasClockTime())
            continue;
        const QString line = lineAround(text, star);
        const QString hhmm = a.time.left(2) + a.time.mid(3, 2);
        const QByteArray hash
            = QCryptographicHash::hash((a.time + a.message).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        QString uid = date.toString(QStringLiteral("yyyyMMdd")) + u'-' + hhmm + u'-' + QString::fromLatin1(hash);
        // The same line twice on a day still gives two distinct UIDs.
        const int n = ++seen[uid];
        if (n > 1)
            uid += u'-' + QString::number(n);
        uid += QStringLiteral("@kivora");

        Component ev(icalcomponent_new_vevent());
        icalcomponent_add_property(ev.get(), icalproperty_new_uid(uid.toUtf8().constData()));
        icalcomponent_add_property(ev.get(), icalproperty_new_dtstamp(dtstamp));
        struct icaltimetype start = dateValue(date);
        start.is_date = 0;
        start.hour = a.time.left(2).toInt();
        start.minute = a.time.mid(3, 2).toInt();
        start.second = 0;
        start = icaltime_set_timezone(&start, tokyoZone());
        // An alarm line names a moment, not a span: DTSTART alone, which
        // RFC 5545 reads as an event that ends when it begins (a DTEND
        // must lie after DTSTART, and a length would claim time the line
        // never gave).
        icalcomponent_set_dtstart(ev.get(), start);
        const QString message = a.message.trimmed();
        const QString summary = message.isEmpty() ? a.time : message;
        icalcomponent_set_summary(ev.get(), summary.toUtf8().constData());
        // The line as it stands in the day, so that an import finds it again.
        icalcomponent_set_description(ev.get(), line.toUtf8().constData());

        auto addAlarm = [&](int minutesBefore) {
            icalcomponent *alarm = icalcomponent_new_valarm();
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            struct icaltriggertype trigger;
            trigger.time = icaltime_null_time();
            trigger.duration = icaldurationtype_from_int(-minutesBefore * 60);
            icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
            icalcomponent_add_property(alarm, icalproperty_new_description(summary.toUtf8().constData()));
            icalcomponent_add_component(ev.get(), alarm);
        };
        // The early warning at the options' lead time, and the alarm itself,
        // as the program rings both.
        if (options.alarmLeadMinutes > 0)
            addAlarm(options.alarmLeadMinutes);
        addAlarm(0);
        events.append(DayEvent{uid, componentText(ev.get()), true});
    }
    return events;
}

QByteArray EventsToCalendar(const QList<DayEvent> &events)
{
    Component cal(icalcomponent_new_vcalendar());
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//KIVORA//KIVORA//JA"));
    icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
    const bool timed = std::any_of(events.begin(), events.end(), [](const DayEvent &e) { return e.timed; });
    if (timed)
        icalcomponent_add_component(cal.get(), newTokyoTimezoneComponent());
    QByteArray head = componentText(cal.get());
    // The events go in ahead of the calendar's end line, as libical wrote
    // each of them.
    const QByteArray end("END:VCALENDAR\r\n");
    if (head.endsWith(end))
        head.chop(end.size());
    qsizetype size = head.size() + end.size();
    for (const DayEvent &e : events)
        size += e.vevent.size();
    head.reserve(size);
    for (const DayEvent &e : events)
        head += e.vevent;
    head += end;
    return head;
}

namespace {

// What tells an alarm of ours from another client's: its action and when
// it rings.
QByteArray alarmKey(icalcomponent *alarm)
{
    QByteArray key;
    if (icalproperty *a = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY))
        key += QByteArray::number(int(icalproperty_get_action(a)));
    icalproperty *t = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!t)
        return key;
    const struct icaltriggertype trigger = icalproperty_get_trigger(t);
    if (!icaltime_is_null_time(trigger.time))
        return key + '@' + icaltime_as_ical_string(trigger.time);
    icalparameter *related = icalproperty_get_first_parameter(t, ICAL_RELATED_PARAMETER);
    const bool end = related && icalparameter_get_related(related) == ICAL_RELATED_END;
    return key + (end ? "/end/" : "/start/") + QByteArray::number(icaldurationtype_as_int(trigger.duration));
}

icalcomponent *firstEvent(icalcomponent *calendar, const char *uid)
{
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const char *u = icalcomponent_get_uid(c);
        if ((!uid || (u && qstrcmp(u, uid) == 0)) && !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            return c;
    }
    return nullptr;
}

// Whether libical writes it in whole lines: a value that holds a lone
// carriage return (which it writes as it stands) is not sent on.
bool wholeLines(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}
bool wholeLines(icalproperty *p)
{
    char *s = icalproperty_as_ical_string_r(p);
    const bool ok = wholeLines(QByteArray(s ? s : ""));
    std::free(s);
    return ok;
}
bool wholeLines(icalcomponent *c)
{
    return wholeLines(componentText(c));
}

QByteArray propertyName(icalproperty *p)
{
    const char *n = icalproperty_get_property_name(p);
    return QByteArray(n ? n : "").toUpper();
}

} // namespace

QByteArray KeepServerEventProperties(QByteArrayView ours, QByteArrayView server)
{
    const QByteArray oursText = ours.toByteArray(), serverText = server.toByteArray();
    Component mine(icalparser_parse_string(oursText.constData()));
    Component theirs(icalparser_parse_string(serverText.constData()));
    if (!mine || !theirs || icalcomponent_isa(mine.get()) != ICAL_VCALENDAR_COMPONENT
        || icalcomponent_isa(theirs.get()) != ICAL_VCALENDAR_COMPONENT)
        return oursText;
    icalcomponent *event = firstEvent(mine.get(), nullptr);
    const char *uid = event ? icalcomponent_get_uid(event) : nullptr;
    icalcomponent *other = uid ? firstEvent(theirs.get(), uid) : nullptr;
    if (!other)
        return oursText;

    // The event: what ours writes comes from ours; of the end, DTEND or
    // DURATION, one only.
    QSet<QByteArray> owned = {"UID", "DTSTAMP", "DTSTART", "SUMMARY", "DESCRIPTION", "X-LIC-ERROR"};
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY))
        owned.insert(propertyName(p));
    if (owned.contains("DTEND") || owned.contains("DURATION"))
        owned += QSet<QByteArray>{"DTEND", "DURATION"};
    QList<icalproperty *> keptProps;
    for (icalproperty *p = icalcomponent_get_first_property(other, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(other, ICAL_ANY_PROPERTY))
        if (!owned.contains(propertyName(p)) && wholeLines(p))
            keptProps.append(p);
    for (icalproperty *p : keptProps)
        icalcomponent_add_property(event, icalproperty_new_clone(p));
    QSet<QByteArray> ourAlarms;
    for (icalcomponent *a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT))
        ourAlarms.insert(alarmKey(a));
    QList<icalcomponent *> keptParts;
    for (icalcomponent *c = icalcomponent_get_first_component(other, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(other, ICAL_ANY_COMPONENT))
        if ((icalcomponent_isa(c) != ICAL_VALARM_COMPONENT || !ourAlarms.contains(alarmKey(c))) && wholeLines(c))
            keptParts.append(c);
    for (icalcomponent *c : keptParts)
        icalcomponent_add_component(event, icalcomponent_new_clone(c));

    // The calendar: its properties ours does not write, the zones ours
    // has not, and every other component (an exception of the event ...).
    QSet<QByteArray> names = {"X-LIC-ERROR"}, zones;
    for (icalproperty *p = icalcomponent_get_first_property(mine.get(), ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(mine.get(), ICAL_ANY_PROPERTY))
        names.insert(propertyName(p));
    for (icalcomponent *z = icalcomponent_get_first_component(mine.get(), ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(mine.get(), ICAL_VTIMEZONE_COMPONENT))
        if (icalproperty *t = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY))
            zones.insert(QByteArray(icalproperty_get_tzid(t)));
    keptProps.clear();
    for (icalproperty *p = icalcomponent_get_first_property(theirs.get(), ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(theirs.get(), ICAL_ANY_PROPERTY))
        if (!names.contains(propertyName(p)) && wholeLines(p))
            keptProps.append(p);
    for (icalproperty *p : keptProps)
        icalcomponent_add_property(mine.get(), icalproperty_new_clone(p));
    keptParts.clear();
    for (icalcomponent *c = icalcomponent_get_first_component(theirs.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(theirs.get(), ICAL_ANY_COMPONENT)) {
        if (c == other)
            continue;
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
            icalproperty *t = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
            if (t && zones.contains(QByteArray(icalproperty_get_tzid(t))))
                continue;
        }
        if (wholeLines(c))
            keptParts.append(c);
    }
    for (icalcomponent *c : keptParts)
        icalcomponent_add_component(mine.get(), icalcomponent_new_clone(c));
    return componentText(mine.get());
}

QByteArray DayToCalendar(QDate date, QStringView text, const ICalExportOptions &options)
{
    return EventsToCalendar(DayToEvents(date, text, options));
}

// --- reading --------------------------------------------------------------------

namespace {

// The longest a single event is spread over the days: a "holiday" of a
// whole year is the most a user could mean.
constexpr int kMaxEventDays = 366;
// A recurrence that gives more occurrences than this inside the window
// (every minute for three years) is cut there.
constexpr int kMaxOccurrences = 5000;

// A time whose TZID names a zone the calendar does not define (many
// programs leave the VTIMEZONE out) is read in the system's zone data of
// that name; one that is nowhere is taken as floating.
struct icaltimetype resolvedTime(icalproperty *prop, struct icaltimetype t)
{
    if (t.is_date || icaltime_is_utc(t) || t.zone || !prop)
        return t;
    icalparameter *tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    if (!tzid)
        return t;
    if (icaltimezone *z = icaltimezone_get_builtin_timezone(icalparameter_get_tzid(tzid)))
        t = icaltime_set_timezone(&t, z);
    return t;
}

// A time as the schedule's wall clock: converted to Tokyo unless it is
// floating (then as it stands) or a date.
struct icaltimetype inTokyo(struct icaltimetype t)
{
    if (t.is_date || (!t.zone && !icaltime_is_utc(t)))
        return t;
    return icaltime_convert_to_zone(t, tokyoZone());
}

QDate qdate(const struct icaltimetype &t)
{
    return QDate(t.year, t.month, t.day);
}

// A key that identifies one occurrence whatever its zone: seconds since
// the epoch for a zoned time, the wall clock for a floating time or a date.
qint64 occurrenceKey(struct icaltimetype t)
{
    if (t.is_date)
        return qint64(t.year) * 10000 + t.month * 100 + t.day;
    if (!t.zone && !icaltime_is_utc(t)) {
        t.zone = icaltimezone_get_utc_timezone();
    }
    return qint64(icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone()));
}

struct EventReader
{
    const ICalWindow &window;
    ICalReadReport &report;
    QList<DayLine> lines;

    void addLine(QDate date, const QString &line, const QString &uid)
    {
        lines.append(DayLine{date, ComposeMarks(line), uid});
    }

    // The days one occurrence covers, as lines.
    void occurrence(icalcomponent *ev, struct icaltimetype start, const struct icaldurationtype &length,
                    const QString &summary, const QString &uid)
    {
        struct icaltimetype end = icaltime_add(start, length);
        if (start.is_date) {
            const QDate first = qdate(start);
            QDate last = qdate(end).addDays(-1);
            if (last < first)
                last = first;
            spread(first, last, QString(), summary, uid);
            return;
        }
        const struct icaltimetype s = inTokyo(start);
        struct icaltimetype e = inTokyo(end);
        const QDate first = qdate(s);
        QDate last = qdate(e);
        // An end at midnight belongs to the day before.
        if (last > first && e.hour == 0 && e.minute == 0 && e.second == 0)
            last = last.addDays(-1);
        const QString time
            = QStringLiteral("%1:%2").arg(s.hour, 2, 10, QLatin1Char('0')).arg(s.minute, 2, 10, QLatin1Char('0'));
        spread(first, last, time, summary, uid);
        Q_UNUSED(ev);
    }

    void spread(QDate first, QDate last, const QString &time, const QString &summary, const QString &uid)
    {
        if (first.daysTo(last) >= kMaxEventDays) {
            report.problems += QStringLiteral("%1 から %2 日続く予定は %3 日目までにしました: ")
                                   .arg(first.toString(QStringLiteral("yyyy/MM/dd")))
                                   .arg(first.daysTo(last) + 1)
                                   .arg(kMaxEventDays)
                               + summary;
            last = first.addDays(kMaxEventDays - 1);
        }
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            const bool firstDay = d == first;
            addLine(d, firstDay && !time.isEmpty() ? u'*' + time + u' ' + summary : summary, uid);
        }
    }

    void event(icalcomponent *ev, const QMap<QString, QSet<qint64>> &overridden)
    {
        ++report.events;
        if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED)
            return;
        const QString uid = propertyText(icalcomponent_get_uid(ev));
        const QString description = stripCr(propertyText(icalcomponent_get_description(ev)));
        QString summary = firstNonBlankLine(propertyText(icalcomponent_get_summary(ev)));
        icalproperty *startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
        if (!startProp) {
            report.problems += QStringLiteral("開始日のない予定を読み飛ばしました: ") + summary;
            return;
        }
        const struct icaltimetype start = resolvedTime(startProp, icalcomponent_get_dtstart(ev));
        if (icaltime_is_null_time(start) || !qdate(start).isValid()) {
            report.problems += QStringLiteral("開始日の読めない予定を読み飛ばしました: ") + summary;
            return;
        }

        // What this program exported comes back as the day's own lines.
        if (ownDayUid().match(uid).hasMatch() && start.is_date) {
            QStringList own = description.split(u'\n');
            // The export's title is the day's first line: a title changed in
            // another calendar (or its notes emptied there) changes that
            // line, never the rest of the day.
            if (!summary.isEmpty() && summary != firstNonBlankLine(description)) {
                const auto first
                    = std::find_if(own.begin(), own.end(), [](const QString &l) { return !l.trimmed().isEmpty(); });
                if (first == own.end())
                    own = QStringList{summary};
                else
                    *first = summary;
            }
            for (const QString &l : own)
                addLine(qdate(start), l, uid);
            return;
        }
        if (ownAlarmUid().match(uid).hasMatch() && !description.isEmpty()) {
            addLine(qdate(inTokyo(start)), description.section(u'\n', 0, 0), uid);
            return;
        }

        if (summary.isEmpty())
            summary = firstNonBlankLine(description);
        if (summary.isEmpty()) {
            report.problems += QStringLiteral("件名のない予定を読み飛ばしました (%1)")
                                   .arg(qdate(start).toString(QStringLiteral("yyyy/MM/dd")));
            return;
        }
        struct icaltimetype end = icalcomponent_get_dtend(ev);
        icalproperty *endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY);
        if (endProp)
            end = resolvedTime(endProp, end);
        struct icaldurationtype length = icaldurationtype_null_duration();
        if (!icaltime_is_null_time(end) && icaltime_compare(end, start) > 0)
            length = icaltime_subtract(end, start);

        icalproperty *rrule = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        icalproperty *rdate = icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY);
        const bool exception = !icaltime_is_null_time(icalcomponent_get_recurrenceid(ev));
        if (!rrule && !rdate) {
            // A single event (or a moved occurrence of a recurring one): on
            // its day whenever it is, as the user's calendar has it.
            occurrence(ev, start, length, summary,
                       exception ? uid + QStringLiteral("#") + QString::number(occurrenceKey(start)) : uid);
            return;
        }

        // Recurring: every occurrence inside the window, less EXDATEs and
        // the occurrences that an exception of the same UID replaces.
        QSet<qint64> excluded = overridden.value(uid);
        for (icalproperty *x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
             x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
            struct icaltimetype t = resolvedTime(x, icalproperty_get_exdate(x));
            if (!t.is_date && !t.zone && !icaltime_is_utc(t) && start.zone)
                t = icaltime_set_timezone(&t, start.zone);
            excluded.insert(occurrenceKey(t));
            if (t.is_date && !start.is_date) {
                // An EXDATE given as a date removes that day's occurrence.
                struct icaltimetype atStart = t;
                atStart.is_date = 0;
                atStart.hour = start.hour;
                atStart.minute = start.minute;
                atStart.second = start.second;
                if (start.zone)
                    atStart = icaltime_set_timezone(&atStart, start.zone);
                excluded.insert(occurrenceKey(atStart));
            }
        }
        QList<struct icaltimetype> starts;
        bool cut = false;
        for (icalproperty *r = rrule; r; r = icalcomponent_get_next_property(ev, ICAL_RRULE_PROPERTY)) {
            const struct icalrecurrencetype rule = icalproperty_get_rrule(r);
            const bool unbounded = rule.count == 0 && icaltime_is_null_time(rule.until);
            if (unbounded)
                ++report.unboundedRules;
            icalrecur_iterator *it = icalrecur_iterator_new(rule, start);
            if (!it) {
                report.problems += QStringLiteral("繰り返しの規則を読めない予定を読み飛ばしました: ") + summary;
                continue;
            }
            // A rule without COUNT can start at the window: years of
            // occurrences before it are never walked.
            if (rule.count == 0 && qdate(start) < window.first) {
                struct icaltimetype from = dateValue(window.first.addDays(-kMaxEventDays));
                if (!start.is_date) {
                    from.is_date = 0;
                    from.hour = start.hour;
                    from.minute = start.minute;
                    from.second = start.second;
                    if (start.zone)
                        from = icaltime_set_timezone(&from, start.zone);
                }
                if (qdate(from) > qdate(start))
                    icalrecur_iterator_set_start(it, from);
            }
            int walked = 0;
            for (struct icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
                 t = icalrecur_iterator_next(it)) {
                if (start.zone && !t.is_date)
                    t = icaltime_set_timezone(&t, start.zone);
                if (qdate(t) > window.last)
                    break;
                if (++walked > kMaxOccurrences * 4 || starts.size() >= kMaxOccurrences) {
                    cut = true;
                    break;
                }
                starts.append(t);
            }
            icalrecur_iterator_free(it);
        }
        if (!rrule)
            starts.append(start);
        for (icalproperty *r = rdate; r; r = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
            const struct icaldatetimeperiodtype p = icalproperty_get_rdate(r);
            struct icaltimetype t = icaltime_is_null_time(p.time) ? p.period.start : p.time;
            t = resolvedTime(r, t);
            if (!t.is_date && !t.zone && !icaltime_is_utc(t) && start.zone)
                t = icaltime_set_timezone(&t, start.zone);
            if (!icaltime_is_null_time(t))
                starts.append(t);
        }
        if (cut)
            report.problems
                += QStringLiteral("繰り返しが多すぎる予定は %1 回までにしました: ").arg(kMaxOccurrences) + summary;
        QSet<qint64> done;
        for (const struct icaltimetype &t : std::as_const(starts)) {
            const qint64 key = occurrenceKey(t);
            if (excluded.contains(key) || done.contains(key))
                continue;
            done.insert(key);
            const QDate day = qdate(t.is_date ? t : inTokyo(t));
            if (day < window.first || day > window.last) {
                ++report.outsideWindow;
                continue;
            }
            occurrence(ev, t, length, summary, uid + QStringLiteral("#") + QString::number(key));
        }
    }
};

} // namespace

QList<DayLine> CalendarToDayLines(QByteArrayView ics, const ICalWindow &window, ICalReadReport *reportOut)
{
    ICalReadReport report;
    EventReader reader{window, report, {}};
    const QByteArray text = ics.toByteArray(); // libical reads a NUL-terminated string
    Component root(icalparser_parse_string(text.constData()));
    if (!root) {
        report.problems += QStringLiteral("iCalendar として読めません。");
        if (reportOut)
            *reportOut = report;
        return {};
    }
    // A file may hold one VCALENDAR, several, or (from some programs) a
    // bare VEVENT.
    QList<icalcomponent *> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.append(c);
    } else {
        calendars.append(root.get());
    }
    for (icalcomponent *cal : std::as_const(calendars)) {
        QList<icalcomponent *> events;
        if (icalcomponent_isa(cal) == ICAL_VEVENT_COMPONENT) {
            events.append(cal);
        } else {
            for (icalcomponent *e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
                 e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
                events.append(e);
        }
        // The occurrences that an exception (RECURRENCE-ID) replaces.
        QMap<QString, QSet<qint64>> overridden;
        for (icalcomponent *e : std::as_const(events)) {
            const struct icaltimetype rid = icalcomponent_get_recurrenceid(e);
            if (icaltime_is_null_time(rid))
                continue;
            struct icaltimetype t = resolvedTime(icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY), rid);
            if (!t.zone && !t.is_date && !icaltime_is_utc(t)) {
                const struct icaltimetype s = icalcomponent_get_dtstart(e);
                if (s.zone)
                    t = icaltime_set_timezone(&t, s.zone);
            }
            overridden[propertyText(icalcomponent_get_uid(e))].insert(occurrenceKey(t));
        }
        for (icalcomponent *e : std::as_const(events))
            reader.event(e, overridden);
    }
    std::stable_sort(reader.lines.begin(), reader.lines.end(),
                     [](const DayLine &a, const DayLine &b) { return a.date < b.date; });
    if (reportOut)
        *reportOut = report;
    return reader.lines;
}

namespace {

bool isAlarmLine(QStringView line)
{
    return line.size() >= 6 && line[0] == u'*' && line[1].isDigit() && line[2].isDigit() && line[3] == u':'
           && line[4].isDigit() && line[5].isDigit();
}

// A line as the schedule file gives it back: what CP932 cannot hold (an
// emoji in another calendar's summary) is "?" there.
QString asStored(const QString &line)
{
    return fromCp932(toCp932(line));
}

// Whether the day's text already holds line: a line equal to it, or, for
// an alarm line, a line it stands in (an alarm may follow other words).
// Both are compared as stored (storedLines: the day's lines trimmed and
// as stored), so that a line imported once is found again in the day it
// was written to.
// With whole, only lines equal to it count, and the result is how many.
int dayHolds(const QStringList &storedLines, const QString &line, bool whole = false)
{
    const QString t = asStored(line.trimmed());
    int n = 0;
    for (const QString &d : storedLines) {
        if (d == t || (!whole && isAlarmLine(t) && d.contains(t))) {
            if (!whole)
                return 1;
            ++n;
        }
    }
    return n;
}

} // namespace

QString MergeDayLines(QStringView dayText, const QStringList &lines, QStringList *added, QStringList *rejected,
                      bool oneDaysText)
{
    QString text = dayText.toString();
    while (text.endsWith(u' ') || text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    const bool wasBlank = isBlankText(text);
    if (wasBlank)
        text.clear();
    // Each line of the day as stored once, not again for each line merged.
    QStringList present = stripCr(text).split(u'\n');
    for (QString &l : present)
        l = asStored(l.trimmed());
    bool first = text.isEmpty();
    // In a day's own text a line it repeats is there once the day holds it
    // as many times.
    QHash<QString, int> given;
    for (const QString &raw : lines) {
        QString line = raw;
        while (line.endsWith(u' '))
            line.chop(1);
        // Blank lines only keep their place in a day that was empty (a day
        // this program exported, read back into an empty schedule).
        if (line.trimmed().isEmpty() && !wasBlank)
            continue;
        if (!line.trimmed().isEmpty()
            && dayHolds(present, line, oneDaysText) > (oneDaysText ? given[asStored(line.trimmed())]++ : 0))
            continue;
        QString candidate = first ? line : text + QStringLiteral("\r\n") + line;
        if (cp932Length(candidate) > kScheduleTextSize && text.endsWith(QStringLiteral("\r\n"))) {
            // The blank lines just added give way to a line that fits
            // without them: they would go at the end anyway, and a second
            // import, which keeps no blank line, would add the line then.
            QString shorter = text;
            while (shorter.endsWith(QStringLiteral("\r\n")))
                shorter.chop(2);
            candidate = shorter.isEmpty() ? line : shorter + QStringLiteral("\r\n") + line;
        }
        if (cp932Length(candidate) > kScheduleTextSize) {
            if (rejected && !line.trimmed().isEmpty())
                rejected->append(line);
            continue;
        }
        text = candidate;
        first = false;
        present.append(asStored(line.trimmed()));
        if (added && !line.trimmed().isEmpty())
            added->append(line);
    }
    while (text.endsWith(u' ') || text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    if (added && added->isEmpty())
        return dayText.toString();
    return text;
}

// --- files ----------------------------------------------------------------------

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool ExportICalFile(const QString &dataDirectory, const QString &path, const ICalExportOptions &options, QDate first,
                    QDate last, int *days, QString *error)
{
    if (holdsSomethingElse(path, "BEGIN:VCALENDAR")) {
        setError(error,
                 QStringLiteral(
                     "このファイルは iCalendar ではないので、書き出していません（上書きすると中身が消えます）。\n")
                     + path);
        return false;
    }
    const ScheduleSnapshot snapshot = ScheduleSnapshot::load(ScheduleFilePath(dataDirectory));
    // The day each view shows: the last record of a date that is not blank.
    QMap<QDate, int> shown;
    for (int n = 1; n <= snapshot.recordCount(); ++n) {
        if (snapshot.isBlank(n))
            continue;
        const QDate d = snapshot.date(n);
        if (!d.isValid() || (first.isValid() && d < first) || (last.isValid() && d > last))
            continue;
        shown[d] = n;
    }
    ICalExportOptions o = options;
    if (!o.stamp.isValid())
        o.stamp = Clock::now();
    QList<DayEvent> events;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        events += DayToEvents(it.key(), snapshot.text(it.value()), o);
    QString why;
    if (!writeFileAtomic(path, EventsToCalendar(events), &why)) {
        setError(error, QStringLiteral("iCalendar ファイルを書き出せませんでした。\n") + path + u'\n' + why);
        return false;
    }
    if (days)
        *days = int(shown.size());
    return true;
}

bool ImportICalFile(const QString &dataDirectory, const QString &path, const ICalWindow &window,
                    ICalImportSummary *summaryOut, QString *error)
{
    ICalImportSummary summary;
    summary.window = window;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("ファイルを開けません。\n") + path);
        return false;
    }
    constexpr qint64 kMaxSize = qint64(256) << 20;
    if (file.size() > kMaxSize) {
        setError(error, QStringLiteral("ファイルが大きすぎます。\n") + path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QList<DayLine> lines = CalendarToDayLines(bytes, window, &summary.read);
    if (lines.isEmpty() && summary.read.events == 0) {
        setError(error, QStringLiteral("このファイルには読み込める予定がありません。\n") + path);
        if (summaryOut)
            *summaryOut = summary;
        return false;
    }
    // Each day's lines in the order met, the text of a day this program
    // exported apart from the rest: a line it repeats is kept.
    struct DayLines
    {
        QStringList own, other;
    };
    QMap<QDate, DayLines> byDay;
    for (const DayLine &l : lines) {
        DayLines &d = byDay[l.date];
        (ownDayUid().match(l.uid).hasMatch() ? d.own : d.other).append(l.line);
    }

    const QString schedule = ScheduleFilePath(dataDirectory);
    if (!QFileInfo(dataDirectory).isDir()) {
        setError(error, QStringLiteral("データディレクトリがありません。\n") + dataDirectory);
        return false;
    }
    // The days are read and written under the file's lock, so that neither
    // program's write in between is lost.
    const FileLock lock(schedule);
    if (!lock) {
        setError(error, QStringLiteral("予定ファイルを開けません。\n") + lock.errorString());
        return false;
    }
    const ScheduleSnapshot snapshot = ScheduleSnapshot::load(schedule);
    QList<DayEdit> edits;
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
        const std::optional<int> record = snapshot.findShown(it.key());
        const QString old = record ? snapshot.text(*record) : QString();
        QStringList added, rejected;
        QString merged = old;
        int wanted = 0;
        for (const bool own : {true, false}) {
            const QStringList &part = own ? it.value().own : it.value().other;
            if (part.isEmpty())
                continue;
            QStringList addedHere, rejectedHere;
            merged = MergeDayLines(merged, part, &addedHere, &rejectedHere, own);
            added += addedHere;
            rejected += rejectedHere;
            for (const QString &l : part)
                wanted += l.trimmed().isEmpty() ? 0 : 1;
        }
        summary.alreadyPresent += wanted - int(added.size()) - int(rejected.size());
        for (const QString &r : std::as_const(rejected))
            summary.notFitting += it.key().toString(QStringLiteral("yyyy/MM/dd ")) + r;
        if (added.isEmpty())
            continue;
        for (const QString &a : std::as_const(added)) {
            // The characters found so far and the new ones, each once.
            summary.unencodable = CharactersCp932CannotHold(QString(summary.unencodable + a));
        }
        summary.linesAdded += int(added.size());
        edits.append(DayEdit{it.key(), merged, record});
    }
    const QList<DayWriteResult> results = WriteShownDays(schedule, edits);
    for (const DayWriteResult &r : results) {
        if (!r.ok()) {
            setError(error, QStringLiteral("予定ファイルに書き込めませんでした。\n") + r.error);
            return false;
        }
        if (r.written())
            ++summary.daysChanged;
    }
    if (summaryOut)
        *summaryOut = summary;
    return true;
}

} // namespace kv
