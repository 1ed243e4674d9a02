#pragma once
// LIST.DAT: the stock phrases that kivora and mesira share in the program
// directory, one phrase a line, CP932 with CR LF.

#include <QString>
#include <QStringList>

namespace kv {

// The phrases of list.dat (file name matched without regard to letter
// case), one per line, sorted by ComparePhrases. A missing, unreadable or
// empty file gives an empty list; one that cannot be read or is over
// kSmallFileLimit also gives the reason in error, and is then never
// written over by SavePhraseList in this process.
QStringList LoadPhraseList(const QString &programDir, QString *error = nullptr);

// Writes the items, in the order given, each followed by CR LF, to
// LIST.DAT (an existing list.dat of any letter case is the file replaced).
// An empty list writes an empty file. The file is replaced whole; false when
// it cannot be written, the old file then stays as it was. An item holding
// a line break is written as it is and so comes back as two phrases.
// False, with the reason in error, also for a file that is there and
// cannot be read or was refused by LoadPhraseList.
bool SavePhraseList(const QString &programDir, const QStringList &items, QString *error = nullptr);

// The order of the phrase list: < 0, 0 or > 0 as a sorts before, with or
// after b. See phraselist.cpp for the collation.
int ComparePhrases(const QString &a, const QString &b);

// Sorts phrases by ComparePhrases.
void SortPhrases(QStringList &phrases);

} // namespace kv
