/*
 * Shows and edits one diary day at a time, lists months or search results in the same place, and
 * asks for the password when the diary is locked. DiaryPanel keeps the loaded day in m_loaded and
 * its text in m_loadedText; a difference between that and the box is what triggers a save before
 * the text is left. OpenDiary hands a locked diary to DiaryPasswordPanel, which checks the entry
 * on a worker thread and, on a match, marks the diary unlocked and calls OpenDiary again for the
 * remembered day. That mark serves for one opening. The password panel is also a small state
 * machine, driven by m_step, for changing the password.
 */
#include "main/notes/diarypanel.h"

#include "common/clock.h"
#include "common/diarypassword.h"
#include "common/settings.h"
#include "main/notes/sidelayout.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtConcurrent/QtConcurrentRun>

namespace kv {

namespace {

// Sunday first, to suit the index dayOfWeek() % 7 in dayCaption.
const QString kWeekdays[7] = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                              QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土")};

// "YY/M/D DDD": 97/3/5 水.
QString dayCaption(const QDate &d)
{
    // Qt counts Monday as 1 and Sunday as 7, so % 7 turns Sunday into 0 and leaves the others: 5
    // March 1997, a Wednesday, gives 3. The year is padded to two digits (2005 becomes "05"),
    // month and day are not.
    return QStringLiteral("%1/%2/%3 %4")
        .arg(d.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(d.month())
        .arg(d.day())
        .arg(kWeekdays[d.dayOfWeek() % 7]);
}

} // namespace

// --- Paneldiary --------------------------------------------------------------

DiaryPanel::DiaryPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Paneldiary"));
    setGeometryTwips(this, 3705, 0, 3705, 5385);
    buildControls();
    hide();
    connect(main, &FRMMAIN::aboutToExit, this, [this] {
        // Set before the save, because SaveDay reads it to decide whether it may ask the user
        // anything.
        m_exiting = true;
        SaveIfChanged();
    });
}

void DiaryPanel::buildControls()
{
    Image2 = new ClosePicture(this, QStringLiteral("Image2"));
    setGeometryTwips(Image2, -45, 45, 480, 480);
    connect(Image2, &ClosePicture::clicked, m_main, [this] { m_main->CloseSidePanel(this); });

    diarysw = PictureButton(this, QStringLiteral("diarysw"), QStringLiteral("layout.png"),
                            QStringLiteral("広げる／戻す"), 252, 120, 204, 300);
    connect(diarysw, &SSCommand::clicked, this, &DiaryPanel::ToggleLayout);

    Paneldate = new SSPanel(this);
    setControlName(Paneldate, QStringLiteral("Paneldate"));
    Paneldate->setOuterBevel(SSPanel::Bevel::Inset);
    setGeometryTwips(Paneldate, 630, 120, 1605, 315);

    Command3D7 = PictureButton(this, QStringLiteral("Command3D7"), QStringLiteral("month_prev.png"),
                               QStringLiteral("前の月"), 2565, 180, 255, 240);
    DLIST = PictureButton(this, QStringLiteral("DLIST"), QStringLiteral("diary_list.png"), QStringLiteral("今月の一覧"),
                          2835, 180, 405, 240);
    Command3D6 = PictureButton(this, QStringLiteral("Command3D6"), QStringLiteral("month_next.png"),
                               QStringLiteral("次の月"), 3255, 180, 255, 240);
    connect(Command3D7, &SSCommand::clicked, this, &DiaryPanel::PreviousMonth);
    connect(DLIST, &SSCommand::clicked, this, &DiaryPanel::CurrentMonth);
    connect(Command3D6, &SSCommand::clicked, this, &DiaryPanel::NextMonth);

    txtdiary = new QPlainTextEdit(this);
    FRMMAIN::setFirstControl(this, txtdiary);
    setControlName(txtdiary, QStringLiteral("txtdiary"));
    txtdiary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setGeometryTwips(txtdiary, 195, 480, 3345, 4395);
    txtdiary->installEventFilter(this);
    // A changed text may report a failed save again; LoadDay's setPlainText has the same effect
    // for a newly shown day.
    connect(txtdiary, &QPlainTextEdit::textChanged, this, [this] { m_failureShown = false; });

    Listdiary = new QListWidget(this);
    ShowFocusMark(Listdiary);
    // The list shares its place with txtdiary. LoadDay, ShowMonthList and ShowSearchResults each
    // show one of the two and hide the other.
    setControlName(Listdiary, QStringLiteral("Listdiary"));
    setGeometryTwips(Listdiary, 195, 480, 3345, 4380);
    Listdiary->installEventFilter(this);
    Listdiary->hide();
    connect(Listdiary, &QListWidget::itemDoubleClicked, this, [this] { OpenSelectedItem(); });

    savediary = new SSCommand(QStringLiteral("SAVE"), this);
    setControlName(savediary, QStringLiteral("savediary"));
    setGeometryTwips(savediary, 1905, 4980, 795, 300);
    savediary->hide();
    connect(savediary, &SSCommand::clicked, this, [this] { SaveDay(); });

    SEARCHDIARY = new SSCommand(QStringLiteral("SEARCH"), this);
    setControlName(SEARCHDIARY, QStringLiteral("SEARCHDIARY"));
    setGeometryTwips(SEARCHDIARY, 2715, 4980, 825, 300);
    connect(SEARCHDIARY, &SSCommand::clicked, this, &DiaryPanel::searchRequested);
}

QString DiaryPanel::dataDirectory() const
{
    return DataDirectory(m_main->settings());
}

bool DiaryPanel::locked() const
{
    return m_main->settings().DIARYPW == 1;
}

void DiaryPanel::applyLayout(bool setLeft)
{
    PlaceBySidePanelLayout(m_main, this, txtdiary, Listdiary, setLeft);
}

void DiaryPanel::applyFonts()
{
    ApplyNotesFonts(m_main, txtdiary, Listdiary);
}

void DiaryPanel::OpenDiary(const QDate &day)
{
    // An invalid date stands for today.
    const QDate d = day.isValid() ? day : Clock::today();
    // A text typed for the day shown goes to its file before anything else.
    if (!SaveIfChanged())
        return;
    m_main->ShowSidePanel();
    applyFonts();
    auto *pw = m_main->panel<DiaryPasswordPanel>(u"panelpw");
    // The mark is set by the password panel after a match and used up further down, so with the
    // lock on the next opening asks again.
    if (locked() && !m_unlockMark) {
        m_main->HideSidePanelsExcept(pw);
        if (QWidget *search = m_main->existingPanelWidget(u"PANELSEARCH"))
            search->hide();
        hide();
        // Nothing of the diary stays behind the lock, not even hidden.
        txtdiary->clear();
        Listdiary->clear();
        Paneldate->setCaption(QString());
        // Without a valid day SaveDay and SaveIfChanged do nothing, so the box just emptied cannot
        // be written over the day that was shown.
        m_loaded = {};
        m_loadedText.clear();
        // The panel remembers the day and comes back to OpenDiary with it once the password
        // matches.
        pw->AskPassword(d);
        return;
    }
    m_main->HideSidePanelsExcept(this);
    if (QWidget *search = m_main->existingPanelWidget(u"PANELSEARCH"))
        search->hide();
    applyLayout(false);
    show();
    raise();
    if (pw)
        pw->hide();
    m_unlockMark = false;
    // The month that Escape in the text goes to. LoadDay leaves it alone, so a day opened from a
    // month's list leads back to that list.
    m_listYear = d.year();
    m_listMonth = d.month();
    LoadDay(d);
}

// Replaces the text box's contents without saving them, so callers must have dealt with a changed
// text first: OpenDiary saves at its start, and the ways to the list save before they hide the
// text.
void DiaryPanel::LoadDay(const QDate &d)
{
    Listdiary->hide();
    txtdiary->show();
    txtdiary->setFocus();
    Paneldate->setCaption(dayCaption(d));
    m_loaded = diary::loadDay(dataDirectory(), d);
    if (!m_loaded.error.isEmpty()) {
        // The month stays as it is: a save of this day is refused as well.
        MessageBox::show(window(), QStringLiteral("日記を読み込めません。\n%1").arg(m_loaded.error),
                         QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
    }
    txtdiary->setPlainText(m_loaded.text);
    // Read back from the box instead of taken from m_loaded.text, because the box turns line
    // breaks into "\n". With a loaded "a\r\nb" the comparison would otherwise see a change nobody
    // typed.
    m_loadedText = txtdiary->toPlainText();
    if (m_loaded.takenOver) {
        // The older per-day file goes only once its text is in the month file.
        if (SaveDay())
            m_loaded.takenOver = false;
    }
}

// Writes the shown day whether it changed or not; SaveIfChanged is the variant that compares
// first. False means that the text is not stored, and callers then stay where they are. With no
// day loaded, or with a save already under way, there is nothing to do and the answer is true.
bool DiaryPanel::SaveDay()
{
    if (!m_loaded.day.isValid() || m_saving)
        return true;
    const QString text = txtdiary->toPlainText();
    // At exit nobody can answer: the text goes in with "?" and the log
    // names what was replaced (never the text itself).
    if (m_exiting)
        logUnencodable(text, QStringLiteral("kivora: the diary of %1").arg(m_loaded.day.toString(Qt::ISODate)));
    else if (!confirmUnencodableIn(txtdiary, text, QStringLiteral("KIVORA")))
        return false;
    // Covers the message box below as well: it takes the focus from the text, and the FocusOut
    // handler would otherwise start a second save in the middle of this one.
    m_saving = true;
    const QString dir = dataDirectory();
    QString error;
    bool ok = false;
    ok = diary::saveDay(dir, m_loaded, text, locked(), &error);
    if (!ok) {
        // One message for one text; the text stays and the next save tries
        // again.
        if (!m_failureShown)
            MessageBox::show(window(), QStringLiteral("日記を保存できませんでした。\n%1").arg(error),
                             QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        // Cleared by the next change of the text, so repeated attempts with the same text, such as
        // one at each loss of focus, stay quiet.
        m_failureShown = true;
        m_saving = false;
        return false;
    }
    // From here on the box counts as unchanged. The failure path skips this, so the text still
    // differs and is tried again.
    m_loadedText = text;
    m_saving = false;
    return true;
}

bool DiaryPanel::SaveIfChanged()
{
    if (m_loaded.day.isValid() && txtdiary->toPlainText() != m_loadedText)
        return SaveDay();
    return true;
}

void DiaryPanel::fillList(const QList<diary::ListItem> &items)
{
    Listdiary->clear();
    for (const diary::ListItem &it : items) {
        auto *item = new QListWidgetItem(it.text, Listdiary);
        // The date travels with the row, so OpenSelectedItem need not parse it out of the text.
        item->setData(Qt::UserRole, it.date);
    }
}

void DiaryPanel::ShowMonthList(int year, int month)
{
    // While the list is up the text was saved on the way there, so paging through months does not
    // save again. A failed save keeps the text on the screen instead of the list.
    if (txtdiary->isVisible() && !SaveIfChanged())
        return;
    m_listYear = year;
    m_listMonth = month;
    Listdiary->show();
    txtdiary->hide();
    Paneldate->setCaption(QStringLiteral("%1 / %2").arg(year).arg(month));
    fillList(diary::monthList(dataDirectory(), year, month));
    Listdiary->setFocus();
}

void DiaryPanel::PreviousMonth()
{
    // Counting from the 1st avoids any shortening of the day and carries over the year: January
    // 1997 gives December 1996.
    const QDate d = QDate(m_listYear, m_listMonth, 1).addMonths(-1);
    ShowMonthList(d.year(), d.month());
}

void DiaryPanel::NextMonth()
{
    const QDate d = QDate(m_listYear, m_listMonth, 1).addMonths(1);
    ShowMonthList(d.year(), d.month());
}

void DiaryPanel::CurrentMonth()
{
    const QDate t = Clock::today();
    ShowMonthList(t.year(), t.month());
}

void DiaryPanel::OpenSelectedItem()
{
    const QListWidgetItem *item = Listdiary->currentItem();
    // Rows without text or without a valid date, if a list holds them, open nothing.
    if (!item || item->text().isEmpty())
        return;
    const QDate d = item->data(Qt::UserRole).toDate();
    if (!d.isValid())
        return;
    LoadDay(d);
}

void DiaryPanel::ToggleLayout()
{
    // Layout 2 is the wide one; any other value switches to it, and 2 goes back to 1.
    const bool toWide = m_main->SidePanelLayout() != 2;
    m_main->setSidePanelLayout(toWide ? 2 : 1);
    applyLayout(toWide);
    if (Listdiary->isVisible())
        Listdiary->setFocus();
    else
        txtdiary->setFocus();
}

// Puts search hits into the same list as the months. m_listYear and m_listMonth stay as they were,
// so Left and Right afterwards go on from the month set last, not from the dates found.
void DiaryPanel::ShowSearchResults(const QList<diary::ListItem> &items)
{
    if (txtdiary->isVisible() && !SaveIfChanged())
        return;
    Listdiary->show();
    txtdiary->hide();
    Paneldate->setCaption(QStringLiteral("SEARCH"));
    // A copy, as the caller's list is const and the sorting works in place.
    QList<diary::ListItem> sorted = items;
    diary::sortItems(sorted);
    fillList(sorted);
}

// Saves the text when it loses the focus and gives both boxes their keys. Returning true keeps a
// handled key from the widget itself; the loss of focus is passed on, since the editor needs it
// too.
bool DiaryPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == txtdiary) {
        // isHidden, not isVisible: when another panel hides the diary while
        // its text has the focus, the focus leaves after the panel is gone.
        if (e->type() == QEvent::FocusOut && !txtdiary->isHidden() && txtdiary->toPlainText() != m_loadedText)
            SaveDay();
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            // Escape steps outward: from the text to the month's list, and from the list to the
            // current month.
            if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
                ShowMonthList(m_listYear, m_listMonth);
                return true;
            }
        }
    } else if (watched == Listdiary && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Enter on the number pad arrives with KeypadModifier set, so that one modifier is let
        // through.
        if (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier) {
            switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                OpenSelectedItem();
                return true;
            case Qt::Key_Left:
                PreviousMonth();
                return true;
            case Qt::Key_Right:
                NextMonth();
                return true;
            case Qt::Key_Escape:
                CurrentMonth();
                return true;
            default:
                break;
            }
        }
    }
    return SSPanel::eventFilter(watched, e);
}

// --- panelpw -------------------------------------------------------------------

DiaryPasswordPanel::DiaryPasswordPanel(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("panelpw"));
    setGeometryTwips(this, 3705, 0, 3705, 5385);

    Image10 = new ClosePicture(this, QStringLiteral("Image10"));
    setGeometryTwips(Image10, 30, 45, 480, 480);
    connect(Image10, &ClosePicture::clicked, main, [this] {
        // Empties the entry before the panel closes, so no half-typed password waits for the next
        // opening.
        clearEntry();
        m_main->CloseSidePanel(this, FRMMAIN::CloseKind::DiaryPassword);
    });

    Panel3D22 = new SSPanel(QStringLiteral("Diary"), this);
    setControlName(Panel3D22, QStringLiteral("Panel3D22"));
    Panel3D22->setFont(DesignFont(QStringLiteral("Times New Roman"), 18, true));
    setGeometryTwips(Panel3D22, 825, 630, 1950, 540);

    Panel3D21 = new SSPanel(this);
    setControlName(Panel3D21, QStringLiteral("Panel3D21"));
    setGeometryTwips(Panel3D21, 570, 1290, 2460, 525);

    txtpw = new QLineEdit(Panel3D21);
    setControlName(txtpw, QStringLiteral("txtpw"));
    // "*" for every character; a password box offers no copy and takes no
    // input method.
    txtpw->setEchoMode(QLineEdit::Password);
    txtpw->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    txtpw->setContextMenuPolicy(Qt::NoContextMenu);
    setGeometryTwips(txtpw, 105, 105, 2250, 315);
    // The filter collects the typed characters in m_typed; the box itself serves as the row of
    // stars.
    txtpw->installEventFilter(this);

    LABELPW = new QLabel(this);
    setControlName(LABELPW, QStringLiteral("LABELPW"));
    LABELPW->setAlignment(Qt::AlignCenter);
    LABELPW->setTextFormat(Qt::PlainText);
    QFont lf = LABELPW->font();
    lf.setUnderline(true);
    LABELPW->setFont(lf);
    LABELPW->setAttribute(Qt::WA_TranslucentBackground);
    setGeometryTwips(LABELPW, 396, 2520, 2712, 300);

    pwset = new SSCommand(QStringLiteral("Set Password"), this);
    setControlName(pwset, QStringLiteral("pwset"));
    setGeometryTwips(pwset, 825, 4740, 1950, 285);
    connect(pwset, &SSCommand::clicked, this, &DiaryPasswordPanel::StartPasswordChange);

    m_dataDir = DataDirectory(main->settings());
    hide();
}

void DiaryPasswordPanel::setPrompt(const QString &text)
{
    LABELPW->setText(text);
    LABELPW->setAccessibleName(text);
}

// Both go together: the stars in the box stand for what m_typed has collected, and clearing one
// alone would leave them out of step.
void DiaryPasswordPanel::clearEntry()
{
    txtpw->clear();
    diary::wipe(m_typed);
}

void DiaryPasswordPanel::AskPassword(const QDate &d)
{
    // Kept for finishStep, which opens the diary on this day after a match.
    m_day = d;
    m_dataDir = DataDirectory(m_main->settings());
    setPrompt(QStringLiteral("Please Enter PASSWORD..."));
    clearEntry();
    // Drops the first entry of a password change that was broken off before its confirmation.
    diary::wipe(m_candidate);
    m_step = Step::Unlock;
    m_record = diary::readPasswordRecord(m_dataDir);
    show();
    raise();
    // A disabled box cannot take the focus, so enabling comes first.
    txtpw->setEnabled(true);
    txtpw->setFocus();
}

void DiaryPasswordPanel::StartPasswordChange()
{
    // A check or a new record still being computed will set m_step or m_record when it finishes;
    // starting a change now would get mixed up with it.
    if (m_checking)
        return;
    m_dataDir = DataDirectory(m_main->settings());
    m_record = diary::readPasswordRecord(m_dataDir);
    // A file that holds no password (missing, or emptied) asks for none:
    // there would be no way to type an empty old password.
    if (!diary::passwordFileExists(m_dataDir) || m_record.isEmpty()) {
        m_step = Step::NewPassword;
        setPrompt(QStringLiteral("新しいパスワードをどうぞ"));
    } else {
        m_step = Step::OldPassword;
        setPrompt(QStringLiteral("旧パスワードをどうぞ"));
    }
    clearEntry();
    txtpw->setFocus();
}

// Takes the entry typed so far and acts on it according to m_step. Unlock and OldPassword check it
// against m_record and go on in finishStep, NewPassword keeps it as the candidate, and
// Confirmation compares it with the candidate and stores the new record. An empty entry, or Enter
// during a running check, is ignored. stepDone is emitted when a step has come to its end, which
// for the threaded ones is after the worker has finished.
void DiaryPasswordPanel::NextStep()
{
    if (m_typed.isEmpty() || m_checking)
        return;
    // Copied first, because clearEntry empties m_typed.
    QByteArray typed = m_typed;
    clearEntry();
    switch (m_step) {
    case Step::Unlock:
    case Step::OldPassword: {
        // The hash takes its time: the window keeps painting meanwhile.
        m_checking = true;
        txtpw->setEnabled(false);
        // The worker gets copies of the record and the entry and does not touch the panel;
        // m_record may be read anew by AskPassword while it runs.
        const QByteArray record = m_record;
        using Checked = std::pair<diary::PasswordCheck, QString>;
        auto *watcher = new QFutureWatcher<Checked>(this);
        // Connected before setFuture, so that even a very quick check cannot finish unnoticed. The
        // watcher lives in the panel's thread, so this part may use the widgets.
        connect(watcher, &QFutureWatcher<Checked>::finished, this, [this, watcher] {
            const Checked checked = watcher->result();
            watcher->deleteLater();
            m_checking = false;
            txtpw->setEnabled(true);
            // m_step stays as it is, so the same step can be tried again.
            if (checked.first == diary::PasswordCheck::CannotCheck) {
                // Not a wrong password: the check itself could not run.
                setPrompt(QStringLiteral("パスワードを確認できません"));
                MessageBox::show(window(), QStringLiteral("パスワードを確認できません。\n%1").arg(checked.second),
                                 QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
                txtpw->setFocus();
                emit stepDone();
                return;
            }
            finishStep(checked.first == diary::PasswordCheck::Match);
        });
        // mutable, because wipe changes the lambda's own copy of the entry.
        watcher->setFuture(QtConcurrent::run([record, typed]() mutable {
            QString error;
            const diary::PasswordCheck result = diary::verifyPassword(record, typed, &error);
            diary::wipe(typed);
            return Checked{result, error};
        }));
        return;
    }
    case Step::NewPassword:
        // The candidate has to outlast this call, up to the comparison in the Confirmation step.
        m_candidate = typed;
        diary::wipe(typed);
        m_step = Step::Confirmation;
        setPrompt(QStringLiteral("もう一度・・・"));
        txtpw->setFocus();
        emit stepDone();
        return;
    case Step::Confirmation: {
        const bool same = typed == m_candidate;
        diary::wipe(typed);
        // Whatever the outcome, the change ends here: the next entry is checked as an unlocking
        // one, and another change starts with the pwset button.
        m_step = Step::Unlock;
        if (!same) {
            diary::wipe(m_candidate);
            setPrompt(QStringLiteral("登録できません"));
            txtpw->setFocus();
            emit stepDone();
            return;
        }
        m_checking = true;
        txtpw->setEnabled(false);
        QByteArray candidate = m_candidate;
        diary::wipe(m_candidate);
        const QString dir = m_dataDir;
        using Made = std::pair<QByteArray, QString>;
        auto *watcher = new QFutureWatcher<Made>(this);
        connect(watcher, &QFutureWatcher<Made>::finished, this, [this, watcher, dir] {
            const auto [record, madeError] = watcher->result();
            watcher->deleteLater();
            m_checking = false;
            txtpw->setEnabled(true);
            QString error = madeError;
            bool written = false;
            // An empty record means that making it failed. Nothing is written then, the old
            // password file stays, and the message shows the error from the worker; otherwise
            // error holds what the writing reported.
            if (!record.isEmpty())
                written = diary::writePasswordRecord(dir, record, &error);
            if (written) {
                // The next unlocking compares with this record, so the new password counts at once
                // without reading the file again.
                m_record = record;
                setPrompt(QStringLiteral("パスワードを変更しました"));
            } else {
                setPrompt(QStringLiteral("登録できません"));
                MessageBox::show(window(), QStringLiteral("パスワードを保存できませんでした。\n%1").arg(error),
                                 QStringLiteral("KIVORA"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
            }
            txtpw->setFocus();
            emit stepDone();
        });
        watcher->setFuture(QtConcurrent::run([candidate]() mutable {
            QString error;
            QByteArray r = diary::makePasswordRecord(candidate, &error);
            diary::wipe(candidate);
            return Made{r, error};
        }));
        return;
    }
    }
}

// Carries on in the panel's thread after a check that could run. A wrong entry in the Unlock step
// leaves the step as it is for another try; a wrong old password gives up the change and goes back
// to Unlock.
void DiaryPasswordPanel::finishStep(bool matched)
{
    if (m_step == Step::Unlock) {
        if (matched) {
            hide();
            auto *d = m_main->panel<DiaryPanel>(u"Paneldiary");
            // Must come before OpenDiary, which shows a locked diary only with its mark set and
            // would otherwise ask for the password again.
            d->setUnlocked();
            emit stepDone();
            d->OpenDiary(m_day);
            return;
        }
        setPrompt(QStringLiteral("パスワードが違います"));
    } else if (m_step == Step::OldPassword) {
        if (matched) {
            // The old password is proven, so the next two entries are the new one and its
            // repetition.
            m_step = Step::NewPassword;
            setPrompt(QStringLiteral("新しいパスワードをどうぞ"));
        } else {
            m_step = Step::Unlock;
            setPrompt(QStringLiteral("パスワードが違います"));
        }
    }
    txtpw->setFocus();
    emit stepDone();
}

bool DiaryPasswordPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == txtpw && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter is used up here, so it does not reach the line edit as well.
            NextStep();
            return true;
        }
        // Only the characters 0..z make up a password; Backspace changes
        // the masked box alone, so a mistyped entry is simply refused.
        const QString t = k->text();
        // 48 is "0" and 122 is "z"; the range also takes in the signs between digits and letters,
        // such as ":" and "_", while a space (32) or "-" (45) is not collected. Each accepted
        // character fits into one byte.
        if (t.size() == 1 && t.at(0).unicode() >= 48 && t.at(0).unicode() <= 122)
            m_typed.append(char(t.at(0).unicode()));
    }
    return SSPanel::eventFilter(watched, e);
}

} // namespace kv
