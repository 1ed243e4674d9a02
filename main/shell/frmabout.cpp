/*
 * Builds a small modal box, a vertical stack of icon, program name, subtitle, version and OK
 * button, and centres it each time it is shown. The constructor fixes the size, from which
 * showEvent works out the position.
 */
#include "main/shell/frmabout.h"

#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kv {

FRMABOUT::FRMABOUT(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setControlName(this, QStringLiteral("FRMABOUT"));
    setWindowTitle(QStringLiteral("ABOUT"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Only the Window role changes, on a copy of the palette, so text and button colours stay as
    // they were.
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFixedSize(340, 190);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(QStringLiteral("KIVORA"), this);
    name->setFont(DesignFont(QStringLiteral("Times New Roman"), 18, true));
    name->setAlignment(Qt::AlignCenter);
    auto *line = new QLabel(QStringLiteral("PERSONAL INFORMATION MANAGER"), this);
    setControlName(line, QStringLiteral("Label1"));
    line->setFont(DesignFont(QStringLiteral("Arial"), 10, true));
    line->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("Version 3.71"), this);
    setControlName(version, QStringLiteral("Label2"));
    version->setAlignment(Qt::AlignCenter);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlName(ok, QStringLiteral("Command1"));
    // The frameless window has no close box: Enter reaches OK as the default button, and QDialog
    // itself takes Esc as a reject.
    ok->setDefault(true);
    ok->setFixedWidth(90);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(line);
    layout->addWidget(version);
    // Takes up the spare height, which keeps OK at the bottom.
    layout->addStretch();
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

void FRMABOUT::showEvent(QShowEvent *e)
{
    if (const QScreen *sc = QGuiApplication::primaryScreen()) {
        const QRect g = sc->geometry();
        // Centre minus half the dialog gives the top left corner: on a 1920 x 1080 screen at 0,0,
        // (959,539) - (169,94) = (790,445).
        move(g.center() - rect().center());
    }
    QDialog::showEvent(e);
}

} // namespace kv
