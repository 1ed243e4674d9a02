#pragma once
// What kivora asks of its exchange module: the CalDAV and CardDAV sync and
// the iCalendar import and export. Their libraries (the network, SQLite,
// the desktop's secret store, libical) are mapped only when one of them is
// first used, never at start. Both sides are built together from this
// header; the module's one export is the factory below.

#include "common/icalendar.h"
#include "common/syncengine.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

class Exchange
{
public:
    virtual ~Exchange() = default;

    // The sync (common/syncengine.h, common/syncpassword.h).
    virtual std::optional<QString> readSyncPassword(const SyncConfig &config, QString *error) = 0;
    virtual bool storeSyncPassword(const SyncConfig &config, const QString &password, QString *error) = 0;
    // One whole sync of config (its password filled in); progress may be
    // empty.
    virtual SyncSummary sync(const SyncConfig &config, const std::function<void(const QString &)> &progress) = 0;
    virtual DavDiscovery discover(const DavAccount &account) = 0;

    // iCalendar files (common/icalendar.h).
    virtual bool exportICalFile(const QString &dataDirectory, const QString &path, const ICalExportOptions &options,
                                QDate first, QDate last, int *days, QString *error)
        = 0;
    virtual bool importICalFile(const QString &dataDirectory, const QString &path, const ICalWindow &window,
                                ICalImportSummary *summary, QString *error)
        = 0;
};

// Raised whenever this class or a type it passes changes its layout: a
// module of another build refuses to serve.
inline constexpr int kExchangeInterface = 1;

// The factory's name and type: the module's object when interface is the
// module's own kExchangeInterface and build its build, else nullptr.
inline constexpr char kExchangeFactory[] = "kv_exchange_module";
using ExchangeFactory = Exchange *(*)(int interface, const char *build);

} // namespace kv
