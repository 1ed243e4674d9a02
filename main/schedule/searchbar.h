#pragma once
// PANELSEARCH, the search bar over the main panel: one text box whose
// Enter searches the address book, the schedule or the diary, by the
// button that opened it, and puts the results where that kind of data is
// normally shown.

#include "common/diary.h"
#include "platform/sscontrols.h"

#include <QList>

#include <QString>
#include <QStringList>

class QLineEdit;

namespace kv {

class FRMMAIN;

class SearchBar : public SSPanel
{
    Q_OBJECT
public:
    SearchBar(FRMMAIN *main, QWidget *parent);

    // SearchMode: "TEL", "YOTEI" or "DIARY".
    QString SearchMode() const { return m_mode; }

    // A search button: hides the bar when it is shown, else shows it
    // empty for mode.
    void OpenSearchBar(const QString &mode);
    // Enter: searches in the current mode when the text holds more than
    // half-width spaces.
    void RunSearch();

    QLineEdit *SEARCHTEXT = nullptr;

signals:
    // The address search's lines for the address list: an empty list as
    // the search starts, then the lines found.
    void addressResults(const QStringList &lines);
    // The diary search's results for the diary's month list: one item
    // per matching entry ("date line, a blank, first line" with its full
    // date), sorted. The diary panel shows them in Listdiary under the
    // heading "SEARCH"; a double click opens that day.
    void diaryResults(const QList<kv::diary::ListItem> &items);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QString dataDirectory() const;
    void searchAddresses(const QString &text);
    void searchSchedule(const QString &text);
    void searchDiary(const QString &text);

    FRMMAIN *m_main;
    QString m_mode;
};

} // namespace kv
