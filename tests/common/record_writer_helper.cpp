// A writer of the record files that a test kills at a random moment.
//
//   kv_record_writer address DIR COUNT     overwrites records of KVADR.DAT
//   kv_record_writer schedule DIR COUNT    overwrites records of YOTEI.DAT
//   kv_record_writer month DIR COUNT       saves every day at once as the
//                                          calendar program does
//
// The file holds COUNT records; the helper writes them again and again,
// each time with every byte of the record's text set to the next letter,
// so that a record is either one whole version or torn. Only records that
// cross a 4 KiB page boundary are overwritten (a write can end between two
// pages). Prints "ready" after the first write and runs until it is killed.
//
//   kv_record_writer cleanup DIR YYYY-MM-DD   one clean-up keeping three
//                                             months; prints "ready" before
//                                             it and "done" after it
//   kv_record_writer import DIR COUNT      appends COUNT records to KVADR.DAT
//                                          in one write, as an import does,
//                                          again and again; record i of each
//                                          import is all the letter A + i % 26
//   kv_record_writer once DIR schedule|address|import
//                                          one overwrite of record 1 (or an
//                                          import of five entries); exit 0
//                                          on success, 1 on failure

#include "common/addressstore.h"
#include "common/schedulecleanup.h"
#include "common/schedulestore.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cstdio>

using namespace kv;

namespace {

constexpr qint64 kPage = 4096;

QList<int> recordsAcrossPages(int count, int size)
{
    QList<int> out;
    for (int n = 1; n <= count; ++n) {
        const qint64 from = qint64(n - 1) * size;
        if (from / kPage != (from + size - 1) / kPage)
            out.append(n);
    }
    return out;
}

void ready()
{
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
}

int fail(const QString &what)
{
    std::fprintf(stdout, "failed: %s\n", qPrintable(what));
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return fail(QStringLiteral("usage"));
    const QString kind = args[1];
    const QString dir = args[2];
    const QDate firstDay(2026, 1, 1);

    if (kind == u"cleanup") {
        ready();
        const ScheduleToolResult r
            = CleanUpSchedule(dir, CleanupKeep::ThreeMonths, QDate::fromString(args[3], Qt::ISODate));
        if (!r.ok)
            return fail(r.error);
        std::fprintf(stdout, "done\n");
        return 0;
    }
    if (kind == u"import") {
        QByteArray records;
        for (int i = 0; i < args[3].toInt(); ++i)
            records += AddressRecord::fromBytes(QByteArray(kAddressRecordSize, char('A' + i % 26))).toBytes();
        ready();
        for (;;) {
            QString error;
            if (!AddressStore(dir).AppendRecordBytes(records, &error))
                return fail(error);
        }
    }
    if (kind == u"once") {
        QString error;
        bool ok;
        if (args[3] == u"import") {
            ok = AddressStore(dir).AppendRecordBytes(QByteArray(5 * kAddressRecordSize, 'z'), &error);
        } else if (args[3] == u"address") {
            ok = AddressStore(dir).ReplaceRecord(1, AddressRecord::fromBytes(QByteArray(kAddressRecordSize, 'z')),
                                                 &error);
        } else {
            ok = OverwriteRecord(ScheduleFilePath(dir), 1,
                                 ScheduleRecord::forDayBytes(firstDay, QByteArray(kScheduleTextSize, 'z')), &error);
        }
        if (!ok)
            return fail(error);
        std::fprintf(stdout, "done\n");
        return 0;
    }

    const int count = args[3].toInt();
    const bool address = kind == u"address";
    const QList<int> targets = recordsAcrossPages(count, address ? kAddressRecordSize : kScheduleRecordSize);
    if (targets.isEmpty())
        return fail(QStringLiteral("no record crosses a page"));
    const AddressStore store(dir);
    const QString schedule = ScheduleFilePath(dir);
    bool first = true;
    for (int generation = 0;; ++generation) {
        const char letter = char('a' + generation % 26);
        QString error;
        if (kind == u"month") {
            QList<DayEdit> edits;
            for (int n : targets)
                edits.append(DayEdit{firstDay.addDays(n - 1), QString(kScheduleTextSize, QLatin1Char(letter)), n});
            for (const DayWriteResult &r : WriteShownDays(schedule, edits)) {
                if (!r.ok())
                    return fail(r.error);
            }
        } else {
            for (int n : targets) {
                const bool ok
                    = address ? store.ReplaceRecord(n, AddressRecord::fromBytes(QByteArray(kAddressRecordSize, letter)),
                                                    &error)
                              : OverwriteRecord(schedule, n,
                                                ScheduleRecord::forDayBytes(firstDay.addDays(n - 1),
                                                                            QByteArray(kScheduleTextSize, letter)),
                                                &error);
                if (!ok)
                    return fail(error);
            }
        }
        if (first) {
            first = false;
            ready();
        }
    }
}
