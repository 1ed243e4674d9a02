#pragma once
// List1 of the address panel: a list box of AddressListLines that shows an
// AddressList (its lines decoded only as they come into view) or lines
// given as text (the address search), with extended multiple selection.

#include "common/addresslist.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QStaticText>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>

namespace kv {

class AddressListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // False when the model shows that list already (nothing reset).
    bool setList(const AddressList &list);
    void setLines(const QStringList &lines);
    void clear();

    int count() const { return m_explicit ? int(m_lines.size()) : m_list.size(); }
    QString line(int row) const;
    // The record number at character 41 of the line.
    std::optional<int> recordNumber(int row) const;
    // The row of record r, or -1.
    int rowOfRecord(int recordNumber) const;

    // A list has one column and no children: an index is made without
    // asking the row count again (the view asks for one of every row on
    // each layout).
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    AddressList m_list;
    QStringList m_lines;
    bool m_explicit = false;
};

// Draws a line as the style draws an item's text, from the glyphs laid out
// when the line was last shown: a list shown again (another index key and
// back, a scroll back) draws its lines without laying out their text anew.
// Anything but a plain left-to-right line of text is left to the style.
class AddressLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static constexpr qsizetype kCacheLines = 512;
    const QStaticText &laidOut(const QString &text, const QFont &font) const;

    mutable QHash<QString, QStaticText> m_lines;
    mutable QFont m_font;
};

class AddressListBox : public QListView
{
    Q_OBJECT
public:
    explicit AddressListBox(QWidget *parent = nullptr);

    AddressListModel *listModel() const { return m_model; }
    // Shows the list with nothing selected, as a new list stands; a list
    // equal to the one shown keeps its layout and scroll position and
    // only loses its selection (no reset, no repaint of unchanged lines).
    void setList(const AddressList &list);
    void setLines(const QStringList &lines);
    void clear();

    int count() const { return m_model->count(); }
    QString line(int row) const { return m_model->line(row); }
    QStringList lines() const;
    std::optional<int> recordNumber(int row) const { return m_model->recordNumber(row); }
    int rowOfRecord(int recordNumber) const { return m_model->rowOfRecord(recordNumber); }

    int currentRow() const;
    // Makes row the current line and the only selected one.
    void setCurrentRow(int row);
    bool isRowSelected(int row) const;
    // The selected rows, in list order.
    QList<int> selectedRows() const;
    // Where row is drawn, in viewport coordinates.
    QRect rowRect(int row) const;

signals:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void currentRowChanged(int row);

private:
    AddressListModel *m_model;
};

} // namespace kv
