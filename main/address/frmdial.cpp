/*
 * Dials a call key by key through the Dialer's modem port from a modal keypad. The constructor
 * builds the controls, then opens the port and takes the line; closePad hangs up, closes the port
 * and stores the window position, once, whether done() or the destructor gets there first. Mouse
 * clicks and typed characters meet in padKey, which adds the character to NUM and sends it as a
 * dial command of its own. m_portReady gates what send() passes on, m_lineOpen says whether keys
 * dial, and m_outsideLineDialed settles whether the next prefix still asks for the outside line.
 */
#include "main/address/frmdial.h"

#include "common/dialstring.h"
#include "common/settings.h"
#include "main/address/dialer.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QKeyEvent>
#include <QPushButton>

namespace kv {

namespace {

const QColor kWindowGrey(0xC0, 0xC0, 0xC0);
const QColor kLineTaken(0, 255, 0);

// In twips. The steps equal the key size used in buildControls, 420 wide and 375 high, so
// neighbouring keys touch without a gap.
constexpr int kKeyColumns[3] = {30, 450, 870};
constexpr int kKeyRows[4] = {510, 885, 1260, 1635};
// Captions by index: 0..8 are "1".."9", 9 is "0", 10 "*", 11 "#".
const char kCaptions[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '*', '#'};

// Where key `index` stands: "*" left and "#" right of "0" on the last row.
QPoint keyCell(int index)
{
    // Index 5, the key "6", gives column 5 % 3 = 2 and row 5 / 3 = 1, so it stands at 870, 885
    // twips.
    if (index < 9)
        return QPoint(index % 3, index / 3);
    if (index == 9)
        return QPoint(1, 3);
    return QPoint(index == 10 ? 0 : 2, 3);
}

} // namespace

FRMDIAL::FRMDIAL(Dialer &dialer, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_dialer(dialer)
{
    setControlName(this, QStringLiteral("FRMDIAL"));
    setWindowTitle(QStringLiteral("PHONE PAD"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowGrey);
    setPalette(pal);
    setFixedSize(twipsToPixels(2175), twipsToPixels(2040));
    // openPad writes to NUM and colours BTNLINE, so the controls must exist before it runs.
    buildControls();
    openPad();
}

FRMDIAL::~FRMDIAL()
{
    // For a pad destroyed without passing through done(); after done() the m_closed mark turns
    // this into a no-op.
    closePad();
}

void FRMDIAL::buildControls()
{
    NUM = new SSPanel(this);
    setControlName(NUM, QStringLiteral("NUM"));
    setGeometryTwips(NUM, 75, 90, 2025, 315);
    NUM->setOuterBevel(SSPanel::Bevel::Inset);
    NUM->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NUM->setFont(DesignFont(QStringLiteral("Arial"), 11, true));

    const QFont keyFont = DesignFont(QStringLiteral("Arial"), 12, true);
    for (int i = 0; i < 12; ++i) {
        auto *key = new SSCommand(QString(QLatin1Char(kCaptions[i])), this);
        Command3D1[std::size_t(i)] = key;
        setControlName(key, arrayName(QStringLiteral("Command3D1"), i));
        const QPoint cell = keyCell(i);
        setGeometryTwips(key, kKeyColumns[cell.x()], kKeyRows[cell.y()], 420, 375);
        key->setFont(keyFont);
        key->setFocusPolicy(Qt::NoFocus);
        connect(key, &QAbstractButton::clicked, this, [this, i] { padKey(i); });
    }

    BTNLINE = new SSCommand(QStringLiteral("LINE"), this);
    setControlName(BTNLINE, QStringLiteral("BTNLINE"));
    // 510 + 1125 = 1635: LINE spans the upper three key rows, and REDIAL starts where it ends,
    // beside the last row.
    setGeometryTwips(BTNLINE, 1350, 510, 795, 1125);
    BTNLINE->setFont(keyFont);
    BTNLINE->setFocusPolicy(Qt::NoFocus);
    connect(BTNLINE, &QAbstractButton::clicked, this, [this] { lineCommand(); });

    REDIAL = new SSCommand(QStringLiteral("REDIAL"), this);
    setControlName(REDIAL, QStringLiteral("REDIAL"));
    setGeometryTwips(REDIAL, 1350, 1635, 795, 375);
    REDIAL->setFont(DesignFont(QStringLiteral("Arial"), 9, true));
    REDIAL->setFocusPolicy(Qt::NoFocus);
    connect(REDIAL, &QAbstractButton::clicked, this, [this] { redialCommand(); });

    // Outside the visible area: it holds the focus, so that no pad key
    // keeps it.
    Command1 = new QPushButton(this);
    setControlName(Command1, QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    // 2850 twips down is below the fixed window height of 2040.
    moveTwips(Command1, 1620, 2850);
    Command1->setFocus();
}

SSCommand *FRMDIAL::keyFor(QChar caption) const
{
    for (int i = 0; i < 12; ++i) {
        if (caption == QLatin1Char(kCaptions[i]))
            return Command3D1[std::size_t(i)];
    }
    return nullptr;
}

QByteArray FRMDIAL::dialPrefix()
{
    const Settings &s = m_dialer.settings();
    // The last argument stays true until send() has passed a dial command with "0W"; taking the
    // line anew resets the mark.
    return DialPrefix(s.DIAL, s.AT0W, !m_outsideLineDialed);
}

void FRMDIAL::send(const QByteArray &command)
{
    if (!m_portReady)
        return;
    // The mark follows the command itself, so a prefix without "0W" leaves it false, and a command
    // dropped above for want of a port does not count.
    if (command.startsWith("ATD") && command.contains("0W"))
        m_outsideLineDialed = true;
    m_dialer.Send(command);
}

void FRMDIAL::setLineColour(bool open)
{
    BTNLINE->setForeColor(open ? kLineTaken : QColor(Qt::black));
}

void FRMDIAL::openPad()
{
    const Settings &s = m_dialer.settings();
    NUM->setCaption(QString());
    m_lineOpen = 1;
    m_lastNumber.clear();
    m_outsideLineDialed = false;
    move(twipsToPixels(s.DIALLEFT), twipsToPixels(s.DIALTOP));

    const ModemPort::OpenResult opened = m_dialer.OpenPort();
    // A port that was open already serves as well as one opened just now.
    m_portReady = opened == ModemPort::OpenResult::Opened || opened == ModemPort::OpenResult::AlreadyOpen;
    if (!m_portReady) {
        // The port in use shows in NUM alone; any other failure (no such
        // device, no permission) is told, or the pad would silently dial
        // nothing.
        NUM->setCaption(QStringLiteral("error!"));
        NUM->setToolTip(m_dialer.port().lastErrorText());
        if (opened != ModemPort::OpenResult::Busy)
            MessageBox::show(parentWidget(), m_dialer.port().lastErrorText(), QStringLiteral("KIVORA"),
                             MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
    }
    // Built after the mark was reset above, so this first dial command may carry the outside-line
    // part. The ";" at its end keeps the modem in command mode after dialling, which lets the keys
    // follow as further commands.
    const QByteArray prefix = dialPrefix();
    send("ATH1");
    send(ModemSetupCommand(s.MODEMCMD));
    send(prefix + ';');
    // LINE shows the line as it is: a port that did not open took no line.
    m_lineOpen = m_portReady ? 1 : 0;
    setLineColour(m_portReady);
}

void FRMDIAL::padKey(int index)
{
    if (m_lineOpen == 1) {
        const QChar c = QLatin1Char(kCaptions[index]);
        // With "12" in NUM, key "5" makes the caption "125" but sends just the prefix, "5" and
        // ";", since the earlier digits are dialled already. m_lastNumber takes the whole caption
        // for REDIAL.
        NUM->setCaption(NUM->caption() + c);
        m_lastNumber = NUM->caption();
        send(dialPrefix() + char(kCaptions[index]) + ';');
    }
    Command1->setFocus();
}

void FRMDIAL::lineCommand()
{
    // Without a port there is no line to take or drop: "error!" stays.
    if (!m_portReady) {
        Command1->setFocus();
        return;
    }
    NUM->setCaption(QString());
    if (m_lineOpen == 0) {
        send("ATH1");
        setLineColour(true);
        m_lineOpen = 1;
        // A line taken anew has not reached the outside yet, so the next key asks for the full
        // prefix again.
        m_outsideLineDialed = false;
    } else {
        send("ATH");
        setLineColour(false);
        m_lineOpen = 0;
    }
    Command1->setFocus();
}

void FRMDIAL::redialCommand()
{
    if (!m_portReady) {
        Command1->setFocus();
        return;
    }
    if (m_lineOpen == 1) {
        m_lineOpen = 0;
        setLineColour(false);
    } else {
        NUM->setCaption(m_lastNumber);
        setLineColour(true);
        m_lineOpen = 1;
        // Has to come before dialPrefix(), which reads it: the whole number goes out in one
        // command on a fresh line.
        m_outsideLineDialed = false;
        send(dialPrefix() + m_lastNumber.toLatin1());
    }
    Command1->setFocus();
}

void FRMDIAL::closePad()
{
    if (m_closed)
        return;
    m_closed = true;
    // Failures here are of no consequence: the port is closed either way.
    m_dialer.Send("ATH");
    m_dialer.ClosePort();
    Settings &s = m_dialer.settings();
    if (WindowPositionsAreKnown()) {
        s.DIALLEFT = qRound(pixelsToTwips(pos().x()));
        s.DIALTOP = qRound(pixelsToTwips(pos().y()));
    }
}

void FRMDIAL::done(int result)
{
    // Runs before QDialog::done hides the window, so the position is read while the pad still
    // stands on the screen.
    closePad();
    QDialog::done(result);
}

void FRMDIAL::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Shift is left out of this test because "*" and "#" need it on many keyboards.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (text.size() == 1) {
        if (SSCommand *key = keyFor(text.at(0))) {
            // click() takes the same way as the mouse, through padKey. Escape matches no caption
            // and falls through to QDialog, which rejects the dialog and so reaches done() and
            // closePad().
            key->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace kv
