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

// Replaces LIST.TMP with lines: the old file (or whatever stands under that
// name, a link included) is removed first, so it holds only this
// selection, and the new one is written whole before it appears. An empty
// list leaves an empty file. False, with an error text, when writing fails.
bool WritePrintList(const QString &dataDirectory, const QStringList &lines, QString *error = nullptr);

// The record numbers of LIST.TMP's lines, in file order. Lines without a
// number at character 41 (short lines, text there) are skipped; a missing
// file gives none.
QList<int> ReadPrintList(const QString &dataDirectory);

} // namespace kv
