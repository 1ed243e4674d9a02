#pragma once
// The list of stock phrases (LIST.DAT) as both programs show it: a list box
// that keeps its items in the phrase order, loaded at start and written at
// exit, with the "PASTE" and "DELETE" actions of its panel.

#include <QListWidget>
#include <QStringList>

namespace kv {

class PhraseListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit PhraseListBox(QWidget *parent = nullptr);

    // Empties the list and fills it from list.dat in programDir.
    void loadFrom(const QString &programDir);
    // Writes every item in list order to LIST.DAT; a phrase of several lines
    // is written with CR LF inside, as every line of the file ends.
    // False, with the reason in error, when it cannot be written.
    bool saveTo(const QString &programDir, QString *error = nullptr) const;
    // The same for a list of phrases that no list box shows.
    static bool savePhrases(const QString &programDir, QStringList phrases, QString *error = nullptr);

    // Adds a phrase in its sorted place (after equal ones) and returns its row.
    int addPhrase(const QString &phrase);
    QStringList phrases() const;
    // The selected phrase; empty with none selected.
    QString selectedPhrase() const;
    bool hasSelectedPhrase() const;

    // "PASTE": the clipboard's text becomes a phrase in its sorted place and
    // is selected. An empty clipboard adds nothing. Characters CP932 cannot
    // hold are named first: going back adds nothing, going on adds the
    // phrase with "?" in their place.
    void pasteFromClipboard();
    // "DELETE": removes the selected phrase; nothing without a selection.
    void deleteSelectedPhrase();
};

} // namespace kv
