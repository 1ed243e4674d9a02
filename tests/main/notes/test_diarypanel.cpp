// The diary and its password panel on the real main window.

#include "common/diary.h"
#include "common/diarypassword.h"
#include "main/notes/diarypanel.h"
#include "main/notes/memopanel.h"
#include "main/schedule/schedulewindow.h"
#include "support/crlftext.h"
#include "main/schedule/searchbar.h"
#include "main/shell/pictures.h"
#include "platform/twips.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>

using namespace kv;
using namespace kv::test;

// The tests drive the window with clicks and keys, then compare the month files byte for byte.
// Saving hangs on focus and visibility, so the order of setFocus, clicks and commands is part of
// what is tested.
class TestDiaryPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScheduleWindow> m_sw;

    FRMMAIN *win() const { return m_sw->window(); }
    DiaryPanel *diary() const { return win()->panel<DiaryPanel>(u"Paneldiary"); }
    DiaryPasswordPanel *pw() const { return win()->panel<DiaryPasswordPanel>(u"panelpw"); }
    QString diaryDir() const { return m_sw->dataDir() + QStringLiteral("/DIARY"); }
    QByteArray month(const QString &name) const
    {
        // The marker keeps a file that cannot be read apart from one that is empty.
        return readWholeFile(diaryDir() + QLatin1Char('/') + name).value_or("<missing>");
    }
    void writeMonth(const QString &name, const QByteArray &bytes) const
    {
        // Succeeds as well when the directory is already there.
        QDir().mkpath(diaryDir());
        writeFileAtomic(diaryDir() + QLatin1Char('/') + name, bytes);
    }
    void clickDiaryButton() const { QTest::mouseClick(m_sw->cal()->diary, Qt::LeftButton); }
    // Types into txtpw and presses Enter; waits for the step to finish.
    bool enterPassword(const QString &typed)
    {
        // Connected before Enter is sent, so a step that finishes inside the key press is counted
        // too.
        QSignalSpy done(pw(), &DiaryPasswordPanel::stepDone);
        QTest::keyClicks(pw()->txtpw, typed);
        QTest::keyClick(pw()->txtpw, Qt::Key_Return);
        // The count is looked at first, since wait only sees a signal that comes after it is
        // called. It gives up after five seconds and returns false.
        return !done.isEmpty() || done.wait(5000);
    }
    QString prompt() const { return pw()->LABELPW->text(); }
    // Cell of day d in the December 2026 grid (it starts on 29 November).
    static int cell(int day) { return 1 + day; }

private slots:
    void init()
    {
        // A fixed Sunday, so captions, headers and file names can be written out in full.
        m_sw = std::make_unique<ScheduleWindow>(QDate(2026, 12, 20));
        QVERIFY(m_sw->start());
    }
    void cleanup()
    {
        m_sw.reset();
        // Runs after a failed test too, so a library name set by one test does not reach the next.
        diary::setCryptoLibraryForTest(QByteArray());
    }

    void dayWrittenOnFocusLossAndListedInOrder()
    {
        // The format of a month file: a header line with date and weekday, the text lines below
        // it, and a blank line at the end of the file.
        writeMonth(QStringLiteral("KV2612.TXT"), crlf(QStringLiteral("26/12/24 (木)\nイブ\n\n")));
        clickDiaryButton();
        DiaryPanel *d = diary();
        QVERIFY(d->isVisible());
        QVERIFY(!pw()->isVisible());
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("26/12/20 日"));
        QVERIFY(d->txtdiary->hasFocus());
        QVERIFY(d->txtdiary->toPlainText().isEmpty());
        typeText(d->txtdiary, QStringLiteral("晴れ\n散歩した"));
        // Taking the focus out of the text box is what writes the day; there is no save command in
        // between.
        m_sw->memo()->setFocus();
        // The new day goes behind the 24th although it is earlier: the file keeps the order of
        // writing, and only the list sorts by day. The closing blank line moves to the new end.
        QCOMPARE(month(QStringLiteral("KV2612.TXT")),
                 crlf(QStringLiteral("26/12/24 (木)\nイブ\n26/12/20 (日)\n晴れ\n散歩した\n\n")));
        // The month list, by day.
        d->txtdiary->setFocus();
        QTest::keyClick(d->txtdiary, Qt::Key_Escape);
        QVERIFY(d->Listdiary->isVisible());
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("2026 / 12"));
        QCOMPARE(d->Listdiary->count(), 2);
        // An item shows the header and the first text line only; the second line, 散歩した, is left
        // out.
        QCOMPARE(d->Listdiary->item(0)->text(), QStringLiteral("26/12/20 (日) 晴れ"));
        QCOMPARE(d->Listdiary->item(1)->text(), QStringLiteral("26/12/24 (木) イブ"));
        // An item opens its own day, the list month stays.
        d->Listdiary->setCurrentRow(1);
        QTest::keyClick(d->Listdiary, Qt::Key_Return);
        QCOMPARE(d->diaryDay(), QDate(2026, 12, 24));
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("26/12/24 木"));
        // Loaded text ends with a line break, which matters when a test types on at its end.
        QCOMPARE(d->txtdiary->toPlainText(), QStringLiteral("イブ\n"));
        // Emptying the text removes the entry.
        replaceText(d->txtdiary, QString());
        m_sw->memo()->setFocus();
        // The header goes together with its text; the other day stays as it was.
        QCOMPARE(month(QStringLiteral("KV2612.TXT")), crlf(QStringLiteral("26/12/20 (日)\n晴れ\n散歩した\n\n")));
    }

    void monthStepsAcrossTheYear()
    {
        clickDiaryButton();
        DiaryPanel *d = diary();
        QTest::mouseClick(d->Command3D6, Qt::LeftButton);
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("2027 / 1"));
        QVERIFY(d->Listdiary->hasFocus());
        QTest::keyClick(d->Listdiary, Qt::Key_Left);
        // Two steps back from 2027 / 1 pass 2026 / 12 and stop at 2026 / 11, so the year is
        // crossed in both directions.
        QTest::keyClick(d->Listdiary, Qt::Key_Left);
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("2026 / 11"));
        QTest::keyClick(d->Listdiary, Qt::Key_Escape);
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("2026 / 12"));
        // The clock is moved to another month than the one shown, so the caption after DLIST
        // proves that the button goes by the current date.
        Clock::setNow(QDateTime(QDate(2027, 1, 10), QTime(9, 0)));
        QTest::mouseClick(d->DLIST, Qt::LeftButton);
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("2027 / 1"));
        QTest::mouseClick(d->Command3D7, Qt::LeftButton);
        QCOMPARE(d->Paneldate->caption(), QStringLiteral("2026 / 12"));
    }

    void diaryFollowsTheMonthlyPanel()
    {
        clickDiaryButton();
        typeText(diary()->txtdiary, QStringLiteral("二十日"));
        // Cell 0 is 29 November, so cell(21) is 22 and lies 22 days later, on 21 December.
        // Choosing it has to write the 20th before the panel loads the new day.
        m_sw->clickCell(cell(21));
        QCOMPARE(diary()->diaryDay(), QDate(2026, 12, 21));
        QVERIFY(month(QStringLiteral("KV2612.TXT")).contains(toCp932(QStringLiteral("26/12/20 (日)\r\n二十日\r\n"))));
        // The menu opens the selected day as the button does.
        diary()->hide();
        // The panel must come back with the 21st, the selected day, not with the 20th on which the
        // window was started.
        win()->runCommand(u"actDiary");
        QVERIFY(diary()->isVisible());
        QCOMPARE(diary()->diaryDay(), QDate(2026, 12, 21));
    }

    void olderPerDayFileIsTakenOver()
    {
        // The older file holds the bare text of one day; its date stands only in the file name.
        writeMonth(QStringLiteral("KV261220.txt"), crlf(QStringLiteral("古い形式\n")));
        clickDiaryButton();
        QCOMPARE(diary()->txtdiary->toPlainText(), QStringLiteral("古い形式\n"));
        // Opening the day is enough to convert it, with nothing typed: the text gets a header in
        // the month file and the old file is removed.
        QCOMPARE(month(QStringLiteral("KV2612.TXT")), crlf(QStringLiteral("26/12/20 (日)\n古い形式\n\n")));
        QVERIFY(!QFile::exists(diaryDir() + QStringLiteral("/KV261220.txt")));
    }

    void lockAsksEveryTimeAndScramblesTheMonth()
    {
        // Set before the click, because opening the diary is the moment at which the lock is
        // looked at.
        win()->settings().DIARYPW = 1;
        clickDiaryButton();
        QVERIFY(pw()->isVisible());
        QVERIFY(!diary()->isVisible());
        QCOMPARE(prompt(), QStringLiteral("Please Enter PASSWORD..."));
        QVERIFY(pw()->txtpw->hasFocus());
        QCOMPARE(pw()->txtpw->echoMode(), QLineEdit::Password);
        // No password file: nothing typed opens it; a password is set first.
        QVERIFY(enterPassword(QStringLiteral("abc")));
        QCOMPARE(prompt(), QStringLiteral("パスワードが違います"));
        QTest::mouseClick(pw()->pwset, Qt::LeftButton);
        // With no record there is no old password to ask for, so the new one is asked for straight
        // away; it has to be typed twice.
        QCOMPARE(prompt(), QStringLiteral("新しいパスワードをどうぞ"));
        QVERIFY(enterPassword(QStringLiteral("himitu1")));
        QCOMPARE(prompt(), QStringLiteral("もう一度・・・"));
        QVERIFY(enterPassword(QStringLiteral("himitu1")));
        QCOMPARE(prompt(), QStringLiteral("パスワードを変更しました"));
        const QByteArray record = readWholeFile(diaryDir() + QStringLiteral("/DIARY.PWD")).value_or(QByteArray());
        QCOMPARE(diary::recordKind(record.trimmed()), diary::RecordKind::Hashed);
        QVERIFY(!record.contains("himitu1"));
        // Setting a password does not open the diary. The panel goes back to the unlock step and
        // the new password must be entered there.
        QCOMPARE(pw()->step(), DiaryPasswordPanel::Step::Unlock);
        // The right one opens the diary.
        QVERIFY(enterPassword(QStringLiteral("himitu1")));
        QVERIFY(diary()->isVisible());
        QVERIFY(!pw()->isVisible());
        typeText(diary()->txtdiary, QStringLiteral("秘密の日記"));
        // Another day chosen in the monthly panel asks again.
        m_sw->clickCell(cell(22));
        QVERIFY(pw()->isVisible());
        QVERIFY(!diary()->isVisible());
        // Locking empties the text box as well as hiding it. The day is written before that, as
        // the file below shows.
        QVERIFY(diary()->txtdiary->toPlainText().isEmpty());
        const QByteArray file = month(QStringLiteral("KV2612.TXT"));
        // The date and the bracket come through the scrambling unchanged, so a header can still be
        // told by its day.
        QVERIFY(file.startsWith("26/12/20 ("));
        QVERIFY(!file.contains(toCp932(QStringLiteral("秘密の日記"))));
        // Each line is scrambled on its own and the line ends stay outside, so the file keeps its
        // line structure.
        QCOMPARE(file, diary::scrambleLine(toCp932(QStringLiteral("26/12/20 (日)"))) + "\r\n"
                           + diary::scrambleLine(toCp932(QStringLiteral("秘密の日記"))) + "\r\n\r\n");
        QVERIFY(enterPassword(QStringLiteral("himitu1")));
        QCOMPARE(diary()->diaryDay(), QDate(2026, 12, 22));
        // The list unscrambles; after the lock is lifted a save writes plain.
        m_sw->clickCell(cell(20));
        // Going back to the 20th asks once more: an unlock holds for the day it was given for, not
        // for the session.
        QVERIFY(enterPassword(QStringLiteral("himitu1")));
        QCOMPARE(diary()->txtdiary->toPlainText(), QStringLiteral("秘密の日記\n"));
        // Changed while the day is open. The next save follows the setting as it is then, and
        // header and text go out plain.
        win()->settings().DIARYPW = 0;
        diary()->txtdiary->moveCursor(QTextCursor::End);
        // The loaded text ends with a line break, so the "!" typed at the end comes to stand on a
        // line of its own.
        typeText(diary()->txtdiary, QStringLiteral("!"));
        m_sw->memo()->setFocus();
        QCOMPARE(month(QStringLiteral("KV2612.TXT")), crlf(QStringLiteral("26/12/20 (日)\n秘密の日記\n!\n\n")));
    }

    void passwordChangeSteps()
    {
        QVERIFY(diary::writePasswordRecord(m_sw->dataDir(), diary::makePasswordRecord("old1")));
        win()->settings().DIARYPW = 1;
        clickDiaryButton();
        QTest::mouseClick(pw()->pwset, Qt::LeftButton);
        // A record exists, so the old password comes first, unlike the first setting of one.
        QCOMPARE(prompt(), QStringLiteral("旧パスワードをどうぞ"));
        QVERIFY(enterPassword(QStringLiteral("wrong")));
        QCOMPARE(prompt(), QStringLiteral("パスワードが違います"));
        // A wrong old password ends the change and returns to the unlock step, so pwset has to be
        // clicked again.
        QCOMPARE(pw()->step(), DiaryPasswordPanel::Step::Unlock);
        QTest::mouseClick(pw()->pwset, Qt::LeftButton);
        QVERIFY(enterPassword(QStringLiteral("old1")));
        QCOMPARE(prompt(), QStringLiteral("新しいパスワードをどうぞ"));
        QVERIFY(enterPassword(QStringLiteral("new1")));
        QVERIFY(enterPassword(QStringLiteral("new2")));
        // The two entries differ, so nothing is written and the old password still checks out
        // below.
        QCOMPARE(prompt(), QStringLiteral("登録できません"));
        QVERIFY(diary::checkPassword(diary::readPasswordRecord(m_sw->dataDir()), "old1"));
        // Backspace changes the box only: the typed buffer keeps the
        // character, so the entry is refused.
        QTest::keyClicks(pw()->txtpw, QStringLiteral("old12"));
        QTest::keyClick(pw()->txtpw, Qt::Key_Backspace);
        QCOMPARE(pw()->txtpw->text().size(), 4);
        QCOMPARE(pw()->typedLength(), 5);
        // An empty string sends Enter alone. What is checked is the buffer, "old12", not the
        // "old1" left in the box, which would have been right.
        QVERIFY(enterPassword(QString()));
        QCOMPARE(prompt(), QStringLiteral("パスワードが違います"));
        // A refused entry clears buffer and box together; otherwise the next try would be added to
        // the rejected characters.
        QCOMPARE(pw()->typedLength(), 0);
        QVERIFY(pw()->txtpw->text().isEmpty());
        // Enter with nothing typed does nothing.
        QTest::keyClick(pw()->txtpw, Qt::Key_Return);
        QVERIFY(!pw()->checking());
        // The older form of the file still opens and is replaced at the
        // next change.
        QVERIFY(diary::writePasswordRecord(m_sw->dataDir(), diary::olderRecord("abc")));
        // Closes the panel, so the older record is met by a panel opened anew.
        QTest::mouseClick(pw()->Image10, Qt::LeftButton);
        QVERIFY(!pw()->isVisible());
        clickDiaryButton();
        QVERIFY(enterPassword(QStringLiteral("abc")));
        QVERIFY(diary()->isVisible());
    }

    void emptyPasswordFileAsksForANewOne()
    {
        QDir().mkpath(diaryDir());
        QFile f(diaryDir() + QStringLiteral("/DIARY.PWD"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists but has no bytes. It counts as no password set, so the new one is asked
        // for and not an old one.
        f.close();
        win()->settings().DIARYPW = 1;
        clickDiaryButton();
        QTest::mouseClick(pw()->pwset, Qt::LeftButton);
        QCOMPARE(prompt(), QStringLiteral("新しいパスワードをどうぞ"));
    }

    // Without the hashing library the right password is never called
    // wrong, and a new one is not refused for want of random numbers: the
    // message names the library.
    void missingHashLibraryIsSaidPlainly()
    {
        // Made while the library can still be loaded, so that only the check has to do without it.
        QVERIFY(diary::writePasswordRecord(m_sw->dataDir(), diary::makePasswordRecord("right1")));
        const QByteArray missing = "libkv-no-such-crypto.so.9";
        diary::setCryptoLibraryForTest(missing);
        win()->settings().DIARYPW = 1;
        MessageBox::resetTestState();
        clickDiaryButton();
        QVERIFY(pw()->isVisible());
        QVERIFY(enterPassword(QStringLiteral("right1")));
        // A check that could not be made has its own prompt, apart from the one for a wrong
        // password, and the diary stays shut.
        QCOMPARE(prompt(), QStringLiteral("パスワードを確認できません"));
        QVERIFY(!diary()->isVisible());
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().at(0).icon, MessageBox::Icon::Critical);
        QVERIFY2(MessageBox::shownBoxes().at(0).text.contains(QString::fromLatin1(missing)),
                 qPrintable(MessageBox::shownBoxes().at(0).text));

        // A new password (the file holds none yet).
        QFile f(diaryDir() + QStringLiteral("/DIARY.PWD"));
        // Opening for writing cuts the file to nothing, which removes the record and leads to the
        // prompt for a new password.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        MessageBox::resetTestState();
        QTest::mouseClick(pw()->pwset, Qt::LeftButton);
        QCOMPARE(prompt(), QStringLiteral("新しいパスワードをどうぞ"));
        QVERIFY(enterPassword(QStringLiteral("new1")));
        QVERIFY(enterPassword(QStringLiteral("new1")));
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        const QString text = MessageBox::shownBoxes().at(0).text;
        // 乱数 means random numbers: the text must name the library and not blame them.
        QVERIFY2(text.contains(QString::fromLatin1(missing)) && !text.contains(QStringLiteral("乱数")),
                 qPrintable(text));
        // The file is closed, so size asks the disk. Zero shows that the failed change left no
        // partial record.
        QCOMPARE(f.size(), 0);

        // With the library back, the same password opens the diary.
        diary::setCryptoLibraryForTest(QByteArray());
        // The record was emptied above, so one is made again, now with the library working.
        QVERIFY(diary::writePasswordRecord(m_sw->dataDir(), diary::makePasswordRecord("right1")));
        clickDiaryButton();
        QVERIFY(enterPassword(QStringLiteral("right1")));
        QVERIFY(diary()->isVisible());
    }

    void unencodableCharactersAreNamedBeforeTheDayIsWritten()
    {
        clickDiaryButton();
        DiaryPanel *d = diary();
        typeText(d->txtdiary, QStringLiteral("晴れ"));
        QInputMethodEvent commit;
        // U+2600 is one UTF-16 unit and U+1F31E a surrogate pair, so three units are added for two
        // characters. They arrive as an input method commit, not as key presses.
        commit.setCommitString(QString::fromUtf16(u"\u2600\U0001F31E"));
        QApplication::sendEvent(d->txtdiary, &commit);
        MessageBox::resetTestState();
        // Queued in advance, because the box comes up inside the setFocus call that starts the
        // save.
        MessageBox::queueAnswer(MessageBox::Cancel);
        m_sw->memo()->setFocus();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes().at(0).text.section(u'\n', 0, 0),
                 QString::fromUtf16(u"次の文字は保存できません：\u2600、\U0001F31E"));
        // Cancel stops the save before anything is written; not even the file is created.
        QCOMPARE(month(QStringLiteral("KV2612.TXT")), QByteArray("<missing>"));
        QVERIFY(d->txtdiary->hasFocus());
        // The focus is back and the cursor stands behind 晴れ, at position 2, just before the first
        // character that cannot be saved.
        QCOMPARE(d->txtdiary->textCursor().position(), 2);

        QTest::qWait(600);
        MessageBox::queueAnswer(MessageBox::Ok);
        m_sw->memo()->setFocus();
        // Ok saves with one question mark for each character. The surrogate pair counts as one, so
        // there are two marks and not three.
        QCOMPARE(month(QStringLiteral("KV2612.TXT")), crlf(QStringLiteral("26/12/20 (日)\n晴れ??\n\n")));
    }

    // The View menu hides the diary while its text box has the focus: the
    // day is written then, not at some later focus change or at exit.
    void leavingForAnotherPanelWritesTheDay_data()
    {
        // Each row runs the test below once, with its own init and cleanup, so every command
        // starts from a fresh window.
        QTest::addColumn<QString>("command");
        QTest::newRow("todo") << QStringLiteral("actTodo");
        QTest::newRow("birthdays") << QStringLiteral("actBirthday");
        QTest::newRow("memo") << QStringLiteral("actMemo");
    }
    void leavingForAnotherPanelWritesTheDay()
    {
        QFETCH(QString, command);
        clickDiaryButton();
        QVERIFY(diary()->txtdiary->hasFocus());
        typeText(diary()->txtdiary, QStringLiteral("会議"));
        // The test moves no focus itself; hiding the panel through the command must be enough to
        // write the day.
        QVERIFY(win()->runCommand(command));
        QVERIFY(!diary()->isVisible());
        QCOMPARE(month(QStringLiteral("KV2612.TXT")), crlf(QStringLiteral("26/12/20 (日)\n会議\n\n")));
    }

    void layoutFromTheMemoPanel()
    {
        win()->runCommand(u"actMemo");
        // The layout is switched in the memo panel, yet the diary opened next follows it: both
        // panels share one setting.
        QTest::mouseClick(win()->panel<MemoPanel>(u"Panelmemo")->memosw, Qt::LeftButton);
        clickDiaryButton();
        QCOMPARE(diary()->x(), 0);
        // In this layout the diary begins at the left edge and is twice as wide as PANELMAIN.
        // After diarysw it stands to the right of PANELMAIN again.
        QCOMPARE(widthTwips(diary()), 2 * widthTwips(win()->PANELMAIN));
        QTest::mouseClick(diary()->diarysw, Qt::LeftButton);
        QCOMPARE(win()->SidePanelLayout(), 1);
        QCOMPARE(diary()->x(), win()->PANELMAIN->width());
    }

    void searchResultsOpenTheirDay()
    {
        // The day named by the result really exists, in another month and year than the one shown,
        // so opening it has to load a different file.
        writeMonth(QStringLiteral("KV2511.TXT"), crlf(QStringLiteral("25/11/03 (月)\n文化の日に散歩\n\n")));
        clickDiaryButton();
        auto *bar = win()->panel<SearchBar>(u"PANELSEARCH");
        QTest::mouseClick(diary()->SEARCHDIARY, Qt::LeftButton);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->SearchMode(), QStringLiteral("DIARY"));
        // The signal is sent by hand, so the test covers how results are listed and opened, not
        // the search itself.
        emit bar->diaryResults(
            QList<diary::ListItem>{{QStringLiteral("25/11/03 (月) 文化の日に散歩"), QDate(2025, 11, 3)}});
        QVERIFY(diary()->Listdiary->isVisible());
        QCOMPARE(diary()->Paneldate->caption(), QStringLiteral("SEARCH"));
        diary()->Listdiary->setCurrentRow(0);
        QTest::keyClick(diary()->Listdiary, Qt::Key_Return);
        QCOMPARE(diary()->diaryDay(), QDate(2025, 11, 3));
        QCOMPARE(diary()->txtdiary->toPlainText(), QStringLiteral("文化の日に散歩\n"));
    }

    void failedSaveKeepsTheText()
    {
        clickDiaryButton();
        // A directory with the name of the month file makes the write fail, whatever the
        // permissions are.
        QVERIFY(QDir().mkpath(diaryDir() + QStringLiteral("/KV2612.TXT")));
        typeText(diary()->txtdiary, QStringLiteral("残る"));
        MessageBox::resetTestState();
        m_sw->memo()->setFocus();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QVERIFY(MessageBox::shownBoxes().first().text.startsWith(QStringLiteral("日記を保存できませんでした。")));
        QCOMPARE(diary()->txtdiary->toPlainText(), QStringLiteral("残る"));
        // After the failure the loaded text is still the empty one from opening, so the typed text
        // is not taken for saved.
        QVERIFY(diary()->loadedText().isEmpty());
    }
};

QTEST_MAIN(TestDiaryPanel)
#include "test_diarypanel.moc"
