#pragma once
// Every writer of the programs' files, as the reliability rounds drive
// them: one realistic data folder, and for each writer one step ("round")
// that it performs the way the program does, deterministically, so that
// the state after any number of rounds can be computed again in another
// folder and compared byte for byte.
//
// The rounds of tests/harness kill a writer at random moments, run it on a
// full disk and run two of them at once, all through this one list: a
// writer added to the programs is added here once and is attacked by every
// round.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kv::harness {

// How a written file is compared with the states it may be in.
enum class Role {
    // Replaced whole: it is one of the states, and every Whole file of the
    // writer is from the same state (a compound change is all or nothing).
    Whole,
    // Records of this many bytes changed or appended one by one: each
    // record is its old or its new one. A trailing piece shorter than a
    // record, which no reader sees, is not compared.
    Records200,
    Records800,
    // A backup the writer promises: when the files it backs up are new, it
    // is new too.
    Backup,
    // One of the states, whatever the others are.
    Loose,
    // The same, or missing (a scratch file handed on, which the writer
    // removes before it makes the new one).
    MayVanish,
};

struct Watched
{
    QString name; // relative to the data folder
    Role role;
};

struct Writer
{
    QString name;
    QString description;
    QList<Watched> files;
    // One round; false (with the reason) when the writer reported a failure.
    std::function<bool(const QString &dir, int round, QString *error)> perform;
    // Whether a writer that reported success may have written nothing
    // (the settings reader adding ALARM=10 reports nothing at all).
    bool reportsFailure = true;
    // What the writer's first round starts from, made after prepare().
    std::function<void(const QString &dir)> setUp;
    // Whether a round done once more changes nothing (an import that finds
    // what it brings already there): after a kill that came when the round
    // had landed, the same round is run again, as a user who cannot tell
    // would run the import again, and must not double anything.
    bool repeatable = false;
};

// A writer that two programs run at the same time, each with its own tag,
// every round adding something of its own that verify() then finds.
struct Twin
{
    QString name;
    std::function<bool(const QString &dir, int tag, int round, QString *error)> perform;
    // How many rounds of tag (of rounds) are not in the folder; why names
    // the first.
    std::function<int(const QString &dir, int tag, int rounds, QString *why)> verify;
    // The records each round appends to KVADR.DAT and to YOTEI.DAT, for
    // the count of the files afterwards; -1 when it does not say.
    int addressesPerRound = -1;
    int daysPerRound = -1;
};
const QList<Twin> &twins();
const Twin *twin(const QString &name);

// Every writer, in a fixed order.
const QList<Writer> &writers();
const Writer *writer(const QString &name);

// Puts the realistic data folder into dir (program and data folder in one):
// KV.INI, a schedule of eight years, 300 addresses, the ToDo list, memo
// pads, a diary month and its password, the phrase list, the older address
// file for the migration, an address CSV, a phone's 300 vCards and a
// calendar (IMPORT.VCF, IMPORT.ICS) to import.
void prepare(const QString &dir);
// prepare() and the writer's own set-up.
void prepare(const QString &dir, const Writer &w);

// kivora as the rounds start it for the command line of scripts: a copy of
// the built program in installDir (made) beside a KV.INI whose data folder
// is dataDir. Returns the program's path, empty when it could not be made.
// The rounds performed in another process find it in KV_HARNESS_KIVORA.
QString installKivora(const QString &installDir, const QString &dataDir);
inline constexpr char kKivoraVariable[] = "KV_HARNESS_KIVORA";

// One run of kivora's command line to its end (code -1 when it crashed or
// did not end in two minutes).
struct KivoraRun
{
    int code = -1;
    QString out;
    QString err;
};
KivoraRun runKivora(const QString &exe, const QStringList &args);

// The names of the exchange files prepare() puts in the folder, and the
// window the iCalendar import of round k expands recurring events over
// (a month wider each round, so that each round adds their next
// occurrences beside everything it finds already there).
inline constexpr char kVCardImportFile[] = "IMPORT.VCF";
inline constexpr char kICalImportFile[] = "IMPORT.ICS";
QDate iCalImportFirst();
QDate iCalImportLast(int round);

// Whether the writer (or two-program writer) is one that KV_HARNESS_WRITERS,
// a regular expression matched against whole names, picks; every one when
// it is not set.
bool picked(const QString &name);

// What the programs do to a data folder when they start: kivora reads
// KV.INI and converts an older address file, mesira reads its settings,
// and every file a start reads is read through its reader (which settles
// what a killed writer left).
void startPrograms(const QString &dir);

// The files of a folder, by name relative to it (DIARY/... included).
using FolderState = QHash<QString, std::optional<QByteArray>>;
FolderState stateOf(const QString &dir, const QList<Watched> &files);
// Every file name in dir and below, relative to dir.
QStringList allFiles(const QString &dir);
// Copies every file of from into to (which exists and is empty).
bool copyFolder(const QString &from, const QString &to);

// The states of a writer after 0, 1, 2, ... rounds from the prepared
// folder, computed in a folder of their own and kept.
class ReferenceStates
{
public:
    ReferenceStates(const Writer &w, const QString &scratchDir);
    // The state after n rounds (0: as prepared).
    const FolderState &after(int n);
    // Every file name the writer's folder held in any state computed.
    const QStringList &namesSeen() const { return m_names; }
    QString error() const { return m_error; }

private:
    const Writer &m_writer;
    QString m_dir;
    QList<FolderState> m_states;
    QStringList m_names;
    QString m_error;
};

// Whether now is a state the files may be in when a writer was killed in
// round k (between the states after k and k + 1 rounds); why, when not.
// matched gets the number of rounds the Whole files show (k or k + 1), or
// -1 when they have none.
bool isOldOrNew(const Writer &w, const FolderState &now, const FolderState &before, const FolderState &after,
                QString *why, int *matched = nullptr);

// Whole records of a file's bytes.
QByteArray wholeRecords(const QByteArray &bytes, int size);

} // namespace kv::harness
