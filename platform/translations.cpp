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
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The programs' texts are Japanese whatever the desktop's language, so
    // the toolkit's are too.
    // Only the base module's: the serial port's texts never reach the
    // user (the dialer words its own), and these programs play no sound.
    auto *t = new QTranslator(app);
    const bool base = t->load(QStringLiteral("qtbase_ja"), folder);
    if (base)
        QCoreApplication::installTranslator(t);
    else
        delete t;
    installed = base;
    return base;
}

} // namespace kv
