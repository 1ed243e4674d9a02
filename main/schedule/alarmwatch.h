#pragma once
// The clock of the main window and the watch over today's alarm.
//
// Every tick of the main window's Timer1 (900 ms) shows the time on the
// monthly panel, rings the alarm lines of today's schedule when their time
// has come and ALARM minutes before it, and notices a new day. The alarm
// lines live in memory: a tick never reads a file. They are read again at
// start, at a new day, after every write of today's (or tomorrow's) record
// by this program, and when the schedule file changes on disk (the calendar
// program writes it too).

#include "main/schedule/frminfo.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <limits>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace kv {

class DesktopNotifier;
class FRMMAIN;
class ScheduleSnapshot;

class AlarmWatch : public QObject
{
    Q_OBJECT
public:
    explicit AlarmWatch(FRMMAIN *main);
    ~AlarmWatch() override;

    // One tick of the clock (Timer1's timeout).
    void Tick();

    // Reads today's and tomorrow's alarm lines from the schedule file now,
    // and follows the settings' data directory with the file watch. The
    // file is read from its end backwards and only as far as the two days'
    // last records.
    void ReadAlarmState();
    // The same at start, in one pass that also keeps the records of the
    // days first..last (widened to today and tomorrow) for the monthly
    // panel's first fill: one read of the file serves the start.
    ScheduleSnapshot ReadAlarmStateAtStart(QDate first, QDate last);

    // Today's alarm as ReadTodayAlarm gives it: the time after the last "*"
    // and the messages of every "*" run together.
    QString AlarmTime() const { return m_alarmTime; }
    QString AlarmMessage() const { return m_alarmMessage; }
    // The day whose schedule the alarm state holds.
    QDate alarmDate() const { return m_alarmDate; }
    // Alarm lines with a clock time (hh:mm) of today, in text order.
    QList<FRMINFO::Line> todayAlarmLines() const;
    // The first alarm still to come after now's minute: today's, else
    // tomorrow's; nothing when neither day has one ahead.
    struct NextAlarm
    {
        QDate day;
        FRMINFO::Line line;
    };
    std::optional<NextAlarm> nextAlarm(const QDateTime &now) const;
    // The text the clock shows, for example 9:05.
    QString clockText() const { return m_clockText; }
    // An alarm window is open.
    bool windowOpen() const { return m_showing; }
    // How often the schedule file has been read (for tests and benchmarks).
    int readCount() const { return m_readCount; }
    // The desktop notifications beside the alarm window (KV.INI NOTIFY=1);
    // nullptr when they are off.
    DesktopNotifier *notifier() const { return m_notifier; }

    // Brings the main window forward with the monthly panel on day (a click
    // on an alarm's notification).
    void showMainWindowOnDay(const QDate &day);

signals:
    // A new day began; the main window moves the monthly panel to it before
    // any other receiver hears of it. The ToDo panel shows its list again
    // here when it is visible.
    void newDayBegan(const QDate &today);
    // The alarm state was read again from the schedule file.
    void alarmStateRead();

private:
    struct Entry
    {
        int minuteOfDay = 0;
        FRMINFO::Line line;
    };
    struct Ring
    {
        int mode = 1;
        QList<FRMINFO::Line> lines;
        // The day of the alarm the ring is about.
        QDate day;
    };

    static QList<Entry> entriesOf(const QString &dayText);
    struct FileStamp;
    void takeState(QDate today, const QString &todayText, const QString &tomorrowText, const FileStamp &stamp);
    const QList<Entry> *entriesFor(QDate date) const;
    // second: the wall clock's day and second as one count.
    void collectRings(qint64 second);
    void showPendingRings();
    void sendNotice(const Ring &ring);
    void handleNewDay(QDate today);
    void onScheduleWritten(const QDate &date);
    void onDirectoryChanged();
    void armWatcher(const QString &dataDir, const QString &filePath);

    FRMMAIN *m_main;
    QString m_clockText;
    int m_clockMinute = -1;
    // The day the monthly panel was last moved to (StartDay's full date).
    QDate m_dayShown;

    QDate m_alarmDate;
    QString m_alarmTime;
    QString m_alarmMessage;
    QList<Entry> m_today;
    QList<Entry> m_tomorrow;
    int m_readCount = 0;

    // The last second whose alarm moments were checked: every second is
    // checked once, even when two ticks fall into one second or a tick
    // comes late.
    static constexpr qint64 kNeverChecked = std::numeric_limits<qint64>::min();
    qint64 m_lastChecked = kNeverChecked;
    QList<Ring> m_pending;
    bool m_showing = false;

    DesktopNotifier *m_notifier = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_rereadTimer = nullptr;
    QString m_watchedDir;
    QString m_watchedFile;
    // What the schedule file looked like at the last read (size, time,
    // inode), so that changes elsewhere in the directory cost no read.
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);
    FileStamp m_readStamp;
    quint64 m_watchedInode = 0;
};

} // namespace kv
