#pragma once
// LIST.DAT: the stock phrases that kivora and mesira share in the program
// directory, one phrase a line, CP932 with CR LF.

#include <QString>
#include <QStringList>

namespace kv {

// The phrases of list.dat (file name matched without regard to letter
// case), one per line, sorted by ComparePhrases. A missing, unreadable or
// empty file gives an empty list.
QStringList LoadPhraseList(const QString &programDir);

// Writes the items, in the order given, each followed by CR LF, to
// LIST.DAT (an existing list.dat of any letter case is the file replaced).
// An empty list writes an empty file. The file is replaced whole; false when
// it cannot be written, the old file then stays as it was. An item holding
// a line break is written as it is and so comes back as two phrases.
bool SavePhraseList(const QString &programDir, const QStringList &items);

// The order of the phrase list: < 0, 0 or > 0 as a sorts before, with or
// after b. See phraselist.cpp for the collation.
int ComparePhrases(const QString &a, const QString &b);

// Sorts phrases by ComparePhrases.
void SortPhrases(QStringList &phrases);

} // namespace kv
