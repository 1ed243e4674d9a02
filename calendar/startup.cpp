#include "calendar/startup.h"

#include "calendar/calendarwindow.h"
#include "common/directories.h"
#include "common/settings.h"
#include "platform/fonts.h"
#include "platform/processsignals.h"
#include "platform/translations.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSessionManager>

#include <cstdio>

namespace kv {

QString mesiraInstanceKey(const QString &programDir)
{
    const QByteArray h = QCryptographicHash::hash(programDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("mesira-") + QString::fromLatin1(h);
}

int runMesira(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mesira"));
    QApplication::setDesktopFileName(QStringLiteral("mesira"));

    TerminationSignals termination;
    // A second copy ends at once, without reading or creating anything; the
    // running copy is not brought forward (it does not listen for the
    // request).
    SingleInstance instance(mesiraInstanceKey(programDirectoryPath()));
    if (!instance.start())
        return 0;
    const QString programDir = programDirectory();

    InstallFontSubstitutions();
    InstallToolkitTranslations();
    const Settings settings = ReadCalendarSettings(programDir);
    // Copies of the data that killed writers left, before anything writes.
    removeStaleTemporariesAtStart(programDir, settings.dataDirectory);
    if (!settings.unreadableFile.isEmpty())
        std::fprintf(stderr,
                     "mesira: cannot read the settings file %s; running on defaults, the file is left as it is\n",
                     qPrintable(settings.unreadableError));

    CalendarWindow window(settings);
    QObject::connect(&termination, &TerminationSignals::received, &window, &CalendarWindow::EndSession);
    // The end of the desktop session closes like the close box.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager &manager) {
        if (!window.runExitSequence())
            manager.cancel();
    });
    if (qEnvironmentVariableIsSet("KV_BENCH_EXIT_ON_SHOW"))
        ExitAfterFirstPaint(&window);
    if (qEnvironmentVariableIsSet("KV_REPORT_STARTED"))
        ReportStartedWhenRunning();
    window.show();
    return app.exec();
}

} // namespace kv
