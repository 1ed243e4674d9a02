#pragma once
// `kivora --sync`: one sync of the schedule and the address book with the
// account of KV.INI, without a window and without the single-instance
// lock, so that it runs beside a copy of kivora that is open (the two never
// sync at the same moment: the sync holds its state file's lock).

namespace kv {

inline constexpr char kSyncArgument[] = "--sync";

// True when the command line asks for it.
bool isHeadlessSync(int argc, char **argv);

// Runs it: the summary on standard output, progress and errors on
// standard error. Exit status 0 when the sync went through, 1 when it
// failed, 2 when no account is set up.
int runHeadlessSync(int argc, char **argv);

} // namespace kv
