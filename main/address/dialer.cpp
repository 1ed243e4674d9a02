#include "main/address/dialer.h"

#include "common/addressstore.h"
#include "common/dialstring.h"
#include "common/settings.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"

#include <QWidget>

namespace kv {

namespace {

const QString kTitle = QStringLiteral("KIVORA");
const QString kNoNumber = QStringLiteral("電話またはＦＡＸ番号がありません。");
const QString kPortBusy = QStringLiteral("通信ポートが使用中です。");
const QString kSendFailed
    = QStringLiteral("モデムにコマンドを送れませんでした。\nモデムの電源とケーブルを確かめてください。");

// A number that is there but holds what no modem dials (a kanji, a letter,
// a control character from an imported file): said as such, the number
// shown with its control characters as spaces.
QString undialableMessage(const QString &stored)
{
    QString shown = stored.trimmed();
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return QStringLiteral("電話番号「") + shown
           + QStringLiteral("」はダイヤルできません。\n"
                            "数字と - ( ) * # のほかの文字が含まれています。");
}

} // namespace

Dialer::Dialer(Settings &settings, QWidget *window)
    : QObject(window)
    , m_settings(settings)
    , m_window(window)
{ }

QColor Dialer::kindColour(const QString &kind)
{
    if (kind == QLatin1String("OFFICE"))
        return QColor(255, 255, 0);
    if (kind == QLatin1String("HANDY"))
        return QColor(0, 0, 255);
    return QColor(0, 255, 0);
}

// Reads the record from the file on each call, so edits saved in between count. An unreadable
// record gives an empty string, and an unknown kind gives the home number.
QString Dialer::storedNumber(int recordNumber, const QString &kind) const
{
    const QString dir = m_settings.dataDirectory.isEmpty() ? DataDirectory(m_settings) : m_settings.dataDirectory;
    const std::optional<AddressRecord> record = AddressStore(dir).ReadRecord(recordNumber);
    if (!record)
        return QString();
    if (kind == QLatin1String("OFFICE"))
        return record->officeTel;
    if (kind == QLatin1String("HANDY"))
        return record->mobile;
    return record->tel;
}

void Dialer::warn(const QString &text)
{
    MessageBox::show(m_window, text, kTitle, MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
}

ModemPort::OpenResult Dialer::OpenPort()
{
    m_port.setDevices(m_settings);
    // The port number is changed only while the port is closed; a new COMPORT setting waits for
    // the next opening.
    if (!m_port.isOpen())
        m_port.setPortNumber(m_settings.COMPORT);
    return m_port.open();
}

void Dialer::endAttempt()
{
    m_entryCallActive = false;
    emit dialTextColourChanged(Qt::black);
    m_port.close();
}

void Dialer::DialEntry(std::optional<int> recordNumber, const QString &kind)
{
    const QByteArray prefix = DialPrefix(m_settings.DIAL, m_settings.AT0W);
    if (!recordNumber)
        return;
    if (m_settings.SOFTPHONE == 1 && !m_entryCallActive) {
        handToDesktop(*recordNumber, kind);
        return;
    }
    if (m_entryCallActive) {
        m_entryCallActive = false;
        emit dialTextColourChanged(Qt::black);
        m_port.sendLine("ATH0");
        m_port.close();
        return;
    }
    m_entryCallActive = true;
    emit dialTextColourChanged(kindColour(kind));

    // The number is read before anything goes to the modem. One with a
    // character that a dial string cannot hold (a CR or another control
    // character from an imported file) counts as no number: it would end
    // the dial command and start one of its own.
    const QString stored = storedNumber(*recordNumber, kind);
    const std::optional<QByteArray> number = DialableNumber(stored);
    if (!number) {
        warn(HasNumberText(stored) ? undialableMessage(stored) : kNoNumber);
        endAttempt();
        return;
    }
    const ModemPort::OpenResult opened = OpenPort();
    if (opened != ModemPort::OpenResult::Opened && opened != ModemPort::OpenResult::AlreadyOpen) {
        warn(opened == ModemPort::OpenResult::Busy ? kPortBusy : m_port.lastErrorText());
        endAttempt();
        return;
    }
    if (!m_port.sendLine(ModemSetupCommand(m_settings.MODEMCMD)) || !m_port.sendLine(prefix + *number)) {
        warn(kSendFailed);
        endAttempt();
    }
    // The port stays open and the call up; the next DIAL hangs up.
}

void Dialer::handToDesktop(int recordNumber, const QString &kind)
{
    const QString stored = storedNumber(recordNumber, kind);
    const std::optional<QString> link = TelLink(stored);
    if (!link) {
        warn(HasNumberText(stored) ? undialableMessage(stored) : kNoNumber);
        return;
    }
    if (!StartProgram(QStringLiteral("xdg-open"), {*link}))
        warn(QStringLiteral("電話をかけるプログラムを起動できませんでした。\n"
                            "tel:のリンクを開くxdg-openが見つかりません。"));
}

} // namespace kv
