// Every panel of the main window and every menu command that opens one,
// registered by name. A new panel is one line here (see panelregistry.h).

#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/address/birthdaylistview.h"
#include "main/address/frmdial.h"
#include "main/options/csvwindow.h"
#include "main/options/frmoption.h"
#include "main/notes/diarypanel.h"
#include "main/notes/memopanel.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/alarmwatch.h"
#include "main/schedule/phrasepanel.h"
#include "main/schedule/searchbar.h"
#include "main/schedule/todopanel.h"
#include "main/schedule/weekpanel.h"
#include "main/shell/dayselection.h"
#include "main/shell/frmmain.h"
#include "main/shell/panelregistry.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

namespace kv {

void registerPanels(PanelRegistry &r)
{
    // The main column. The monthly panel is built with the window: the
    // clock shows in it.
    r.add<CalendarPanel>(QStringLiteral("PANELCAL"), PanelPlace::MainColumn, [](FRMMAIN &m, CalendarPanel &c) {
        QObject::connect(&c, &CalendarPanel::todoRequested, &m,
                         [&m] { m.panel<TodoPanel>(u"Paneltodo")->NewFromDayMemo(); });
        QObject::connect(&c, &CalendarPanel::diaryRequested, &m,
                         [&m](const QDate &day) { m.panel<DiaryPanel>(u"Paneldiary")->OpenDiary(day); });
        QObject::connect(&c, &CalendarPanel::searchRequested, &m,
                         [&m] { m.panel<SearchBar>(u"PANELSEARCH")->OpenSearchBar(QStringLiteral("YOTEI")); });
    });
    r.add<AddressPanel>(QStringLiteral("PANELADRS"), PanelPlace::MainColumn, [](FRMMAIN &m, AddressPanel &a) {
        QObject::connect(&a, &AddressPanel::searchRequested, &m,
                         [&m] { m.panel<SearchBar>(u"PANELSEARCH")->OpenSearchBar(QStringLiteral("TEL")); });
    });

    // Over the main panel.
    r.add<SearchBar>(QStringLiteral("PANELSEARCH"), PanelPlace::Floating, [](FRMMAIN &m, SearchBar &s) {
        QObject::connect(&s, &SearchBar::addressResults, &m, [&m](const QStringList &lines) {
            if (auto *list = m.panel<AddressPanel>(u"PANELADRS"))
                list->ShowListLines(lines);
        });
    });
    r.add<PhrasePanel>(QStringLiteral("Panelx"), PanelPlace::Floating);

    // The side column.
    r.add<WeekPanel>(QStringLiteral("PANELSYU"), PanelPlace::Side,
                     [](FRMMAIN &m, WeekPanel &w) { w.ShowMoon(m.daySelection->day()); });
    r.add<TodoPanel>(QStringLiteral("Paneltodo"), PanelPlace::Side, [](FRMMAIN &m, TodoPanel &t) {
        // The ToDo colours count from today: a new day recolours a shown
        // list (the birthday list does not follow the clock).
        if (m.alarmWatch) {
            QObject::connect(m.alarmWatch, &AlarmWatch::newDayBegan, &t, [&t] {
                if (t.isVisible() && !t.birthdayMode())
                    t.ShowTodoList();
            });
        }
    });
    r.add<MemoPanel>(QStringLiteral("Panelmemo"), PanelPlace::Side, [](FRMMAIN &m, MemoPanel &memo) {
        QObject::connect(&m, &FRMMAIN::todoListShowing, &memo, [&memo] {
            memo.SavePadIfChanged();
            // Any value outside the pads: a save then writes nothing.
            memo.setDocument(5);
        });
    });
    r.add<DiaryPanel>(QStringLiteral("Paneldiary"), PanelPlace::Side, [](FRMMAIN &m, DiaryPanel &d) {
        // The diary follows the day chosen in the monthly panel while it shows.
        QObject::connect(m.PANELCAL, &CalendarPanel::daySelected, &d, [&d](const QDate &day) {
            if (d.isVisible())
                d.OpenDiary(day);
        });
        QObject::connect(&d, &DiaryPanel::searchRequested, &m,
                         [&m] { m.panel<SearchBar>(u"PANELSEARCH")->OpenSearchBar(QStringLiteral("DIARY")); });
        QObject::connect(m.panel<SearchBar>(u"PANELSEARCH"), &SearchBar::diaryResults, &d,
                         [&d](const QList<diary::ListItem> &items) { d.ShowSearchResults(items); });
    });
    r.add<DiaryPasswordPanel>(QStringLiteral("panelpw"), PanelPlace::Side);
    r.add<AddressEditor>(QStringLiteral("Paneladrsedit"), PanelPlace::SideOwnWidth, [](FRMMAIN &m, AddressEditor &ed) {
        ed.PrepareFromSettings();
        QObject::connect(&m, &FRMMAIN::optionsSaved, &ed, &AddressEditor::PrepareFromSettings);
    });

    // Menu items that open a panel or a dialog, by the action's name:
    r.addCommand(QStringLiteral("actTodo"), [](FRMMAIN &m) { m.panel<TodoPanel>(u"Paneltodo")->ShowTodoList(); });
    r.addCommand(QStringLiteral("actMemo"), [](FRMMAIN &m) { m.panel<MemoPanel>(u"Panelmemo")->OpenMemo(); });
    r.addCommand(QStringLiteral("actHelp"), [](FRMMAIN &m) { m.panel<MemoPanel>(u"Panelmemo")->OpenHelp(); });
    r.addCommand(QStringLiteral("actDiary"),
                 [](FRMMAIN &m) { m.panel<DiaryPanel>(u"Paneldiary")->OpenDiary(m.daySelection->day()); });
    r.addCommand(QStringLiteral("actBirthday"), [](FRMMAIN &m) { ShowBirthdayList(&m); });
    r.addCommand(QStringLiteral("actDialer"), [](FRMMAIN &m) {
        FRMDIAL pad(*m.dialer, &m);
        pad.exec();
    });
    r.addCommand(QStringLiteral("actOptions"), [](FRMMAIN &m) { FRMOPTION::Open(m); });
    // "CSVファイル変換" of the options dialog.
    FRMOPTION::setCsvWindowOpener([](FRMOPTION &d) {
        CSV window(d.settings(), &d);
        window.exec();
    });
}

} // namespace kv
