#pragma once
// kivora's side of the exchange module (exchange/exchange.h): loaded when
// the sync, the iCalendar import or export or the options' sync tab first
// needs it. It is looked for beside the program (the build tree) and in
// the install's lib folder beside bin/, never in the current folder or
// along a search path, and a file that other users may replace is not
// loaded.

#include "exchange/exchange.h"

#include <QString>
#include <QStringList>

namespace kv {

// The module's file name.
inline constexpr char kExchangeModuleFile[] = "libkvexchange.so";

// The module, loaded now when it is not yet; nullptr with a message for
// the user (the file named) in error when it is missing or cannot be
// loaded. A later call tries again.
Exchange *LoadExchange(QString *error = nullptr);

// The files looked at, in order.
QStringList ExchangeModuleCandidates();

// For programs that link the sync and iCalendar code in (the tests): the
// module's factory, used instead of loading a file.
void UseBuiltInExchange(ExchangeFactory factory);

} // namespace kv
