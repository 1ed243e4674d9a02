#include "calendar/monthprint.h"

#include "calendar/calendarwindow.h"

namespace kv {

std::optional<QString> ChooseCalendarPrinter(QWidget *, const QString &)
{
    return std::nullopt;
}

bool PrintCalendarMonth(const CalendarWindow &, const QString &)
{
    return false;
}

} // namespace kv
