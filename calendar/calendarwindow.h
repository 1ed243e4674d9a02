#pragma once
// The calendar program's one window: a toolbar over a month grid of 37 day
// boxes whose schedule texts are typed straight into them. The grid follows
// the window's size; the texts come from and go back to YOTEI.DAT.

#include "calendar/monthprint.h"
#include "common/calendarrules.h"
#include "common/settings.h"

#include <QDate>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QTimer;

namespace kv {

struct LunarDate;
class PhraseListBox;
class RecordTextEdit;
class SSCommand;
class SSPanel;

// The sizes of the grid for an inner window size, all in pixels.
struct GridGeometry
{
    int GW = 0; // grid area width: the window's inner width
    int GH = 0; // grid area height: the inner height less the toolbar
    int colW = 0; // floor(GW / 7)
    int rowH = 0; // floor(GH / 7)
    int gridTop = 0; // GH - 6 rowH - 10: the six rows end 10 pixels above the bottom

    // Day box i in the grid area's coordinates.
    QRect dayBox(int i) const;
};

GridGeometry ComputeGridGeometry(int innerWidth, int innerHeight, int toolbarHeight);

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double v);

class CalendarWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCells = kMonthGridCells;
    static constexpr int kMinTextSize = 6;
    static constexpr int kMaxTextSize = 14;
    static constexpr int kCellChars = 200;

    // Loads the window as the program starts it: icon, caption, start
    // position and size (without a layout), the phrase list, the holiday
    // table, today's month. The window stays hidden; show() lays it out.
    explicit CalendarWindow(const Settings &settings, QWidget *parent = nullptr);
    ~CalendarWindow() override;

    // --- the month ---------------------------------------------------------
    int shownYear() const { return m_year; }
    int shownMonth() const { return m_month; }
    QDate firstCellDate() const { return m_firstCell; }
    QDate cellDate(int i) const { return m_firstCell.addDays(i); }

    // Fills the grid with the shown month: marks, holidays and the texts of
    // the schedule file. keepEdits keeps the text of every box typed into
    // since the last load (the "A" buttons change the size, not the texts).
    void FillMonth(bool keepEdits = false);

    // Writes every box whose text differs from its loaded text. False (and,
    // with report, a message) when a write failed; the boxes not written
    // stay changed. With report, characters CP932 cannot hold are named
    // first and going back writes nothing; without (nobody to ask), they
    // are written as "?" and the failure and the characters are logged.
    bool Save(bool report = true);
    // Every box back to its loaded text.
    void Undo();
    // The save question before leaving the month, printing and closing:
    // true when the action may go on (nothing changed, or OK and saved).
    bool AskToSave();

    // The month buttons, each after the save question; false when the
    // question stopped it.
    bool ShowCurrentMonth();
    bool PreviousMonth();
    bool NextMonth();
    bool SixMonthsBack();
    bool SixMonthsForward();

    // The "A" buttons: one point larger or smaller, kept in 6..14.
    void LargerText();
    void SmallerText();
    double dayTextSize() const { return m_textSize; }

    // The phrase panel.
    void ToggleList();
    bool InsertSelectedPhrase();
    int pasteTarget() const { return m_pasteTarget; }

    // The clock, every second.
    void Tick();

    // Prints the month (after the save question and the printer set-up);
    // false when nothing was printed.
    bool PrintMonth();
    // The printer set-up; the printer chosen is the one the next print uses.
    void PrinterSetup();
    // What the print takes from the grid.
    MonthPrint monthPrint() const;

    // Starts kivora.
    void StartMainProgram();

    // --- state -------------------------------------------------------------
    bool isChanged() const { return m_changed; }
    QString loadedText(int i) const { return m_loaded[std::size_t(i)]; }
    std::optional<int> loadedRecord(int i) const { return m_records[std::size_t(i)]; }
    // The text of box i as stored (lines separated by CR LF).
    QString cellText(int i) const;
    QColor dayNumberColor(int i) const;
    const GridGeometry &gridGeometry() const { return m_geometry; }
    int layoutCount() const { return m_layoutCount; }
    const Settings &settings() const { return m_settings; }
    QString scheduleFile() const;
    QString programDir() const;

    // The exit: the save question (false when Cancel stopped it), the
    // phrase list and the window's settings.
    bool runExitSequence();
    // The system ends the program (SIGTERM, SIGHUP): nobody is there to
    // answer the save question, so the typed days are saved without it;
    // then the window closes through its exit.
    void EndSession();

    // --- controls ------------------------------------------------------------
    SSPanel *Panel3D2 = nullptr; // toolbar
    SSCommand *Command3D1 = nullptr;
    SSCommand *undo = nullptr;
    SSCommand *kyonen = nullptr;
    SSCommand *SENGETU = nullptr;
    SSCommand *kongetu = nullptr;
    SSCommand *RAIGETU = nullptr;
    SSCommand *rainen = nullptr;
    SSCommand *CMDLIST = nullptr;
    SSCommand *Command3D2 = nullptr;
    SSCommand *Command3D3 = nullptr;
    SSCommand *save = nullptr;
    SSCommand *print = nullptr;
    SSPanel *GAPPI = nullptr;
    SSPanel *jikan = nullptr;
    SSCommand *setprt = nullptr;

    SSPanel *Panel3D1 = nullptr; // grid area
    QLabel *NEN = nullptr;
    QLabel *TUKI = nullptr;
    std::array<SSPanel *, 7> YOUBI{};
    std::array<SSPanel *, kCells> NITI{};
    std::array<RecordTextEdit *, kCells> Text1{};
    std::array<QLabel *, kCells> SYUKU{};
    // KV.INI ROKUYO: each day's 六曜 (and old-calendar date), made on first use.
    std::array<QLabel *, kCells> ROKUYO{};

    SSPanel *Panelx = nullptr;
    PhraseListBox *List3 = nullptr;
    SSCommand *Command3D8 = nullptr;
    SSCommand *Command3D9 = nullptr;

    QTimer *Timer1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showLunarLabel(int i, const LunarDate &day);
    void buildToolbar();
    void buildGrid();
    void buildPhrasePanel();
    void applyStartGeometry();
    void ResizeLayout();
    bool stepMonth(int months);
    void markChanged();
    bool handleKey(QKeyEvent *event);
    QFont dayTextFont() const;

    Settings m_settings;
    HolidayTable m_holidays;
    int m_year = 0;
    int m_month = 0;
    QDate m_firstCell;
    int m_rememberedDay = 0; // today's mark
    int m_clockDay = 0; // the day change
    std::array<QString, kCells> m_loaded;
    std::array<std::optional<int>, kCells> m_records;
    bool m_changed = false;
    bool m_filling = false;
    int m_pasteTarget = 0;
    double m_textSize = 9;
    bool m_layoutOn = false;
    int m_layoutCount = 0;
    bool m_exited = false;
    GridGeometry m_geometry;
};

} // namespace kv
