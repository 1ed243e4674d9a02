#pragma once
// Paneldiary, the diary side panel: one day's text for editing, or the list
// of the days of a month that have an entry; and panelpw, the password
// entry that stands in its place while the diary is locked (KV.INI
// DIARYPW=1). The files are those of common/diary.h.

#include "common/diary.h"
#include "platform/sscontrols.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace kv {

class FRMMAIN;
class ClosePicture;

class DiaryPanel : public SSPanel
{
    Q_OBJECT
public:
    DiaryPanel(FRMMAIN *main, QWidget *parent);

    // The diary button, menu 日記 (Ctrl+F5), a day chosen in the monthly
    // panel while the diary shows: the diary of day d, through the
    // password panel while the lock is on.
    void OpenDiary(const QDate &d);
    // Loads day d into txtdiary (the text box shows, the list hides).
    void LoadDay(const QDate &d);
    // Writes txtdiary into the month file. True when written; false after
    // telling the user (the text stays, and the next save tries again).
    bool SaveDay();
    // Saves when txtdiary differs from the loaded text.
    bool SaveIfChanged();
    // The month list of year/month.
    void ShowMonthList(int year, int month);
    void PreviousMonth();
    void NextMonth();
    void CurrentMonth();
    // Opens the day of the selected list item.
    void OpenSelectedItem();
    void ToggleLayout();
    // The diary search's results in the month list (Paneldate "SEARCH").
    void ShowSearchResults(const QList<diary::ListItem> &items);
    bool locked() const;
    QDate diaryDay() const { return m_loaded.day; }
    int listYear() const { return m_listYear; }
    int listMonth() const { return m_listMonth; }
    QString loadedText() const { return m_loadedText; }
    QString dataDirectory() const;

    // The password panel's one-shot mark: set by an accepted password, so
    // that the opening that follows passes the lock once.
    void setUnlocked() { m_unlockMark = true; }

    // --- Controls, by their designed names ---
    ClosePicture *Image2 = nullptr;
    SSCommand *diarysw = nullptr;
    SSPanel *Paneldate = nullptr;
    SSCommand *Command3D7 = nullptr;
    SSCommand *DLIST = nullptr;
    SSCommand *Command3D6 = nullptr;
    QPlainTextEdit *txtdiary = nullptr;
    QListWidget *Listdiary = nullptr;
    SSCommand *savediary = nullptr;
    SSCommand *SEARCHDIARY = nullptr;

signals:
    // SEARCHDIARY: the search bar opens on the diary.
    void searchRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildControls();
    void applyLayout(bool setLeft);
    void applyFonts();
    void fillList(const QList<diary::ListItem> &items);

    FRMMAIN *m_main;
    diary::LoadedDay m_loaded;
    QString m_loadedText;
    int m_listYear = 0;
    int m_listMonth = 0;
    bool m_unlockMark = false;
    bool m_saving = false;
    bool m_exiting = false;
    bool m_failureShown = false;
};

class DiaryPasswordPanel : public SSPanel
{
    Q_OBJECT
public:
    DiaryPasswordPanel(FRMMAIN *main, QWidget *parent);

    enum class Step { Unlock, OldPassword, NewPassword, Confirmation };

    // Shown by the diary's opening while the lock is on: asks for the
    // password to open day d.
    void AskPassword(const QDate &d);
    // pwset: starts a password change.
    void StartPasswordChange();
    // Enter in txtpw: the next step with the typed buffer. The check of a
    // hashed password runs off the window's thread; finished() follows.
    void NextStep();

    Step step() const { return m_step; }
    bool checking() const { return m_checking; }
    qsizetype typedLength() const { return m_typed.size(); }

    ClosePicture *Image10 = nullptr;
    SSPanel *Panel3D22 = nullptr;
    SSPanel *Panel3D21 = nullptr;
    QLineEdit *txtpw = nullptr;
    QLabel *LABELPW = nullptr;
    SSCommand *pwset = nullptr;

signals:
    // A step has been taken (LABELPW shows its outcome).
    void stepDone();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void clearEntry();
    void finishStep(bool matched);
    void setPrompt(const QString &text);

    FRMMAIN *m_main;
    QString m_dataDir;
    QByteArray m_record;
    QByteArray m_typed;
    QByteArray m_candidate;
    Step m_step = Step::Unlock;
    QDate m_day;
    bool m_checking = false;
};

} // namespace kv
