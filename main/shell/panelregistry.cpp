/*
 * Keeps the window's panels and menu commands as two lists searched by name, and builds a panel
 * only when it is first asked for. A build runs in a fixed order: factory, hide, the window's
 * prepare step, then the panel's own ready step. Later requests return the same widget. Steps may
 * ask for other panels, so builds can nest.
 */
#include "main/shell/panelregistry.h"

#include "main/shell/frmmain.h"
#include "platform/sscontrols.h"

#include <QDebug>

namespace kv {

PanelRegistry::PanelRegistry(FRMMAIN &main)
    : m_main(main)
{ }

void PanelRegistry::add(const QString &name, PanelPlace place, Factory make, Ready ready)
{
    if (find(name)) {
        qWarning("kivora: the panel %s is registered twice; the first stays", qPrintable(name));
        return;
    }
    m_entries.push_back(Entry{name, place, std::move(make), std::move(ready), {}, false});
}

void PanelRegistry::addCommand(const QString &actionName, Command run)
{
    for (auto &c : m_commands) {
        if (c.first == actionName) {
            qWarning("kivora: the command %s is registered twice; the first stays", qPrintable(actionName));
            return;
        }
    }
    m_commands.emplace_back(actionName, std::move(run));
}

PanelRegistry::Entry *PanelRegistry::find(QStringView name)
{
    for (Entry &e : m_entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

const PanelRegistry::Entry *PanelRegistry::find(QStringView name) const
{
    for (const Entry &e : m_entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

QWidget *PanelRegistry::panel(QStringView name)
{
    Entry *e = find(name);
    if (!e) {
        qWarning("kivora: no panel is registered as %s", qPrintable(name.toString()));
        return nullptr;
    }
    // The widget is held by a QPointer, so a panel deleted elsewhere reads as null here and is
    // built again.
    if (e->widget)
        return e->widget;
    // A panel whose building asks for itself gets nothing rather than a
    // second copy.
    if (e->building)
        return nullptr;
    e->building = true;
    QWidget *parent
        = e->place == PanelPlace::MainColumn ? static_cast<QWidget *>(m_main.PANELMAIN) : m_main.centralWidget();
    QWidget *w = e->make(m_main, parent);
    // Found again: whatever the factory registered may have moved the entries.
    e = find(name);
    // Cleared before the null check, so that a factory that gave nothing can be tried again by the
    // next request.
    e->building = false;
    if (!w)
        return nullptr;
    // Stored before the prepare and ready steps, so that a request for this name from either of
    // them gets this widget instead of starting a second build.
    e->widget = w;
    // Every panel but the main panel starts hidden.
    w->hide();
    if (m_prepare)
        m_prepare(w, e->place);
    if (e->ready)
        e->ready(m_main, w);
    return w;
}

QWidget *PanelRegistry::built(QStringView name) const
{
    const Entry *e = find(name);
    return e ? e->widget.data() : nullptr;
}

bool PanelRegistry::isRegistered(QStringView name) const
{
    return find(name) != nullptr;
}

PanelPlace PanelRegistry::place(QStringView name) const
{
    const Entry *e = find(name);
    // Floating is also a real place; only isRegistered() tells an unknown name from a floating
    // panel.
    return e ? e->place : PanelPlace::Floating;
}

QList<QWidget *> PanelRegistry::builtSidePanels() const
{
    QList<QWidget *> out;
    for (const Entry &e : m_entries) {
        // Hidden panels count too; entries never built, or whose widget is gone, are skipped.
        if (e.widget && (e.place == PanelPlace::Side || e.place == PanelPlace::SideOwnWidth))
            out.append(e.widget.data());
    }
    return out;
}

bool PanelRegistry::runCommand(QStringView actionName)
{
    for (auto &c : m_commands) {
        if (c.first == actionName) {
            // A copy: the command may register or run others.
            const Command run = c.second;
            run(m_main);
            // True means that a command was found and run, not that it succeeded.
            return true;
        }
    }
    return false;
}

bool PanelRegistry::hasCommand(QStringView actionName) const
{
    for (const auto &c : m_commands) {
        if (c.first == actionName)
            return true;
    }
    return false;
}

} // namespace kv
