#pragma once
// The tray icon of kivora (KV.INI TRAYICON=1): shown while the program
// runs, with the next alarm in its tooltip and a menu that opens the
// schedule or the address book and ends the program. With CLOSETOTRAY=1
// the window's close button hides the window to the tray instead of
// ending the program, as long as the desktop shows the tray; the File
// menu's exit, a signal and the end of the session still end it.

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kv {

class FRMMAIN;

class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(FRMMAIN *main);
    ~TrayIcon() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu; }
    QString toolTipText() const;
    // The tooltip as it stands now, from the alarm state and the clock.
    void updateToolTip();

    // The window's close button hides the window (CLOSETOTRAY=1 and a
    // tray to come back from).
    bool closesToTray() const;

    // Tests: whether the desktop shows a tray (-1: ask the desktop).
    static void setTrayAvailableForTest(int available);

    QAction *actTraySchedule = nullptr;
    QAction *actTrayAddress = nullptr;
    QAction *actTrayQuit = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    FRMMAIN *m_main;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QString m_toolTip;
};

} // namespace kv
