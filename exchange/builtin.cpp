// Links the sync and iCalendar code into a program of its own (the tests):
// kivora's loader then uses it instead of loading the module.

#include "exchange/loader.h"

extern "C" kv::Exchange *kv_exchange_module(int interface, const char *build);

namespace {
[[maybe_unused]] const bool g_registered = (kv::UseBuiltInExchange(&kv_exchange_module), true);
} // namespace
