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

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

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

// The table one input makes, in memory and in the file: changed in place
// from the shipped table and put back afterwards, the file written only
// where it differs. A copy of the whole table and a new file of it for each
// input took most of the time of the target.
class Table
{
public:
    Table()
        : m_path(fuzz::folder() + QStringLiteral("/POSTAL.DAT"))
        , m_bytes(shipped().constData(), shipped().size())
    {
        fuzz::put(m_path, m_bytes);
    }
    const QString &path() const { return m_path; }
    QByteArray &bytes() { return m_bytes; }

    // The file made the same as bytes().
    void write()
    {
        const QByteArray &s = shipped();
        if (m_bytes.size() != s.size()) {
            fuzz::put(m_path, m_bytes);
            m_cut = true;
            return;
        }
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
        KV_CHECK(fd >= 0);
        for (qsizetype at = 0; at < s.size(); at += kBlock) {
            const qsizetype n = std::min(kBlock, s.size() - at);
            if (std::memcmp(m_bytes.constData() + at, s.constData() + at, size_t(n)) == 0)
                continue;
            KV_CHECK(::pwrite(fd, m_bytes.constData() + at, size_t(n), off_t(at)) == n);
            m_changed.append(at);
        }
        ::close(fd);
    }

    // Both back to the shipped table.
    void restore()
    {
        const QByteArray &s = shipped();
        if (m_cut || m_bytes.size() != s.size()) {
            m_bytes.resize(s.size());
            std::memcpy(m_bytes.data(), s.constData(), size_t(s.size()));
            if (m_cut)
                fuzz::put(m_path, m_bytes);
        } else {
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
            KV_CHECK(fd >= 0);
            for (qsizetype at = 0; at < s.size(); at += kBlock) {
                const qsizetype n = std::min(kBlock, s.size() - at);
                if (std::memcmp(m_bytes.constData() + at, s.constData() + at, size_t(n)) != 0)
                    std::memcpy(m_bytes.data() + at, s.constData() + at, size_t(n));
            }
            for (const qsizetype at : m_changed) {
                const qsizetype n = std::min(kBlock, s.size() - at);
                KV_CHECK(::pwrite(fd, s.constData() + at, size_t(n), off_t(at)) == n);
            }
            ::close(fd);
        }
        m_cut = false;
        m_changed.clear();
    }

private:
    static constexpr qsizetype kBlock = 4096;
    QString m_path;
    QByteArray m_bytes;
    QList<qsizetype> m_changed;
    bool m_cut = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KV_CHECK(!shipped().isEmpty());
    const QList<PostalLookup> &expected = shippedAnswers();
    if (size < 1)
        return 0;
    static Table work;
    QByteArray &file = work.bytes();
    const uint8_t flags = data[0];
    size_t at = 1;
    if ((flags & 2) && at < size)
        file.truncate(qsizetype(file.size() * qint64(data[at++]) / 256));
    for (; at + 4 <= size && !file.isEmpty(); at += 4) {
        const qint64 share = qint64(data[at]) | qint64(data[at + 1]) << 8 | qint64(data[at + 2]) << 16;
        file[qsizetype((share * file.size()) >> 24)] = char(data[at + 3]);
    }
    const bool sealed = (flags & 1) && test::sealPostalTable(file);
    work.write();
    QList<PostalLookup> got;
    {
        const PostalCodes table(work.path());
        got = answers(table);
    }
    work.restore();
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
