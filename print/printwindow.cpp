/*
 * Shows address entries page by page in a preview and prints them, either as an A4 list or as one
 * postcard per entry. The controls are the single source of every choice: job() turns their
 * present state into an AddressPrint, and the preview and the printer both draw from such a job. A
 * changed control leads to refresh(), which saves the choices, recounts the pages and hands the
 * preview a new job. The preview draws that page when it is next painted and keeps the image until
 * the page or its size changes. Choices are loaded before any signal is connected and saved again
 * on printing and closing.
 */
#include "print/printwindow.h"

#include "common/directories.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "platform/messagebox.h"
#include "platform/fonts.h"
#include "platform/translations.h"
#include "platform/printer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {

const QString kTitle = QStringLiteral("住所印刷");

double readNumber(const QString &dir, const char *key, double fallback)
{
    bool ok = false;
    const double v = ReadSettingValue(dir, key).toDouble(&ok);
    return ok ? v : fallback;
}

} // namespace

PagePreview::PagePreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("preview"));
    setMinimumSize(320, 420);
    // paintEvent fills the whole widget first, so Qt need not clear the background. A paintEvent
    // that left pixels uncovered would show garbage there.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The job is copied, so the caller may pass the address of a local, as refresh() does. The cached
// image is dropped even if index is unchanged, because the options or the layout may differ.
void PagePreview::setPage(const AddressPrint *job, int index)
{
    if (job)
        m_job.emplace(*job);
    else
        m_job.reset();
    m_index = index;
    m_page = QImage();
    update();
}

// The largest rectangle of the paper's proportions that fits with 12 pixels free on each side,
// centred, in logical pixels. For A4 in a 444 x 618 widget the room is 420 x 594, and the page
// fills it exactly from (12, 12).
QRectF PagePreview::pageRect() const
{
    if (!m_job)
        return QRectF();
    const QSizeF room = QSizeF(size()) - QSizeF(24, 24);
    const QSizeF shown = m_job->paperSize().scaled(room, Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

QImage PagePreview::page()
{
    if (!m_job)
        return QImage();
    const QRectF target = pageRect();
    // Device pixels per mm: a 420 pixel wide A4 page on a screen of ratio 2 gives 840 / 210 = 4.
    // The lower bound of 1 keeps the image from being empty or negative in size when the widget is
    // tiny.
    const double ppm = std::max(1.0, target.width() * devicePixelRatioF() / m_job->paperSize().width());
    // renderPage rounds the width to whole pixels, so a difference of up to one pixel still counts
    // as the same size. An exact comparison would redraw the page on many repaints.
    if (m_page.isNull() || std::abs(m_page.width() - m_job->paperSize().width() * ppm) > 1)
        m_page = PrintWindow::renderPage(*m_job, m_index, ppm);
    return m_page;
}

void PagePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(120, 120, 120));
    const QImage image = page();
    // The start-up benchmark ends the program once the first page is shown
    // (2: there was no page to show).
    if (qEnvironmentVariableIsSet("KV_BENCH_EXIT_ON_SHOW")) {
        const int code = image.isNull() ? 2 : 0;
        // The zero timer lets this paint event return before the process ends. _Exit runs no
        // destructors and no exit handlers.
        QTimer::singleShot(0, [code] { std::_Exit(code); });
    }
    if (image.isNull())
        return;
    const QRectF target = pageRect();
    // The shadow goes down before the page, which then covers all of it but a strip at the right
    // and bottom.
    p.fillRect(target.translated(3, 3), QColor(60, 60, 60));
    p.drawImage(target, image);
}

PrintWindow::PrintWindow(const QString &programDir, const QString &dataDir, QWidget *parent)
    : QMainWindow(parent)
    , m_programDir(programDir)
{
    setObjectName(QStringLiteral("PRINT"));
    setWindowTitle(kTitle);
    // The entries are read once, here; changing the layout or an option rearranges this list and
    // does not read the files again.
    m_entries = LoadPrintEntries(dataDir);

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    auto *side = new QVBoxLayout;
    row->addLayout(side);

    auto *form = new QFormLayout;
    layoutBox = new QComboBox(central);
    layoutBox->setObjectName(QStringLiteral("layout"));
    layoutBox->addItem(QStringLiteral("住所録 (A4)"));
    layoutBox->addItem(QStringLiteral("はがき宛名"));
    form->addRow(QStringLiteral("印刷の形"), layoutBox);
    side->addLayout(form);

    auto *card = new QGroupBox(QStringLiteral("はがき"), central);
    auto *cardForm = new QFormLayout(card);
    kanjiBox = new QCheckBox(QStringLiteral("番地を漢数字で"), card);
    kanjiBox->setObjectName(QStringLiteral("kanji"));
    cardForm->addRow(kanjiBox);
    zipBoxesBox = new QCheckBox(QStringLiteral("郵便番号枠も印刷 (無地の紙)"), card);
    zipBoxesBox->setObjectName(QStringLiteral("zipBoxes"));
    cardForm->addRow(zipBoxesBox);
    offsetX = new QDoubleSpinBox(card);
    offsetX->setObjectName(QStringLiteral("offsetX"));
    offsetY = new QDoubleSpinBox(card);
    offsetY->setObjectName(QStringLiteral("offsetY"));
    // setValue clamps to this range and rounds to one decimal, so a stored offset of 35 is loaded
    // as 20.
    for (QDoubleSpinBox *s : {offsetX, offsetY}) {
        s->setRange(-20, 20);
        s->setDecimals(1);
        s->setSingleStep(0.5);
        s->setSuffix(QStringLiteral(" mm"));
    }
    cardForm->addRow(QStringLiteral("右へずらす"), offsetX);
    cardForm->addRow(QStringLiteral("下へずらす"), offsetY);
    side->addWidget(card);

    auto *sender = new QGroupBox(QStringLiteral("差出人"), central);
    auto *senderForm = new QFormLayout(sender);
    senderBox = new QCheckBox(QStringLiteral("差出人を印刷"), sender);
    senderBox->setObjectName(QStringLiteral("sender"));
    senderForm->addRow(senderBox);
    senderName = new QLineEdit(sender);
    senderName->setObjectName(QStringLiteral("senderName"));
    senderZip = new QLineEdit(sender);
    senderZip->setObjectName(QStringLiteral("senderZip"));
    senderAddress1 = new QLineEdit(sender);
    senderAddress1->setObjectName(QStringLiteral("senderAddress1"));
    senderAddress2 = new QLineEdit(sender);
    senderAddress2->setObjectName(QStringLiteral("senderAddress2"));
    senderForm->addRow(QStringLiteral("氏名"), senderName);
    senderForm->addRow(QStringLiteral("郵便番号"), senderZip);
    senderForm->addRow(QStringLiteral("住所1"), senderAddress1);
    senderForm->addRow(QStringLiteral("住所2"), senderAddress2);
    side->addWidget(sender);
    side->addStretch(1);

    auto *nav = new QHBoxLayout;
    previousButton = new QPushButton(QStringLiteral("◀ 前"), central);
    previousButton->setObjectName(QStringLiteral("previous"));
    nextButton = new QPushButton(QStringLiteral("次 ▶"), central);
    nextButton->setObjectName(QStringLiteral("next"));
    pageLabel = new QLabel(central);
    pageLabel->setObjectName(QStringLiteral("pageLabel"));
    pageLabel->setAlignment(Qt::AlignCenter);
    nav->addWidget(previousButton);
    nav->addWidget(pageLabel, 1);
    nav->addWidget(nextButton);
    side->addLayout(nav);
    auto *buttons = new QHBoxLayout;
    printButton = new QPushButton(QStringLiteral("印刷..."), central);
    printButton->setObjectName(QStringLiteral("print"));
    auto *closeButton = new QPushButton(QStringLiteral("閉じる"), central);
    closeButton->setObjectName(QStringLiteral("close"));
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    side->addLayout(buttons);

    preview = new PagePreview(central);
    row->addWidget(preview, 1);
    setCentralWidget(central);
    // Covers the widgets that exist at this point, at any depth. A control added below this loop
    // would have no accessible description.
    for (QWidget *w : central->findChildren<QWidget *>())
        w->setAccessibleDescription(w->objectName());

    loadChoices();

    connect(previousButton, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(new QShortcut(QKeySequence(Qt::Key_PageDown), this), &QShortcut::activated, this,
            [this] { showPage(m_page + 1); });
    connect(new QShortcut(QKeySequence(Qt::Key_PageUp), this), &QShortcut::activated, this,
            [this] { showPage(m_page - 1); });
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, [this] { printAll(); });
    connect(printButton, &QPushButton::clicked, this, [this] { printAll(); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // The two layouts divide the entries differently: 42 entries make 2 list pages but 42 cards. A
    // page number from one means nothing in the other, so the view starts again at the first page.
    connect(layoutBox, &QComboBox::currentIndexChanged, this, [this] {
        m_page = 0;
        refresh();
    });
    for (QCheckBox *c : {kanjiBox, zipBoxesBox, senderBox})
        connect(c, &QCheckBox::toggled, this, &PrintWindow::refresh);
    for (QDoubleSpinBox *s : {offsetX, offsetY})
        connect(s, &QDoubleSpinBox::valueChanged, this, &PrintWindow::refresh);
    // editingFinished comes on Return or when the field loses focus, so the page is not redrawn
    // and the settings are not written at each keystroke.
    for (QLineEdit *e : {senderName, senderZip, senderAddress1, senderAddress2})
        connect(e, &QLineEdit::editingFinished, this, &PrintWindow::refresh);

    resize(900, 640);
    // The window is not visible yet, so this first refresh fills the label, buttons and preview
    // without writing any setting.
    refresh();
}

PrintWindow::~PrintWindow() = default;

// An unknown value falls back to a default: the layout is the list unless the value is HAGAKI,
// kanji numerals are on unless it is 0, and the zip boxes and the sender are off unless it is 1.
// m_loading makes refresh() return at once, so half-loaded controls are never saved or drawn.
void PrintWindow::loadChoices()
{
    m_loading = true;
    const QString d = m_programDir;
    layoutBox->setCurrentIndex(ReadSettingValue(d, "PRINTLAYOUT") == QStringLiteral("HAGAKI") ? 1 : 0);
    kanjiBox->setChecked(ReadSettingValue(d, "HAGAKIKANJI") != QStringLiteral("0"));
    zipBoxesBox->setChecked(ReadSettingValue(d, "HAGAKIBOXES") == QStringLiteral("1"));
    offsetX->setValue(readNumber(d, "HAGAKIX", 0));
    offsetY->setValue(readNumber(d, "HAGAKIY", 0));
    senderBox->setChecked(ReadSettingValue(d, "SENDER") == QStringLiteral("1"));
    senderName->setText(ReadSettingValue(d, "SENDERNAME"));
    senderZip->setText(ReadSettingValue(d, "SENDERZIP"));
    senderAddress1->setText(ReadSettingValue(d, "SENDERADDRESS1"));
    senderAddress2->setText(ReadSettingValue(d, "SENDERADDRESS2"));
    m_loading = false;
}

void PrintWindow::saveChoices() const
{
    const QString d = m_programDir;
    // Keys and values must stay in step with loadChoices(), which compares against the same
    // literals.
    const QList<std::pair<const char *, QString>> values = {
        {"PRINTLAYOUT", layoutBox->currentIndex() == 1 ? QStringLiteral("HAGAKI") : QStringLiteral("LIST")},
        {"HAGAKIKANJI", kanjiBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {"HAGAKIBOXES", zipBoxesBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {"HAGAKIX", QString::number(offsetX->value())},
        {"HAGAKIY", QString::number(offsetY->value())},
        {"SENDER", senderBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {"SENDERNAME", senderName->text()},
        {"SENDERZIP", senderZip->text()},
        {"SENDERADDRESS1", senderAddress1->text()},
        {"SENDERADDRESS2", senderAddress2->text()},
    };
    for (const auto &[key, value] : values) {
        QString error;
        // Only a value that differs from the stored one is written, so a refresh that changed
        // nothing leaves the file alone. A failed write is reported, and the remaining keys are
        // still tried.
        if (ReadSettingValue(d, key) != value && !WriteSettingValue(d, key, value, &error))
            std::fprintf(stderr, "print: cannot write %s to the settings file: %s\n", key, qPrintable(error));
    }
}

// A snapshot: later changes to the controls do not reach a job already made. Copying m_entries is
// cheap, since QList shares its data until one side changes it.
AddressPrint PrintWindow::job() const
{
    HagakiOptions o;
    o.kanjiNumerals = kanjiBox->isChecked();
    o.printZipBoxes = zipBoxesBox->isChecked();
    o.sender = senderBox->isChecked();
    o.senderName = senderName->text();
    o.senderZip = senderZip->text();
    o.senderAddress1 = senderAddress1->text();
    o.senderAddress2 = senderAddress2->text();
    o.offsetX = offsetX->value();
    o.offsetY = offsetY->value();
    return AddressPrint(m_entries, layoutBox->currentIndex() == 1 ? PrintLayout::Hagaki : PrintLayout::List, o);
}

int PrintWindow::pageCount() const
{
    return job().pageCount();
}

// Static and independent of the window's state, so the result depends on the arguments alone. A
// 100 x 148 mm card at 5 pixels per mm gives an image of 500 x 740.
QImage PrintWindow::renderPage(const AddressPrint &job, int index, double pixelsPerMm)
{
    const QSizeF paper = job.paperSize();
    QImage image(QSize(int(std::lround(paper.width() * pixelsPerMm)), int(std::lround(paper.height() * pixelsPerMm))),
                 QImage::Format_RGB32);
    // Gives the image the paper's physical size: 5 pixels per mm become 5000 dots per metre, so
    // 500 pixels measure 100 mm.
    image.setDotsPerMeterX(int(std::lround(pixelsPerMm * 1000)));
    image.setDotsPerMeterY(int(std::lround(pixelsPerMm * 1000)));
    // A new QImage holds undefined pixels, so it must be filled. If the surface cannot be opened,
    // this blank paper is what the caller gets.
    image.fill(job.layout() == PrintLayout::Hagaki ? QColor(255, 253, 246) : QColor(Qt::white));
    PrinterSurface surface(image);
    if (surface.begin()) {
        if (job.layout() == PrintLayout::Hagaki) {
            // The boxes that a hagaki carries, so that the preview shows
            // where the digits land.
            surface.setLineColor(QColor(230, 90, 90));
            surface.setLineWidth(0.3);
            for (int i = 0; i < 7; ++i) {
                // The offsets are not applied here: these boxes stand for the ones already on the
                // card, so moving the print shows how the digits shift against them.
                const ZipBox &b = HagakiZipBox(i);
                surface.drawBox(b.x, b.y, b.x + b.width, b.y + b.height);
            }
            // Back to a thin black line, so that the red boxes' pen does not carry over into the
            // page itself.
            surface.setLineColor(Qt::black);
            surface.setLineWidth(0.1);
        }
        job.drawPage(surface, index);
        surface.end();
    }
    return image;
}

void PrintWindow::showPage(int index)
{
    const int count = pageCount();
    // Callers may ask for one page too far: with 5 pages, Page Down on the last asks for index 5
    // and stays at 4. Without pages the upper bound is held at 0, since clamp needs a bound no
    // lower than 0.
    m_page = std::clamp(index, 0, std::max(0, count - 1));
    refresh();
}

// The one place that brings label, buttons and preview in line with the controls. Choices are
// saved only while the window is visible, which leaves out the call from the constructor.
void PrintWindow::refresh()
{
    if (m_loading)
        return;
    // A choice is kept as soon as it is made.
    if (isVisible())
        saveChoices();
    const AddressPrint j = job();
    const int count = j.pageCount();
    // Clamped here too, since a new job may have fewer pages than the one m_page was chosen for.
    m_page = std::clamp(m_page, 0, std::max(0, count - 1));
    pageLabel->setText(count == 0 ? QStringLiteral("印刷するデータがありません")
                                  : QStringLiteral("%1 / %2 ページ").arg(m_page + 1).arg(count));
    previousButton->setEnabled(m_page > 0);
    nextButton->setEnabled(m_page + 1 < count);
    printButton->setEnabled(count > 0);
    // Only the page shown is drawn: 500 hagaki cost no more than one.
    preview->setPage(count == 0 ? nullptr : &j, m_page);
}

bool PrintWindow::printAll()
{
    const AddressPrint j = job();
    if (j.pageCount() == 0)
        return false;
    // Saved before the dialog, so the choices are kept even if printing is cancelled.
    saveChoices();
    QPrinter printer(QPrinter::HighResolution);
    // Must name the same paper as AddressPrint::paperSize(), because the pages are laid out in mm
    // on that sheet.
    const QPageSize paper
        = j.layout() == PrintLayout::Hagaki ? QPageSize(QPageSize::Postcard) : QPageSize(QPageSize::A4);
    if (!SetUpPrinter(printer, this, kTitle, paper))
        return false;
    PrinterSurface surface(printer, this, kTitle);
    if (!surface.begin())
        return false;
    for (int i = 0; i < j.pageCount(); ++i) {
        // begin() has already opened the first page, so a new one is started only before the later
        // pages: three pages take two calls. A failure here abandons the rest.
        if (i > 0 && !surface.newPage())
            return false;
        j.drawPage(surface, i);
    }
    return surface.end();
}

void PrintWindow::closeEvent(QCloseEvent *event)
{
    // The sender's block is kept in KV.INI, in Shift-JIS: what it cannot
    // hold is named before the window goes, and 戻る keeps it open.
    const QList<QLineEdit *> sender = {senderName, senderZip, senderAddress1, senderAddress2};
    // The four fields are joined so that one question covers them all.
    QString typed;
    for (const QLineEdit *box : sender)
        typed += box->text() + u'\n';
    if (!confirmUnencodable(this, typed, kTitle)) {
        // Puts the user at the first field with a character that cannot be stored; later ones are
        // found at the next attempt to close.
        for (QLineEdit *box : sender) {
            if (!findUnencodable(box->text()).isEmpty()) {
                focusFirstUnencodable(box);
                break;
            }
        }
        // Ignoring the event keeps the window open, and returning here skips the save below.
        event->ignore();
        return;
    }
    // Also catches text in a field whose editingFinished has not come yet.
    saveChoices();
    event->accept();
}

// QApplication must exist before any widget, and fonts and translations are installed before the
// window so that its controls are built with them. Stale temporaries are removed before the window
// reads its entries. The window is declared after app and so is destroyed before it.
int runPrintProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("print"));
    QApplication::setApplicationDisplayName(kTitle);
    InstallFontSubstitutions();
    InstallToolkitTranslations();
    const QString programDir = programDirectory();
    const Settings settings = ReadCalendarSettings(programDir);
    removeStaleTemporariesAtStart(programDir, DataDirectory(settings));
    PrintWindow window(programDir, DataDirectory(settings));
    window.show();
    return app.exec();
}

} // namespace kv
