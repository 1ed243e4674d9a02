#pragma once
// The schedule as iCalendar (RFC 5545), through libical: a day's text as
// one all-day event and each alarm line of it as a timed event that rings,
// and the events of other calendars as lines written into the days they
// fall on. Item-level functions (one day, one calendar object) come first,
// for the sync; the file import and export are built on them.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kv {

// The zone the schedule's clock times are in, written as TZID with its
// VTIMEZONE on export, and the zone other calendars' times are turned into
// on import.
inline constexpr QLatin1StringView kScheduleTimeZone{"Asia/Tokyo"};

// One event of a day as exported: its UID and its VEVENT (with VALARMs),
// as iCalendar text without the VCALENDAR around it.
struct DayEvent
{
    QString uid;
    QByteArray vevent;
    bool timed = false; // an alarm line; false for the day's all-day event
};

struct ICalExportOptions
{
    int alarmLeadMinutes = 10; // the options' ALARM: the early warning
    // DTSTAMP; an invalid value takes now (kv::Clock).
    QDateTime stamp;
};

// The events of one day's text (as stored, lines separated by CR LF): an
// all-day event with SUMMARY the first non-blank line and DESCRIPTION the
// whole text, then one timed event per alarm line ("*hh:mm message" with a
// valid clock time): DTSTART without DTEND or DURATION (a moment, as the
// line gives no end), with a VALARM at the lead time before it and one at
// the time itself. UIDs depend only on the date and the line, so exporting
// again gives the same UIDs. A blank text gives no events.
QList<DayEvent> DayToEvents(QDate date, QStringView text, const ICalExportOptions &options);

// Events wrapped into one VCALENDAR (with the zone's VTIMEZONE when any
// event is timed): the file export, or one CalDAV resource.
QByteArray EventsToCalendar(const QList<DayEvent> &events);

// The calendar object to send in place of the server's copy of one of our
// events: ours (one VEVENT in a VCALENDAR, as EventsToCalendar writes it)
// with what the server's VEVENT of the same UID holds beside the
// properties ours writes (LOCATION, ATTENDEE, URL, another client's
// VALARMs: ours are told by their ACTION and TRIGGER), the server's
// calendar-level properties ours does not write, its other time zones and
// its other components. Text that is no calendar gives ours unchanged.
QByteArray KeepServerEventProperties(QByteArrayView ours, QByteArrayView server);

// One day as a calendar of its own (DayToEvents + EventsToCalendar).
QByteArray DayToCalendar(QDate date, QStringView text, const ICalExportOptions &options);

// The days recurring events are expanded over: occurrences outside it are
// left out (and counted). An event that does not recur is written into its
// day wherever that lies, as the user's calendar has it.
struct ICalWindow
{
    QDate first;
    QDate last;
    // The import's window: from one year before today to two years after
    // it.
    static ICalWindow around(QDate today);
};

// One line for one day, read from a calendar object.
struct DayLine
{
    QDate date;
    QString line; // "*HH:MM summary" for a timed start, else "summary"
    QString uid; // the event's UID (with RECURRENCE-ID for an exception)
};

// What reading calendar objects found beside the lines.
struct ICalReadReport
{
    int events = 0; // VEVENTs read
    int outsideWindow = 0; // events (or occurrences) that fall outside the window
    int unboundedRules = 0; // recurring events without an end, cut at the window's end
    QStringList problems; // parse errors and events left out, one line each
};

// The lines of every event of a VCALENDAR text (a file or one CalDAV
// resource) within window: a timed event gives "*HH:MM summary" on the day
// it starts (in kScheduleTimeZone; a floating time as it stands) and the
// summary alone on each further day it lasts; an all-day event its summary
// on each of its days; a recurring event each occurrence (RRULE, RDATE,
// EXDATE and RECURRENCE-ID exceptions). The events this program exported
// give their day's text back line by line from DESCRIPTION. Cancelled
// events and those with neither summary nor description are left out. In
// date order, then as they stand.
QList<DayLine> CalendarToDayLines(QByteArrayView ics, const ICalWindow &window, ICalReadReport *report = nullptr);

// How lines are put into a day's text: each line not yet in the text (no
// line of the text equals it; an alarm line "*HH:MM ..." also counts as
// there when a line holds it after other words) is added on a line of its own at the end,
// when the result still fits the record's 194 bytes; lines that do not fit
// are returned in rejected. Returns the new text (unchanged when nothing
// was added). oneDaysText: the lines are one day's text as this program
// exported it, each compared whole, and a line given n times is added
// until the text holds it n times.
QString MergeDayLines(QStringView dayText, const QStringList &lines, QStringList *added, QStringList *rejected,
                      bool oneDaysText = false);

// The export: every day of YOTEI.DAT (its last non-blank record) in the
// data directory within first..last (invalid: every day) to path, written
// whole or not at all.
bool ExportICalFile(const QString &dataDirectory, const QString &path, const ICalExportOptions &options,
                    QDate first = {}, QDate last = {}, int *days = nullptr, QString *error = nullptr);

struct ICalImportSummary
{
    ICalReadReport read;
    int linesAdded = 0;
    int daysChanged = 0;
    int alreadyPresent = 0; // lines the day already held: a second import adds nothing
    QStringList notFitting; // "yyyy/mm/dd line" for each line that did not fit
    QString unencodable; // characters of the lines added that Shift-JIS cannot hold
    ICalWindow window;

    QString message() const;
};

// The import: the lines of the file at path merged into the days of
// YOTEI.DAT under its lock (each day's shown record overwritten, or a
// record appended). False with a message for the user in error.
bool ImportICalFile(const QString &dataDirectory, const QString &path, const ICalWindow &window,
                    ICalImportSummary *summary, QString *error = nullptr);

} // namespace kv
