#pragma once
// kivora's command line for scripts: the address book as vCards and the
// schedule as iCalendar, in and out, without a window. Such a run takes no
// single-instance lock, so it works beside a running kivora; it takes the
// file locks of the files it writes, as every writer does.
//
//   kivora --export-vcard FILE [--vcard-version 3.0|4.0]
//   kivora --import-vcard FILE [--charset utf-8|shift_jis]
//   kivora --export-ical FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]
//   kivora --import-ical FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]

namespace kv {

// True when the arguments ask for one of the exchange commands; the
// command has then run and exitCode holds its result (0 done, 1 failed, 2
// the arguments were wrong). False for every other command line.
bool RunExchangeCommand(int argc, char **argv, int *exitCode);

} // namespace kv
