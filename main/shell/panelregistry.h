#pragma once
// The panel registry: the one way the main window's panels are made.
//
// Every panel of FRMMAIN is registered once, by its designed name, in
// registerPanels() (panels.cpp). Nothing is built at registration: a panel
// is built the first time someone asks for it, then placed, scaled by SIZE
// and given the input-method rule of IMEMODE like every control of the
// window, and kept until the window goes. A panel that is never opened
// costs nothing at start.
//
// Registering a panel (panels.cpp, one line; the class has a constructor
// (FRMMAIN *main, QWidget *parent) and sets its own objectName and designed
// geometry):
//
//     r.add<TodoPanel>(QStringLiteral("Paneltodo"), PanelPlace::Side);
//     // with a step once the panel stands in the window:
//     r.add<WeekPanel>(QStringLiteral("PANELSYU"), PanelPlace::Side,
//                      [](FRMMAIN &m, WeekPanel &w) { w.ShowMoon(m.daySelection->day()); });
//
// A menu item that opens a panel or a dialog (actTodo, actMemo, actDiary,
// actBirthday, actDialer, actOptions, actHelp) runs the command registered
// under the action's name:
//
//     r.addCommand(QStringLiteral("actTodo"), [](FRMMAIN &m) {
//         m.panel<TodoPanel>(u"Paneltodo")->OpenTodoList();
//     });
//
// Finding another panel, from a panel or a test:
//
//     m_main->panel<WeekPanel>(u"PANELSYU")->OpenWeekView(k);       // builds it if needed
//     if (auto *ed = m_main->existingPanel<AddressEditor>(u"Paneladrsedit"))
//         ed->hide();                                               // only when it was built
//
// Ask with existingPanel() when the call only matters for a panel that is
// on the screen or holds state (hiding, saving, refreshing): building a
// panel just to hide it would defeat the point. Panels tell each other what
// happened through FRMMAIN's signals, and reach the monthly panel's chosen
// day and day memo through FRMMAIN::daySelection (dayselection.h); they
// call each other only for what the user asked of that other panel (open
// it, show this day).

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <vector>

namespace kv {

class FRMMAIN;

// Where a panel stands, which decides its parent and its placing.
enum class PanelPlace {
    // Inside the main panel PANELMAIN (the monthly panel, the address list).
    MainColumn,
    // Over the window at its own designed position (search bar, phrase list).
    Floating,
    // The side column: placed right of the main panel with the main panel's
    // width and height; only one side panel shows at a time.
    Side,
    // A side panel with a width of its own (the address editor).
    SideOwnWidth,
};

class PanelRegistry
{
public:
    using Factory = std::function<QWidget *(FRMMAIN &main, QWidget *parent)>;
    using Ready = std::function<void(FRMMAIN &main, QWidget *panel)>;
    using Command = std::function<void(FRMMAIN &main)>;
    // What the window does to every panel it builds: placing, scaling, the
    // input-method rule. Set by FRMMAIN.
    using Prepare = std::function<void(QWidget *panel, PanelPlace place)>;

    explicit PanelRegistry(FRMMAIN &main);
    PanelRegistry(const PanelRegistry &) = delete;
    PanelRegistry &operator=(const PanelRegistry &) = delete;

    // Registers a panel: make builds it under the parent of its place;
    // ready, when given, runs once the window has prepared it.
    void add(const QString &name, PanelPlace place, Factory make, Ready ready = {});
    template<class T> void add(const QString &name, PanelPlace place, std::function<void(FRMMAIN &, T &)> ready = {})
    {
        add(
            name, place, [](FRMMAIN &m, QWidget *parent) -> QWidget * { return new T(&m, parent); },
            ready ? Ready([ready](FRMMAIN &m, QWidget *w) { ready(m, *static_cast<T *>(w)); }) : Ready());
    }
    // Registers what a menu item does, under the action's objectName.
    void addCommand(const QString &actionName, Command run);

    // The panel, built on first use; nullptr for a name never registered.
    QWidget *panel(QStringView name);
    // The panel if it has been built, else nullptr.
    QWidget *built(QStringView name) const;
    bool isRegistered(QStringView name) const;
    // The panels built so far in one of the side places, in the order of
    // registration.
    QList<QWidget *> builtSidePanels() const;
    // The place a panel was registered with (Floating for unknown names).
    PanelPlace place(QStringView name) const;

    // Runs the command registered for an action; false when there is none.
    bool runCommand(QStringView actionName);
    bool hasCommand(QStringView actionName) const;

    void setPrepare(Prepare prepare) { m_prepare = std::move(prepare); }

private:
    struct Entry
    {
        QString name;
        PanelPlace place;
        Factory make;
        Ready ready;
        QPointer<QWidget> widget;
        bool building = false;
    };
    Entry *find(QStringView name);
    const Entry *find(QStringView name) const;

    FRMMAIN &m_main;
    Prepare m_prepare;
    std::vector<Entry> m_entries;
    std::vector<std::pair<QString, Command>> m_commands;
};

// The one registration place of every panel and menu command (panels.cpp).
void registerPanels(PanelRegistry &registry);

} // namespace kv
