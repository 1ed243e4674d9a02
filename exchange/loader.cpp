/*
 * Answers each request for the exchange module from one shared slot, so a factory given to
 * UseBuiltInExchange is the one LoadExchange uses.
 */
#include "exchange/loader.h"

#include "platform/moduleloader.h"

namespace kv {

namespace {

ModuleSlot<Exchange> &slot()
{
    // Built on the first call, not at program start.
    static ModuleSlot<Exchange> s(
        {kExchangeModuleFile, kExchangeFactory, QStringLiteral("同期と iCalendar のモジュール ")}, kExchangeInterface,
        KV_EXCHANGE_BUILD);
    return s;
}

} // namespace

QStringList ExchangeModuleCandidates()
{
    return ModuleCandidates(kExchangeModuleFile);
}

void UseBuiltInExchange(ExchangeFactory factory)
{
    slot().useBuiltIn(factory);
}

Exchange *LoadExchange(QString *error)
{
    return slot().load(error);
}

} // namespace kv
