#pragma once
// The one source of the current time. Tests set it and step it, so that an
// alarm at 09:20 can be checked without waiting.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace kv::Clock {

QDateTime now();
inline QDate today()
{
    return now().date();
}
inline QTime time()
{
    return now().time();
}

// Freezes the clock at t; the clock stays there until advanced or reset.
void setNow(const QDateTime &t);
void advance(qint64 msecs);
// Back to the system clock.
void reset();
bool isFixed();

} // namespace kv::Clock
