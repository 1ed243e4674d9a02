// The address editor of the real main window on a real display, for the
// input-method test (ime_test.sh): opens a new entry and reports on stdout,
// one line each, where the name field is and every change of the name and
// reading fields and every text the input method commits, so that the
// script can drive the keys with xdotool and check the result.
//
// Usage: ime_probe PROGRAM_DIR   (KV.INI and KVADR.DAT in it)
#include "common/directories.h"
#include "common/settings.h"
#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/address/fieldbox.h"
#include "main/shell/frmmain.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace kv;

namespace {

void say(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class CommitLog : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::InputMethod) {
            auto *im = static_cast<QInputMethodEvent *>(e);
            if (!im->preeditString().isEmpty())
                say(QStringLiteral("PREEDIT=") + im->preeditString());
            if (!im->commitString().isEmpty())
                say(QStringLiteral("COMMIT=") + im->commitString());
        } else if (e->type() == QEvent::KeyRelease) {
            say(QStringLiteral("RELEASE=") + static_cast<QKeyEvent *>(e)->text());
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        say(QStringLiteral("usage: ime_probe PROGRAM_DIR"));
        return 2;
    }
    setProgramDirectory(QString::fromLocal8Bit(argv[1]));
    Settings settings = ReadSettings(programDirectory());
    FRMMAIN w(settings);
    w.showAddressBook();
    w.panel<AddressPanel>(u"PANELADRS")->ChooseIndexKey(10);
    AddressEditor *ed = w.panel<AddressEditor>(u"Paneladrsedit");
    ed->NewEntry();

    CommitLog log;
    ed->ADDNAME->installEventFilter(&log);
    QObject::connect(ed->ADDNAME, &QLineEdit::textChanged, [](const QString &t) { say(QStringLiteral("ADDNAME=") + t); });
    QObject::connect(ed->TXTKANA, &QLineEdit::textChanged, [](const QString &t) { say(QStringLiteral("TXTKANA=") + t); });

    // Once the window is on the screen: where to click.
    QTimer::singleShot(300, [ed] {
        const QPoint c = ed->ADDNAME->mapToGlobal(ed->ADDNAME->rect().center());
        say(QStringLiteral("ADDNAME_AT=%1 %2").arg(c.x()).arg(c.y()));
    });
    QObject::connect(qApp, &QApplication::focusChanged, [](QWidget *, QWidget *now) {
        say(QStringLiteral("FOCUS=") + (now ? now->objectName() : QString()));
    });
    return app.exec();
}
