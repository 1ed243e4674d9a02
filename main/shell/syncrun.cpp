#include "main/shell/syncrun.h"

#include "common/directories.h"
#include "common/settings.h"
#include "common/syncengine.h"
#include "common/syncpassword.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace kv {

bool isHeadlessSync(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kSyncArgument) == 0)
            return true;
    return false;
}

int runHeadlessSync(int argc, char **argv)
{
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
    const std::optional<QString> password = ReadSyncPassword(config, &error);
    if (!password) {
        std::fprintf(stderr, "kivora: %s\n", qPrintable(error));
        return 1;
    }
    config.account.password = *password;
    SyncEngine engine(config);
    engine.setProgress([](const QString &text) { std::fprintf(stderr, "kivora: %s\n", qPrintable(text)); });
    const SyncSummary summary = engine.run();
    std::fprintf(summary.ok() ? stdout : stderr, "%s\n", qPrintable(summary.message()));
    return summary.ok() ? 0 : 1;
}

} // namespace kv
