#pragma once
// The main window over a throw-away program directory and data directory,
// with a fixed today, for the tests of the schedule views.

#include "common/clock.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "main/schedule/calendarpanel.h"
#include "main/schedule/phrasepanel.h"
#include "platform/recordtextedit.h"
#include "main/schedule/weekpanel.h"
#include "main/shell/frmmain.h"
#include "platform/messagebox.h"
#include "support/programdir.h"
#include "support/yoteirecord.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace kv::test {

class ScheduleWindow
{
public:
    // today: the clock's date. yotei: the schedule file's bytes; a null
    // array writes no file. dataDirExists: false points DATAPATH1 at a
    // directory that does not exist.
    explicit ScheduleWindow(QDate today, const QByteArray &yotei = QByteArray(), bool dataDirExists = true,
                            const QByteArray &phrases = QByteArray())
        : m_dir(QByteArray())
    {
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
        Clock::setNow(QDateTime(today, QTime(10, 0)));
        m_data = m_dir.path() + QStringLiteral("/data");
        if (dataDirExists)
            QDir().mkpath(m_data);
        QByteArray ini = "DATAPATH1=" + m_data.toUtf8()
                         + "\r\nPATHNUM=1\r\nWINSTATE=2\r\nSIZE=100\r\n"
                           "LEFT=0\r\nTOP=0\r\nFSIZE1=10\r\nFSIZE2=10\r\nYASUMI=1111111\r\nALARM=10\r\n";
        ini += "FONT=" + toCp932(QStringLiteral("ＭＳ ゴシック")) + "\r\n";
        m_dir.write(QStringLiteral("KV.INI"), ini);
        m_dir.write(QStringLiteral("syuku.dat"), holidayFile());
        if (!phrases.isNull())
            m_dir.write(QStringLiteral("LIST.DAT"), phrases);
        if (!yotei.isNull())
            writeYotei(yotei);
    }

    ~ScheduleWindow()
    {
        m_window.reset();
        Clock::reset();
    }

    // Builds and shows the window: its load shows the monthly panel.
    bool start()
    {
        m_settings = ReadSettings(m_dir.path());
        m_window = std::make_unique<FRMMAIN>(m_settings);
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        m_window->activateWindow();
        return QTest::qWaitForWindowActive(m_window.get());
    }

    FRMMAIN *window() const { return m_window.get(); }
    CalendarPanel *cal() const { return m_window->PANELCAL; }
    WeekPanel *week() const { return m_window->panel<WeekPanel>(u"PANELSYU"); }
    PhrasePanel *phrases() const { return m_window->panel<PhrasePanel>(u"Panelx"); }
    RecordTextEdit *memo() const { return m_window->PANELCAL->SCEMEMO; }
    ProgramDir &dir() { return m_dir; }
    QString dataDir() const { return m_data; }
    QString yoteiPath() const { return m_data + QStringLiteral("/YOTEI.DAT"); }

    bool yoteiExists() const { return QFile::exists(yoteiPath()); }
    QByteArray yotei() const { return readWholeFile(yoteiPath()).value_or(QByteArray()); }
    void writeYotei(const QByteArray &bytes) const { writeFileAtomic(yoteiPath(), bytes); }

    // The window closes as the user closes it: its exit sequence runs.
    void close() { m_window->close(); }

    void clickCell(int k) const { QTest::mouseClick(cal()->NITI[std::size_t(k)], Qt::LeftButton); }
    void doubleClickCell(int k) const
    {
        SSPanel *cell = cal()->NITI[std::size_t(k)];
        QTest::mouseClick(cell, Qt::LeftButton);
        QTest::mouseDClick(cell, Qt::LeftButton);
    }

private:
    ProgramDir m_dir;
    QString m_data;
    Settings m_settings;
    std::unique_ptr<FRMMAIN> m_window;
};

// Types text into w as the user does: ASCII as key presses, line breaks
// as Return, everything else as text committed by the input method.
inline void typeText(QWidget *w, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n') {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(w, char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(w, &commit);
        }
    }
}

// Replaces the whole text of a box as the user does: select all, then type
// (an empty text deletes).
inline void replaceText(QWidget *w, const QString &text)
{
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(w, Qt::Key_Delete);
    else
        typeText(w, text);
}

} // namespace kv::test
