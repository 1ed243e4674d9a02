#include "main/shell/startup.h"

#include "common/addressstore.h"
#include "common/directories.h"
#include "common/settings.h"
#include "main/schedule/frminfo.h"
#include "main/options/desktopoptions.h"
#include "main/options/syncoptions.h"
#include "main/shell/exchangecommand.h"
#include "main/shell/frmmain.h"
#include "main/shell/synccontroller.h"
#include "main/shell/syncrun.h"
#include "main/shell/trayicon.h"
#include "platform/autostart.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/processsignals.h"
#include "platform/translations.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

// SIGTERM and SIGHUP (the system shutting down, the terminal going away)
// close the main window through its normal exit sequence. The handler is
// in place from the start; a signal that comes before the main window
// exists closes it as soon as it is there.
class TerminationWatch
{
public:
    TerminationWatch()
    {
        QObject::connect(&m_signals, &TerminationSignals::received, &m_signals, [this] {
            m_pending = true;
            closeWindow();
        });
    }

    void setWindow(FRMMAIN *window)
    {
        m_window = window;
        if (m_pending)
            QTimer::singleShot(0, window, [this] { closeWindow(); });
    }

private:
    void closeWindow()
    {
        if (m_window) {
            m_window->close();
        } else if (QApplication::activeModalWidget()) {
            // The today's window of the start-up: close it, the main window
            // then closes as soon as it is built.
            QApplication::activeModalWidget()->close();
        }
    }

    TerminationSignals m_signals;
    QPointer<FRMMAIN> m_window;
    bool m_pending = false;
};

// One running copy per user and program directory.
QString instanceKey(const QString &programDir)
{
    const QByteArray h = QCryptographicHash::hash(programDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("kivora-") + QString::number(::getuid()) + QLatin1Char('-') + QString::fromLatin1(h);
}

} // namespace

int runKivora(int argc, char **argv)
{
    // The command line of scripts runs without a window and without the
    // single-instance check: it works beside a running copy.
    if (int exitCode = 0; RunExchangeCommand(argc, argv, &exitCode))
        return exitCode;
    if (isHeadlessSync(argc, argv))
        return runHeadlessSync(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivora"));
    QApplication::setDesktopFileName(QStringLiteral("kivora"));
    // The main window's exit sequence ends the program, not the closing of
    // the last window (the today's window at start-up is a window too).
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationWatch termination;

    // A second copy asks the first to come back and ends without reading,
    // creating or copying anything: the key needs only the directory's path.
    SingleInstance instance(instanceKey(programDirectoryPath()));
    if (!instance.start())
        return 0;
    const QString programDir = programDirectory();

    InstallFontSubstitutions();
    InstallPngIconStyle();
    InstallToolkitTranslations();
    Settings settings = ReadSettings(programDir);
    // Before any writer runs: copies of the data that killed writers left.
    removeStaleTemporariesAtStart(programDir, settings.dataDirectory);
    MigrateLegacyAddresses(settings.dataDirectory);

    if (settings.INFOSW == 1)
        ShowTodayWindowAtStart(settings);

    // The login's start (the autostart entry): the main window loads
    // minimized, as WINSTATE=1 has it, while KV.INI keeps its own WINSTATE.
    const bool minimized = QApplication::arguments().contains(QLatin1String(kMinimizedArgument));
    const int storedWinState = settings.WINSTATE;
    if (minimized)
        settings.WINSTATE = 1;
    FRMMAIN window(settings);
    settings.WINSTATE = storedWinState;
    // The login entry (its question, its synced writes) can wait until the
    // main window is on the screen.
    RunAfterFirstPaint(&window, [&window, minimized] {
        KeepAutostartEntry(&window, window.settings(), minimized, AutostartProgram());
    });
    if (!settings.unreadableFile.isEmpty()) {
        // Said once, over the main window: the program runs on defaults and
        // leaves the file alone.
        std::fprintf(stderr,
                     "kivora: cannot read the settings file %s; running on defaults, the file is left as it is\n",
                     qPrintable(settings.unreadableError));
        QTimer::singleShot(0, &window, [&window, path = settings.unreadableError] {
            MessageBox::show(&window,
                             QStringLiteral("設定ファイルを読み込めません。\r\n") + path
                                 + QStringLiteral("\r\n\r\n既定の設定で起動します。このファイルは書き換えません。"),
                             QStringLiteral("KIVORA"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        });
    }
    registerDesktopOptions();
    registerSyncOptions();
    // Sync with the account of KV.INI (nothing happens without SYNCURL).
    new SyncController(window);
    // The tray registers with the desktop over the session bus: once the
    // window is on the screen.
    if (settings.TRAYICON == 1)
        RunAfterFirstPaint(&window, [&window] { new TrayIcon(&window); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                     [&window] { ActivateAndRestore(&window); });
    termination.setWindow(&window);
    // The end of the desktop session saves like a normal exit.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.runExitSequence(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.runExitSequence(); });
    // Start-up benchmark: end as soon as the main window has been painted.
    if (qEnvironmentVariableIsSet("KV_BENCH_EXIT_ON_SHOW"))
        ExitAfterFirstPaint(&window);
    if (qEnvironmentVariableIsSet("KV_REPORT_STARTED"))
        ReportStartedWhenRunning();
    return app.exec();
}

void KeepAutostartEntry(QWidget *window, Settings &settings, bool minimized, const QString &program)
{
    RemoveDanglingAutostartEntry();
    QString error;
    if (settings.AUTOSTARTASK == 1 && !minimized && !IsInBuildTree(program)) {
        const bool yes
            = MessageBox::show(window,
                               QStringLiteral("ログインしたときにKIVORAを最小化して起動しますか？\r\n"
                                              "起動しておくと、ウィンドウを開かなくてもアラームが鳴ります。\r\n"
                                              "（オプションの「デスクトップ」でいつでも変えられます）"),
                               QStringLiteral("KIVORA"), MessageBox::Icon::Question, MessageBox::Yes | MessageBox::No,
                               MessageBox::Yes)
              == MessageBox::Yes;
        settings.AUTOSTART = yes ? 1 : 0;
        settings.AUTOSTARTASK = 0;
        if (!WriteSettingValue(settings.programDirectory, "AUTOSTART", QString::number(settings.AUTOSTART))
            || !WriteSettingValue(settings.programDirectory, "AUTOSTARTASK", QStringLiteral("0")))
            std::fprintf(stderr, "kivora: cannot store the choice of starting at login in KV.INI\n");
        if (!yes)
            return;
    }
    if (settings.AUTOSTART == 1 && !EnsureAutostartEntry(program, &error))
        std::fprintf(stderr, "kivora: cannot write the autostart entry: %s\n", qPrintable(error));
}

} // namespace kv
