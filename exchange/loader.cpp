#include "exchange/loader.h"

#include "platform/moduleloader.h"

#include <mutex>

namespace kv {

namespace {

ExchangeFactory g_builtIn = nullptr;
Exchange *g_loaded = nullptr;

std::mutex &loadMutex()
{
    static std::mutex m;
    return m;
}

QString moduleText()
{
    return QStringLiteral("同期と iCalendar のモジュール ");
}

void *probe(void *factory)
{
    return reinterpret_cast<ExchangeFactory>(factory)(kExchangeInterface, KV_EXCHANGE_BUILD);
}

} // namespace

QStringList ExchangeModuleCandidates()
{
    return ModuleCandidates(kExchangeModuleFile);
}

void UseBuiltInExchange(ExchangeFactory factory)
{
    const std::lock_guard<std::mutex> guard(loadMutex());
    g_builtIn = factory;
    g_loaded = nullptr;
}

Exchange *LoadExchange(QString *error)
{
    const std::lock_guard<std::mutex> guard(loadMutex());
    if (g_loaded)
        return g_loaded;
    if (g_builtIn) {
        g_loaded = g_builtIn(kExchangeInterface, KV_EXCHANGE_BUILD);
        if (!g_loaded && error)
            *error = moduleText() + QStringLiteral("がこのプログラムと組みになっていません。");
        return g_loaded;
    }
    g_loaded
        = static_cast<Exchange *>(LoadModule({kExchangeModuleFile, kExchangeFactory, moduleText()}, &probe, error));
    return g_loaded;
}

} // namespace kv
