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
//
// For the reliability rounds (tests/harness/writers.h):
//
//   kv_append_helper run WRITER DIR
//       prints "ready", then performs the writer's rounds 0, 1, 2, ... on
//       DIR until it is killed, printing "round k" as round k begins
//   kv_append_helper list
//       prints the name of every writer, one a line
//   kv_append_helper twin NAME DIR TAG COUNT
//       performs COUNT rounds of a two-program writer with its tag, then
//       prints "done" (or the first failure and exits 1)
//   kv_append_helper twin NAME DIR TAG COUNT STOPFILE PAUSE
//       the same, but goes on after COUNT rounds until STOPFILE exists,
//       pausing PAUSE microseconds after each round; prints "done N" with
//       the number of rounds

#include "common/addressstore.h"
#include "common/filelock.h"
#include "common/schedulestore.h"
#include "harness/writers.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Straight to the pipe, unbuffered: the test reads what was printed
// before the kill.
void say(const QByteArray &line)
{
    const QByteArray l = line + '\n';
    qsizetype done = 0;
    while (done < l.size()) {
        const ssize_t n = ::write(1, l.constData() + done, size_t(l.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

int runWriter(const QString &name, const QString &dir)
{
    const kv::harness::Writer *w = kv::harness::writer(name);
    if (!w) {
        say("no writer " + name.toUtf8());
        return 2;
    }
    say("ready");
    for (int round = 0;; ++round) {
        say("round " + QByteArray::number(round));
        QString error;
        if (!w->perform(dir, round, &error) && w->reportsFailure) {
            say("failed " + QByteArray::number(round) + ": " + error.toUtf8());
            return 3;
        }
    }
}

int runTwin(const QString &name, const QString &dir, int tag, int count, const QString &stop = {}, int pause = 0)
{
    const kv::harness::Twin *t = kv::harness::twin(name);
    if (!t) {
        say("no twin writer " + name.toUtf8());
        return 2;
    }
    int round = 0;
    for (; round < count || (!stop.isEmpty() && !QFileInfo::exists(stop)); ++round) {
        QString error;
        if (!t->perform(dir, tag, round, &error)) {
            say("failed " + QByteArray::number(round) + ": " + error.toUtf8());
            return 1;
        }
        if (pause > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
    say(stop.isEmpty() ? QByteArray("done") : "done " + QByteArray::number(round));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == u"list") {
        for (const kv::harness::Writer &w : kv::harness::writers())
            say(w.name.toUtf8());
        return 0;
    }
    if (args.size() == 4 && args[1] == u"run")
        return runWriter(args[2], args[3]);
    if (args.size() == 6 && args[1] == u"twin")
        return runTwin(args[2], args[3], args[4].toInt(), args[5].toInt());
    if (args.size() == 8 && args[1] == u"twin")
        return runTwin(args[2], args[3], args[4].toInt(), args[5].toInt(), args[6], args[7].toInt());
    if (args.size() == 3 && (args[1] == u"hold" || args[1] == u"try")) {
        const kv::FileLock lock(args[2], args[1] == u"hold" ? kv::FileLock::kDefaultTimeoutMs : 0);
        std::fprintf(stdout, "%s\n", lock ? "locked" : "busy");
        std::fflush(stdout);
        if (args[1] == u"hold") {
            while (std::fgetc(stdin) != EOF) { }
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
            ok = kv::AppendRecord(schedulePath, kv::ScheduleRecord::forDay(QDate(2026, 1, 1).addDays(i), text), &error)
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
