/*
 * One optional time, shared by these functions, overrides the system clock while set; advance() on
 * a running clock also freezes it, at now plus the step.
 */
#include "common/clock.h"

#include <optional>

namespace kv::Clock {

namespace {
std::optional<QDateTime> &fixed()
{
    static std::optional<QDateTime> t;
    return t;
}
} // namespace

QDateTime now()
{
    return fixed() ? *fixed() : QDateTime::currentDateTime();
}

void setNow(const QDateTime &t)
{
    fixed() = t;
}

void advance(qint64 msecs)
{
    fixed() = now().addMSecs(msecs);
}

void reset()
{
    fixed().reset();
}

bool isFixed()
{
    return fixed().has_value();
}

} // namespace kv::Clock
