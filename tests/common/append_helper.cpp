// A second writer for the tests of shared files: a real process that
// appends records to YOTEI.DAT or KVADR.DAT while the test (or another copy
// of this helper) does the same.
//
//   kv_append_helper schedule|address DIR COUNT TAG
//
// Record i carries the text "TAG i". Prints "done" and exits 0 when every
// append reported success, else prints the first error and exits 1.
//
//   kv_append_helper hold PATH    takes the file's lock, prints "locked",
//                                 holds it until its input ends
//   kv_append_helper try PATH     prints "locked" when the lock is free,
//                                 "busy" when another holder has it

#include "common/addressstore.h"
#include "common/filelock.h"
#include "common/schedulestore.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && (args[1] == u"hold" || args[1] == u"try")) {
        const kv::FileLock lock(args[2], args[1] == u"hold" ? kv::FileLock::kDefaultTimeoutMs : 0);
        std::fprintf(stdout, "%s\n", lock ? "locked" : "busy");
        std::fflush(stdout);
        if (args[1] == u"hold") {
            while (std::fgetc(stdin) != EOF) {
            }
        }
        return 0;
    }
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: kv_append_helper schedule|address DIR COUNT TAG\n");
        return 2;
    }
    const QString kind = args[1];
    const QString dir = args[2];
    const int count = args[3].toInt();
    const QString tag = args[4];
    const kv::AddressStore store(dir);
    const QString schedulePath = kv::ScheduleFilePath(dir);
    for (int i = 0; i < count; ++i) {
        const QString text = tag + u' ' + QString::number(i);
        QString error;
        bool ok = false;
        if (kind == u"schedule") {
            ok = kv::AppendRecord(schedulePath, kv::ScheduleRecord::forDay(QDate(2026, 1, 1).addDays(i), text),
                                  &error)
                     .has_value();
        } else {
            kv::AddressRecord r;
            r.name = text;
            ok = store.AppendRecord(r, &error);
        }
        if (!ok) {
            std::fprintf(stdout, "append %d failed: %s\n", i, qPrintable(error));
            return 1;
        }
    }
    std::fprintf(stdout, "done\n");
    return 0;
}
