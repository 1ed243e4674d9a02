#pragma once

#include <QString>

class QWidget;

namespace kv {

struct Settings;

// The login entry at start, for the executable at program: an entry whose
// program is gone (a deleted build, a removed copy) is removed;
// AUTOSTART=1 keeps the entry current; an installed program (not one in a
// build tree) asks once whether to start at login when AUTOSTARTASK=1 and
// stores the answer, so that alarms ring although the window was never
// opened. Nothing is asked at a start from the login entry itself.
void KeepAutostartEntry(QWidget *window, Settings &settings, bool minimized, const QString &program);

// The whole life of kivora: single-instance check, settings, start-up
// windows, the main window's event loop and its exit.
int runKivora(int argc, char **argv);

} // namespace kv
