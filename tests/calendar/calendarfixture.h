#pragma once
// The calendar window over a throw-away program directory (which is also the
// data directory), with a fixed today.

#include "calendar/calendarwindow.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "platform/messagebox.h"
#include "platform/recordtextedit.h"
#include "platform/sscontrols.h"
#include "support/programdir.h"
#include "support/yoteirecord.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <memory>

namespace kv::test {

// KV.INI of the calendar tests: the window at 100,100 with an inside of
// 700 x 500 pixels, Sunday and Saturday days off.
inline QByteArray calendarIni(const QByteArray &extra = QByteArray())
{
    QByteArray ini = "DATAPATH1=\r\nPATHNUM=1\r\nYASUMI=0111110\r\nFONT=" + toCp932(QStringLiteral("ＭＳ ゴシック"))
                     + "\r\nCALLEFT=1500\r\nCALTOP=1500\r\nCALWIDTH=10500\r\nCALHEIGHT=7500\r\nFSIZE3=9\r\n"
                       "CALCAPTION=MESIRA\r\n";
    return ini + extra;
}

class CalendarFixture
{
public:
    explicit CalendarFixture(QDate today, const QByteArray &yotei = QByteArray(), const QByteArray &ini = calendarIni())
        : m_dir(ini)
    {
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
        Clock::setNow(QDateTime(today, QTime(10, 0)));
        m_dir.write(QStringLiteral("syuku.dat"), holidayFile());
        if (!yotei.isNull())
            writeYotei(yotei);
    }
    ~CalendarFixture()
    {
        m_window.reset();
        Clock::reset();
        MessageBox::resetTestState();
    }

    // Loads the window as the program does (hidden) and, with show, shows it.
    bool start(bool show = true)
    {
        m_window = std::make_unique<CalendarWindow>(ReadCalendarSettings(m_dir.path()));
        if (!show)
            return true;
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    CalendarWindow *w() const { return m_window.get(); }
    RecordTextEdit *box(int i) const { return m_window->Text1[std::size_t(i)]; }
    ProgramDir &dir() { return m_dir; }
    QString yoteiPath() const { return m_dir.file(QStringLiteral("YOTEI.DAT")); }
    QByteArray yotei() const { return readWholeFile(yoteiPath()).value_or(QByteArray()); }
    void writeYotei(const QByteArray &bytes) const { writeFileAtomic(yoteiPath(), bytes); }
    QByteArray ini() const { return m_dir.read(QStringLiteral("KV.INI")); }

    // Types at the end of box i as the user does: ASCII as key presses,
    // other text as the input method commits it.
    void type(int i, const QString &text) const
    {
        RecordTextEdit *b = box(i);
        b->setFocus(Qt::MouseFocusReason);
        b->moveCursor(QTextCursor::End);
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(b, text);
            return;
        }
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(b, &commit);
    }

    void destroy() { m_window.reset(); }

private:
    ProgramDir m_dir;
    std::unique_ptr<CalendarWindow> m_window;
};

} // namespace kv::test
