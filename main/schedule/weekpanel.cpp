/*
 * Shows seven days as text boxes beside their day numbers and writes each changed box back to the
 * schedule file. Opening or reloading a week first saves what the boxes hold, then fills them from
 * the file or from a snapshot the caller passes. For each box a reference text is kept from the
 * last load or save, and a box counts as changed when it differs from it. A text that could not be
 * written sets m_kept, and while it is set the week on the screen must not be replaced. Saving and
 * the monthly panel can call back into each other, so flags and focus holds guard the way.
 */
#include "main/schedule/weekpanel.h"

#include "common/calendarrules.h"
#include "common/clock.h"
#include "common/directories.h"
#include "common/lunisolar.h"
#include "common/schedulestore.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/focushold.h"
#include "main/schedule/weekprint.h"
#include "platform/recordtextedit.h"
#include "main/shell/dayselection.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/twips.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>

namespace kv {

namespace {

// Tops of the seven days in twips, Sunday first, shared by a day's panel and its text box so that
// they stay level. The distances are not all equal (675, but 660 from the third to the fourth), so
// they cannot be computed from the index.
constexpr int kDayY[7] = {480, 1155, 1830, 2490, 3165, 3840, 4515};

// The day panels frame light numbers: weekdays nearly white, Sunday red,
// Saturday blue, today yellow.
const QColor kDayPanelColor(40, 44, 52);
const QColor kWeekdayNameColor(210, 210, 210);

QColor toColor(const Rgb &c)
{
    return QColor(c.r, c.g, c.b);
}

// Sets the palette only on a change, because LoadWeek calls this for all seven numbers each time,
// mostly with the colour already there.
void setTextColor(QLabel *l, const QColor &c)
{
    QPalette pal = l->palette();
    if (pal.color(QPalette::WindowText) != c) {
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
    }
}

} // namespace

WeekPanel::WeekPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELSYU"));
    setGeometryTwips(this, 3705, 0, 3705, 5385);

    Image4 = new ClosePicture(this, QStringLiteral("Image4"));
    setGeometryTwips(Image4, 0, 15, 480, 480);
    connect(Image4, &ClosePicture::clicked, this, [this] { m_main->CloseSidePanel(this); });

    STUKI = new QLabel(this);
    setControlName(STUKI, QStringLiteral("STUKI"));
    QFont stukiFont = DesignFont(QStringLiteral("Times New Roman"), 9, true);
    stukiFont.setItalic(true);
    STUKI->setFont(stukiFont);
    STUKI->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setGeometryTwips(STUKI, 450, 150, 960, 270);

    SYUPRINT = new SSCommand(this);
    setControlName(SYUPRINT, QStringLiteral("SYUPRINT"));
    SYUPRINT->setPicture(ProgramPicture(QStringLiteral("print.png")));
    SYUPRINT->setToolTip(QStringLiteral("週間スケジュールの印刷"));
    SYUPRINT->setAccessibleName(QStringLiteral("印刷"));
    setGeometryTwips(SYUPRINT, 2745, 120, 345, 315);
    connect(SYUPRINT, &SSCommand::clicked, this, [this] { emit printRequested(); });

    moonPanel = new SSPanel(this);
    moonPanel->setObjectName(QStringLiteral("moonPanel"));
    moonPanel->setOuterBevel(SSPanel::Bevel::Inset);
    setGeometryTwips(moonPanel, 3135, 120, 375, 285);
    // The six pictures lie on the same spot and start hidden; ShowMoon makes at most one of them
    // visible.
    for (int n = 0; n < 6; ++n) {
        auto *moon = new QLabel(moonPanel);
        setControlName(moon, arrayName(QStringLiteral("image5"), n));
        moon->setPixmap(ProgramPicture(QStringLiteral("moon%1.png").arg(n)));
        moon->setScaledContents(true);
        moon->setAccessibleName(QStringLiteral("月齢"));
        setGeometryTwips(moon, 60, 15, 255, 255);
        moon->hide();
        image5[std::size_t(n)] = moon;
    }

    // Index 0 is Sunday. The same index runs through the panels, the boxes, the reference texts
    // and the day offset from m_weekStart, so the order must not change.
    static const char16_t *const names[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
    const QFont nameFont = DesignFont(QStringLiteral("ＭＳ ゴシック"), 9);
    const QFont dayFont = DesignFont(QStringLiteral("MS Sans Serif"), 12);
    for (int i = 0; i < 7; ++i) {
        auto *panel = new SSPanel(this);
        panel->setObjectName(QStringLiteral("dayPanel(%1)").arg(i));
        panel->setBackColor(kDayPanelColor);
        setGeometryTwips(panel, 90, kDayY[i], 735, 705);
        dayPanel[std::size_t(i)] = panel;

        auto *name = new QLabel(QString::fromUtf16(names[i]), panel);
        setControlName(name, QStringLiteral("Label%1").arg(5 + i));
        name->setFont(nameFont);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTextColor(name, kWeekdayNameColor);
        setGeometryTwips(name, 75, 60, 300, 240);
        weekdayLabel[std::size_t(i)] = name;

        auto *number = new QLabel(panel);
        setControlName(number, arrayName(QStringLiteral("sday"), i));
        number->setFont(dayFont);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setGeometryTwips(number, 60, 300, 585, 345);
        sday[std::size_t(i)] = number;

        auto *box = new RecordTextEdit(this);
        setControlName(box, arrayName(QStringLiteral("Text1"), i));
        box->setByteLimit(kBoxBytes);
        box->setCharLimit(kBoxBytes);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        box->setPalette(pal);
        setGeometryTwips(box, 816, kDayY[i], 2700, 708);
        box->installEventFilter(this);
        connect(box, &RecordTextEdit::focusLost, this, [this, i] {
            // While the program closes, losing the focus saves nothing here; the boxes are left to
            // the handler of aboutToExit.
            if (m_main->daySelection->closing())
                return;
            // Leaving a box saves it; the focus stays where the user put it.
            FocusHold hold;
            SaveWeekDay(i);
        });
        Text1[std::size_t(i)] = box;
    }

    // Catches text that no loss of focus has saved, such as that of the box being typed in at
    // exit.
    connect(m_main, &FRMMAIN::aboutToExit, this, [this] { SavePendingBoxes(); });
    connect(this, &WeekPanel::printRequested, this, &WeekPanel::PrintWeek);
}

// Prints what the boxes hold at this moment, including text not yet saved, and not what the file
// holds.
void WeekPanel::PrintWeek()
{
    const Settings &s = m_main->settings();
    WeekPrint week;
    week.caption = STUKI->text();
    for (std::size_t i = 0; i < 7; ++i) {
        week.dayNumbers[i] = sday[i]->text();
        week.texts[i] = Text1[i]->recordText();
    }
    week.fontName = s.FONT;
    week.fontSize = s.FSIZE2;
    // The namespace is needed: inside the class the bare name finds this method and hides the free
    // function.
    kv::PrintWeek(week, window());
}

QString WeekPanel::scheduleFile() const
{
    // A copy, so that filling in the program directory leaves the main window's settings
    // unchanged.
    Settings s = m_main->settings();
    if (s.programDirectory.isEmpty())
        s.programDirectory = programDirectory();
    return ScheduleFilePath(DataDirectory(s));
}

// Asks isHidden and not isVisible, because isVisible is false for every child while the panel
// itself is hidden. The result is -1 when no picture is set.
int WeekPanel::moonShown() const
{
    for (int n = 0; n < 6; ++n) {
        if (!image5[std::size_t(n)]->isHidden())
            return n;
    }
    return -1;
}

// A picture number outside 0 to 5 matches none of the labels and so hides them all.
void WeekPanel::ShowMoon(const QDate &d)
{
    const int shown = MoonPicture(d);
    for (int n = 0; n < 6; ++n)
        image5[std::size_t(n)]->setVisible(n == shown);
}

void WeekPanel::OpenWeekView(int cell)
{
    CalendarPanel *cal = m_main->PANELCAL;
    if (!cal || cell < 0 || cell >= CalendarPanel::kCells)
        return;
    m_main->ShowSidePanel();
    m_main->HideSidePanelsExcept(this);
    if (auto *todoEditor = m_main->findChild<QWidget *>(QStringLiteral("TODOEDIT")))
        todoEditor->hide();
    show();

    const Settings &s = m_main->settings();
    const QFont boxFont
        = DesignFont(s.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : s.FONT, s.FSIZE2 > 0 ? s.FSIZE2 : 10);
    for (RecordTextEdit *box : Text1)
        box->setFont(boxFont);

    // A text kept back in its box (the user went back to it, or it could
    // not be written) keeps its week on the screen.
    SavePendingBoxes();
    if (m_kept)
        return;
    // Forgetting the loaded week makes LoadWeek read the texts again even when the same week is
    // opened twice.
    m_loadedWeek.reset();
    // Goes back to the first cell of the row: for cell 17, 17 % 7 is 3, so the week starts at cell
    // 14 of the grid.
    m_weekStart = cal->GridStart().addDays(cell - cell % 7);
    LoadWeek();

    // The memo takes the focus unless a save is just refreshing the views or a FocusHold is
    // active; then the user's place is left alone.
    if (QWidget *memo = m_main->daySelection->memo(); !m_justSaved && !FocusHold::active() && memo && memo->isVisible())
        memo->setFocus(Qt::OtherFocusReason);
}

// Changes the week as OpenWeekView does, but neither opens nor raises the panel, and leaves the
// fonts and the other panels alone.
void WeekPanel::ReloadWeek(int cell)
{
    CalendarPanel *cal = m_main->PANELCAL;
    if (!cal || cell < 0 || cell >= CalendarPanel::kCells)
        return;
    // A text kept back in its box (the user went back to it, or it could
    // not be written) keeps its week on the screen.
    SavePendingBoxes();
    if (m_kept)
        return;
    m_loadedWeek.reset();
    m_weekStart = cal->GridStart().addDays(cell - cell % 7);
    LoadWeek();
}

// A ROKUYO setting of 1 shows the first label, 2 or more adds the lunar date, and 0 or less leaves
// the day panels untouched.
void WeekPanel::showLunarLabels(QDate weekStart)
{
    const int key = m_main->settings().ROKUYO;
    if (key <= 0)
        return;
    std::array<LunarDate, 7> lunar;
    LunarDates(weekStart, 7, lunar.data());
    const QFont small = DesignFont(QStringLiteral("ＭＳ ゴシック"), 7);
    for (int i = 0; i < 7; ++i) {
        SSPanel *panel = dayPanel[std::size_t(i)];
        // References to the array slots, so a label made below is stored in the member and reused
        // for the next week.
        QLabel *&rokuyo = rokuyoLabel[std::size_t(i)];
        QLabel *&old = lunarLabel[std::size_t(i)];
        // Made on first use: without the key the day panels stay as designed.
        if (!rokuyo) {
            rokuyo = new QLabel(panel);
            setControlName(rokuyo, arrayName(QStringLiteral("ROKUYO"), i));
            rokuyo->setFont(small);
            rokuyo->setAlignment(Qt::AlignRight | Qt::AlignTop);
            setTextColor(rokuyo, kWeekdayNameColor);
            setGeometryTwips(rokuyo, 390, 60, 330, 240);
            // A child added to a parent that is already on the screen stays hidden until it is
            // shown explicitly.
            rokuyo->show();
        }
        if (!old && key >= 2) {
            old = new QLabel(panel);
            setControlName(old, arrayName(QStringLiteral("KYUREKI"), i));
            old->setFont(small);
            old->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
            setTextColor(old, kWeekdayNameColor);
            setGeometryTwips(old, 30, 450, 420, 240);
            old->show();
        }
        const LunarDate &l = lunar[std::size_t(i)];
        // Month 0 marks a day without a lunar date. Its labels are emptied, so nothing of the week
        // shown before remains.
        rokuyo->setText(l.month ? RokuyoName(RokuyoOf(l)) : QString());
        if (old)
            old->setText(l.month ? LunarDateText(l) : QString());
        panel->setToolTip(LunarDayLabel(l, key));
    }
}

// The heading, marks and lunar labels are refreshed at each full pass, the texts only when the
// week changes or a reload is forced. A caller that has already read the schedule can pass its
// snapshot, and its entries for the week, to spare reading the file again.
void WeekPanel::LoadWeek(const ScheduleSnapshot *snapshot, const QList<DayEntry> *weekEntries)
{
    CalendarPanel *cal = m_main->PANELCAL;
    if (!cal || !m_weekStart.isValid())
        return;
    if (m_loadedWeek && needsReload(m_weekStart)) {
        // What the boxes hold is written before they show other texts; a
        // text kept back keeps its own week.
        SavePendingBoxes();
        if (m_kept) {
            // Back to the week the boxes still hold, so that the start date and the texts keep
            // belonging together.
            m_weekStart = *m_loadedWeek;
            return;
        }
    }
    const QDate s = m_weekStart;

    STUKI->setText(QStringLiteral("%1.%2").arg(s.year()).arg(s.month()));

    const std::array<DayMark, 7> marks
        = WeekMarks(s, cal->holidays(), Clock::today(), HolidayRulesFor(m_main->settings().HOLIDAYRULES));
    for (int i = 0; i < 7; ++i) {
        const DayMark &m = marks[std::size_t(i)];
        QLabel *number = sday[std::size_t(i)];
        number->setText(QString::number(m.date.day()));
        QFont f = number->font();
        // The underline marks the day chosen in the day selection, and only while that day can be
        // edited.
        const bool underline = m.date == m_main->daySelection->day() && m_main->daySelection->editable();
        if (f.underline() != underline) {
            f.setUnderline(underline);
            number->setFont(f);
        }
        setTextColor(number, toColor(m.foreground));
    }
    showLunarLabels(s);

    if (m_loadedWeek != s || m_forcedReload) {
        ScheduleSnapshot local;
        if (!snapshot) {
            local = ScheduleSnapshot::loadDays(scheduleFile(), s, s.addDays(6));
            snapshot = &local;
            // Entries passed without a snapshot are ignored, so that all texts come from the file
            // just read.
            weekEntries = nullptr;
        }
        // Of several records of a date, the first in the file is the one
        // shown (and the one written back).
        std::array<std::optional<QString>, 7> texts;
        const QList<DayEntry> entries = weekEntries ? *weekEntries : snapshot->dayRange(s, s.addDays(6));
        for (const DayEntry &e : entries) {
            // The offset from the first day is the box's index: in a week starting on 5 May, an
            // entry of 8 May goes to box 3. Entries outside 0 to 6 are skipped.
            const qint64 i = s.daysTo(e.date);
            if (i >= 0 && i <= 6 && !texts[std::size_t(i)])
                texts[std::size_t(i)] = e.text;
        }
        for (int i = 0; i < 7; ++i) {
            RecordTextEdit *box = Text1[std::size_t(i)];
            const QString text = boxLineEnds(texts[std::size_t(i)].value_or(QString()));
            // A box that already shows its text keeps its caret.
            if (box->toPlainText() != text)
                box->setRecordText(text);
            // Taken from the box and not from the text read, because later comparisons also use
            // recordText. A box nobody has touched then compares equal, whatever form the box
            // gives its text.
            m_reference[std::size_t(i)] = box->recordText();
        }
        m_forcedReload = false;
    }
    m_loadedWeek = s;

    if (QWidget *memo = m_main->daySelection->memo(); !m_justSaved && !FocusHold::active() && memo && memo->isVisible())
        memo->setFocus(Qt::OtherFocusReason);
}

// Writes one box and returns 0 when nothing was written, 1 when the day's record was overwritten
// and 2 for another kind of write. A refused character question or a failed write also sets
// m_kept, which tells the callers to leave the week where it is.
int WeekPanel::writeBox(int i, bool ctrlS)
{
    if (!m_loadedWeek)
        return 0;
    // The box holds the text of the loaded week's day.
    const QDate d = m_loadedWeek->addDays(i);
    RecordTextEdit *box = Text1[std::size_t(i)];
    const QString text = box->recordText();
    // No question is put to the user while the program closes: the characters that cannot be
    // stored are logged and the text is written all the same.
    if (m_main->daySelection->closing()) {
        logUnencodable(text, QStringLiteral("kivora: the weekly view's box of %1").arg(d.toString(Qt::ISODate)));
    } else if (!confirmUnencodableIn(box, text, QStringLiteral("KIVORA"))) {
        m_kept = true;
        return 0;
    }
    const QString path = scheduleFile();
    DayWriteResult r = WriteDay(path, d, text, AppendWhen::TextNotEmpty);
    if (!r.ok()) {
        // The first text ever written creates the data directory, private
        // as every folder of the user's data.
        const QString dir = QFileInfo(path).absolutePath();
        // The second attempt is made only when the directory was missing and could be created.
        // Other failures go straight to the message.
        if (!QDir(dir).exists() && makePrivateDirectory(dir))
            r = WriteDay(path, d, text, AppendWhen::TextNotEmpty);
    }
    if (!r.ok()) {
        MessageBox::show(window(), QStringLiteral("スケジュールを保存できませんでした。\n%1").arg(r.error),
                         QStringLiteral("KIVORA"), MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        m_kept = true;
        return 0;
    }
    // After Ctrl+S the reference keeps the older text. The box still counts as changed, so leaving
    // it goes through the full save, which also refreshes the monthly panel.
    if (!ctrlS)
        m_reference[std::size_t(i)] = text;
    // The call can succeed without writing; then nobody is notified of a change.
    if (!r.written())
        return 0;
    m_main->daySelection->noteDayWritten(d, !isBlankText(text));
    m_main->notifyScheduleWritten(d);
    return r.outcome == DayWriteResult::Outcome::Overwritten ? 1 : 2;
}

// m_saving blocks a second entry: a message box opened by writeBox can take the focus from the
// text box, and its focusLost would start the same save again.
void WeekPanel::SaveWeekDay(int i, bool ctrlS)
{
    if (i < 0 || i > 6 || m_saving)
        return;
    const QScopedValueRollback<bool> guard(m_saving, true);
    m_kept = false;
    if (ctrlS) {
        // Ctrl+S writes the box as it stands and nothing else.
        writeBox(i, true);
        return;
    }
    m_justSaved = false;
    m_forcedReload = false;
    // An unchanged box is not written, so merely walking through the week leaves the file alone.
    if (!m_loadedWeek || Text1[std::size_t(i)]->recordText() == m_reference[std::size_t(i)])
        return;
    const QDate d = m_loadedWeek->addDays(i);
    const int written = writeBox(i, false);
    if (written == 0)
        return;
    // The next LoadWeek must read the file again although the week is the same.
    m_forcedReload = true;

    // The monthly panel shows the new text when the day is the one chosen
    // there (and the grid still shows it), without taking the focus.
    CalendarPanel *cal = m_main->PANELCAL;
    if (cal && cal->DayEditable() && cal->SelectedDay() == d && cal->GridStart().addDays(cal->SelectedCell()) == d) {
        // Set only while the day is selected again, so that a LoadWeek running during that call
        // does not move the focus to the memo. Both this flag and the hold end with the block.
        const QScopedValueRollback<bool> justSaved(m_justSaved, true);
        FocusHold hold;
        cal->SelectDay(cal->SelectedCell());
    }
}

// Saves the changed boxes from first to last and stops at the first one that is kept; the later
// ones stay changed and are tried at the next call. Returns true when at least one was written.
// Callers about to change the week look at m_kept afterwards.
bool WeekPanel::SavePendingBoxes()
{
    if (m_saving || !m_loadedWeek)
        return false;
    const QScopedValueRollback<bool> guard(m_saving, true);
    m_kept = false;
    bool wrote = false;
    for (int i = 0; i < 7 && !m_kept; ++i) {
        if (Text1[std::size_t(i)]->recordText() != m_reference[std::size_t(i)])
            wrote = writeBox(i, false) != 0 || wrote;
    }
    return wrote;
}

bool WeekPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        for (int i = 0; i < 7; ++i) {
            if (watched != Text1[std::size_t(i)])
                continue;
            auto *ke = static_cast<QKeyEvent *>(e);
            // The keypad modifier is left out of the mask, so Ctrl with an arrow on the number pad
            // works too, while Ctrl together with Shift or Alt does not.
            const Qt::KeyboardModifiers mods
                = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (mods != Qt::ControlModifier)
                break;
            const int key = ke->key();
            if (key != Qt::Key_S && key != Qt::Key_Up && key != Qt::Key_Down)
                break;
            // Qt asks with ShortcutOverride before it runs a shortcut. Accepting it makes the key
            // arrive as an ordinary KeyPress, so a shortcut on the same keys elsewhere in the
            // window does not take it. The action itself waits for that second event.
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            if (key == Qt::Key_S)
                SaveWeekDay(i, true);
            else if (key == Qt::Key_Down && i < 6)
                Text1[std::size_t(i + 1)]->setFocus(Qt::TabFocusReason);
            else if (key == Qt::Key_Up && i > 0)
                Text1[std::size_t(i - 1)]->setFocus(Qt::BacktabFocusReason);
            // The key ends here even when no box follows, as with Ctrl+Down in the last one.
            // Moving to another box saves the one left through its focusLost handler.
            return true;
        }
    }
    return SSPanel::eventFilter(watched, e);
}

} // namespace kv
