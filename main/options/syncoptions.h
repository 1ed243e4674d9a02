#pragma once
// The options dialog's 同期 tab: the CalDAV/CardDAV account (SYNCURL,
// SYNCUSER), the calendar and address book it syncs with (SYNCCALENDAR,
// SYNCADDRESSBOOK), how often (SYNCINTERVAL) and a certificate the user
// chose to trust (SYNCCERT). The password goes to the desktop's secret
// store, never into KV.INI. "接続テスト" finds the collections without
// holding up the dialog. Each key is written on OK only when it changed.

namespace kv {

// Adds the tab to every options dialog created from now on (once).
void registerSyncOptions();

} // namespace kv
