#include "common/phraselist.h"

#include "common/directories.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QByteArray>

#include <algorithm>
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
// Each character becomes three key bytes: group, first byte, second byte.
QByteArray collationKey(const QByteArray &cp932)
{
    QByteArray key;
    key.reserve(cp932.size() * 3);
    const qsizetype n = cp932.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(cp932[i]);
        if (isCp932LeadByte(b) && i + 1 < n) {
            auto t = static_cast<unsigned char>(cp932[++i]);
            if (b == 0x82 && t >= 0x60 && t <= 0x79) // full-width A-Z as a-z
                t = static_cast<unsigned char>(t + 0x21);
            key.append(char(2)).append(char(b)).append(char(t));
        } else if (b >= 0xA1 && b <= 0xDF) {
            key.append(char(1)).append(char(0)).append(char(b));
        } else {
            const unsigned char f = (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
            key.append(char(0)).append(char(0)).append(char(f));
        }
    }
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

QStringList LoadPhraseList(const QString &programDir)
{
    QStringList items;
    const std::optional<QByteArray> data = readWholeFile(resolveFileName(programDir, QStringLiteral("LIST.DAT")));
    if (!data)
        return items;
    const QList<QByteArray> lines = splitLines(*data);
    items.reserve(lines.size());
    for (const QByteArray &line : lines)
        items.append(fromCp932(line));
    SortPhrases(items);
    return items;
}

bool SavePhraseList(const QString &programDir, const QStringList &items)
{
    QByteArray out;
    for (const QString &item : items) {
        out.append(toCp932(item));
        out.append("\r\n", 2);
    }
    return writeFileAtomic(resolveFileName(programDir, QStringLiteral("LIST.DAT")), out);
}

} // namespace kv
