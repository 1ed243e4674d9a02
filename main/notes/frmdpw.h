#pragma once
// FRMDPW, the diary lock-off confirmation: the options dialog shows it when
// the user clears the diary lock while a DIARY.PWD exists. OK checks the
// typed text against the stored password (the hash runs off the window's
// thread, so the window keeps painting) and closes the window.
//
//     if (!kv::ConfirmDiaryLockOff(settings.dataDirectory, this))
//         CheckDPW->setChecked(true); // the lock stays on

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kv {

class FRMDPW : public QDialog
{
    Q_OBJECT
public:
    explicit FRMDPW(const QString &dataDir, QWidget *parent = nullptr);
    ~FRMDPW() override;

    // After the window closed: the typed text matched the stored password
    // (a missing or empty DIARY.PWD matches only an empty text). Closing
    // the window any other way (Esc) counts as no match.
    bool matched() const { return m_matched; }

    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr;

signals:
    // The check has finished (the window closes right after).
    void checked(bool matched);

private:
    void onOk();

    QString m_dataDir;
    bool m_matched = false;
    bool m_checking = false;
};

// Shows FRMDPW modally; true when the lock may go off.
bool ConfirmDiaryLockOff(const QString &dataDir, QWidget *parent = nullptr);

} // namespace kv
