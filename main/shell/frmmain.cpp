#include "main/shell/frmmain.h"

#include "common/calendarrules.h"
#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/directories.h"
#include "common/settings.h"
#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/address/dialer.h"
#include "main/schedule/alarmwatch.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/phrasepanel.h"
#include "main/schedule/weekpanel.h"
#include "main/shell/dayselection.h"
#include "main/shell/frmabout.h"
#include "main/shell/panelregistry.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/inputmethod.h"
#include "platform/programstart.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace kv {

namespace {

// The designed sizes, in twips.
constexpr int kMainPanelWidth = 3705;
constexpr int kMainPanelHeight = 5385;
// What the designed window widths allow for the window's borders; the
// desktop adds its own frame around the client area, so the client area
// is the designed width less this.
constexpr int kFrameTwips = 90;

const QColor kWindowGrey(0xC0, 0xC0, 0xC0);

bool isTextBox(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
}

} // namespace

FRMMAIN::FRMMAIN(Settings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_panels(std::make_unique<PanelRegistry>(*this))
{
    setControlName(this, QStringLiteral("FRMMAIN"));
    daySelection = new DaySelection(this);
    setWindowTitle(QStringLiteral("KIVORA"));
    setWindowIcon(ProgramIcon());
    // Fixed single border, a minimize button but no maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto *central = new QWidget(this);
    central->setAutoFillBackground(true);
    QPalette pal = central->palette();
    pal.setColor(QPalette::Window, kWindowGrey);
    central->setPalette(pal);
    setCentralWidget(central);

    dialer = new Dialer(m_settings, this);
    buildPanels();
    buildMenus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(900);
    alarmWatch = new AlarmWatch(this);
    // A new day shows today's month, before anything else follows the day.
    connect(alarmWatch, &AlarmWatch::newDayBegan, this, [this] {
        if (PANELCAL && PANELCAL->isVisible())
            PANELCAL->ShowMonthlyPanel();
    });

    qApp->installEventFilter(this);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_destroying)
            trackPasteTarget(now);
    });

    load();
}

FRMMAIN::~FRMMAIN()
{
    // Panels that save on losing the focus may still call back while their
    // widgets go away; the window no longer changes its size then.
    m_destroying = true;
    // The widgets below go away after this body; the focus moves as they
    // do, and this object is no longer a main window by then.
    disconnect(m_focusConnection);
    qApp->removeEventFilter(this);
    Timer1->stop();
    // A window destroyed while shown is hidden by the base class, after
    // this body and the members (the settings) are gone; the focus leaves
    // its control then, and the panels that reformat or save on losing the
    // focus or on hiding (the 〒 boxes, a memo pad, the diary) would read a
    // window that is no longer there. Hidden here, they find it whole.
    if (isVisible())
        hide();
}

void FRMMAIN::buildPanels()
{
    QWidget *c = centralWidget();
    PANELMAIN = new SSPanel(c);
    setControlName(PANELMAIN, QStringLiteral("PANELMAIN"));
    setGeometryTwips(PANELMAIN, 0, 15, kMainPanelWidth, kMainPanelHeight);

    // Every other panel is built by the registry when it is first asked
    // for, and gets then what the load gave the window's controls.
    registerPanels(*m_panels);
    m_panels->setPrepare([this](QWidget *p, PanelPlace place) { preparePanel(p, place); });
    PANELCAL = panel<CalendarPanel>(u"PANELCAL");

    List2 = new QListWidget(c);
    setControlName(List2, QStringLiteral("List2"));
    List2->setSortingEnabled(true);
    List2->hide();
    ENDIME = new QLineEdit(c);
    setControlName(ENDIME, QStringLiteral("ENDIME"));
    ENDIME->hide();
}

void FRMMAIN::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto add = [this](QMenu *menu, const QString &caption, const QKeySequence &key, auto slot) {
        QAction *a = menu->addAction(caption);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        // The window holds every item too, so that the shortcuts keep
        // working while Ctrl+M hides the menus.
        addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Items whose work lives in a panel or dialog run the command the
    // registry holds under the action's name (panels.cpp).
    auto command = [this](const char *name) { return [this, name] { runCommand(QString::fromLatin1(name)); }; };
    auto named = [](QAction *a, const char *name) {
        a->setObjectName(QLatin1String(name));
        return a;
    };

    menuFile = bar->addMenu(QStringLiteral("&FIile"));
    menuFile->setObjectName(QStringLiteral("menuFile"));
    actOptions = named(add(menuFile, QStringLiteral("設定(&O)"), {}, command("actOptions")), "actOptions");
    menuFile->addSeparator();
    actQuit = add(menuFile, QStringLiteral("KIVORAの終了(&X)"), {}, [this] { close(); });

    menuEdit = bar->addMenu(QStringLiteral("&Edit"));
    menuEdit->setObjectName(QStringLiteral("menuEdit"));
    actCut = add(menuEdit, QStringLiteral("カット"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { editCut(); });
    actCopy = add(menuEdit, QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { editCopy(); });
    actPaste = add(menuEdit, QStringLiteral("貼り付け"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { editPaste(); });
    menuEdit->addSeparator();
    // "削除" shows Del but has no action of its own; the key stays with the
    // text boxes, which delete with it.
    actDelete = menuEdit->addAction(QStringLiteral("削除"));
    actDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    actDelete->setShortcutContext(Qt::WidgetShortcut);

    menuView = bar->addMenu(QStringLiteral("&View"));
    menuView->setObjectName(QStringLiteral("menuView"));
    // The view switches: each leaves the focus in what it shows.
    auto view
        = [this](const QStringList &shows, auto run) { return [this, shows, run] { runViewCommand(run, shows); }; };
    const QStringList diary{QStringLiteral("Paneldiary"), QStringLiteral("panelpw")};
    actAddressBook = add(menuView, QStringLiteral("住所録"), QKeySequence(Qt::CTRL | Qt::Key_F1),
                         view({QStringLiteral("PANELADRS")}, [this] { showAddressBook(); }));
    actSchedule = add(menuView, QStringLiteral("スケジュール"), QKeySequence(Qt::CTRL | Qt::Key_F2),
                      view({QStringLiteral("PANELCAL")}, [this] { showSchedule(); }));
    actTodo = named(add(menuView, QStringLiteral("ToDo"), QKeySequence(Qt::CTRL | Qt::Key_F3),
                        view({QStringLiteral("Paneltodo")}, command("actTodo"))),
                    "actTodo");
    actMemo = named(add(menuView, QStringLiteral("メモ"), QKeySequence(Qt::CTRL | Qt::Key_F4),
                        view({QStringLiteral("Panelmemo")}, command("actMemo"))),
                    "actMemo");
    actDiary = named(
        add(menuView, QStringLiteral("日記"), QKeySequence(Qt::CTRL | Qt::Key_F5), view(diary, command("actDiary"))),
        "actDiary");
    actBirthday = named(add(menuView, QStringLiteral("誕生日"), QKeySequence(Qt::CTRL | Qt::Key_F6),
                            view({QStringLiteral("Paneltodo")}, command("actBirthday"))),
                        "actBirthday");
    menuView->addSeparator();
    actCalendar = add(menuView, QStringLiteral("月間カレンダー"), QKeySequence(Qt::CTRL | Qt::Key_F7),
                      [this] { startCalendarProgram(); });
    actDialer
        = named(add(menuView, QStringLiteral("ダイアラー"), QKeySequence(Qt::CTRL | Qt::Key_F8), command("actDialer")),
                "actDialer");

    menuHelp = bar->addMenu(QStringLiteral("&Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    actHelp = named(
        add(menuHelp, QStringLiteral("ヘルプ表示"), {}, view({QStringLiteral("Panelmemo")}, command("actHelp"))),
        "actHelp");
    menuHelp->addSeparator();
    actAbout = add(menuHelp, QStringLiteral("バージョン情報"), {}, [this] { showAbout(); });
}

void FRMMAIN::load()
{
    setEnabled(false);
    m_startDay = Clock::today().day();
    m_pasteTarget = 7;

    // Scaling by SIZE: every control, fonts excepted. The window's width
    // and height follow from the scaled main panel below; the menu bar
    // keeps its height.
    double s = m_settings.SIZE / 100.0;
    if (!(s > 0.0) || !std::isfinite(s))
        s = 1.0;
    // No larger than the screen can hold with a side panel open (SIZE=10000
    // would take gigabytes); SIZE itself is left as the user wrote it.
    {
        const QList<QRect> areas = screenAreas();
        const QRect area = areas.isEmpty() ? QRect() : areas.first();
        if (area.isValid()) {
            const QSizeF scalable(twipsToPixels(2 * kMainPanelWidth), twipsToPixels(kMainPanelHeight));
            const QSize fixed(twipsToPixels(kFrameTwips), menuBar()->sizeHint().height());
            s = FitWindowScale(s, scalable, fixed, area.size());
        }
    }
    if (s != 1.0)
        ScaleWindowControls(centralWidget(), s);
    m_scale = s;
    m_scaled = true;

    if (m_settings.WINSTATE == 1)
        setWindowState(windowState() | Qt::WindowMinimized);

    m_phrasesAtLoad = PhrasePanel::ReadList(m_settings);

    const int w = qRound(pixelsToTwips(PANELMAIN->width()));
    m_narrowWidth = w + kFrameTwips;
    m_wideWidth = 2 * w + kFrameTwips;

    moveTwips(PANELMAIN, 0, 0);
    m_placed = true;
    for (QWidget *p : sidePanels())
        placeSidePanel(p, m_panels->place(p->objectName()) == PanelPlace::SideOwnWidth);
    SetNarrowWidth();
    placeAtStoredPosition();

    m_sidePanelLayout = 1;
    if (auto *adrs = existingPanel<AddressPanel>(u"PANELADRS"))
        adrs->ClearList();
    m_currentIndexKey = 10;
    m_alarmWindowMode = 0;

    if (m_settings.WINSTATE == 1)
        showMinimized();
    else
        show();

    m_imeSet = true;
    if (m_settings.IMEMODE == 0) {
        const auto boxes = findChildren<QWidget *>();
        for (QWidget *b : boxes) {
            if (isTextBox(b))
                SetImeMode(b, ImeMode::NoControl);
        }
    }

    // One read of the schedule file serves the start: today's and
    // tomorrow's alarm lines and the monthly panel's first fill (the six
    // weeks of today's month's grid: every day a cell shows and its week).
    const QDate today = Clock::today();
    const QDate gridStart = MonthGridStart(today.year(), today.month());
    m_startSchedule = std::make_unique<ScheduleSnapshot>(
        alarmWatch->ReadAlarmStateAtStart(gridStart, gridStart.addDays(CalendarPanel::kGridDays - 1)));
    if (m_settings.WINSTATE == 2)
        showSchedule();
    else
        showAddressBook();
    m_startSchedule.reset();

    setEnabled(true);
    Timer1->start();
}

QList<QWidget *> FRMMAIN::sidePanels() const
{
    return m_panels->builtSidePanels();
}

QWidget *FRMMAIN::panelWidget(QStringView name)
{
    return m_destroying ? nullptr : m_panels->panel(name);
}

QWidget *FRMMAIN::existingPanelWidget(QStringView name) const
{
    return m_destroying ? nullptr : m_panels->built(name);
}

bool FRMMAIN::runCommand(QStringView actionName)
{
    return !m_destroying && m_panels->runCommand(actionName);
}

void FRMMAIN::placeSidePanel(QWidget *p, bool ownWidth)
{
    // Right of the main panel, with its height; all but the address editor
    // take its width too.
    const double mainWidth = kv::widthTwips(PANELMAIN);
    const double mainHeight = kv::heightTwips(PANELMAIN);
    setGeometryTwips(p, mainWidth, 0, ownWidth ? kv::widthTwips(p) : mainWidth, mainHeight);
}

void FRMMAIN::preparePanel(QWidget *p, PanelPlace place)
{
    // What the load did to the controls that stood then, in its order:
    // scaling, placing, the input-method rule.
    if (m_scaled && m_scale != 1.0)
        ScaleControl(p, m_scale);
    if (m_placed && (place == PanelPlace::Side || place == PanelPlace::SideOwnWidth))
        placeSidePanel(p, place == PanelPlace::SideOwnWidth);
    if (m_imeSet && m_settings.IMEMODE == 0) {
        const auto boxes = p->findChildren<QWidget *>();
        for (QWidget *b : boxes) {
            if (isTextBox(b))
                SetImeMode(b, ImeMode::NoControl);
        }
    }
}

void FRMMAIN::setClientWidthTwips(int outerWidthTwips)
{
    if (m_destroying)
        return;
    const int clientWidth = twipsToPixels(outerWidthTwips - kFrameTwips);
    const int clientHeight = PANELMAIN->height() + menuBar()->sizeHint().height();
    setFixedSize(clientWidth, clientHeight);
}

void FRMMAIN::SetNarrowWidth()
{
    setClientWidthTwips(m_narrowWidth);
}

void FRMMAIN::SetAddressEditorWidth()
{
    const int w = qRound(pixelsToTwips(PANELMAIN->width()));
    QWidget *ed = existingPanelWidget(u"Paneladrsedit");
    const int editor = ed ? qRound(pixelsToTwips(ed->width())) : 0;
    setClientWidthTwips(w + editor + kFrameTwips);
    // The editor is the widest panel: its SAVE button stays on the screen.
    if (editor > 0)
        keepRightEdgeOnScreen();
}

int FRMMAIN::widthTwips() const
{
    // A window manager's frame may be wider than the designed borders.
    const int designed = qRound(pixelsToTwips(width())) + kFrameTwips;
    return std::max(designed, int(qRound(pixelsToTwips(frameGeometry().width()))));
}

int FRMMAIN::screenWidthTwips() const
{
    if (m_screenWidthForTest > 0)
        return m_screenWidthForTest;
    const QScreen *sc = screen() ? screen() : QGuiApplication::primaryScreen();
    return sc ? qRound(pixelsToTwips(sc->geometry().width())) : 0;
}

int FRMMAIN::screenRightTwips() const
{
    if (m_screenWidthForTest > 0)
        return m_screenWidthForTest;
    // The work area of the screen the window stands on (a second screen
    // right of the first has its own right edge; a panel of the desktop
    // along the edge is not screen to place the window on).
    const QList<QRect> areas = screenAreas();
    const QRect frame = frameGeometry();
    QRect area;
    int overlap = -1;
    for (const QRect &a : areas) {
        const QRect common = a.intersected(frame);
        const int size = common.isEmpty() ? 0 : common.width() * common.height();
        if (a.contains(frame.topLeft())) {
            area = a;
            break;
        }
        if (size > overlap) {
            overlap = size;
            area = a;
        }
    }
    if (!area.isValid())
        return screenWidthTwips();
    return qRound(pixelsToTwips(area.x() + area.width()));
}

QPoint FRMMAIN::positionTwips() const
{
    const QPoint p = pos();
    return QPoint(qRound(pixelsToTwips(p.x())), qRound(pixelsToTwips(p.y())));
}

void FRMMAIN::moveToTwips(qint32 left, qint32 top)
{
    move(twipsToPixels(left), twipsToPixels(top));
}

namespace {
QList<QRect> &screenAreasForTest()
{
    static QList<QRect> areas;
    return areas;
}
} // namespace

void FRMMAIN::setScreenAreasForTest(const QList<QRect> &areas)
{
    screenAreasForTest() = areas;
}

QList<QRect> FRMMAIN::screenAreas() const
{
    if (!screenAreasForTest().isEmpty())
        return screenAreasForTest();
    QList<QRect> areas;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (const QScreen *sc : QGuiApplication::screens()) {
        if (sc != QGuiApplication::primaryScreen())
            areas.append(sc->availableGeometry());
    }
    return areas;
}

void FRMMAIN::placeAtStoredPosition()
{
    // LEFT and TOP onto a screen's work area: a window stored off every
    // screen (LEFT=2147483647 wraps in X11) opens where LEFT=0, TOP=0 put it.
    const QPoint stored(twipsToPixels(m_settings.LEFT), twipsToPixels(m_settings.TOP));
    const QSize size(twipsToPixels(m_narrowWidth), height());
    const QPoint placed = PlaceWindowOnScreens(stored, size, screenAreas(), QPoint(0, 0));
    move(placed);
    if (placed != stored)
        m_placedOffStored = placed;
}

void FRMMAIN::ShowSidePanel()
{
    if (m_destroying)
        return;
    setClientWidthTwips(m_wideWidth);
    keepRightEdgeOnScreen();
}

void FRMMAIN::keepRightEdgeOnScreen()
{
    // Where the window cannot be moved, it is not shifted and back either.
    if (!WindowPositionsAreKnown())
        return;
    const int left = positionTwips().x();
    const int limit = screenRightTwips() - widthTwips();
    if (left > limit) {
        // The place to return to is where the user had the window: a
        // second, wider panel (the address editor after the ToDo list)
        // shifts further but keeps it.
        if (!m_moved)
            m_settings.LEFT = left;
        m_moved = true;
        moveToTwips(limit, positionTwips().y());
    }
}

void FRMMAIN::HideSidePanelsExcept(QWidget *keep)
{
    for (QWidget *p : sidePanels()) {
        if (p != keep)
            p->hide();
    }
}

void FRMMAIN::CloseSidePanel(QWidget *panel, CloseKind kind)
{
    if (m_destroying)
        return;
    SetNarrowWidth();
    if (kind != CloseKind::AddressEditor && m_moved) {
        moveToTwips(m_settings.LEFT, positionTwips().y());
        m_moved = false;
    }
    panel->hide();
    if (kind == CloseKind::DiaryPassword) {
        if (QWidget *diary = existingPanelWidget(u"Paneldiary"))
            diary->hide();
    }
    auto *adrs = existingPanel<AddressPanel>(u"PANELADRS");
    QWidget *list = adrs ? adrs->List1Widget() : nullptr;
    QWidget *memo = PANELCAL->SCEMEMOWidget();
    if (kind == CloseKind::Normal) {
        if (adrs && adrs->isVisible())
            list->setFocus();
        else if (PANELCAL->isVisible())
            memo->setFocus();
    } else {
        if (list && list->isVisible())
            list->setFocus();
        if (kind == CloseKind::DiaryPassword && memo->isVisible())
            memo->setFocus();
    }
    SettleFocus();
}

namespace {
const char kFirstControlProperty[] = "kvFirstControl";

bool takesFocusNow(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}
} // namespace

void FRMMAIN::setFirstControl(QWidget *panel, QWidget *control)
{
    panel->setProperty(kFirstControlProperty, QVariant::fromValue(QPointer<QWidget>(control)));
}

QWidget *FRMMAIN::firstControl(QWidget *panel)
{
    if (!panel || !panel->isVisible())
        return nullptr;
    const QPointer<QWidget> named = panel->property(kFirstControlProperty).value<QPointer<QWidget>>();
    if (takesFocusNow(named))
        return named;
    // Else the first control of the panel's Tab order that can take it.
    QWidget *w = panel->nextInFocusChain();
    for (int guard = 0; w && w != panel && guard < 10000; ++guard, w = w->nextInFocusChain()) {
        if (panel->isAncestorOf(w) && takesFocusNow(w))
            return w;
    }
    return nullptr;
}

QWidget *FRMMAIN::visibleSidePanel() const
{
    for (QWidget *p : sidePanels()) {
        if (p->isVisible())
            return p;
    }
    return nullptr;
}

void FRMMAIN::SettleFocus(QWidget *shown)
{
    if (m_destroying)
        return;
    QWidget *fw = QApplication::focusWidget();
    const bool focusShown = fw && fw->window() == this && fw != this && fw->isVisible();
    if (shown && shown->isVisible()) {
        if (focusShown && shown->isAncestorOf(fw))
            return;
        if (QWidget *first = firstControl(shown)) {
            first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (focusShown || (fw && fw->window() != this))
        return;
    QWidget *mainColumn = PANELCAL->isVisible() ? static_cast<QWidget *>(PANELCAL) : existingPanelWidget(u"PANELADRS");
    for (QWidget *p : {visibleSidePanel(), mainColumn}) {
        if (QWidget *first = firstControl(p)) {
            first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Nothing that shows takes the focus: the window holds it, so that no
    // key reaches a hidden box.
    setFocus(Qt::OtherFocusReason);
}

bool FRMMAIN::mayLeaveAddressEditor()
{
    auto *ed = existingPanel<AddressEditor>(u"Paneladrsedit");
    return !ed || ed->ConfirmLeave();
}

void FRMMAIN::runViewCommand(const std::function<void()> &command, const QStringList &shows)
{
    // Every view but the address list hides the address editor.
    if (!shows.contains(QLatin1String("PANELADRS")) && !mayLeaveAddressEditor())
        return;
    command();
    QWidget *shown = nullptr;
    for (const QString &name : shows) {
        QWidget *p = existingPanelWidget(name);
        if (p && p->isVisible()) {
            shown = p;
            break;
        }
    }
    SettleFocus(shown);
}

bool FRMMAIN::redirectFromHiddenFocus(QWidget *hidden, QEvent *e)
{
    // A key meant for a control that no longer shows goes to what shows.
    SettleFocus();
    QWidget *now = QApplication::focusWidget();
    if (!now || now == hidden || !now->isVisible())
        return true;
    std::unique_ptr<QEvent> copy(e->clone());
    QCoreApplication::sendEvent(now, copy.get());
    return true;
}

QWidget *FRMMAIN::pasteTargetWidget() const
{
    if (m_pasteTarget == 7)
        return PANELCAL->SCEMEMOWidget();
    if (m_pasteTarget == 8)
        return findChild<QWidget *>(QStringLiteral("txtmemo"));
    if (m_pasteTarget >= 0 && m_pasteTarget <= 6)
        return findChild<QWidget *>(arrayName(QStringLiteral("Text1"), m_pasteTarget));
    return nullptr;
}

void FRMMAIN::trackPasteTarget(QWidget *now)
{
    if (!now || now->window() != this)
        return;
    const QString name = now->objectName();
    if (name == QLatin1String("SCEMEMO")) {
        m_pasteTarget = 7;
    } else if (name == QLatin1String("txtmemo")) {
        m_pasteTarget = 8;
    } else if (name.startsWith(QLatin1String("Text1(")) && name.endsWith(QLatin1Char(')'))) {
        bool ok = false;
        const int n = name.mid(6, name.size() - 7).toInt(&ok);
        if (ok && n >= 0 && n <= 6)
            m_pasteTarget = n;
    }
}

bool FRMMAIN::menusVisible() const
{
    return menuFile->menuAction()->isVisible();
}

void FRMMAIN::toggleMenus()
{
    const bool show = !menusVisible();
    for (QMenu *m : {menuFile, menuEdit, menuView, menuHelp})
        m->menuAction()->setVisible(show);
}

void FRMMAIN::showAddressBook()
{
    if (auto *adrs = panel<AddressPanel>(u"PANELADRS")) {
        // The address list takes the monthly panel's place in the column.
        PANELCAL->hide();
        adrs->ShowAddressPanel();
    }
}

void FRMMAIN::showSchedule()
{
    PANELCAL->ShowMonthlyPanel();
}

void FRMMAIN::startCalendarProgram()
{
    // MESIRA.EXE of the program directory: the program beside kivora.
    StartProgram(QStringLiteral("MESIRA.EXE"));
}

void FRMMAIN::showAbout()
{
    FRMABOUT about(this);
    about.exec();
}

void FRMMAIN::editCut()
{
    QWidget *w = QApplication::focusWidget();
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        if (le->hasSelectedText()) {
            QApplication::clipboard()->setText(le->selectedText());
            le->del();
        }
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
        if (pe->textCursor().hasSelection())
            pe->cut();
    } else if (auto *te = qobject_cast<QTextEdit *>(w)) {
        if (te->textCursor().hasSelection())
            te->cut();
    }
}

void FRMMAIN::editCopy()
{
    QWidget *w = QApplication::focusWidget();
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        if (le->hasSelectedText())
            QApplication::clipboard()->setText(le->selectedText());
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
        pe->copy();
    } else if (auto *te = qobject_cast<QTextEdit *>(w)) {
        te->copy();
    }
}

void FRMMAIN::editPaste()
{
    QWidget *w = QApplication::focusWidget();
    if (auto *le = qobject_cast<QLineEdit *>(w))
        le->paste();
    else if (auto *pe = qobject_cast<QPlainTextEdit *>(w))
        pe->paste();
    else if (auto *te = qobject_cast<QTextEdit *>(w))
        te->insertPlainText(QApplication::clipboard()->text());
}

bool FRMMAIN::handlePreviewKey(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods
        = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrlOnly = mods == Qt::ControlModifier;
    if (ctrlOnly)
        m_ctrlHeld = true;
    const int key = e->key();
    if (ctrlOnly && key == Qt::Key_M) {
        toggleMenus();
        return true;
    }
    // A text of several lines takes Tab as a character; Ctrl+Tab and
    // Ctrl+Shift+Tab leave it, so that the keyboard alone gets past it.
    if ((ctrlOnly && key == Qt::Key_Tab)
        || (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Backtab)) {
        QWidget *fw = QApplication::focusWidget();
        auto *plain = qobject_cast<QPlainTextEdit *>(fw);
        auto *rich = qobject_cast<QTextEdit *>(fw);
        if ((plain && !plain->tabChangesFocus()) || (rich && !rich->tabChangesFocus())) {
            QWidget *next = key == Qt::Key_Tab ? fw->nextInFocusChain() : fw->previousInFocusChain();
            for (int guard = 0; next && next != fw && guard < 10000; ++guard) {
                if (next->window() == this && next->isVisible() && next->isEnabled()
                    && (next->focusPolicy() & Qt::TabFocus))
                    break;
                next = key == Qt::Key_Tab ? next->nextInFocusChain() : next->previousInFocusChain();
            }
            if (next && next != fw)
                next->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Escape && m_settings.ESCCLOSE == 1 && closeFocusedSidePanel())
        return true;
    auto *adrs = existingPanel<AddressPanel>(u"PANELADRS");
    if (!adrs || !adrs->isVisible())
        return false;
    if (mods == Qt::NoModifier && key == Qt::Key_Escape) {
        if (QWidget *phrases = existingPanelWidget(u"Panelx"))
            phrases->hide();
        adrs->ChooseIndexKey(10);
        return true;
    }
    if (mods == Qt::ShiftModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        adrs->OpenSelectedEntry();
        return true;
    }
    if (ctrlOnly) {
        switch (key) {
        case Qt::Key_A:
            adrs->AddCommand();
            return true;
        case Qt::Key_D:
            adrs->DeleteCommand();
            return true;
        case Qt::Key_P:
            adrs->PrintCommand();
            return true;
        case Qt::Key_G:
            adrs->GroupCommand();
            return true;
        default:
            break;
        }
    }
    return false;
}

bool FRMMAIN::closeFocusedSidePanel()
{
    QWidget *fw = QApplication::focusWidget();
    QWidget *side = visibleSidePanel();
    // A text box keeps its own Esc (the memo's way back to its titles, the
    // end of a composition); its text is never closed away unasked.
    if (!fw || !side || !side->isAncestorOf(fw) || isTextBox(fw))
        return false;
    // As a click on the panel's close picture, with what that click asks.
    for (ClosePicture *pic : side->findChildren<ClosePicture *>()) {
        if (pic->isVisible()) {
            pic->click();
            return true;
        }
    }
    return false;
}

bool FRMMAIN::eventFilter(QObject *watched, QEvent *e)
{
    if (m_destroying)
        return false;
    if (e->type() == QEvent::InputMethod) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w != this && w->window() == this && w == QApplication::focusWidget() && !w->isVisible())
            return redirectFromHiddenFocus(w, e);
    }
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Key preview: keys of every control of this window, once each (the
        // application filter sees the event for the focus widget only).
        if (w && w->window() == this && w == QApplication::focusWidget()) {
            if (w != this && !w->isVisible())
                return redirectFromHiddenFocus(w, e);
            return previewKeyEvent(static_cast<QKeyEvent *>(e));
        }
        if (w == this && !QApplication::focusWidget())
            return previewKeyEvent(static_cast<QKeyEvent *>(e));
    }
    return QMainWindow::eventFilter(watched, e);
}

bool FRMMAIN::previewKeyEvent(QKeyEvent *e)
{
    if (e->type() == QEvent::KeyRelease) {
        m_ctrlHeld = false;
        // A key whose press the window took for one of its commands (Ctrl+A
        // opens the editor) never reaches a control with its release
        // either: the name box would read the A of Ctrl+A as typed.
        if (m_swallowedKey != 0 && e->key() == m_swallowedKey && !e->isAutoRepeat()) {
            m_swallowedKey = 0;
            return true;
        }
        return false;
    }
    const bool handled = handlePreviewKey(e);
    if (handled)
        m_swallowedKey = e->key();
    return handled;
}

void FRMMAIN::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (auto *ed = existingPanel<AddressEditor>(u"Paneladrsedit"))
            ed->ColourTelLabels(m_settings.TEL);
        emit activated();
    }
    QMainWindow::changeEvent(e);
}

void FRMMAIN::closeEvent(QCloseEvent *e)
{
    if (!m_exited && !mayLeaveAddressEditor()) {
        e->ignore();
        return;
    }
    runExitSequence();
    e->accept();
    // Every other window of the program closes with the main window.
    QTimer::singleShot(0, qApp, &QApplication::quit);
}

void FRMMAIN::runExitSequence()
{
    if (m_exited)
        return;
    m_exited = true;
    emit aboutToExit();
    PANELCAL->SaveDayMemoIfChanged();
    // Nobody is left to answer at exit: what cannot be written is logged.
    QString error;
    const bool listSaved = [&] {
        if (auto *phrases = existingPanel<PhrasePanel>(u"Panelx"))
            return phrases->SaveList(&error);
        return PhrasePanel::WriteList(m_settings, m_phrasesAtLoad, &error);
    }();
    if (!listSaved)
        qWarning("kivora: the phrase list was not saved: %s", qPrintable(error));
    const bool normal = !(windowState() & Qt::WindowMinimized);
    if (normal && WindowPositionsAreKnown() && !(m_placedOffStored && pos() == *m_placedOffStored)) {
        const QPoint p = positionTwips();
        m_settings.LEFT = p.x();
        m_settings.TOP = p.y();
    }
    error.clear();
    // A settings file that could not be read at start is never written
    // (the start said so): nothing more to say about it now.
    if (m_settings.unreadableFile.isEmpty() && !SaveSettingsAtExit(m_settings, normal, &error))
        qWarning("kivora: the settings were not saved: %s", qPrintable(error));
}

} // namespace kv
