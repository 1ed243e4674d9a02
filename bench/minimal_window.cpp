// The yardstick for start-up times: a minimal Qt Widgets program that shows
// one window with a line of text, ending once the window has been painted.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>

namespace {
class Window : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QLabel::paintEvent(e);
        QTimer::singleShot(0, [] { std::_Exit(0); });
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window w(QStringLiteral("KIVORA"));
    w.resize(260, 380);
    w.show();
    return app.exec();
}
