// vCard files (2.1, 3.0, 4.0; UTF-8 or Shift-JIS; folded, quoted-printable,
// base64) as any bytes: every card becomes a record whose fields are the
// entry's fields fitted to their widths and never cut inside a character;
// an entry written as a card (4.0 or 3.0) and read back is the same record,
// byte for byte; and the file import appends exactly the records the
// cards give, after a copy of the old file.

#include "fuzzcheck.h"

#include "common/vcard.h"

#include <QFileInfo>

using namespace kv;

namespace {

VCardContext context()
{
    VCardContext c;
    c.groupNames = {QStringLiteral("家族"), QStringLiteral("友人"),   QStringLiteral("仕事"),
                    QStringLiteral("学校"), QStringLiteral("ご近所"), QString()};
    c.fieldTitles = {QStringLiteral("メール"), QStringLiteral("携帯メール"), QStringLiteral("URL"),
                     QStringLiteral("ニックネーム"), QString()};
    c.currentYear = 2026;
    return c;
}

void checkEntry(const VCardEntry &e, const VCardContext &ctx)
{
    KV_CHECK(e.recordBytes.size() == kAddressRecordSize);
    for (int i = 0; i < kAddressFieldCount; ++i) {
        const auto f = AddressField(i);
        const QByteArrayView field = addressFieldBytes(e.recordBytes, f);
        // The stored bytes are the entry's text fitted to the field.
        if (field != fitField(e.record.field(f), addressFieldSpan(f).width)) {
            std::fprintf(stderr, "field %d: [%s] as [%s]\n", i, qPrintable(e.record.field(f)),
                         field.toByteArray().toHex(' ').constData());
            KV_CHECK(field == fitField(e.record.field(f), addressFieldSpan(f).width));
        }
        // Never a lead byte without its trail: the bytes are plain CP932
        // that read back as what they are.
        const QByteArrayView kept = chopTrailingSpaces(field);
        KV_CHECK(toCp932(fromCp932(kept)) == kept);
        // A character CP932 cannot hold is named in the report.
        if (!findUnencodable(e.record.field(f)).isEmpty())
            KV_CHECK(!e.report.unencodable.isEmpty());
    }
    if (e.report.defaultGroup)
        KV_CHECK(e.record.groups.left(kAddressGroupCount) == groupsText(1).left(kAddressGroupCount));
    // The record as stored, written as a card and read back: the same bytes.
    const AddressRecord stored = AddressRecord::fromBytes(e.recordBytes);
    for (VCardVersion version : {VCardVersion::V40, VCardVersion::V30}) {
        const QByteArray card = AddressToVCard(stored, ctx, version, e.uid);
        KV_CHECK(ForEachVCard(card, {}) == 1);
        for (const QByteArray &line : card.split('\n'))
            KV_CHECK(line.size() <= 76);
        QString error;
        const std::optional<VCardEntry> back = AddressFromVCard(card, ctx, VCardCharset::Utf8, &error);
        KV_CHECK(back);
        // The reading goes out as two names, split at its first run of
        // blanks: that run comes back as one blank.
        QString reading = stored.kana.trimmed();
        if (const qsizetype at = reading.indexOf(u' '); at >= 0) {
            qsizetype end = at;
            while (end < reading.size() && reading[end] == u' ')
                ++end;
            reading.replace(at, end - at, QStringLiteral(" "));
        }
        // The import's table reads ぢ (ヂ) as "ｼﾞ": a reading with "ﾁﾞ" goes
        // out as ヂ and comes back as "ｼﾞ".
        reading.replace(QStringLiteral("ﾁﾞ"), QStringLiteral("ｼﾞ"));
        QByteArray want = e.recordBytes;
        const FieldSpan kana = addressFieldSpan(AddressField::kana);
        want.replace(kana.offset, kana.width, fitField(reading, kana.width));
        if (back->recordBytes != want) {
            std::fprintf(stderr, "card:\n%s\n", card.constData());
            for (int i = 0; i < kAddressFieldCount; ++i) {
                const auto f = AddressField(i);
                if (addressFieldBytes(back->recordBytes, f) != addressFieldBytes(want, f))
                    std::fprintf(stderr, "field %d: [%s] then [%s]\n", i, qPrintable(e.record.field(f)),
                                 qPrintable(back->record.field(f)));
            }
            KV_CHECK(back->recordBytes == want);
        }
        KV_CHECK(back->uid == e.uid);
        KV_CHECK(back->report.cutFields.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const VCardCharset charset = data[0] & 1 ? VCardCharset::ShiftJis : VCardCharset::Utf8;
    const bool throughFile = (data[0] & 0x1E) == 0x1E;
    const QByteArray file = fuzz::input(data + 1, size - 1);
    const VCardContext ctx = context();

    // One card alone reads as it does inside the file.
    QList<QByteArray> records;
    int broken = 0;
    const int complete = ForEachVCard(
        file,
        [&](QByteArrayView card) {
            KV_CHECK(card.size() <= file.size());
            const std::optional<VCardEntry> e = AddressFromVCard(card, ctx, charset);
            if (!e) {
                ++broken;
                return;
            }
            checkEntry(*e, ctx);
            records += e->recordBytes;
        },
        nullptr);
    KV_CHECK(complete == records.size() + broken);

    if (!throughFile)
        return 0;
    const QString dir = fuzz::folder();
    const QString path = dir + QStringLiteral("/in.vcf");
    fuzz::put(path, file);
    const QByteArray old = fuzz::input(data, std::min<size_t>(size, 2 * kAddressRecordSize));
    const qsizetype oldSize = old.size() / kAddressRecordSize * kAddressRecordSize;
    fuzz::put(dir + QStringLiteral("/KVADR.DAT"), old.first(oldSize));
    VCardImportSummary summary;
    QString error;
    const bool ok = ImportVCardFile(dir, path, ctx, charset, &summary, &error);
    KV_CHECK(ok == !records.isEmpty());
    QByteArray expected = old.first(oldSize);
    for (const QByteArray &r : records)
        expected += r;
    KV_CHECK(fuzz::get(dir + QStringLiteral("/KVADR.DAT")) == expected);
    if (ok) {
        KV_CHECK(summary.added == records.size());
        KV_CHECK(fuzz::get(dir + QStringLiteral("/KVADR.BAK")) == old.first(oldSize));
    } else {
        KV_CHECK(!error.isEmpty());
    }
    return 0;
}
