// Memo pads with sections as any bytes: every title opens its own section,
// a section saved unchanged is stable after one round and keeps the lines
// around it byte for byte, and a save leaves the old file as MEMOn.bak.

#include "fuzzcheck.h"

#include "common/memopad.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray file = fuzz::input(data + 1, size - 1);
    const QStringList titles = memo::titles(file);
    int titleLines = 0;
    for (const QByteArray &line : splitLines(file))
        titleLines += line.startsWith("//");
    KV_CHECK(titles.size() == titleLines);
    memo::firstLine(file);

    // The whole pad saved as the box shows it, again and again: the file
    // ends in one empty line that never multiplies.
    const QByteArray whole = memo::wholeTextContent(memo::wholeText(file));
    const QByteArray second = memo::wholeTextContent(memo::wholeText(whole));
    KV_CHECK(second == whole || second == whole + "\r\n");
    KV_CHECK(memo::wholeTextContent(memo::wholeText(second)) == second);

    if (titles.isEmpty())
        return 0;
    const QString title = titles[data[0] % titles.size()];
    const memo::Section section = memo::openSection(file, title);
    KV_CHECK(section.found);
    KV_CHECK(section.text.startsWith(u"//"));
    const QByteArray once = memo::sectionContent(section, section.text);
    // What stood ahead of the section is written back as it was.
    KV_CHECK(once.startsWith(section.before()));
    const memo::Section reopened = memo::openSection(once, title);
    KV_CHECK(reopened.found);
    KV_CHECK(reopened.before() == section.before());
    KV_CHECK(reopened.text == section.text);
    const QByteArray twice = memo::sectionContent(reopened, reopened.text);
    KV_CHECK(twice == once);
    KV_CHECK(memo::titles(twice) == memo::titles(once));

    // The writer: the new file in place, the old one as the backup.
    const QString dir = fuzz::folder();
    const QString path = dir + QStringLiteral("/MEMO1.TXT");
    fuzz::put(path, file);
    KV_CHECK(memo::saveDocument(path, memo::backupPath(1, dir), once));
    KV_CHECK(fuzz::get(path) == once);
    KV_CHECK(fuzz::get(memo::backupPath(1, dir)) == file);
    return 0;
}
