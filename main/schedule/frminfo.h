#pragma once
// FRMINFO, the today's-schedule and alarm window.

namespace kv {

struct Settings;

// Start-up: today's schedule, shown modally before the main window loads.
void ShowTodayWindowAtStart(const Settings &settings);

} // namespace kv
