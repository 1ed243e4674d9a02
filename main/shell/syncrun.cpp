/*
 * Runs one sync on the calling thread from start to end, each step that fails ending it with a
 * message and its exit status.
 */
#include "main/shell/syncrun.h"

#include "common/directories.h"
#include "common/settings.h"
#include "common/syncengine.h"
#include "exchange/loader.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace kv {

bool isHeadlessSync(int argc, char **argv)
{
    // Starts at 1 to skip the program's name; the argument must match exactly and may stand
    // anywhere.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kSyncArgument) == 0)
            return true;
    return false;
}

int runHeadlessSync(int argc, char **argv)
{
    // Qt's event-driven classes need an application object; the core one does without a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora"));
    const Settings settings = ReadSettings(programDirectory());
    SyncConfig config = ReadSyncConfig(settings);
    if (!config.enabled()) {
        std::fprintf(stderr, "kivora: %s\n",
                     qPrintable(QStringLiteral("同期の設定がありません（KV.INI の SYNCURL）。")));
        return 2;
    }
    QString error;
    Exchange *exchange = LoadExchange(&error);
    if (!exchange) {
        std::fprintf(stderr, "kivora: %s\n", qPrintable(error));
        return 1;
    }
    const std::optional<QString> password = exchange->readSyncPassword(config, &error);
    if (!password) {
        std::fprintf(stderr, "kivora: %s\n", qPrintable(error));
        return 1;
    }
    config.account.password = *password;
    const SyncSummary summary
        = exchange->sync(config, [](const QString &text) { std::fprintf(stderr, "kivora: %s\n", qPrintable(text)); });
    // A failed sync's summary goes to standard error, so standard output carries only a successful
    // one.
    std::fprintf(summary.ok() ? stdout : stderr, "%s\n", qPrintable(summary.message()));
    return summary.ok() ? 0 : 1;
}

} // namespace kv
