#pragma once
// What the tests of the alarm watch and its window share: a program and
// data directory with a real YOTEI.DAT, a stand-in alarm player that notes
// how it was started, and a record of every alarm window shown.

#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "main/schedule/frminfo.h"
#include "platform/programstart.h"
#include "support/programdir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kv::test {

inline QDateTime at(QDate date, int h, int m, int s, int ms = 0)
{
    return QDateTime(date, QTime(h, m, s, ms));
}

// A program directory whose KV.INI points the data directory at data/.
class AlarmDirs
{
public:
    explicit AlarmDirs(const QByteArray &extraIni = QByteArray())
        : m_program(QByteArray())
    {
        QDir(m_program.path()).mkpath(QStringLiteral("data"));
        const QByteArray ini = "DATAPATH1=" + dataDir().toUtf8()
                               + "\r\nPATHNUM=1\r\nLEFT=1035\r\nTOP=1770\r\n"
                                 "WINSTATE=2\r\nSIZE=100\r\nTEL=HOME\r\n"
                               + extraIni;
        m_program.write(QStringLiteral("KV.INI"), ini);
    }

    QString programDir() const { return m_program.path(); }
    QString dataDir() const { return m_program.path() + QStringLiteral("/data"); }
    QString yotei() const { return dataDir() + QStringLiteral("/YOTEI.DAT"); }
    Settings settings() const { return ReadSettings(programDir()); }

    // Writes a day's text with the store's own writer, as every writer of
    // the program does.
    bool writeDay(QDate date, const QString &text) const { return WriteDay(yotei(), date, text).written(); }

private:
    ProgramDir m_program;
};

// A stand-in for the alarm player: an executable named "alarm" that
// appends its argument count and arguments to args.log beside itself.
class StandInPlayer
{
public:
    StandInPlayer()
    {
        const QString script = m_dir.filePath(QStringLiteral("alarm"));
        QFile f(script);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("#!/bin/sh\necho \"$#:$*\" >> \"$(dirname \"$0\")/args.log\"\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        setProgramBesideDirectory(m_dir.path());
        m_startedBefore = startedProgramCount();
    }
    ~StandInPlayer() { setProgramBesideDirectory(QString()); }

    // One line per start: "1:5" is one argument, 5.
    QStringList starts() const
    {
        QFile f(m_dir.filePath(QStringLiteral("args.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Programs the code under test has started since this stand-in was made.
    int launched() const { return startedProgramCount() - m_startedBefore; }

    // True when exactly n players were started: waits (up to a few seconds)
    // for n starts, then until every started player has noted itself, so
    // that a start too many is seen without waiting a while for it.
    bool waitForStarts(int n) const
    {
        QDeadlineTimer deadline(5000);
        while ((launched() < n || starts().size() < launched()) && !deadline.hasExpired())
            QTest::qWait(20);
        return launched() == n && starts().size() == n;
    }

private:
    QTemporaryDir m_dir;
    int m_startedBefore = 0;
};

// What one alarm window showed.
struct ShownWindow
{
    int mode = -1;
    QString caption;
    QString label;
    bool playerStarted = false;
    bool beeped = false;
};

// Records every FRMINFO shown modally; the action (by default Enter) runs
// inside the window's modal loop, and whatever stays open is closed.
class WindowRecorder
{
public:
    using Action = std::function<void(FRMINFO *)>;
    explicit WindowRecorder(Action action = {})
        : m_action(std::move(action))
    {
        FRMINFO::setShowHookForTest([this](FRMINFO *w) {
            ShownWindow s;
            s.mode = w->mode();
            s.caption = w->windowTitle();
            s.label = w->labelText();
            s.playerStarted = w->playerStarted();
            s.beeped = w->beeped();
            shown.append(s);
            if (m_action)
                m_action(w);
            else
                QTest::keyClick(w, Qt::Key_Return);
            if (w->isVisible())
                w->done(0);
        });
    }
    ~WindowRecorder() { FRMINFO::setShowHookForTest({}); }

    QList<ShownWindow> shown;

private:
    Action m_action;
};

} // namespace kv::test
