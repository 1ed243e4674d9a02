// The yardsticks for start-up times: a minimal Qt Widgets program that shows
// one window with a line of text, ending once the window has been painted.
// Built twice: with a Latin line in Qt's default font (minimal_window), and
// with a line of Japanese in the program's own font, found the way the
// program finds it (minimal_window_ja): a Japanese program cannot start
// without loading a Japanese font, so that load belongs in its floor.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#ifdef KV_FLOOR_JAPANESE
#include "platform/fonts.h"
#endif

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
#ifdef KV_FLOOR_JAPANESE
    // The shipped KV.INI's FONT and FSIZE1.
    kv::InstallFontSubstitutions();
    Window w(QStringLiteral("12月31日（木） 会議 10:00 第二会議室"));
    w.setFont(kv::DesignFont(QStringLiteral("ＭＳ ゴシック"), 10));
#else
    Window w(QStringLiteral("KIVORA"));
#endif
    w.resize(260, 380);
    w.show();
    return app.exec();
}
