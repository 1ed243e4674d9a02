/*
 * Asks for the diary password in a small modal dialog and tells whether it matches the stored
 * record. The OK handler turns the typed text into CP932 bytes and hands them to a worker thread,
 * which reads the record and verifies. The watcher's handler, back on the dialog's thread, stores
 * the answer in m_matched, emits checked and closes the dialog; ConfirmDiaryLockOff reads the
 * answer once exec returns.
 */
#include "main/notes/frmdpw.h"

#include "common/diarypassword.h"
#include "common/textcodec.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/twips.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

namespace kv {

FRMDPW::FRMDPW(const QString &dataDir, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_dataDir(dataDir)
{
    setControlName(this, QStringLiteral("FRMDPW"));
    setWindowTitle(QStringLiteral("DIARY PASSWORD"));
    setModal(true);
    resize(twipsToPixels(3375), twipsToPixels(1140));

    Text1 = new QLineEdit(this);
    setControlName(Text1, QStringLiteral("Text1"));
    Text1->setFont(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9.75));
    // Shows "*" for every character; no copying out, no input method.
    Text1->setEchoMode(QLineEdit::Password);
    Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    setGeometryTwips(Text1, 48, 96, 3276, 408);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    setControlName(Command1, QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    setGeometryTwips(Command1, 1080, 684, 1215, 330);
    connect(Command1, &QPushButton::clicked, this, &FRMDPW::onOk);

    if (const QScreen *sc = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen())
        move(sc->geometry().center() - rect().center());
    Text1->setFocus();
}

FRMDPW::~FRMDPW()
{
    Text1->clear();
}

void FRMDPW::onOk()
{
    // A second OK while a check runs is ignored, so one dialog has at most one check pending.
    if (m_checking)
        return;
    m_checking = true;
    Command1->setEnabled(false);
    Text1->setEnabled(false);
    QString typed = Text1->text();
    QByteArray password = toCp932(typed);
    diary::wipe(typed);
    Text1->clear();
    const QString dir = m_dataDir;
    using Checked = std::pair<diary::PasswordCheck, QString>;
    auto *watcher = new QFutureWatcher<Checked>(this);
    // Connected before setFuture, so that a check that ends at once is still reported. The watcher
    // is a child of the dialog and goes with it if the window closes first.
    connect(watcher, &QFutureWatcher<Checked>::finished, this, [this, watcher] {
        const Checked result = watcher->result();
        // CannotCheck counts as no match: after its message the dialog is rejected just as for a
        // wrong password.
        m_matched = result.first == diary::PasswordCheck::Match;
        watcher->deleteLater();
        m_checking = false;
        // Not a wrong password: the check itself could not run.
        if (result.first == diary::PasswordCheck::CannotCheck)
            MessageBox::show(this, QStringLiteral("パスワードを確認できません。\n%1").arg(result.second), windowTitle(),
                             MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        emit checked(m_matched);
        if (m_matched)
            accept();
        else
            reject();
    });
    // The job holds its own copies of the directory and the bytes and touches no member of the
    // dialog.
    watcher->setFuture(QtConcurrent::run([dir, password]() mutable {
        const QByteArray record = diary::readPasswordRecord(dir);
        QString error;
        const diary::PasswordCheck result = diary::verifyPassword(record, password, &error);
        diary::wipe(password);
        return Checked{result, error};
    }));
}

bool ConfirmDiaryLockOff(const QString &dataDir, QWidget *parent)
{
    FRMDPW dlg(dataDir, parent);
    // The result of exec is not needed: m_matched starts false and only a finished check changes
    // it.
    dlg.exec();
    return dlg.matched();
}

} // namespace kv
