// The CP932 codec and the fixed-field cutter on any bytes, and the encoder
// on any UTF-16 text (lone surrogates included).

#include "fuzzcheck.h"

#include "common/textcodec.h"

#include <QString>

using namespace kv;

namespace {

// The byte boundaries of characters from the start of bytes, as the cutter
// walks them: a lead byte takes the byte after it along.
bool isBoundary(QByteArrayView bytes, qsizetype at)
{
    qsizetype i = 0;
    while (i < at)
        i += isCp932LeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
    // A lead byte that ends the bytes is a character of its own.
    return i == at || (at == bytes.size() && i == at + 1);
}

void checkBytes(const QByteArray &bytes, qsizetype width)
{
    // Decoding never fails and what it gives encodes back to bytes that
    // decode to the same text: one round makes any bytes stable.
    const QString text = fromCp932(bytes);
    const QByteArray once = toCp932(text);
    KV_CHECK(fromCp932(once) == text);
    KV_CHECK(toCp932(fromCp932(once)) == once);
    QString appended = QStringLiteral("x");
    appendFromCp932(appended, bytes);
    KV_CHECK(appended == u'x' + text);
    KV_CHECK(cp932Length(text) == once.size());

    // The cutter ends on a character boundary, never past the width.
    const qsizetype cut = cp932BoundaryAtOrBefore(bytes, width);
    KV_CHECK(cut >= 0 && cut <= std::min(width, bytes.size()));
    KV_CHECK(isBoundary(bytes, cut));
    KV_CHECK(cut == bytes.size() || cut >= width - 1);

    const QByteArray field = fitFieldBytes(bytes, width);
    KV_CHECK(field.size() == width);
    KV_CHECK(field.first(cut) == bytes.first(cut));
    for (qsizetype i = cut; i < width; ++i)
        KV_CHECK(field[i] == ' ');
    // A field read back and fitted again is the same field.
    KV_CHECK(fitField(fieldText(fitField(fieldText(field), width)), width) == fitField(fieldText(field), width));
}

void checkText(const QString &text, qsizetype width)
{
    const QByteArray bytes = toCp932(text);
    // Encoded text holds whole characters only: decoding it and encoding
    // again gives the same bytes.
    KV_CHECK(toCp932(fromCp932(bytes)) == bytes);
    KV_CHECK(cp932Length(text) == bytes.size());
    KV_CHECK(cp932RecordLength(text) == bytes.size() + text.count(u'\n'));

    const QString cut = truncateToCp932Bytes(text, width);
    KV_CHECK(text.startsWith(cut));
    KV_CHECK(width <= 0 ? cut.isEmpty() : toCp932(cut).size() <= width);
    // The longest such start: one more character would not fit.
    if (cut.size() < text.size() && width > 0) {
        const qsizetype more = text.at(cut.size()).isHighSurrogate() && cut.size() + 1 < text.size() ? 2 : 1;
        KV_CHECK(toCp932(QStringView(text).first(cut.size() + more)).size() > width);
    }
    const QByteArray field = fitField(text, width);
    KV_CHECK(field.size() == width);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype width = data[1];
    const QByteArray rest = fuzz::input(data + 2, size - 2);
    if (data[0] & 1) {
        QString text(rest.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t(uchar(rest[2 * i]) | (uchar(rest[2 * i + 1]) << 8)));
        checkText(text, width);
    } else {
        checkBytes(rest, width);
    }
    return 0;
}
