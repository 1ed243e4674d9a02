// The CP932 codec on 1 MB of schedule-like Japanese text (kanji, kana,
// half-width katakana, ASCII, line ends), in memory, each operation beside
// its floor in the same loop:
//   decode   fromCp932 of the bytes
//            floor: QString::fromUtf8 of the same text in UTF-8 (Qt's own
//            decoder, the least a multi-byte text costs to read)
//   encode   toCp932 and Cp932Encoder of the text
//            floor: QString::toUtf8 of the same text
// Target: each <= 2 x its floor. Debian's converter (ICU's windows-31j,
// which the programs do not use) is timed beside them for information. The
// first use in a process is timed in a fresh process of this program
// (--first), beside the same for ICU. Exits 1 on a miss.
#include "common/textcodec.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>

#include "benchcheck.h"

#include <cstdio>
#include <cstring>

using namespace kv;
namespace b = kv::bench;

namespace {

constexpr int kRounds = 31;
constexpr double kTarget = 2.0;

QString sampleText()
{
    const QString lines[] = {
        QStringLiteral("10:00 定例会議（第二会議室）　山田様、佐藤様と打ち合わせ"),
        QStringLiteral("ｶﾌﾞｼｷｶﾞｲｼｬ ﾔﾏﾀﾞｼｮｳｼﾞ 03-1234-5678"),
        QStringLiteral("歯医者　予約番号１２３４５　※保険証を忘れずに"),
        QStringLiteral("Meeting with the Osaka office, room 3F"),
        QStringLiteral("東京都千代田区千代田１－１　髙橋ビル①　～１８：００"),
        QStringLiteral("誕生日：鈴木一郎さん　贈り物を用意する。花束、ケーキ"),
    };
    QString text;
    for (int i = 0; text.size() < 600000; ++i)
        text += lines[i % 6] + QString::number(i) + QStringLiteral("\r\n");
    return text;
}

// Microseconds of the first conversion of a short text in this process.
int firstUse()
{
    const QByteArray bytes("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x97\x5c\x92\xe8");
    const auto t0 = b::SteadyClock::now();
    const QString ours = fromCp932(bytes);
    const QByteArray back = toCp932(ours);
    const auto t1 = b::SteadyClock::now();
    QStringDecoder d("windows-31j", QStringConverter::Flag::Stateless);
    QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
    const QString icu = d.decode(bytes);
    const QByteArray icuBack = e.encode(icu);
    const auto t2 = b::SteadyClock::now();
    if (ours != icu || back != bytes || icuBack != bytes)
        return 1;
    std::printf("%.1f %.1f\n", std::chrono::duration<double, std::micro>(t1 - t0).count(),
                std::chrono::duration<double, std::micro>(t2 - t1).count());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first") == 0)
        return firstUse();
    QCoreApplication app(argc, argv);
    b::Report report;

    const QString text = sampleText();
    const QByteArray bytes = toCp932(text);
    const QByteArray utf8 = text.toUtf8();
    if (fromCp932(bytes) != text) {
        std::printf("MISS codec: the sample does not read back\n");
        return 1;
    }
    std::printf("sample: %lld characters, %lld CP932 bytes\n", qlonglong(text.size()), qlonglong(bytes.size()));
    const auto none = [] {};
    volatile qsizetype sink = 0;

    report.add(
        "decode 1 MB",
        b::paired(
            kRounds, none, [&] { sink = fromCp932(bytes).size(); }, [&] { sink = QString::fromUtf8(utf8).size(); }),
        kTarget, "UTF-8");
    report.add("encode 1 MB, toCp932",
               b::paired(
                   kRounds, none, [&] { sink = toCp932(text).size(); }, [&] { sink = text.toUtf8().size(); }),
               kTarget, "UTF-8");
    report.add(
        "encode 1 MB, Cp932Encoder",
        b::paired(
            kRounds, none, [&] { sink = Cp932Encoder().encode(text).size(); }, [&] { sink = text.toUtf8().size(); }),
        kTarget, "UTF-8");
    report.info("decode 1 MB beside ICU's windows-31j",
                b::paired(
                    kRounds, none, [&] { sink = fromCp932(bytes).size(); },
                    [&] {
                        QStringDecoder d("windows-31j");
                        sink = QString(d.decode(bytes)).size();
                    }),
                "ICU");
    report.info("encode 1 MB beside ICU's windows-31j",
                b::paired(
                    kRounds, none, [&] { sink = toCp932(text).size(); },
                    [&] {
                        QStringEncoder e("windows-31j");
                        sink = QByteArray(e.encode(text)).size();
                    }),
                "ICU");

    // The first use in a process: what a start pays.
    std::vector<double> ours, icu;
    for (int i = 0; i < 15; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            std::printf("MISS codec: the first-use run failed\n");
            return 1;
        }
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 2)
            return 1;
        ours.push_back(f[0].toDouble());
        icu.push_back(f[1].toDouble());
    }
    std::printf("info first conversion in a process: %.1f us, ICU's windows-31j %.1f us (medians of 15)\n",
                b::median(ours), b::median(icu));
    (void)sink;
    return report.exitCode();
}
