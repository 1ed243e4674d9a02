#pragma once

#include <QString>

namespace kv {

// The whole life of mesira: single-instance check, settings, the calendar
// window's event loop and its exit.
int runMesira(int argc, char **argv);

// The name under which the running copy of mesira for a program directory
// listens: one copy per user and program directory.
QString mesiraInstanceKey(const QString &programDir);

} // namespace kv
