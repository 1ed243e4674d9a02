#include "main/schedule/alarmwatch.h"

#include "main/shell/frmmain.h"

namespace kv {

AlarmWatch::AlarmWatch(FRMMAIN *main)
    : QObject(main)
    , m_main(main)
{
}

} // namespace kv
