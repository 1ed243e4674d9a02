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

// Lines of a file as [start, end) byte ranges, without their ends.
struct LineSpan
{
    qsizetype start;
    qsizetype end;
};

QList<LineSpan> lineSpans(const QByteArray &bytes)
{
    QList<LineSpan> spans;
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    // Files written here end their lines with CR LF (or LF): find the LFs
    // with memchr. A lone CR also ends a line; such a file takes the slow
    // way.
    bool loneCr = false;
    for (const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(n))); cr;
         cr = static_cast<const char *>(std::memchr(cr + 1, '\r', size_t(p + n - cr - 1)))) {
        if (cr + 1 == p + n || cr[1] != '\n') {
            loneCr = true;
            break;
        }
    }
    if (!loneCr) {
        spans.reserve(n / 32 + 1);
        qsizetype start = 0;
        while (start < n) {
            const char *lf = static_cast<const char *>(std::memchr(p + start, '\n', size_t(n - start)));
            const qsizetype end = lf ? lf - p : n;
            const qsizetype textEnd = (end > start && p[end - 1] == '\r') ? end - 1 : end;
            spans.append({start, textEnd});
            start = end + 1;
        }
        return spans;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r') {
            spans.append({start, i});
            if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        spans.append({start, n});
    return spans;
}

bool isTitleLine(const QByteArray &bytes, const LineSpan &s)
{
    return s.end - s.start >= 2 && bytes[s.start] == '/' && bytes[s.start + 1] == '/';
}

QByteArray joinSpans(const QByteArray &bytes, const QList<LineSpan> &spans, qsizetype from, qsizetype to)
{
    qsizetype total = 0;
    for (qsizetype i = from; i < to; ++i)
        total += spans[i].end - spans[i].start + 2;
    QByteArray out;
    out.reserve(total);
    for (qsizetype i = from; i < to; ++i) {
        out.append(bytes.constData() + spans[i].start, spans[i].end - spans[i].start);
        out.append("\r\n", 2);
    }
    return out;
}

QString toBoxText(QString t)
{
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QByteArray toFileBytes(const QString &boxText)
{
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
    const QList<LineSpan> spans = lineSpans(file);
    for (const LineSpan &s : spans) {
        if (isTitleLine(file, s))
            out.append(fromCp932(QByteArrayView(file.constData() + s.start + 2, s.end - s.start - 2)));
    }
    return out;
}

Section openSection(const QByteArray &file, const QString &title)
{
    Section sec;
    QList<LineSpan> spans = lineSpans(file);
    if (!spans.isEmpty() && spans.last().start == spans.last().end)
        spans.removeLast();
    const qsizetype n = spans.size();
    // Titles are compared by their bytes, and else as the list shows them:
    // a title whose bytes do not come back from its text (bytes that do
    // not decode and show as "・", a second code of a character) still
    // opens its own section.
    const QByteArray wanted = "//" + toCp932(title);
    qsizetype at = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const LineSpan &s = spans[i];
        if (!isTitleLine(file, s))
            continue;
        const QByteArrayView line(file.constData() + s.start, s.end - s.start);
        if (line == QByteArrayView(wanted) || fromCp932(line.sliced(2)) == title) {
            at = i;
            break;
        }
    }
    sec.title = title;
    if (at < 0) {
        sec.before = joinSpans(file, spans, 0, n);
        return sec;
    }
    qsizetype end = at + 1;
    while (end < n && !isTitleLine(file, spans[end]))
        ++end;
    sec.found = true;
    sec.before = joinSpans(file, spans, 0, at);
    sec.stored = joinSpans(file, spans, at, end);
    sec.text = toBoxText(fromCp932(sec.stored));
    sec.after = joinSpans(file, spans, end, n);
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
    const auto wholeLines = [&](qsizetype at) {
        return (at == 0 || file[at - 1] == '\n') && file.mid(at, opened.stored.size()) == opened.stored;
    };
    qsizetype at = opened.before.size();
    if (!wholeLines(at)) {
        at = -1;
        for (qsizetype from = file.indexOf(opened.stored); from >= 0; from = file.indexOf(opened.stored, from + 1)) {
            if (wholeLines(from)) {
                at = from;
                break;
            }
        }
    }
    if (at < 0)
        return openSection(file, opened.title);
    Section sec = opened;
    sec.before = file.left(at);
    QByteArray rest = file.mid(at + opened.stored.size());
    // As openSection leaves it: the file's closing empty line belongs to
    // no section, and every line ends with CR LF.
    if (rest == "\r\n" || rest.endsWith("\r\n\r\n"))
        rest.chop(2);
    else if (!rest.isEmpty() && !rest.endsWith('\n'))
        rest.append("\r\n", 2);
    sec.after = rest;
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
    QByteArray out;
    out.reserve(section.before.size() + t.size() + section.after.size() + 2);
    out.append(section.before);
    out.append(t);
    out.append(section.after);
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
        section.before = saved.before;
        section.after = saved.after;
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
