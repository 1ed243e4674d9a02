// The shipped postal-code table with bytes changed anywhere (and, for some
// inputs, cut short, or sealed again with checksums over the change, as a
// faulty build would write it): the reader never reads outside the file,
// and a change the checksums do not cover gives the shipped table's own
// answers or an error, never another address.
//
// An input: one byte of flags (1: seal again, 2: cut at the next byte's
// share of the length), then changes of four bytes each: a position as a
// 24-bit share of the file's length, and the new byte.

#include "fuzzcheck.h"

#include "common/postalcodes.h"
#include "support/postaltable.h"

using namespace kv;

namespace {

const char16_t *const kCodes[] = {u"1000001", u"1000004", u"4520961", u"4980000", u"0287915", u"0000000"};
const char16_t *const kAddresses[]
    = {u"東京都千代田区千代田１－１", u"東京都港区芝3-5-1", u"府中市宮西町２丁目", u"岩手県九戸郡洋野町種市"};

QList<PostalLookup> answers(const PostalCodes &table)
{
    QList<PostalLookup> out;
    for (const char16_t *c : kCodes) {
        PostalLookup found = table.townsOfCode(QString::fromUtf16(c));
        found.matchedLength = found.ok() ? table.commonAddress(found.towns).size() : 0;
        if (!table.errorString().isEmpty()) {
            found.towns.clear();
            found.error = table.errorString();
        }
        out.append(found);
    }
    for (const char16_t *a : kAddresses)
        out.append(table.codesOfAddress(QString::fromUtf16(a)));
    return out;
}

const QByteArray &shipped()
{
    static const QByteArray bytes
        = readWholeFile(QStringLiteral(KV_SOURCE_DIR "/dist/POSTAL.DAT")).value_or(QByteArray());
    return bytes;
}

const QList<PostalLookup> &shippedAnswers()
{
    static const QList<PostalLookup> a = [] {
        const QString path = fuzz::folder() + QStringLiteral("/POSTAL.DAT");
        fuzz::put(path, shipped());
        const PostalCodes table(path);
        KV_CHECK(table.isOpen());
        return answers(table);
    }();
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KV_CHECK(!shipped().isEmpty());
    const QList<PostalLookup> &expected = shippedAnswers();
    if (size < 1)
        return 0;
    QByteArray file = shipped();
    const uint8_t flags = data[0];
    size_t at = 1;
    if ((flags & 2) && at < size)
        file.truncate(qsizetype(file.size() * qint64(data[at++]) / 256));
    for (; at + 4 <= size && !file.isEmpty(); at += 4) {
        const qint64 share = qint64(data[at]) | qint64(data[at + 1]) << 8 | qint64(data[at + 2]) << 16;
        file[qsizetype((share * file.size()) >> 24)] = char(data[at + 3]);
    }
    const bool sealed = (flags & 1) && test::sealPostalTable(file);
    const QString path = fuzz::folder() + QStringLiteral("/POSTAL.DAT");
    fuzz::put(path, file);
    const PostalCodes table(path);
    const QList<PostalLookup> got = answers(table);
    for (qsizetype i = 0; i < got.size(); ++i) {
        const PostalLookup &g = got[i];
        KV_CHECK(g.ok() || g.towns.isEmpty());
        for (const PostalTown &t : g.towns) {
            KV_CHECK(t.code.size() == 7);
            KV_CHECK(t.prefectureLength > 0 && t.prefectureLength <= t.address.size());
        }
        if (!sealed)
            KV_CHECK(!g.ok() || (g.towns == expected[i].towns && g.matchedLength == expected[i].matchedLength));
    }
    return 0;
}
