/*
 * Runs the address and schedule import and export from the command line, without opening a window.
 * RunExchangeCommand scans the raw arguments for one of the commands and, when it finds one,
 * creates a QCoreApplication and hands over to run. That parses and checks every option before it
 * reads the settings or touches a data file, then does the vCard work directly or loads the
 * exchange module for iCalendar. Results go to stdout and errors to stderr; the exit code is 0 for
 * success, 1 for a failed operation and 2 for a wrong command line.
 */
#include "main/shell/exchangecommand.h"

#include "common/addressstore.h"
#include "common/clock.h"
#include "common/directories.h"
#include "common/icalendar.h"
#include "common/settings.h"
#include "common/vcard.h"
#include "exchange/loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace kv {

namespace {

constexpr const char *kCommands[] = {"--export-vcard", "--import-vcard", "--export-ical", "--import-ical"};

void say(FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
}

// Returns the exit code 2; run negates it, so a wrong command line leaves run as -2 and
// RunExchangeCommand turns it back into 2.
int usage(const QString &why)
{
    say(stderr, QStringLiteral("kivora: ") + why);
    say(stderr, QStringLiteral("usage: kivora --export-vcard FILE [--vcard-version 3.0|4.0]\n"
                               "       kivora --import-vcard FILE [--charset utf-8|shift_jis]\n"
                               "       kivora --export-ical FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
                               "       kivora --import-ical FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]"));
    return 2;
}

VCardContext contextOf(const Settings &s)
{
    VCardContext c;
    c.groupNames = s.GROUPNAME;
    c.fieldTitles = s.FIELDNAME;
    return c;
}

int run(const QStringList &args)
{
    QString command, file, version = QStringLiteral("4.0"), charset;
    QDate from, to;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the argument after the current one and moves i onto it, so the loop does not read
        // the value as an option. At the end of the list it returns false and leaves i alone.
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        bool known = false;
        for (const char *c : kCommands) {
            if (a == QLatin1String(c)) {
                // Any second command is refused, even the same one repeated.
                if (!command.isEmpty())
                    return -usage(QStringLiteral("one command at a time"));
                command = a;
                if (!value(&file))
                    return -usage(a + QStringLiteral(" needs a file"));
                known = true;
            }
        }
        if (known)
            continue;
        QString v;
        // An option that comes last, without its value, fails its test here and ends in the
        // unknown argument branch. When an option is repeated, the last value counts.
        if (a == u"--vcard-version" && value(&v)) {
            version = v;
        } else if (a == u"--charset" && value(&v)) {
            charset = v.toLower();
        } else if ((a == u"--from" || a == u"--to") && value(&v)) {
            const QDate d = QDate::fromString(v, Qt::ISODate);
            if (!d.isValid())
                return -usage(QStringLiteral("not a date: ") + v);
            (a == u"--from" ? from : to) = d;
        } else {
            return -usage(QStringLiteral("unknown argument: ") + a);
        }
    }
    if (version != u"3.0" && version != u"4.0")
        return -usage(QStringLiteral("--vcard-version is 3.0 or 4.0"));
    // Stays empty without --charset, and the import receives it that way. The value was lowercased
    // above, so Shift_JIS matches too.
    std::optional<VCardCharset> cs;
    if (charset == u"utf-8" || charset == u"utf8")
        cs = VCardCharset::Utf8;
    else if (charset == u"shift_jis" || charset == u"shift-jis" || charset == u"sjis" || charset == u"cp932")
        cs = VCardCharset::ShiftJis;
    else if (!charset.isEmpty())
        return -usage(QStringLiteral("--charset is utf-8 or shift_jis"));

    // A relative path is the caller's, from the folder the command ran in.
    const QString path = QDir::current().absoluteFilePath(file);
    const Settings settings = ReadSettings(programDirectory());
    const QString data = settings.dataDirectory;
    QString error;
    if (command == u"--export-vcard" || command == u"--import-vcard") {
        // An address file of the older layout is converted first, as at
        // every start, so that an import never stands in its way.
        MigrateLegacyAddresses(data);
        if (command == u"--export-vcard") {
            int n = 0;
            if (!ExportVCardFile(data, path, contextOf(settings),
                                 version == u"3.0" ? VCardVersion::V30 : VCardVersion::V40, &n, &error)) {
                say(stderr, error);
                return 1;
            }
            say(stdout, QString::number(n) + QStringLiteral(" 件の住所を書き出しました: ") + path);
            return 0;
        }
        VCardImportSummary summary;
        if (!ImportVCardFile(data, path, contextOf(settings), cs, &summary, &error)) {
            say(stderr, error);
            return 1;
        }
        say(stdout, summary.message());
        return 0;
    }
    // iCalendar is the exchange module's: loaded once the command line is
    // known to be right.
    ICalWindow window = ICalWindow::around(Clock::today());
    // Each end replaces its default separately, so a lone --from later than the default end also
    // fails the order test below.
    if (from.isValid())
        window.first = from;
    if (to.isValid())
        window.last = to;
    if (command == u"--import-ical" && window.last < window.first)
        return -usage(QStringLiteral("--to lies before --from"));
    Exchange *exchange = LoadExchange(&error);
    if (!exchange) {
        say(stderr, error);
        return 1;
    }
    if (command == u"--export-ical") {
        ICalExportOptions options;
        options.alarmLeadMinutes = settings.ALARM;
        int days = 0;
        // Export gets the dates as typed, not the window: an end that was not given arrives as an
        // invalid QDate.
        if (!exchange->exportICalFile(data, path, options, from, to, &days, &error)) {
            say(stderr, error);
            return 1;
        }
        say(stdout, QString::number(days) + QStringLiteral(" 日の予定を書き出しました: ") + path);
        return 0;
    }
    ICalImportSummary summary;
    if (!exchange->importICalFile(data, path, window, &summary, &error)) {
        say(stderr, error);
        return 1;
    }
    say(stdout, summary.message());
    return 0;
}

} // namespace

// Returns false with exitCode untouched when no command is present, before any application object
// exists, so the caller can still create its own; Qt allows only one at a time.
bool RunExchangeCommand(int argc, char **argv, int *exitCode)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        for (const char *c : kCommands)
            asked = asked || std::strcmp(argv[i], c) == 0;
    }
    if (!asked)
        return false;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora"));
    const int r = run(QCoreApplication::arguments());
    *exitCode = r < 0 ? -r : r;
    return true;
}

} // namespace kv
