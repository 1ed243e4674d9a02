// The alarm player: plays the sound file named after the program a few times
// and ends by itself. The only argument is the repeat limit.

#include "alarmplayer.h"
#include "soundfile.h"
#include "watchdog.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    using namespace std::chrono;
    // The arguments as given, before the toolkit takes its own options out.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Whatever the toolkit or the sound system does, the player ends soon
    // after its time; the window moves the deadline once it knows better.
    kv::Watchdog watchdog;
    const int limit = kv::repeatLimitFromArguments(arguments).value;
    watchdog.arm(steady_clock::now() + seconds(limit + 1) + seconds(15));

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ALARM"));
    kv::AlarmPlayer window(QCoreApplication::applicationFilePath(), arguments);
    QObject::connect(
        &window, &kv::AlarmPlayer::expectedEndIn, &window,
        [&watchdog](int ms) { watchdog.arm(steady_clock::now() + milliseconds(ms)); }, Qt::DirectConnection);
    window.show();
    const int rc = app.exec();

    // The window has stopped and released the player when it closed. The
    // toolkit's teardown would then disconnect Qt's PulseAudio client, which
    // now and then trips an assertion in libpulse and aborts the process;
    // nothing is left to save, so the player ends here.
    std::fflush(nullptr);
    ::_exit(rc);
}
