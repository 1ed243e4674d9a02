#pragma once
// Line-oriented text files and whole-file rewrites.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

// The whole file in one read; nullopt when it is missing or unreadable.
std::optional<QByteArray> readWholeFile(const QString &path);

// Splits bytes into lines. A line ends at CR LF, at a lone LF or at a lone
// CR; the terminator is not part of the line. A last line without a
// terminator is kept; an empty text gives no lines.
QList<QByteArray> splitLines(const QByteArray &bytes);

// Each line followed by CR LF.
QByteArray joinLinesCrLf(const QList<QByteArray> &lines);

// Replaces path with data through a complete temporary file in the same
// directory, so that the target is either the old file or the new one.
// Returns false (and leaves the old file) when anything fails.
bool writeFileAtomic(const QString &path, const QByteArray &data, QString *error = nullptr);

// The same through a scratch file of a given name in the target's
// directory (KV.TMP, KVADRS.TMP): the scratch file is written completely,
// synced, and then renamed over the target.
bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error = nullptr);

// The same with a last step between the complete scratch file and the
// rename (a check that the target is still what the data was made from, a
// backup of it): when beforeReplace returns false, the scratch file is
// removed, the target stays as it was and false is returned.
bool writeFileViaScratch(const QString &path, const QString &scratchPath, const QByteArray &data,
                         QString *error, const std::function<bool(QString *error)> &beforeReplace);

} // namespace kv
