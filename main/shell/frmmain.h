#pragma once
// The main window of kivora: two columns of panels, the menus, the keys that
// the window sees before any control, and the exit sequence.

#include "common/settings.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

#include <optional>

class QAction;
class QListWidget;
class QMenu;
class QTimer;
class QLineEdit;

namespace kv {

class SSPanel;
class CalendarPanel;
class WeekPanel;
class PhrasePanel;
class AddressPanel;
class AddressEditor;
class AlarmWatch;
class PanelRegistry;
class ScheduleSnapshot;
enum class PanelPlace;
class Dialer;
class DaySelection;

class FRMMAIN : public QMainWindow
{
    Q_OBJECT
public:
    // Builds the window and runs its load sequence on the given settings.
    explicit FRMMAIN(Settings &settings, QWidget *parent = nullptr);
    ~FRMMAIN() override;

    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }

    // --- The routines the panels use -----------------------------------
    // Widens the window for a side panel, shifting it left when it would
    // leave the screen. The caller hides the other side panels and shows
    // its own.
    void ShowSidePanel();
    // How a close picture closes its panel.
    enum class CloseKind { Normal, AddressEditor, DiaryPassword };
    void CloseSidePanel(QWidget *panel, CloseKind kind = CloseKind::Normal);
    // Hides every side panel but the one given (nullptr hides them all).
    void HideSidePanelsExcept(QWidget *keep);
    // The address editor's own width: main panel + editor.
    void SetAddressEditorWidth();
    void SetNarrowWidth();

    // The focus never stays in a hidden control. After a panel switch the
    // focus goes to the first control of the panel that was asked for (when
    // it shows and does not hold the focus already); a focus left in a
    // hidden control goes to the first control of what shows: the side
    // panel, else the main column.
    void SettleFocus(QWidget *shown = nullptr);
    // The control a panel gives the focus to when it shows (else the first
    // control of its Tab order).
    static void setFirstControl(QWidget *panel, QWidget *control);
    static QWidget *firstControl(QWidget *panel);

    int narrowWidthTwips() const { return m_narrowWidth; }
    int wideWidthTwips() const { return m_wideWidth; }
    bool movedMark() const { return m_moved; }
    qint32 rememberedLeft() const { return m_settings.LEFT; }

    // The text box that last had the focus among the weekly day boxes
    // (0-6), the day memo (7) and the memo text (8).
    int pasteTarget() const { return m_pasteTarget; }
    void setPasteTarget(int t) { m_pasteTarget = t; }
    // The widget of the paste target, when it exists.
    QWidget *pasteTargetWidget() const;

    bool CtrlHeld() const { return m_ctrlHeld; }
    void setCtrlHeld(bool held) { m_ctrlHeld = held; }
    int StartDay() const { return m_startDay; }
    void setStartDay(int d) { m_startDay = d; }
    int SidePanelLayout() const { return m_sidePanelLayout; }
    void setSidePanelLayout(int l) { m_sidePanelLayout = l; }
    int alarmWindowMode() const { return m_alarmWindowMode; }
    void setAlarmWindowMode(int m) { m_alarmWindowMode = m; }
    int CurrentIndexKey() const { return m_currentIndexKey; }
    void setCurrentIndexKey(int k) { m_currentIndexKey = k; }

    // Every writer of the schedule file calls this after a write, so that
    // today's alarm follows whoever wrote it.
    void notifyScheduleWritten(const QDate &date) { emit scheduleWritten(date); }
    // The options dialog calls this once it has written new settings.
    void notifyOptionsSaved() { emit optionsSaved(); }
    // The ToDo panel calls this before it reads the ToDo file for its list.
    void notifyTodoListShowing() { emit todoListShowing(); }

    bool menusVisible() const;
    void toggleMenus();

    // The window's left and top edges in twips, as stored in LEFT and TOP.
    QPoint positionTwips() const;
    void moveToTwips(qint32 left, qint32 top);
    // The window's outer width in twips.
    int widthTwips() const;
    // The screen's width in twips; tests replace it.
    int screenWidthTwips() const;
    // The right edge of the work area of the window's screen, in twips (the
    // test's screen width when one is set).
    int screenRightTwips() const;
    void setScreenWidthTwipsForTest(int w) { m_screenWidthForTest = w; }
    // The work areas of the screens, in pixels; tests replace them (empty:
    // the real screens).
    QList<QRect> screenAreas() const;
    static void setScreenAreasForTest(const QList<QRect> &areas);

    // Runs the exit sequence once (memo save, phrase list, settings);
    // later calls do nothing. closeEvent, SIGTERM/SIGHUP and the end of
    // the desktop session all come here.
    void runExitSequence();

    // --- Panels ------------------------------------------------------------
    // Every panel comes from the registry, by its designed name (see
    // panelregistry.h): panel() builds it on first use, existingPanel()
    // gives it only when it has been built. Both give nullptr once the
    // window is being destroyed.
    PanelRegistry &panels() { return *m_panels; }
    QWidget *panelWidget(QStringView name);
    QWidget *existingPanelWidget(QStringView name) const;
    template<class T> T *panel(QStringView name) { return qobject_cast<T *>(panelWidget(name)); }
    template<class T> T *existingPanel(QStringView name) const { return qobject_cast<T *>(existingPanelWidget(name)); }
    // Runs the command registered for a menu item (actTodo, actOptions, ...).
    bool runCommand(QStringView actionName);

    // The schedule as read once at start, for the monthly panel's first
    // fill; nullptr once the load is over.
    const ScheduleSnapshot *startSchedule() const { return m_startSchedule.get(); }

    // The phrase list as read at load, for the exit when the phrase panel
    // was never built.
    const QStringList &phrasesAtLoad() const { return m_phrasesAtLoad; }

    SSPanel *PANELMAIN = nullptr;
    // The monthly panel is built with the window (the clock shows in it).
    CalendarPanel *PANELCAL = nullptr;
    // The monthly panel's chosen day and memo, for every other panel.
    DaySelection *daySelection = nullptr;
    QTimer *Timer1 = nullptr;
    // The clock and today's alarm, driven by Timer1.
    AlarmWatch *alarmWatch = nullptr;
    QListWidget *List2 = nullptr;
    QLineEdit *ENDIME = nullptr;
    // The modem port and the address list's call, shared by the list's
    // DIAL and the phone pad.
    Dialer *dialer = nullptr;

    // Menu items, by their designed roles.
    QMenu *menuFile = nullptr;
    QMenu *menuEdit = nullptr;
    QMenu *menuView = nullptr;
    QMenu *menuHelp = nullptr;
    QAction *actOptions = nullptr;
    QAction *actQuit = nullptr;
    QAction *actCut = nullptr;
    QAction *actCopy = nullptr;
    QAction *actPaste = nullptr;
    QAction *actDelete = nullptr;
    QAction *actAddressBook = nullptr;
    QAction *actSchedule = nullptr;
    QAction *actTodo = nullptr;
    QAction *actMemo = nullptr;
    QAction *actDiary = nullptr;
    QAction *actBirthday = nullptr;
    QAction *actCalendar = nullptr;
    QAction *actDialer = nullptr;
    QAction *actHelp = nullptr;
    QAction *actAbout = nullptr;

signals:
    // The window became the active window.
    void activated();
    // Emitted at the start of the exit sequence, before anything is saved;
    // panels with pending text save it here.
    void aboutToExit();
    // A part of the window wrote a day's record of the schedule file.
    void scheduleWritten(const QDate &date);
    // The options dialog wrote new settings: panels that keep what the
    // settings give take it again.
    void optionsSaved();
    // The ToDo list is about to be read and shown: a memo pad with unsaved
    // changes writes them first and then holds no document, so that nothing
    // more is written from it.
    void todoListShowing();

public slots:
    void showAddressBook();
    void showSchedule();
    void startCalendarProgram();
    void showAbout();

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildPanels();
    void preparePanel(QWidget *panel, PanelPlace place);
    void placeSidePanel(QWidget *panel, bool ownWidth);
    void placeAtStoredPosition();
    void buildMenus();
    void load();
    void editCut();
    void editCopy();
    void editPaste();
    bool handlePreviewKey(QKeyEvent *e);
    bool previewKeyEvent(QKeyEvent *e);
    void trackPasteTarget(QWidget *now);
    bool redirectFromHiddenFocus(QWidget *hidden, QEvent *e);
    // A view command of the menus or the function keys, and the panel it
    // shows (by name: the first of them that shows gets the focus).
    void runViewCommand(const std::function<void()> &command, const QStringList &shows);
    QWidget *visibleSidePanel() const;
    // An address typed and not saved is saved or dropped only as the user
    // says; false when the user stays with it.
    bool mayLeaveAddressEditor();
    // Esc with ESCCLOSE=1: the side panel that holds the focus closes.
    bool closeFocusedSidePanel();
    QList<QWidget *> sidePanels() const;
    void setClientWidthTwips(int outerWidthTwips);
    // Shifts the window left so that its right edge meets the screen's,
    // remembering where it stood (the moved mark).
    void keepRightEdgeOnScreen();

    Settings &m_settings;
    std::unique_ptr<PanelRegistry> m_panels;
    QStringList m_phrasesAtLoad;
    std::unique_ptr<ScheduleSnapshot> m_startSchedule;
    // How far the load has come: panels built later get what the load
    // gave the ones that stood then.
    double m_scale = 1.0;
    bool m_scaled = false;
    bool m_placed = false;
    bool m_imeSet = false;
    int m_narrowWidth = 0;
    int m_wideWidth = 0;
    bool m_moved = false;
    int m_pasteTarget = 7;
    bool m_ctrlHeld = false;
    int m_startDay = 0;
    int m_sidePanelLayout = 1;
    int m_alarmWindowMode = 0;
    int m_currentIndexKey = 10;
    bool m_exited = false;
    bool m_destroying = false;
    int m_swallowedKey = 0;
    QMetaObject::Connection m_focusConnection;
    int m_screenWidthForTest = 0;
    // Where load() put the window when LEFT/TOP had to be brought onto a
    // screen; while the window is still there, the exit keeps LEFT and TOP
    // as the user wrote them.
    std::optional<QPoint> m_placedOffStored;
};

} // namespace kv
