#pragma once
// The two tools that work on the whole schedule file: the clean-up, which
// drops blank records and moves old ones into the text archive YOTEI.txt
// (keeping the old file as KVYOTEI.bak), and the output of every non-blank
// day into YOTEI.CSV. Both own the formats of the files they write.

#include "common/schedulestore.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

// The options of the frame "データ整理", top to bottom.
enum class CleanupKeep { BlankOnly, OneYear, SixMonths, ThreeMonths };

// Records dated before the cut-off go to the archive: the first day of the
// month 12, 6 or 3 months before today's month. No cut-off for BlankOnly.
std::optional<QDate> CleanupCutoff(CleanupKeep keep, QDate today);

// A record's date as the archive and the CSV write it: 1997/12/12.
QByteArray ScheduleDateText(QDate date);

// What one pass over the schedule makes of it.
struct CleanupPlan
{
    QByteArray kept; // the records that stay, in file order
    // The block appended to YOTEI.txt: per archived record its date text,
    // CR LF, its text, CR LF and an empty line; sorted by date, then by the
    // text without regard to the case of ASCII letters.
    QByteArray archive;
    int keptCount = 0;
    int archivedCount = 0;
    int droppedCount = 0; // blank records
};
CleanupPlan PlanCleanup(const ScheduleSnapshot &schedule, std::optional<QDate> cutoff);

// YOTEI.CSV for the schedule: a row per record with content (the date text,
// then each line of the text as a field of its own), sorted; each row is
// followed by CR LF and an empty line.
QByteArray ScheduleCsv(const ScheduleSnapshot &schedule, int *rows = nullptr);

struct ScheduleToolResult
{
    bool ok = false;
    QString error;
    int kept = 0;
    int archived = 0;
    int dropped = 0;
    int rows = 0; // CSV rows written
    int passes = 0; // clean-up passes run (more than one when the file changed meanwhile)
};

// The clean-up in the data directory. YOTEI.DAT is replaced in one rename
// by the complete YOTEI.TMP, after KVYOTEI.bak has become the old file, so
// that a whole schedule file exists at every moment. When YOTEI.DAT no
// longer holds what a pass read (another program wrote meanwhile), the pass
// runs again on the new contents, at most maxPasses times; then it stops
// with an error and changes nothing. The archive is appended once, for the
// pass that replaces the file, and journaled with the replacement: after a
// failure, or a kill at any moment once the next open of YOTEI.DAT has
// settled it, each record is either still in YOTEI.DAT or archived, once.
// afterPass, for tests, runs between a pass and the check of the file.
ScheduleToolResult CleanUpSchedule(const QString &dataDir, CleanupKeep keep, QDate today, int maxPasses = 3,
                                   const std::function<void(int pass)> &afterPass = {});

// YOTEI.CSV in the data directory, replaced whole.
ScheduleToolResult WriteScheduleCsv(const QString &dataDir);

} // namespace kv
