#pragma once
// POSTAL.DAT taken apart by its header, for tests that damage it on purpose:
// where its tables lie, and new checksums over a changed body (what a faulty
// build would write).

#include "common/postalcodes.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

namespace kv::test {

struct PostalLayout
{
    qint64 body = 0, chunk = 0, crc = 0, crcCount = 0, checkLine = -1;
    qint64 entry = 0, entries = 0, reverse = 0;
};

inline PostalLayout postalLayout(const QByteArray &file)
{
    PostalLayout l;
    const qsizetype end = file.indexOf("\n\n");
    qsizetype pos = 0;
    while (pos >= 0 && pos < end) {
        const qsizetype nl = file.indexOf('\n', pos);
        const QList<QByteArray> f = file.mid(pos, nl - pos).split(' ');
        const auto number = [&](int k) { return f.size() > k ? f[k].toLongLong() : 0; };
        if (f[0] == "body")
            l.body = number(1);
        else if (f[0] == "chunk")
            l.chunk = number(1);
        else if (f[0] == "check")
            l.checkLine = pos;
        else if (f[0] == "section" && f.size() == 4 && f[1] == "crc")
            l.crc = number(2), l.crcCount = number(3);
        else if (f[0] == "section" && f.size() == 4 && f[1] == "entry")
            l.entry = number(2), l.entries = number(3);
        else if (f[0] == "section" && f.size() == 4 && f[1] == "reverse")
            l.reverse = number(2);
        pos = nl < 0 ? -1 : nl + 1;
    }
    return l;
}

// New chunk checksums and header check over the file as it is; false (and
// nothing changed) when the header does not say where they go.
inline bool sealPostalTable(QByteArray &file)
{
    const PostalLayout l = postalLayout(file);
    const qint64 size = file.size();
    if (l.chunk <= 0 || l.checkLine < 0 || l.checkLine + 14 > size || l.crc < 0 || l.crcCount < 0
        || l.crc + 4 * l.crcCount > size || l.body < 0 || l.body > size
        || (size - l.body + l.chunk - 1) / l.chunk < l.crcCount)
        return false;
    auto *data = reinterpret_cast<uchar *>(file.data());
    for (qint64 c = 0; c < l.crcCount; ++c) {
        const qint64 from = l.body + c * l.chunk;
        const quint32 crc = PostalCodes::crc32(data + from, std::min(l.chunk, size - from));
        for (int k = 0; k < 4; ++k)
            data[l.crc + 4 * c + k] = uchar(crc >> (8 * k));
    }
    quint32 check = PostalCodes::crc32(data, l.checkLine);
    check = PostalCodes::crc32(data + l.crc, 4 * l.crcCount, check);
    const QByteArray line = QByteArray("check ") + QByteArray::number(check, 16).rightJustified(8, '0');
    file.replace(l.checkLine, line.size(), line);
    return true;
}

} // namespace kv::test
