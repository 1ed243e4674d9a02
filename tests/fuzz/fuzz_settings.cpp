// KV.INI as both programs read it, then rewrite it (the options dialog,
// the exit of either program, a single key of the print program), then
// read it again: nothing read may change by being written back, and no
// line the writers do not own may change at all.

#include "fuzzcheck.h"

#include "common/settings.h"

#include <QSet>

using namespace kv;

namespace {

// A folder named with more than one trailing separator loses one at each
// reading: the same folder all along. Blanks ahead of a separator are the
// end of the name once it is read, and a value's trailing blanks are never
// read: written back, they go (no folder whose name ends in a blank can be
// kept in the file).
QString folderName(QString p)
{
    while (p.size() > 1 && (p.endsWith(u'/') || p.endsWith(u' ')))
        p.chop(1);
    return p;
}

// Every value the readers fill, as text, in one list: a difference names
// the key.
QStringList values(const Settings &s)
{
    QStringList v;
    for (const QString &p : s.DATAPATH)
        v << folderName(p);
    v << QString::number(s.PATHNUM) << s.YASUMI << s.FONT << QString::number(s.FSIZE1) << QString::number(s.FSIZE2)
      << QString::number(s.SIZE, 'g', 17) << QString::number(s.WINSTATE) << QString::number(s.LEFT)
      << QString::number(s.TOP) << QString::number(s.INFOSW) << QString::number(s.ALARM);
    for (const QString &f : s.FIELDNAME)
        v << f;
    v << QString::number(s.FIELDOPTION) << s.GROUP;
    for (const QString &g : s.GROUPNAME)
        v << g;
    v << QString::number(s.ADRSKEY) << s.TEL << QString::number(s.COMPORT) << s.DIAL << s.AT0W << s.MODEMCMD
      << QString::number(s.DIALLEFT) << QString::number(s.DIALTOP) << QString::number(s.IMEMODE);
    for (const QString &i : s.IME)
        v << i;
    v << QString::number(s.DIARYPW) << s.EXENAME;
    for (const QString &c : s.COMDEVICE)
        v << c;
    v << QString::number(s.CSVMODERN) << QString::number(s.HOLIDAYRULES) << QString::number(s.SOFTPHONE)
      << QString::number(s.NOTIFY) << QString::number(s.TRAYICON) << QString::number(s.CLOSETOTRAY)
      << QString::number(s.AUTOSTART) << QString::number(s.CALLEFT) << QString::number(s.CALTOP)
      << QString::number(s.CALWIDTH) << QString::number(s.CALHEIGHT) << QString::number(s.FSIZE3, 'g', 17)
      << s.CALCAPTION << folderName(s.dataDirectory) << s.unreadableFile;
    return v;
}

// The same values, or the first that differs named on the way out.
bool same(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            std::fprintf(stderr, "value %d: [%s] then [%s]\n", int(i), qPrintable(a[i]), qPrintable(b[i]));
            return false;
        }
    }
    return a.size() == b.size();
}

QByteArray keyOf(const QByteArray &line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QByteArray() : line.first(eq);
}

int trailingEmptyLines(const QList<QByteArray> &lines)
{
    int n = 0;
    for (qsizetype i = lines.size() - 1; i >= 0 && lines[i].isEmpty(); --i)
        ++n;
    return n;
}

// A rewrite changes only lines of the keys it owns, keeps their order and
// adds no line; the empty lines that end the file never multiply.
void checkRewrite(const QByteArray &before, const QByteArray &after, const QSet<QByteArray> &owned)
{
    QList<QByteArray> a = splitLines(before);
    QList<QByteArray> b = splitLines(after);
    KV_CHECK(after.isEmpty() || after.endsWith("\r\n"));
    KV_CHECK(trailingEmptyLines(b) <= std::max(trailingEmptyLines(a), 1));
    while (!a.isEmpty() && a.last().isEmpty())
        a.removeLast();
    while (!b.isEmpty() && b.last().isEmpty())
        b.removeLast();
    KV_CHECK(a.size() == b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        KV_CHECK(owned.contains(keyOf(a[i])));
        KV_CHECK(keyOf(b[i]) == keyOf(a[i]));
    }
}

const QSet<QByteArray> &optionKeys()
{
    static const QSet<QByteArray> keys = [] {
        QSet<QByteArray> k = {"PATHNUM", "FONT", "FSIZE1",  "FSIZE2", "SIZE", "WINSTATE", "INFOSW",  "ALARM",  "GROUP",
                              "ADRSKEY", "TEL",  "COMPORT", "DIAL",   "AT0W", "MODEMCMD", "IMEMODE", "DIARYPW"};
        for (int i = 1; i <= 8; ++i)
            k << "DATAPATH" + QByteArray::number(i);
        for (int i = 1; i <= 6; ++i)
            k << "GROUP" + QByteArray::number(i);
        for (int i = 1; i <= 5; ++i)
            k << "FIELDNAME" + QByteArray::number(i) << "IME" + QByteArray::number(i);
        return k;
    }();
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = fuzz::folder();
    const QString ini = dir + QStringLiteral("/KV.INI");
    const QByteArray original = fuzz::input(data, size);
    fuzz::put(ini, original);

    // The main program's reader adds ALARM=10 when no line has the key,
    // and changes nothing else.
    const Settings first = ReadSettings(dir);
    const QByteArray started = fuzz::get(ini);
    bool hasAlarm = false;
    for (const QByteArray &line : splitLines(original))
        hasAlarm = hasAlarm || keyOf(line) == "ALARM";
    if (hasAlarm) {
        KV_CHECK(started == original);
    } else {
        KV_CHECK(first.ALARM == 10);
        KV_CHECK(started.startsWith(original));
        QByteArray added = started.sliced(original.size());
        if (!original.isEmpty() && !original.endsWith('\n') && !original.endsWith('\r'))
            KV_CHECK(added.startsWith("\r\n") && (added = added.sliced(2), true));
        KV_CHECK(added == "ALARM=10\r\n");
    }
    const Settings again = ReadSettings(dir);
    KV_CHECK(same(values(again), values(first)));
    KV_CHECK(fuzz::get(ini) == started);

    // The options dialog's OK with nothing changed, then the exit.
    KV_CHECK(SaveOptionsSettings(first));
    const QByteArray afterOptions = fuzz::get(ini);
    checkRewrite(started, afterOptions, optionKeys());
    KV_CHECK(SaveSettingsAtExit(first, true));
    const QByteArray afterExit = fuzz::get(ini);
    checkRewrite(afterOptions, afterExit, {"LEFT", "TOP", "DIALLEFT", "DIALTOP", "FIELDOPTION", "TEL"});
    const Settings second = ReadSettings(dir);
    KV_CHECK(same(values(second), values(first)));

    // The calendar program reads its part, writes it back at its exit and
    // leaves everything the main program reads as it was.
    const Settings calendar = ReadCalendarSettings(dir);
    KV_CHECK(SaveCalendarSettingsAtExit(calendar, true));
    const QByteArray afterCalendar = fuzz::get(ini);
    checkRewrite(afterExit, afterCalendar, {"CALTOP", "CALLEFT", "CALWIDTH", "CALHEIGHT", "FSIZE3"});
    KV_CHECK(same(values(ReadCalendarSettings(dir)), values(calendar)));
    KV_CHECK(same(values(ReadSettings(dir)), values(second)));

    // A second round reads the same again.
    KV_CHECK(SaveOptionsSettings(second));
    KV_CHECK(SaveSettingsAtExit(second, true));
    KV_CHECK(SaveCalendarSettingsAtExit(calendar, true));
    KV_CHECK(same(values(ReadSettings(dir)), values(second)));

    // One key of its own, as the print program keeps its printer: it reads
    // back as written and the readers see nothing else change.
    const QString printer = QStringLiteral("PDF プリンタ");
    KV_CHECK(WriteSettingValue(dir, "PRINTER", printer));
    KV_CHECK(ReadSettingValue(dir, "PRINTER") == printer);
    KV_CHECK(same(values(ReadSettings(dir)), values(second)));
    KV_CHECK(same(values(ReadCalendarSettings(dir)), values(calendar)));
    return 0;
}
