#pragma once
// A fixture text as the programs store it: CP932 bytes with CR LF, from a
// string written with "\n".

#include "common/textcodec.h"

#include <QByteArray>
#include <QString>

namespace kv::test {

inline QByteArray crlf(const QString &text)
{
    QByteArray b = toCp932(text);
    b.replace("\n", "\r\n");
    return b;
}

} // namespace kv::test
