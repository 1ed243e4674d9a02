/*
 * Loads the Japanese catalogue of each listed Qt module into the running application, and counts
 * as done once the qtbase one has loaded.
 */
#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kv {

bool InstallToolkitTranslations()
{
    static bool installed = false;
    if (installed)
        return true;
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    // The folder comes from the Qt library in use.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The programs' texts are Japanese whatever the desktop's language, so
    // the toolkit's are too.
    bool base = false;
    for (const char *module : {"qtbase", "qtmultimedia", "qtserialport"}) {
        auto *t = new QTranslator(app);
        // A catalogue that fails to load is skipped without stopping the loop; a loaded one is
        // owned by the application and lives as long as it.
        if (t->load(QLatin1StringView(module) + QStringLiteral("_ja"), folder)) {
            QCoreApplication::installTranslator(t);
            if (qstrcmp(module, "qtbase") == 0)
                base = true;
        } else {
            delete t;
        }
    }
    installed = base;
    return base;
}

} // namespace kv
