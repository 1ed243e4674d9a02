/*
 * Shows one month of the schedule as a grid of editable day boxes under a toolbar, with a clock
 * and a pop-up phrase list. FillMonth() reads the shown days into the boxes and keeps the same
 * texts in m_loaded; typing sets m_changed, and Save() writes back the boxes that differ from
 * m_loaded. Changing the month, printing and closing first pass through AskToSave(), because a
 * plain FillMonth() replaces whatever was typed. The constructor builds the widgets before it
 * fills them, and the window stays disabled with the grid hidden until ResizeLayout() has run
 * once.
 */
#include "calendar/calendarwindow.h"

#include "calendar/monthprint.h"
#include "common/clock.h"
#include "common/directories.h"
#include "common/lunisolar.h"
#include "common/schedulestore.h"
#include "common/textcodec.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/phraselistbox.h"
#include "platform/pictures.h"
#include "platform/printer.h"
#include "platform/programstart.h"
#include "platform/recordtextedit.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPrinter>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace kv {

namespace {

// The design size of the window, in twips, for a settings file without it.
constexpr double kDesignWidthTwips = 8280;
constexpr double kDesignHeightTwips = 6525;
constexpr double kDesignTextSize = 9;
// Below this the boxes have no room for a line of text.
constexpr int kMinimumWidth = 7 * 24;
constexpr int kMinimumHeight = 160;

const QColor kFace(0xC0, 0xC0, 0xC0);

QColor toColor(const Rgb &c)
{
    return QColor(c.r, c.g, c.b);
}

// With Qt::TabFocus the Tab key reaches the button but a mouse click does not move the focus to
// it, so after a click on the toolbar the cursor is still in the day box.
SSCommand *makeButton(QWidget *parent, const QString &name, const QString &caption, const QFont &font, double x,
                      double y, double w, double h)
{
    auto *b = new SSCommand(caption, parent);
    setControlName(b, name);
    b->setFont(font);
    b->setFocusPolicy(Qt::TabFocus);
    setGeometryTwips(b, x, y, w, h);
    return b;
}

SSCommand *makePictureButton(QWidget *parent, const QString &name, const QString &picture, const QString &tip, double x,
                             double y, double w, double h)
{
    SSCommand *b = PictureButton(parent, name, picture, tip, x, y, w, h);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

SSPanel *makeDisplayPanel(QWidget *parent, const QString &name, double x, double y, double w, double h)
{
    auto *p = new SSPanel(parent);
    setControlName(p, name);
    p->setFont(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9));
    p->setOuterBevel(SSPanel::Bevel::Inset);
    p->setBorderWidth(0);
    setGeometryTwips(p, x, y, w, h);
    return p;
}

// QLabel draws its text in the WindowText role. The palette is copied and put back whole, so the
// label's other colors stay as they were.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// QDate counts Monday as 1 and Sunday as 7, while the names begin with Sunday. The remainder by 7
// turns Sunday into 0, the first character, and leaves Monday at 1, the second.
QString japaneseWeekday(QDate d)
{
    static const char16_t names[] = u"日月火水木金土";
    return QString(QChar(names[d.dayOfWeek() % 7]));
}

// A text as the boxes give it back: lines separated by CR LF.
QString asStored(const QString &text)
{
    // m_loaded is later compared with the text a box returns, so both must use the same line ends.
    // Without this step a day stored with other line ends would count as edited as soon as it was
    // loaded.
    return recordLineEnds(boxLineEnds(text));
}

} // namespace

// A value exactly between two integers goes to the even one: 2.5 gives 2 and 3.5 gives 4. The
// result follows the rounding mode in force in the calling thread.
int RoundHalfEven(double v)
{
    // The default rounding mode of the floating-point unit is to nearest,
    // halves to even.
    return int(std::nearbyint(v));
}

// Cells run row by row, seven to a row. Cell 9 is column 2 of row 1; with columns 78 wide, rows 59
// high and gridTop 50 its box starts at x 156, y 109.
QRect GridGeometry::dayBox(int i) const
{
    return QRect((i % 7) * colW, gridTop + (i / 7) * rowH, colW, rowH);
}

// The height is divided by 7 although the grid has six rows; what remains above them holds the
// month heading and the weekday names. For 552 by 435 pixels and a toolbar of 21, GH is 414, colW
// 78, rowH 59 and gridTop 414 - 354 - 10 = 50. Ten pixels stay free below the last row, and the
// remainder of the width division, here 6, stays free at the right.
GridGeometry ComputeGridGeometry(int innerWidth, int innerHeight, int toolbarHeight)
{
    GridGeometry g;
    g.GH = innerHeight - toolbarHeight;
    g.GW = innerWidth;
    g.colW = g.GW / 7;
    g.rowH = g.GH / 7;
    g.gridTop = g.GH - 6 * g.rowH - 10;
    return g;
}

// The order of the steps matters: the widgets exist before the start geometry, the loading and the
// first fill touch them, and the holidays, the year, the month and m_rememberedDay are set before
// FillMonth() reads them.
CalendarWindow::CalendarWindow(const Settings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    if (m_settings.programDirectory.isEmpty())
        m_settings.programDirectory = programDirectory();
    // DataDirectory() receives the whole settings, so the program directory is filled in before
    // this call.
    if (m_settings.dataDirectory.isEmpty())
        m_settings.dataDirectory = DataDirectory(m_settings);

    setControlName(this, QStringLiteral("FRMMAIN"));
    // Closing only hides the window. The object lives on until its owner deletes it, so code after
    // close() may still use it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kFace);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // Zero or a negative size counts as not set and gives the design size of 9.
    m_textSize = m_settings.FSIZE3 > 0 ? m_settings.FSIZE3 : kDesignTextSize;

    buildToolbar();
    buildGrid();
    buildPhrasePanel();

    // Loading.
    setWindowIcon(ProgramIcon());
    setWindowTitle(m_settings.CALCAPTION.isEmpty() ? QStringLiteral("MESIRA") : m_settings.CALCAPTION);
    const QDate today = Clock::today();
    m_clockDay = today.day();
    m_rememberedDay = today.day();
    // Disabled, and the grid hidden, until the first layout.
    setEnabled(false);
    Panel3D1->hide();
    applyStartGeometry();
    List3->loadFrom(programDir());
    m_holidays = LoadHolidayTable(programDir());
    m_year = today.year();
    m_month = today.month();
    // This sets m_firstCell, from which today's cell is counted next. If the grid starts on 28
    // April and today is 1 May, t is 3 and cell 3 becomes the paste target, the box that gets the
    // focus after the first layout.
    FillMonth();
    if (const qint64 t = m_firstCell.daysTo(today); t >= 0 && t < kCells)
        m_pasteTarget = int(t);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &CalendarWindow::Tick);
    Timer1->start();
    // Called once by hand so that the date and time panels are not empty for the first second.
    // m_clockDay already holds today, so this call does not normally start a month change.
    Tick();

    // The window sees every key before the focused control.
    qApp->installEventFilter(this);
}

// The filter is taken off the application before the child widgets are destroyed, so none of their
// last events come through eventFilter().
CalendarWindow::~CalendarWindow()
{
    qApp->removeEventFilter(this);
}

QString CalendarWindow::programDir() const
{
    return m_settings.programDirectory;
}

QString CalendarWindow::scheduleFile() const
{
    return ScheduleFilePath(m_settings.dataDirectory);
}

// ---------------------------------------------------------------- building

void CalendarWindow::buildToolbar()
{
    Panel3D2 = new SSPanel(this);
    setControlName(Panel3D2, QStringLiteral("Panel3D2"));
    setGeometryTwips(Panel3D2, 0, 0, kDesignWidthTwips, 315);

    const QFont small = DesignFont(QStringLiteral("Small Fonts"), 6, true);
    Command3D1 = makeButton(Panel3D2, QStringLiteral("Command3D1"), QStringLiteral("Kivora"), small, 30, 30, 1065, 260);
    undo = makePictureButton(Panel3D2, QStringLiteral("undo"), QStringLiteral("undo.png"), QStringLiteral("元に戻す"),
                             1110, 30, 435, 255);
    kyonen = makePictureButton(Panel3D2, QStringLiteral("kyonen"), QStringLiteral("month_prev6.png"),
                               QStringLiteral("半年前"), 1560, 30, 300, 255);
    SENGETU = makePictureButton(Panel3D2, QStringLiteral("SENGETU"), QStringLiteral("month_prev.png"),
                                QStringLiteral("前の月"), 1860, 30, 300, 255);
    kongetu = makePictureButton(Panel3D2, QStringLiteral("kongetu"), QStringLiteral("month_today.png"),
                                QStringLiteral("今月"), 2160, 30, 300, 255);
    RAIGETU = makePictureButton(Panel3D2, QStringLiteral("RAIGETU"), QStringLiteral("month_next.png"),
                                QStringLiteral("次の月"), 2460, 30, 300, 255);
    rainen = makePictureButton(Panel3D2, QStringLiteral("rainen"), QStringLiteral("month_next6.png"),
                               QStringLiteral("半年後"), 2760, 30, 300, 255);
    CMDLIST = makeButton(Panel3D2, QStringLiteral("CMDLIST"), QStringLiteral("LIST"), small, 3060, 30, 645, 255);
    Command3D2 = makeButton(Panel3D2, QStringLiteral("Command3D2"), QStringLiteral("A"),
                            DesignFont(QStringLiteral("Times New Roman"), 10.5, true), 3780, 30, 300, 255);
    Command3D2->setToolTip(QStringLiteral("文字を大きく"));
    Command3D3 = makeButton(Panel3D2, QStringLiteral("Command3D3"), QStringLiteral("A"),
                            DesignFont(QStringLiteral("MS Serif"), 6), 4080, 30, 300, 255);
    Command3D3->setToolTip(QStringLiteral("文字を小さく"));
    save = makePictureButton(Panel3D2, QStringLiteral("save"), QStringLiteral("save.png"), QStringLiteral("保存"), 4440,
                             30, 300, 255);
    print = makeButton(Panel3D2, QStringLiteral("print"), QStringLiteral("PRINT"), small, 4740, 30, 630, 255);
    GAPPI = makeDisplayPanel(Panel3D2, QStringLiteral("GAPPI"), 5430, 30, 1620, 255);
    jikan = makeDisplayPanel(Panel3D2, QStringLiteral("jikan"), 7095, 30, 1050, 255);
    setprt = makeButton(Panel3D2, QStringLiteral("setprt"), QStringLiteral("SETUP"), small, 7680, 30, 975, 255);
    // Its place at 7680 twips lies inside the clock panel, which spans 7095 to 8145, so showing it
    // would cover part of the clock.
    setprt->hide();

    // Several of these slots return false when the user refuses to save. A signal drops that
    // result; by then the slot has already left the month as it was.
    connect(Command3D1, &SSCommand::clicked, this, &CalendarWindow::StartMainProgram);
    connect(undo, &SSCommand::clicked, this, &CalendarWindow::Undo);
    connect(kyonen, &SSCommand::clicked, this, &CalendarWindow::SixMonthsBack);
    connect(SENGETU, &SSCommand::clicked, this, &CalendarWindow::PreviousMonth);
    connect(kongetu, &SSCommand::clicked, this, &CalendarWindow::ShowCurrentMonth);
    connect(RAIGETU, &SSCommand::clicked, this, &CalendarWindow::NextMonth);
    connect(rainen, &SSCommand::clicked, this, &CalendarWindow::SixMonthsForward);
    connect(CMDLIST, &SSCommand::clicked, this, &CalendarWindow::ToggleList);
    connect(Command3D2, &SSCommand::clicked, this, &CalendarWindow::LargerText);
    connect(Command3D3, &SSCommand::clicked, this, &CalendarWindow::SmallerText);
    // clicked(bool) would reach Save's report flag as false: the button
    // reports like Ctrl+S.
    connect(save, &SSCommand::clicked, this, [this] { Save(); });
    connect(print, &SSCommand::clicked, this, &CalendarWindow::PrintMonth);
    connect(setprt, &SSCommand::clicked, this, &CalendarWindow::PrinterSetup);
}

void CalendarWindow::buildGrid()
{
    // Only the widgets are made here. Their final places come from ResizeLayout() and their texts
    // from FillMonth(), and the ROKUYO labels are made later by showLunarLabel(), so those entries
    // can be null.
    Panel3D1 = new SSPanel(this);
    setControlName(Panel3D1, QStringLiteral("Panel3D1"));
    setGeometryTwips(Panel3D1, 0, 315, kDesignWidthTwips, kDesignHeightTwips - 315);

    NEN = new QLabel(Panel3D1);
    setControlName(NEN, QStringLiteral("NEN"));
    NEN->setFont(DesignFont(QStringLiteral("Times New Roman"), 9, true));
    NEN->setAttribute(Qt::WA_TranslucentBackground);
    moveTwips(NEN, 144, 72);

    TUKI = new QLabel(Panel3D1);
    setControlName(TUKI, QStringLiteral("TUKI"));
    TUKI->setFont(DesignFont(QStringLiteral("Times New Roman"), 24));
    TUKI->setAlignment(Qt::AlignCenter);
    TUKI->setAttribute(Qt::WA_TranslucentBackground);

    static const char *const days[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const QFont small = DesignFont(QStringLiteral("Small Fonts"), 6, true);
    for (int k = 0; k < 7; ++k) {
        auto *h = new SSPanel(QString::fromLatin1(days[k]), Panel3D1);
        setControlName(h, arrayName(QStringLiteral("YOUBI"), k));
        h->setFont(small);
        h->setBorderWidth(0);
        if (k == 0)
            h->setForeColor(QColor(255, 0, 0));
        else if (k == 6)
            h->setForeColor(toColor(Rgb::fromColorNumber(0x800000)));
        setGeometryTwips(h, k * 1125, 0, 1125, 255);
        YOUBI[std::size_t(k)] = h;
    }

    const QFont number = DesignFont(QStringLiteral("Times New Roman"), 9, true);
    const QFont holiday = DesignFont(QStringLiteral("ＭＳ ゴシック"), 7);
    for (int i = 0; i < kCells; ++i) {
        auto *box = new SSPanel(Panel3D1);
        setControlName(box, arrayName(QStringLiteral("NITI"), i));
        box->setOuterBevel(SSPanel::Bevel::Raised);
        box->setInnerBevel(SSPanel::Bevel::None);
        box->setBorderWidth(1);
        box->setBackColor(kFace);
        box->setFont(number);
        box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        NITI[std::size_t(i)] = box;

        // The text and the holiday name are children of the day's box. Their coordinates are
        // relative to it, and hiding the box for a day that is not shown hides them as well.
        auto *text = new RecordTextEdit(box);
        setControlName(text, arrayName(QStringLiteral("Text1"), i));
        text->setFrameShape(QFrame::NoFrame);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes to the next control instead of putting a tab character into the schedule text.
        text->setTabChangesFocus(true);
        text->setCharLimit(kCellChars);
        // The record holds 194 bytes: a box takes no more than it can keep.
        text->setByteLimit(kScheduleTextSize);
        {
            QPalette pal = text->palette();
            pal.setColor(QPalette::Base, Qt::white);
            pal.setColor(QPalette::Text, Qt::black);
            text->setPalette(pal);
        }
        // textChanged also fires when the program sets a text. Code that does so for loading or
        // undoing must raise m_filling first, or the month would count as edited.
        connect(text, &QPlainTextEdit::textChanged, this, &CalendarWindow::markChanged);
        // The last box that had the focus is remembered, because the phrase list takes the focus
        // while a phrase is being chosen and the phrase must still go to that day.
        connect(text, &RecordTextEdit::focusGained, this, [this, i] { m_pasteTarget = i; });
        Text1[std::size_t(i)] = text;

        auto *name = new QLabel(box);
        setControlName(name, arrayName(QStringLiteral("SYUKU"), i));
        name->setFont(holiday);
        name->setAttribute(Qt::WA_TranslucentBackground);
        // The label lies over the box, and mouse clicks on it go through to what is below.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setTextColor(name, QColor(255, 0, 0));
        SYUKU[std::size_t(i)] = name;
    }
    // The large month number shares the panel with NEN, the weekday names and the day boxes. At
    // the bottom of the stacking order it cannot cover them where they overlap.
    TUKI->lower();
}

void CalendarWindow::buildPhrasePanel()
{
    // The panel is a child of the window itself, not of the grid, so it can lie over the day
    // boxes. It starts hidden, and ToggleList() shows it.
    Panelx = new SSPanel(this);
    setControlName(Panelx, QStringLiteral("Panelx"));
    setGeometryTwips(Panelx, 2580, 630, 1905, 4335);

    List3 = new PhraseListBox(Panelx);
    setControlName(List3, QStringLiteral("List3"));
    List3->setFont(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9.75));
    List3->setFrameShape(QFrame::Box);
    setGeometryTwips(List3, 60, 60, 1785, 3840);
    connect(List3, &QListWidget::itemDoubleClicked, this, &CalendarWindow::InsertSelectedPhrase);

    const QFont small = DesignFont(QStringLiteral("Small Fonts"), 6, true);
    Command3D8 = makeButton(Panelx, QStringLiteral("Command3D8"), QStringLiteral("PASTE"), small, 60, 3960, 885, 300);
    Command3D9 = makeButton(Panelx, QStringLiteral("Command3D9"), QStringLiteral("DEL"), small, 960, 3960, 885, 300);
    connect(Command3D8, &SSCommand::clicked, List3, &PhraseListBox::pasteFromClipboard);
    connect(Command3D9, &SSCommand::clicked, List3, &PhraseListBox::deleteSelectedPhrase);
    Panelx->hide();
}

void CalendarWindow::applyStartGeometry()
{
    const int left = twipsToPixels(m_settings.CALLEFT);
    const int top = twipsToPixels(m_settings.CALTOP);
    int width = twipsToPixels(m_settings.CALWIDTH > 0 ? m_settings.CALWIDTH : kDesignWidthTwips);
    int height = twipsToPixels(m_settings.CALHEIGHT > 0 ? m_settings.CALHEIGHT : kDesignHeightTwips);
    QRect rect(left, top, width, height);
    // A position from another screen setup must not hide the window.
    bool onScreen = false;
    // The rectangle is shortened by 20 pixels at the right and bottom before the test, so a mere
    // sliver at a screen's left or top edge does not count as visible. A window 552 wide at x -540
    // reaches 12 pixels into a screen that starts at 0; shortened, it ends at -8 and misses it, so
    // the window is moved to the primary screen.
    for (const QScreen *s : QGuiApplication::screens())
        onScreen = onScreen || s->availableGeometry().intersects(rect.adjusted(0, 0, -20, -20));
    if (!onScreen && QGuiApplication::primaryScreen())
        rect.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());

    // Resize events delivered during these two calls are ignored. Qt holds back the resize event
    // of a hidden widget until it is shown, and that event then does the first layout.
    m_layoutOn = false;
    move(rect.topLeft());
    resize(std::max(rect.width(), kMinimumWidth), std::max(rect.height(), kMinimumHeight));
    m_layoutOn = true;
}

// ------------------------------------------------------------------ layout

void CalendarWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ResizeLayout();
}

// Places everything from the window's current size and can be run again at any time. The first run
// also ends the start phase: it shows the grid, enables the window and gives the focus to the
// paste target.
void CalendarWindow::ResizeLayout()
{
    if (!m_layoutOn || isMinimized())
        return;
    // The grid is rebuilt without being drawn half-way.
    Panel3D1->setUpdatesEnabled(false);

    const int toolbarHeight = Panel3D2->height();
    Panel3D2->setGeometry(0, 0, width(), toolbarHeight);
    const GridGeometry g = ComputeGridGeometry(width(), height(), toolbarHeight);
    m_geometry = g;
    Panel3D1->setGeometry(0, toolbarHeight, g.GW, std::max(g.GH, 0));

    // The strip above each text must hold the day number, so it follows the window font and not
    // the row height. With a font height of 12, textTop is 13.2 rounded to 13; a row of 59 then
    // leaves 59 - 13 - 0.59 = 45.41, so 45 pixels of text. In a very low row the height goes below
    // zero, which is why it is limited to 0 further down.
    const QFontMetrics windowFont(font());
    const int textTop = RoundHalfEven(1.1 * windowFont.height());
    const int textLeft = RoundHalfEven(0.01 * g.colW);
    const int textWidth = g.colW - 2 * textLeft;
    const int textHeight = RoundHalfEven(g.rowH - textTop - 0.01 * g.rowH);
    for (int i = 0; i < kCells; ++i) {
        NITI[std::size_t(i)]->setGeometry(g.dayBox(i));
        Text1[std::size_t(i)]->setGeometry(textLeft, textTop, std::max(textWidth, 0), std::max(textHeight, 0));
        // The 25 pixels at the left are left free for the day number, which the box draws as its
        // own caption.
        SYUKU[std::size_t(i)]->setGeometry(25, 1, g.colW, std::max(textTop - 1, 1));
        if (QLabel *l = ROKUYO[std::size_t(i)])
            l->setGeometry(0, 1, std::max(g.colW - 4, 0), std::max(textTop - 1, 1));
    }
    for (int k = 0; k < 7; ++k) {
        SSPanel *h = YOUBI[std::size_t(k)];
        // The weekday names keep their own height and end exactly where the first row of days
        // begins.
        h->setGeometry(k * g.colW, g.gridTop - h->height(), g.colW, h->height());
    }
    QFont f = TUKI->font();
    // The month number grows with the rows: a row of 59 pixels gives 23.6 points. The lower limit
    // of 1 is there because Qt does not accept a point size of zero or less.
    f.setPointSizeF(std::max(g.rowH / 2.5, 1.0));
    TUKI->setFont(f);
    TUKI->adjustSize();
    TUKI->move((width() - TUKI->width()) / 2, 0);

    Panel3D1->setUpdatesEnabled(true);
    if (Panel3D1->isHidden())
        Panel3D1->show();
    // This has to come before the focus is set, since a disabled widget cannot take it. The focus
    // is given at the first layout only, so that resizing does not pull the cursor away from
    // another day.
    setEnabled(true);
    // The user comes to type today's schedule.
    if (m_layoutCount == 0)
        Text1[std::size_t(m_pasteTarget)]->setFocus(Qt::OtherFocusReason);
    ++m_layoutCount;
}

// -------------------------------------------------------------------- fill

QFont CalendarWindow::dayTextFont() const
{
    const QString family = m_settings.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : m_settings.FONT;
    return DesignFont(family, m_textSize);
}

// Makes the label on first use and only changes its text afterwards. Null entries in ROKUYO
// therefore mean that no label was needed so far, and other code tests for that.
void CalendarWindow::showLunarLabel(int i, const LunarDate &day)
{
    QLabel *&label = ROKUYO[std::size_t(i)];
    if (!label) {
        QLabel *holiday = SYUKU[std::size_t(i)];
        label = new QLabel(NITI[std::size_t(i)]);
        setControlName(label, arrayName(QStringLiteral("ROKUYO"), i));
        label->setFont(holiday->font());
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setTextColor(label, QColor(96, 96, 96));
        label->setGeometry(0, 1, std::max(NITI[std::size_t(i)]->width() - 4, 0), holiday->height());
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        label->show();
    }
    label->setText(LunarDayLabel(day, m_settings.ROKUYO));
}

// Reads the shown month from the file again and sets every cell's mark, color and text. Without
// keepEdits typed text is lost, so callers ask to save first. With it, typed text is kept by cell
// number and not by date, so it may be used only while the same month stays shown.
void CalendarWindow::FillMonth(bool keepEdits)
{
    // Until this is cleared, markChanged() ignores the textChanged signals that the fill itself
    // causes.
    m_filling = true;
    const QDate today = Clock::today();
    // Today's mark: the remembered day of today's month.
    const QDate marked(today.year(), today.month(), m_rememberedDay);
    const MonthGrid grid = MonthGridMarks(ScheduleView::CalendarProgram, m_year, m_month, m_holidays, m_settings.YASUMI,
                                          marked, HolidayRulesFor(m_settings.HOLIDAYRULES));
    m_firstCell = grid.gridStart;

    NEN->setText(QLocale::c().toString(QDate(m_year, m_month, 1), QStringLiteral("MMMM yyyy")));
    NEN->adjustSize();
    TUKI->setText(QString::number(m_month));
    TUKI->adjustSize();
    TUKI->move((width() - TUKI->width()) / 2, 0);

    // Only the grid's days are kept from one pass over the file in pieces:
    // the month's memory does not grow with the schedule file.
    const ScheduleSnapshot snapshot
        = ScheduleSnapshot::loadDays(scheduleFile(), m_firstCell, m_firstCell.addDays(kCells - 1));
    const QList<ShownDay> shown = snapshot.shownDays(m_firstCell, kCells);

    const QFont textFont = dayTextFont();
    std::array<LunarDate, kCells> lunar{};
    if (m_settings.ROKUYO > 0)
        LunarDates(m_firstCell, kCells, lunar.data());
    bool kept = false;
    for (int i = 0; i < kCells; ++i) {
        const std::size_t k = std::size_t(i);
        const DayMark &mark = grid.cells[k];
        RecordTextEdit *text = Text1[k];

        std::optional<QString> typed;
        // This compares with the text of the previous load, so it has to happen before m_loaded is
        // overwritten further down.
        if (keepEdits && text->recordText() != m_loaded[k])
            typed = text->recordText();

        // Only what changed: a font or palette set again costs every box
        // its polish.
        if (text->font() != textFont)
            text->setFont(textFont);
        const QColor background = toColor(mark.background.value_or(Rgb{255, 255, 255}));
        if (text->palette().color(QPalette::Base) != background) {
            QPalette pal = text->palette();
            pal.setColor(QPalette::Base, background);
            text->setPalette(pal);
        }

        SYUKU[k]->setText(mark.holidayCaption);
        if (m_settings.ROKUYO > 0)
            showLunarLabel(i, lunar[k]);

        SSPanel *box = NITI[k];
        box->setCaption(QLatin1Char(' ') + QString::number(mark.date.day()));
        box->setBackColor(kFace);
        box->setForeColor(toColor(mark.foreground));
        box->setVisible(mark.visible);

        // Even where typed text is kept, m_loaded takes the text from the file. Save() therefore
        // still sees the day as changed, and Undo() goes back to what the file holds.
        m_loaded[k] = asStored(shown[i].text);
        m_records[k] = shown[i].recordNumber;
        text->setRecordText(typed ? *typed : m_loaded[k]);
        // The day's text is read from its first line.
        if (!typed)
            text->moveCursor(QTextCursor::Start);
        kept = kept || typed.has_value();
    }
    // Set from what was really kept: still changed if at least one box has typed text, unchanged
    // after a plain fill.
    m_changed = kept;
    m_filling = false;
}

QString CalendarWindow::cellText(int i) const
{
    return Text1[std::size_t(i)]->recordText();
}

QColor CalendarWindow::dayNumberColor(int i) const
{
    return NITI[std::size_t(i)]->foreColor();
}

// The flag only says that something was typed. Typing a letter and deleting it again leaves it
// set; Save() then finds no box that differs and clears it.
void CalendarWindow::markChanged()
{
    if (!m_filling)
        m_changed = true;
}

// ------------------------------------------------------------ save and undo

bool CalendarWindow::Save(bool report)
{
    // The edits are collected by comparing each box with m_loaded, not from m_changed. edits and
    // cells grow together, so edits[n] belongs to box cells[n]; the results are read back by the
    // same index.
    QList<DayEdit> edits;
    QList<int> cells;
    QString changedText;
    for (int i = 0; i < kCells; ++i) {
        const QString text = cellText(i);
        if (text == m_loaded[std::size_t(i)])
            continue;
        // The record number from the last load or write goes along with the new text.
        edits.append(DayEdit{cellDate(i), text, m_records[std::size_t(i)]});
        cells.append(i);
        changedText += text + u'\n';
    }
    // Characters the file cannot hold are named first; where nobody can
    // answer (the session ends) they go in as "?" and the log says so.
    if (!report) {
        logUnencodable(changedText, QStringLiteral("mesira: ") + scheduleFile());
    } else if (!confirmUnencodable(this, changedText, windowTitle())) {
        // Nothing has been written at this point. The first box with such a character gets the
        // focus, and m_changed stays set so that the edits still count as unsaved.
        for (int i : cells) {
            if (!findUnencodable(cellText(i)).isEmpty()) {
                focusFirstUnencodable(Text1[std::size_t(i)]);
                break;
            }
        }
        return false;
    }
    // The wait cursor must be restored exactly once, so no return may be put between here and the
    // restore call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<DayWriteResult> results = WriteShownDays(scheduleFile(), edits);
    QString error;
    for (qsizetype n = 0; n < results.size(); ++n) {
        const std::size_t k = std::size_t(cells[n]);
        const DayWriteResult &r = results[n];
        if (!r.ok()) {
            // Only the first error is kept for the message; the loop goes on, so the days that did
            // succeed are still recorded as saved.
            if (error.isEmpty())
                error = r.error;
            continue;
        }
        // The written text becomes the new base: the next Save() skips this day, and Undo()
        // returns to this text and not to the one before it.
        m_loaded[k] = edits[n].text;
        if (r.written())
            m_records[k] = r.recordNumber;
    }
    QApplication::restoreOverrideCursor();
    // A day that could not be written stays changed, so that it is neither
    // lost by leaving the month nor taken for saved.
    m_changed = !error.isEmpty();
    if (!error.isEmpty() && report) {
        MessageBox::show(this,
                         QStringLiteral("予定を保存できませんでした。\n") + QDir::toNativeSeparators(scheduleFile())
                             + QStringLiteral("\n") + error,
                         windowTitle(), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
    } else if (!error.isEmpty()) {
        qWarning("mesira: the schedule could not be saved to %s: %s", qPrintable(scheduleFile()), qPrintable(error));
    }
    return error.isEmpty();
}

// Takes all boxes back to the last load or save in one step, not edit by edit. Text that has
// already been saved cannot be undone here.
void CalendarWindow::Undo()
{
    m_filling = true;
    for (int i = 0; i < kCells; ++i) {
        // Boxes without a change are left alone, so their cursor stays where it is.
        if (cellText(i) != m_loaded[std::size_t(i)]) {
            Text1[std::size_t(i)]->setRecordText(m_loaded[std::size_t(i)]);
            Text1[std::size_t(i)]->moveCursor(QTextCursor::Start);
        }
    }
    m_filling = false;
    m_changed = false;
}

// True means the caller may go on: nothing was changed, or everything was saved. Cancel and a
// failed save both give false, and the caller must then stop without changing anything. No answer
// drops the edits; for that the user calls Undo() first.
bool CalendarWindow::AskToSave()
{
    if (!m_changed)
        return true;
    const MessageBox::Button answer
        = MessageBox::show(this, QStringLiteral("変更を保存しますか"), windowTitle(), MessageBox::Icon::Warning,
                           MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel);
    if (answer != MessageBox::Ok)
        return false;
    return Save();
}

// ----------------------------------------------------------------- months

bool CalendarWindow::stepMonth(int months)
{
    if (!AskToSave())
        return false;
    // Year and month become one running month number, so steps cross the year by themselves. One
    // month back from January 2024 is 2024 * 12 + 0 - 1 = 24287, which gives year 2023, remainder
    // 11 and so month 12.
    const int index = m_year * 12 + (m_month - 1) + months;
    m_year = index / 12;
    m_month = index % 12 + 1;
    FillMonth();
    return true;
}

bool CalendarWindow::ShowCurrentMonth()
{
    if (!AskToSave())
        return false;
    const QDate today = Clock::today();
    m_year = today.year();
    m_month = today.month();
    // The day to be marked is taken anew here, while stepping through the months leaves it as it
    // is.
    m_rememberedDay = today.day();
    FillMonth();
    return true;
}

bool CalendarWindow::PreviousMonth()
{
    return stepMonth(-1);
}

bool CalendarWindow::NextMonth()
{
    return stepMonth(1);
}

bool CalendarWindow::SixMonthsBack()
{
    return stepMonth(-6);
}

bool CalendarWindow::SixMonthsForward()
{
    return stepMonth(6);
}

// Only the text size changes, so no save question is needed and FillMonth(true) carries unsaved
// text over. Past the limit the size is set back to the limit and the month is not refilled.
void CalendarWindow::LargerText()
{
    m_textSize += 1;
    if (m_textSize > kMaxTextSize) {
        m_textSize = kMaxTextSize;
        return;
    }
    FillMonth(true);
}

void CalendarWindow::SmallerText()
{
    m_textSize -= 1;
    if (m_textSize < kMinTextSize) {
        m_textSize = kMinTextSize;
        return;
    }
    FillMonth(true);
}

// ------------------------------------------------------------- phrase list

void CalendarWindow::ToggleList()
{
    // Closing the list returns the focus to the day that had it last, so typing can go on there.
    if (Panelx->isVisible()) {
        Panelx->hide();
        Text1[std::size_t(m_pasteTarget)]->setFocus(Qt::OtherFocusReason);
        return;
    }
    QFont f = List3->font();
    // Only the font family comes from the settings; the list keeps its own size.
    if (!m_settings.FONT.isEmpty())
        f = DesignFont(m_settings.FONT, f.pointSizeF());
    List3->setFont(f);
    Panelx->show();
    Panelx->raise();
    List3->setFocus(Qt::OtherFocusReason);
}

// The phrase goes into the box that last had the focus, since the list has it now. It arrives like
// typed text, so textChanged marks the month as changed. With no phrase selected nothing happens
// and the panel stays open.
bool CalendarWindow::InsertSelectedPhrase()
{
    if (!List3->hasSelectedPhrase())
        return false;
    RecordTextEdit *box = Text1[std::size_t(m_pasteTarget)];
    box->insertLimited(List3->selectedPhrase());
    box->setFocus(Qt::OtherFocusReason);
    Panelx->hide();
    return true;
}

// ------------------------------------------------------------------ clock

void CalendarWindow::Tick()
{
    // Time and date come from one reading of the clock, so the two panels cannot show different
    // sides of midnight.
    const QDateTime now = Clock::now();
    jikan->setCaption(now.time().toString(QStringLiteral("H:mm:ss")));
    const QDate today = now.date();
    GAPPI->setCaption(today.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" (") + japaneseWeekday(today)
                      + QLatin1Char(')'));
    if (today.day() != m_clockDay) {
        // Taken first: the save question below runs its own event loop, in
        // which this timer fires again.
        m_clockDay = today.day();
        // At a change of day the view goes to today's month, even if another month was open, and
        // unsaved edits bring up the save question first. If the user cancels, the question does
        // not return every second, because m_clockDay already holds the new day.
        ShowCurrentMonth();
    }
}

// ------------------------------------------------------------------ print

MonthPrint CalendarWindow::monthPrint() const
{
    // The content is taken from the widgets and not from the file, so the page carries the same
    // texts and colors as the window. A day without a lunar label leaves that field as it was
    // created.
    MonthPrint m;
    m.heading = NEN->text();
    m.month = TUKI->text();
    m.fontName = m_settings.FONT;
    for (int i = 0; i < kCells; ++i) {
        MonthPrint::Cell &c = m.cells[std::size_t(i)];
        c.caption = NITI[std::size_t(i)]->caption();
        c.holiday = SYUKU[std::size_t(i)]->text();
        if (const QLabel *l = ROKUYO[std::size_t(i)])
            c.lunar = l->text();
        c.color = dayNumberColor(i);
        c.text = cellText(i);
    }
    return m;
}

bool CalendarWindow::PrintMonth()
{
    // Refusing to save, or a save that fails, also cancels the print.
    if (!AskToSave())
        return false;
    return PrintCalendarMonth(monthPrint(), this, windowTitle());
}

void CalendarWindow::PrinterSetup()
{
    // The printer chosen is remembered for the next print.
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, this, windowTitle());
}

// ------------------------------------------------------------ other things

void CalendarWindow::StartMainProgram()
{
    // A failure to start is not reported; a running kivora comes forward by
    // its own single-instance rule.
    StartProgram(QStringLiteral("KIVORA"));
}

// True means the key was used up, even if the save or print it started was refused or failed. The
// modifiers must be Ctrl alone: Ctrl+Shift+Z is left to the focused control.
bool CalendarWindow::handleKey(QKeyEvent *event)
{
    if (event->modifiers() != Qt::ControlModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Z:
        Undo();
        return true;
    case Qt::Key_S:
        Save();
        return true;
    case Qt::Key_P:
        PrintMonth();
        return true;
    default:
        return false;
    }
}

// Installed on the application, this sees the events of all its objects, so it first has to pick
// out the keys meant for this window. Returning true ends the event there, and the focused box
// does not get it.
bool CalendarWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *w = qobject_cast<QWidget *>(watched);
        // The cast gives null for objects that are not widgets, such as the window handle through
        // which Qt passes keys first. Message boxes and other dialogs are their own window(), so
        // their keys are left alone. While the window is disabled, before its first layout, its
        // keys are not handled.
        if (w && w->window() == this && isEnabled()) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (event->type() == QEvent::ShortcutOverride) {
                // The boxes' own undo must not take Ctrl+Z before the window.
                const bool ours = key->modifiers() == Qt::ControlModifier
                                  && (key->key() == Qt::Key_Z || key->key() == Qt::Key_S || key->key() == Qt::Key_P);
                // Accepting the override makes Qt deliver the combination as an ordinary key
                // press, which comes back to this filter and goes to handleKey().
                if (ours)
                    event->accept();
                return false;
            }
            if (handleKey(key))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------- exit

bool CalendarWindow::runExitSequence()
{
    // A second close request after a completed exit passes straight through, so nothing is asked
    // or written twice.
    if (m_exited)
        return true;
    if (!AskToSave())
        return false;
    // Set only after the save question: if the user cancels, the window goes on with its timer
    // running and can be closed again later.
    m_exited = true;
    // From here on no tick can change the month or ask to save while the window is closing.
    Timer1->stop();
    // Nobody is left to answer at exit: what cannot be written is logged.
    QString error;
    if (!List3->saveTo(programDir(), &error))
        qWarning("mesira: the phrase list was not saved: %s", qPrintable(error));
    const Qt::WindowStates state = windowState();
    const bool normal = !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // The size of a minimized, maximized or full-screen window is not the one to start with next
    // time, so the values read at start are kept. The text size is likewise taken over only in the
    // normal state.
    if (normal) {
        // The settings hold 16-bit twips.
        auto twips16 = [](int pixels) { return std::clamp(qRound(pixelsToTwips(pixels)), -32768, 32767); };
        // Where the position cannot be known, the settings keep the old one; width and height are
        // stored all the same. The conversion limits each value: at 15 twips a pixel, 2200 pixels
        // make 33000 and are stored as 32767.
        if (WindowPositionsAreKnown()) {
            m_settings.CALLEFT = twips16(pos().x());
            m_settings.CALTOP = twips16(pos().y());
        }
        m_settings.CALWIDTH = twips16(width());
        m_settings.CALHEIGHT = twips16(height());
        m_settings.FSIZE3 = m_textSize;
    }
    // The same string served the phrase list; cleared, it cannot put that error into the message
    // about the settings.
    error.clear();
    // A settings file that could not be read at start is never written
    // (the start said so): nothing more to say about it now.
    if (m_settings.unreadableFile.isEmpty() && !SaveCalendarSettingsAtExit(m_settings, normal, &error))
        qWarning("mesira: the settings were not saved: %s", qPrintable(error));
    return true;
}

// Ends without asking anything: Save(false) writes to the log instead of opening a message box.
void CalendarWindow::EndSession()
{
    if (m_changed)
        Save(false);
    // Cleared even if the save failed, since close() leads through closeEvent() to AskToSave(),
    // which would otherwise stop the end of the session with a question.
    m_changed = false;
    close();
}

// Ignoring the event keeps the window open, which is how Cancel in the save question or a failed
// save stops the closing.
void CalendarWindow::closeEvent(QCloseEvent *event)
{
    if (!runExitSequence()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace kv
