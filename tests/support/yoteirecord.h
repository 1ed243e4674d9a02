#pragma once
// Schedule and holiday files built byte for byte, for the tests of every
// program that reads them.

#include "common/textcodec.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace kv::test {

// One YOTEI.DAT record as stored, built byte for byte: year, month, day as
// signed 16-bit little-endian integers, then the text padded with spaces.
inline QByteArray yoteiRecord(int year, int month, int day, const QByteArray &text)
{
    QByteArray r(200, ' ');
    qToLittleEndian<qint16>(qint16(year), r.data());
    qToLittleEndian<qint16>(qint16(month), r.data() + 2);
    qToLittleEndian<qint16>(qint16(day), r.data() + 4);
    std::memcpy(r.data() + 6, text.constData(), size_t(std::min<qsizetype>(text.size(), 194)));
    return r;
}

// Bytes written in the test as they are stored (ASCII, or CP932 escapes).
inline QByteArray yoteiRecord(int year, int month, int day, const char *text)
{
    return yoteiRecord(year, month, day, QByteArray(text));
}

inline QByteArray yoteiRecord(int year, int month, int day, const QString &text)
{
    return yoteiRecord(year, month, day, toCp932(text));
}

// A holiday list in the shipped form (CP932, CR LF).
inline QByteArray holidayFile()
{
    return toCp932(QStringLiteral("0101元日\r\n0115成人の日\r\n0211建国記念の日\r\n0429みどりの日\r\n"
                                  "0503憲法記念日\r\n0504国民の休日\r\n0505こどもの日\r\n0720海の日\r\n"
                                  "0915敬老の日\r\n0923秋分の日\r\n1010体育の日\r\n1103文化の日\r\n"
                                  "1123勤労感謝の日\r\n1223天皇誕生日\r\n"));
}

} // namespace kv::test
