#include "common/memopad.h"

#include "common/directories.h"
#include "common/filelock.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kv::memo {

namespace {

bool isTitleLine(QByteArrayView line)
{
    return line.size() >= 2 && line[0] == '/' && line[1] == '/';
}

QString toBoxText(QString t)
{
    // The pairs must go first: replacing single CRs first would turn each CR LF into two LFs.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QByteArray toFileBytes(const QString &boxText)
{
    // Going through toBoxText first leaves only LFs, so a CR LF already in the text does not
    // become CR CR LF.
    QByteArray b = toCp932(toBoxText(boxText));
    b.replace("\n", "\r\n");
    return b;
}

} // namespace

bool isPad(int document)
{
    return document >= 1 && document <= 3;
}

QString documentPath(int document, const QString &programDir, const QString &dataDir)
{
    if (document == kHelpDocument)
        return resolveFileName(programDir, QStringLiteral("help.TXT"));
    if (isPad(document))
        return resolveFileName(dataDir, QStringLiteral("MEMO%1.TXT").arg(document));
    return {};
}

QString backupPath(int document, const QString &dataDir)
{
    if (!isPad(document))
        return {};
    return resolveFileName(dataDir, QStringLiteral("MEMO%1.bak").arg(document));
}

QString firstLine(const QByteArray &file)
{
    qsizetype end = 0;
    while (end < file.size() && file[end] != '\r' && file[end] != '\n')
        ++end;
    return fromCp932(QByteArrayView(file).first(end));
}

QStringList titles(const QByteArray &file)
{
    QStringList out;
    for (QByteArrayView line : splitLineViews(file)) {
        if (isTitleLine(line))
            out.append(fromCp932(line.sliced(2)));
    }
    return out;
}

namespace {

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The lines of a part of a file that starts at a line's start, each
// followed by CR LF.
QByteArray crLfLines(QByteArrayView part)
{
    const QList<QByteArrayView> lines = splitLineViews(part);
    qsizetype total = 0;
    for (QByteArrayView l : lines)
        total += l.size() + 2;
    // Most files end every line with CR LF already: then the part is it.
    if (total == part.size())
        return part.toByteArray();
    QByteArray out(total, Qt::Uninitialized);
    char *o = out.data();
    for (QByteArrayView l : lines) {
        std::memcpy(o, l.data(), size_t(l.size()));
        o += l.size();
        *o++ = '\r';
        *o++ = '\n';
    }
    return out;
}

// The start of the first title line at or after from (a line's start),
// before limit; -1 when there is none.
qsizetype nextTitleLine(QByteArrayView file, qsizetype from, qsizetype limit)
{
    const char *p = file.data();
    for (qsizetype at = from; at + 1 < limit;) {
        const auto *slash = static_cast<const char *>(std::memchr(p + at, '/', size_t(limit - 1 - at)));
        if (!slash)
            return -1;
        const qsizetype s = slash - p;
        if (p[s + 1] == '/' && (s == 0 || isLineEnd(p[s - 1])))
            return s;
        at = s + 1;
    }
    return -1;
}

// Where the lines of a file end once an empty last line is dropped.
qsizetype endOfLines(QByteArrayView file)
{
    const qsizetype n = file.size();
    qsizetype last = n;
    if (file.endsWith("\r\n"))
        last = n - 2;
    else if (n > 0 && isLineEnd(file[n - 1]))
        last = n - 1;
    if (last < n && (last == 0 || isLineEnd(file[last - 1])))
        return last;
    return n;
}

} // namespace

QByteArray Section::before() const
{
    const QByteArrayView part = QByteArrayView(source).first(beforeEnd);
    return asOpened ? crLfLines(part) : part.toByteArray();
}

QByteArray Section::after() const
{
    const QByteArrayView part = QByteArrayView(source).sliced(afterStart, afterEnd - afterStart);
    QByteArray out = asOpened ? crLfLines(part) : part.toByteArray();
    if (!out.isEmpty() && !out.endsWith('\n'))
        out.append("\r\n", 2);
    return out;
}

Section openSection(const QByteArray &file, const QString &title)
{
    Section sec;
    sec.title = title;
    sec.source = file;
    const qsizetype limit = endOfLines(file);
    const char *p = file.constData();
    // Titles are compared by their bytes, and else as the list shows them:
    // a title whose bytes do not come back from its text (bytes that do
    // not decode and show as "・", a second code of a character) still
    // opens its own section.
    const QByteArray wanted = "//" + toCp932(title);
    QString shown;
    qsizetype at = -1;
    qsizetype lineEnd = 0;
    for (qsizetype s = nextTitleLine(file, 0, limit); s >= 0; s = nextTitleLine(file, lineEnd, limit)) {
        lineEnd = s + 2;
        while (lineEnd < file.size() && !isLineEnd(p[lineEnd]))
            ++lineEnd;
        const QByteArrayView line(p + s, lineEnd - s);
        if (line == QByteArrayView(wanted)) {
            at = s;
            break;
        }
        // A text of n bytes shows as n / 2 to n characters.
        const qsizetype n = line.size() - 2;
        if (title.size() <= n && 2 * title.size() >= n) {
            shown.resize(0);
            appendFromCp932(shown, line.sliced(2));
            if (shown == title) {
                at = s;
                break;
            }
        }
    }
    if (at < 0) {
        sec.beforeEnd = sec.afterStart = sec.afterEnd = limit;
        return sec;
    }
    const qsizetype next = nextTitleLine(file, lineEnd, limit);
    const qsizetype end = next < 0 ? limit : next;
    sec.found = true;
    sec.beforeEnd = at;
    sec.stored = crLfLines(QByteArrayView(file).sliced(at, end - at));
    sec.text = toBoxText(fromCp932(sec.stored));
    sec.afterStart = end;
    sec.afterEnd = limit;
    return sec;
}

namespace {

// The section of the file as it is now that is the one opened: the same
// bytes as were read (where they stood then, else their first place),
// else the first of the same title (its text was changed elsewhere), else
// none (the text goes at the end, as for a title that was not there).
Section findSectionAgain(const QByteArray &file, const Section &opened)
{
    if (!opened.found || opened.stored.isEmpty())
        return openSection(file, opened.title);
    const QByteArrayView stored(opened.stored);
    const auto wholeLines = [&](qsizetype at) {
        return (at == 0 || file[at - 1] == '\n') && QByteArrayView(file).sliced(at).startsWith(stored);
    };
    qsizetype at = opened.before().size();
    if (at > file.size() || !wholeLines(at)) {
        at = -1;
        for (qsizetype from = file.indexOf(stored); from >= 0; from = file.indexOf(stored, from + 1)) {
            if (wholeLines(from)) {
                at = from;
                break;
            }
        }
    }
    if (at < 0)
        return openSection(file, opened.title);
    Section sec = opened;
    sec.source = file;
    sec.asOpened = false;
    sec.beforeEnd = at;
    sec.afterStart = at + stored.size();
    sec.afterEnd = file.size();
    // As openSection leaves it: the file's closing empty line belongs to
    // no section, and every line ends with CR LF (after() ends the last).
    const QByteArrayView rest = QByteArrayView(file).sliced(sec.afterStart);
    if (rest == "\r\n" || rest.endsWith("\r\n\r\n"))
        sec.afterEnd -= 2;
    return sec;
}

} // namespace

QString wholeText(const QByteArray &file)
{
    return toBoxText(fromCp932(file));
}

QByteArray wholeTextContent(const QString &boxText)
{
    QByteArray t = toFileBytes(boxText);
    // One of two closing line ends is taken off before the final one is added, so an unedited text
    // keeps its length: "a\n\n" becomes "a\r\n\r\n" again, while "a" becomes "a\r\n".
    if (t.endsWith("\r\n\r\n"))
        t.chop(2);
    t.append("\r\n", 2);
    return t;
}

QByteArray sectionContent(const Section &section, const QString &boxText)
{
    QByteArray t = toFileBytes(boxText);
    if (!t.endsWith("\r\n"))
        t.append("\r\n", 2);
    const QByteArray before = section.before();
    const QByteArray after = section.after();
    QByteArray out;
    out.reserve(before.size() + t.size() + after.size() + 2);
    out.append(before);
    out.append(t);
    out.append(after);
    out.append("\r\n", 2);
    return out;
}

bool saveDocument(const QString &path, const QString &backup, const QByteArray &bytes, QString *error)
{
    RewriteOptions options;
    options.backup = backup;
    return rewriteFile(
        path, [&](const QByteArray &) { return std::optional<QByteArray>(bytes); }, error, options);
}

bool saveSection(const QString &path, const QString &backup, Section &section, const QString &boxText, QString *error)
{
    RewriteOptions options;
    options.backup = backup;
    Section saved;
    const bool ok = rewriteFile(
        path,
        [&](const QByteArray &now) {
            saved = findSectionAgain(now, section);
            return std::optional<QByteArray>(sectionContent(saved, boxText));
        },
        error, options);
    if (ok) {
        // What the file holds now is the section a later save looks for.
        QByteArray t = toFileBytes(boxText);
        if (!t.endsWith("\r\n"))
            t.append("\r\n", 2);
        section.source = saved.source;
        section.beforeEnd = saved.beforeEnd;
        section.afterStart = saved.afterStart;
        section.afterEnd = saved.afterEnd;
        section.asOpened = saved.asOpened;
        section.stored = t;
        section.found = true;
    }
    return ok;
}

bool createIfMissing(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    return writeFileAtomic(path, QByteArray());
}

} // namespace kv::memo
