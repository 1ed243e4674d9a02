/*
 * Turns several triggers (a debounce timer, an interval timer, the menu item, a first shot after
 * start) into calls of syncNow, which lets one sync run at a time. start hands a copy of the
 * configuration to a worker thread, and done comes back through the event loop of the controller's
 * thread, so the flags m_running, m_again and m_byHand are touched on that thread alone and need
 * no lock. A request during a run is remembered in m_again and served by one more run afterwards.
 */
#include "main/shell/synccontroller.h"

#include "common/addressstore.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "exchange/loader.h"
#include "main/shell/frmmain.h"
#include "platform/controlname.h"

#include <QAction>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QTimer>

namespace kv {

SyncController::SyncController(FRMMAIN &window)
    : QObject(&window)
    , m_window(window)
    , m_debounce(new QTimer(this))
    , m_interval(new QTimer(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    qRegisterMetaType<kv::SyncSummary>("kv::SyncSummary");
    // Each start of a running single-shot timer begins the wait anew: writes at 0 s and 5 s give
    // one sync at 13 s.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { syncNow(false); });
    connect(m_interval, &QTimer::timeout, this, [this] { syncNow(false); });
    connect(&window, &FRMMAIN::scheduleWritten, this, [this] {
        if (m_config.enabled())
            m_debounce->start();
    });
    // The address book, and writes by the calendar program: the files.
    auto changed = [this] {
        // The watcher drops a file that was deleted or replaced by a rename, so the paths are set
        // again after each change. A change during a sync starts no timer, as the sync writes here
        // itself.
        watchFiles();
        if (m_config.enabled() && !m_running)
            m_debounce->start();
    };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);

    m_action = new QAction(QStringLiteral("同期(&S)"), this);
    m_action->setObjectName(QStringLiteral("actSync"));
    m_action->setStatusTip(QStringLiteral("予定と住所録をサーバーと同期します"));
    connect(m_action, &QAction::triggered, this, [this] { syncNow(true); });
    if (window.menuFile && window.actOptions) {
        const QList<QAction *> items = window.menuFile->actions();
        const qsizetype at = items.indexOf(window.actOptions);
        // The item goes right after the options entry; when that is the last one, the null pointer
        // makes insertAction append.
        window.menuFile->insertAction(at + 1 < items.size() ? items[at + 1] : nullptr, m_action);
    }
    // Needs m_action, which it shows or hides, so it comes after the menu item is built.
    reconfigure();
    // A first sync once the window is up.
    if (m_config.enabled())
        QTimer::singleShot(3000, this, [this] { syncNow(false); });
}

SyncController::~SyncController()
{
    // The worker's function uses this, and a QThread must not be destroyed while it runs, so
    // closing waits for a sync under way.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void SyncController::reconfigure()
{
    m_config = ReadSyncConfig(m_window.settings());
    m_action->setVisible(m_config.enabled());
    m_interval->stop();
    if (m_config.enabled() && m_config.intervalMinutes > 0) {
        // Minutes to milliseconds: 15 gives 900000. With 0 minutes the timer stays stopped.
        m_interval->setInterval(m_config.intervalMinutes * 60 * 1000);
        m_interval->start();
    }
    watchFiles();
}

void SyncController::watchFiles()
{
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!m_config.enabled())
        return;
    const QString dir = m_config.dataDirectory;
    // The folder is watched too, so that a file created later is noticed; a missing file cannot be
    // watched itself.
    m_watcher->addPath(dir);
    for (const QString &f : {ScheduleFilePath(dir), AddressStore(dir).filePath()})
        if (QFile::exists(f))
            m_watcher->addPath(f);
}

void SyncController::syncNow(bool byHand)
{
    // Kept until done, so an automatic request cannot silence one made by hand.
    m_byHand = m_byHand || byHand;
    if (!m_config.enabled())
        return;
    // The sync about to run covers the writes the timer was waiting for.
    m_debounce->stop();
    if (m_running) {
        m_again = true;
        return;
    }
    start();
}

void SyncController::start()
{
    m_running = true;
    m_again = false;
    m_action->setEnabled(false);
    if (m_byHand)
        show(QStringLiteral("同期しています…"));
    // The worker reads this copy, so reconfigure may change m_config meanwhile.
    const SyncConfig config = m_config;
    if (m_thread) {
        // done is queued from inside the thread's function, so the previous thread may still be
        // winding down here.
        m_thread->wait();
        delete m_thread;
    }
    // The module is loaded here, on the first sync; without it the sync
    // fails with its message like any other.
    QString missing;
    Exchange *exchange = LoadExchange(&missing);
    if (!exchange) {
        SyncSummary summary;
        summary.error = missing;
        // Queued, so that done runs after start has returned, as it does after a real sync.
        QMetaObject::invokeMethod(
            this, [this, summary] { done(summary); }, Qt::QueuedConnection);
        return;
    }
    m_thread = QThread::create([this, config, exchange] {
        SyncSummary summary;
        QString error;
        const std::optional<QString> password = exchange->readSyncPassword(config, &error);
        if (!password) {
            summary.error = error;
        } else {
            SyncConfig withPassword = config;
            withPassword.account.password = *password;
            summary = exchange->sync(withPassword, {});
        }
        // Queued to the controller's thread, because done touches widgets.
        QMetaObject::invokeMethod(
            this, [this, summary] { done(summary); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void SyncController::done(const SyncSummary &summary)
{
    m_running = false;
    m_action->setEnabled(true);
    m_action->setStatusTip(summary.message());
    // The sync's own writes are no news.
    m_debounce->stop();
    watchFiles();
    if (m_byHand || !summary.ok())
        show(summary.message());
    m_byHand = false;
    if (summary.localAdded + summary.localChanged + summary.localDeleted > 0)
        m_window.notifyScheduleWritten(QDate::currentDate());
    emit finished(summary);
    // The next run starts from the event loop, not nested in done; start clears m_again.
    if (m_again)
        QTimer::singleShot(0, this, [this] { syncNow(false); });
}

void SyncController::show(const QString &text)
{
    // Closing the label deletes it and QPointer turns null, so the next message builds a new one.
    if (!m_status) {
        auto *label = new QLabel(&m_window, Qt::Tool | Qt::WindowStaysOnTopHint);
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setAttribute(Qt::WA_DeleteOnClose);
        label->setWindowTitle(QStringLiteral("同期"));
        label->setMargin(12);
        label->setWordWrap(true);
        label->setMinimumWidth(360);
        setControlName(label, QStringLiteral("FRMSYNC"));
        m_status = label;
    }
    m_status->setText(text);
    m_status->adjustSize();
    m_status->show();
}

} // namespace kv
