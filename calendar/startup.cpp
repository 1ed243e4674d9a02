#include "calendar/startup.h"

#include "calendar/calendarwindow.h"
#include "common/directories.h"
#include "common/settings.h"
#include "platform/fonts.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSessionManager>
#include <QTimer>

#include <cstdlib>

namespace kv {

namespace {

// For the start-up benchmark: ends the process right after the window's
// first paint, without the exit sequence. The window's children cover it
// whole, so the paint of any of its widgets counts.
class FirstPaintExit : public QObject
{
public:
    explicit FirstPaintExit(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget *>(o)->window() == m_window)
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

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

    const QString programDir = programDirectory();
    // A second copy ends at once; the running copy is not brought forward
    // (it does not listen for the request).
    SingleInstance instance(mesiraInstanceKey(programDir));
    if (!instance.start())
        return 0;

    InstallFontSubstitutions();
    const Settings settings = ReadCalendarSettings(programDir);

    CalendarWindow window(settings);
    // The end of the desktop session closes like the close box.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager &manager) {
        if (!window.runExitSequence())
            manager.cancel();
    });
    if (qEnvironmentVariableIsSet("KV_BENCH_EXIT_ON_SHOW"))
        new FirstPaintExit(&window);
    window.show();
    return app.exec();
}

} // namespace kv
