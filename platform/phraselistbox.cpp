#include "platform/phraselistbox.h"

#include "common/phraselist.h"
#include "common/textcodec.h"
#include "platform/messagebox.h"
#include "platform/recordtextedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kv {

namespace {

// A list box row is one line, as on the desktop the program was designed
// on. The row shows the start of its phrase only: a phrase of a megabyte
// (a pasted document, a file that is no phrase list) would otherwise be
// laid out whole for every paint and size query. The item keeps the whole
// phrase; only what is drawn is cut.
class PhraseRowDelegate : public QStyledItemDelegate
{
public:
    static constexpr qsizetype kShownCharacters = 256;
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        QString &text = option->text;
        qsizetype end = std::min(text.size(), kShownCharacters);
        for (qsizetype i = 0; i < end; ++i) {
            if (text[i] == u'\r' || text[i] == u'\n' || text[i] == QChar::LineSeparator) {
                end = i;
                break;
            }
        }
        if (end < text.size())
            text = text.left(end) + QChar(0x2026);
    }
};

} // namespace

PhraseListBox::PhraseListBox(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row has the height of one line, so the view need not measure
    // each of thousands of phrases to lay them out.
    setUniformItemSizes(true);
    setItemDelegate(new PhraseRowDelegate(this));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void PhraseListBox::loadFrom(const QString &programDir)
{
    clear();
    addItems(LoadPhraseList(programDir));
}

bool PhraseListBox::saveTo(const QString &programDir, QString *error) const
{
    return savePhrases(programDir, phrases(), error);
}

bool PhraseListBox::savePhrases(const QString &programDir, QStringList phrases, QString *error)
{
    for (QString &item : phrases)
        item = recordLineEnds(item);
    if (SavePhraseList(programDir, phrases))
        return true;
    if (error)
        *error = QStringLiteral("LIST.DAT を書き込めません (%1)").arg(QDir::toNativeSeparators(programDir));
    return false;
}

int PhraseListBox::addPhrase(const QString &phrase)
{
    // The first row that sorts after the phrase: equal phrases keep the
    // order in which they came.
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (ComparePhrases(item(mid)->text(), phrase) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    insertItem(lo, phrase);
    return lo;
}

QStringList PhraseListBox::phrases() const
{
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out.append(item(i)->text());
    return out;
}

bool PhraseListBox::hasSelectedPhrase() const
{
    const QListWidgetItem *it = currentItem();
    return it && it->isSelected();
}

QString PhraseListBox::selectedPhrase() const
{
    return hasSelectedPhrase() ? currentItem()->text() : QString();
}

void PhraseListBox::pasteFromClipboard()
{
    QString text = boxLineEnds(QApplication::clipboard()->text());
    if (text.isEmpty())
        return;
    // The list reaches LIST.DAT only at exit, where nobody can be asked:
    // what the file cannot hold is named now, and a phrase taken anyway
    // shows the "?" it will be stored with.
    if (!findUnencodable(text).isEmpty()) {
        if (!confirmUnencodable(window(), text, window()->windowTitle()))
            return;
        text = fromCp932(toCp932(text));
    }
    setCurrentRow(addPhrase(text));
}

void PhraseListBox::deleteSelectedPhrase()
{
    if (!hasSelectedPhrase())
        return;
    delete takeItem(row(currentItem()));
}

} // namespace kv
