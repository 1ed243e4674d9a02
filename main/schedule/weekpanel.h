#pragma once
// PANELSYU, the weekly schedule view (a side panel): seven days, Sunday to
// Saturday, each with a box holding that day's schedule text. It follows
// the day selected in the monthly panel.

#include "platform/sscontrols.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class QLabel;

namespace kv {

class FRMMAIN;
class ClosePicture;
class RecordTextEdit;
class ScheduleSnapshot;
struct DayEntry;

class WeekPanel : public SSPanel
{
    Q_OBJECT
public:
    WeekPanel(FRMMAIN *main, QWidget *parent);

    static constexpr int kBoxBytes = 194;

    // Opens the view on the week of cell c of the monthly panel.
    void OpenWeekView(int cell);
    // The open view shows cell c's week again, its boxes read anew (after
    // the day memo wrote).
    void ReloadWeek(int cell);
    // Shows the week from WeekStart: day numbers and colours always, the
    // boxes only when the week differs from the one loaded or a box wrote.
    // A snapshot read by the caller saves reading the file again.
    // weekEntries: the records of the week from that snapshot, when the
    // caller has them already.
    void LoadWeek(const ScheduleSnapshot *snapshot = nullptr, const QList<DayEntry> *weekEntries = nullptr);
    // LoadWeek for the week from sunday would read the boxes anew.
    bool needsReload(const QDate &sunday) const { return m_loadedWeek != sunday || m_forcedReload; }
    // Writes box i when it differs from what was loaded (the focus left
    // it); ctrlS: Ctrl+S, without the change test.
    void SaveWeekDay(int i, bool ctrlS = false);
    // Writes every box that differs from what was loaded, before the boxes
    // are refilled or the program ends. True when something was written.
    // A box the user went back to (characters CP932 cannot hold), or one
    // that could not be written, stops it: see keptBack().
    bool SavePendingBoxes();
    // The last save left a text unwritten in its box: whatever would refill
    // the boxes waits.
    bool keptBack() const { return m_kept; }
    // The moon picture of day d: image5(n), the others hidden.
    void ShowMoon(const QDate &d);

    QDate WeekStart() const { return m_weekStart; }
    void setWeekStart(const QDate &sunday) { m_weekStart = sunday; }
    // The week whose texts are in the boxes; none forces a reload.
    std::optional<QDate> LoadedWeek() const { return m_loadedWeek; }
    // A box wrote and the monthly panel is being brought in step.
    bool justSaved() const { return m_justSaved; }
    // The text of box i as loaded or last saved.
    QString referenceText(int i) const { return m_reference.at(std::size_t(i)); }
    // The moon picture shown, or -1.
    int moonShown() const;
    // SYUPRINT: prints the week shown as an organiser refill.
    void PrintWeek();

    // --- Controls, by their designed names ---
    ClosePicture *Image4 = nullptr;
    QLabel *STUKI = nullptr;
    SSCommand *SYUPRINT = nullptr;
    SSPanel *moonPanel = nullptr;
    std::array<QLabel *, 6> image5{};
    std::array<SSPanel *, 7> dayPanel{};
    std::array<QLabel *, 7> weekdayLabel{}; // Label5..Label11
    std::array<QLabel *, 7> sday{};
    // KV.INI ROKUYO: the day's 六曜 (ROKUYO(i)) and old-calendar date (KYUREKI(i)).
    std::array<QLabel *, 7> rokuyoLabel{};
    std::array<QLabel *, 7> lunarLabel{};
    std::array<RecordTextEdit *, 7> Text1{};

signals:
    // SYUPRINT: the weekly print reads STUKI, sday and Text1.
    void printRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void showLunarLabels(QDate weekStart);
    QString scheduleFile() const;
    // Writes box i to its day; updates the reference unless ctrlS. Returns
    // what was written (0 nothing, 1 overwritten, 2 appended).
    int writeBox(int i, bool ctrlS);

    FRMMAIN *m_main;
    QDate m_weekStart;
    std::optional<QDate> m_loadedWeek;
    std::array<QString, 7> m_reference;
    bool m_forcedReload = false;
    bool m_justSaved = false;
    bool m_saving = false;
    bool m_kept = false;
};

} // namespace kv
