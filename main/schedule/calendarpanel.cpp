/*
 * Shows a month as a grid of day cells above a memo, and loads and stores the chosen day's memo in
 * the schedule file. A cell click runs through selectDay, which writes a changed text first, then
 * moves the selection and only then loads the new text. ShowMonthlyPanel goes to the current month
 * and ends by selecting a day, while stepMonth goes to another month and leaves the memo locked.
 * m_dayEditable, m_selectedDay, m_dayRecord and m_loadedText together decide whether and where
 * writeDayMemo writes, so they have to change in step. Other panels follow the day through the
 * shared DaySelection.
 */
#include "main/schedule/calendarpanel.h"

#include "common/clock.h"
#include "common/directories.h"
#include "common/lunisolar.h"
#include "common/schedulestore.h"
#include "main/schedule/focushold.h"
#include "main/schedule/phrasepanel.h"
#include "platform/recordtextedit.h"
#include "main/schedule/weekpanel.h"
#include "main/shell/dayselection.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"
#include "platform/twips.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

namespace kv {

namespace {

// Positions are twips, 1440 to the inch. Cell k stands at column k % 7 and row k / 7, so cell 8 is
// at x 510, y 585. The six rows allow at most 42 cells.
constexpr int kColumnX[7] = {60, 510, 960, 1410, 1860, 2310, 2760};
constexpr int kRowY[6] = {300, 585, 870, 1140, 1425, 1710};
// The tops of rows 1 to 5, so that each line falls between two rows; a change to kRowY has to be
// made here too.
constexpr int kLineY[5] = {585, 870, 1140, 1425, 1710};

QColor toColor(const Rgb &c)
{
    return QColor(c.r, c.g, c.b);
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QFont &font, Qt::Alignment align, double x, double y,
                  double w, double h)
{
    auto *l = new QLabel(parent);
    setControlName(l, name);
    l->setFont(font);
    l->setAlignment(align);
    setGeometryTwips(l, x, y, w, h);
    return l;
}

SSCommand *makeCaptionButton(QWidget *parent, const QString &name, const QString &caption, double x, double y, double w,
                             double h)
{
    auto *b = new SSCommand(caption, parent);
    setControlName(b, name);
    b->setFont(DesignFont(QStringLiteral("Small Fonts"), 6, true));
    setGeometryTwips(b, x, y, w, h);
    return b;
}

} // namespace

CalendarPanel::CalendarPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELCAL"));
    setGeometryTwips(this, 75, 75, 3555, 5250);
    // Comes before the selection is set up, because applyMemoMode below already works on SCEMEMO.
    buildControls();
    const QDate today = Clock::today();
    m_year = today.year();
    m_month = today.month();
    m_gridStart = MonthGridStart(m_year, m_month);
    setSelectedDay(today);
    // The cell number is the distance in days from the grid's first cell: with a grid from 26 May,
    // 3 June is cell 8. Both cell fields start on today, so the arrow keys have a place to count
    // from.
    m_selectedCell = m_previousCell = int(m_gridStart.daysTo(today));
    applyMemoMode();
    m_main->installEventFilter(this);
    connect(m_main, &FRMMAIN::aboutToExit, this, [this] { setMainClosing(); });

    // What the other panels ask of the chosen day and its memo.
    DaySelection *sel = m_main->daySelection;
    sel->setMemo(SCEMEMO);
    connect(sel, &DaySelection::flushRequested, this, &CalendarPanel::SaveDayMemoIfChanged);
    connect(sel, &DaySelection::editableRequested, this, &CalendarPanel::setDayEditable);
    connect(sel, &DaySelection::searchResultsRequested, this, [this](const QString &text) {
        // The results are shown whole, however long: the memo holds no day
        // while they are there, so nothing of them is ever stored.
        ShowSearchResults(text);
        // Has to follow the call, because applyMemoMode inside ShowSearchResults puts the limit
        // back to kMemoChars.
        SCEMEMO->setCharLimit(0);
    });
    connect(sel, &DaySelection::searchResultsDropped, this, [this] {
        SCEMEMO->setCharLimit(0);
        setSearchResultsShown(false);
    });
    connect(sel, &DaySelection::recordForgotten, this, &CalendarPanel::ResetDayRecord);
    connect(sel, &DaySelection::todayRequested, this, &CalendarPanel::ShowMonthlyPanel);
    connect(sel, &DaySelection::dayWritten, this, &CalendarPanel::MarkDay);
}

void CalendarPanel::buildControls()
{
    const QString gothic = QStringLiteral("ＭＳ ゴシック");
    NEN = makeLabel(this, QStringLiteral("NEN"), DesignFont(gothic, 9), Qt::AlignLeft | Qt::AlignVCenter, 120, 60, 495,
                    240);
    TUKI = makeLabel(this, QStringLiteral("TUKI"), DesignFont(QStringLiteral("Times New Roman"), 18, true),
                     Qt::AlignCenter, 480, 15, 405, 360);
    SYUKU = makeLabel(this, QStringLiteral("SYUKU"), font(), Qt::AlignLeft | Qt::AlignVCenter, 765, 105, 1395, 270);
    {
        QPalette pal = SYUKU->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
        SYUKU->setPalette(pal);
    }

    KYONEN = PictureButton(this, QStringLiteral("KYONEN"), QStringLiteral("month_prev6.png"), QStringLiteral("半年前"),
                           2250, 45, 240, 240);
    SENGETU = PictureButton(this, QStringLiteral("SENGETU"), QStringLiteral("month_prev.png"), QStringLiteral("前の月"),
                            2490, 45, 240, 240);
    KONGETU = PictureButton(this, QStringLiteral("KONGETU"), QStringLiteral("month_today.png"), QStringLiteral("今月"),
                            2730, 45, 240, 240);
    RAIGETU = PictureButton(this, QStringLiteral("RAIGETU"), QStringLiteral("month_next.png"), QStringLiteral("次の月"),
                            2970, 45, 240, 240);
    RAINEN = PictureButton(this, QStringLiteral("RAINEN"), QStringLiteral("month_next6.png"), QStringLiteral("半年後"),
                           3210, 45, 240, 240);
    connect(KYONEN, &SSCommand::clicked, this, [this] { SixMonthsBack(); });
    connect(SENGETU, &SSCommand::clicked, this, [this] { PreviousMonth(); });
    connect(KONGETU, &SSCommand::clicked, this, [this] { ShowMonthlyPanel(); });
    connect(RAIGETU, &SSCommand::clicked, this, [this] { NextMonth(); });
    connect(RAINEN, &SSCommand::clicked, this, [this] { SixMonthsAhead(); });

    gridPanel = new SSPanel(this);
    gridPanel->setObjectName(QStringLiteral("gridPanel"));
    setGeometryTwips(gridPanel, 120, 420, 3285, 2055);

    static const char16_t *const names[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
    for (int c = 0; c < 7; ++c) {
        auto *h = new SSPanel(QString::fromUtf16(names[c]), gridPanel);
        h->setObjectName(QStringLiteral("header(%1)").arg(c));
        setGeometryTwips(h, kColumnX[c], 45, 465, 255);
        header[std::size_t(c)] = h;
    }

    const QFont cellFont = DesignFont(QStringLiteral("Times New Roman"), 12, true);
    for (int k = 0; k < kCells; ++k) {
        auto *cell = new SSPanel(gridPanel);
        setControlName(cell, arrayName(QStringLiteral("NITI"), k));
        cell->setOuterBevel(SSPanel::Bevel::None);
        cell->setInnerBevel(SSPanel::Bevel::None);
        cell->setBorderWidth(0);
        cell->setBackColor(Qt::white);
        cell->setFont(cellFont);
        cell->setAlignment(Qt::AlignCenter);
        setGeometryTwips(cell, kColumnX[k % 7], kRowY[k / 7], 465, 285);
        // The lambda captures k by value, so each cell reports its own number.
        connect(cell, &SSPanel::clicked, this, [this, k] { SelectDay(k); });
        connect(cell, &SSPanel::doubleClicked, this, [this, k] {
            if (auto *week = m_main->panel<WeekPanel>(u"PANELSYU"))
                week->OpenWeekView(k);
        });
        NITI[std::size_t(k)] = cell;
    }
    // The separators are created after the cells and raised, so the cells' white backgrounds do
    // not cover them.
    for (int i = 0; i < 5; ++i) {
        auto *line = new LineControl(60, kLineY[i], 3220, kLineY[i], gridPanel);
        setControlName(line, arrayName(QStringLiteral("Line2"), i));
        line->raise();
        Line2[std::size_t(i)] = line;
    }

    // The clock and the three buttons lie inside the grid's bottom row (top 1710), from x 1155 to
    // the right. They are created after the cells and so stack above them.
    jikan = makeLabel(gridPanel, QStringLiteral("jikan"), DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 9.75),
                      Qt::AlignCenter, 1155, 1755, 735, 270);
    Command3D12 = PictureButton(gridPanel, QStringLiteral("Command3D12"), QStringLiteral("week.png"),
                                QStringLiteral("週間スケジュール"), 2130, 1740, 330, 285);
    Command3D13 = PictureButton(gridPanel, QStringLiteral("Command3D13"), QStringLiteral("mesira.png"),
                                QStringLiteral("月間カレンダー"), 2475, 1740, 360, 285);
    diary = PictureButton(gridPanel, QStringLiteral("diary"), QStringLiteral("diary.png"), QStringLiteral("日記"), 2865,
                          1740, 330, 285);
    connect(Command3D12, &SSCommand::clicked, this, [this] {
        if (auto *week = m_main->panel<WeekPanel>(u"PANELSYU"))
            week->OpenWeekView(m_selectedCell);
    });
    connect(Command3D13, &SSCommand::clicked, this, [this] { StartCalendarProgram(); });
    connect(diary, &SSCommand::clicked, this, [this] { emit diaryRequested(m_selectedDay); });

    SCEMEMO = new RecordTextEdit(this);
    FRMMAIN::setFirstControl(this, SCEMEMO);
    setControlName(SCEMEMO, QStringLiteral("SCEMEMO"));
    SCEMEMO->setFrameShape(QFrame::NoFrame);
    SCEMEMO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SCEMEMO->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        QPalette pal = SCEMEMO->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        SCEMEMO->setPalette(pal);
    }
    setGeometryTwips(SCEMEMO, 120, 2655, 3270, 2100);
    // The filter sees the memo's key presses before the editor does, which lets memoKey take Ctrl
    // with an arrow or a plain PageUp away from normal editing.
    SCEMEMO->installEventFilter(this);
    connect(SCEMEMO, &RecordTextEdit::focusLost, this, [this] {
        if (m_mainClosing)
            return;
        // The user is leaving the memo: save, but leave the focus where it goes.
        FocusHold hold;
        SaveDayMemoIfChanged();
    });

    Command2 = makeCaptionButton(this, QStringLiteral("Command2"), QStringLiteral("> TODO"), 105, 4935, 1100, 300);
    Command3 = makeCaptionButton(this, QStringLiteral("Command3"), QStringLiteral("LIST"), 1215, 4935, 1100, 300);
    CALSEARCH = makeCaptionButton(this, QStringLiteral("CALSEARCH"), QStringLiteral("SEARCH"), 2310, 4935, 1100, 300);
    connect(Command2, &SSCommand::clicked, this, [this] { emit todoRequested(); });
    connect(Command3, &SSCommand::clicked, this, [this] {
        if (auto *phrases = m_main->panel<PhrasePanel>(u"Panelx"))
            phrases->ToggleList();
    });
    connect(CALSEARCH, &SSCommand::clicked, this, [this] { emit searchRequested(); });
}

QWidget *CalendarPanel::SCEMEMOWidget() const
{
    return SCEMEMO;
}

QString CalendarPanel::programDir() const
{
    const QString dir = m_main->settings().programDirectory;
    return dir.isEmpty() ? programDirectory() : dir;
}

QString CalendarPanel::scheduleFile() const
{
    // Works on a copy, so that filling in the fallback directory does not change the main window's
    // settings.
    Settings s = m_main->settings();
    if (s.programDirectory.isEmpty())
        s.programDirectory = programDirectory();
    return ScheduleFilePath(DataDirectory(s));
}

void CalendarPanel::SetClockText(const QString &text)
{
    jikan->setText(text);
}

// m_loadedText is what recordText() returned after the last load or save, not the raw text of the
// file. Comparing like with like keeps a conversion inside the editor from counting as an edit.
bool CalendarPanel::memoChanged() const
{
    return SCEMEMO->recordText() != m_loadedText;
}

bool CalendarPanel::saveFailed() const
{
    // After a save: a chosen day whose text is still not written. (Without
    // a chosen day nothing is ever written, by design.)
    return m_dayEditable && !m_searchResultsShown && memoChanged();
}

void CalendarPanel::setDayEditable(bool on)
{
    m_dayEditable = on;
    applyMemoMode();
}

// m_selectedDay is set only here, together with the shared DaySelection. Assigning the field alone
// would leave the other panels on the old day.
void CalendarPanel::setSelectedDay(const QDate &day)
{
    m_selectedDay = day;
    m_main->daySelection->setDay(day);
}

// Reached from the main window's Close event and from aboutToExit. From then on a lost focus no
// longer saves, and writeDayMemo logs characters the file cannot hold instead of asking about
// them.
void CalendarPanel::setMainClosing()
{
    m_mainClosing = true;
    m_main->daySelection->setClosing();
}

// Brings the memo's controls and the shared selection in line with m_dayEditable. It has to run
// after each change of that flag, or the memo could take typing that writeDayMemo then refuses to
// store.
void CalendarPanel::applyMemoMode()
{
    m_main->daySelection->setEditable(m_dayEditable);
    // Without a chosen day nothing typed could be stored: the memo can be
    // read, selected and copied, but not typed into.
    SCEMEMO->setReadOnly(!m_dayEditable);
    // setReadOnly chooses interaction flags of its own, so these have to be set after it. Keyboard
    // selection stays on for the locked memo, so its text can still be marked and copied without
    // the mouse.
    SCEMEMO->setTextInteractionFlags(m_dayEditable ? Qt::TextEditorInteraction
                                                   : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    SCEMEMO->setByteLimit(m_dayEditable ? kMemoRecordBytes : 0);
    SCEMEMO->setCharLimit(kMemoChars);
    SCEMEMO->setPlaceholderText(m_dayEditable ? QString() : QStringLiteral("日付を選ぶと書き込めます"));
}

// Replaces the memo's text without saving it, so a pending day text has to be written before the
// call. m_loadedText is left as it was, which means memoChanged() can be true while results are
// shown; m_dayEditable being false is what keeps writeDayMemo from storing them under a day.
void CalendarPanel::ShowSearchResults(const QString &text)
{
    m_dayEditable = false;
    SCEMEMO->clear();
    applyMemoMode();
    SCEMEMO->setRecordText(text);
    SCEMEMO->moveCursor(QTextCursor::Start);
    m_searchResultsShown = true;
    focusMemo();
}

// Gives the memo the focus unless a FocusHold is alive, as it is while a lost focus is being
// saved. Without that check the save could pull the user back from the control just chosen.
void CalendarPanel::focusMemo()
{
    if (FocusHold::active() || !SCEMEMO->isVisible())
        return;
    if (SCEMEMO->isEnabled()) {
        SCEMEMO->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The window is still loading (disabled): the memo takes the focus as
    // soon as it can.
    QTimer::singleShot(0, this, [this] {
        // Tested again because the timer fires from the event loop, by when a hold may have begun
        // or the memo may have been hidden.
        if (!FocusHold::active() && SCEMEMO->isVisible() && SCEMEMO->isEnabled())
            SCEMEMO->setFocus(Qt::OtherFocusReason);
    });
}

// Writes the day number followed by the dots: day 12 with three dots reads "12...", with none
// "12". A negative count gives no dots. The number comes from m_gridStart, which therefore has to
// belong to the month shown.
void CalendarPanel::setCellCaption(int k, int dots)
{
    const QDate d = m_gridStart.addDays(k);
    NITI[std::size_t(k)]->setCaption(QString::number(d.day()) + QString(std::max(dots, 0), u'.'));
}

// Updates one cell after a day was written, and ignores days outside the grid. The validity test
// matters because QDate::daysTo returns 0 for an invalid date, which would otherwise mark cell 0.
void CalendarPanel::MarkDay(const QDate &d, bool hasText)
{
    const qint64 k = m_gridStart.daysTo(d);
    if (d.isValid() && k >= 0 && k < kCells)
        setCellCaption(int(k), hasText ? 1 : 0);
}

void CalendarPanel::setCellUnderline(int k, bool on)
{
    if (k < 0 || k >= kCells)
        return;
    SSPanel *cell = NITI[std::size_t(k)];
    QFont f = cell->font();
    // The font is set only on a real change, since FillMonthGrid comes through here for all cells.
    if (f.underline() != on) {
        f.setUnderline(on);
        cell->setFont(f);
    }
}

// Paints the cells for m_year and m_month with the holidays in m_holidays, so all three have to be
// set before the call. Captions come out without dots; markDots has to follow to add them.
void CalendarPanel::FillMonthGrid()
{
    const QDate today = Clock::today();
    const Settings &s = m_main->settings();
    m_grid = MonthGridMarks(ScheduleView::MonthlyPanel, m_year, m_month, m_holidays, s.YASUMI, today,
                            HolidayRulesFor(s.HOLIDAYRULES));
    // Taken over before the loop, because setCellCaption counts its dates from m_gridStart.
    m_gridStart = m_grid.gridStart;
    for (int k = 0; k < kCells; ++k) {
        const DayMark &mark = m_grid.cells[std::size_t(k)];
        SSPanel *cell = NITI[std::size_t(k)];
        cell->setBackColor(mark.background ? toColor(*mark.background) : QColor(Qt::white));
        cell->setForeColor(toColor(mark.foreground));
        setCellUnderline(k, false);
        setCellCaption(k, 0);
        cell->setVisible(mark.visible);
    }
    // The 六曜 (and old-calendar date) of every cell as its tip: the cells
    // are too small to hold it beside the day number.
    if (s.ROKUYO > 0) {
        std::array<LunarDate, kCells> lunar;
        LunarDates(m_gridStart, kCells, lunar.data());
        for (int k = 0; k < kCells; ++k)
            NITI[std::size_t(k)]->setToolTip(LunarDayLabel(lunar[std::size_t(k)], s.ROKUYO));
    }
    // When the grid has no cell for today, the selected cell, the previous cell and the selected
    // day keep their old values. Callers must not take the selection for a day of the new month in
    // that case.
    if (m_grid.todayCell >= 0) {
        m_selectedCell = m_grid.todayCell;
        setSelectedDay(today);
        m_previousCell = m_grid.todayCell;
    }
    // The holiday of today, when the month shown holds it.
    for (const Holiday &h : std::as_const(m_holidays)) {
        const QDate date(m_year, h.month, h.day);
        // A holiday table entry for 29 February gives no valid date in a common year and is passed
        // over.
        if (!date.isValid())
            continue;
        const qint64 j = m_gridStart.daysTo(date);
        if (j >= 0 && j < kCells && h.month == today.month() && h.day == today.day())
            SYUKU->setText(h.name);
    }
    if (s.ROKUYO > 0 && m_grid.todayCell >= 0)
        SYUKU->setText(withLunarLabel(SYUKU->text(), today));
}

// Joins the holiday name and the lunar label with one space, and only when both are there; if one
// is empty the other stands alone. With a ROKUYO setting of 0 or less the holiday name comes back
// unchanged. A day without a lunar date is labelled from a default LunarDate.
QString CalendarPanel::withLunarLabel(const QString &holiday, QDate day) const
{
    const int key = m_main->settings().ROKUYO;
    if (key <= 0)
        return holiday;
    const QString label = LunarDayLabel(LunarDateOf(day).value_or(LunarDate{}), key);
    if (holiday.isEmpty() || label.isEmpty())
        return holiday + label;
    return holiday + QLatin1Char(' ') + label;
}

// counts[k] belongs to the day k days after m_gridStart, so the grid start must already be the new
// month's. The loop also stops at the end of a shorter list.
void CalendarPanel::markDots(const ScheduleSnapshot &snapshot)
{
    const QList<int> counts = snapshot.nonBlankCounts(m_gridStart, kCells);
    for (int k = 0; k < kCells && k < counts.size(); ++k)
        setCellCaption(k, counts[k]);
}

void CalendarPanel::showMoon()
{
    if (auto *week = m_main->existingPanel<WeekPanel>(u"PANELSYU"))
        week->ShowMoon(m_selectedDay);
}

// Clears away the panels that may lie over the month, saves the pending memo, rebuilds the grid
// for the current month and selects a day through selectDay. If the save fails it returns before
// the grid changes, so the unsaved text stays with its own day.
void CalendarPanel::ShowMonthlyPanel()
{
    QWidget *editor = m_main->existingPanelWidget(u"Paneladrsedit");
    if (editor && editor->isVisible()) {
        editor->hide();
        m_main->SetNarrowWidth();
    }
    if (QWidget *adrs = m_main->existingPanelWidget(u"PANELADRS"))
        adrs->hide();
    if (auto *group = m_main->findChild<QWidget *>(QStringLiteral("PANELGROUP")))
        group->hide();
    if (QWidget *search = m_main->existingPanelWidget(u"PANELSEARCH"))
        search->hide();
    if (editor)
        editor->hide();

    const Settings &s = m_main->settings();
    SCEMEMO->setFont(
        DesignFont(s.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : s.FONT, s.FSIZE1 > 0 ? s.FSIZE1 : 10));

    // Has to come before FillMonthGrid, which moves the selected day to today; a later save would
    // put the old text under the wrong date.
    SaveDayMemoIfChanged();
    if (saveFailed())
        return;

    // The holiday table is read again here and kept in m_holidays, which stepMonth and selectDay
    // go on using.
    m_holidays = LoadHolidayTable(programDir());

    const QDate today = Clock::today();
    m_year = today.year();
    m_month = today.month();
    m_gridStart = MonthGridStart(m_year, m_month);
    NEN->setText(QString::number(m_year));
    TUKI->setText(QString::number(m_month));
    SYUKU->clear();
    m_dayEditable = true;
    applyMemoMode();

    FillMonthGrid();
    SCEMEMO->clear();

    // One read of the file for the dots, the day and the week: the records
    // of the grid's six weeks (every cell's week). At start, the read the
    // main window made for the alarm too.
    const QDate lastShown = m_gridStart.addDays(kGridDays - 1);
    const ScheduleSnapshot *start = m_main->startSchedule();
    // The snapshot made at start serves only if it covers the whole range from m_gridStart to
    // lastShown. If one end is missing, the file is read instead, as days outside the snapshot
    // would look empty.
    if (start && (start->firstDay() > m_gridStart || start->lastDay() < lastShown))
        start = nullptr;
    const ScheduleSnapshot local
        = start ? ScheduleSnapshot() : ScheduleSnapshot::loadDays(scheduleFile(), m_gridStart, lastShown);
    const ScheduleSnapshot &snapshot = start ? *start : local;
    markDots(snapshot);

    show();
    // With the memo and the loaded text both empty, selectDay finds no change and goes straight to
    // loading.
    m_loadedText.clear();
    selectDay(m_selectedCell, &snapshot);

    if (auto *week = m_main->existingPanel<WeekPanel>(u"PANELSYU"); week && week->isVisible()) {
        week->setWeekStart(WeekStartOf(today));
        week->LoadWeek(&snapshot);
    }
    showMoon();
}

// Passing no snapshot makes selectDay read the day's week from the file.
void CalendarPanel::SelectDay(int k)
{
    selectDay(k, nullptr);
}

// Moves the selection to cell k and loads that day. Everything that can refuse the move comes
// first, so an early return leaves the old day, its text and its underline in place. A snapshot in
// given must cover the week of the new day.
void CalendarPanel::selectDay(int k, const ScheduleSnapshot *given)
{
    // isHidden() is true only for a cell hidden itself, not for one whose parent is not shown yet,
    // so a day can be selected before the panel is visible.
    if (k < 0 || k >= kCells || NITI[std::size_t(k)]->isHidden())
        return;
    WeekPanel *week = m_main->existingPanel<WeekPanel>(u"PANELSYU");
    // A box of the weekly view that is about to show another week writes
    // its pending text first.
    bool wrote = week && week->SavePendingBoxes();
    if (week && week->keptBack())
        return;

    // In the other branch writeDayMemo() stands to the left of ||, because a week box that has
    // already written would otherwise short-circuit the memo's own save.
    if (m_searchResultsShown) {
        // The results are no day's text: they are dropped, never saved.
        SCEMEMO->clear();
        m_loadedText.clear();
    } else if (memoChanged()) {
        // Whether or not text is selected in the memo, the change is kept.
        wrote = writeDayMemo() || wrote;
        // A text that could not be written stays on its day, in front of
        // the user (who has been told).
        if (saveFailed())
            return;
    }

    SYUKU->clear();
    // The old underline goes before the new one is drawn. When the same day is chosen again both
    // are the same cell, and the reverse order would leave it without an underline.
    setCellUnderline(m_previousCell, false);
    setCellUnderline(k, true);

    const QDate day = m_gridStart.addDays(k);
    SYUKU->setText(withLunarLabel(HolidayName(m_holidays, day, HolidayRulesFor(m_main->settings().HOLIDAYRULES)), day));

    m_selectedCell = k;
    setSelectedDay(day);
    if (week)
        week->setWeekStart(WeekStartOf(day));

    // When the open weekly view is about to read this day's week, one scan
    // serves both: the day's last record in the week is its find-last.
    const QDate sunday = WeekStartOf(day);
    // Declared outside the if, because given may point to it until LoadWeek has run further down.
    ScheduleSnapshot local;
    // A write made above is not in the caller's snapshot, so the week is read again even when one
    // was given.
    if (!given || wrote) {
        local = ScheduleSnapshot::loadDays(scheduleFile(), sunday, sunday.addDays(6));
        given = &local;
    }
    const bool weekShown = week && week->isVisible();
    QList<DayEntry> weekEntries;
    std::optional<int> found;
    QString dayText;
    if (weekShown && week->needsReload(sunday)) {
        weekEntries = given->dayRange(sunday, sunday.addDays(6));
        // Searched from the back so that the last record of the day wins: with records 4 and 9 for
        // one day, the search stops at 9.
        for (auto it = weekEntries.crbegin(); it != weekEntries.crend(); ++it) {
            if (it->date == day) {
                found = it->recordNumber;
                dayText = it->text;
                break;
            }
        }
    } else {
        found = given->findLast(day);
        if (found)
            dayText = given->text(*found);
    }
    // An empty value means the day has no record yet. writeDayMemo hands this number to
    // WriteDayAt, so it must always belong to m_selectedDay.
    m_dayRecord = found;
    const QString text = boxLineEnds(dayText);
    // The memo shows the day's text; when it shows it already (the same
    // day chosen again), its caret stays where it was.
    if (SCEMEMO->toPlainText() != text)
        SCEMEMO->setRecordText(text);
    // Read back from the editor instead of copied from text, so that memoChanged() is false right
    // after loading.
    m_loadedText = SCEMEMO->recordText();
    setCellCaption(k, isBlankText(m_loadedText) ? 0 : 1);

    m_dayEditable = true;
    applyMemoMode();
    // weekEntries was filled only in the needsReload branch above, so the same question decides
    // whether the list is passed on. Otherwise LoadWeek gets nullptr, not an empty list.
    if (weekShown)
        week->LoadWeek(given, week->needsReload(sunday) ? &weekEntries : nullptr);
    m_searchResultsShown = false;
    showMoon();

    if (isVisible())
        focusMemo();

    emit daySelected(m_selectedDay);
    // Marks the cell that carries the underline now: the next selectDay clears it there, and
    // ArrowTarget counts from it.
    m_previousCell = k;
}

void CalendarPanel::SaveDayMemoIfChanged()
{
    if (memoChanged())
        SaveDayMemo();
}

// Needs no check of its own, because writeDayMemo leaves an unchanged text of an existing record
// alone.
void CalendarPanel::SaveDayMemo()
{
    writeDayMemo();
}

// Returns true only when the file was really written. False covers an unchanged or blank text, a
// refused question and a failed write alike, so callers ask saveFailed() to learn whether a text
// is still waiting.
bool CalendarPanel::writeDayMemo()
{
    // The message boxes below can take the focus from the memo, and its focusLost handler leads
    // back here. The flag turns that second call away, and the rollback clears it on every return
    // path.
    if (m_saving)
        return false;
    const QScopedValueRollback<bool> guard(m_saving, true);

    const QString text = SCEMEMO->recordText();
    // Nothing is written while no day is chosen.
    if (!m_dayEditable || !m_selectedDay.isValid())
        return false;
    const bool blank = isBlankText(text);
    // Only a day without a record stops here. Blanking the text of an existing record goes on and
    // is written, since the old text would otherwise come back at the next load.
    if (!m_dayRecord && blank) {
        // A blank text for a day without a record writes nothing.
        m_loadedText = text;
        return false;
    }
    // Both parts are needed: without a record, a text that is not blank goes on to be written even
    // if it equals the loaded one.
    if (m_dayRecord && text == m_loadedText)
        return false;

    // Characters the file cannot hold are named before anything is
    // written; at exit nobody can answer, so they go in as "?" and the log
    // says so.
    if (m_mainClosing)
        logUnencodable(text, QStringLiteral("kivora: the day memo of %1").arg(m_selectedDay.toString(Qt::ISODate)));
    else if (!confirmUnencodableIn(SCEMEMO, text, QStringLiteral("KIVORA")))
        return false;

    const QString path = scheduleFile();
    DayWriteResult r = WriteDayAt(path, m_dayRecord, m_selectedDay, text, AppendWhen::TextNotBlank);
    if (!r.ok()) {
        // The first text ever written creates the data directory, private
        // as every folder of the user's data.
        const QString dir = QFileInfo(path).absolutePath();
        // The second attempt is made only if the folder was absent and could be created. Other
        // failures keep the first result and go to the warning.
        if (!QDir(dir).exists() && makePrivateDirectory(dir))
            r = WriteDayAt(path, m_dayRecord, m_selectedDay, text, AppendWhen::TextNotBlank);
    }
    if (!r.ok()) {
        // The text stays in the memo and counts as changed, so that the
        // next chance writes it again.
        MessageBox::show(window(), QStringLiteral("スケジュールを保存できませんでした。\n%1").arg(r.error),
                         QStringLiteral("KIVORA"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return false;
    }
    if (r.written()) {
        // After an append this is the new record's number, so the next save goes to the same
        // record and does not append a second one.
        m_dayRecord = r.recordNumber;
        // The grid may have moved since the day was chosen. With a grid from 26 May cell 8 is 3
        // June, but with one from 30 June it is 8 July, and that cell must not get the dot of 3
        // June.
        if (m_gridStart.addDays(m_selectedCell) == m_selectedDay)
            setCellCaption(m_selectedCell, blank ? 0 : 1);
    }
    // Updated before the others are notified, so that a receiver which triggers another save finds
    // nothing pending.
    m_loadedText = text;
    if (r.written()) {
        m_main->notifyScheduleWritten(m_selectedDay);
        if (auto *week = m_main->existingPanel<WeekPanel>(u"PANELSYU"); week && week->isVisible())
            week->ReloadWeek(m_selectedCell);
    }
    return r.written();
}

// Shows the given month with an empty, locked memo. The month must already lie in 1 to 12, with
// the year adjusted by the caller. A failed save stops the step, because clearing the memo would
// lose the text.
void CalendarPanel::stepMonth(int year, int month)
{
    // Whatever takes the focus, a pending memo goes to its day first.
    SaveDayMemoIfChanged();
    if (saveFailed())
        return;

    SYUKU->clear();
    SCEMEMO->clear();
    // Cleared along with the memo; an old text left here would make the empty memo look like a
    // deletion by the user.
    m_loadedText.clear();

    m_year = year;
    m_month = month;
    m_gridStart = MonthGridStart(m_year, m_month);
    NEN->setText(QString::number(m_year));
    TUKI->setText(QString::number(m_month));

    // If the month holds today, this makes today the selected day without loading its text.
    // Locking the memo at the end keeps the empty memo from being saved over today's record.
    FillMonthGrid();
    // Follows FillMonthGrid, which resets the captions to bare day numbers.
    markDots(ScheduleSnapshot::loadDays(scheduleFile(), m_gridStart, m_gridStart.addDays(kCells - 1)));

    // Until a cell is clicked, no day is chosen.
    setDayEditable(false);
}

// January goes back to December of the year before: 2024/1 becomes 2023/12.
void CalendarPanel::PreviousMonth()
{
    stepMonth(m_month == 1 ? m_year - 1 : m_year, m_month == 1 ? 12 : m_month - 1);
}

void CalendarPanel::NextMonth()
{
    stepMonth(m_month == 12 ? m_year + 1 : m_year, m_month == 12 ? 1 : m_month + 1);
}

// June is the last month that crosses the year: 2024/6 becomes 2023/12, while 2024/7 becomes
// 2024/1.
void CalendarPanel::SixMonthsBack()
{
    if (m_month <= 6)
        stepMonth(m_year - 1, m_month + 6);
    else
        stepMonth(m_year, m_month - 6);
}

// July is the first month that crosses the year: 2024/7 becomes 2025/1, while 2024/6 becomes
// 2024/12.
void CalendarPanel::SixMonthsAhead()
{
    if (m_month >= 7)
        stepMonth(m_year + 1, m_month - 6);
    else
        stepMonth(m_year, m_month + 6);
}

// Gives the cell an arrow key leads to, or the present cell when there is nowhere to go: from cell
// 10 Up gives 3 and Down 17, from cell 5 Up stays at 5. Right and Down also stop before a hidden
// cell. Left and Up test only the start of the grid, and a hidden target there is turned down by
// selectDay.
int CalendarPanel::ArrowTarget(int key) const
{
    const int p = m_previousCell;
    const auto hidden = [this](int k) { return k < 0 || k >= kCells || NITI[std::size_t(k)]->isHidden(); };
    switch (key) {
    case Qt::Key_Right:
        return hidden(p + 1) ? p : p + 1;
    case Qt::Key_Left:
        return p > 0 ? p - 1 : 0;
    case Qt::Key_Up:
        return p - 7 < 0 ? p : p - 7;
    case Qt::Key_Down:
        return hidden(p + 7) ? p : p + 7;
    default:
        return p;
    }
}

void CalendarPanel::StartCalendarProgram()
{
    // The calendar program by its bare name, beside kivora or on PATH; a
    // program that cannot be started is ignored.
    StartProgram(QStringLiteral("MESIRA"));
}

// Returns true when the key was used, which keeps it from the editor.
bool CalendarPanel::memoKey(QKeyEvent *e)
{
    // The keypad flag is masked out, so arrows that carry it match as well. The comparison below
    // is exact: Ctrl+Shift with an arrow is not taken and still extends the selection in the memo.
    const Qt::KeyboardModifiers mods
        = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = e->key();
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            SelectDay(ArrowTarget(key));
            return true;
        case Qt::Key_S:
            SaveDayMemo();
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::NoModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // The month step saves a pending change before it moves.
        if (key == Qt::Key_PageUp)
            PreviousMonth();
        else
            NextMonth();
        return true;
    }
    return false;
}

// Only watches the main window's Close event, which goes on to its normal handling; the memo's own
// keys are consumed.
bool CalendarPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_main && e->type() == QEvent::Close)
        setMainClosing();
    if (watched == SCEMEMO) {
        if (e->type() == QEvent::KeyPress && memoKey(static_cast<QKeyEvent *>(e)))
            return true;
        if (e->type() == QEvent::ShortcutOverride) {
            // Keep the memo's own keys away from window shortcuts.
            auto *ke = static_cast<QKeyEvent *>(e);
            const bool ctrl = (ke->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
            if (ctrl && ke->key() == Qt::Key_S) {
                // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary KeyPress to
                // the memo, where memoKey then does the save. Without it a window shortcut on
                // Ctrl+S would take the key first.
                e->accept();
                return true;
            }
        }
    }
    return SSPanel::eventFilter(watched, e);
}

} // namespace kv
