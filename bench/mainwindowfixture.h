#pragma once
// The real main window for benchmarks: a temporary program directory whose
// data directory holds a generated YOTEI.DAT, the clock fixed, the clock
// timer stopped so that only the measured operations run.

#include "common/clock.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "main/shell/frmmain.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>

namespace kv::bench {

struct MainWindowFixture
{
    MainWindowFixture(const QByteArray &schedule, const QDateTime &now, const QByteArray &extraIni = {})
    {
        MessageBox::setTestMode(true);
        const QString data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        writeFileAtomic(dir.path() + QStringLiteral("/KV.INI"),
                        "DATAPATH1=" + data.toUtf8() + "\r\nPATHNUM=1\r\nWINSTATE=2\r\nSIZE=100\r\nALARM=10\r\n"
                            + extraIni);
        path = data + QStringLiteral("/YOTEI.DAT");
        writeFileAtomic(path, schedule);
        Clock::setNow(now);
        settings = ReadSettings(dir.path());
        window = std::make_unique<FRMMAIN>(settings);
        window->Timer1->stop();
    }

    QTemporaryDir dir;
    QString path;
    Settings settings;
    std::unique_ptr<FRMMAIN> window;
};

// One fixture per size, made on first use and kept to the end of the
// program; the caller clears the map before the application object goes,
// since windows must go first.
template<typename Fixture> std::map<int, std::unique_ptr<Fixture>> &fixtures()
{
    static std::map<int, std::unique_ptr<Fixture>> all;
    return all;
}

template<typename Fixture> Fixture &fixture(int records)
{
    auto &f = fixtures<Fixture>()[records];
    if (!f)
        f = std::make_unique<Fixture>(records);
    return *f;
}

} // namespace kv::bench
