#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kv {

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = p[i];
        if (c == '\n' || c == '\r') {
            lines.append(QByteArray(p + start, i - start));
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(QByteArray(p + start, n - start));
    return lines;
}

QByteArray joinLinesCrLf(const QList<QByteArray> &lines)
{
    qsizetype total = 0;
    for (const QByteArray &l : lines)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (const QByteArray &l : lines) {
        out.append(l);
        out.append("\r\n", 2);
    }
    return out;
}

bool writeFileAtomic(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.write(data) != data.size() || f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error)
{
    return writeFileViaScratch(path, scratchPath, data, error, {});
}

bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error, const std::function<bool(QString *error)> &beforeReplace)
{
    QFile tmp(scratchPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = tmp.errorString();
        return false;
    }
    const bool written = tmp.write(data) == data.size() && tmp.flush()
                         && ::fsync(tmp.handle()) == 0;
    if (!written) {
        if (error)
            *error = tmp.errorString();
        tmp.close();
        tmp.remove();
        return false;
    }
    tmp.close();
    if (beforeReplace) {
        QString why;
        if (!beforeReplace(&why)) {
            if (error)
                *error = why;
            QFile::remove(scratchPath);
            return false;
        }
    }
    // rename() replaces the target in one step: there is no moment without
    // a complete file under the target's name.
    if (std::rename(QFile::encodeName(scratchPath).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(scratchPath);
        return false;
    }
    return true;
}

} // namespace kv
