#pragma once
// LIST.TMP in the data directory: the address-list lines chosen for
// printing, handed from kivora to the print program. CP932, one line per
// entry, each ended by CR LF; the entry's record number in KVADR.DAT
// stands at character 41 and on.

#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

inline constexpr QLatin1StringView kPrintListFileName{"LIST.TMP"};

// Replaces LIST.TMP with lines: the new file is written whole under a
// temporary name and renamed over whatever stands under that name (a link
// included, which is replaced, never followed), so it holds only this
// selection and appears complete. An empty
// list leaves an empty file. False, with an error text, when writing fails.
bool WritePrintList(const QString &dataDirectory, const QStringList &lines, QString *error = nullptr);

// The record numbers of LIST.TMP's lines, in file order. Lines without a
// number at character 41 (short lines, text there) are skipped; a missing
// file gives none. A link under the name, a file that cannot be read or
// one over kTextFileLimit give none too, with the reason in error.
QList<int> ReadPrintList(const QString &dataDirectory, QString *error = nullptr);

} // namespace kv
