/*
 * Fills a data folder with fixed sample files, changes it in numbered rounds through the
 * application's own write calls, and judges afterwards what the files hold. A table of writers
 * gives each kind of change, the files it touches and the rule each file must keep.
 * ReferenceStates replays the rounds in a scratch folder, and isOldOrNew compares another folder
 * with the states before and after one round, so a round must write the same bytes wherever it
 * runs. A second table, the twins, is for two programs sharing one folder: each tag writes data of
 * its own, which a verify step then looks for.
 */
#include "writers.h"

#include "harness/exchangefiles.h"

#include "common/addresscsv.h"
#include "common/addressstore.h"
#include "common/diary.h"
#include "common/diarypassword.h"
#include "common/directories.h"
#include "common/icalendar.h"
#include "common/memopad.h"
#include "common/phraselist.h"
#include "common/printlist.h"
#include "common/recurrence.h"
#include "common/schedulecleanup.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "common/todofile.h"
#include "common/vcard.h"
#include "support/kivoracopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace kv::harness {

namespace {

// The first day of the schedule. Day 3 has a second record, so record 21
// (bytes 4000..4199, across the first page boundary) holds day 19.
const QDate kFirstDay(2018, 1, 1);
// This is 2018-01-20. The text of its record is cut in two by a write that stops at byte 4096, so
// a change to the number of second records before it moves the record off the boundary.
const QDate kStraddlingDay = kFirstDay.addDays(19);
// Record 6 of KVADR.DAT (bytes 4000..4799) crosses the first page boundary.
constexpr int kStraddlingAddress = 6;
// The days run from 2018-01-01 to 2026-03-19. Dates from 2031 on, which the appending writers and
// the twins use, therefore have no record in the prepared file.
constexpr int kScheduleDays = 3000;
constexpr int kAddresses = 300;
// It lies among the 25 days that diaryMonth writes, and its month is spelled out in the name
// KV2603.TXT in prepare and in the diary writer, so all of them move together.
const QDate kDiaryDay(2026, 3, 10);
const QDate kTodoEdited(2026, 4, 10);

QString at(const QString &dir, const char *name)
{
    return dir + u'/' + QLatin1StringView(name);
}

// Writes in place, without a temporary file or a rename, so it is for setting a folder up and not
// for the writes under test. A short write or a failed flush gives false, and the file may then be
// left partly written.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// The result is false in all cases, so that a caller can write "ok || fail(error, why)" and return
// that. A null error drops the text.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Expects bare line feeds: a text that holds "\r\n" already would come out with two carriage
// returns. Replacing after the conversion does no harm to Japanese characters, because the second
// byte of a CP932 character is not 0x0A.
QByteArray crlf(const QString &text)
{
    QByteArray b = toCp932(text);
    b.replace("\n", "\r\n");
    return b;
}

// A text that fills the whole schedule field, different for odd and even
// rounds: a torn record shows as a mix of the two.
QString fullText(QChar mark, int round)
{
    QString t = QStringLiteral("%1 第%2回 ").arg(mark).arg(round % 2);
    // Each added character takes two bytes in CP932, so the loop can pass the field size by one
    // byte. The cut after it brings the text back within the field.
    while (cp932Length(t) < kScheduleTextSize)
        t += round % 2 ? u'東' : u'西';
    return truncateToCp932Bytes(t, kScheduleTextSize);
}

// Variant 0 is the entry as first written and variant 1 its edited form, which differs in name,
// address and memo while n stays readable in both. The memo of variant 1 is there twice, so the
// two records differ over a longer stretch.
AddressRecord person(int n, int variant)
{
    AddressRecord r;
    const QString v = variant ? QStringLiteral("（改）") : QString();
    r.name = QStringLiteral("山田 太郎%1%2").arg(n).arg(v);
    r.kana = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ%1").arg(n);
    // Keeps the day between 01 and 28, valid in January as in any month: n = 27 gives 28, and n =
    // 28 starts again at 01.
    r.birthday = QStringLiteral("70/01/%1").arg(1 + n % 28, 2, 10, QLatin1Char('0'));
    r.tel = QStringLiteral("03-1234-%1").arg(n, 4, 10, QLatin1Char('0'));
    r.mobile = QStringLiteral("090-0000-%1").arg(n, 4, 10, QLatin1Char('0'));
    r.zip = QStringLiteral("100-0001");
    r.address1 = QStringLiteral("東京都千代田区千代田%1-%2").arg(n % 9 + 1).arg(variant + 1);
    r.address2 = QStringLiteral("ハイツ%1号室").arg(n);
    r.office = QStringLiteral("株式会社キボラ");
    r.memo = QStringLiteral("メモ %1 %2\r\n二行目").arg(n).arg(v).repeated(variant + 1);
    // Runs through the 64 combinations of the lowest six bits, so the book holds entries in no
    // group as well as in several.
    r.groups = groupsText(unsigned(n % 64));
    r.department = QStringLiteral("営業部");
    return r;
}

// Counts from 1 so that record number n holds person(n). The address-overwrite writer relies on
// this when it rewrites record 6 with the other variant of the same person.
QByteArray addressBook(int variant)
{
    QByteArray out;
    for (int n = 1; n <= kAddresses; ++n)
        out += person(n, variant).toBytes();
    return out;
}

// Gives 3000 days and 31 second records (days 3, 100, 197 and so on up to 2913), 3031 records in
// all. A day's record number is thus not simply its distance from the first day: day 19 is record
// 21.
QByteArray schedule()
{
    QByteArray out;
    for (int i = 0; i < kScheduleDays; ++i) {
        const QDate d = kFirstDay.addDays(i);
        // Days 5, 22, 39 and so on hold two spaces, so that the code under test also meets records
        // that exist but have no visible text.
        const QString text = i % 17 == 5
                                 ? QStringLiteral("  ")
                                 : QStringLiteral("予定 %1\r\n*09:30 会議\r\n%2").arg(i).arg(d.toString(Qt::ISODate));
        out += ScheduleRecord::forDay(d, text).encode();
        if (i % 97 == 3) // a second record of the same day, as old files have
            out += ScheduleRecord::forDay(d, QStringLiteral("二つ目 %1").arg(i)).encode();
    }
    return out;
}

// The file that the migration writer converts. Forty entries are far fewer than the 300 of the
// newer book, so the count alone tells which of the two a converted file came from.
QByteArray legacyBook()
{
    QByteArray out;
    for (int n = 1; n <= 40; ++n) {
        LegacyAddressRecord r;
        r.name = QStringLiteral("旧 %1").arg(n);
        r.kana = QStringLiteral("ｷｭｳ %1").arg(n);
        r.memo = QStringLiteral("古いメモ").repeated(10);
        r.groups = groupsText(1);
        out += r.toBytes();
    }
    return out;
}

// Every third entry has two memo lines and the "..." after its title, the others are a header line
// alone. Rewriting or deleting an entry thus has to find where a memo ends.
QByteArray todoList()
{
    QString t;
    for (int i = 0; i < 60; ++i) {
        const QDate d = QDate(2026, 1, 1).addDays(i * 5);
        t += QStringLiteral("%1 用事 %2%3\n")
                 .arg(d.toString(QStringLiteral("yy/MM/dd")))
                 .arg(i)
                 .arg(i % 3 ? QString() : QStringLiteral("..."));
        if (i % 3 == 0)
            t += QStringLiteral("メモの一行目\nメモの二行目\n");
    }
    t += kTodoEdited.toString(QStringLiteral("yy/MM/dd")) + QStringLiteral(" 書き換える\n");
    return crlf(t);
}

QByteArray memoPad()
{
    QString t = QStringLiteral("メモ帳１\n前書き\n");
    for (int i = 0; i < 40; ++i) {
        t += QStringLiteral("//項目 %1\n").arg(i);
        for (int j = 0; j < 10; ++j)
            t += QStringLiteral("行 %1 の %2 番目の文章です。\n").arg(i).arg(j);
    }
    // The section that memo-save replaces stands after forty others, so saving it has to carry all
    // the text in front of it over unchanged.
    t += QStringLiteral("//予定\n歯医者\n\n");
    return crlf(t);
}

// Ends at the 25th on purpose for the twins: diary-day writes the 26th and later days, which are
// new to the month.
QByteArray diaryMonth()
{
    QByteArray out;
    for (int d = 1; d <= 25; ++d) {
        out += diary::dateLine(QDate(2026, 3, d)) + "\r\n";
        out += crlf(QStringLiteral("%1 日の日記\n散歩した。\n").arg(d));
    }
    return out;
}

QByteArray csvImport()
{
    QString t;
    for (int i = 0; i < 80; ++i)
        t += QStringLiteral("取込 %1,とりこみ %1,80/02/03,06-1111-%1,,,530-0001,大阪府大阪市北区,,,,,,,,,メモ,110000\n")
                 .arg(i);
    return crlf(t);
}

QStringList phrases(int round)
{
    QStringList p;
    for (int i = 0; i < 50; ++i)
        p << QStringLiteral("定型文 %1 %2")
                 .arg(i)
                 .arg(round % 2 ? QStringLiteral("よろしく") : QStringLiteral("お願いします"));
    // Sorted here so that the order does not depend on the caller: prepare writes the list as it
    // comes, and the phrase-list writer hands it on to be saved.
    SortPhrases(p);
    return p;
}

// A fixture that cannot be read gives an empty file and no error. The replacements here and in the
// callers likewise do nothing when their text is not found, so the fixture has to keep these lines
// exactly.
QByteArray settingsFile()
{
    std::optional<QByteArray> bytes = readWholeFile(QStringLiteral(KV_FIXTURE_DIR "/kv_full.ini"));
    QByteArray b = bytes.value_or(QByteArray());
    // Data folder = program folder, as a portable copy has it.
    b.replace("PATHNUM=2", "PATHNUM=0");
    return b;
}

// Two records of the hashed form, written in turn (fixed, so that every
// process writes the same bytes; a real one would take the hash's time).
QByteArray passwordRecord(int round)
{
    // Apart from the colon, the two forms differ in each of their 97 bytes and have the same
    // length, so a mix of the two equals neither.
    return QByteArray(32, round % 2 ? 'a' : '0') + ':' + QByteArray(64, round % 2 ? 'b' : '1');
}

// Most writers leave out the last two arguments: they report a failed write through perform, and
// the common sample files suit them as they are. A setUp given here runs after those files are
// written.
Writer make(const char *name, const char *description, QList<Watched> files,
            std::function<bool(const QString &, int, QString *)> perform, bool reportsFailure = true,
            std::function<void(const QString &)> setUp = {})
{
    return Writer{QLatin1StringView(name), QString::fromUtf8(description),
                  std::move(files),        std::move(perform),
                  reportsFailure,          std::move(setUp)};
}

bool settingsOk(bool ok, QString *error)
{
    return ok || fail(error, QStringLiteral("the settings file was not written"));
}

// Asks for written(), not merely for the absence of an error. A round that changes nothing counts
// as failed even when the result has no error text, which is why the texts written through here
// change with the round.
bool dayOk(const DayWriteResult &r, QString *error)
{
    return r.written() || fail(error, r.error.isEmpty() ? QStringLiteral("nothing written") : r.error);
}

// The vCard context as kivora's command line and the CSV window take it
// from the settings.
VCardContext vcardContext(const QString &dir)
{
    const Settings s = ReadSettings(dir);
    VCardContext c;
    c.groupNames = s.GROUPNAME;
    c.fieldTitles = s.FIELDNAME;
    return c;
}

// The names the CSV window gives the exports in the data folder.
constexpr char kVCardExportFile[] = "KVADR.VCF";
constexpr char kICalExportFile[] = "KVYOTEI.ICS";
constexpr int kImportCards = 300;

// The window starts on the same day in all rounds and ends a month later with each, so a new round
// reaches days that the one before left out.
ICalWindow iCalWindow(int round)
{
    return ICalWindow{iCalImportFirst(), iCalImportLast(round)};
}

// Each perform takes what it needs from the folder and the round number alone, with no clock and
// no random value, so that ReferenceStates can reproduce its bytes. Many use round % 2, which
// gives neighbouring rounds different content while the file stays about the same size.
QList<Writer> makeWriters()
{
    const Watched ini{QStringLiteral("KV.INI"), Role::Whole};
    const Watched yotei{QStringLiteral("YOTEI.DAT"), Role::Records200};
    const Watched kvadr{QStringLiteral("KVADR.DAT"), Role::Records800};
    // The address book is watched in two ways. Writers that append or overwrite in place are held
    // to whole records, while those that replace the file must leave it entirely old or entirely
    // new.
    const Watched kvadrWhole{QStringLiteral("KVADR.DAT"), Role::Whole};
    const Watched todo{QStringLiteral("TODO.TXT"), Role::Whole};
    QList<Writer> w;

    w << make("settings-exit", "kivora's exit rewrite of KV.INI", {ini}, [](const QString &dir, int round, QString *e) {
        Settings s = ReadSettings(dir);
        s.LEFT = 1000 + 15 * (round % 2);
        s.DIALTOP = 3000 + round % 2;
        // The two values differ in length, so the new file is not simply the old one with a few
        // bytes changed in place.
        s.TEL = round % 2 ? QStringLiteral("HOME") : QStringLiteral("OFFICE");
        return settingsOk(SaveSettingsAtExit(s, true), e);
    });
    w << make("settings-options", "the options dialog's rewrite of KV.INI", {ini},
              [](const QString &dir, int round, QString *e) {
                  Settings s = ReadSettings(dir);
                  s.FONT = round % 2 ? QStringLiteral("ＭＳ 明朝") : QStringLiteral("ＭＳ ゴシック");
                  s.GROUPNAME[2] = QStringLiteral("仕事%1").arg(round % 2);
                  return settingsOk(SaveOptionsSettings(s), e);
              });
    w << make("settings-holiday", "the holiday button's rewrite through KV.TMP", {ini},
              [](const QString &dir, int round, QString *e) {
                  Settings s = ReadSettings(dir);
                  s.YASUMI = round % 2 ? QStringLiteral("0111110") : QStringLiteral("0111111");
                  return settingsOk(SaveHolidaySetting(s), e);
              });
    w << make("settings-holiday-rules", "the law's holidays chosen (a line added)", {ini},
              [](const QString &dir, int round, QString *e) {
                  Settings s = ReadSettings(dir);
                  s.HOLIDAYRULES = round % 2;
                  return settingsOk(SaveHolidayRulesSetting(s), e);
              });
    w << make("settings-key", "the print program's printer key", {ini}, [](const QString &dir, int round, QString *e) {
        return settingsOk(
            WriteSettingValue(dir, "PRINTER", round % 2 ? QStringLiteral("PDF") : QStringLiteral("レーザー")), e);
    });
    w << make("settings-calendar", "mesira's exit rewrite of KV.INI", {ini},
              [](const QString &dir, int round, QString *e) {
                  Settings s = ReadCalendarSettings(dir);
                  s.CALLEFT = 600 + round % 2;
                  s.CALWIDTH = 9000 + 15 * (round % 2);
                  return settingsOk(SaveCalendarSettingsAtExit(s, true), e);
              });
    w << make(
        "settings-alarm-at-start", "ALARM=10 added by the start of kivora", {ini},
        [](const QString &dir, int, QString *) {
            // Reading is what writes here: setUp has taken the ALARM line out, and ReadSettings
            // puts one in. perform has no result to pass on and returns true regardless, hence the
            // false for reportsFailure. Once the line is there, later rounds have nothing to add.
            ReadSettings(dir);
            return true;
        },
        false,
        [](const QString &dir) {
            QByteArray b = settingsFile();
            b.replace("ALARM=15\r\n", "");
            put(at(dir, "KV.INI"), b);
        });

    // The day has a record already, so the file keeps its length and the write lands on bytes 4000
    // to 4199. Judged by records, it must show the old text or the new one and no mix.
    w << make("schedule-overwrite", "a day's record overwritten (day memo, weekly view)", {yotei},
              [](const QString &dir, int round, QString *e) {
                  return dayOk(WriteDay(ScheduleFilePath(dir), kStraddlingDay, fullText(u'日', round)), e);
              });
    // A different day each round, past the end of the sample schedule, so each round has a record
    // to add instead of rewriting the last round's.
    w << make("schedule-append", "a new day appended to YOTEI.DAT", {yotei},
              [](const QString &dir, int round, QString *e) {
                  return dayOk(WriteDay(ScheduleFilePath(dir), QDate(2031, 1, 1).addDays(round),
                                        QStringLiteral("新しい日 %1").arg(round)),
                               e);
              });
    w << make("schedule-todo", "a ToDo title put in front of a day's text", {yotei},
              [](const QString &dir, int round, QString *e) {
                  return dayOk(PrependToDay(ScheduleFilePath(dir), kStraddlingDay, QStringLiteral("ToDo %1").arg(round),
                                            u"\r\n"),
                               e);
              });
    w << make(
        "calendar-save", "mesira's save of a month's edits", {yotei}, [](const QString &dir, int round, QString *e) {
            const QString path = ScheduleFilePath(dir);
            // Starts on 2018-01-18, so that the straddling day is the middle one of the five. They
            // are records 19 to 23, bytes 3600 to 4599, with the page boundary inside the group.
            const QDate first = kStraddlingDay.addDays(-2);
            const QList<ShownDay> shown = ScheduleSnapshot::loadDays(path, first, first.addDays(5)).shownDays(first, 5);
            QList<DayEdit> edits;
            // Adding i to the round makes neighbouring days differ from each other, and each day
            // differ from its own text of the round before. The record number read from the
            // snapshot says which record the edit belongs to.
            for (int i = 0; i < 5; ++i)
                edits.append({first.addDays(i), fullText(u'月', round + i), shown[i].recordNumber});
            // No record number, because the day is not in the file yet. One save thus both
            // rewrites records and adds one.
            edits.append({QDate(2032, 1, 1).addDays(round), QStringLiteral("新しい日"), std::nullopt});
            for (const DayWriteResult &r : WriteShownDays(path, edits)) {
                if (!r.ok())
                    return fail(e, r.error);
            }
            return true;
        });
    w << make("recurring", "recurring entries over two weeks", {yotei}, [](const QString &dir, int round, QString *e) {
        QList<QDate> days;
        // Days 14 to 27 take in the straddling day 19. The day in 2033 added after them has no
        // record yet, so the round also lengthens the file.
        for (int i = 14; i < 28; ++i)
            days << kFirstDay.addDays(i);
        days << QDate(2033, 1, 1).addDays(round);
        const RecurrenceWriteResult r
            = WriteRecurringEntries(ScheduleFilePath(dir), QStringLiteral("定例%1").arg(round % 2), days);
        return r.ok || fail(e, r.error);
    });
    // What leaves YOTEI.DAT goes to the archive YOTEI.txt, so both are Whole and isOldOrNew wants
    // them from the same state. One new and one old would mean entries that are in both files or
    // in neither.
    w << make("cleanup", "the clean-up with its archive and KVYOTEI.bak",
              {{QStringLiteral("YOTEI.DAT"), Role::Whole},
               {QStringLiteral("YOTEI.txt"), Role::Whole},
               {QStringLiteral("KVYOTEI.bak"), Role::Backup}},
              [](const QString &dir, int round, QString *e) {
                  // Each round archives one month more.
                  const ScheduleToolResult r
                      = CleanUpSchedule(dir, CleanupKeep::OneYear, QDate(2019, 1, 15).addMonths(round));
                  return r.ok || fail(e, r.error);
              });
    // The schedule does not change between rounds, so round 0 creates the file and later rounds
    // write the same content again.
    w << make("schedule-csv", "the schedule written to YOTEI.CSV", {{QStringLiteral("YOTEI.CSV"), Role::Whole}},
              [](const QString &dir, int, QString *e) {
                  const ScheduleToolResult r = WriteScheduleCsv(dir);
                  return r.ok || fail(e, r.error);
              });

    w << make("address-append", "an address appended", {kvadr}, [](const QString &dir, int round, QString *e) {
        return AddressStore(dir).AppendRecord(person(1000 + round, 0), e);
    });
    w << make(
        "address-overwrite", "an address overwritten in place", {kvadr}, [](const QString &dir, int round, QString *e) {
            // The prepared book holds variant 0, so round 0 has to write variant 1 to change
            // anything: (0 + 1) % 2 = 1. Round 1 then puts variant 0 back.
            return AddressStore(dir).ReplaceRecord(kStraddlingAddress, person(kStraddlingAddress, (round + 1) % 2), e);
        });
    w << make("address-delete", "an address deleted through KVADRS.TMP", {kvadrWhole},
              [](const QString &dir, int round, QString *e) {
                  // A fast machine runs hundreds of rounds: a book worn down to a
                  // few entries is written whole again (one replace, as atomic as
                  // the delete) so that every round has an entry to delete.
                  AddressStore store(dir);
                  // The records deleted are 7 to 11, so at least 11 must be there. Starting from
                  // 300, rounds 0 to 288 bring the book down to 11, and round 289 fills it again.
                  if (store.ReadAll().count() < 12)
                      return store.ReplaceAllRecords(addressBook(0), e);
                  return store.DeleteRecord(7 + round % 5, e);
              });
    w << make("address-replace-all", "the address book replaced, KVADR.BAK kept",
              {kvadrWhole, {QStringLiteral("KVADR.BAK"), Role::Backup}}, [](const QString &dir, int round, QString *e) {
                  return AddressStore(dir).ReplaceAllRecords(addressBook((round + 1) % 2), e);
              });
    w << make(
        "migration", "the older address file converted at start",
        {kvadrWhole, {QStringLiteral("KVADRS.DAT"), Role::Loose}, {QStringLiteral("KVADRS.BAK"), Role::Loose}},
        [](const QString &dir, int, QString *e) {
            // Any result other than Failed passes, since a later round finds the conversion done.
            // The two KVADRS files are Loose: a kill between the steps may leave them at a
            // different stage from KVADR.DAT, which has to be whole by itself.
            return MigrateLegacyAddresses(dir) != MigrationResult::Failed
                   || fail(e, QStringLiteral("migration failed"));
        },
        true, [](const QString &dir) { put(at(dir, "KVADR.DAT"), QByteArray()); });
    w << make("csv-import-add", "the CSV import adding entries (after its backup)",
              {kvadr, {QStringLiteral("KVADR.BAK"), Role::Backup}}, [](const QString &dir, int, QString *e) {
                  const std::optional<CsvText> text = loadCsvFile(at(dir, "IMPORT.CSV"), false, e);
                  // The backup comes first and its failure ends the round, so no entry is added to
                  // a book that has no copy. isOldOrNew checks that order: once a record has
                  // changed, KVADR.BAK must have its new content.
                  if (!text || !backupAddressFileForImport(dir, e))
                      return false;
                  CsvMapping m{};
                  // Label 0 takes column 1 and label 17 takes column 18, the last one in the
                  // sample file. Labels beyond that hold 0.
                  for (int k = 0; k < kCsvLabelCount; ++k)
                      m[k] = k < 18 ? k + 1 : 0;
                  const CsvImportResult r = importAddressCsv(dir, *text, 18, m, CsvImportMode::Add);
                  return r.ok || fail(e, r.error);
              });
    w << make("csv-import-replace", "the CSV import replacing the book",
              {kvadrWhole, {QStringLiteral("KVADR.BAK"), Role::Backup}}, [](const QString &dir, int, QString *e) {
                  const std::optional<CsvText> text = loadCsvFile(at(dir, "IMPORT.CSV"), false, e);
                  if (!text)
                      return false;
                  CsvMapping m{};
                  for (int k = 0; k < kCsvLabelCount; ++k)
                      m[k] = k < 18 ? k + 1 : 0;
                  // No backup call stands before this one, yet KVADR.BAK is watched here too, so
                  // in this mode the import itself has to leave the backup.
                  const CsvImportResult r = importAddressCsv(dir, *text, 18, m, CsvImportMode::Replace);
                  return r.ok || fail(e, r.error);
              });
    w << make("address-export", "the addresses written to KVADR.CSV", {{QStringLiteral("KVADR.CSV"), Role::Whole}},
              [](const QString &dir, int round, QString *e) {
                  const CsvExportResult r = exportAddressCsv(dir, round % 2);
                  return r.ok || fail(e, r.error);
              });

    // The exchange with other address books and calendars, through what
    // `kivora --import-vcard FILE` and the rest of the command line (and
    // the CSV window) call: the settings read, an older address file
    // converted, then the import or export.
    w << make("vcard-import", "the vCard import adding a phone's cards (after KVADR.BAK)",
              {kvadrWhole, {QStringLiteral("KVADR.BAK"), Role::Backup}}, [](const QString &dir, int, QString *e) {
                  const VCardContext context = vcardContext(dir);
                  MigrateLegacyAddresses(dir);
                  VCardImportSummary summary;
                  return ImportVCardFile(dir, at(dir, kVCardImportFile), context, std::nullopt, &summary, e);
              });
    w << make("ical-import", "the iCalendar import writing events into their days",
              {{QStringLiteral("YOTEI.DAT"), Role::Whole}}, [](const QString &dir, int round, QString *e) {
                  ICalImportSummary summary;
                  return ImportICalFile(dir, at(dir, kICalImportFile), iCalWindow(round), &summary, e);
              });
    // Marks the ical-import writer appended just above, so this line has to stay directly behind
    // it.
    w.last().repeatable = true;
    w << make("vcard-export", "the addresses written as vCards to KVADR.VCF",
              {{QString::fromLatin1(kVCardExportFile), Role::Whole}}, [](const QString &dir, int round, QString *e) {
                  const VCardContext context = vcardContext(dir);
                  MigrateLegacyAddresses(dir);
                  return ExportVCardFile(dir, resolveFileName(dir, QString::fromLatin1(kVCardExportFile)), context,
                                         round % 2 ? VCardVersion::V30 : VCardVersion::V40, nullptr, e);
              });
    w << make("ical-export", "the schedule written as iCalendar to KVYOTEI.ICS",
              {{QString::fromLatin1(kICalExportFile), Role::Whole}}, [](const QString &dir, int round, QString *e) {
                  ICalExportOptions options;
                  // Odd rounds add five minutes to the lead, so two exports of an unchanged
                  // schedule still differ: with ALARM=15 the lead is 15, then 20.
                  options.alarmLeadMinutes = ReadSettings(dir).ALARM + 5 * (round % 2);
                  // Fixed, so that every process writes the same bytes.
                  options.stamp = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
                  return ExportICalFile(dir, resolveFileName(dir, QString::fromLatin1(kICalExportFile)), options, {},
                                        {}, nullptr, e);
              });

    w << make("todo-save", "a ToDo entry saved", {todo}, [](const QString &dir, int round, QString *e) {
        const QString path = TodoFilePath(dir);
        const QByteArray file = readWholeFile(path).value_or(QByteArray());
        QByteArray header;
        for (const QByteArray &line : splitLines(file)) {
            if (isTodoHeaderLine(line) && todoHeaderDate(line, 2026) == kTodoEdited)
                header = line;
        }
        const QString memo = QStringLiteral("回 %1\r\n").arg(round % 2);
        return SaveTodoEntry(path, header,
                             TodoEntryText(kTodoEdited, TodoStoredTitle(QStringLiteral("書き換える"), memo), memo), e);
    });
    w << make("todo-append", "a ToDo entry made from the day memo", {todo},
              [](const QString &dir, int round, QString *e) {
                  return AppendTodoEntry(TodoFilePath(dir), QDate(2026, 6, 1).addDays(round),
                                         QStringLiteral("新しい用事 %1\n詳細").arg(round), e);
              });
    w << make("todo-delete", "a ToDo entry deleted", {todo}, [](const QString &dir, int, QString *e) {
        const QString path = TodoFilePath(dir);
        const QByteArray file = readWholeFile(path).value_or(QByteArray());
        for (const QByteArray &line : splitLines(file)) {
            // Takes the first header in the file, so each round has another entry to delete. When
            // none is left, the round changes nothing and still succeeds.
            if (isTodoHeaderLine(line))
                return DeleteTodoEntry(path, line, e);
        }
        return true;
    });
    w << make("memo-save", "a memo pad's section saved, MEMO1.bak kept",
              {{QStringLiteral("MEMO1.TXT"), Role::Whole}, {QStringLiteral("MEMO1.bak"), Role::Backup}},
              [](const QString &dir, int round, QString *e) {
                  const QString path = memo::documentPath(1, dir, dir);
                  const memo::Section s
                      = memo::openSection(readWholeFile(path).value_or(QByteArray()), QStringLiteral("予定"));
                  // Odd rounds save the heading and its line twice, so the length of the text
                  // changes between rounds and not just a digit.
                  const QString text = QStringLiteral("//予定\n歯医者 %1\n").arg(round % 2).repeated(1 + round % 2);
                  return memo::saveDocument(path, memo::backupPath(1, dir), memo::sectionContent(s, text), e);
              });
    w << make("diary-save", "a diary day saved, locked and unlocked",
              {{QStringLiteral("DIARY/KV2603.TXT"), Role::Whole}}, [](const QString &dir, int round, QString *e) {
                  const diary::LoadedDay loaded = diary::loadDay(dir, kDiaryDay);
                  const QString text = QStringLiteral("今日は %1 回目。\n雨。").arg(round % 2);
                  // The text alternates every round and the flag every second one: false in rounds
                  // 0 and 1, true in 2 and 3. Four rounds go through all the combinations,
                  // including a change of the flag in either direction.
                  return diary::saveDay(dir, loaded, text, round % 4 >= 2, e);
              });
    w << make("diary-password", "the diary password changed", {{QStringLiteral("DIARY/DIARY.PWD"), Role::Whole}},
              [](const QString &dir, int round, QString *e) {
                  return diary::writePasswordRecord(dir, passwordRecord(round), e);
              });
    w << make("print-list", "LIST.TMP for the print program", {{QStringLiteral("LIST.TMP"), Role::MayVanish}},
              [](const QString &dir, int round, QString *e) {
                  QStringList lines;
                  // Even rounds write 20 lines and odd ones 21. LIST.TMP may also be missing
                  // altogether, which is what MayVanish allows.
                  for (int i = 1; i <= 20 + round % 2; ++i)
                      lines << QStringLiteral("山田 太郎%1").arg(i).leftJustified(40) + QString::number(i);
                  return WritePrintList(dir, lines, e);
              });
    w << make("phrase-list", "LIST.DAT written at exit", {{QStringLiteral("LIST.DAT"), Role::Whole}},
              [](const QString &dir, int round, QString *e) {
                  return SavePhraseList(dir, phrases(round)) || fail(e, QStringLiteral("LIST.DAT not written"));
              });
    return w;
}

} // namespace

// Built on first use and not changed afterwards, so a pointer that writer() returns stays good
// until the program ends.
const QList<Writer> &writers()
{
    static const QList<Writer> all = makeWriters();
    return all;
}

const Writer *writer(const QString &name)
{
    for (const Writer &w : writers()) {
        if (w.name == name)
            return &w;
    }
    return nullptr;
}

// Writes the input of all the writers, whichever of them will run. It does not empty the folder
// first: a file left by an earlier run, such as an archive or a backup, would become part of the
// starting state. Failed writes are not reported.
void prepare(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/DIARY"));
    put(at(dir, "KV.INI"), settingsFile());
    put(at(dir, "YOTEI.DAT"), schedule());
    put(at(dir, "KVADR.DAT"), addressBook(0));
    put(at(dir, "KVADRS.DAT"), legacyBook());
    put(at(dir, "TODO.TXT"), todoList());
    put(at(dir, "MEMO1.TXT"), memoPad());
    put(at(dir, "IMPORT.CSV"), csvImport());
    put(at(dir, kVCardImportFile), realisticVCards(kImportCards));
    put(at(dir, kICalImportFile), realisticCalendar());
    put(at(dir, "DIARY/KV2603.TXT"), diaryMonth());
    // A record in the older form, so the first round of diary-password replaces it with one in the
    // hashed form.
    put(at(dir, "DIARY/DIARY.PWD"), diary::olderRecord("himitsu") + "\r\n");
    QStringList p = phrases(0);
    QByteArray list;
    for (const QString &s : p)
        list += toCp932(s) + "\r\n";
    put(at(dir, "LIST.DAT"), list);
}

QDate iCalImportFirst()
{
    return kFirstDay;
}

// Counts from the fixed date and not from the round before, so short months do not add up: round 8
// ends on 2020-02-29, yet round 9 again on the 30th, 2020-03-30.
QDate iCalImportLast(int round)
{
    return QDate(2019, 6, 30).addMonths(round);
}

// Returns the path of the program, or an empty string when a step fails. The program gets a folder
// and a KV.INI of its own that point to dataDir, so runs started from it need no argument for the
// data folder.
QString installKivora(const QString &installDir, const QString &dataDir)
{
    const QString exe = installDir + QStringLiteral("/kivora");
    if (!QDir().mkpath(installDir) || !test::copyKivora(QStringLiteral(KV_KIVORA), exe)
        || !QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    // The data folder given as the first path, the rest as the rounds'
    // folder has it.
    QByteArray ini = settingsFile();
    ini.replace("DATAPATH1=C:\\KIVORA\\\r\n", QByteArray("DATAPATH1=" + QFile::encodeName(dataDir) + "\r\n"));
    // settingsFile has set PATHNUM to 0, the program's own folder, so 0 is the text to look for.
    // The 1 selects the DATAPATH1 line filled in just before.
    ini.replace("PATHNUM=0", "PATHNUM=1");
    return put(at(installDir, "KV.INI"), ini) ? exe : QString();
}

KivoraRun runKivora(const QString &exe, const QStringList &args)
{
    KivoraRun r;
    QProcess p;
    p.start(exe, args);
    // False after two minutes, and also when the program could not be started. The second wait
    // lets the killed process end before p is destroyed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("kivora did not end");
        return r;
    }
    // The exit code means nothing after a crash or a signal, so -1 stands for those and cannot
    // pass for a success.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The pattern has to match the whole name: "settings-.*" picks the settings writers, while
// "settings" alone picks none. An unset or empty variable picks all of them, and an invalid
// pattern none.
bool picked(const QString &name)
{
    const QString pattern = qEnvironmentVariable("KV_HARNESS_WRITERS");
    return pattern.isEmpty() || QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(name).hasMatch();
}

// setUp has to come second, because it replaces files that the common preparation has just
// written, such as the emptied KVADR.DAT of the migration.
void prepare(const QString &dir, const Writer &w)
{
    prepare(dir);
    if (w.setUp)
        w.setUp(dir);
}

// Repeats what the programs do to a folder when they start, as after a writer was killed. The
// results are dropped: the calls matter for what they change or clear away, and for getting
// through whatever files they meet.
void startPrograms(const QString &dir)
{
    ReadSettings(dir);
    // What killed writers left behind goes before anything writes.
    removeStaleTemporariesAtStart(dir, dir);
    MigrateLegacyAddresses(dir);
    ReadCalendarSettings(dir);
    // The views read every file when they are first shown.
    ScheduleSnapshot::load(ScheduleFilePath(dir));
    AddressStore(dir).ReadAll();
    readWholeFile(TodoFilePath(dir));
    diary::readEntries(dir, kDiaryDay.year(), kDiaryDay.month());
    diary::readPasswordRecord(dir);
    LoadPhraseList(dir);
}

// A file that is not there is kept as an entry without a value, which is different from an empty
// file. isOldOrNew needs the difference for files that a writer creates.
FolderState stateOf(const QString &dir, const QList<Watched> &files)
{
    FolderState s;
    for (const Watched &f : files)
        s.insert(f.name, readWholeFile(dir + u'/' + f.name));
    return s;
}

// Hidden files are included, so that temporaries with such names show up. The paths are relative,
// which makes lists from two folders comparable, and sorted, since the iterator promises no order.
QStringList allFiles(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Stops at the first file that cannot be read or written and leaves what it has copied so far.
// Files already in the target are kept unless they have the same name, and empty folders are not
// carried over.
bool copyFolder(const QString &from, const QString &to)
{
    for (const QString &name : allFiles(from)) {
        const QString target = to + u'/' + name;
        QDir().mkpath(QFileInfo(target).path());
        const std::optional<QByteArray> bytes = readWholeFile(from + u'/' + name);
        if (!bytes || !put(target, *bytes))
            return false;
    }
    return true;
}

// State 0 is the prepared folder before any round. The scratch folder belongs to this object's
// rounds from here on: a change from outside would falsify all later states.
ReferenceStates::ReferenceStates(const Writer &w, const QString &scratchDir)
    : m_writer(w)
    , m_dir(scratchDir)
{
    prepare(m_dir, w);
    m_states.append(stateOf(m_dir, w.files));
    m_names = allFiles(m_dir);
}

// Runs the missing rounds and keeps each result: with state 0 alone, after(3) performs rounds 0, 1
// and 2. Round k leads from state k to state k + 1, so a cut in round k is compared with after(k)
// and after(k + 1). The reference returned may not outlast a later call that adds states.
const FolderState &ReferenceStates::after(int n)
{
    while (m_states.size() <= n) {
        QString error;
        // The number of states less one is the round to run next. A failed round still gets its
        // state, so the numbering holds, and the first error is the one kept.
        if (!m_writer.perform(m_dir, int(m_states.size()) - 1, &error) && m_error.isEmpty())
            m_error = QStringLiteral("round %1 failed in the reference folder: %2").arg(m_states.size() - 1).arg(error);
        m_states.append(stateOf(m_dir, m_writer.files));
        // Names are added and not taken away, so the list holds every file seen after some round,
        // including those that a later round removed.
        for (const QString &name : allFiles(m_dir)) {
            if (!m_names.contains(name))
                m_names.append(name);
        }
    }
    return m_states[n];
}

// Drops an unfinished record at the end: 4300 bytes with a size of 200 give 4200. The size must
// not be 0.
QByteArray wholeRecords(const QByteArray &bytes, int size)
{
    return bytes.first(bytes.size() / size * size);
}

namespace {

QString describe(const std::optional<QByteArray> &b)
{
    return b ? QStringLiteral("%1 bytes").arg(b->size()) : QStringLiteral("missing");
}

// Meant for the two record roles alone, since any other role would get the address size.
int recordSize(Role r)
{
    return r == Role::Records200 ? kScheduleRecordSize : int(kAddressRecordSize);
}

// Each record is its old or its new one; records past both are none.
bool recordsOldOrNew(const QString &name, int size, const std::optional<QByteArray> &now,
                     const std::optional<QByteArray> &before, const std::optional<QByteArray> &after, QString *why)
{
    const QByteArray x = wholeRecords(now.value_or(QByteArray()), size);
    const QByteArray a = wholeRecords(before.value_or(QByteArray()), size);
    const QByteArray b = wholeRecords(after.value_or(QByteArray()), size);
    // An append may have got part of the way, so any count between the two is allowed: with 10
    // records before and 12 after, 11 passes, but 9 and 13 do not. A missing file counts as one
    // without records.
    if (x.size() < std::min(a.size(), b.size()) || x.size() > std::max(a.size(), b.size())) {
        *why = QStringLiteral("%1 holds %2 records, neither %3 nor %4")
                   .arg(name)
                   .arg(x.size() / size)
                   .arg(a.size() / size)
                   .arg(b.size() / size);
        return false;
    }
    // Records are compared by position, each for itself, so a write of several records may be cut
    // between two of them. In a 200-byte file, offset 4000 is reported as record 21.
    for (qsizetype at = 0; at < x.size(); at += size) {
        const QByteArrayView r = QByteArrayView(x).sliced(at, size);
        const bool old = at + size <= a.size() && r == QByteArrayView(a).sliced(at, size);
        const bool neu = at + size <= b.size() && r == QByteArrayView(b).sliced(at, size);
        if (!old && !neu) {
            *why = QStringLiteral("%1: record %2 is neither the old nor the new one (torn)")
                       .arg(name)
                       .arg(at / size + 1);
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// A file made empty where there was none (an archive opened to append
// to, then the writer killed) holds what no file holds.
std::optional<QByteArray> asCompared(const std::optional<QByteArray> &x, const std::optional<QByteArray> &a,
                                     const std::optional<QByteArray> &b)
{
    // The empty file counts as missing only when it is missing in one of the two states. If both
    // have content, an emptied file stays what it is and fails the comparison.
    if (x && x->isEmpty() && (!a || !b))
        return std::nullopt;
    return x;
}

} // namespace

bool isOldOrNew(const Writer &w, const FolderState &now, const FolderState &before, const FolderState &after,
                QString *why, int *matched)
{
    // The Whole files first: all from one state.
    bool canOld = true;
    // Both flags start true and can only fall, so at the end each says whether all Whole files fit
    // that one state. A file that the round leaves alone fits both and decides nothing.
    bool canNew = true;
    bool anyWhole = false;
    bool recordsChanged = false;
    for (const Watched &f : w.files) {
        const std::optional<QByteArray> a = before.value(f.name);
        const std::optional<QByteArray> b = after.value(f.name);
        const std::optional<QByteArray> x = asCompared(now.value(f.name), a, b);
        switch (f.role) {
        case Role::Whole:
            anyWhole = true;
            canOld = canOld && x == a;
            canNew = canNew && x == b;
            if (x != a && x != b) {
                *why = QStringLiteral("%1 is neither the old file (%2) nor the new one (%3): %4")
                           .arg(f.name, describe(a), describe(b), describe(x));
                return false;
            }
            break;
        case Role::Records200:
        case Role::Records800:
            if (!recordsOldOrNew(f.name, recordSize(f.role), x, a, b, why))
                return false;
            // One changed record is enough to count as the new state, because from the first such
            // write on the old content exists in the backup alone.
            recordsChanged = recordsChanged
                             || wholeRecords(x.value_or(QByteArray()), recordSize(f.role))
                                    != wholeRecords(a.value_or(QByteArray()), recordSize(f.role));
            break;
        case Role::Loose:
        case Role::MayVanish:
        case Role::Backup:
            // These files are compared each for itself, whatever state the others are in. A
            // MayVanish file may also be gone, though neither state lacks it.
            if (x != a && x != b && !(f.role == Role::MayVanish && !x)) {
                *why = QStringLiteral("%1 is neither its old (%2) nor its new state (%3): %4")
                           .arg(f.name, describe(a), describe(b), describe(x));
                return false;
            }
            break;
        }
    }
    // Reached when each file fits one of the states but not all the same one. With YOTEI.DAT new
    // and YOTEI.txt old, the first clears canOld and the second canNew.
    if (anyWhole && !canOld && !canNew) {
        *why
            = QStringLiteral("the files that change together are from different states (a compound change cut in two)");
        return false;
    }
    // When the two states are equal, canOld is still true and the result counts as old, so no new
    // backup is asked for.
    const bool isNew = anyWhole ? !canOld : recordsChanged;
    // A second pass, because the data files decide which state holds and a backup may stand
    // anywhere in the list. Old data may go with either backup, as a kill can come before or after
    // the copy; new data needs the new one.
    for (const Watched &f : w.files) {
        if (f.role == Role::Backup && isNew && now.value(f.name) != after.value(f.name)) {
            *why = QStringLiteral("%1, the backup of what was replaced, is not there as it should be (%2, expected %3)")
                       .arg(f.name, describe(now.value(f.name)), describe(after.value(f.name)));
            return false;
        }
    }
    // 0 means the old state and 1 the new one, with 0 also when they are equal. Writers without
    // Whole files get -1, since their records may be from both.
    if (matched)
        *matched = !anyWhole ? -1 : canOld ? 0 : 1;
    return true;
}

namespace {

// Days of their own for each tag: far apart, so that no two rounds of any
// tags share a day.
QDate twinDay(int tag, int round)
{
    // Tag 0 starts in 2040 and tag 1 in 2070, which leaves 10958 days, one for each round, before
    // the two would meet.
    return QDate(2040 + 30 * tag, 1, 1).addDays(round);
}

QString twinText(int tag, int round)
{
    return QStringLiteral("tag %1 round %2").arg(tag).arg(round);
}

// Counts one loss, naming the first.
int missing(QString *why, const QString &what)
{
    // The return value of 1 lets a caller add the call straight to its count. why has to be empty
    // at the start for the first loss to be the one named.
    if (why->isEmpty())
        *why = what + QStringLiteral(" is lost");
    return 1;
}

int verifyDays(const QString &dir, int tag, int rounds, QString *why)
{
    const ScheduleSnapshot s = ScheduleSnapshot::load(ScheduleFilePath(dir));
    int lost = 0;
    for (int r = 0; r < rounds; ++r) {
        // The text has to be exactly what the round wrote, so a day that another program has
        // overwritten counts as lost just like one without a record.
        const std::optional<int> n = s.findLast(twinDay(tag, r));
        if (!n || s.text(*n) != twinText(tag, r))
            lost += missing(why, QStringLiteral("the day of %1").arg(twinText(tag, r)));
    }
    return lost;
}

// The first value of every key of KV.INI.
QHash<QByteArray, QByteArray> keysOf(const QString &dir)
{
    QHash<QByteArray, QByteArray> keys;
    for (const QByteArray &line : splitLines(readWholeFile(at(dir, "KV.INI")).value_or(QByteArray()))) {
        const qsizetype eq = line.indexOf('=');
        // A line without "=" or with nothing in front of it is passed over, and a repeated key
        // does not replace the first value.
        if (eq > 0 && !keys.contains(line.first(eq)))
            keys.insert(line.first(eq), line.sliced(eq + 1));
    }
    return keys;
}

// kivora's command line run by a round of a two-program writer; the
// program was put in place by the test (installKivora).
bool kivoraRound(const QStringList &args, QString *e)
{
    const QString exe = qEnvironmentVariable(kKivoraVariable);
    // Without this check an unset variable would show up as a program that did not end, which
    // hides the cause.
    if (exe.isEmpty())
        return fail(e, QStringLiteral("no kivora to run: %1 is not set").arg(QLatin1StringView(kKivoraVariable)));
    const KivoraRun r = runKivora(exe, args);
    return r.code == 0
           || fail(e, QStringLiteral("kivora %1 ended with %2: %3").arg(args.join(u' ')).arg(r.code).arg(r.err));
}

constexpr int kTwinCards = 3;

// Has to give the names that smallVCards makes from the same twinText, since the verify step finds
// the imported entries by them. Card 2 of tag 0, round 5 is "tag 0 round 5 2".
QString twinCardName(int tag, int round, int card)
{
    return twinText(tag, round) + u' ' + QString::number(card);
}

// The start of the telephone numbers that a round's cards share. Tag 0 and round 7 give "01-7",
// and card 2 is then looked for as "01-7-2".
QString twinTel(int tag, int round)
{
    return QStringLiteral("0%1-%2").arg(tag + 1).arg(round);
}

// An existing day of the prepared schedule for each round of the
// iCalendar import, so that the import merges into the day's text.
QDate twinImportDay(int tag, int round)
{
    // Two tags, 0 and 1, take alternate days: round 0 uses 2018-02-10 and 2018-02-11. The
    // remainder keeps the offset between 40 and 2939, inside the 3000 prepared days. From round
    // 1450 on the days repeat, but their lines still differ by the round number.
    return kFirstDay.addDays(40 + (2 * round + tag) % (kScheduleDays - 100));
}

// The line the import is expected to put into the day's text. The time has to agree with the event
// that oneEventCalendar makes.
QString twinImportLine(int tag, int round)
{
    return QStringLiteral("*08:15 ") + twinText(tag, round);
}

QList<Twin> makeTwins()
{
    QList<Twin> t;
    t << Twin{QStringLiteral("schedule-day"),
              [](const QString &dir, int tag, int round, QString *e) {
                  return dayOk(WriteDay(ScheduleFilePath(dir), twinDay(tag, round), twinText(tag, round)), e);
              },
              verifyDays, 0, 1};
    t << Twin{QStringLiteral("calendar-save"),
              [](const QString &dir, int tag, int round, QString *e) {
                  const QDate d = twinDay(tag, round);
                  for (const DayWriteResult &r :
                       WriteShownDays(ScheduleFilePath(dir), {{d, twinText(tag, round), std::nullopt}})) {
                      // Stricter than the writer of the same name, which accepts ok(): here the
                      // day is new, so a result without a write means a lost day.
                      if (!r.written())
                          return fail(e, r.error);
                  }
                  return true;
              },
              verifyDays, 0, 1};
    t << Twin{QStringLiteral("address-append"),
              [](const QString &dir, int tag, int round, QString *e) {
                  AddressRecord r = person(round, tag);
                  // The name replaces the one person() gives, because it is what the verify step
                  // looks for and has to be unique over both tags.
                  r.name = twinText(tag, round);
                  return AddressStore(dir).AppendRecord(r, e);
              },
              [](const QString &dir, int tag, int rounds, QString *why) {
                  const AddressSnapshot s = AddressStore(dir).ReadAll();
                  // The records of two programs come in no fixed order, so the names are collected
                  // first and then looked up.
                  QSet<QString> names;
                  for (int n = 1; n <= s.count(); ++n)
                      names.insert(s.text(n, AddressField::name));
                  int lost = 0;
                  for (int r = 0; r < rounds; ++r) {
                      if (!names.contains(twinText(tag, r)))
                          lost += missing(why, QStringLiteral("the address of %1").arg(twinText(tag, r)));
                  }
                  return lost;
              },
              1, 0};
    // The print program keeps keys of its own in KV.INI.
    t << Twin{QStringLiteral("settings-key"),
              [](const QString &dir, int tag, int round, QString *e) {
                  // A key for each round, such as PRINT1_4, so that a key dropped by the other
                  // program's rewrite of KV.INI stays missing and is found at the end.
                  return settingsOk(
                      WriteSettingValue(dir, "PRINT" + QByteArray::number(tag) + '_' + QByteArray::number(round),
                                        twinText(tag, round)),
                      e);
              },
              [](const QString &dir, int tag, int rounds, QString *why) {
                  const QHash<QByteArray, QByteArray> keys = keysOf(dir);
                  int lost = 0;
                  for (int r = 0; r < rounds; ++r) {
                      if (keys.value("PRINT" + QByteArray::number(tag) + '_' + QByteArray::number(r))
                          != twinText(tag, r).toLatin1())
                          lost += missing(why, QStringLiteral("the key of %1").arg(twinText(tag, r)));
                  }
                  return lost;
              }};
    t << Twin{QStringLiteral("settings-exit"),
              [](const QString &dir, int, int round, QString *e) {
                  Settings s = ReadSettings(dir);
                  s.LEFT = round;
                  return settingsOk(SaveSettingsAtExit(s, true), e);
              },
              [](const QString &dir, int, int rounds, QString *why) {
                  // The same key is written in all rounds, so only the last value can be checked.
                  // It is lost if another program wrote the file back from a copy read before that
                  // save. The tag plays no part, as both tags would write the same LEFT.
                  return keysOf(dir).value("LEFT") == QByteArray::number(rounds - 1)
                             ? 0
                             : missing(why, QStringLiteral("kivora's last LEFT"));
              }};
    t << Twin{QStringLiteral("calendar-exit"),
              [](const QString &dir, int, int round, QString *e) {
                  Settings s = ReadCalendarSettings(dir);
                  s.CALLEFT = round;
                  return settingsOk(SaveCalendarSettingsAtExit(s, true), e);
              },
              [](const QString &dir, int, int rounds, QString *why) {
                  return keysOf(dir).value("CALLEFT") == QByteArray::number(rounds - 1)
                             ? 0
                             : missing(why, QStringLiteral("mesira's last CALLEFT"));
              }};
    // Two diary panels saving two days of one month.
    t << Twin{QStringLiteral("diary-day"),
              [](const QString &dir, int tag, int round, QString *e) {
                  const QDate d(2026, 3, 26 + tag);
                  // The day is loaded right before it is saved, while the other program may be
                  // saving its own day in the same month file.
                  return diary::saveDay(dir, diary::loadDay(dir, d), twinText(tag, round), false, e);
              },
              [](const QString &dir, int tag, int rounds, QString *why) {
                  // Checks the last round alone, since each save replaces the day's text. The day
                  // reads back with a line feed at its end, which the text passed in did not have.
                  return diary::loadDay(dir, QDate(2026, 3, 26 + tag)).text == twinText(tag, rounds - 1) + u'\n'
                             ? 0
                             : missing(why, QStringLiteral("the diary day of %1").arg(twinText(tag, rounds - 1)));
              }};
    t << Twin{QStringLiteral("todo-append"),
              [](const QString &dir, int tag, int round, QString *e) {
                  // One date for all entries, so the title is what tells them apart and the header
                  // line the verify step expects is "26/07/01 tag 0 round 3".
                  return AppendTodoEntry(TodoFilePath(dir), QDate(2026, 7, 1), twinText(tag, round), e);
              },
              [](const QString &dir, int tag, int rounds, QString *why) {
                  const QByteArray file = readWholeFile(TodoFilePath(dir)).value_or(QByteArray());
                  QSet<QByteArray> lines;
                  for (const QByteArray &l : splitLines(file))
                      lines.insert(l);
                  int lost = 0;
                  for (int r = 0; r < rounds; ++r) {
                      if (!lines.contains("26/07/01 " + twinText(tag, r).toLatin1()))
                          lost += missing(why, QStringLiteral("the ToDo entry of %1").arg(twinText(tag, r)));
                  }
                  return lost;
              }};
    // kivora's command line for scripts as real processes: each round one
    // `kivora --import-vcard` of a few cards of its own, or one
    // `kivora --import-ical` of an event into a day that holds text already.
    t << Twin{QStringLiteral("vcard-import-process"),
              [](const QString &, int tag, int round, QString *e) {
                  // The folder goes away when the round returns. That is late enough, because
                  // kivoraRound waits for the program to end. The data folder is not passed on:
                  // the installed program knows it from its own KV.INI.
                  const QTemporaryDir in;
                  const QString file = in.filePath(QStringLiteral("cards.vcf"));
                  if (!in.isValid() || !put(file, smallVCards(twinText(tag, round), twinTel(tag, round), kTwinCards)))
                      return fail(e, QStringLiteral("the cards to import were not written"));
                  return kivoraRound({QStringLiteral("--import-vcard"), file}, e);
              },
              [](const QString &dir, int tag, int rounds, QString *why) {
                  const AddressSnapshot s = AddressStore(dir).ReadAll();
                  QHash<QString, QStringList> tels;
                  for (int n = 1; n <= s.count(); ++n)
                      tels[s.text(n, AddressField::name)].append(s.text(n, AddressField::tel));
                  int lost = 0;
                  for (int r = 0; r < rounds; ++r) {
                      for (int c = 0; c < kTwinCards; ++c) {
                          const QString name = twinCardName(tag, r, c);
                          // The list must hold exactly this one number, so an entry imported twice
                          // counts as a loss too, as does one with another card's telephone. The
                          // message gives the number of entries found, which tells the cases
                          // apart.
                          const QStringList want{twinTel(tag, r) + u'-' + QString::number(c)};
                          if (tels.value(name) != want)
                              lost += missing(why, QStringLiteral("the entry %1 (found %2 times, telephones %3)")
                                                       .arg(name)
                                                       .arg(tels.value(name).size())
                                                       .arg(tels.value(name).join(u',')));
                      }
                  }
                  return lost;
              },
              kTwinCards, 0};
    t << Twin{
        QStringLiteral("ical-import-process"),
        [](const QString &, int tag, int round, QString *e) {
            const QTemporaryDir in;
            const QString file = in.filePath(QStringLiteral("event.ics"));
            const QString uid = QStringLiteral("twin-%1-%2@example.com").arg(tag).arg(round);
            if (!in.isValid() || !put(file, oneEventCalendar(uid, twinImportDay(tag, round), twinText(tag, round))))
                return fail(e, QStringLiteral("the calendar to import was not written"));
            // The range takes in all the days that twinImportDay can give, 2018-02-10 to
            // 2026-01-18, so no event is left out for its date.
            return kivoraRound({QStringLiteral("--import-ical"), file, QStringLiteral("--from"),
                                QStringLiteral("2018-01-01"), QStringLiteral("--to"), QStringLiteral("2027-12-31")},
                               e);
        },
        [](const QString &dir, int tag, int rounds, QString *why) {
            const ScheduleSnapshot s = ScheduleSnapshot::load(ScheduleFilePath(dir));
            int lost = 0;
            for (int r = 0; r < rounds; ++r) {
                const std::optional<int> n = s.findShown(twinImportDay(tag, r));
                const QStringList lines = n ? s.text(*n).split(QStringLiteral("\r\n")) : QStringList();
                // The line is looked for among the others of the day, since the import adds to
                // text that is already there. Both a missing line and a doubled one count as lost.
                if (lines.count(twinImportLine(tag, r)) != 1)
                    lost += missing(why, QStringLiteral("the line %1 of %2")
                                             .arg(twinImportLine(tag, r), twinImportDay(tag, r).toString(Qt::ISODate)));
            }
            return lost;
        },
        0, -1};
    return t;
}

} // namespace

// Kept for the life of the program like the list of writers, so the pointers from twin() stay good
// as well.
const QList<Twin> &twins()
{
    static const QList<Twin> all = makeTwins();
    return all;
}

const Twin *twin(const QString &name)
{
    for (const Twin &t : twins()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

} // namespace kv::harness
