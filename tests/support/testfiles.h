#pragma once
// Reading and writing the files a test works on: its fixtures (the test's
// fixtures/ folder), and whole files as bytes.

#include "common/textfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace kv::test {

// A fixture file's bytes; a missing fixture ends the test at once.
inline QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    return readWholeFile(path).value_or(QByteArray("<missing>"));
}

} // namespace kv::test
