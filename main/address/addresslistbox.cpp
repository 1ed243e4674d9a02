#include "main/address/addresslistbox.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace kv {

bool AddressListModel::setList(const AddressList &list)
{
    if (!m_explicit && list == m_list)
        return false;
    beginResetModel();
    m_list = list;
    m_lines.clear();
    m_explicit = false;
    endResetModel();
    return true;
}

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

std::optional<int> AddressListModel::recordNumber(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    if (!m_explicit)
        return m_list.recordNumber(row);
    return RecordNumberOfLine(m_lines.at(row));
}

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

int AddressListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AddressListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    return line(index.row());
}

AddressListBox::AddressListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new AddressListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) { emit rowClicked(i.row()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &i) { emit rowDoubleClicked(i.row()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &now, const QModelIndex &) {
                emit currentRowChanged(now.isValid() ? now.row() : -1);
            });
}

void AddressListBox::setList(const AddressList &list)
{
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
    if (!i.isValid())
        return;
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
    std::sort(rows.begin(), rows.end());
    return rows;
}

QRect AddressListBox::rowRect(int row) const
{
    return visualRect(m_model->index(row));
}

} // namespace kv
