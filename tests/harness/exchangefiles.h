#pragma once
// The files other address books and calendars hand to the imports, as the
// reliability rounds feed them: a book of cards of every kind the import
// reads (vCard 4.0 as the common address books write it, 3.0 as a phone's
// export, 2.1 in quoted-printable Shift-JIS as Japanese phones write it),
// and a calendar of events of every kind (weekly, monthly and yearly
// recurring ones without an end, exceptions, several days, UTC, floating,
// another zone, cancelled), deterministic so that every process makes the
// same bytes.

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kv::harness {

// cards cards, UTF-8, CR LF. Card n is named vCardName(n).
QByteArray realisticVCards(int cards);
QString vCardName(int n);

// A calendar of some two hundred events from 2018 on, several recurring
// without an end, so that a wider window adds their later occurrences.
QByteArray realisticCalendar();

// count small 4.0 cards, the name of card i being name + " " + i and its
// telephone tel + "-" + i.
QByteArray smallVCards(const QString &name, const QString &tel, int count);

// One timed event in the zone of the schedule at 08:15 on date, with
// summary.
QByteArray oneEventCalendar(const QString &uid, QDate date, const QString &summary);

} // namespace kv::harness
