#include "main/schedule/frminfo.h"

#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"
#include "platform/twips.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kv {

namespace {

// The designed window, outer size in twips, and what a fixed dialog's
// caption and borders take of it.
constexpr int kDesignWidth = 3975;
constexpr int kFrameWidth = 90;
constexpr int kFrameHeight = 360;
// The label's place, and what the window adds to the label's height.
constexpr int kLabelLeft = 225;
constexpr int kLabelTop = 135;
constexpr int kHeightBesideLabel = 700;
// 0.00015 day.
constexpr int kAutoCloseMsecs = 12960;

// A stored colour number: red in the low byte, blue in the high byte.
QColor storedColour(quint32 n)
{
    return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
}

const quint32 kBackColour = 0x0080FFFFu; // light yellow

FRMINFO::ShowHook &showHook()
{
    static FRMINFO::ShowHook hook;
    return hook;
}

// A text as a label shows it: one line break for every CR LF, LF or CR.
QString displayText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

FRMINFO::FRMINFO(int mode, const Settings &settings, const QList<Line> &lines, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_mode(mode)
{
    setControlName(this, QStringLiteral("FRMINFO"));
    setWindowTitle(QStringLiteral("INFORMATION"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, storedColour(kBackColour));
    setPalette(pal);

    Label = new QLabel(this);
    setControlName(Label, QStringLiteral("Label"));
    // The schedule text is the user's own: never read as markup.
    Label->setTextFormat(Qt::PlainText);
    Label->setFont(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9.75));
    Label->setAutoFillBackground(false);
    Label->installEventFilter(this);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &FRMINFO::Timer2Tick);

    load(settings, lines);
}

FRMINFO::~FRMINFO() = default;

void FRMINFO::load(const Settings &settings, const QList<Line> &lines)
{
    m_start = Clock::time();
    Label->clear();

    if (m_mode == AlarmTimeReached || m_mode == EarlyWarning) {
        if (m_mode == AlarmTimeReached)
            setWindowTitle(QStringLiteral(" 予定時間です！"));
        else
            setWindowTitle(QLatin1Char(' ') + QString::number(settings.ALARM) + QStringLiteral("分前！"));
        QStringList shown;
        shown.reserve(lines.size());
        for (const Line &line : lines)
            shown.append(line.time + QLatin1String("  ") + line.message);
        Label->setText(shown.join(QLatin1Char('\n')));
    } else {
        const TodayAlarm today = ReadTodayAlarm(settings.dataDirectory, Clock::today());
        if (today.hasSchedule) {
            Label->setText(displayText(today.text));
        } else {
            Label->setText(QStringLiteral("きょうの予定はありません・・・"));
            Beep();
            m_beeped = true;
        }
    }
    fitToLabel();
}

void FRMINFO::fitToLabel()
{
    // The label sizes itself to its text; the window keeps its designed
    // width unless a line would not fit, and then grows up to the screen's
    // width, wrapping what is still too long.
    const QScreen *sc = screen() ? screen() : QGuiApplication::primaryScreen();
    const int screenWidth = sc ? sc->availableGeometry().width() : 1024;
    const int left = twipsToPixels(kLabelLeft);
    const int designClient = twipsToPixels(kDesignWidth - kFrameWidth);
    const int maxLabel = qMax(designClient - 2 * left, screenWidth - twipsToPixels(kFrameWidth) - 2 * left);

    Label->setWordWrap(false);
    Label->adjustSize();
    QSize labelSize = Label->sizeHint();
    if (labelSize.width() > maxLabel) {
        Label->setWordWrap(true);
        labelSize = QSize(maxLabel, Label->heightForWidth(maxLabel));
    }
    Label->setGeometry(left, twipsToPixels(kLabelTop), labelSize.width(), labelSize.height());

    const int clientWidth = qMax(designClient, labelSize.width() + 2 * left);
    const int outerHeight = qRound(pixelsToTwips(labelSize.height())) + kHeightBesideLabel;
    setFixedSize(clientWidth, twipsToPixels(outerHeight - kFrameHeight));
}

QString FRMINFO::labelText() const
{
    return Label->text();
}

void FRMINFO::startAlarmPlayer()
{
    // Alarm.exe beside this program, the repeat limit 5. A missing player
    // leaves the window without sound.
    m_playerStarted = StartProgram(QStringLiteral("Alarm.exe"), {QStringLiteral("5")});
}

void FRMINFO::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (const QScreen *sc = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect g = sc->availableGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    activateWindow();
    if (m_mode == AlarmTimeReached || m_mode == EarlyWarning)
        startAlarmPlayer();
    Timer2->start();
}

void FRMINFO::Timer2Tick()
{
    if (Clock::time().msecsSinceStartOfDay() > m_start.msecsSinceStartOfDay() + kAutoCloseMsecs) {
        Timer2->stop();
        accept();
    }
}

void FRMINFO::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
        Timer2->stop();
        accept();
        return;
    default:
        // Every other key stays with the window and closes nothing.
        e->accept();
        return;
    }
}

void FRMINFO::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        Timer2->stop();
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(e);
}

bool FRMINFO::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == Label && e->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::LeftButton && Label->rect().contains(me->position().toPoint())) {
            Timer2->stop();
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

int FRMINFO::showModal()
{
    if (showHook()) {
        QPointer<FRMINFO> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && showHook())
                showHook()(self);
        });
    }
    return exec();
}

void FRMINFO::setShowHookForTest(ShowHook hook)
{
    showHook() = std::move(hook);
}

void ShowTodayWindowAtStart(const Settings &settings)
{
    FRMINFO window(FRMINFO::TodaySchedule, settings);
    window.showModal();
}

} // namespace kv
