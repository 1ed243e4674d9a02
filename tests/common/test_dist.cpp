// The files that ship in the program directory: encoding, line ends and the
// contents the programs rely on.

#include "common/calendarrules.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTest>

#include <optional>

using namespace kv;

namespace {

QString distPath(const QString &name)
{
    return QStringLiteral(KV_SOURCE_DIR "/dist/") + name;
}

QByteArray distFile(const QString &name)
{
    const std::optional<QByteArray> bytes = readWholeFile(distPath(name));
    return bytes ? *bytes : QByteArray();
}

// Why bytes are not well-formed CP932 text, or an empty string: every byte
// is ASCII, a half-width katakana or a lead byte with a valid trail byte;
// no control character but CR and LF; the text survives a round trip.
QString cp932Fault(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (isCp932LeadByte(b)) {
            if (i + 1 >= bytes.size())
                return QStringLiteral("lead byte at the end, offset %1").arg(i);
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC)
                return QStringLiteral("bad trail byte at offset %1").arg(i + 1);
            ++i;
        } else if (b < 0x20 && b != '\r' && b != '\n') {
            return QStringLiteral("control byte %1 at offset %2").arg(b).arg(i);
        } else if (b == 0x7F || b == 0x80 || b == 0xA0 || b > 0xFC) {
            return QStringLiteral("byte %1 at offset %2 is no CP932 character").arg(b).arg(i);
        }
    }
    const QString text = fromCp932(bytes);
    if (text.contains(QChar::ReplacementCharacter))
        return QStringLiteral("a double-byte code without a character");
    if (toCp932(text) != bytes)
        return QStringLiteral("the text does not survive a round trip");
    return {};
}

// Every key that a writer of KV.INI owns or a reader takes: the writers only
// replace lines that exist, so each must stand in the shipped file.
QStringList settingsKeys()
{
    QStringList keys;
    for (int i = 1; i <= 8; ++i)
        keys << QStringLiteral("DATAPATH%1").arg(i);
    keys << QStringLiteral("PATHNUM") << QStringLiteral("YASUMI") << QStringLiteral("FONT") << QStringLiteral("FSIZE1")
         << QStringLiteral("FSIZE2") << QStringLiteral("SIZE") << QStringLiteral("WINSTATE") << QStringLiteral("LEFT")
         << QStringLiteral("TOP") << QStringLiteral("INFOSW") << QStringLiteral("ALARM");
    for (int i = 1; i <= 5; ++i)
        keys << QStringLiteral("FIELDNAME%1").arg(i);
    keys << QStringLiteral("FIELDOPTION") << QStringLiteral("GROUP");
    for (int i = 1; i <= 6; ++i)
        keys << QStringLiteral("GROUP%1").arg(i);
    keys << QStringLiteral("ADRSKEY") << QStringLiteral("TEL") << QStringLiteral("COMPORT") << QStringLiteral("DIAL")
         << QStringLiteral("AT0W") << QStringLiteral("MODEMCMD") << QStringLiteral("DIALLEFT")
         << QStringLiteral("DIALTOP") << QStringLiteral("IMEMODE");
    for (int i = 1; i <= 5; ++i)
        keys << QStringLiteral("IME%1").arg(i);
    keys << QStringLiteral("DIARYPW") << QStringLiteral("EXENAME");
    keys << QStringLiteral("CALLEFT") << QStringLiteral("CALTOP") << QStringLiteral("CALWIDTH")
         << QStringLiteral("CALHEIGHT") << QStringLiteral("FSIZE3") << QStringLiteral("CALCAPTION");
    // Keys of the additions that the shipped file turns on.
    keys << QStringLiteral("CSVMODERN") << QStringLiteral("CSVEXPORT") << QStringLiteral("ZIP7")
         << QStringLiteral("ZIPLOOKUP") << QStringLiteral("HOLIDAYRULES") << QStringLiteral("NOTIFY")
         << QStringLiteral("TRAYICON") << QStringLiteral("CLOSETOTRAY") << QStringLiteral("AUTOSTART")
         << QStringLiteral("AUTOSTARTASK") << QStringLiteral("ESCCLOSE") << QStringLiteral("VCARDICAL")
         << QStringLiteral("ROKUYO");
    return keys;
}

// The lines of KV.INI as (key, value), in file order, empty lines left out;
// nothing at all when a line has no key.
QList<std::pair<QString, QString>> settingsLines()
{
    QList<std::pair<QString, QString>> lines;
    for (const QByteArray &line : splitLines(distFile(QStringLiteral("KV.INI")))) {
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return {};
        lines.append({QString::fromLatin1(line.left(eq)), fromCp932(line.mid(eq + 1))});
    }
    return lines;
}

QString settingsValue(const QString &key)
{
    for (const auto &[k, v] : settingsLines())
        if (k == key)
            return v;
    return QStringLiteral("<missing>");
}

} // namespace

class TestDist : public QObject
{
    Q_OBJECT
private slots:
    void textFilesAreCp932WithCrLf_data();
    void textFilesAreCp932WithCrLf();
    void settingsHoldEveryKeyOnce();
    void settingsEndAsTheWritersKeepThem();
    void settingsSuitAFreshDesktop_data();
    void settingsSuitAFreshDesktop();
    void holidayListReadsWhole();
    void helpTextIsSectioned();
    void phraseListIsSortedAndClean();
    void picturesLoad_data();
    void picturesLoad();
    void moonPicturesShareOneSize();
    void iconLoads();
    void themeIconsLoadAtTheirSize_data();
    void themeIconsLoadAtTheirSize();
    void alarmSoundIsShortPcm();
};

void TestDist::textFilesAreCp932WithCrLf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("settings") << QStringLiteral("KV.INI");
    QTest::addRow("holidays") << QStringLiteral("syuku.dat");
    QTest::addRow("help text") << QStringLiteral("help.TXT");
    QTest::addRow("phrase list") << QStringLiteral("LIST.DAT");
}

void TestDist::textFilesAreCp932WithCrLf()
{
    QFETCH(QString, name);
    const QByteArray bytes = distFile(name);
    QVERIFY2(!bytes.isEmpty(), qPrintable(name + QStringLiteral(" is missing or empty")));
    const QString fault = cp932Fault(bytes);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            QVERIFY2(i + 1 < bytes.size() && bytes[i + 1] == '\n', qPrintable(QStringLiteral("lone CR at %1").arg(i)));
        if (bytes[i] == '\n')
            QVERIFY2(i > 0 && bytes[i - 1] == '\r', qPrintable(QStringLiteral("lone LF at %1").arg(i)));
    }
    QVERIFY(bytes.endsWith("\r\n"));
}

void TestDist::settingsHoldEveryKeyOnce()
{
    const auto lines = settingsLines();
    QVERIFY2(!lines.isEmpty(), "KV.INI has a line without a key");
    const QStringList keys = settingsKeys();
    QMap<QString, int> count;
    for (const auto &[key, value] : lines)
        ++count[key];
    for (const QString &key : keys)
        QVERIFY2(count.value(key) == 1,
                 qPrintable(QStringLiteral("%1 stands %2 times").arg(key).arg(count.value(key))));
    // Nothing else: a misspelt key would be a line no program reads.
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        QVERIFY2(keys.contains(it.key()), qPrintable(QStringLiteral("unknown key %1").arg(it.key())));
}

void TestDist::settingsEndAsTheWritersKeepThem()
{
    // The calendar program stops reading at the first line shorter than two
    // characters, so an empty line may stand only at the very end; the
    // options dialog keeps the file ending in exactly one line end.
    const QByteArray bytes = distFile(QStringLiteral("KV.INI"));
    QVERIFY(bytes.endsWith("\r\n"));
    QVERIFY(!bytes.endsWith("\r\n\r\n"));
    for (const QByteArray &line : splitLines(bytes))
        QVERIFY2(line.size() >= 2, "a line shorter than 2 characters hides the keys behind it from mesira");
}

void TestDist::settingsSuitAFreshDesktop_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The data directory is the program directory.
    QTest::addRow("first data path chosen") << QStringLiteral("PATHNUM") << QStringLiteral("1");
    QTest::addRow("first data path empty") << QStringLiteral("DATAPATH1") << QString();
    QTest::addRow("Sunday and Saturday off") << QStringLiteral("YASUMI") << QStringLiteral("0111110");
    QTest::addRow("font mapped to a Japanese gothic") << QStringLiteral("FONT") << QStringLiteral("ＭＳ ゴシック");
    QTest::addRow("window at 100 percent") << QStringLiteral("SIZE") << QStringLiteral("100");
    QTest::addRow("starts with the monthly panel") << QStringLiteral("WINSTATE") << QStringLiteral("2");
    QTest::addRow("early warning 10 minutes") << QStringLiteral("ALARM") << QStringLiteral("10");
    QTest::addRow("every group shown") << QStringLiteral("GROUP") << QStringLiteral("111111");
    QTest::addRow("home number dialled") << QStringLiteral("TEL") << QStringLiteral("HOME");
    QTest::addRow("tone dialling") << QStringLiteral("DIAL") << QStringLiteral("TONE");
    QTest::addRow("no outside-line prefix") << QStringLiteral("AT0W") << QStringLiteral("FALSE");
    QTest::addRow("diary unlocked") << QStringLiteral("DIARYPW") << QStringLiteral("0");
    QTest::addRow("calendar caption") << QStringLiteral("CALCAPTION") << QStringLiteral("MESIRA");
}

void TestDist::settingsSuitAFreshDesktop()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(settingsValue(key), value);
}

void TestDist::holidayListReadsWhole()
{
    const QByteArray bytes = distFile(QStringLiteral("syuku.dat"));
    const QList<QByteArray> lines = splitLines(bytes);
    QVERIFY(lines.size() <= kMaxHolidays);
    // An empty or unreadable line would end the table early: every line
    // must come through as an entry.
    const HolidayTable table = ParseHolidayTable(bytes);
    QCOMPARE(table.size(), lines.size());
    for (const Holiday &h : table) {
        QVERIFY(QDate::isValid(2024, h.month, h.day));
        QVERIFY(!h.name.isEmpty());
        QVERIFY(h.name.size() <= kHolidayNameLength);
    }
    QCOMPARE(HolidayName(table, QDate(2026, 1, 1)), QStringLiteral("元日"));
    QCOMPARE(HolidayName(table, QDate(2026, 2, 23)), QStringLiteral("天皇誕生日"));
    QCOMPARE(HolidayName(table, QDate(2026, 8, 11)), QStringLiteral("山の日"));
    QCOMPARE(HolidayName(table, QDate(2026, 11, 23)), QStringLiteral("勤労感謝の日"));
    QVERIFY(IsHoliday(table, 2026, QDate(2026, 5, 4)));
    QVERIFY(!IsHoliday(table, 2026, QDate(2026, 12, 23)));
}

void TestDist::helpTextIsSectioned()
{
    const QList<QByteArray> lines = splitLines(distFile(QStringLiteral("help.TXT")));
    QVERIFY(lines.size() > 100);
    // Line 1 is the caption of the panel, not a title.
    QVERIFY(!lines.first().isEmpty());
    QVERIFY(!lines.first().startsWith("//"));
    QStringList titles;
    qsizetype sectionStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("//"))
            continue;
        if (sectionStart >= 0)
            QVERIFY2(i - sectionStart > 1, qPrintable(titles.last() + QStringLiteral(" is empty")));
        titles << fromCp932(lines[i].mid(2));
        sectionStart = i;
    }
    QVERIFY(titles.size() >= 20);
    // A title opens the first section of that title: a second one could
    // never be opened from the list.
    QCOMPARE(QSet<QString>(titles.cbegin(), titles.cend()).size(), titles.size());
    for (const QString &t : titles)
        QVERIFY2(!t.trimmed().isEmpty(), "an empty title");
}

void TestDist::phraseListIsSortedAndClean()
{
    const QList<QByteArray> lines = splitLines(distFile(QStringLiteral("LIST.DAT")));
    QVERIFY(lines.size() >= 10);
    QStringList phrases;
    for (const QByteArray &l : lines) {
        QVERIFY(!l.isEmpty());
        phrases << fromCp932(l);
    }
    QStringList sorted = phrases;
    sorted.sort();
    QCOMPARE(phrases, sorted);
    sorted.removeDuplicates();
    QCOMPARE(sorted.size(), phrases.size());
}

void TestDist::picturesLoad_data()
{
    QTest::addColumn<QString>("name");
    const char *names[] = {
        "close.png",       "month_prev.png",   "month_next.png",     "month_prev6.png",   "month_next6.png",
        "month_today.png", "telkind_home.png", "telkind_office.png", "telkind_handy.png", "print.png",
        "search.png",      "week.png",         "mesira.png",         "diary.png",         "diary_list.png",
        "layout.png",      "undo.png",         "save.png",           "alarm.png",         "dialer.png",
        "csv_arrow.png",   "moon0.png",        "moon1.png",          "moon2.png",         "moon3.png",
        "moon4.png",       "moon5.png",
    };
    for (const char *n : names)
        QTest::newRow(n) << QString::fromLatin1(n);
}

void TestDist::picturesLoad()
{
    QFETCH(QString, name);
    const QImage image(distPath(QStringLiteral("pictures/") + name));
    QVERIFY2(!image.isNull(), qPrintable(name));
    QVERIFY(image.width() >= 16 && image.height() >= 16);
    QVERIFY(image.hasAlphaChannel());
    // Drawn on a clear background, so the button's own face shows around it.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestDist::moonPicturesShareOneSize()
{
    // The six pictures stand at one place; only one is visible at a time.
    const QSize size = QImage(distPath(QStringLiteral("pictures/moon0.png"))).size();
    QVERIFY(!size.isEmpty());
    QList<int> lit;
    for (int k = 0; k <= 5; ++k) {
        const QImage image(distPath(QStringLiteral("pictures/moon%1.png").arg(k)));
        QCOMPARE(image.size(), size);
        // The lit part grows from the thin crescent (0) to the full disc (5).
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) < 160)
                    ++count;
        lit << count;
    }
    for (int k = 1; k <= 5; ++k)
        QVERIFY2(lit[k] > lit[k - 1], qPrintable(QStringLiteral("moon%1 is not fuller than moon%2").arg(k).arg(k - 1)));
    QVERIFY(lit[0] > 0);
}

void TestDist::iconLoads()
{
    QImageReader reader(distPath(QStringLiteral("cal.ico")));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QList<int> sizes;
    do {
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        sizes << image.width();
    } while (reader.jumpToNextImage());
    QVERIFY(sizes.contains(16));
    QVERIFY(sizes.contains(32));
    QCOMPARE(QImage(distPath(QStringLiteral("cal.png"))).size(), QSize(48, 48));
}

void TestDist::themeIconsLoadAtTheirSize_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestDist::themeIconsLoadAtTheirSize()
{
    // The hicolor folders that cmake --install puts in the icon theme.
    QFETCH(int, size);
    const QString path = distPath(QStringLiteral("icons/hicolor/%1x%1/apps/kivora.png").arg(size));
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // Transparent corners, an opaque page: a picture, not a blank square.
    QCOMPARE(qAlpha(image.pixel(0, size - 1)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void TestDist::alarmSoundIsShortPcm()
{
    const QByteArray wav = distFile(QStringLiteral("ALARM.WAV"));
    QVERIFY(wav.size() > 44);
    QVERIFY(wav.startsWith("RIFF"));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    auto u16 = [&](int at) { return quint16(uchar(wav[at]) | uchar(wav[at + 1]) << 8); };
    auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    QCOMPARE(u16(20), quint16(1)); // PCM
    const int channels = u16(22);
    QVERIFY(channels == 1 || channels == 2);
    QCOMPARE(u32(24), quint32(44100));
    QCOMPARE(u16(34), quint16(16));
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    const quint32 dataBytes = u32(40);
    QCOMPARE(qsizetype(44 + dataBytes), wav.size());
    const double seconds = double(dataBytes) / (44100.0 * 2 * channels);
    QVERIFY2(seconds >= 1.0 && seconds <= 2.0, qPrintable(QString::number(seconds)));
    // Starts and ends in silence, so that a repeat does not click.
    const auto sample = [&](qsizetype at) { return qint16(u16(int(at))); };
    QVERIFY(qAbs(sample(44)) < 64);
    QVERIFY(qAbs(sample(wav.size() - 2)) < 64);
}

QTEST_GUILESS_MAIN(TestDist)
#include "test_dist.moc"
