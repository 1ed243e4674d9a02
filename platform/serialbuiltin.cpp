// Links the serial code into a program of its own (the tests): the modem
// port then uses it instead of loading the module.

#include "platform/serialline.h"

extern "C" kv::SerialModule *kv_serial_module(int interface, const char *build);

namespace {
[[maybe_unused]] const bool g_registered = (kv::UseBuiltInSerial(&kv_serial_module), true);
} // namespace
