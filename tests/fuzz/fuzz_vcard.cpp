// vCard files as any bytes: the cards a file is cut into, each card read
// into an entry, and the import, which reads the file in one pass of its
// own and must append exactly the entries the cards give one by one.

#include "fuzzcheck.h"

#include "common/addressstore.h"
#include "common/vcard.h"
#include "tests/support/exchange.h"

#include <QSet>

using namespace kv;

namespace {

bool distinct(const QStringList &items)
{
    return QSet<QString>(items.begin(), items.end()).size() == items.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = fuzz::input(data + 1, size - 1);
    std::optional<VCardCharset> given;
    if ((data[0] & 3) == 1)
        given = VCardCharset::Utf8;
    else if ((data[0] & 3) == 2)
        given = VCardCharset::ShiftJis;
    const VCardCharset charset = given ? *given : DetectVCardCharset(bytes);
    const VCardContext context = test::shippedVCardContext();

    // The cards are views of the file, in order, apart from each other.
    QByteArray expected;
    QStringList cut;
    int cards = 0, broken = -1;
    const char *end = bytes.constData();
    const int complete = ForEachVCard(
        bytes,
        [&](QByteArrayView card) {
            KV_CHECK(card.data() >= end && card.data() + card.size() <= bytes.constData() + bytes.size());
            end = card.data() + card.size();
            ++cards;
            const std::optional<VCardEntry> e = AddressFromVCard(card, context, charset);
            KV_CHECK(e.has_value());
            KV_CHECK(e->recordBytes.size() == kAddressRecordSize);
            KV_CHECK(distinct(e->report.cutFields) && distinct(e->report.skipped));
            expected += e->recordBytes;
        },
        &broken);
    KV_CHECK(complete == cards && broken >= 0);

    const QString dir = fuzz::folder();
    const QString file = dir + QStringLiteral("/IN.VCF");
    fuzz::put(file, bytes);
    VCardImportSummary summary;
    QString error;
    const bool ok = ImportVCardFile(dir, file, context, given, &summary, &error);
    KV_CHECK(ok == (cards > 0));
    KV_CHECK(summary.charset == charset);
    KV_CHECK(summary.broken == broken);
    if (!ok) {
        KV_CHECK(!error.isEmpty());
        KV_CHECK(!QFileInfo::exists(dir + QStringLiteral("/KVADR.DAT")));
        return 0;
    }
    KV_CHECK(summary.added == cards);
    KV_CHECK(fuzz::get(dir + QStringLiteral("/KVADR.DAT")) == expected);
    KV_CHECK(distinct(summary.cutFields) && distinct(summary.skipped));
    return 0;
}
