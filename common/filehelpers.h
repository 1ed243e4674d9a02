#pragma once
// Small pieces that the file writers of common/ share: the error text of a
// failed call, and a backup of a file before it is replaced. (Kept out of
// textfile.h so that a source file of its own copies still builds while
// it moves over to these.)

#include <QByteArrayView>
#include <QString>

namespace kv {

// The reason of an errno value, as a message shows it.
QString errnoText(int error);
// Sets *error to text when error is given.
void setError(QString *error, const QString &text);
// Writes every byte of data to fd, going on after short writes and
// signals; false with errno set when the disk refuses (a write of 0 bytes
// counts as ENOSPC).
bool writeAll(int fd, const char *data, qsizetype size);
inline bool writeAll(int fd, QByteArrayView data)
{
    return writeAll(fd, data.data(), data.size());
}

// Makes backup a copy of the file at path as it is now (a link is
// followed): a second name for the same bytes where the file system allows
// it, else a complete copy written as writeFileAtomic writes. A missing file
// leaves the backup as it is and gives true.
bool makeBackup(const QString &path, const QString &backup, QString *error = nullptr);

} // namespace kv
