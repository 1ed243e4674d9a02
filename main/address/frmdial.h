#pragma once
// PHONE PAD (FRMDIAL): a small keypad that takes the line and dials key by
// key through the modem, with a line switch and a redial key. Modal; its
// state is made afresh each time it opens.

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <array>

class QPushButton;

namespace kv {

class Dialer;
class SSCommand;
class SSPanel;

class FRMDIAL : public QDialog
{
    Q_OBJECT
public:
    // Runs the opening: NUM empty, the window at DIALLEFT/DIALTOP, the
    // port opened, ATH1, MODEMCMD and the prefix with ";" sent.
    FRMDIAL(Dialer &dialer, QWidget *parent);
    ~FRMDIAL() override;

    int LineOpen() const { return m_lineOpen; }
    QString LastNumber() const { return m_lastNumber; }
    // Whether the port opened; while it did not, the pad sends nothing.
    bool portReady() const { return m_portReady; }

    // The designed controls.
    SSPanel *NUM = nullptr;
    std::array<SSCommand *, 12> Command3D1{};
    SSCommand *BTNLINE = nullptr;
    SSCommand *REDIAL = nullptr;
    QPushButton *Command1 = nullptr;

    // The pad key of a caption ("0".."9", "*", "#"); nullptr for others.
    SSCommand *keyFor(QChar caption) const;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void openPad();
    void closePad();
    void padKey(int index);
    void lineCommand();
    void redialCommand();
    void send(const QByteArray &command);
    void setLineColour(bool open);
    QByteArray dialPrefix();

    Dialer &m_dialer;
    int m_lineOpen = 0;
    QString m_lastNumber;
    bool m_portReady = false;
    // Whether the dial command since the line was taken carried the "0W"
    // of an outside line already: the next keys go without it.
    bool m_outsideLineDialed = false;
    bool m_closed = false;
};

} // namespace kv
