// The iCalendar import's window and its summary for the user: plain text,
// without libical, so that the window can say it without the exchange
// module.

#include "common/icalendar.h"

namespace kv {

ICalWindow ICalWindow::around(QDate today)
{
    return ICalWindow{today.addYears(-1), today.addYears(2)};
}

QString ICalImportSummary::message() const
{
    QString m = QStringLiteral("%1 日の予定に %2 行を追加しました。").arg(daysChanged).arg(linesAdded);
    m += QStringLiteral("\n（繰り返しの予定は %1 から %2 まで）")
             .arg(window.first.toString(QStringLiteral("yyyy/MM/dd")),
                  window.last.toString(QStringLiteral("yyyy/MM/dd")));
    if (alreadyPresent > 0)
        m += QStringLiteral("\nすでにある %1 行は追加していません。").arg(alreadyPresent);
    if (!notFitting.isEmpty())
        m += QStringLiteral("\n1日の予定 (194バイト) に入りきらず追加しなかった行:\n") + notFitting.join(u'\n');
    if (!unencodable.isEmpty())
        m += QStringLiteral("\nシフトJISにない文字は「?」になりました: ") + unencodable;
    if (read.outsideWindow > 0)
        m += QStringLiteral("\n期間外の繰り返し %1 回は追加していません。").arg(read.outsideWindow);
    for (const QString &p : read.problems)
        m += u'\n' + p;
    return m;
}

} // namespace kv
