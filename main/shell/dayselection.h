#pragma once
// The day chosen in the monthly panel as the rest of the window sees it:
// the day, whether its memo may be written, and what the other panels ask
// of the memo (save what is pending, hold it while a search runs, show the
// search results, look its record up again, show today's month). The
// monthly panel keeps it current and answers every request; the other
// panels use this object and never reach into that panel for any of it.

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kv {

class DaySelection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // --- What the monthly panel keeps current ---
    QDate day() const { return m_day; }
    void setDay(const QDate &day) { m_day = day; }
    // A day is chosen and loaded: its memo may be written.
    bool editable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    // The main window is going: its exit sequence saved what was pending,
    // and focus changes while it goes write nothing more.
    bool closing() const { return m_closing; }
    void setClosing() { m_closing = true; }
    // The day memo, where a phrase or a paste goes when nothing else takes it.
    QWidget *memo() const { return m_memo; }
    void setMemo(QWidget *memo) { m_memo = memo; }

    // --- What the other panels ask ---
    // A memo typed for the chosen day goes to its record now.
    void flushPending() { emit flushRequested(); }
    // The schedule search opens: the pending memo is saved and the memo is
    // read-only while no day is chosen.
    void holdForSearch()
    {
        emit flushRequested();
        emit editableRequested(false);
    }
    // The schedule search's results go into the memo, however long.
    void showSearchResults(const QString &text) { emit searchResultsRequested(text); }
    // A new search is typed: the results shown no longer count as shown.
    void dropSearchResults() { emit searchResultsDropped(); }
    // Record numbers of the schedule file may have changed: the next write
    // looks the day up again.
    void forgetRecord() { emit recordForgotten(); }
    // Today's month, with today chosen.
    void showToday() { emit todayRequested(); }
    // Another view wrote day d's record: its cell shows whether it holds text.
    void noteDayWritten(const QDate &day, bool hasText) { emit dayWritten(day, hasText); }

signals:
    void flushRequested();
    void editableRequested(bool on);
    void searchResultsRequested(const QString &text);
    void searchResultsDropped();
    void recordForgotten();
    void todayRequested();
    void dayWritten(const QDate &day, bool hasText);

private:
    QDate m_day;
    bool m_editable = false;
    bool m_closing = false;
    QPointer<QWidget> m_memo;
};

} // namespace kv
