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
    explicit CommitLog(const QString &prefix = QString())
        : m_prefix(prefix)
    { }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::InputMethod) {
            auto *im = static_cast<QInputMethodEvent *>(e);
            if (!im->preeditString().isEmpty())
                say(m_prefix + QStringLiteral("PREEDIT=") + im->preeditString());
            if (!im->commitString().isEmpty())
                say(m_prefix + QStringLiteral("COMMIT=") + im->commitString());
        } else if (e->type() == QEvent::KeyRelease) {
            if (m_prefix.isEmpty())
                say(QStringLiteral("RELEASE=") + static_cast<QKeyEvent *>(e)->text());
        }
        return false;
    }

private:
    QString m_prefix;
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
    QObject::connect(ed->ADDNAME, &QLineEdit::textChanged,
                     [](const QString &t) { say(QStringLiteral("ADDNAME=") + t); });
    QObject::connect(ed->TXTKANA, &QLineEdit::textChanged,
                     [](const QString &t) { say(QStringLiteral("TXTKANA=") + t); });

    // Once the window is on the screen: where to click.
    // The boxes whose input method is off (Disable): what arrives there.
    CommitLog zipLog(QStringLiteral("ZIP_"));
    CommitLog birthdayLog(QStringLiteral("BDAY_"));
    ed->zip->installEventFilter(&zipLog);
    ed->BDAY->installEventFilter(&birthdayLog);
    QObject::connect(ed->zip, &QLineEdit::textChanged, [](const QString &t) { say(QStringLiteral("ZIP=") + t); });
    QObject::connect(ed->BDAY, &QLineEdit::textChanged, [](const QString &t) { say(QStringLiteral("BDAY=") + t); });
    // A telephone box with the input method left on.
    QObject::connect(ed->addtel, &QLineEdit::textChanged, [](const QString &t) { say(QStringLiteral("ADDTEL=") + t); });

    QTimer::singleShot(300, [ed] {
        const QPoint c = ed->ADDNAME->mapToGlobal(ed->ADDNAME->rect().center());
        const QPoint z = ed->zip->mapToGlobal(ed->zip->rect().center());
        const QPoint b = ed->BDAY->mapToGlobal(ed->BDAY->rect().center());
        const QPoint t = ed->addtel->mapToGlobal(ed->addtel->rect().center());
        say(QStringLiteral("ADDTEL_AT=%1 %2").arg(t.x()).arg(t.y()));
        say(QStringLiteral("ZIP_AT=%1 %2").arg(z.x()).arg(z.y()));
        say(QStringLiteral("BDAY_AT=%1 %2").arg(b.x()).arg(b.y()));
        say(QStringLiteral("ADDNAME_AT=%1 %2").arg(c.x()).arg(c.y()));
    });
    QObject::connect(qApp, &QApplication::focusChanged, [](QWidget *, QWidget *now) {
        say(QStringLiteral("FOCUS=") + (now ? now->objectName() : QString()));
    });
    return app.exec();
}
