/*
 * Passes a selection of address-list lines through one CP932 file: writing replaces the file, and
 * reading reduces each line to its record number.
 */
#include "common/printlist.h"

#include "common/addresslist.h"
#include "common/directories.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>

namespace kv {

bool WritePrintList(const QString &dataDirectory, const QStringList &lines, QString *error)
{
    const QString path = resolveFileName(dataDirectory, kPrintListFileName);
    // The resolved name may differ in letter case from the one written below, so removing it first
    // leaves no second list behind. A failed write therefore leaves no old list to fall back on.
    QFile::remove(path);
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += toCp932(line);
        bytes += "\r\n";
    }
    return writeFileAtomic(joinPath(dataDirectory, kPrintListFileName), bytes, error);
}

QList<int> ReadPrintList(const QString &dataDirectory)
{
    QList<int> out;
    const auto bytes = readWholeFile(resolveFileName(dataDirectory, kPrintListFileName));
    if (!bytes)
        return out;
    for (const QByteArray &line : splitLines(*bytes)) {
        if (const auto n = RecordNumberOfLine(fromCp932(line)))
            out << *n;
    }
    return out;
}

} // namespace kv
