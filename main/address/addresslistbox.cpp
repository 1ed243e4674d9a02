/*
 * Shows address lines in a list view and translates between view rows and record numbers. The
 * model holds either an AddressList or plain lines handed in by the caller, and one flag decides
 * which of the two answers every question about a row. The view changes the content through the
 * model, whose resets drop the selection and the current row. Painting goes through a delegate
 * that draws simple text items itself from a cache of laid-out lines and leaves the rest to Qt.
 */
#include "main/address/addresslistbox.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kv {

bool AddressListModel::setList(const AddressList &list)
{
    // An equal list skips the reset and returns false, which the box uses to clear the selection
    // itself. Explicit lines on show force a reset. After clear(), a default AddressList counts as
    // no change.
    if (!m_explicit && list == m_list)
        return false;
    beginResetModel();
    m_list = list;
    m_lines.clear();
    m_explicit = false;
    endResetModel();
    return true;
}

// Resets even when the lines are the same as before. The old list is dropped so that only one
// source holds content.
void AddressListModel::setLines(const QStringList &lines)
{
    beginResetModel();
    m_list = AddressList();
    m_lines = lines;
    m_explicit = true;
    endResetModel();
}

void AddressListModel::clear()
{
    beginResetModel();
    m_list = AddressList();
    m_lines.clear();
    m_explicit = false;
    endResetModel();
}

QString AddressListModel::line(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    return m_explicit ? m_lines.at(row) : m_list.line(row);
}

// In explicit mode the number is read back out of the line's text, so it depends on the line's
// layout.
std::optional<int> AddressListModel::recordNumber(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    if (!m_explicit)
        return m_list.recordNumber(row);
    return RecordNumberOfLine(m_lines.at(row));
}

// Explicit lines are searched from the top and the first match wins; -1 means no line carries the
// number.
int AddressListModel::rowOfRecord(int recordNumber) const
{
    if (!m_explicit)
        return m_list.indexOfRecord(recordNumber);
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (RecordNumberOfLine(m_lines.at(i)) == recordNumber)
            return i;
    }
    return -1;
}

QModelIndex AddressListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || row >= count() || column != 0 || parent.isValid())
        return QModelIndex();
    return createIndex(row, column);
}

int AddressListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AddressListModel::data(const QModelIndex &index, int role) const
{
    // Other roles get no value, so items carry neither icon nor check box and can take the
    // delegate's short path.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    return line(index.row());
}

// The cache is keyed by text alone, so it holds for one font and is emptied when the font changes.
// The returned reference points into the cache and must be used before the next call, which may
// clear it.
const QStaticText &AddressLineDelegate::laidOut(const QString &text, const QFont &font) const
{
    if (font != m_font || font.resolveMask() != m_font.resolveMask()) {
        m_lines.clear();
        m_font = font;
    }
    auto it = m_lines.find(text);
    if (it != m_lines.end())
        return *it;
    if (m_lines.size() >= kCacheLines)
        m_lines.clear(); // a screenful is a few dozen lines: start again
    QStaticText line(text);
    // Without this, text that looks like markup would be laid out as rich text.
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    line.prepare(QTransform(), font);
    return *m_lines.insert(text, line);
}

void AddressLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    constexpr auto plainFeatures = QStyleOptionViewItem::HasDisplay;
    // Alternate only affects the background, so it is masked out: HasDisplay with Alternate is
    // plain, HasDisplay with a check indicator is not.
    const bool plain
        = opt.direction == Qt::LeftToRight
          && (opt.features & ~QStyleOptionViewItem::ViewItemFeatures(QStyleOptionViewItem::Alternate)) == plainFeatures
          && opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter) && !(opt.state & QStyle::State_Editing)
          && !opt.text.contains(QLatin1Char('\n'));
    if (!plain) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // What the style does for an item of text alone (no check box, no
    // picture), without the layouts of its text that the style makes to
    // measure it: the background, the text in the item's rectangle less
    // the focus frame's margin, vertically centred, and the focus frame
    // around the item.
    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
        cg = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
    // With a style metric of 2 the margin is 3, so an item 300 wide leaves 294 for its text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect inner = opt.rect.adjusted(margin, 0, -margin, 0);
    const QStaticText &line = laidOut(opt.text, opt.font);
    const QRect at = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter,
                                         QSize(inner.width(), line.size().toSize().height()), inner);
    // Must be the font the line was prepared with, or drawStaticText lays the text out again.
    painter->setFont(opt.font);
    painter->drawStaticText(at.topLeft(), line);
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the part common to all options, such as state, direction and palette.
        focus.QStyleOption::operator=(opt);
        focus.rect = opt.rect;
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(cg, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

// The model and the delegate are children of the box, which frees them; setItemDelegate takes no
// ownership.
AddressListBox::AddressListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new AddressListModel(this))
{
    setModel(m_model);
    setItemDelegate(new AddressLineDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no horizontal scroll bar either, a line that is too long is cut at the edge without an
    // ellipsis.
    setTextElideMode(Qt::ElideNone);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) { emit rowClicked(i.row()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &i) { emit rowDoubleClicked(i.row()); });
    // Must follow setModel, which installs the selection model connected here.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &now, const QModelIndex &) {
                emit currentRowChanged(now.isValid() ? now.row() : -1);
            });
}

void AddressListBox::setList(const AddressList &list)
{
    // A reset would have dropped the selection; when the model skipped it, this gives the same
    // result.
    if (!m_model->setList(list))
        selectionModel()->clear();
}

void AddressListBox::setLines(const QStringList &lines)
{
    m_model->setLines(lines);
}

void AddressListBox::clear()
{
    m_model->clear();
}

QStringList AddressListBox::lines() const
{
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out.append(line(i));
    return out;
}

int AddressListBox::currentRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void AddressListBox::setCurrentRow(int row)
{
    const QModelIndex i = m_model->index(row);
    // A row out of range, -1 included, keeps the current row and selection as they are.
    if (!i.isValid())
        return;
    // Replaces a selection of several rows by this one.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
}

bool AddressListBox::isRowSelected(int row) const
{
    return selectionModel()->isRowSelected(row, QModelIndex());
}

QList<int> AddressListBox::selectedRows() const
{
    QList<int> rows;
    const QModelIndexList sel = selectionModel()->selectedRows();
    rows.reserve(sel.size());
    for (const QModelIndex &i : sel)
        rows.append(i.row());
    // The selection model gives rows in no promised order; picking 7 and then 2 returns 2, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// In viewport coordinates, and empty for a row out of range.
QRect AddressListBox::rowRect(int row) const
{
    return visualRect(m_model->index(row));
}

} // namespace kv
