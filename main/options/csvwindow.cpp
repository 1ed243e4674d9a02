/*
 * Runs the dialog that moves address data in and out of the program: CSV import with a user-made
 * column mapping, CSV export, and, when the settings ask for it, vCard and iCalendar exchange. For
 * a CSV import, choosing a file reads its first line into List1, and clicks there fill the labels
 * D one after another. The captions of D are themselves the mapping, and runImport turns them back
 * into column numbers before it reads the file again and hands it on. The vCard and calendar
 * commands skip that path and take the file selected in File1. The longer imports and the CSV
 * export disable the window while they work, so that no second command can start from it.
 */
#include "main/options/csvwindow.h"

#include "common/clock.h"
#include "common/directories.h"
#include "common/icalendar.h"
#include "common/textcodec.h"
#include "common/vcard.h"
#include "exchange/loader.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

namespace kv {

namespace {

const QColor kCaptionBack(255, 255, 192); // the field captions
const QColor kCurrentBack(0, 0, 200); // the current mapping label
const QColor kCurrentFore(200, 200, 0);
// The distance from one label row to the next. The captions and labels are 15 twips lower than
// this, which leaves a thin gap between rows.
constexpr int kRowTwips = 240;
constexpr int kRunningDisplayMs = 40; // how often the import shows its entry

// KV.INI's choice of the export's encoding: "UTF-8" (with a byte-order
// mark) or "SJIS".
constexpr char kExportEncodingKey[] = "CSVEXPORT";
const QString kExportUtf8 = QStringLiteral("UTF-8");
const QString kExportSjis = QStringLiteral("SJIS");

// The order shown in CSVCODE. Each item carries its enum value as data and is looked up by that
// value, so the order may change without touching the code that reads the box.
constexpr CsvEncoding kInputEncodings[]
    = {CsvEncoding::Cp932, CsvEncoding::Utf8, CsvEncoding::Utf16LE, CsvEncoding::Utf16BE};

// Names the export encodings for OUTCODE and for the closing message. Every value except Utf8 gets
// the Shift-JIS name, so a further export encoding would need its own case here.
QString exportEncodingText(CsvEncoding e)
{
    return e == CsvEncoding::Utf8 ? QStringLiteral("UTF-8 (BOM付き)") : QStringLiteral("Shift-JIS");
}

// Shared by the CSV and the vCard import. The text tells the user that the address data is
// unchanged, so use it only where a failed import has left the data as it was.
QString importFailedText(const QString &error)
{
    return QStringLiteral("取り込みに失敗しました。住所データは変わっていません。\n") + error;
}

// File patterns separated by ";" ("*.CSV;*.K3"), matched without regard to
// letter case, as file names are on the system the files come from.
QList<QRegularExpression> patternsOf(const QString &text)
{
    // Blank parts are dropped: "*.CSV; ;*.K3" gives two patterns. The converted wildcard is
    // anchored at both ends, so "*.CSV" matches "a.csv" but not "a.csv.bak".
    QList<QRegularExpression> out;
    for (const QString &p : text.split(u';', Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (t.isEmpty())
            continue;
        out.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(t),
                                      QRegularExpression::CaseInsensitiveOption));
    }
    return out;
}

} // namespace

// Builds the controls in three groups (import, export and, if enabled, exchange) and then loads
// the first folder. The loading steps at the end use the lists, the path box, the pattern box and
// the labels, so they must stay behind the creation of all of these.
CSV::CSV(const Settings &settings, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_settings(settings)
{
    setControlName(this, QStringLiteral("CSV"));
    setWindowTitle(QStringLiteral("住所データ変換"));
    setModal(true);
    const QFont font = DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
    setFont(font);
    resizeTwips(this, 11100, 8040);
    setFixedSize(size());

    // --- import ------------------------------------------------------------
    Frame3D1 = new SSFrame(QStringLiteral("CSV ファイル入力"), this);
    setControlName(Frame3D1, QStringLiteral("Frame3D1"));
    setGeometryTwips(Frame3D1, 120, 60, 10860, 6300);

    Panel3D2 = new SSPanel(Frame3D1);
    setControlName(Panel3D2, QStringLiteral("Panel3D2"));
    Panel3D2->setOuterBevel(SSPanel::Bevel::Inset);
    setGeometryTwips(Panel3D2, 120, 300, 4260, kRowTwips * kCsvLabelCount + 120);
    // Index 0 of D and FIELD is a null filler, so that both are indexed from 1 like the label
    // numbers. Loops over D must start at 1.
    D.append(nullptr);
    FIELD.append(nullptr);
    for (int k = 1; k <= kCsvLabelCount; ++k) {
        const int top = 60 + (k - 1) * kRowTwips;
        auto *caption = new SSPanel(Panel3D2);
        caption->setOuterBevel(SSPanel::Bevel::None);
        caption->setBackColor(kCaptionBack);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setGeometryTwips(caption, 60, top, 1080, kRowTwips - 15);
        // Labels from 19 on are the fields the user names in the settings. Label 19 is FIELD1 and
        // takes FIELDNAME[0], label 20 is FIELD2 and takes FIELDNAME[1]; the labels before them
        // have fixed captions.
        if (k >= 19) {
            const int i = k - 18;
            setControlName(caption, QStringLiteral("FIELD%1").arg(i));
            caption->setCaption(settings.FIELDNAME[size_t(i - 1)]);
            FIELD.append(caption);
        } else {
            caption->setCaption(csvLabelCaption(k));
        }
        auto *label = new SSPanel(Panel3D2);
        setControlName(label, arrayName(QStringLiteral("D"), k));
        label->setOuterBevel(SSPanel::Bevel::None);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setGeometryTwips(label, 1170, top, 3000, kRowTwips - 15);
        // Clicking a label makes it the target of the next click in List1, which lets the user
        // correct one assignment without going through the others.
        connect(label, &SSPanel::clicked, this, [this, k] { setCurrentLabel(k); });
        D.append(label);
    }

    Image1 = new QLabel(Frame3D1);
    setControlName(Image1, QStringLiteral("Image1"));
    Image1->setPixmap(ProgramPicture(QStringLiteral("csv_arrow.png")));
    Image1->setAlignment(Qt::AlignCenter);
    setGeometryTwips(Image1, 4440, 1500, 480, 480);

    Label18 = new QLabel(QStringLiteral("項目選択"), Frame3D1);
    setControlName(Label18, QStringLiteral("Label18"));
    setGeometryTwips(Label18, 4980, 240, 2400, 240);
    List1 = new QListWidget(Frame3D1);
    setControlName(List1, QStringLiteral("List1"));
    setGeometryTwips(List1, 4980, 480, 2700, 4200);
    connect(List1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { assignColumnItem(List1->row(item)); });

    Option3D2 = new SSOption(QStringLiteral("追加"), Frame3D1);
    setControlName(Option3D2, QStringLiteral("Option3D2"));
    setGeometryTwips(Option3D2, 4980, 4800, 1200, 300);
    // Adding is the preset mode. runImport asks only this option: when it is off, the import
    // replaces the existing data.
    Option3D2->setValue(true);
    Option3D1 = new SSOption(QStringLiteral("書き換え"), Frame3D1);
    setControlName(Option3D1, QStringLiteral("Option3D1"));
    setGeometryTwips(Option3D1, 6240, 4800, 1440, 300);

    Command1 = new SSCommand(QStringLiteral("取り込み"), Frame3D1);
    setControlName(Command1, QStringLiteral("Command1"));
    setGeometryTwips(Command1, 4980, 5280, 2700, 480);
    connect(Command1, &SSCommand::clicked, this, &CSV::runImport);

    // Where the input file is picked: a path box, the directory list, the
    // file list and the pattern.
    DirPath = new QLineEdit(Frame3D1);
    setControlName(DirPath, QStringLiteral("DirPath"));
    DirPath->setToolTip(QStringLiteral("フォルダかファイルのパスを入力して Enter"));
    setGeometryTwips(DirPath, 7800, 240, 2940, 300);
    connect(DirPath, &QLineEdit::returnPressed, this, &CSV::pathTyped);
    Dir1 = new QListWidget(Frame3D1);
    setControlName(Dir1, QStringLiteral("Dir1"));
    setGeometryTwips(Dir1, 7800, 600, 2940, 2460);
    connect(Dir1, &QListWidget::itemDoubleClicked, this, &CSV::dirItemOpened);
    connect(Dir1, &QListWidget::itemActivated, this, &CSV::dirItemOpened);
    // A single click does not open the clicked folder. It lists the files of the present folder
    // again, so an edited pattern takes effect.
    connect(Dir1, &QListWidget::itemClicked, this, [this] { buildFilesList(); });
    File1 = new QListWidget(Frame3D1);
    setControlName(File1, QStringLiteral("File1"));
    setGeometryTwips(File1, 7800, 3120, 2940, 2220);
    // With the exchange on, the files it reads are listed too.
    filepatan = new QLineEdit(
        m_settings.VCARDICAL == 1 ? QStringLiteral("*.CSV;*.K3;*.VCF;*.ICS") : QStringLiteral("*.CSV;*.K3"), Frame3D1);
    setControlName(filepatan, QStringLiteral("filepatan"));
    setGeometryTwips(filepatan, 7800, 5400, 2940, 300);

    // The encoding the file was read in, which the user may overrule.
    CSVCODELABEL = new QLabel(QStringLiteral("文字コード"), Frame3D1);
    setControlName(CSVCODELABEL, QStringLiteral("CSVCODELABEL"));
    setGeometryTwips(CSVCODELABEL, 7800, 5790, 960, 240);
    CSVCODE = new QComboBox(Frame3D1);
    setControlName(CSVCODE, QStringLiteral("CSVCODE"));
    CSVCODE->setAccessibleName(QStringLiteral("文字コード"));
    for (CsvEncoding e : kInputEncodings)
        CSVCODE->addItem(csvEncodingName(e), int(e));
    setGeometryTwips(CSVCODE, 8760, 5760, 1980, 300);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex.
    // showInputEncoding can therefore set the box after a reading without starting another one.
    connect(CSVCODE, &QComboBox::activated, this, [this](int index) {
        if (m_inputPath.isEmpty())
            return;
        // Set before the file is read again. It makes runImport use this encoding too, instead of
        // leaving the choice to the loader.
        m_encodingChosen = true;
        readChosenFile(CsvEncoding(CSVCODE->itemData(index).toInt()));
    });
    const bool modern = settings.CSVMODERN != 0;
    CSVCODELABEL->setVisible(modern);
    CSVCODE->setVisible(modern);
    CSVCODE->setEnabled(false);

    // A hidden button that File1's double click and activation are routed through. It takes the
    // current item of the list, and does nothing when there is none.
    Command2 = new SSCommand(QStringLiteral("SELECT"), Frame3D1);
    setControlName(Command2, QStringLiteral("Command2"));
    Command2->hide();
    connect(Command2, &SSCommand::clicked, this, [this] {
        if (QListWidgetItem *item = File1->currentItem())
            chooseFile(item->text());
    });
    connect(File1, &QListWidget::itemDoubleClicked, Command2, &SSCommand::click);
    connect(File1, &QListWidget::itemActivated, Command2, &SSCommand::click);

    // --- export ------------------------------------------------------------
    Frame3D2 = new SSFrame(QStringLiteral("CSVファイル出力"), this);
    setControlName(Frame3D2, QStringLiteral("Frame3D2"));
    setGeometryTwips(Frame3D2, 4500, 6420, 4800, 1320);
    Panel3D7 = new SSPanel(Frame3D2);
    setControlName(Panel3D7, QStringLiteral("Panel3D7"));
    Panel3D7->setOuterBevel(SSPanel::Bevel::Inset);
    Panel3D7->setBackColor(Qt::white);
    setGeometryTwips(Panel3D7, 180, 360, 4440, 300);
    Label17 = new QLabel(Panel3D7);
    setControlName(Label17, QStringLiteral("Label17"));
    Label17->setAutoFillBackground(true);
    QPalette red = Label17->palette();
    red.setColor(QPalette::Window, Qt::red);
    Label17->setPalette(red);
    Command3 = new SSCommand(QStringLiteral("書き出し"), Frame3D2);
    setControlName(Command3, QStringLiteral("Command3"));
    setGeometryTwips(Command3, 1620, 780, 1560, 420);
    connect(Command3, &SSCommand::clicked, this, &CSV::runExport);
    OUTCODE = new QComboBox(Frame3D2);
    setControlName(OUTCODE, QStringLiteral("OUTCODE"));
    OUTCODE->setAccessibleName(QStringLiteral("出力の文字コード"));
    OUTCODE->addItem(exportEncodingText(CsvEncoding::Cp932), int(CsvEncoding::Cp932));
    OUTCODE->addItem(exportEncodingText(CsvEncoding::Utf8), int(CsvEncoding::Utf8));
    setGeometryTwips(OUTCODE, 3240, 810, 1440, 300);
    OUTCODE->setVisible(modern);
    // Only an exact "UTF-8" in the settings file selects the second item. A missing or different
    // value leaves the box on its first item, Shift-JIS.
    if (modern && !settings.programDirectory.isEmpty()
        && ReadSettingValue(settings.programDirectory, kExportEncodingKey) == kExportUtf8)
        OUTCODE->setCurrentIndex(1);

    Command4 = new SSCommand(QStringLiteral("中 止"), this);
    setControlName(Command4, QStringLiteral("Command4"));
    Command4->setCancel(true);
    setGeometryTwips(Command4, 9480, 7200, 1500, 480);
    connect(Command4, &SSCommand::clicked, this, &QDialog::reject);

    // The exchange controls exist only with this setting. The exchange handlers that use Combo1
    // and Check3D1 are connected to buttons of the same frame, so they do not run without them.
    if (m_settings.VCARDICAL == 1)
        buildExchangeFrame();

    // Loading.
    setProgress(0, 0);
    // The current folder may be unreadable. openDirectory then returns false with nothing changed,
    // and the home folder is tried instead.
    if (!openDirectory(QDir::currentPath()))
        openDirectory(QDir::homePath());
    setCurrentLabel(1);
}

void CSV::showEvent(QShowEvent *e)
{
    // Over the window that opened it (the options dialog), kept on its screen.
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr) {
        QRect r(QPoint(), size());
        r.moveCenter(owner->frameGeometry().center());
        if (const QScreen *sc = owner->screen()) {
            const QRect area = sc->availableGeometry();
            // std::clamp needs its lower bound to be no greater than its upper one, which the
            // inner std::max ensures for a window larger than the screen. With an area from 0 to
            // 799 and a window 1000 wide, the upper bound would be -201; it becomes 0, and the
            // left edge stays visible.
            r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width())));
            r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height())));
        }
        move(r.topLeft());
    }
    QDialog::showEvent(e);
}

void CSV::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Makes dir the folder shown and fills the path box and both lists from it. The checks come before
// any change, so after a false return the former folder and its lists are still in place and the
// caller only has to report the failure.
bool CSV::openDirectory(const QString &dir)
{
    const QFileInfo info(dir);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return false;
    m_dir = QDir::cleanPath(info.absoluteFilePath());
    DirPath->setText(QDir::toNativeSeparators(m_dir));

    // The directory list as an open path: every folder from the root to
    // the one shown, then the folders inside it.
    Dir1->clear();
    QStringList chain;
    // Walks upwards and puts each parent in front, so the chain runs from the root down. For
    // /home/a it holds "/", "/home" and "/home/a". A failing cdUp ends the walk as the root does,
    // which keeps the loop from running on.
    for (QDir d(m_dir);;) {
        chain.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp())
            break;
    }
    int depth = 0;
    for (const QString &p : chain) {
        // The root has no file name of its own, so it is shown by its path. Each level is indented
        // by two more spaces: for /home/a the rows get 0, 2 and 4, and the subfolders below them
        // 6.
        const QString name = depth == 0 ? p : QFileInfo(p).fileName();
        auto *item
            = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(depth * 2, u' ') + name, Dir1);
        // The full path travels with the item, because the visible text is indented and holds just
        // one name. dirItemOpened reads the path from here.
        item->setData(Qt::UserRole, p);
        ++depth;
    }
    // Done before the subfolders are added, while the last row is still the open folder itself.
    Dir1->setCurrentRow(Dir1->count() - 1);
    const QStringList subdirs
        = QDir(m_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &s : subdirs) {
        auto *item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), QString(depth * 2, u' ') + s, Dir1);
        item->setData(Qt::UserRole, QDir(m_dir).filePath(s));
    }
    buildFilesList();
    return true;
}

void CSV::dirItemOpened(QListWidgetItem *item)
{
    // Copied out of the item first: a successful openDirectory clears Dir1, and that deletes the
    // item.
    const QString path = item->data(Qt::UserRole).toString();
    if (!openDirectory(path)) {
        MessageBox::show(this, QStringLiteral("フォルダを開けません。\n") + path, QStringLiteral("住所データ変換"),
                         MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
    }
}

// Accepts a folder, which is opened, or a file, whose folder is opened and which is then read at
// once. A leading "~/" stands for the home folder, so "~/a.csv" becomes a.csv in that folder.
// Whatever is neither, or cannot be opened, ends in the message.
void CSV::pathTyped()
{
    const QString typed = QDir::fromNativeSeparators(DirPath->text().trimmed());
    const QString path = typed.startsWith(u"~/") ? QDir::home().filePath(typed.mid(2)) : typed;
    const QFileInfo info(path);
    if (info.isDir() && openDirectory(path))
        return;
    // The folder has to be opened first, because chooseFile joins the bare file name to m_dir.
    if (info.isFile() && openDirectory(info.absolutePath())) {
        chooseFile(info.fileName());
        return;
    }
    MessageBox::show(this, QStringLiteral("ファイルを読み込めません。\n") + typed, QStringLiteral("住所データ変換"),
                     MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
}

void CSV::buildFilesList()
{
    File1->clear();
    const QList<QRegularExpression> patterns = patternsOf(filepatan->text());
    const QStringList files = QDir(m_dir).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString &f : files) {
        // An empty pattern box lists every file; otherwise one matching pattern is enough.
        bool match = patterns.isEmpty();
        for (const QRegularExpression &re : patterns) {
            if (re.match(f).hasMatch()) {
                match = true;
                break;
            }
        }
        if (match)
            File1->addItem(f);
    }
}

// Starts afresh with a new file: an encoding the user picked for the previous one no longer
// counts, and the loader settles it. The path is built from m_dir, so fileName must be a name
// within the folder shown.
void CSV::chooseFile(const QString &fileName)
{
    m_inputPath = QDir(m_dir).filePath(fileName);
    m_encodingChosen = false;
    readChosenFile(std::nullopt);
}

// Reads m_inputPath and offers its columns for mapping. The labels are emptied whether the reading
// succeeds or not, as their captions refer to the columns of the earlier reading. This also
// applies when just the encoding is changed, so the mapping then has to be made again.
void CSV::readChosenFile(std::optional<CsvEncoding> encoding)
{
    List1->clear();
    List1->addItem(QStringLiteral(" << 該当項目なし >>"));
    QString error;
    const bool modern = m_settings.CSVMODERN != 0;
    const std::optional<CsvText> text = loadCsvFile(m_inputPath, modern, &error, encoding);
    m_columns = 0;
    if (!text) {
        // With no path left, a later import stops early and showInputEncoding disables the
        // encoding box. m_columns is already 0 at this point.
        m_inputPath.clear();
        MessageBox::show(this, error, QStringLiteral("住所データ変換"), MessageBox::Icon::Warning, MessageBox::Ok,
                         MessageBox::Ok);
    } else {
        m_encoding = text->encoding;
        const QList<QByteArray> pieces = csvFirstLinePieces(text->bytes, modern);
        m_columns = int(pieces.size());
        const QStringList items = csvColumnItems(pieces);
        // The first returned item is left out, since row 0 of List1 is already taken by the "no
        // such item" entry added above.
        List1->addItems(items.mid(1));
    }
    showInputEncoding();
    for (int k = 1; k <= kCsvLabelCount; ++k)
        D[k]->setCaption(QString());
    setCurrentLabel(1);
}

// Brings the box in line with the encoding actually used for the reading. If that encoding is not
// among the items, the box keeps its selection.
void CSV::showInputEncoding()
{
    CSVCODE->setEnabled(!m_inputPath.isEmpty());
    const int index = CSVCODE->findData(int(m_encoding));
    if (index >= 0)
        CSVCODE->setCurrentIndex(index);
}

// Moves the highlight and the target of assignColumnItem together. label must lie between 1 and
// kCsvLabelCount, because m_current is used as an index into D without a further check.
void CSV::setCurrentLabel(int label)
{
    m_current = label;
    for (int k = 1; k <= kCsvLabelCount; ++k) {
        D[k]->setBackColor(k == label ? kCurrentBack : QColor(Qt::white));
        D[k]->setForeColor(k == label ? kCurrentFore : QColor(Qt::black));
    }
}

void CSV::assignColumnItem(int row)
{
    if (row < 0 || row >= List1->count())
        return;
    D[m_current]->setCaption(List1->item(row)->text());
    // Goes on to the next label, so a user can map a file by clicking its columns in turn. From
    // label 3 it moves to 4, and from the last one the remainder is 0, which leads back to label
    // 1.
    setCurrentLabel(m_current % kCsvLabelCount + 1);
}

// Overwrites the captions that held the mapping, so it may run only after runImport has taken the
// mapping out of them. The values count from 0 and the labels from 1.
void CSV::showEntry(const CsvEntry &entry)
{
    for (int k = 1; k <= kCsvLabelCount; ++k)
        D[k]->setCaption(fromCp932(entry.values[size_t(k - 1)]));
}

// Checks the column limit, collects the mapping, asks for confirmation and then imports in the
// chosen mode. Each early return comes before importAddressCsv, so up to that call the user can
// still back out with the address data not yet imported into.
void CSV::runImport()
{
    if (m_columns > kCsvMaxColumns) {
        MessageBox::show(this, QStringLiteral("入力ファイルの項目数は４０までです。"), QStringLiteral("注    意      "),
                         MessageBox::Icon::Warning, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    CsvMapping mapping{};
    // The captions are the sole record of the user's choices, so they are turned into column
    // numbers here, before the running display replaces them with entry values.
    for (int k = 1; k <= kCsvLabelCount; ++k)
        mapping[size_t(k - 1)] = csvCaptionColumn(D[k]->caption());
    const QString dataDir = DataDirectory(m_settings);
    const bool add = Option3D2->value();
    QString error;
    if (add) {
        // The backup comes before the question, so it is made even if the user then cancels. If it
        // fails, nothing is added. Replacing takes no backup at this point.
        if (!backupAddressFileForImport(dataDir, &error)) {
            MessageBox::show(this, importFailedText(error), QStringLiteral("ＣＳＶデータ追加"),
                             MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
            return;
        }
    }
    const MessageBox::Button answer
        = add ? MessageBox::show(this, QStringLiteral("既存の住所データに追加登録します。"),
                                 QStringLiteral("ＣＳＶデータ追加"), MessageBox::Icon::Warning,
                                 MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel)
              : MessageBox::show(this, QStringLiteral("既存の住所データを書き換えます。"),
                                 QStringLiteral("ＣＳＶデータ書き換え"), MessageBox::Icon::Warning,
                                 MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel);
    if (answer != MessageBox::Ok)
        return;
    // Label 1 must have been given an item; the "no such item" entry counts as one here, since its
    // caption is not empty.
    if (m_inputPath.isEmpty() || D[1]->caption().isEmpty())
        return;

    // The file is read again now: it may have changed since it was chosen.
    const bool modern = m_settings.CSVMODERN != 0;
    // An encoding picked by the user is passed on. Otherwise the loader gets none and settles it
    // again from the file as it is now.
    const std::optional<CsvText> text
        = loadCsvFile(m_inputPath, modern, &error, m_encodingChosen ? std::optional(m_encoding) : std::nullopt);
    if (!text) {
        MessageBox::show(this, error, QStringLiteral("住所データ変換"), MessageBox::Icon::Warning, MessageBox::Ok,
                         MessageBox::Ok);
        return;
    }
    // The running display: the entry being imported, shown a few times a
    // second, so that a long import moves on the screen without costing
    // more than the import itself.
    QElapsedTimer shown;
    shown.start();
    // The callback below handles pending events during the import. Disabling the window, together
    // with leaving out user input there, keeps a click from starting another import inside this
    // one.
    setEnabled(false);
    const CsvImportResult result = importAddressCsv(
        dataDir, *text, m_columns, mapping, add ? CsvImportMode::Add : CsvImportMode::Replace,
        [&](int, const CsvEntry &entry) {
            if (shown.elapsed() >= kRunningDisplayMs) {
                showEntry(entry);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                shown.restart();
            }
            return true;
        },
        modern, m_settings.ZIP7 == 1);
    // The running display skips entries that come within 40 ms of the last one shown, so the final
    // entry is set here explicitly. With no entries imported, there is nothing to show and the
    // captions are left alone.
    if (result.entries > 0) {
        for (int k = 1; k <= kCsvLabelCount; ++k)
            D[k]->setCaption(fromCp932(result.lastEntry[size_t(k - 1)]));
    }
    setEnabled(true);
    if (!result.ok) {
        MessageBox::show(this, importFailedText(result.error), QStringLiteral("変換終了"), MessageBox::Icon::Critical,
                         MessageBox::Ok, MessageBox::Ok);
        return;
    }
    QString done = QStringLiteral("終了しました。");
    if (result.birthdaysAsTyped > 0)
        done += QStringLiteral("\n日付として読めない誕生日 %1 件は、そのまま取り込みました。")
                    .arg(result.birthdaysAsTyped);
    if (!text->replaced.isEmpty())
        done += QStringLiteral("\n次の文字は保存できないため「?」に置き換えました：%1（%2 文字）")
                    .arg(unencodableList(text->replaced))
                    .arg(text->replaced.count);
    MessageBox::information(this, done, QStringLiteral("変換終了"));
}

int CSV::progressWidth() const
{
    return Label17->width();
}

// Sets the red bar to its share of the inner width, which is the panel less 2 pixels on each side.
// With a panel 304 wide, 50 of 200 gives 300 * 50 / 200 = 75. The product is formed in 64 bits, so
// large counts do not overflow. The bar is never narrower than 1 pixel, and a total of 0 resets it
// without a division.
void CSV::setProgress(int done, int total)
{
    const int full = Panel3D7->width() - 4;
    const int w = total > 0 ? std::max(1, int(qint64(full) * done / total)) : 1;
    Label17->setGeometry(2, 2, w, Panel3D7->height() - 4);
}

// Asks first, then writes the export while the bar follows it. Without the modern setting the
// encoding box is hidden and its value ignored: the output is then Cp932.
void CSV::runExport()
{
    if (MessageBox::show(this, QStringLiteral("住所データをデータディレクトリの\nKVADR.CSVに出力します。"),
                         QStringLiteral("ファイル出力"), MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel,
                         MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    const bool modern = m_settings.CSVMODERN != 0;
    const CsvEncoding encoding = modern ? CsvEncoding(OUTCODE->currentData().toInt()) : CsvEncoding::Cp932;
    if (modern && !m_settings.programDirectory.isEmpty()) {
        // Remembered for the next export; a file that cannot take it
        // costs only the choice.
        const QString value = encoding == CsvEncoding::Utf8 ? kExportUtf8 : kExportSjis;
        // The settings file is written only when the choice differs from what it holds.
        if (ReadSettingValue(m_settings.programDirectory, kExportEncodingKey) != value)
            WriteSettingValue(m_settings.programDirectory, kExportEncodingKey, value);
    }
    QElapsedTimer shown;
    shown.start();
    setEnabled(false);
    const CsvExportResult result = exportAddressCsv(
        DataDirectory(m_settings), modern,
        [&](int done, int total) {
            // The last step is shown regardless of the time passed, so the bar ends at full width
            // even when the whole export takes less than 40 ms. The repaint draws the bar at once
            // instead of waiting for a paint event.
            if (done == total || shown.elapsed() >= kRunningDisplayMs) {
                setProgress(done, total);
                Panel3D7->repaint();
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                shown.restart();
            }
        },
        encoding, m_settings.ZIP7 == 1);
    setEnabled(true);
    if (!result.ok) {
        MessageBox::show(this, QStringLiteral("KVADR.CSVを書き出せませんでした。\n") + result.error,
                         QStringLiteral("ＣＳＶファイル出力"), MessageBox::Icon::Critical, MessageBox::Ok,
                         MessageBox::Ok);
        setProgress(0, 0);
        return;
    }
    QString done = QStringLiteral("終了しました。");
    if (modern)
        done += QStringLiteral("\n%1\n文字コード: %2")
                    .arg(QDir::toNativeSeparators(result.path), exportEncodingText(encoding));
    MessageBox::information(this, done, QStringLiteral("ＣＳＶファイル出力"));
    // Reset after the message, so the bar stays full while the user reads it.
    setProgress(0, 0);
}

// --- vCard and iCalendar ----------------------------------------------------

namespace {

const QString kVCardTitle = QStringLiteral("vCard");
const QString kICalTitle = QStringLiteral("iCalendar");
const QLatin1StringView kVCardExportName{"KVADR.VCF"};
const QLatin1StringView kICalExportName{"KVYOTEI.ICS"};

// Import and export both take their group names and field titles from here, so the two directions
// work with the same settings.
VCardContext vcardContext(const Settings &s)
{
    VCardContext c;
    c.groupNames = s.GROUPNAME;
    c.fieldTitles = s.FIELDNAME;
    return c;
}

} // namespace

void CSV::buildExchangeFrame()
{
    // Below the import frame, beside the CSV export: the same room the
    // designed window leaves empty.
    Frame3D3 = new SSFrame(QStringLiteral("vCard / iCalendar"), this);
    setControlName(Frame3D3, QStringLiteral("Frame3D3"));
    setGeometryTwips(Frame3D3, 120, 6420, 4260, 1320);
    Command5 = new SSCommand(QStringLiteral("vCard 取り込み"), Frame3D3);
    setControlName(Command5, QStringLiteral("Command5"));
    setGeometryTwips(Command5, 120, 300, 1560, 420);
    connect(Command5, &SSCommand::clicked, this, &CSV::runVCardImport);
    Command6 = new SSCommand(QStringLiteral("vCard 書き出し"), Frame3D3);
    setControlName(Command6, QStringLiteral("Command6"));
    setGeometryTwips(Command6, 120, 780, 1560, 420);
    connect(Command6, &SSCommand::clicked, this, &CSV::runVCardExport);
    Command7 = new SSCommand(QStringLiteral("予定 取り込み"), Frame3D3);
    setControlName(Command7, QStringLiteral("Command7"));
    Command7->setToolTip(QStringLiteral("iCalendar (.ics) の予定を取り込みます"));
    setGeometryTwips(Command7, 1740, 300, 1560, 420);
    connect(Command7, &SSCommand::clicked, this, &CSV::runICalImport);
    Command8 = new SSCommand(QStringLiteral("予定 書き出し"), Frame3D3);
    setControlName(Command8, QStringLiteral("Command8"));
    Command8->setToolTip(QStringLiteral("予定を iCalendar (.ics) で書き出します"));
    setGeometryTwips(Command8, 1740, 780, 1560, 420);
    connect(Command8, &SSCommand::clicked, this, &CSV::runICalExport);
    Check3D1 = new SSCheck(QStringLiteral("3.0"), Frame3D3);
    setControlName(Check3D1, QStringLiteral("Check3D1"));
    Check3D1->setToolTip(QStringLiteral("古い携帯電話向けに vCard 3.0 で書き出します"));
    setGeometryTwips(Check3D1, 3360, 840, 840, 300);
    Combo1 = new QComboBox(Frame3D3);
    setControlName(Combo1, QStringLiteral("Combo1"));
    // runVCardImport goes by position: 0 leaves the charset open, 1 is UTF-8 and 2 is Shift-JIS.
    // Reordering these items means changing that code as well.
    Combo1->addItems({QStringLiteral("自動"), QStringLiteral("UTF-8"), QStringLiteral("シフトJIS")});
    Combo1->setToolTip(QStringLiteral("文字コードの書かれていない vCard の文字コード"));
    setGeometryTwips(Combo1, 3360, 330, 840, 360);
}

// Goes by the selection in File1, not by m_inputPath. A vCard or calendar file thus needs only a
// single click and does not have to be opened through chooseFile, which would read it as CSV.
// Empty when nothing is selected.
QString CSV::chosenFile() const
{
    const QListWidgetItem *item = File1->currentItem();
    return item ? QDir(m_dir).filePath(item->text()) : QString();
}

void CSV::runVCardImport()
{
    const QString path = chosenFile();
    if (path.isEmpty()) {
        MessageBox::show(this, QStringLiteral("取り込む vCard ファイルを右のファイル一覧で選んでください。"),
                         kVCardTitle, MessageBox::Icon::Information, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    // Stays unset for the automatic choice, which leaves the charset to the importer.
    std::optional<VCardCharset> charset;
    if (Combo1->currentIndex() == 1)
        charset = VCardCharset::Utf8;
    else if (Combo1->currentIndex() == 2)
        charset = VCardCharset::ShiftJis;
    if (MessageBox::show(this, QStringLiteral("vCard ファイルの住所を既存の住所データに追加登録します。\n") + path,
                         kVCardTitle, MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel,
                         MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    VCardImportSummary summary;
    QString error;
    // Disabled just for the import itself and enabled again before either message, so the failure
    // path does not leave a dead window behind.
    setEnabled(false);
    const bool ok
        = ImportVCardFile(DataDirectory(m_settings), path, vcardContext(m_settings), charset, &summary, &error);
    setEnabled(true);
    if (!ok) {
        MessageBox::show(this, importFailedText(error), kVCardTitle, MessageBox::Icon::Critical, MessageBox::Ok,
                         MessageBox::Ok);
        return;
    }
    MessageBox::information(this, summary.message(), kVCardTitle);
}

void CSV::runVCardExport()
{
    const QString data = DataDirectory(m_settings);
    if (MessageBox::show(
            this,
            QStringLiteral("住所データをデータディレクトリの\n") + kVCardExportName + QStringLiteral("に出力します。"),
            kVCardTitle, MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    int n = 0;
    QString error;
    // The check box is read when the export starts; unchecked means version 4.0.
    const VCardVersion version = Check3D1->isChecked() ? VCardVersion::V30 : VCardVersion::V40;
    if (!ExportVCardFile(data, resolveFileName(data, kVCardExportName), vcardContext(m_settings), version, &n,
                         &error)) {
        MessageBox::show(this, error, kVCardTitle, MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    MessageBox::information(this, QString::number(n) + QStringLiteral(" 件を書き出しました。"), kVCardTitle);
}

void CSV::runICalImport()
{
    const QString path = chosenFile();
    if (path.isEmpty()) {
        MessageBox::show(this, QStringLiteral("取り込む iCalendar ファイルを右のファイル一覧で選んでください。"),
                         kICalTitle, MessageBox::Icon::Information, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    // Fixed before the question, because its first and last day appear in the text. The same
    // window goes to the import, so repeating events are taken for exactly the range the user
    // agreed to.
    const ICalWindow window = ICalWindow::around(Clock::today());
    if (MessageBox::show(this,
                         QStringLiteral("iCalendar ファイルの予定を、その日の予定に書き足します。\n") + path
                             + QStringLiteral("\n（繰り返しの予定は %1 から %2 まで）")
                                   .arg(window.first.toString(QStringLiteral("yyyy/MM/dd")),
                                        window.last.toString(QStringLiteral("yyyy/MM/dd"))),
                         kICalTitle, MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    ICalImportSummary summary;
    QString error;
    setEnabled(false);
    Exchange *exchange = LoadExchange(&error);
    // The exchange may fail to load and is then null. The test in front keeps it from being
    // called, and both kinds of failure end in the one message below, with the text in error.
    const bool ok = exchange && exchange->importICalFile(DataDirectory(m_settings), path, window, &summary, &error);
    setEnabled(true);
    if (!ok) {
        MessageBox::show(this, QStringLiteral("取り込みに失敗しました。予定は変わっていません。\n") + error, kICalTitle,
                         MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    MessageBox::information(this, summary.message(), kICalTitle);
}

void CSV::runICalExport()
{
    const QString data = DataDirectory(m_settings);
    if (MessageBox::show(
            this, QStringLiteral("予定をデータディレクトリの\n") + kICalExportName + QStringLiteral("に出力します。"),
            kICalTitle, MessageBox::Icon::Warning, MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    ICalExportOptions options;
    // Hands the program's alarm setting to the exporter as the lead time of the alarms.
    options.alarmLeadMinutes = m_settings.ALARM;
    int days = 0;
    QString error;
    Exchange *exchange = LoadExchange(&error);
    // A failed load and a failed export share one error box. The days counter is filled by the
    // export and used only after it has succeeded.
    if (!exchange
        || !exchange->exportICalFile(data, resolveFileName(data, kICalExportName), options, {}, {}, &days, &error)) {
        MessageBox::show(this, error, kICalTitle, MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
        return;
    }
    MessageBox::information(this, QString::number(days) + QStringLiteral(" 日分の予定を書き出しました。"), kICalTitle);
}

} // namespace kv
