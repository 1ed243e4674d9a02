#include "main/schedule/alarmwatch.h"

#include "common/clock.h"
#include "common/schedulestore.h"
#include "main/schedule/calendarpanel.h"
#include "main/shell/frmmain.h"
#include "platform/desktopnotifier.h"
#include "platform/processsignals.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <sys/stat.h>

namespace kv {

namespace {

// A tick that comes late (the program was busy) still rings what fell
// into the gap, up to this many seconds back; after a longer gap (a
// suspended machine, a clock set forward) only the present second counts.
constexpr qint64 kCatchUpSeconds = 60;

// Changes on disk come in bursts (the calendar program saves day after
// day); one read after the burst is enough.
constexpr int kRereadDelayMsecs = 200;

// The monthly panel's clock label, when the panel offers one.
template<typename Panel> void showClockText(Panel *panel, const QString &text)
{
    if constexpr (requires(Panel * p) { p->SetClockText(text); }) {
        if (panel)
            panel->SetClockText(text);
    }
}

constexpr qint64 kSecondsPerDay = 86400;

// A moment on the wall clock as one count of seconds: the day and the time
// of day as the clock shows them, so that stepping and comparing them needs
// no time-zone work.
qint64 wallSecond(QDate date, QTime time)
{
    return date.toJulianDay() * kSecondsPerDay + time.msecsSinceStartOfDay() / 1000;
}

} // namespace

AlarmWatch::AlarmWatch(FRMMAIN *main)
    : QObject(main)
    , m_main(main)
{
    m_watcher = new QFileSystemWatcher(this);
    m_rereadTimer = new QTimer(this);
    m_rereadTimer->setSingleShot(true);
    m_rereadTimer->setInterval(kRereadDelayMsecs);
    connect(m_rereadTimer, &QTimer::timeout, this, &AlarmWatch::ReadAlarmState);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_rereadTimer->start(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AlarmWatch::onDirectoryChanged);

    connect(main, &FRMMAIN::scheduleWritten, this, &AlarmWatch::onScheduleWritten);
    if (main->Timer1)
        connect(main->Timer1, &QTimer::timeout, this, &AlarmWatch::Tick);

    m_dayShown = Clock::today();
    if (main->settings().NOTIFY == 1) {
        m_notifier = new DesktopNotifier(this);
        connect(m_notifier, &DesktopNotifier::activated, this, &AlarmWatch::showMainWindowOnDay);
        // Long before the first alarm, as a rule, but after the window is
        // on the screen; a notice due earlier reaches the bus itself.
        RunAfterFirstPaint(main, [notifier = QPointer<DesktopNotifier>(m_notifier)] {
            if (notifier)
                notifier->connectToBus();
        });
    }
    // The main window's load reads today's alarm (ReadAlarmStateAtStart):
    // it rings whether or not the today's window was shown at start.
}

AlarmWatch::~AlarmWatch() = default;

QList<AlarmWatch::Entry> AlarmWatch::entriesOf(const QString &dayText)
{
    QList<Entry> entries;
    if (dayText.isEmpty())
        return entries;
    const QList<AlarmLine> lines = AlarmLines(dayText);
    for (const AlarmLine &line : lines) {
        // Only hh:mm ever matches the clock (9:30 with one digit never does).
        if (!line.hasClockTime())
            continue;
        const int hour = line.time.left(2).toInt();
        const int minute = line.time.mid(3, 2).toInt();
        entries.append(Entry{hour * 60 + minute, FRMINFO::Line{line.time, line.message}});
    }
    return entries;
}

QList<FRMINFO::Line> AlarmWatch::todayAlarmLines() const
{
    QList<FRMINFO::Line> lines;
    for (const Entry &e : m_today)
        lines.append(e.line);
    return lines;
}

std::optional<AlarmWatch::NextAlarm> AlarmWatch::nextAlarm(const QDateTime &now) const
{
    // The earliest entry of a day after the given minute (-1: the whole day).
    const auto earliestAfter = [](const QList<Entry> *entries, int minute) -> const Entry * {
        const Entry *first = nullptr;
        if (!entries)
            return first;
        for (const Entry &e : *entries) {
            if (e.minuteOfDay > minute && (!first || e.minuteOfDay < first->minuteOfDay))
                first = &e;
        }
        return first;
    };
    const QDate today = now.date();
    const int minute = now.time().hour() * 60 + now.time().minute();
    if (const Entry *e = earliestAfter(entriesFor(today), minute))
        return NextAlarm{today, e->line};
    if (const Entry *e = earliestAfter(entriesFor(today.addDays(1)), -1))
        return NextAlarm{today.addDays(1), e->line};
    return std::nullopt;
}

const QList<AlarmWatch::Entry> *AlarmWatch::entriesFor(QDate date) const
{
    if (date == m_alarmDate)
        return &m_today;
    if (date == m_alarmDate.addDays(1))
        return &m_tomorrow;
    return nullptr;
}

AlarmWatch::FileStamp AlarmWatch::stampOf(const QString &path)
{
    FileStamp s;
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = quint64(st.st_ino);
    return s;
}

void AlarmWatch::ReadAlarmState()
{
    m_rereadTimer->stop();
    const QString dataDir = m_main->settings().dataDirectory;
    const QDate today = Clock::today();
    const QString path = ScheduleFilePath(dataDir);
    // Taken before the read: a write that lands after it differs from it.
    const FileStamp stamp = stampOf(path);

    // Tomorrow's lines too: an early warning before an alarm just after
    // midnight falls on the evening before.
    const QList<std::optional<QString>> texts = ReadLastTexts(path, {today, today.addDays(1)});
    takeState(today, texts[0].value_or(QString()), texts[1].value_or(QString()), stamp);
    armWatcher(dataDir, path);
    emit alarmStateRead();
}

ScheduleSnapshot AlarmWatch::ReadAlarmStateAtStart(QDate first, QDate last)
{
    m_rereadTimer->stop();
    const QString dataDir = m_main->settings().dataDirectory;
    const QDate today = Clock::today();
    const QString path = ScheduleFilePath(dataDir);
    const FileStamp stamp = stampOf(path);
    if (!first.isValid() || today < first)
        first = today;
    if (!last.isValid() || today.addDays(1) > last)
        last = today.addDays(1);
    ScheduleSnapshot snapshot = ScheduleSnapshot::loadDays(path, first, last);
    const std::optional<int> n = snapshot.findLast(today);
    const std::optional<int> t = snapshot.findLast(today.addDays(1));
    takeState(today, n ? snapshot.text(*n) : QString(), t ? snapshot.text(*t) : QString(), stamp);
    armWatcher(dataDir, path);
    emit alarmStateRead();
    return snapshot;
}

void AlarmWatch::takeState(QDate today, const QString &todayText, const QString &tomorrowText, const FileStamp &stamp)
{
    const TodayAlarm alarm = TodayAlarmFromText(todayText);
    m_alarmTime = alarm.alarmTime;
    m_alarmMessage = alarm.alarmMessage;
    m_today = entriesOf(alarm.text);
    m_tomorrow = entriesOf(tomorrowText);
    m_alarmDate = today;
    m_readStamp = stamp;
    ++m_readCount;
}

void AlarmWatch::armWatcher(const QString &dataDir, const QString &filePath)
{
    if (dataDir != m_watchedDir || !m_watcher->directories().contains(dataDir)) {
        if (!m_watchedDir.isEmpty() && m_watcher->directories().contains(m_watchedDir))
            m_watcher->removePath(m_watchedDir);
        m_watchedDir.clear();
        if (!dataDir.isEmpty() && QFileInfo(dataDir).isDir() && m_watcher->addPath(dataDir))
            m_watchedDir = dataDir;
    }

    // The file may have been replaced (written elsewhere and renamed over)
    // or created since the last read: watch the file that is there now.
    const FileStamp now = stampOf(filePath);
    const bool watching = !m_watchedFile.isEmpty() && m_watcher->files().contains(m_watchedFile);
    if (watching && m_watchedFile == filePath && now.exists && now.inode == m_watchedInode)
        return;
    if (watching)
        m_watcher->removePath(m_watchedFile);
    m_watchedFile.clear();
    m_watchedInode = 0;
    if (now.exists && m_watcher->addPath(filePath)) {
        m_watchedFile = filePath;
        m_watchedInode = now.inode;
    }
}

void AlarmWatch::onDirectoryChanged()
{
    // Something came or went in the data directory: read again only when
    // it is the schedule file that changed.
    const QString path = ScheduleFilePath(m_main->settings().dataDirectory);
    if (stampOf(path) != m_readStamp || path != m_watchedFile)
        m_rereadTimer->start();
}

void AlarmWatch::onScheduleWritten(const QDate &date)
{
    const QDate today = Clock::today();
    if (!date.isValid() || today != m_alarmDate || date == today || date == today.addDays(1))
        ReadAlarmState();
}

void AlarmWatch::Tick()
{
    const QDateTime now = Clock::now();
    const QDate today = now.date();

    // 1. The clock on the monthly panel, for example 9:05.
    const int minuteOfDay = now.time().hour() * 60 + now.time().minute();
    if (minuteOfDay != m_clockMinute) {
        m_clockMinute = minuteOfDay;
        m_clockText = now.time().toString(QStringLiteral("h:mm"));
        showClockText(m_main->PANELCAL, m_clockText);
    }

    // A new date: today's alarm lines before anything rings, so that
    // yesterday's alarm never rings today.
    if (today != m_alarmDate)
        ReadAlarmState();

    // 2. and 3. The alarm and its early warning, each second once.
    const qint64 second = wallSecond(today, now.time());
    if (m_lastChecked == kNeverChecked) {
        collectRings(second);
        m_lastChecked = second;
    } else if (second > m_lastChecked) {
        if (second - m_lastChecked > kCatchUpSeconds) {
            collectRings(second);
        } else {
            for (qint64 s = m_lastChecked + 1; s <= second; ++s)
                collectRings(s);
        }
        m_lastChecked = second;
    } else if (m_lastChecked - second > kCatchUpSeconds) {
        // The clock was set back: start again from the present. A small
        // step back re-checks nothing, so nothing rings twice.
        collectRings(second);
        m_lastChecked = second;
    }

    // 4. A new day: the monthly panel moves to it. The whole date counts,
    // so that a machine woken on the same day of a later month notices too.
    if (today.day() != m_main->StartDay() || today != m_dayShown)
        handleNewDay(today);

    // At most one alarm window at a time: a tick inside the open window's
    // loop only queues what it found, and the window's own tick shows it
    // after the window has closed.
    if (!m_showing)
        showPendingRings();
}

void AlarmWatch::collectRings(qint64 second)
{
    // Alarm moments are whole minutes: hh:mm:00.
    if (second % 60 != 0)
        return;
    const auto ringsAt = [this](int mode, qint64 moment) {
        const QList<Entry> *entries = entriesFor(QDate::fromJulianDay(moment / kSecondsPerDay));
        if (!entries)
            return;
        const int minute = int(moment % kSecondsPerDay / 60);
        Ring ring{mode, {}, QDate::fromJulianDay(moment / kSecondsPerDay)};
        for (const Entry &e : *entries) {
            if (e.minuteOfDay == minute)
                ring.lines.append(e.line);
        }
        if (!ring.lines.isEmpty())
            m_pending.append(ring);
    };
    ringsAt(FRMINFO::AlarmTimeReached, second);
    // The early warning looks ALARM minutes ahead, carried over hours and
    // midnight as a clock does, at the schedule of the day it lands on.
    // With ALARM 0 it is the alarm itself, which has just rung.
    const int lead = m_main->settings().ALARM;
    if (lead != 0)
        ringsAt(FRMINFO::EarlyWarning, second + qint64(lead) * 60);
}

void AlarmWatch::showPendingRings()
{
    if (m_pending.isEmpty())
        return;
    QPointer<AlarmWatch> self(this);
    m_showing = true;
    while (self && !m_pending.isEmpty()) {
        const Ring ring = m_pending.takeFirst();
        m_main->setAlarmWindowMode(ring.mode);
        sendNotice(ring);
        // A window of its own, not owned by the main window: it must come
        // up even while the main window is minimized.
        auto window = std::make_unique<FRMINFO>(ring.mode, m_main->settings(), ring.lines);
        window->showModal();
    }
    if (self)
        m_showing = false;
}

void AlarmWatch::sendNotice(const Ring &ring)
{
    if (!m_notifier)
        return;
    const Settings &s = m_main->settings();
    DesktopNotifier::Notice n;
    // The alarm window's caption and its lines, as the window shows them.
    if (ring.mode == FRMINFO::AlarmTimeReached)
        n.summary = QStringLiteral(" 予定時間です！");
    else
        n.summary = QLatin1Char(' ') + QString::number(s.ALARM) + QStringLiteral("分前！");
    QStringList lines;
    for (const FRMINFO::Line &line : ring.lines)
        lines.append(line.time + QLatin1String("  ") + line.message);
    n.body = lines.join(QLatin1Char('\n'));
    const QString picture = s.programDirectory + QStringLiteral("/cal.png");
    n.icon = QFileInfo::exists(picture) ? QFileInfo(picture).absoluteFilePath() : QStringLiteral("kivora");
    // The alarm stays until the user has seen it; the early warning goes
    // by itself.
    n.critical = ring.mode == FRMINFO::AlarmTimeReached;
    n.persistent = n.critical;
    n.day = ring.day;
    m_notifier->notify(n);
}

void AlarmWatch::showMainWindowOnDay(const QDate &day)
{
    if (m_main->isMinimized() || m_main->isHidden())
        m_main->showNormal();
    m_main->raise();
    m_main->activateWindow();
    CalendarPanel *cal = m_main->PANELCAL;
    if (!cal)
        return;
    cal->ShowMonthlyPanel();
    // Today's month is shown with today chosen; an alarm of another day
    // (tomorrow's, warned of before midnight) is chosen in the grid when
    // it stands there.
    if (day.isValid() && day != cal->SelectedDay()) {
        const qint64 k = cal->GridStart().daysTo(day);
        if (k >= 0 && k < CalendarPanel::kCells)
            cal->SelectDay(int(k));
    }
}

void AlarmWatch::handleNewDay(QDate today)
{
    m_main->setStartDay(today.day());
    m_dayShown = today;
    emit newDayBegan(today);
}

} // namespace kv
