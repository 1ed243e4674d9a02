#pragma once
// What every fuzz target shares: a failed invariant is a finding (it aborts,
// so that libFuzzer keeps the input), and readers of files get a private
// folder to put the input in.

#include "common/textcodec.h"
#include "common/textfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kv::fuzz {

[[noreturn]] inline void fail(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// The input as bytes (a deep copy: the fuzzer's buffer must not be kept).
inline QByteArray input(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// One folder for the whole run, removed when the process ends normally;
// each input empties it first, so that no input sees the files of the one
// before it.
inline QString folder()
{
    // A file system in memory where there is one: the writers fsync every
    // file, which on a disk would cost the fuzzer most of its speed.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/kv-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kv-fuzz-XXXXXX"));
    if (!dir.isValid())
        fail(__FILE__, __LINE__, "no temporary folder");
    QDir d(dir.path());
    const QStringList names = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFileInfo fi(d.filePath(name));
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.filePath()).removeRecursively();
        else
            d.remove(name);
    }
    return dir.path();
}

inline void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail(__FILE__, __LINE__, "cannot write the input file");
}

inline QByteArray get(const QString &path)
{
    return readWholeFile(path).value_or(QByteArray("<missing>"));
}

} // namespace kv::fuzz

#define KV_CHECK(cond)                                                                                                 \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::kv::fuzz::fail(__FILE__, __LINE__, #cond);                                                               \
    } while (0)
