#pragma once
// The list of coming birthdays: every address entry with a readable
// birthday, on its next occurrence from the first of this month, with the
// weekday and the age the person reaches.

#include "common/addressstore.h"

#include <QDate>
#include <QList>
#include <QString>

namespace kv {

// How near a birthday is, for its colours.
enum class BirthdayUrgency {
    Today,
    Past, // earlier this month
    Tomorrow,
    Soon, // in two or three days
    ThisWeek, // in four to six days
    Later, // in a week or later
};
BirthdayUrgency birthdayUrgency(const QDate &date, const QDate &today);

struct BirthdayListLine
{
    QDate date; // the occurrence
    QString line; // "yyyy/mm/dd(曜) name  （age）"
    int recordNumber = 0;
    int age = 0;
    BirthdayUrgency urgency = BirthdayUrgency::Later;

    // What a row shows: the line without its year and slash.
    QString rowText() const { return line.mid(5); }
};

// The occurrence of a birthday month/day seen from today: this year when
// the month is this month or later, else next year; 29 February in a year
// without it is 1 March.
QDate BirthdayOccurrence(int month, int day, const QDate &today);

// The first `limit` birthdays in date order, ties by name (then record
// number). Birthdays stored as "yy/mm/dd" take the latest year not after
// this one; other forms are read as the editor reads them. Entries whose
// birthday is empty or no date, or lies after its own occurrence (a person
// not yet born), are left out. Only the lines returned are decoded.
QList<BirthdayListLine> BuildBirthdayList(const AddressSnapshot &snapshot, const QDate &today, int limit = 18);

} // namespace kv
