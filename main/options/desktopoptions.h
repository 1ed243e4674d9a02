#pragma once
// The options dialog's デスクトップ tab: the alarm's desktop notification
// (NOTIFY), the tray icon (TRAYICON), closing the window to the tray
// (CLOSETOTRAY), the CSV exchange of today's files (CSVMODERN), Esc
// closing a side panel (ESCCLOSE) and starting at login (AUTOSTART); and the 暦 tab:
// the 六曜 and old-calendar date of each day (ROKUYO). Each key is written on
// OK only when its choice changed, its line added when KV.INI has none.
// The autostart entry is written or removed at once; the notification and
// the tray icon follow from the next start.

namespace kv {

// Adds the tab to every options dialog created from now on (once).
void registerDesktopOptions();

} // namespace kv
