// A second program for the tests of the whole-file writers: a real process
// that writes KV.INI the way one of the three programs does, or rewrites a
// file again and again, while the test (or another copy) does the same.
//
//   kv_writer_helper setkeys DIR TAG COUNT   WriteSettingValue of TAG0..TAGn-1
//                                            (the print program, PRINTER=)
//   kv_writer_helper exit DIR COUNT          kivora's exit rewrite
//   kv_writer_helper calendarexit DIR COUNT  mesira's exit rewrite
//   kv_writer_helper rewrite PATH COUNT      COUNT whole-file rewrites of
//                                            256 KiB (COUNT 0: until killed)
//
// Prints "done" and exits 0 when every write reported success, else prints
// the first failure and exits 1.

#include "common/settings.h"
#include "common/textfile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes = {QStringLiteral("setkeys"), QStringLiteral("exit"), QStringLiteral("calendarexit"),
                               QStringLiteral("rewrite")};
    if (args.size() < 4 || !modes.contains(args[1]) || (args[1] == u"setkeys") != (args.size() == 5)) {
        std::fprintf(
            stderr,
            "usage: kv_writer_helper setkeys DIR TAG COUNT | exit|calendarexit DIR COUNT | rewrite PATH COUNT\n");
        return 2;
    }
    const int count = args.last().toInt();
    const QByteArray data(256 * 1024, 'r');
    for (int i = 0; count == 0 || i < count; ++i) {
        bool ok = false;
        QString error;
        if (args[1] == u"setkeys") {
            ok = kv::WriteSettingValue(args[2], args[3].toLatin1() + QByteArray::number(i), QStringLiteral("v"),
                                       &error);
        } else if (args[1] == u"exit") {
            kv::Settings s = kv::ReadSettings(args[2]);
            s.LEFT = i;
            ok = kv::SaveSettingsAtExit(s, true, &error);
        } else if (args[1] == u"calendarexit") {
            kv::Settings s = kv::ReadCalendarSettings(args[2]);
            s.CALLEFT = i % 30000;
            ok = kv::SaveCalendarSettingsAtExit(s, true, &error);
        } else {
            ok = kv::writeFileAtomic(args[2], data, &error);
        }
        if (!ok) {
            std::fprintf(stdout, "write %d failed: %s\n", i, qPrintable(error));
            return 1;
        }
    }
    std::fprintf(stdout, "done\n");
    return 0;
}
