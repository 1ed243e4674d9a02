/*
 * Shows dated entries of a text file as coloured lines and edits one of them at a time in a small
 * form laid over the list. A double-click or Enter on a line looks its caption up in the file and
 * fills the form; saving or deleting rewrites the file and then reads the whole list again, so the
 * lines follow the file and not the form. The header remembered when the form opens ties it to its
 * entry, and an empty one stands for a new entry. The birthday list shares the lines but sets a
 * mode in which the form does not open.
 */
#include "main/schedule/todopanel.h"

#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "common/textcodec.h"
#include "common/todofile.h"
#include "main/schedule/calendarpanel.h"
#include "platform/recordtextedit.h"
#include "main/schedule/searchbar.h"
#include "main/shell/dayselection.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/spinbutton.h"
#include "platform/twips.h"

#include <QEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

namespace kv {

namespace {

const QColor kRowGrey(0x80, 0x80, 0x80);
const QColor kDateBoxBack(0x00, 0x00, 0x40);
const QColor kDateBoxText(0xFF, 0xFF, 0x00);

// Later leaves the switch and takes the light grey at the end, which also serves a value outside
// the enumeration. Black for Today is meant for a white line: ShowTodoList gives today's entries
// that back, while the other colours stand on grey.
QColor urgencyText(TodoUrgency u)
{
    switch (u) {
    case TodoUrgency::Overdue:
        return QColor(0, 200, 200);
    case TodoUrgency::Today:
        return QColor(0, 0, 0);
    case TodoUrgency::Tomorrow:
        return QColor(255, 255, 0);
    case TodoUrgency::Soon:
        return QColor(0, 255, 0);
    case TodoUrgency::ThisWeek:
        return QColor(255, 255, 255);
    case TodoUrgency::Later:
        break;
    }
    return QColor(210, 210, 210);
}

// An entry line: a label with a thin black border whatever its colours.
class RowLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // The base class paints first, so that the border lies over the back and the text. An outline
    // drawn with a one-pixel pen reaches one pixel past the rectangle's width and height, hence
    // the -1: on a label 100 pixels wide the right edge falls on x = 99, the last visible column.
    void paintEvent(QPaintEvent *e) override
    {
        QLabel::paintEvent(e);
        QPainter p(this);
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Makes a box for one part of a date. The validator belongs to the box and is deleted with it. It
// only keeps typing to whole numbers; the box can still be empty or hold a month such as 13, so
// the value has to be checked when it is read.
QLineEdit *dateBox(QWidget *parent, const QString &name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    setControlName(e, name);
    e->setFrame(false);
    e->setMaxLength(maxLength);
    e->setAlignment(Qt::AlignCenter);
    e->setValidator(new QIntValidator(0, 9999, e));
    e->setFont(DesignFont(QStringLiteral("Times New Roman"), 9, true));
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, kDateBoxBack);
    pal.setColor(QPalette::Text, kDateBoxText);
    e->setPalette(pal);
    return e;
}

QLabel *captionLabel(QWidget *parent, const QString &text, double x, double y)
{
    auto *l = new QLabel(text, parent);
    l->setFont(DesignFont(QStringLiteral("Arial"), 8, true));
    setGeometryTwips(l, x, y, 900, 225);
    return l;
}

SSCommand *editorButton(QWidget *parent, const QString &name, const QString &caption, double x)
{
    auto *b = new SSCommand(caption, parent);
    setControlName(b, name);
    setGeometryTwips(b, x, 3510, 825, 300);
    return b;
}

// An empty box sets ok to false and gives 0, so the number alone does not tell an empty box from a
// typed 0.
int boxNumber(const QLineEdit *e, bool *ok)
{
    return e->text().trimmed().toInt(ok);
}

} // namespace

TodoPanel::TodoPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Paneltodo"));
    setGeometryTwips(this, 3705, 0, 3705, 5385);
    Image1 = new ClosePicture(this, QStringLiteral("Image1"));
    setGeometryTwips(Image1, 0, 15, 480, 480);
    connect(Image1, &ClosePicture::clicked, this, [this] { m_main->CloseSidePanel(this); });
    buildControls();
}

void TodoPanel::buildControls()
{
    labelTODO = new QLabel(QStringLiteral("ToDo"), this);
    setControlName(labelTODO, QStringLiteral("labelTODO"));
    labelTODO->setFont(DesignFont(QStringLiteral("Times New Roman"), 12, true));
    setGeometryTwips(labelTODO, 435, 105, 1995, 315);

    listPanel = new SSPanel(this);
    setControlName(listPanel, QStringLiteral("Panel3D4"));
    listPanel->setOuterBevel(SSPanel::Bevel::Inset);
    // The lines are 240 twips apart but 264 high, so each overlaps the next by 24. The panel's
    // height is 48 + 240 * 17 + 264 + 48 = 4440: seventeen steps, the last line in full and a
    // margin of 48 at both ends.
    setGeometryTwips(listPanel, 90, 480, 3396 + 96, 48 + 240 * (kRows - 1) + 264 + 48);
    for (int i = 0; i < kRows; ++i) {
        QLabel *l = new RowLabel(listPanel);
        setControlName(l, arrayName(QStringLiteral("Label12"), i));
        l->setAutoFillBackground(true);
        // Captions come from the user's own text. Without this a label guesses the format, and a
        // caption that looks like HTML would be rendered instead of shown as typed.
        l->setTextFormat(Qt::PlainText);
        l->setIndent(2);
        setGeometryTwips(l, 48, 48 + 240 * i, 3396, 264);
        // The labels do nothing themselves on a double-click, Enter or an arrow key; the panel's
        // event filter acts for them.
        l->installEventFilter(this);
        // The lines are one stop of the Tab order, as a list box is: Tab
        // reaches the first, the arrows move between them, Enter opens one.
        l->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        ShowFocusMark(l);
        Label12[std::size_t(i)] = l;
        SetRow(i, QString(), kRowGrey, Qt::black);
    }
    FRMMAIN::setFirstControl(this, Label12[0]);

    // The editor is a child of the panel and not of the list, so it can lie over the lines and be
    // hidden without touching them.
    TODOEDIT = new SSPanel(this);
    setControlName(TODOEDIT, QStringLiteral("TODOEDIT"));
    setGeometryTwips(TODOEDIT, 390, 810, 2970, 3915);
    TODOEDIT->hide();

    datePanel = new SSPanel(TODOEDIT);
    setControlName(datePanel, QStringLiteral("Panel3D5"));
    datePanel->setOuterBevel(SSPanel::Bevel::Inset);
    setGeometryTwips(datePanel, 780, 210, 1800, 360);
    TODONEN = dateBox(datePanel, QStringLiteral("TODONEN"), 4);
    setGeometryTwips(TODONEN, 60, 60, 540, 240);
    Spin1 = new SpinButton(datePanel);
    setControlName(Spin1, QStringLiteral("Spin1"));
    setGeometryTwips(Spin1, 600, 45, 180, 270);
    TODOTUKI = dateBox(datePanel, QStringLiteral("TODOTUKI"), 2);
    setGeometryTwips(TODOTUKI, 810, 60, 300, 240);
    Spin2 = new SpinButton(datePanel);
    setControlName(Spin2, QStringLiteral("Spin2"));
    setGeometryTwips(Spin2, 1110, 45, 180, 270);
    TODONITI = dateBox(datePanel, QStringLiteral("TODONITI"), 2);
    setGeometryTwips(TODONITI, 1320, 60, 270, 240);
    Spin3 = new SpinButton(datePanel);
    setControlName(Spin3, QStringLiteral("Spin3"));
    setGeometryTwips(Spin3, 1590, 45, 180, 270);
    connect(Spin1, &SpinButton::spinUp, this, [this] { stepYear(1); });
    connect(Spin1, &SpinButton::spinDown, this, [this] { stepYear(-1); });
    connect(Spin2, &SpinButton::spinUp, this, [this] { stepMonth(1); });
    connect(Spin2, &SpinButton::spinDown, this, [this] { stepMonth(-1); });
    connect(Spin3, &SpinButton::spinUp, this, [this] { stepDay(1); });
    connect(Spin3, &SpinButton::spinDown, this, [this] { stepDay(-1); });

    captionLabel(TODOEDIT, QStringLiteral("TITLE"), 210, 615);
    TODOTITLE = new QLineEdit(TODOEDIT);
    setControlName(TODOTITLE, QStringLiteral("TODOTITLE"));
    setGeometryTwips(TODOTITLE, 210, 840, 2535, 330);

    captionLabel(TODOEDIT, QStringLiteral("MEMO"), 195, 1200);
    TODOMEMO = new QPlainTextEdit(TODOEDIT);
    setControlName(TODOMEMO, QStringLiteral("TODOMEMO"));
    TODOMEMO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setGeometryTwips(TODOMEMO, 195, 1425, 2550, 1755);

    TODOCheck = new SSCheck(QStringLiteral("予定表に追加"), TODOEDIT);
    setControlName(TODOCheck, QStringLiteral("TODOCheck"));
    setGeometryTwips(TODOCheck, 1305, 3255, 1560, 240);

    TODODEL = editorButton(TODOEDIT, QStringLiteral("TODODEL"), QStringLiteral("DEL"), 150);
    TODOCANCEL = editorButton(TODOEDIT, QStringLiteral("TODOCANCEL"), QStringLiteral("CANCEL"), 1050);
    TODOOK = editorButton(TODOEDIT, QStringLiteral("TODOOK"), QStringLiteral("OK"), 1965);
    connect(TODODEL, &SSCommand::clicked, this, &TodoPanel::DeleteEntry);
    connect(TODOCANCEL, &SSCommand::clicked, this, &TodoPanel::CancelEdit);
    connect(TODOOK, &SSCommand::clicked, this, &TodoPanel::SaveEntry);
}

QString TodoPanel::dataDirectory() const
{
    const Settings &s = m_main->settings();
    return s.dataDirectory.isEmpty() ? DataDirectory(s) : s.dataDirectory;
}

QString TodoPanel::todoFile() const
{
    return TodoFilePath(dataDirectory());
}

// Changes the text and the palette only where they differ, so showing the same list again does not
// make the labels update for nothing. i must be a line from 0 to kRows - 1.
void TodoPanel::SetRow(int i, const QString &text, const QColor &background, const QColor &foreground)
{
    QLabel *l = Label12[std::size_t(i)];
    if (l->text() != text)
        l->setText(text);
    QPalette pal = l->palette();
    if (pal.color(QPalette::Window) == background && pal.color(QPalette::WindowText) == foreground)
        return;
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, foreground);
    l->setPalette(pal);
}

void TodoPanel::ShowRows(const QString &title, bool birthdayMode, const QList<Row> &rows)
{
    m_birthdayMode = birthdayMode;
    m_main->ShowSidePanel();
    m_main->HideSidePanelsExcept(this);
    if (QWidget *search = m_main->existingPanelWidget(u"PANELSEARCH"))
        search->hide();
    if (birthdayMode)
        TODOEDIT->hide();
    labelTODO->setText(title);
    show();
    raise();
    const Settings &s = m_main->settings();
    // An empty font name or a size of 0 or less in the settings falls back to the fixed font and
    // to size 9.
    const QFont font
        = DesignFont(s.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : s.FONT, s.FSIZE1 > 0 ? s.FSIZE1 : 9);
    for (int i = 0; i < kRows; ++i) {
        QLabel *l = Label12[std::size_t(i)];
        if (l->font() != font)
            l->setFont(font);
        if (i < rows.size())
            SetRow(i, rows.at(i).text, rows.at(i).background, rows.at(i).foreground);
        else
            SetRow(i, QString(), kRowGrey, Qt::black);
    }
}

// Reads the file anew at each call. The methods that change the file therefore only have to call
// this afterwards to bring the lines up to date.
void TodoPanel::ShowTodoList()
{
    m_main->notifyTodoListShowing();
    const QList<TodoListLine> lines = ReadTodoList(todoFile(), Clock::today(), kRows);
    QList<Row> rows;
    rows.reserve(lines.size());
    for (const TodoListLine &l : lines) {
        const bool isToday = l.urgency == TodoUrgency::Today;
        rows.append({l.caption, isToday ? QColor(Qt::white) : kRowGrey, urgencyText(l.urgency)});
    }
    ShowRows(QStringLiteral("ToDo"), false, rows);
}

bool TodoPanel::editorOpen() const
{
    return TODOEDIT->isVisible();
}

// One box without a number makes the whole date invalid, so callers test isValid before they use
// it. Numbers that form no calendar day are left to countedOnDate.
QDate TodoPanel::EditorDate() const
{
    bool oky = false, okm = false, okd = false;
    const int y = boxNumber(TODONEN, &oky);
    const int m = boxNumber(TODOTUKI, &okm);
    const int d = boxNumber(TODONITI, &okd);
    if (!oky || !okm || !okd)
        return {};
    return countedOnDate(y, m, d);
}

void TodoPanel::SetEditorDate(const QDate &d)
{
    TODONEN->setText(QString::number(d.year()));
    TODOTUKI->setText(QString::number(d.month()));
    TODONITI->setText(QString::number(d.day()));
}

// Takes the year from the counted date but writes only the year box. At either end of the range a
// further step leaves the limit in place, and a year typed outside the range is pulled to its
// nearest end by the first step.
void TodoPanel::stepYear(int delta)
{
    const QDate d = EditorDate();
    if (!d.isValid())
        return;
    // Only years a two-digit header can hold: a step past them would be
    // read back a century off.
    const int year = Clock::today().year();
    const int y = std::clamp(d.year() + delta, TodoFirstYear(year), TodoLastYear(year));
    // The month and day boxes stay as they are.
    TODONEN->setText(QString::number(y));
}

// Works on the numbers in the boxes and not on EditorDate, so the day is not counted on while
// stepping: from 31 January one step up gives month 2 and leaves 31 in the day box. Month 12 plus
// one becomes month 1 of the next year, and month 1 minus one becomes month 12 of the year before.
void TodoPanel::stepMonth(int delta)
{
    bool oky = false, okm = false;
    int y = boxNumber(TODONEN, &oky);
    int m = boxNumber(TODOTUKI, &okm);
    if (!oky || !okm)
        return;
    m += delta;
    if (m > 12) {
        m = 1;
        ++y;
    } else if (m < 1) {
        m = 12;
        --y;
    }
    const int year = Clock::today().year();
    // Tested before either box is written, so a refused step changes nothing: December of the last
    // allowed year stays as it is.
    if (y < TodoFirstYear(year) || y > TodoLastYear(year))
        return;
    TODONEN->setText(QString::number(y));
    TODOTUKI->setText(QString::number(m));
}

// Steps the whole date, so months and years carry over: 31 December 2024 plus one day gives 1
// January 2025 and all three boxes are rewritten. A step out of the allowed years is refused.
void TodoPanel::stepDay(int delta)
{
    const QDate d = EditorDate();
    if (!d.isValid())
        return;
    const QDate n = d.addDays(delta);
    const int year = Clock::today().year();
    if (n.year() < TodoFirstYear(year) || n.year() > TodoLastYear(year))
        return;
    SetEditorDate(n);
}

void TodoPanel::OpenEditor(int i)
{
    if (m_birthdayMode || i < 0 || i >= kRows)
        return;
    m_main->daySelection->flushPending();
    TODOEDIT->show();
    TODOEDIT->raise();
    // Everything is reset before the entry is looked up, so nothing of the entry edited before can
    // be saved with this one.
    TODOCheck->setValue(false);
    TODOTITLE->clear();
    TODOMEMO->clear();
    m_editedHeader.clear();
    TODOTITLE->setFocus(Qt::OtherFocusReason);

    const QDate today = Clock::today();
    const QString caption = Label12[std::size_t(i)]->text();
    // A line without a caption starts a new entry with today's date. m_editedHeader stays empty,
    // which tells SaveEntry that there is no entry to replace.
    if (caption.isEmpty()) {
        SetEditorDate(today);
        return;
    }
    // The caption is the only link between a line and its entry, so the file is read again and
    // searched for it.
    const QByteArray file = ReadTodoFile(todoFile()).data;
    const std::optional<TodoEntry> e = FindTodoEntry(file, caption, today.year());
    if (!e) {
        // The entry is gone from the file since the list was shown: the
        // list as it is now, and no editor on what is not there.
        TODOEDIT->hide();
        ShowTodoList();
        return;
    }
    m_editedHeader = e->header;
    // An entry whose date could not be read opens with today's date, and saving it then stores the
    // date in the boxes.
    SetEditorDate(e->date.isValid() ? e->date : today);
    TODOTITLE->setText(e->title);
    TODOMEMO->setPlainText(boxLineEnds(e->memo));
    TODOTITLE->setFocus(Qt::OtherFocusReason);
}

// SaveEntry and DeleteEntry return after this with the editor still open and m_editedHeader
// unchanged, so the typed text is kept and the button can be pressed again.
bool TodoPanel::reportWriteFailure(const QString &error)
{
    MessageBox::show(this, QStringLiteral("TODO.TXT に書き込めませんでした。\n") + error, QStringLiteral("ToDo"),
                     MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
    return false;
}

// The title, the date and the characters are checked in turn before the file is touched. A wrong
// date or a refused character leaves the editor open with the focus on the box concerned.
void TodoPanel::SaveEntry()
{
    const QString title = TODOTITLE->text();
    // OK without a title closes the editor and writes nothing, even when the memo holds text.
    if (title.isEmpty()) {
        TODOEDIT->hide();
        return;
    }
    const QDate date = EditorDate();
    const int year = Clock::today().year();
    // The spin buttons keep to these years, but a year typed by hand has not been checked until
    // now.
    if (!date.isValid() || date.year() < TodoFirstYear(year) || date.year() > TodoLastYear(year)) {
        Beep();
        TODONEN->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString memo = TODOMEMO->toPlainText();
    // Title and memo are tested as one text, so the user is asked at most once. When the answer is
    // no, the title gets the focus if it holds such a character, otherwise the memo does.
    if (!confirmUnencodable(this, QString(title + u'\n' + memo), QStringLiteral("ToDo"))) {
        focusFirstUnencodable(findUnencodable(title).isEmpty() ? static_cast<QWidget *>(TODOMEMO)
                                                               : static_cast<QWidget *>(TODOTITLE));
        return;
    }
    const QString stored = TodoStoredTitle(title, memo);
    QString error;
    if (!SaveTodoEntry(todoFile(), m_editedHeader, TodoEntryText(date, stored, memo), &error)) {
        reportWriteFailure(error);
        return;
    }
    if (TODOCheck->isChecked()) {
        const DayWriteResult r = PrependToDay(ScheduleFilePath(dataDirectory()), date, stored, u"\r\n");
        if (r.written())
            m_main->notifyScheduleWritten(date);
        // The ToDo entry is saved; only its line in the schedule is missing.
        if (!r.ok())
            MessageBox::show(this, QStringLiteral("予定表に追加できませんでした。\n") + r.error, QStringLiteral("ToDo"),
                             MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
    }
    // The old header names the entry as it was before this save, so it is forgotten together with
    // the closed editor.
    TODOEDIT->hide();
    m_editedHeader.clear();
    ShowTodoList();
    m_main->daySelection->showToday();
}

void TodoPanel::DeleteEntry()
{
    // Without a title nothing is asked or deleted, and the editor stays open.
    if (TODOTITLE->text().isEmpty())
        return;
    const MessageBox::Button b = MessageBox::show(
        this, QStringLiteral("ＴｏＤｏデータを削除します。\nよろしいですか？"), QStringLiteral("注  意！"),
        MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel);
    // Only OK goes on. Any other answer leaves the file and the editor untouched.
    if (b != MessageBox::Ok)
        return;
    QString error;
    if (!DeleteTodoEntry(todoFile(), m_editedHeader, &error)) {
        reportWriteFailure(error);
        return;
    }
    TODOEDIT->hide();
    m_editedHeader.clear();
    ShowTodoList();
}

void TodoPanel::CancelEdit()
{
    TODOEDIT->hide();
    m_editedHeader.clear();
}

// Without a monthly panel or a selection this only shows the list. The new entry is dated with the
// day chosen there, or with today when no valid day is chosen.
void TodoPanel::NewFromDayMemo()
{
    CalendarPanel *cal = m_main->PANELCAL;
    const QString selected = cal ? cal->SCEMEMO->textCursor().selectedText() : QString();
    if (!selected.isEmpty()) {
        QDate day = cal->SelectedDay();
        if (!day.isValid())
            day = Clock::today();
        QString error;
        // A selection ends its lines with U+2029, stored as line ends.
        if (!confirmUnencodable(this, QString(selected).replace(QChar::ParagraphSeparator, u'\n'),
                                QStringLiteral("ToDo")))
            return;
        if (!AppendTodoEntry(todoFile(), day, selected, &error))
            reportWriteFailure(error);
    }
    // Also reached after a failed write, so the list then shows what the file really holds. Only a
    // refused character question returns before this.
    ShowTodoList();
}

bool TodoPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        // Enter and the arrows on the number pad carry the keypad modifier, which is masked out so
        // that they count as plain keys. With Shift, Ctrl or Alt held the lines do not react here.
        const bool plain = (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        for (int i = 0; plain && i < kRows; ++i) {
            if (watched != Label12[std::size_t(i)])
                continue;
            switch (ke->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                OpenEditor(i);
                return true;
            case Qt::Key_Up:
                Label12[std::size_t(std::max(i - 1, 0))]->setFocus(Qt::OtherFocusReason);
                return true;
            case Qt::Key_Down:
                Label12[std::size_t(std::min(i + 1, kRows - 1))]->setFocus(Qt::OtherFocusReason);
                return true;
            default:
                // The filter lets other keys through to the label, so Tab still leaves the list.
                return false;
            }
        }
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
        for (int i = 0; i < kRows; ++i) {
            if (watched == Label12[std::size_t(i)]) {
                OpenEditor(i);
                return true;
            }
        }
    }
    return SSPanel::eventFilter(watched, e);
}

} // namespace kv
