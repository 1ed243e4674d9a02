#pragma once
// When kivora syncs while its window is open: a little after start, a
// little after each write of the schedule or the address book (by this
// window or by another program), every SYNCINTERVAL minutes, and by hand
// from the File menu. The sync runs on a thread of its own, so the window
// never waits for the network; what it did shows in a small window that
// never takes the focus. Without SYNCURL in KV.INI nothing of it runs.

#include "common/syncengine.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QFileSystemWatcher;
class QLabel;
class QThread;
class QTimer;

namespace kv {

class FRMMAIN;

class SyncController : public QObject
{
    Q_OBJECT
public:
    explicit SyncController(FRMMAIN &window);
    ~SyncController() override;

    // Starts a sync now (or as soon as the running one ends); byHand shows
    // its progress and result.
    void syncNow(bool byHand);
    bool running() const { return m_running; }
    QAction *menuItem() const { return m_action; }
    // The settings changed (the options dialog): the account, the interval.
    void reconfigure();

    // How long after a write the sync waits for more writes.
    static constexpr int kDebounceMs = 8000;

signals:
    void finished(const kv::SyncSummary &summary);

private:
    void start();
    void done(const SyncSummary &summary);
    void show(const QString &text);
    void watchFiles();

    FRMMAIN &m_window;
    SyncConfig m_config;
    QAction *m_action = nullptr;
    QTimer *m_debounce = nullptr;
    QTimer *m_interval = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QPointer<QLabel> m_status;
    QThread *m_thread = nullptr;
    bool m_running = false;
    bool m_again = false;
    bool m_byHand = false;
};

} // namespace kv
