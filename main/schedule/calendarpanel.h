#pragma once
// PANELCAL, the monthly calendar panel: one month as a grid of day cells,
// the day memo SCEMEMO below it, and the hub of the schedule: the weekly
// view, the diary, ToDo and the search start from its selected day.

#include "common/calendarrules.h"
#include "platform/sscontrols.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>

class QLabel;

namespace kv {

class FRMMAIN;
class LineControl;
class RecordTextEdit;
class ScheduleSnapshot;

class CalendarPanel : public SSPanel
{
    Q_OBJECT
public:
    CalendarPanel(FRMMAIN *main, QWidget *parent);

    static constexpr int kCells = 37;
    // The six weeks from the grid's first day: every cell and its week.
    static constexpr int kGridDays = 42;
    // What the day memo takes while it shows a day (one record's text), and
    // while it shows search results.
    static constexpr int kMemoRecordBytes = 194;
    static constexpr int kMemoChars = 790;

    // --- What the main window calls ---
    // Today's month, with today selected (menu, KONGETU, the ToDo editor's
    // OK, a new day noticed by the clock).
    void ShowMonthlyPanel();
    // Saves the day memo when it differs from the text loaded for the day.
    void SaveDayMemoIfChanged();
    QWidget *SCEMEMOWidget() const;

    // --- The schedule routines ---
    // Selects cell k (0..36) of the grid shown: saves a pending memo, loads
    // the day, underlines its cell, moves the weekly view with it.
    void SelectDay(int k);
    // Writes the memo to the selected day's record (see the .cpp).
    void SaveDayMemo();
    // Previous / next month, six months back / ahead. A pending memo is
    // saved first; afterwards no day is chosen until a cell is clicked.
    void PreviousMonth();
    void NextMonth();
    void SixMonthsBack();
    void SixMonthsAhead();
    // The cell Ctrl+arrow moves to from the previous cell (Qt::Key_Left,
    // Key_Right, Key_Up, Key_Down), inside the limits of the grid.
    int ArrowTarget(int key) const;
    // Starts the calendar program by its bare name.
    void StartCalendarProgram();

    // Another view wrote day d: its cell shows one dot when the text is not
    // blank, none when it is (as the selected cell does).
    void MarkDay(const QDate &d, bool hasText);

    // The clock of the alarm watch.
    void SetClockText(const QString &text);

    // --- State that the other parts read or set ---
    int displayedYear() const { return m_year; }
    int displayedMonth() const { return m_month; }
    QDate GridStart() const { return m_gridStart; }
    int SelectedCell() const { return m_selectedCell; }
    QDate SelectedDay() const { return m_selectedDay; }
    int previousCell() const { return m_previousCell; }
    // A day is chosen and loaded: the memo may be written. While it is off
    // the memo is read-only (its text can still be selected and copied).
    bool DayEditable() const { return m_dayEditable; }
    // The schedule search clears it when it opens.
    void setDayEditable(bool on);
    // The memo shows schedule search results, not a day.
    bool SearchResultsShown() const { return m_searchResultsShown; }
    void setSearchResultsShown(bool on) { m_searchResultsShown = on; }
    // The schedule search puts its results into the memo: no day is chosen
    // meanwhile, the memo holds up to 790 characters and is read-only; the
    // next chosen day empties it.
    void ShowSearchResults(const QString &text);
    // The record of the selected day, as found at the load or written since.
    std::optional<int> dayRecord() const { return m_dayRecord; }
    // The options dialog's OK and the clean-up: record numbers may have
    // changed, so the next write looks the day up again.
    void ResetDayRecord() { m_dayRecord.reset(); }
    // The memo's text as loaded or last written: the reference for "changed".
    QString loadedText() const { return m_loadedText; }
    bool memoChanged() const;
    // The main window is closing: its exit sequence has saved what was
    // pending, and focus changes while it goes write nothing more.
    bool mainWindowClosing() const { return m_mainClosing; }

    // The holidays read when the panel was last shown.
    const HolidayTable &holidays() const { return m_holidays; }

    // --- Controls, by their designed names ---
    QLabel *NEN = nullptr;
    QLabel *TUKI = nullptr;
    QLabel *SYUKU = nullptr;
    SSCommand *KYONEN = nullptr;
    SSCommand *SENGETU = nullptr;
    SSCommand *KONGETU = nullptr;
    SSCommand *RAIGETU = nullptr;
    SSCommand *RAINEN = nullptr;
    SSPanel *gridPanel = nullptr;
    std::array<SSPanel *, 7> header{};
    std::array<SSPanel *, kCells> NITI{};
    std::array<LineControl *, 5> Line2{};
    QLabel *jikan = nullptr;
    SSCommand *Command3D12 = nullptr;
    SSCommand *Command3D13 = nullptr;
    SSCommand *diary = nullptr;
    RecordTextEdit *SCEMEMO = nullptr;
    SSCommand *Command2 = nullptr;
    SSCommand *Command3 = nullptr;
    SSCommand *CALSEARCH = nullptr;

signals:
    // A day was chosen (the last step of SelectDay): the diary, when it is
    // shown, follows it.
    void daySelected(const QDate &day);
    // The buttons whose work lives elsewhere.
    void diaryRequested(const QDate &day);
    void todoRequested();
    void searchRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildControls();
    QString scheduleFile() const;
    QString programDir() const;
    // Sets the displayed month, the grid and its dots, with DayEditable
    // cleared; used by the month steps.
    void stepMonth(int year, int month);
    void FillMonthGrid();
    // The holiday label's text with the day's 六曜 after it (KV.INI ROKUYO).
    QString withLunarLabel(const QString &holiday, QDate day) const;
    void markDots(const ScheduleSnapshot &snapshot);
    void selectDay(int k, const ScheduleSnapshot *snapshot);
    // The last save left the chosen day's text unwritten (the file could
    // not be written).
    bool saveFailed() const;
    // SaveDayMemo; true when a record was written.
    bool writeDayMemo();
    void setCellCaption(int k, int dots);
    void setCellUnderline(int k, bool on);
    void showMoon();
    void focusMemo();
    void applyMemoMode();
    void setSelectedDay(const QDate &day);
    void setMainClosing();
    bool memoKey(QKeyEvent *e);

    FRMMAIN *m_main;
    HolidayTable m_holidays;
    MonthGrid m_grid;
    int m_year = 0;
    int m_month = 0;
    QDate m_gridStart;
    int m_selectedCell = 0;
    QDate m_selectedDay;
    int m_previousCell = 0;
    bool m_dayEditable = false;
    bool m_searchResultsShown = false;
    std::optional<int> m_dayRecord;
    QString m_loadedText;
    bool m_saving = false;
    bool m_mainClosing = false;
};

} // namespace kv
