/*
 * Builds the address panel and keeps its index keys, list, group filter and number kind in step
 * with the settings held by the main window. A key choice or a filter change runs through
 * ChooseIndexKey, which stores the key, has BuildAddressList load the matching lines, and selects
 * the first line. Selecting a line ends in lineClicked, which opens the entry if the editor is
 * already visible. Clicks reach lineClicked by signal, while cursor keys are recognised through
 * m_rowBeforeKey, set in eventFilter and reset before the code changes the list itself. Dialling
 * is only signalled here; the constructor connects that signal to the dialer.
 */
#include "main/address/addresspanel.h"

#include "common/addresslist.h"
#include "common/addressstore.h"
#include "common/printlist.h"
#include "common/settings.h"
#include "main/address/addresseditor.h"
#include "main/address/addresslistbox.h"
#include "main/address/dialer.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/imagecontrol.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kv {

namespace {

const QColor kChosenKeyText(0, 255, 0);
const QColor kGroupOn(0x00, 0x80, 0x00); // &H008000
const QColor kGroupBorder(0xC0, 0xC0, 0xC0); // light grey
const QColor kGroupOffText(255, 255, 255);
const QColor kGroupOnText(255, 0, 0);

// The y positions of KEY(0) to KEY(9), top to bottom.
constexpr int kKeyTops[10] = {864, 1152, 1440, 1728, 2016, 2295, 2580, 2868, 3156, 3435};
// A target is 192 wide and covers a circle 96 wide placed at 72 + 180 * k. For k = 2 the circle
// spans 432 to 528, inside the target's 396 to 588. Change both together, or the clickable areas
// drift off the circles.
constexpr int kTargetLefts[6] = {36, 216, 396, 576, 756, 948};
// The buttons are 255 high, so the first ends at 267, just before the second at 270, and the last
// ends at 1545 inside the popup's 1590.
constexpr int kPopupTops[6] = {12, 270, 525, 780, 1035, 1290};

// HANDY has no test of its own: it and any unknown or empty setting go to HOME, so one step always
// leads back to a valid kind.
QString nextTelKind(const QString &tel)
{
    if (tel == QLatin1String("HOME"))
        return QStringLiteral("OFFICE");
    if (tel == QLatin1String("OFFICE"))
        return QStringLiteral("HANDY");
    return QStringLiteral("HOME");
}

QString telKindPicture(const QString &tel)
{
    if (tel == QLatin1String("OFFICE"))
        return QStringLiteral("telkind_office.png");
    if (tel == QLatin1String("HANDY"))
        return QStringLiteral("telkind_handy.png");
    return QStringLiteral("telkind_home.png");
}

} // namespace

// The controls must exist before the filter and the number kind are drawn, because redrawGroups
// and showTelKind use their pointers without a check. The kind to dial is read when dialRequested
// arrives, not when the connection is made, so a later change of TEL counts.
AddressPanel::AddressPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELADRS"));
    setGeometryTwips(this, 90, 75, 3510, 5250);
    buildControls();
    m_groupFilter = GroupFlagsFromText(m_main->settings().GROUP);
    redrawGroups();
    showTelKind();
    connect(this, &AddressPanel::dialRequested, this, [this] { DialSelectedEntry(TelKind()); });
    if (m_main->dialer)
        connect(m_main->dialer, &Dialer::dialTextColourChanged, cmdDIAL, &SSCommand::setForeColor);
}

// With no selected line the record number is empty, and DialEntry then returns without touching
// the modem or the desktop.
void AddressPanel::DialSelectedEntry(const QString &kind)
{
    if (m_main->dialer)
        m_main->dialer->DialEntry(SelectedRecordNumber(), kind);
}

// Creation order matters for what lies on top: sibling widgets made later are drawn over earlier
// ones. The index keys are made after List1 and so start above it, until setKeyLook puts a chosen
// key underneath. The lambdas capture only this and read the control pointers when they run, so
// cmdDIAL may refer to List1 before it is built.
void AddressPanel::buildControls()
{
    IND = new SSPanel(this);
    setControlName(IND, QStringLiteral("IND"));
    setGeometryTwips(IND, 60, 45, 450, 255);
    IND->setOuterBevel(Bevel::Inset);

    NO = new SSPanel(this);
    setControlName(NO, QStringLiteral("NO"));
    setGeometryTwips(NO, 540, 45, 450, 255);
    NO->setOuterBevel(Bevel::Inset);
    // Five digits of a large address book show whole.
    NO->setShrinkToFit(true);

    TELKIND = new SSPanel(this);
    setControlName(TELKIND, QStringLiteral("TELKIND"));
    setGeometryTwips(TELKIND, 1050, 45, 750, 255);
    TELKIND->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TELKIND->setFont(DesignFont(QStringLiteral("Small Fonts"), 7));
    Image19 = new ImageControl(TELKIND);
    setControlName(Image19, QStringLiteral("Image19"));
    Image19->setAccessibleName(QStringLiteral("TELKIND"));
    Image19->setToolTip(QStringLiteral("HOME / OFFICE / HANDY"));
    Image19->setCursor(Qt::PointingHandCursor);
    setGeometryTwips(Image19, 30, 7, 240, 240);
    connect(Image19, &ImageControl::clicked, this, &AddressPanel::StepTelKind);
    Image19->setFocusPolicy(Qt::TabFocus);
    ShowFocusMark(Image19);
    connect(TELKIND, &SSPanel::clicked, this, &AddressPanel::StepTelKind);

    cmdDIAL = new SSCommand(QStringLiteral("DIAL"), this);
    setControlName(cmdDIAL, QStringLiteral("cmdDIAL"));
    setGeometryTwips(cmdDIAL, 2055, 30, 1410, 285);
    connect(cmdDIAL, &QAbstractButton::clicked, this, [this] {
        if (List1->count() > 0)
            emit dialRequested();
    });

    List1 = new AddressListBox(this);
    ShowFocusMark(List1);
    FRMMAIN::setFirstControl(this, List1);
    setControlName(List1, QStringLiteral("List1"));
    setGeometryTwips(List1, 555, 360, 2910, 4380);
    // The colours are fixed rather than taken from the desktop's palette, so the names stay black
    // on white under a dark theme too.
    QPalette lp = List1->palette();
    lp.setColor(QPalette::Base, Qt::white);
    lp.setColor(QPalette::Text, Qt::black);
    List1->setPalette(lp);
    // Both need the filter: key presses arrive at the list itself, but mouse presses arrive at its
    // viewport.
    List1->installEventFilter(this);
    List1->viewport()->installEventFilter(this);
    connect(List1, &AddressListBox::rowClicked, this, [this](int row) { lineClicked(row); });
    connect(List1, &AddressListBox::rowDoubleClicked, this, [this](int) { OpenSelectedEntry(); });
    connect(List1, &AddressListBox::currentRowChanged, this, [this](int row) {
        // Moving through the list with the keys is a click on each line.
        if (m_rowBeforeKey != -2 && row >= 0 && row != m_rowBeforeKey) {
            // Reset before the call, so that a row change caused while the entry is being opened
            // is not taken for a second key move.
            m_rowBeforeKey = -2;
            lineClicked(row);
        }
    });
    // -2 means that no cursor key is being handled. It differs from -1 because a key pressed while
    // the list has no current row must still count as a key move.
    m_rowBeforeKey = -2;

    for (int i = 0; i < kIndexKeyCount; ++i) {
        auto *key = new SSCommand(this);
        KEY[std::size_t(i)] = key;
        setControlName(key, arrayName(QStringLiteral("KEY"), i));
        // kKeyTops has places for ten keys only, so the key for all entries gets its own, taller
        // one. It ends at 360 + 492 = 852, just above KEY(0) at 864.
        if (i == kIndexKeyAll)
            setGeometryTwips(key, 36, 360, 516, 492);
        else
            setGeometryTwips(key, 36, kKeyTops[i], 516, 288);
        // The 2 is only a starting layout; ShowAddressPanel sets the captions again from the
        // ADRSKEY setting.
        key->setCaption(IndexKeyCaption(i, 2));
        connect(key, &QAbstractButton::clicked, this, [this, i] { ChooseIndexKey(i); });
    }

    COMADD = new SSCommand(QStringLiteral("ADD"), this);
    setControlName(COMADD, QStringLiteral("COMADD"));
    setGeometryTwips(COMADD, 30, 4155, 510, 285);
    connect(COMADD, &QAbstractButton::clicked, this, [this] { AddCommand(); });

    COMDEL = new SSCommand(QStringLiteral("DEL"), this);
    setControlName(COMDEL, QStringLiteral("COMDEL"));
    setGeometryTwips(COMDEL, 30, 4440, 510, 285);
    connect(COMDEL, &QAbstractButton::clicked, this, [this] { DeleteCommand(); });

    CMDPRINT = new SSCommand(QStringLiteral("PRINT"), this);
    setControlName(CMDPRINT, QStringLiteral("CMDPRINT"));
    setGeometryTwips(CMDPRINT, 15, 4950, 840, 285);
    connect(CMDPRINT, &QAbstractButton::clicked, this, [this] { PrintCommand(); });

    SEARCHADRS = new SSCommand(this);
    setControlName(SEARCHADRS, QStringLiteral("SEARCHADRS"));
    SEARCHADRS->setAccessibleName(QStringLiteral("SEARCH"));
    SEARCHADRS->setToolTip(QStringLiteral("検索"));
    SEARCHADRS->setPicture(ProgramPicture(QStringLiteral("search.png")));
    setGeometryTwips(SEARCHADRS, 870, 4950, 795, 285);
    connect(SEARCHADRS, &QAbstractButton::clicked, this, [this] { emit searchRequested(); });

    GroupPanel = new SSPanel(this);
    setControlName(GroupPanel, QStringLiteral("Panel3D1"));
    setGeometryTwips(GroupPanel, 1740, 4950, 1755, 285);
    for (int k = 0; k < kAddressGroupCount; ++k) {
        auto *circle = new ShapeControl(ShapeControl::Shape::Circle, GroupPanel);
        Shape1[std::size_t(k)] = circle;
        setControlName(circle, arrayName(QStringLiteral("Shape1"), k));
        setGeometryTwips(circle, 72 + 180 * k, 96, 96, 96);
        circle->setBorderColor(kGroupBorder);
        // The circle only shows the state of its group. The larger target above it takes the
        // clicks, the tool tip and the keyboard focus.
        circle->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *target = new ImageControl(GroupPanel);
        Image21[std::size_t(k)] = target;
        setControlName(target, arrayName(QStringLiteral("Image21"), k));
        target->setToolTip(QStringLiteral("GROUP%1").arg(k + 1));
        target->setCursor(Qt::PointingHandCursor);
        setGeometryTwips(target, kTargetLefts[k], 36, 192, 216);
        connect(target, &ImageControl::clicked, this, [this, k] { leftClickCircle(k); });
        target->setFocusPolicy(Qt::TabFocus);
        ShowFocusMark(target);
        connect(target, &ImageControl::mouseReleased, this,
                [this, target](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint &pos) {
                    // A right button released outside the target does nothing, so the user can
                    // still back out after pressing it.
                    if (button == Qt::RightButton && target->rect().contains(pos))
                        rightClickCircle();
                });
    }
    Label1 = new SSPanel(QStringLiteral("GROUP"), GroupPanel);
    setControlName(Label1, QStringLiteral("Label1"));
    Label1->setOuterBevel(Bevel::None);
    Label1->setTransparent(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setFont(DesignFont(QStringLiteral("Small Fonts"), 6.75));
    Label1->setCursor(Qt::PointingHandCursor);
    setGeometryTwips(Label1, 1215, 30, 510, 225);
    connect(Label1, &SSPanel::clicked, this, [this] { GroupCommand(); });

    PANELGROUP = new SSPanel(this);
    setControlName(PANELGROUP, QStringLiteral("PANELGROUP"));
    setGeometryTwips(PANELGROUP, 1755, 3345, 1050, 1590);
    for (int k = 0; k < kAddressGroupCount; ++k) {
        auto *b = new SSCommand(PANELGROUP);
        Command3D5[std::size_t(k)] = b;
        setControlName(b, arrayName(QStringLiteral("Command3D5"), k));
        setGeometryTwips(b, 30, kPopupTops[k], 990, 255);
        connect(b, &QAbstractButton::clicked, this, [this, k] { chooseGroupAlone(k); });
    }
    PANELGROUP->hide();
}

AddressEditor *AddressPanel::editor() const
{
    return m_main->panel<AddressEditor>(u"Paneladrsedit");
}

AddressEditor *AddressPanel::existingEditor() const
{
    return m_main->existingPanel<AddressEditor>(u"Paneladrsedit");
}

QWidget *AddressPanel::List1Widget() const
{
    return List1;
}

// The font is set only when it differs, which spares the list a new layout each time it is
// rebuilt. An empty FONT or a size of 0 or less falls back to the built-in family and 10 points.
void AddressPanel::applyListFont()
{
    const Settings &s = m_main->settings();
    const QString family = s.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : s.FONT;
    const double size = s.FSIZE1 > 0 ? s.FSIZE1 : 10;
    const QFont f = DesignFont(family, size);
    if (List1->font() != f)
        List1->setFont(f);
}

// Passing -1 matches no key and so leaves all of them narrow and black. With SIZE at 100 a normal
// key is 500 wide and ends at 36 + 500 = 536, short of the list at 555; the chosen one ends at 636
// and reaches 81 under it. Font, width and colour are each compared first, so an unchanged key is
// not touched.
void AddressPanel::setKeyLook(int chosen)
{
    const Settings &s = m_main->settings();
    const double scale = s.SIZE / 100.0;
    const QFont f
        = DesignFont(s.FONT.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : s.FONT, s.FSIZE1 > 0 ? s.FSIZE1 : 10);
    for (int i = 0; i < kIndexKeyCount; ++i) {
        SSCommand *key = KEY[std::size_t(i)];
        if (key->font() != f)
            key->setFont(f);
        const double width = (i == chosen ? 600 : 500) * scale;
        if (widthTwips(key) != width)
            setWidthTwips(key, width);
        const QColor text = i == chosen ? kChosenKeyText : QColor(Qt::black);
        if (key->foreColor() != text)
            key->setForeColor(text);
        // The chosen key is drawn wider, but the list stays on top of
        // it: the key never covers the first pixels of the names.
        if (i == chosen)
            key->stackUnder(List1);
    }
}

// Settings may have changed since the panel was last shown, so captions, number kind and filter
// are all read again. The editor is prepared only if it already exists; showing the panel does not
// build it.
void AddressPanel::ShowAddressPanel()
{
    show();
    const Settings &s = m_main->settings();
    setKeyLook(-1);
    for (int i = 0; i < kIndexKeyCount; ++i)
        KEY[std::size_t(i)]->setCaption(IndexKeyCaption(i, s.ADRSKEY));
    showTelKind();
    m_groupFilter = GroupFlagsFromText(s.GROUP);
    redrawGroups();
    if (AddressEditor *ed = existingEditor())
        ed->PrepareFromSettings();
    ClearList();
    IND->setCaption(QString());
    NO->setCaption(QString());
}

void AddressPanel::ClearList()
{
    m_rowBeforeKey = -2;
    List1->clear();
}

// The key has to be stored before the list is built, because BuildAddressList takes it from the
// main window and not as an argument. A number outside the range returns before anything changes.
void AddressPanel::ChooseIndexKey(int key)
{
    if (key < 0 || key >= kIndexKeyCount)
        return;
    m_main->setCurrentIndexKey(key);
    setKeyLook(key);
    BuildAddressList();
    // With the editor shown, opening the first line puts the focus in the
    // editor (whatever the user answers about an unsaved entry): the list
    // does not take it in between, which would repaint both twice.
    AddressEditor *ed = existingEditor();
    // All three conditions are needed: with an empty list no entry will be opened, so the list
    // takes the focus even while the editor is visible.
    const bool editorTakesFocus = List1->count() > 0 && ed && ed->isVisible();
    if (!editorTakesFocus)
        List1->setFocus();
    if (List1->count() > 0)
        SelectLine(0);
}

// The search bar is hidden first, since the list is about to show an index key again instead of
// search results. The caller must have stored the key and the filter beforehand; both are only
// read here.
void AddressPanel::BuildAddressList()
{
    applyListFont();
    if (QWidget *search = m_main->existingPanelWidget(u"PANELSEARCH"))
        search->hide();
    const int key = m_main->CurrentIndexKey();
    const Settings &s = m_main->settings();
    const QString dir = s.dataDirectory.isEmpty() ? DataDirectory(s) : s.dataDirectory;
    // Reset before the new list goes in, so that a row change caused by loading it does not open
    // an entry.
    m_rowBeforeKey = -2;
    const AddressList list = AddressList::load(AddressStore(dir), key, m_groupFilter);
    List1->setList(list);
    NO->setCaption(QString::number(list.size()));
    IND->setCaption(IndexKeyIndicator(key));

    AddressEditor *ed = existingEditor();
    if (key == kIndexKeyAll) {
        // The place is looked up again only for an entry being edited in REP mode. If its record
        // now stands at row 7, row 7 is selected. If the filter has dropped it, the saved position
        // is tried, and the range check covers a list that has become shorter than that.
        if (ed && ed->EditMode() == QLatin1String("REP") && !list.isEmpty()) {
            // The entry the editor shows, where it now stands; else the
            // position it had when it was opened.
            int pos = list.indexOfRecord(ed->CurrentRecordNumber());
            if (pos < 0)
                pos = ed->SavedListPosition();
            if (pos >= 0 && pos < list.size())
                SelectLine(pos);
        }
    } else {
        List1->setFocus();
    }
}

QStringList AddressPanel::ListLines() const
{
    return List1->lines();
}

QStringList AddressPanel::SelectedLines() const
{
    QStringList lines;
    for (int row : List1->selectedRows())
        lines.append(List1->line(row));
    return lines;
}

// The current line need not be selected when several lines can be. With rows 2 and 5 selected, a
// Ctrl+click that deselects 5 leaves it current, and the result is 2.
int AddressPanel::SelectedLineIndex() const
{
    const int current = List1->currentRow();
    if (current >= 0 && List1->isRowSelected(current))
        return current;
    const QList<int> rows = List1->selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QString AddressPanel::SelectedLine() const
{
    const int i = SelectedLineIndex();
    return i >= 0 ? List1->line(i) : QString();
}

// Empty in two cases: no line is selected, or the selected line yields no record number. Callers
// have to handle both alike.
std::optional<int> AddressPanel::SelectedRecordNumber() const
{
    const int i = SelectedLineIndex();
    if (i < 0)
        return std::nullopt;
    return List1->recordNumber(i);
}

// Nothing is selected or opened here; a caller that wants the first result opened calls
// SelectLine(0) afterwards.
void AddressPanel::ShowListLines(const QStringList &lines)
{
    applyListFont();
    m_rowBeforeKey = -2;
    List1->setLines(lines);
    NO->setCaption(QString::number(lines.size()));
}

// The mark is reset so that the row change sent by setCurrentRow is ignored, and lineClicked is
// then called directly. Without the reset, a pending key move could open the same entry twice. An
// index out of range clears the selection and leaves the editor as it is.
void AddressPanel::SelectLine(int i)
{
    if (i < 0 || i >= List1->count()) {
        List1->clearSelection();
        return;
    }
    m_rowBeforeKey = -2;
    List1->setCurrentRow(i);
    List1->scrollTo(List1->listModel()->index(i));
    lineClicked(i);
}

// Mouse clicks, cursor keys and SelectLine all end here. A hidden or unbuilt editor is left alone,
// so browsing the list never brings it up; OpenSelectedEntry is the way to do that.
void AddressPanel::lineClicked(int row)
{
    m_main->setCtrlHeld(false);
    AddressEditor *ed = existingEditor();
    if (ed && ed->isVisible() && row >= 0 && row < List1->count())
        ed->OpenEntry(List1->line(row), row);
}

// The selection is tested first, so the editor is not built when there is no entry to open. Unlike
// lineClicked, this goes ahead while the editor is hidden.
void AddressPanel::OpenSelectedEntry()
{
    const int i = SelectedLineIndex();
    if (i < 0 || !editor())
        return;
    editor()->OpenEntry(List1->line(i), i);
}

void AddressPanel::AddCommand()
{
    if (editor())
        editor()->NewEntry();
}

void AddressPanel::DeleteCommand()
{
    if (editor())
        editor()->DeleteEntry();
}

void AddressPanel::PrintCommand()
{
    PrintSelectedEntries();
    emit printRequested();
}

void AddressPanel::PrintSelectedEntries()
{
    const Settings &s = m_main->settings();
    const QString dir = s.dataDirectory.isEmpty() ? DataDirectory(s) : s.dataDirectory;
    const QStringList lines = SelectedLines();
    // The print program reads the file after it starts: it must be
    // complete first. A failed write is no reason to start it.
    QString error;
    // The write is attempted before the selection is checked, and its result is looked at only
    // afterwards. With nothing selected the user therefore sees just the request to select, even
    // if the write failed as well.
    const bool written = WritePrintList(dir, lines, &error);
    if (lines.isEmpty()) {
        MessageBox::show(m_main, QStringLiteral("印刷データを選択してください"), QStringLiteral("KIVORA"),
                         MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    if (!written) {
        MessageBox::show(m_main, QStringLiteral("印刷データを書き込めませんでした。\n") + error,
                         QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    StartProgram(QStringLiteral("PRINT.EXE"), {}, ProgramSearch::OursOnly);
}

// The captions are filled in at each opening, so renamed groups show up without rebuilding the
// panel. The popup lies over the lower part of the list, hence the raise. Choosing a group does
// not close it; another call here does.
void AddressPanel::GroupCommand()
{
    if (PANELGROUP->isVisible()) {
        PANELGROUP->hide();
        return;
    }
    const Settings &s = m_main->settings();
    for (int k = 0; k < kAddressGroupCount; ++k)
        Command3D5[std::size_t(k)]->setCaption(s.GROUPNAME[std::size_t(k)]);
    redrawGroups();
    PANELGROUP->raise();
    PANELGROUP->show();
}

// Bit k of the filter stands for group k, counted from 0: a filter of 5 marks the first and third
// circles and popup buttons.
void AddressPanel::redrawGroups()
{
    for (int k = 0; k < kAddressGroupCount; ++k) {
        const bool on = m_groupFilter & (1u << k);
        Shape1[std::size_t(k)]->setFillColor(on ? kGroupOn : QColor(Qt::white));
        Command3D5[std::size_t(k)]->setForeColor(on ? kGroupOnText : kGroupOffText);
    }
}

// Bits beyond the known groups are dropped first. The filter must be in place before
// ChooseIndexKey, which rebuilds the list with it and selects the first line again. If the current
// key is out of range, only the marks and the setting change.
void AddressPanel::SetGroupFilter(unsigned flags)
{
    m_groupFilter = flags & kAllGroups;
    m_main->settings().GROUP = GroupFlagsText(m_groupFilter);
    redrawGroups();
    ChooseIndexKey(m_main->CurrentIndexKey());
}

// Flips one group and keeps the others: with filter 5, a click on circle 1 gives 7, and a second
// click gives 5 again.
void AddressPanel::leftClickCircle(int k)
{
    SetGroupFilter(m_groupFilter ^ (1u << k));
}

// Alternates between all groups and none, whichever circle is clicked. The turn is remembered on
// its own and not worked out from the filter, so left clicks in between do not alter what comes
// next.
void AddressPanel::rightClickCircle()
{
    const bool allOn = m_rightClickAllOn;
    m_rightClickAllOn = !m_rightClickAllOn;
    SetGroupFilter(allOn ? kAllGroups : 0u);
}

// Replaces the whole filter instead of flipping a bit: k = 2 gives 4, whatever was on before.
void AddressPanel::chooseGroupAlone(int k)
{
    SetGroupFilter(1u << k);
}

QString AddressPanel::TelKind() const
{
    return m_main->settings().TEL;
}

// An unknown TEL value leaves the caption and picture as they were, so telKindPicture's fallback
// is reached here only for HOME.
void AddressPanel::showTelKind()
{
    const QString tel = m_main->settings().TEL;
    if (tel == QLatin1String("HOME") || tel == QLatin1String("OFFICE") || tel == QLatin1String("HANDY")) {
        TELKIND->setCaption(tel);
        Image19->setPicture(ProgramPicture(telKindPicture(tel)));
    }
}

// The setting is changed first, because showTelKind reads it back from there. The signal goes out
// last, when the panel and a visible editor already show the new kind.
void AddressPanel::StepTelKind()
{
    Settings &s = m_main->settings();
    s.TEL = nextTelKind(s.TEL);
    showTelKind();
    AddressEditor *ed = editor();
    if (ed && ed->isVisible())
        ed->ColourTelLabels(s.TEL);
    emit telKindChanged(s.TEL);
}

// Returning true keeps an event from the list; returning false lets the list handle it as usual.
// Cursor keys are therefore only noted here, and the list then moves its current row, which brings
// up currentRowChanged.
bool AddressPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == List1 && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Keys on the numeric pad carry a modifier of their own. Removing it lets the pad's Enter
        // and arrows work like the main ones, while Shift or Ctrl combinations still pass on to
        // the list.
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (ke->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                emit dialRequested();
                return true;
            case Qt::Key_Left:
                KEY[kIndexKeyAll]->setFocus();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // Only the old row is known at this point. The currentRowChanged handler compares
                // it with the new one, so a key that moves nowhere, such as Up on the first line,
                // opens nothing.
                m_rowBeforeKey = List1->currentRow();
                return false;
            default:
                break;
            }
        }
        return false;
    }
    if (watched == List1 && event->type() == QEvent::KeyRelease) {
        // Ends the key move even if the row did not change; otherwise the mark would linger and a
        // later change from another cause would count as a key move.
        m_rowBeforeKey = -2;
        return false;
    }
    if (watched == List1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton) {
            if (List1->count() > 0)
                emit dialRequested();
            return true; // the right button never changes the selection
        }
    }
    return SSPanel::eventFilter(watched, event);
}

} // namespace kv
