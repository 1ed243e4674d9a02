#pragma once

namespace kv {

// The whole life of kivora: single-instance check, settings, start-up
// windows, the main window's event loop and its exit.
int runKivora(int argc, char **argv);

} // namespace kv
