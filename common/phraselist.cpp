#include "common/phraselist.h"

#include "common/directories.h"
#include "common/filehelpers.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

namespace kv {

namespace {

// Collation of the phrase list.
//
// Phrases sort as the Japanese desktop's sorted list boxes sort them: in
// the order of the JIS character table behind Shift-JIS, with letter case
// ignored. The groups come in this order:
//   1. ASCII: control characters, symbols, digits, Latin letters (a = A);
//   2. half-width katakana (ｱ..ﾝ, in table order);
//   3. full-width characters by their code: symbols, digits, Latin letters
//      (ａ = Ａ), hiragana, katakana, Greek and Cyrillic, box drawing, then
//      kanji - the first level in order of reading (安 before 井), the
//      second by radical and strokes, then the vendor extensions.
// A shorter phrase sorts before a longer one that it starts. Phrases that
// tie (they differ only in case, or in characters Shift-JIS cannot hold)
// are ordered by their exact bytes and then by their code units, so the
// order is total and the same in every program.
//
// Each character becomes two key bytes that keep that order: an ASCII or
// other single byte b is 00 b (letters folded to lower case), a half-width
// katakana b is 01 b, a double-byte character is its lead and trail byte
// (lead bytes are 0x81 or more, so double-byte characters come last).
// Writes the key of cp932 at out (room for 2 bytes a byte) and returns its
// end.
char *writeCollationKey(char *out, QByteArrayView cp932)
{
    const qsizetype n = cp932.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(cp932[i]);
        if (isCp932LeadByte(b) && i + 1 < n) {
            auto t = static_cast<unsigned char>(cp932[++i]);
            if (b == 0x82 && t >= 0x60 && t <= 0x79) // full-width A-Z as a-z
                t = static_cast<unsigned char>(t + 0x21);
            *out++ = char(b);
            *out++ = char(t);
        } else if (b >= 0xA1 && b <= 0xDF) {
            *out++ = char(1);
            *out++ = char(b);
        } else {
            const unsigned char f = (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
            *out++ = char(0);
            *out++ = char(f);
        }
    }
    return out;
}

QByteArray collationKey(QByteArrayView cp932)
{
    QByteArray key(2 * cp932.size(), Qt::Uninitialized);
    key.truncate(writeCollationKey(key.data(), cp932) - key.constData());
    return key;
}

struct SortEntry
{
    QByteArray bytes;
    QByteArray key;
};

SortEntry entryFor(const QString &s)
{
    SortEntry e;
    e.bytes = toCp932(s);
    e.key = collationKey(e.bytes);
    return e;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

int compareEntries(const SortEntry &ea, const QString &a, const SortEntry &eb, const QString &b)
{
    if (const int c = sign(ea.key.compare(eb.key)))
        return c;
    if (const int c = sign(ea.bytes.compare(eb.bytes)))
        return c;
    return sign(a.compare(b));
}

} // namespace

int ComparePhrases(const QString &a, const QString &b)
{
    return compareEntries(entryFor(a), a, entryFor(b), b);
}

void SortPhrases(QStringList &phrases)
{
    std::vector<SortEntry> entries;
    entries.reserve(static_cast<std::size_t>(phrases.size()));
    for (const QString &p : std::as_const(phrases))
        entries.push_back(entryFor(p));
    std::vector<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        return compareEntries(entries[std::size_t(x)], phrases[x], entries[std::size_t(y)], phrases[y]) < 0;
    });
    QStringList sorted;
    sorted.reserve(phrases.size());
    for (qsizetype i : order)
        sorted.append(phrases[i]);
    phrases = std::move(sorted);
}

namespace {

// LIST.DAT files that were there but could not be loaded in this process:
// the list in memory is not theirs, so it is never written over them.
std::mutex &refusedMutex()
{
    static std::mutex m;
    return m;
}

QSet<QString> &refusedFiles()
{
    static QSet<QString> files;
    return files;
}

} // namespace

QStringList LoadPhraseList(const QString &programDir, QString *error)
{
    QStringList items;
    const QString path = resolveFileName(programDir, QStringLiteral("LIST.DAT"));
    // A phrase list is a few kilobytes; see kSmallFileLimit.
    const FileRead read = readFile(path, kSmallFileLimit);
    {
        const std::lock_guard<std::mutex> guard(refusedMutex());
        if (read.usable())
            refusedFiles().remove(path);
        else
            refusedFiles().insert(path);
    }
    if (!read.usable())
        setError(error, read.error);
    const std::optional<QByteArray> data = read.ok() ? std::optional<QByteArray>(read.data) : std::nullopt;
    if (!data || data->isEmpty())
        return items;

    // One pass over the bytes: the lines as views into the file, their
    // collation keys (all in one buffer) from the bytes as read - no
    // decoding and encoding back - then the order, and only then each
    // phrase decoded once, in order.
    struct Line
    {
        quint64 head[2]; // the key's first 16 bytes, big-endian: most compares end here
        qsizetype start; // bytes in the file
        qsizetype length;
        qsizetype keyStart; // key in keys
        qsizetype keyLength;
    };
    std::vector<Line> lines;
    // Every key is at most twice its line: one buffer, written in place.
    QByteArray keys(data->size() * 2, Qt::Uninitialized);
    char *const keyBase = keys.data();
    char *keyEnd = keyBase;
    const char *p = data->constData();
    const qsizetype n = data->size();
    const auto addLine = [&](qsizetype from, qsizetype to) {
        char *const key = keyEnd;
        keyEnd = writeCollationKey(key, QByteArrayView(p + from, to - from));
        const qsizetype keyLength = keyEnd - key;
        Line line{{0, 0}, from, to - from, key - keyBase, keyLength};
        for (qsizetype k = 0; k < 16; ++k)
            line.head[k / 8] = line.head[k / 8] << 8 | (k < keyLength ? static_cast<unsigned char>(key[k]) : 0u);
        lines.push_back(line);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '\n' && p[i] != '\r')
            continue;
        addLine(start, i);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        addLine(start, n);

    // Phrases with the same bytes decode to the same text, so key and bytes
    // give the whole order, and lines that tie on both are the same phrase:
    // an unstable sort gives the same list.
    const char *k = keys.constData();
    std::sort(lines.begin(), lines.end(), [&](const Line &x, const Line &y) {
        if (x.head[0] != y.head[0])
            return x.head[0] < y.head[0];
        if (x.head[1] != y.head[1])
            return x.head[1] < y.head[1];
        // Equal heads: a key shorter than 16 bytes is padded with zeros
        // there, so the full keys still decide (lengths included).
        if (const int c
            = QByteArrayView(k + x.keyStart, x.keyLength).compare(QByteArrayView(k + y.keyStart, y.keyLength)))
            return c < 0;
        return QByteArrayView(p + x.start, x.length).compare(QByteArrayView(p + y.start, y.length)) < 0;
    });
    items.reserve(qsizetype(lines.size()));
    for (const Line &l : lines)
        items.append(fromCp932(QByteArrayView(p + l.start, l.length)));
    return items;
}

bool SavePhraseList(const QString &programDir, const QStringList &items, QString *error)
{
    const QString path = resolveFileName(programDir, QStringLiteral("LIST.DAT"));
    {
        const std::lock_guard<std::mutex> guard(refusedMutex());
        if (refusedFiles().contains(path)) {
            setError(error, path + QStringLiteral(": not loaded at start, so it is not written over"));
            return false;
        }
    }
    QByteArray out;
    for (const QString &item : items) {
        out.append(toCp932(item));
        out.append("\r\n", 2);
    }
    // The last program to write the list wins, by design; but a file that
    // is there and cannot be read (or is far larger than a list) is never
    // replaced by it.
    RewriteOptions options;
    options.maxBytes = kSmallFileLimit;
    return rewriteFile(
        path, [&](const QByteArray &) { return std::optional<QByteArray>(std::move(out)); }, error, options);
}

} // namespace kv
