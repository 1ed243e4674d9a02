#include "main/schedule/frminfo.h"

namespace kv {

void ShowTodayWindowAtStart(const Settings &)
{
}

} // namespace kv
