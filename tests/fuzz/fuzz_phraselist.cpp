// LIST.DAT as any bytes: the list comes sorted, and saved and loaded again
// it is the same list; a second save writes the same bytes.

#include "fuzzcheck.h"

#include "common/phraselist.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = fuzz::folder();
    const QString path = dir + QStringLiteral("/LIST.DAT");
    const QByteArray file = fuzz::input(data, size);
    fuzz::put(path, file);

    const QStringList first = LoadPhraseList(dir);
    // Lines that are plain CP932 come back as they were, in the order of
    // the phrases (bytes that are no text are sorted by their bytes).
    bool plain = true;
    for (const QByteArray &line : splitLines(file))
        plain = plain && !line.isEmpty() && toCp932(fromCp932(line)) == line;
    if (plain) {
        for (qsizetype i = 1; i < first.size(); ++i) {
            KV_CHECK(ComparePhrases(first[i - 1], first[i]) <= 0);
            KV_CHECK((ComparePhrases(first[i - 1], first[i]) < 0) == (ComparePhrases(first[i], first[i - 1]) > 0));
        }
        QStringList sorted = first;
        SortPhrases(sorted);
        KV_CHECK(sorted == first);
    }

    // Bytes that are no text are stored as "・" by the first save, which
    // may sort them elsewhere; from then on a save writes the same bytes.
    KV_CHECK(SavePhraseList(dir, first));
    const QStringList second = LoadPhraseList(dir);
    KV_CHECK(SavePhraseList(dir, second));
    const QByteArray saved = fuzz::get(path);
    KV_CHECK(LoadPhraseList(dir) == second);
    KV_CHECK(SavePhraseList(dir, LoadPhraseList(dir)));
    KV_CHECK(fuzz::get(path) == saved);
    if (plain && !file.isEmpty())
        KV_CHECK(second == first);
    return 0;
}
