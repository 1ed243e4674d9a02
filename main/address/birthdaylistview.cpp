#include "main/address/birthdaylistview.h"

#include "common/addressstore.h"
#include "common/birthdaylist.h"
#include "common/clock.h"
#include "common/settings.h"
#include "main/shell/dayselection.h"
#include "main/schedule/todopanel.h"
#include "main/shell/frmmain.h"

#include <QColor>

namespace kv {

namespace {

const QColor kGrey(0x80, 0x80, 0x80);

// Both colours are set on every path. The grey background is assigned first and only Today
// replaces it with white; Later leaves the switch and gets the light grey text at the end.
void coloursOf(BirthdayUrgency u, QColor &back, QColor &text)
{
    back = kGrey;
    switch (u) {
    case BirthdayUrgency::Today:
        back = Qt::white;
        text = QColor(255, 0, 0);
        return;
    case BirthdayUrgency::Past:
        text = QColor(255, 0, 0);
        return;
    case BirthdayUrgency::Tomorrow:
        text = QColor(0, 255, 0);
        return;
    case BirthdayUrgency::Soon:
        text = QColor(255, 255, 0);
        return;
    case BirthdayUrgency::ThisWeek:
        text = QColor(255, 255, 255);
        return;
    case BirthdayUrgency::Later:
        break;
    }
    text = QColor(200, 200, 200);
}

} // namespace

void ShowBirthdayList(FRMMAIN *main)
{
    TodoPanel *panel = main->panel<TodoPanel>(u"Paneltodo");
    if (!panel)
        return;
    if (QWidget *memo = main->daySelection->memo(); memo && memo->isVisible())
        memo->setFocus(Qt::OtherFocusReason);
    const Settings &s = main->settings();
    const QString dir = s.dataDirectory.isEmpty() ? DataDirectory(s) : s.dataDirectory;
    const QList<BirthdayListLine> lines
        = BuildBirthdayList(AddressStore(dir).ReadAll(), Clock::today(), TodoPanel::kRows);
    QList<TodoPanel::Row> rows;
    for (const BirthdayListLine &l : lines) {
        QColor back, text;
        coloursOf(l.urgency, back, text);
        rows.append({l.rowText(), back, text});
    }
    panel->ShowRows(QStringLiteral("Birth Day"), true, rows);
}

} // namespace kv
