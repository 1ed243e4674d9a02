#include "common/printlist.h"

#include "common/addresslist.h"
#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/textcodec.h"
#include "common/textfile.h"

namespace kv {

bool WritePrintList(const QString &dataDirectory, const QStringList &lines, QString *error)
{
    // Whatever stands under the name (a link included, which someone with
    // a hand in a shared data folder may put there at any moment) is
    // replaced by the complete new file, never written through.
    const QString path = resolveFileName(dataDirectory, kPrintListFileName);
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += toCp932(line);
        bytes += "\r\n";
    }
    return writeFileReplacingLink(path, bytes, error);
}

QList<int> ReadPrintList(const QString &dataDirectory, QString *error)
{
    QList<int> out;
    // Never through a link: kivora writes a file of its own here.
    const FileRead read = readFile(resolveFileName(dataDirectory, kPrintListFileName), kTextFileLimit, false);
    if (!read.ok()) {
        if (!read.usable())
            setError(error, read.error);
        return out;
    }
    for (const QByteArray &line : splitLines(read.data)) {
        if (const auto n = RecordNumberOfLine(fromCp932(line)))
            out << *n;
    }
    return out;
}

} // namespace kv
