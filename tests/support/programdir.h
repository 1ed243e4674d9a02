#pragma once
// A throw-away program directory for tests: KV.INI and the other shipped
// files in a temporary folder that the programs are pointed at.

#include "common/directories.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kv::test {

class ProgramDir
{
public:
    // ini holds the KV.INI bytes; an empty array writes no KV.INI at all.
    explicit ProgramDir(const QByteArray &ini = QByteArray())
    {
        if (!ini.isNull())
            write(QStringLiteral("KV.INI"), ini);
        setProgramDirectory(m_dir.path());
    }
    ~ProgramDir() { setProgramDirectory(QString()); }

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool write(const QString &name, const QByteArray &bytes) const { return writeFileAtomic(file(name), bytes); }
    QByteArray read(const QString &name) const { return readWholeFile(file(name)).value_or(QByteArray()); }
    bool exists(const QString &name) const { return QFile::exists(file(name)); }

    // Copies a file of the shipped set (dist/) in.
    bool copyShipped(const QString &name) const
    {
        return QFile::copy(QStringLiteral(KV_SOURCE_DIR "/dist/") + name, file(name));
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kv::test
