// The exchange module's side: the sync and iCalendar code behind the
// interface kivora loads.

#include "exchange/exchange.h"

#include "common/davclient.h"
#include "common/syncpassword.h"

#include <QtGlobal>

#include <cstring>
#include <type_traits>

namespace kv {

namespace {

// Each override forwards to the sync or iCalendar code. The class has no fields, so the one shared
// instance carries nothing from call to call.
class ExchangeModule final : public Exchange
{
public:
    std::optional<QString> readSyncPassword(const SyncConfig &config, QString *error) override
    {
        return ReadSyncPassword(config, error);
    }

    bool storeSyncPassword(const SyncConfig &config, const QString &password, QString *error) override
    {
        return StoreSyncPassword(config, password, error);
    }

    SyncSummary sync(const SyncConfig &config, const std::function<void(const QString &)> &progress) override
    {
        SyncEngine engine(config);
        // An empty function is not handed on; the engine then runs as constructed.
        if (progress)
            engine.setProgress(progress);
        return engine.run();
    }

    DavDiscovery discover(const DavAccount &account) override
    {
        DavClient client(account);
        return Discover(client);
    }

    bool exportICalFile(const QString &dataDirectory, const QString &path, const ICalExportOptions &options,
                        QDate first, QDate last, int *days, QString *error) override
    {
        return ExportICalFile(dataDirectory, path, options, first, last, days, error);
    }

    bool importICalFile(const QString &dataDirectory, const QString &path, const ICalWindow &window,
                        ICalImportSummary *summary, QString *error) override
    {
        return ImportICalFile(dataDirectory, path, window, summary, error);
    }
};

} // namespace

} // namespace kv

// Both the interface number and the build string must match, or the caller gets nullptr before any
// virtual call is made through a class that may be laid out differently. A null build is caught
// before strcmp reads it.
extern "C" Q_DECL_EXPORT kv::Exchange *kv_exchange_module(int interface, const char *build)
{
    if (interface != kv::kExchangeInterface || !build || std::strcmp(build, KV_EXCHANGE_BUILD) != 0)
        return nullptr;
    // Made on the first accepted call and owned by the module: the caller must not delete it.
    static kv::ExchangeModule module;
    return &module;
}

// Stops the build when the exported signature and the type the loader calls it through differ.
static_assert(std::is_same_v<decltype(&kv_exchange_module), kv::ExchangeFactory>);
