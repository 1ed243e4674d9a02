// LIST.TMP as any bytes: the print program reads a record number from
// every line that has one; written again from the numbers it read, the
// list reads the same.

#include "fuzzcheck.h"

#include "common/addresslist.h"
#include "common/printlist.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = fuzz::folder();
    const QByteArray file = fuzz::input(data, size);
    fuzz::put(dir + QStringLiteral("/LIST.TMP"), file);
    const QList<int> numbers = ReadPrintList(dir);
    KV_CHECK(numbers.size() <= splitLines(file).size());

    QStringList lines;
    for (const QByteArray &line : splitLines(file)) {
        if (RecordNumberOfLine(fromCp932(line)))
            lines << fromCp932(line);
    }
    KV_CHECK(WritePrintList(dir, lines));
    KV_CHECK(ReadPrintList(dir) == numbers);
    return 0;
}
