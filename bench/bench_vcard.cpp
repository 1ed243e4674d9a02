// The vCard import at a large size beside its floor, measured in the same
// loop, cold as the import reads cold:
//   import 10,000 cards (vCard 4.0, UTF-8, as our export and CardDAV
//   servers write them; and vCard 2.1 in Shift-JIS quoted-printable, as
//   Japanese phones write them)
//     floor: reading the file once (cold) and writing the resulting
//     KVADR.DAT once, synced — target <= 3 x floor. The book starts empty,
//     so the import makes no KVADR.BAK: its own syncs are the new, empty
//     KVADR.DAT and its folder, as the floor syncs its file and folder.
// Prints the medians and their ratios; exits 1 when a target is missed.
#include "bench/benchcheck.h"
#include "common/addressstore.h"
#include "common/textcodec.h"
#include "common/vcard.h"
#include "support/exchange.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kv;

namespace {

constexpr int kCards = 10000;
constexpr int kRounds = 7;
constexpr double kTarget = 3.0;

AddressRecord entry(int i)
{
    static const char16_t *const family[] = {u"佐藤", u"鈴木", u"高橋", u"田中", u"伊藤", u"渡辺", u"山本", u"中村"};
    static const char16_t *const familyKana[] = {u"ｻﾄｳ", u"ｽｽﾞｷ", u"ﾀｶﾊｼ", u"ﾀﾅｶ", u"ｲﾄｳ", u"ﾜﾀﾅﾍﾞ", u"ﾔﾏﾓﾄ", u"ﾅｶﾑﾗ"};
    static const char16_t *const given[] = {u"太郎", u"花子", u"一郎", u"美智子", u"健", u"翔太"};
    static const char16_t *const givenKana[] = {u"ﾀﾛｳ", u"ﾊﾅｺ", u"ｲﾁﾛｳ", u"ﾐﾁｺ", u"ｹﾝ", u"ｼｮｳﾀ"};
    AddressRecord r;
    r.name = QString::fromUtf16(family[i % 8]) + u'　' + QString::fromUtf16(given[i % 6]);
    r.kana = QString::fromUtf16(familyKana[i % 8]) + u' ' + QString::fromUtf16(givenKana[i % 6]);
    r.birthday = QStringLiteral("%1/%2/%3")
                     .arg(40 + i % 60, 2, 10, QChar(u'0'))
                     .arg(1 + i % 12, 2, 10, QChar(u'0'))
                     .arg(1 + i % 28, 2, 10, QChar(u'0'));
    r.tel = QStringLiteral("03-%1-%2").arg(1000 + i % 9000).arg(2000 + i % 7000);
    r.mobile = QStringLiteral("090-%1-%2").arg(1000 + i % 9000).arg(3000 + i % 6000);
    r.zip = QStringLiteral("%1-%2").arg(100 + i % 900).arg(10 + i % 90);
    r.address1 = QStringLiteral("東京都千代田区丸の内%1-%2-%3").arg(1 + i % 9).arg(1 + i % 20).arg(1 + i % 30);
    r.address2 = QStringLiteral("丸の内ビル%1階").arg(1 + i % 30);
    if (i % 3 == 0) {
        r.office = QStringLiteral("株式会社サンプル%1").arg(i % 50);
        r.officeTel = QStringLiteral("045-%1-%2").arg(100 + i % 900).arg(1000 + i % 9000);
        r.officeAddress1 = QStringLiteral("横浜市中区本町%1-1").arg(1 + i % 9);
        r.department = QStringLiteral("営業部");
    }
    r.memo = QStringLiteral("ゴルフ仲間。毎年の年賀状をやり取りしている。\r\n連絡は夜に。");
    r.groups = groupsText(1u << (i % 6));
    r.userField1 = QStringLiteral("user%1@example.jp").arg(i);
    return r;
}

// The same entries as a Japanese phone writes them: vCard 2.1, every
// Japanese value Shift-JIS in quoted-printable, the reading as X-IRMC-N.
QByteArray phoneCard(const AddressRecord &r)
{
    auto qp = [](const QString &s) {
        QByteArray out;
        for (const char c : toCp932(s))
            out += '=' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
        return out;
    };
    const QString family = r.name.section(u'　', 0, 0), given = r.name.section(u'　', 1);
    QByteArray c = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    c += "N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:" + qp(family) + ';' + qp(given) + ";;;\r\n";
    c += "SOUND;X-IRMC-N;CHARSET=SHIFT_JIS:" + toCp932(r.kana.section(u' ', 0, 0)) + ';'
         + toCp932(r.kana.section(u' ', 1)) + ";;;\r\n";
    c += "TEL;HOME;VOICE:" + r.tel.toLatin1() + "\r\nTEL;CELL:" + r.mobile.toLatin1() + "\r\n";
    c += "ADR;HOME;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:;;" + qp(r.address1) + ";;;" + r.zip.toLatin1()
         + ";\r\n";
    const QByteArray note = qp(QString(r.memo).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    c += "NOTE;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:" + note.left(60) + "=\r\n" + note.mid(60) + "\r\n";
    c += "EMAIL;INTERNET:" + r.userField1.toLatin1() + "\r\nEND:VCARD\r\n";
    return c;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    const VCardContext ctx = test::shippedVCardContext();
    QByteArray modern, phone;
    for (int i = 0; i < kCards; ++i) {
        const AddressRecord r = entry(i);
        modern += AddressToVCard(r, ctx, VCardVersion::V40);
        phone += phoneCard(r);
    }
    const QString book = data + QStringLiteral("/KVADR.DAT");
    kv::bench::Report report;
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    for (const Case &c : {Case{"vCard import, 10,000 cards 4.0 UTF-8, cold", modern},
                          Case{"vCard import, 10,000 cards 2.1 Shift-JIS QP, cold", phone}}) {
        const QString file = dir.filePath(QStringLiteral("in.vcf"));
        {
            QFile f(file);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(c.bytes);
        }
        // What the import writes, for the floor's write.
        QByteArray records;
        ForEachVCard(c.bytes, [&](QByteArrayView card) { records += AddressFromVCard(card, ctx)->record.toBytes(); });
        bool ok = true;
        const kv::bench::Paired p = kv::bench::paired(
            kRounds,
            [&] {
                QFile::remove(book);
                QFile::remove(data + QStringLiteral("/KVADR.BAK"));
                kv::bench::dropFromCache(file);
            },
            [&] {
                VCardImportSummary s;
                ok = ImportVCardFile(data, file, ctx, std::nullopt, &s) && s.added == kCards && ok;
            },
            [&] {
                kv::bench::readInPieces(file);
                kv::bench::replaceSynced(book, records);
            });
        report.add(c.name, p, kTarget);
        if (!ok) {
            std::printf("MISS the import did not add every card\n");
            return 1;
        }
    }
    return report.exitCode();
}
