// The yardstick for start-up times: a minimal Qt Widgets program that shows
// one window, ending as soon as the window is shown.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("KIVORA"));
    w.resize(260, 380);
    w.show();
    QTimer::singleShot(0, [] { std::_Exit(0); });
    return app.exec();
}
