#pragma once
// FRMINFO, the today's-schedule and alarm window: a small light-yellow
// window that shows today's schedule once at start-up (mode 0), or an
// alarm line when its time has come (mode 1) or is ALARM minutes ahead
// (mode 2). It closes on a click, on Enter, Esc or Space, and by itself
// about 13 seconds after it opened.

#include <QDialog>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>

class QLabel;
class QTimer;

namespace kv {

struct Settings;

class FRMINFO : public QDialog
{
    Q_OBJECT
public:
    enum Mode { TodaySchedule = 0, AlarmTimeReached = 1, EarlyWarning = 2 };

    // One alarm line as the window shows it: its hh:mm and its message
    // (normally beginning with the space after the time).
    struct Line
    {
        QString time;
        QString message;
    };

    // Mode 0 reads today's schedule from the data directory of settings.
    // Modes 1 and 2 show lines (several lines of one moment share one
    // window, one line each) and start the alarm player when shown.
    FRMINFO(int mode, const Settings &settings, const QList<Line> &lines = {}, QWidget *parent = nullptr);
    ~FRMINFO() override;

    int mode() const { return m_mode; }
    QString labelText() const;
    // The time of day at which the window was loaded.
    QTime startTime() const { return m_start; }
    // Mode 0 found nothing for today and beeped.
    bool beeped() const { return m_beeped; }
    // Modes 1 and 2: whether the alarm player could be started.
    bool playerStarted() const { return m_playerStarted; }

    // Timer2's tick: closes the window once the time of day is later than
    // the start time plus 0.00015 day (12.96 s). Times of day are compared
    // as they stand, so a window opened in the last 13 seconds before
    // midnight stays until the user closes it.
    void Timer2Tick();

    // Shows the window modally and returns when it has closed.
    int showModal();

    // Test hook: called inside the modal loop once the window is up, so
    // that a test can look at the window and close it (a key, a click, the
    // clock and Timer2). Empty: no hook.
    using ShowHook = std::function<void(FRMINFO *)>;
    static void setShowHookForTest(ShowHook hook);

    QLabel *Label = nullptr;
    QTimer *Timer2 = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void load(const Settings &settings, const QList<Line> &lines);
    void fitToLabel();
    void startAlarmPlayer();

    int m_mode = 0;
    QTime m_start;
    bool m_beeped = false;
    bool m_shownOnce = false;
    bool m_playerStarted = false;
};

// Start-up: today's schedule, shown modally before the main window loads.
void ShowTodayWindowAtStart(const Settings &settings);

} // namespace kv
