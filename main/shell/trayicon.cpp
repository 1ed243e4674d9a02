#include "main/shell/trayicon.h"

#include "common/clock.h"
#include "main/schedule/alarmwatch.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/singleinstance.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kv {

namespace {

int &trayAvailableForTest()
{
    static int available = -1;
    return available;
}

bool trayAvailable()
{
    if (trayAvailableForTest() >= 0)
        return trayAvailableForTest() == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

TrayIcon::TrayIcon(FRMMAIN *main)
    : QObject(main)
    , m_main(main)
{
    // The window's own icon (the program's picture, or its drawn stand-in).
    m_icon = new QSystemTrayIcon(ProgramIcon(), this);
    m_icon->setObjectName(QStringLiteral("TRAYICON"));
    m_menu = new QMenu(main);
    m_menu->setObjectName(QStringLiteral("menuTray"));
    const auto forward = [this] { ActivateAndRestore(m_main); };
    actTraySchedule = m_menu->addAction(QStringLiteral("スケジュール"), this, [this, forward] {
        forward();
        m_main->showSchedule();
    });
    actTraySchedule->setObjectName(QStringLiteral("actTraySchedule"));
    actTrayAddress = m_menu->addAction(QStringLiteral("住所録"), this, [this, forward] {
        forward();
        m_main->showAddressBook();
    });
    actTrayAddress->setObjectName(QStringLiteral("actTrayAddress"));
    m_menu->addSeparator();
    // The File menu's exit: the exit sequence, then the end.
    actTrayQuit = m_menu->addAction(QStringLiteral("KIVORAの終了(&X)"), m_main, [this] { m_main->close(); });
    actTrayQuit->setObjectName(QStringLiteral("actTrayQuit"));
    m_icon->setContextMenu(m_menu);

    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            ActivateAndRestore(m_main);
    });
    if (AlarmWatch *watch = main->alarmWatch)
        connect(watch, &AlarmWatch::alarmStateRead, this, &TrayIcon::updateToolTip);
    // The clock: an alarm that has rung gives way to the next.
    if (main->Timer1)
        connect(main->Timer1, &QTimer::timeout, this, &TrayIcon::updateToolTip);
    main->installEventFilter(this);
    updateToolTip();
    m_icon->show();
}

TrayIcon::~TrayIcon() = default;

QString TrayIcon::toolTipText() const
{
    return m_toolTip;
}

void TrayIcon::updateToolTip()
{
    QString text = QStringLiteral("KIVORA");
    const QDateTime now = Clock::now();
    const AlarmWatch *watch = m_main->alarmWatch;
    const std::optional<AlarmWatch::NextAlarm> next = watch ? watch->nextAlarm(now) : std::nullopt;
    if (next) {
        text += QStringLiteral("\n次のアラーム ");
        if (next->day != now.date())
            text += QStringLiteral("あす ");
        text += next->line.time + QLatin1String("  ") + next->line.message;
    } else {
        text += QStringLiteral("\nきょうのアラームはありません");
    }
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    m_icon->setToolTip(text);
}

bool TrayIcon::closesToTray() const
{
    return m_main->settings().CLOSETOTRAY == 1 && m_icon->isVisible() && trayAvailable();
}

void TrayIcon::setTrayAvailableForTest(int available)
{
    trayAvailableForTest() = available;
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *e)
{
    // Only the user's close (the title bar's button, the desktop's close
    // key) comes spontaneously; the exit of the File menu, a signal and
    // the end of the session close the window from the program and end it.
    if (watched == m_main && e->type() == QEvent::Close && e->spontaneous() && closesToTray()) {
        e->ignore();
        m_main->hide();
        return true;
    }
    return QObject::eventFilter(watched, e);
}

} // namespace kv
