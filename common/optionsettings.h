#pragma once
// What OK of the options dialog does to KV.INI and to the settings in
// memory, and how it settles the data directory. The dialog gathers its
// controls into OptionChoices; everything after that is here, free of
// widgets.

#include "common/settings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace kv {

// The first value of each key of KV.INI as it stands in the file (the text
// ahead of the first "=" is the key, compared exactly), without trailing
// spaces and undecoded. nullopt when the file exists but cannot be read; an
// empty table when there is no file.
std::optional<QHash<QByteArray, QByteArray>> ReadRawSettingValues(const QString &programDir);

// The number a typed value reads as: the number at its start, rounded half
// to even to a 16-bit whole number; nullopt when it starts with no number
// or the number does not fit.
std::optional<int> typedSettingNumber(const QString &typed);

// The controls of the options dialog at OK.
struct OptionChoices
{
    bool diaryPassword = false; // "日記パスワード"
    bool todayInfo = false; // "今日の予定を表示"
    QString alarm; // TXTALARM as typed
    int comPort = 1; // 1..4
    QString dial = QStringLiteral("TONE");
    bool extensionLine = false; // "内線発信"
    bool imeAuto = false; // "IMEモード自動制御"
    std::array<bool, 5> ime{}; // IMECHEK(1..5)
    bool normalSize = false; // "ノーマル"
    double size = 100; // the size percentage
    QString font; // COMBOFONT's text
    QString fontSize1; // Text1 as typed
    QString fontSize2; // Text2 as typed
    bool startMinimized = false; // "アイコンで起動"
    bool startCalendar = false; // "カレンダーで起動"
    std::array<QString, 8> dataPath; // Text3..Text10 as typed
    int pathNum = 0; // 1..8, 0 when no path option is on
    int adrsKey = 1; // 1..3
    QString modemCommand; // TXTATCMD
    std::array<QString, 6> groupNames;
    std::array<QString, 5> fieldNames;
};

// What the dialog shows when it opens: the settings in memory, the data
// paths as they are written in the file (C:\K\ stays C:\K\) where raw has
// them.
OptionChoices LoadOptionChoices(const Settings &settings, const QHash<QByteArray, QByteArray> &raw);

struct OptionsSaveResult
{
    bool ok = false;
    QString error;
    bool dataDirectoryChanged = false;
};

// Rewrites the lines of KV.INI that the dialog owns from choices and
// updates settings to match. Only lines that are there are rewritten and
// only their settings change in memory (the group and field names always
// do). A line whose value is already what it would be written as stays
// byte for byte: a Windows path such as C:\K\ that the user left alone
// comes back as it was. Every other line is kept byte for byte. When the
// file cannot be read or written, it stays as it was, nothing but the
// group and field names changes in memory, and the error is returned.
OptionsSaveResult SaveOptions(Settings &settings, const OptionChoices &choices);

enum class DataDirectoryCheck {
    Ok,
    NoDrive, // a drive letter (D:\...), which this system has not
    Failed, // the directory or one of its files cannot be made
};

// The data directory settled and checked: empty becomes the program
// directory, one trailing separator goes (a drive letter is refused and
// leaves the data directory as it was), and TODO.TXT and MEMO1.TXT to
// MEMO3.TXT must be readable there. A missing directory is created (one
// level), missing files are created empty.
DataDirectoryCheck SettleDataDirectory(Settings &settings, QString *error = nullptr);

// The directory the chosen path box names (relative paths taken from the
// program directory); empty when no path option is on or the box is blank.
QString ChosenDataPath(const QString &programDir, const OptionChoices &choices);

// The check of SettleDataDirectory on the data directory that OK would
// make of choices, before anything is written: a directory that is refused
// never becomes the data directory. Creates a missing directory and its
// files as the settling does.
DataDirectoryCheck CheckChosenDataDirectory(const Settings &settings, const OptionChoices &choices,
                                            QString *error = nullptr);

// The font names the dialog offers: each once, a leading "@" (a font set
// vertically) removed, sorted.
QStringList FontChoiceNames(const QStringList &families);

} // namespace kv
