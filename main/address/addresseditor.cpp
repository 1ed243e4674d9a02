/*
 * Edits one address entry: shows a record in boxes, keeps track of changes and writes them to the
 * address store. Opening or starting an entry fills the boxes, sets the mode ("REP" overwrites the
 * opened record, "ADD" appends one) and takes a baseline; before the entry is replaced or the
 * panel closed, the boxes are compared with that baseline and the user may save. The record's
 * number and its bytes as opened are kept together, because numbers shift when the file is
 * renumbered. Keys typed in the name box also build the reading, and the zip and address boxes
 * look each other up in the postal code table.
 */
#include "main/address/addresseditor.h"

#include "common/addresslist.h"
#include "common/addressrecord.h"
#include "common/addressstore.h"
#include "common/birthdaycheck.h"
#include "common/recordjournal.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "main/address/addresslistbox.h"
#include "main/address/addresspanel.h"
#include "main/address/fieldbox.h"
#include "main/shell/frmmain.h"
#include "platform/pictures.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/inputmethod.h"
#include "platform/messagebox.h"
#include "platform/twips.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <cstdlib>

namespace kv {

namespace {

const QColor kAddModeName(255, 255, 128); // &H80FFFF, light yellow
const QColor kTelChosen(255, 255, 0);
const QColor kGroupIn(255, 0, 0);
const QColor kGroupOut(255, 255, 255);

// In twips, indexed by k in buildControls: there must be at least kAddressGroupCount entries here,
// and at least kAddressUserFieldCount in kUserFieldTops.
constexpr int kGroupButtonLefts[6] = {45, 915, 1785, 2655, 3540, 4410};
constexpr int kUserFieldTops[5] = {150, 495, 840, 1185, 1530};

// Field positions inside the main page, in twips.
constexpr int kFieldLeft = 1125;
constexpr int kZipWidth = 810;
constexpr int kSevenDigitZipWidth = 1080;
// Gives the main page its right edge: 1125 + 3945 = 5070. The second box of a shared row ends
// there too, for example BDAY with 3810 + 1260, so a change here means changing those widths as
// well.
constexpr int kFullWidth = 3945;
constexpr int kFieldHeight = 300;
constexpr int kLabelLeft = 45;
constexpr int kLabelWidth = 1035;

const QString kIncompleteMessage = QStringLiteral("名前（ﾌﾘｶﾞﾅ）または、グループがありません。");
const QString kUnsavedEntryMessage = QStringLiteral("入力した住所はまだ保存されていません。保存しますか？");
const QString kInvalidBirthdayMessage = QStringLiteral("誕生日が不正です。");
const QString kMessageTitle = QStringLiteral("KIVORA");
const QString kSaveFailedMessage
    = QStringLiteral("住所を保存できませんでした。入力した内容はそのまま残っています。\r\n"
                     "ディスクの空きや書き込みの権限を確かめてから、もう一度保存してください。\r\n\r\n");

// nameReleased drops these keys before the converter sees them. Otherwise the Shift let go after a
// capital letter would reach feedKey as 0, like any key that is neither a letter nor the minus.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

// The key a release stands for, for the converter: the letter keys and
// the minus key of the main keyboard; 0 for every other key.
int converterKey(const QKeyEvent *e)
{
    const int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;
    // The keypad's minus has the same key code; only the modifier tells the two apart.
    if (key == Qt::Key_Minus)
        return (e->modifiers() & Qt::KeypadModifier) ? 0 : key;
    if (key == 0 || key == Qt::Key_unknown) {
        // Some input methods hand back a release with its text only.
        const QString t = e->text();
        if (t.size() == 1) {
            const char16_t u = t[0].unicode();
            // Qt's letter codes are those of the capitals, so both cases give one key: for "k" the
            // difference is 10, and Qt::Key_A + 10 is Qt::Key_K.
            if (u >= 'a' && u <= 'z')
                return Qt::Key_A + (u - 'a');
            if (u >= 'A' && u <= 'Z')
                return Qt::Key_A + (u - 'A');
            if (u == '-')
                return Qt::Key_Minus;
        }
    }
    return 0;
}

// The mark of the postal-code look-ups: a red 〒.
QIcon postalMark()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = DesignFont(QStringLiteral("ＭＳ ゴシック"), 9, true);
    // A pixel size overrides the size asked of DesignFont: the mark takes 28 of the pixmap's 32
    // pixels whatever the screen's resolution.
    f.setPixelSize(28);
    p.setFont(f);
    p.setPen(QColor(200, 0, 0));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("〒"));
    return QIcon(pm);
}

const QString kNoCodeMessage = QStringLiteral("〒に7けたの郵便番号を入れてから、住所-1でF4キーを押してください。");
const QString kNoAddressMessage = QStringLiteral("住所-1に住所を入れてから、〒でF4キーを押してください。");

} // namespace

// buildControls has to come first, since the two calls after it use the boxes it makes.
// showFieldPage already reads FIELDOPTION, so main must have its settings by now. Captions, group
// names and the zip boxes' limits wait for PrepareFromSettings.
AddressEditor::AddressEditor(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("Paneladrsedit"));
    setGeometryTwips(this, 3705, 0, 5325, 5385);
    buildControls();
    setInitialImeModes();
    showFieldPage();
}

// An empty name leaves the control unnamed. The panel is returned so that the caller can change
// the left alignment set here, as the FAX labels do.
SSPanel *AddressEditor::addLabel(QWidget *page, const QString &name, const QString &caption, int left, int top,
                                 int width)
{
    auto *l = new SSPanel(caption, page);
    if (!name.isEmpty())
        setControlName(l, name);
    l->setOuterBevel(Bevel::None);
    l->setTransparent(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setGeometryTwips(l, left, top, width, kFieldHeight);
    return l;
}

// The event filter installed here is what gives a box its Enter and arrow steps, F4 in the postal
// boxes and, in ADDNAME, the reading. A one-line box made without this method would have none of
// them.
FieldBox *AddressEditor::addField(QWidget *page, const QString &name, int left, int top, int width, int byteLimit)
{
    auto *f = new FieldBox(page);
    setControlName(f, name);
    setGeometryTwips(f, left, top, width, kFieldHeight);
    f->setByteLimit(byteLimit);
    f->installEventFilter(this);
    return f;
}

void AddressEditor::buildControls()
{
    for (int k = 0; k < kAddressGroupCount; ++k) {
        auto *b = new SSCommand(this);
        GROUPBTN[std::size_t(k)] = b;
        setControlName(b, arrayName(QStringLiteral("GROUPBTN"), k));
        setGeometryTwips(b, kGroupButtonLefts[k], 30, 870, 270);
        // Tab reaches them; a click leaves the focus in the box typed in.
        b->setFocusPolicy(Qt::TabFocus);
        b->setForeColor(kGroupOut);
        connect(b, &QAbstractButton::clicked, this, [this, k] { toggleGroup(k); });
    }

    NameLabel = new SSPanel(QStringLiteral("名前"), this);
    setControlName(NameLabel, QStringLiteral("Panel3D2"));
    setGeometryTwips(NameLabel, 150, 495, 1035, 270);
    ADDNAME = addField(this, QStringLiteral("ADDNAME"), 1230, 480, kFullWidth, 40);
    connect(ADDNAME, &FieldBox::userEdited, this, &AddressEditor::nameEdited);

    // The main page: one field a row.
    MainPage = new SSPanel(this);
    setControlName(MainPage, QStringLiteral("Panel3D3"));
    setGeometryTwips(MainPage, 105, 810, 5130, 4035);
    QWidget *p = MainPage;
    KanaLabel = new SSPanel(QStringLiteral("ﾌﾘｶﾞﾅ"), p);
    setControlName(KanaLabel, QStringLiteral("Panel3D4"));
    setGeometryTwips(KanaLabel, kLabelLeft, 90, kLabelWidth, 270);
    TXTKANA = addField(p, QStringLiteral("TXTKANA"), kFieldLeft, 90, kFullWidth, 40);

    addLabel(p, QString(), QStringLiteral("〒"), kLabelLeft, 450, kLabelWidth);
    zip = addField(p, QStringLiteral("zip"), kFieldLeft, 450, kZipWidth, 6);
    // The code is put into its display form only when the editing ends, so the text does not
    // change under the user's typing. eventFilter takes Enter before the box sees it, but the
    // focus it moves away ends the editing just the same.
    connect(zip, &QLineEdit::editingFinished, this, [this] { showPostalCode(zip); });
    auto *bdayLabel = addLabel(p, QString(), QStringLiteral("誕生日(Y/M/D)"), 1980, 450, 1785);
    bdayLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BDAY = addField(p, QStringLiteral("BDAY"), 3810, 450, 1260, 0);

    addLabel(p, QString(), QStringLiteral("住所-1"), kLabelLeft, 780, kLabelWidth);
    ADRS1 = addField(p, QStringLiteral("ADRS1"), kFieldLeft, 780, kFullWidth, 40);
    addLabel(p, QString(), QStringLiteral("住所-2"), kLabelLeft, 1125, kLabelWidth);
    ADRS2 = addField(p, QStringLiteral("ADRS2"), kFieldLeft, 1125, kFullWidth, 40);

    TELHOME = addLabel(p, QStringLiteral("TELHOME"), QStringLiteral("電 話"), kLabelLeft, 1470, kLabelWidth);
    addtel = addField(p, QStringLiteral("addtel"), kFieldLeft, 1470, 1710, 17);
    auto *faxLabel = addLabel(p, QString(), QStringLiteral("FAX"), 2880, 1470, 480);
    faxLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ADDFAX = addField(p, QStringLiteral("ADDFAX"), 3405, 1470, 1665, 17);

    TELHANDY = addLabel(p, QStringLiteral("TELHANDY"), QStringLiteral("携帯電話"), kLabelLeft, 1815, kLabelWidth);
    TEL2 = addField(p, QStringLiteral("TEL2"), kFieldLeft, 1815, kFullWidth, 17);

    addLabel(p, QString(), QStringLiteral("勤務先"), kLabelLeft, 2280, kLabelWidth);
    office = addField(p, QStringLiteral("office"), kFieldLeft, 2280, kFullWidth, 40);
    addLabel(p, QString(), QStringLiteral("〒"), kLabelLeft, 2625, kLabelWidth);
    officezip = addField(p, QStringLiteral("officezip"), kFieldLeft, 2625, kZipWidth, 6);
    connect(officezip, &QLineEdit::editingFinished, this, [this] { showPostalCode(officezip); });
    auto *deptLabel = addLabel(p, QString(), QStringLiteral("所属"), 1980, 2625, 765);
    deptLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SYOZOKU = addField(p, QStringLiteral("SYOZOKU"), 2790, 2625, 2280, 30);
    addLabel(p, QString(), QStringLiteral("住所-1"), kLabelLeft, 2970, kLabelWidth);
    officeadrs1 = addField(p, QStringLiteral("officeadrs1"), kFieldLeft, 2970, kFullWidth, 40);
    addLabel(p, QString(), QStringLiteral("住所-2"), kLabelLeft, 3315, kLabelWidth);
    officeadrs2 = addField(p, QStringLiteral("officeadrs2"), kFieldLeft, 3315, kFullWidth, 40);
    TELOFFICE = addLabel(p, QStringLiteral("TELOFFICE"), QStringLiteral("電 話"), kLabelLeft, 3660, kLabelWidth);
    officetel = addField(p, QStringLiteral("officetel"), kFieldLeft, 3660, 1680, 17);
    auto *ofaxLabel = addLabel(p, QString(), QStringLiteral("FAX"), 2850, 3660, 555);
    ofaxLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    officefax = addField(p, QStringLiteral("officefax"), 3450, 3660, 1620, 17);
    for (FieldBox *f : {addtel, ADDFAX, TEL2, officetel, officefax})
        f->setPhoneNumberBox(true);

    // The user-field page, over the main page when shown.
    PANELEDIT = new SSPanel(this);
    setControlName(PANELEDIT, QStringLiteral("PANELEDIT"));
    setGeometryTwips(PANELEDIT, 75, 825, 5175, 4035);
    // Control names count from 1 and the arrays from 0, so koumokutxt[0] belongs to user field 1
    // of the record; fillFields and entryFromFields add the same 1.
    for (int i = 0; i < kAddressUserFieldCount; ++i) {
        KOUMOKU[std::size_t(i)] = addLabel(PANELEDIT, arrayName(QStringLiteral("KOUMOKU"), i + 1), QString(),
                                           kLabelLeft, kUserFieldTops[i], 1080);
        FieldBox *f = addField(PANELEDIT, arrayName(QStringLiteral("koumokutxt"), i + 1), 1155, kUserFieldTops[i],
                               kFullWidth, 40);
        setGeometryTwips(f, 1155, kUserFieldTops[i], kFullWidth, 285);
        koumokutxt[std::size_t(i)] = f;
    }
    addLabel(PANELEDIT, QString(), QStringLiteral("MEMO"), kLabelLeft, 1875, 1080);
    // Made without addField and so without the event filter: Enter and the arrow keys keep their
    // editing use in a text of several lines.
    ADDMEMO = new MemoBox(PANELEDIT);
    setControlName(ADDMEMO, QStringLiteral("ADDMEMO"));
    setGeometryTwips(ADDMEMO, 1155, 1875, kFullWidth, 1995);
    ADDMEMO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ADDMEMO->setByteLimit(175);

    const QFont small = DesignFont(QStringLiteral("MS Sans Serif"), 8, true);
    CHGBTN = new SSCommand(QStringLiteral("MODE"), this);
    setControlName(CHGBTN, QStringLiteral("CHGBTN"));
    setGeometryTwips(CHGBTN, 2160, 5010, 1005, 300);
    CHGBTN->setFont(small);
    connect(CHGBTN, &QAbstractButton::clicked, this, &AddressEditor::SwitchFieldPage);
    ADRSCLEAR = new SSCommand(QStringLiteral("CLEAR"), this);
    setControlName(ADRSCLEAR, QStringLiteral("ADRSCLEAR"));
    setGeometryTwips(ADRSCLEAR, 3180, 5010, 1005, 300);
    ADRSCLEAR->setFont(small);
    connect(ADRSCLEAR, &QAbstractButton::clicked, this, &AddressEditor::ClearEditor);
    adrsSAVE = new SSCommand(QStringLiteral("SAVE"), this);
    setControlName(adrsSAVE, QStringLiteral("adrsSAVE"));
    setGeometryTwips(adrsSAVE, 4200, 5010, 1005, 300);
    adrsSAVE->setFont(small);
    connect(adrsSAVE, &QAbstractButton::clicked, this, [this] { SaveEntry(); });

    auto *close = new ClosePicture(this, QStringLiteral("Image6"));
    setGeometryTwips(close, 135, 4875, 480, 480);
    // On Cancel, or when the save asked for does not succeed, ConfirmLeave returns false and the
    // panel stays open with the text in it.
    connect(close, &ClosePicture::clicked, this, [this] {
        if (ConfirmLeave())
            m_main->CloseSidePanel(this, FRMMAIN::CloseKind::AddressEditor);
    });
    // Last, because the rows take the pointers of the zip and address boxes made above.
    setUpPostalLookup();
}

// Row 0 pairs the home zip with ADRS1, row 1 the office zip with officeadrs1. Each pair gets two
// marks: offer, in the address box, puts in the address of the code; lookup, in the zip box, finds
// the code of the address. The row number is captured by value, so the slots reach their pair long
// after the loop has ended.
void AddressEditor::setUpPostalLookup()
{
    const QIcon mark = postalMark();
    for (int row = 0; row < 2; ++row) {
        PostalRow &r = m_postal[std::size_t(row)];
        r.zip = row == 0 ? zip : officezip;
        r.address = row == 0 ? ADRS1 : officeadrs1;
        r.offer = r.address->addAction(mark, QLineEdit::TrailingPosition);
        r.offer->setObjectName(row == 0 ? QStringLiteral("ZIPOFFER") : QStringLiteral("OFFICEZIPOFFER"));
        r.offer->setVisible(false);
        connect(r.offer, &QAction::triggered, this, [this, row] { TakeOfferedAddress(row); });
        r.lookup = r.zip->addAction(mark, QLineEdit::TrailingPosition);
        r.lookup->setObjectName(row == 0 ? QStringLiteral("ZIPLOOKUP") : QStringLiteral("OFFICEZIPLOOKUP"));
        r.lookup->setToolTip(QStringLiteral("住所-1の住所から郵便番号を探します（F4）"));
        r.lookup->setVisible(false);
        connect(r.lookup, &QAction::triggered, this, [this, row] { LookUpCodeOfAddress(row); });
        connect(r.zip, &FieldBox::userEdited, this, [this, row] { FillAddressFromCode(row); });
        // The marks hang on textChanged, which a QLineEdit sends for text set by the program too,
        // so they are also brought up to date when an entry is opened or cleared.
        connect(r.zip, &QLineEdit::textChanged, this, [this, row] { updateCodeLookup(row); });
        connect(r.address, &QLineEdit::textChanged, this, [this, row] { updateAddressOffer(row); });
    }
}

// Both settings must be 1. A formatted code such as 100-0001 takes 8 bytes, and without ZIP7 the
// zip boxes hold 6, so putCode would cut what a look-up found.
bool AddressEditor::postalLookupEnabled() const
{
    return sevenDigitPostalCodes() && m_main->settings().ZIPLOOKUP == 1;
}

// The mark shows in an empty zip box only. F4 works in a filled one as well, since eventFilter
// asks postalLookupEnabled and not the mark.
void AddressEditor::updateCodeLookup(int row)
{
    PostalRow &r = m_postal[std::size_t(row)];
    r.lookup->setVisible(postalLookupEnabled() && r.zip->text().isEmpty());
}

// Works from the towns and the error stored by the row's last look-up and does not read the table,
// because it runs at each change of the address text. The mark ends up hidden, as a warning with
// the error in its tip, or as the offer.
void AddressEditor::updateAddressOffer(int row)
{
    PostalRow &r = m_postal[std::size_t(row)];
    if (!postalLookupEnabled()) {
        r.offer->setVisible(false);
        return;
    }
    if (!r.error.isEmpty()) {
        r.offer->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        r.offer->setToolTip(r.error);
        r.offer->setVisible(true);
        return;
    }
    // Nothing to offer once the box starts with the one address there is
    // (as far as the field's width holds it).
    const int limit = r.address->byteLimit();
    // Cut the way putAddress cuts, so an address too long for the box still counts as entered once
    // its first part stands there. A limit of 0 cuts nothing.
    const auto fitted
        = [&](const QString &address) { return limit > 0 ? truncateToCp932Bytes(address, limit) : address; };
    // Several towns stay on offer whatever the box holds; a single one is offered until the text
    // starts with its address.
    const bool shown
        = r.towns.size() > 1 || (r.towns.size() == 1 && !r.address->text().startsWith(fitted(r.towns.first().address)));
    if (shown) {
        // Set again each time, as the warning icon of an earlier error may still be on the action.
        r.offer->setIcon(postalMark());
        const QString code = formatPostalCode(r.towns.first().code);
        r.offer->setToolTip(r.towns.size() == 1
                                ? QStringLiteral("〒%1　%2（F4で住所-1に入れます）").arg(code, r.towns.first().label())
                                : QStringLiteral("〒%1の町域 %2か所から選べます（F4）").arg(code).arg(r.towns.size()));
    }
    r.offer->setVisible(shown);
}

// Forgets the last look-up of both rows. Without this an opened or cleared entry would still offer
// the towns found for the entry before it.
void AddressEditor::resetPostalOffers()
{
    for (int row = 0; row < 2; ++row) {
        m_postal[std::size_t(row)].towns.clear();
        m_postal[std::size_t(row)].error.clear();
        updateAddressOffer(row);
        updateCodeLookup(row);
    }
}

// Runs as the zip box is edited. The old result goes first, so a code that is no longer whole
// leaves no offer behind. A whole code fills the address box only when that is empty; over a text
// already there the user gets the mark and decides.
void AddressEditor::FillAddressFromCode(int row)
{
    PostalRow &r = m_postal[std::size_t(row)];
    r.towns.clear();
    r.error.clear();
    const std::optional<QString> code = sevenDigitPostalCode(r.zip->text());
    if (postalLookupEnabled() && code) {
        const PostalCodes table(postalDataPath());
        const PostalLookup found = table.townsOfCode(*code);
        r.error = found.error;
        r.towns = found.towns;
        // One town gives its full address. With several, or none, the text comes from
        // commonAddress, and an empty one fills nothing.
        const QString fill = r.towns.size() == 1 ? r.towns.first().address : table.commonAddress(r.towns);
        // Asked after both calls on the table, so an error left by either of them drops the towns
        // and only the error is shown.
        if (!table.errorString().isEmpty()) {
            r.error = table.errorString();
            r.towns.clear();
        } else if (r.address->text().isEmpty() && !fill.isEmpty()) {
            putAddress(row, fill);
        }
    }
    // Needed besides the call from textChanged: the towns or the error may have changed while the
    // address text has not.
    updateAddressOffer(row);
}

void AddressEditor::putAddress(int row, const QString &address)
{
    FieldBox *box = m_postal[std::size_t(row)].address;
    const QString text = box->text();
    QString result = address;
    if (!text.isEmpty()) {
        // The address the box starts with gives way; the house number and
        // what follows it stay. A text that starts with no known address
        // stays whole after the new one.
        const PostalCodes table(postalDataPath());
        const PostalLookup old = table.codesOfAddress(text);
        // With 東京都千代田区千代田1-1 in the box and a matchedLength of 10, kept is 1-1, which goes after
        // the new address. When the table gives an error the length counts as 0 and the whole text
        // is kept.
        const QString kept = text.sliced(old.ok() ? old.matchedLength : 0);
        result += kept;
        // Counted in CP932, where a kanji takes 2 bytes: a new address of 19 kanji is 38 bytes,
        // and 1-1 after it makes 41, over the limit of 40, so the box is left alone. With nothing
        // but blanks kept, the new address is cut to fit instead.
        if (!kept.trimmed().isEmpty() && cp932Length(result) > box->byteLimit()) {
            // The cut would take the end of what the user typed (a room
            // number) with it, unseen: the box stays as it is.
            postalMessage(QStringLiteral("住所-1に入りきらないので、住所を入れていません。\n") + result, false);
            return;
        }
    }
    // As if typed: cut to the field's width at a character boundary, and
    // one Ctrl+Z away from what stood there.
    result = truncateToCp932Bytes(result, box->byteLimit());
    // setText would clear a QLineEdit's undo history; inserting over the selection keeps it.
    box->selectAll();
    box->insert(result);
}

void AddressEditor::putCode(int row, const QString &code)
{
    FieldBox *box = m_postal[std::size_t(row)].zip;
    // Replaced by inserting, as in putAddress, so that a code typed before can be brought back
    // with undo.
    box->selectAll();
    box->insert(truncateToCp932Bytes(formatPostalCode(code), box->byteLimit()));
}

void AddressEditor::postalMessage(const QString &text, bool error)
{
    MessageBox::show(m_main, text, kMessageTitle, error ? MessageBox::Icon::Critical : MessageBox::Icon::Information,
                     MessageBox::Ok, MessageBox::Ok);
}

// Reached by the mark or by F4 in the address box. F4 works while the mark is hidden, so each case
// is tested again here: look-ups turned off, no whole code, a table error, no town, one town,
// several.
void AddressEditor::TakeOfferedAddress(int row)
{
    if (!postalLookupEnabled())
        return;
    PostalRow &r = m_postal[std::size_t(row)];
    const std::optional<QString> code = sevenDigitPostalCode(r.zip->text());
    if (!code) {
        postalMessage(kNoCodeMessage, false);
        return;
    }
    // The table is read again: what the mark showed may be older.
    const PostalCodes table(postalDataPath());
    const PostalLookup found = table.townsOfCode(*code);
    r.error = found.error;
    r.towns = found.towns;
    // Done before the messages and early returns, so the mark shows the fresh result in each case.
    updateAddressOffer(row);
    if (!found.ok()) {
        postalMessage(found.error, true);
        return;
    }
    if (found.towns.isEmpty()) {
        postalMessage(QStringLiteral("郵便番号 %1 は郵便番号データにありません。").arg(formatPostalCode(*code)), false);
        return;
    }
    if (found.towns.size() == 1) {
        putAddress(row, found.towns.first().address);
        return;
    }
    QStringList labels;
    for (const PostalTown &t : found.towns)
        labels.append(t.label());
    // The towns are copied into the lambda: this method has returned by the time the menu is
    // answered, and the row's own list may have been replaced or cleared since.
    offerChoice(r.address, labels, [this, row, towns = found.towns](int k) { putAddress(row, towns[k].address); });
}

// popup returns at once and chosen runs later from the event loop, so it must not refer to the
// caller's local variables. Its argument is the index in texts, which therefore needs the same
// order as the caller's towns.
void AddressEditor::offerChoice(QWidget *under, const QStringList &texts, const std::function<void(int)> &chosen)
{
    // A menu under the box, not a dialog: Esc or a click elsewhere leaves
    // everything as it is.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ZIPCHOICE"));
    // Each call makes a new menu; without this they would pile up as children of the editor until
    // it is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The editor is the connection's context object, so no choice is delivered once the editor is
    // gone.
    for (int k = 0; k < texts.size(); ++k)
        connect(menu->addAction(texts[k]), &QAction::triggered, this, [chosen, k] { chosen(k); });
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
}

// The way back from address to code, reached by the mark or by F4 in the zip box; a code already
// there is replaced. The result stays local, because the towns stored in m_postal belong to the
// look-up by code and feed the offer mark.
void AddressEditor::LookUpCodeOfAddress(int row)
{
    if (!postalLookupEnabled())
        return;
    PostalRow &r = m_postal[std::size_t(row)];
    const QString text = r.address->text();
    if (text.trimmed().isEmpty()) {
        postalMessage(kNoAddressMessage, false);
        return;
    }
    const PostalCodes table(postalDataPath());
    const PostalLookup found = table.codesOfAddress(text);
    if (!found.ok()) {
        postalMessage(found.error, true);
        return;
    }
    if (found.towns.isEmpty()) {
        postalMessage(QStringLiteral("「%1」の郵便番号は見つかりませんでした。").arg(text), false);
        return;
    }
    if (found.towns.size() == 1) {
        putCode(row, found.towns.first().code);
        return;
    }
    QStringList labels;
    for (const PostalTown &t : found.towns)
        labels.append(formatPostalCode(t.code) + QStringLiteral("　") + t.label());
    offerChoice(r.zip, labels, [this, row, towns = found.towns](int k) { putCode(row, towns[k].code); });
}

// The input-method mode of each box, as designed. On Linux: Disable turns
// the input method off in the box altogether (zip, birthday, numbers);
// Hiragana and On leave it to the user, who switches it on as usual;
// KatakanaHalf turns what is committed into half-width katakana (the
// reading); Off asks the input method for Latin input, which the Japanese
// engines do not enforce. See platform/inputmethod.h.
void AddressEditor::setInitialImeModes()
{
    SetImeMode(TXTKANA, ImeMode::KatakanaHalf);
    for (QWidget *w : {static_cast<QWidget *>(zip), static_cast<QWidget *>(BDAY), static_cast<QWidget *>(ADDFAX),
                       static_cast<QWidget *>(TEL2), static_cast<QWidget *>(officezip),
                       static_cast<QWidget *>(officetel), static_cast<QWidget *>(officefax)})
        SetImeMode(w, ImeMode::Disable);
    for (QWidget *w : {static_cast<QWidget *>(ADRS1), static_cast<QWidget *>(ADRS2), static_cast<QWidget *>(office),
                       static_cast<QWidget *>(officeadrs1), static_cast<QWidget *>(officeadrs2)})
        SetImeMode(w, ImeMode::Hiragana);
    SetImeMode(ADDMEMO, ImeMode::On);
}

// Applies everything that depends on the settings, and has to run again after they change, as
// nothing here watches them. It does not refill the boxes from the record.
void AddressEditor::PrepareFromSettings()
{
    const Settings &s = m_main->settings();
    for (int i = 0; i < kAddressUserFieldCount; ++i) {
        SetImeMode(koumokutxt[std::size_t(i)],
                   s.IME[std::size_t(i)] == QLatin1String("ON") ? ImeMode::On : ImeMode::Off);
        KOUMOKU[std::size_t(i)]->setCaption(s.FIELDNAME[std::size_t(i)]);
    }
    for (int k = 0; k < kAddressGroupCount; ++k)
        GROUPBTN[std::size_t(k)]->setCaption(s.GROUPNAME[std::size_t(k)]);
    setGroupButtonColours();
    ColourTelLabels(s.TEL);
    // Seven-digit codes in any form they are typed in (the longest,
    // "〒１００－０００１", takes 18 bytes); the box is widened to show
    // "100-0001" whole.
    const bool seven = sevenDigitPostalCodes();
    for (FieldBox *f : {zip, officezip}) {
        f->setByteLimit(seven ? 18 : 6);
        setWidthTwips(f, seven ? kSevenDigitZipWidth : kZipWidth);
        // At the wider size the box ends at 1125 + 1080 = 2205, past the left edge of the label
        // beside it at 1980. Raised, it lies above the label, which would otherwise cover its end.
        f->raise();
    }
    // The settings behind postalLookupEnabled may have changed, which can show or hide all four
    // marks without any text changing.
    for (int row = 0; row < 2; ++row) {
        updateAddressOffer(row);
        updateCodeLookup(row);
    }
}

bool AddressEditor::sevenDigitPostalCodes() const
{
    return m_main->settings().ZIP7 == 1;
}

// Only a text that reads as a whole code is rewritten, as 〒１００－０００１ to 100-0001. An incomplete or
// foreign one stays as typed.
void AddressEditor::showPostalCode(FieldBox *box)
{
    if (!sevenDigitPostalCodes())
        return;
    if (const std::optional<QString> code = sevenDigitPostalCode(box->text()))
        box->setText(formatPostalCode(*code));
}

void AddressEditor::ColourTelLabels(const QString &tel)
{
    SSPanel *chosen = nullptr;
    if (tel == QLatin1String("HOME"))
        chosen = TELHOME;
    else if (tel == QLatin1String("OFFICE"))
        chosen = TELOFFICE;
    else if (tel == QLatin1String("HANDY"))
        chosen = TELHANDY;
    // An unknown value changes no label, so the colours of the last known choice stay.
    if (!chosen)
        return;
    for (SSPanel *l : {TELHOME, TELOFFICE, TELHANDY})
        l->setForeColor(l == chosen ? kTelChosen : QColor(Qt::black));
}

// FIELDOPTION 0 shows the user-field page and any other value the main page. SwitchFieldPage
// writes -1 for the main page, and turns any non-zero value back into 0.
bool AddressEditor::userFieldPageShown() const
{
    return m_main->settings().FIELDOPTION == 0;
}

void AddressEditor::showFieldPage()
{
    const bool userPage = userFieldPageShown();
    // The user-field page covers the main page; the main page is hidden
    // under it so that the focus cannot wander into covered fields.
    MainPage->setVisible(!userPage);
    PANELEDIT->setVisible(userPage);
    PANELEDIT->raise();
}

void AddressEditor::showEditor()
{
    m_main->HideSidePanelsExcept(this);
    m_main->SetAddressEditorWidth();
    show();
    raise();
}

// The mode is more than a colour: SaveEntry chooses by it between overwriting and appending,
// RecordsDeleted acts in "REP" only, and entrySnapshot includes the groups in "REP" only.
void AddressEditor::setEditMode(const QString &mode)
{
    m_editMode = mode;
    QPalette pal = ADDNAME->palette();
    pal.setColor(QPalette::Base, mode == QLatin1String("ADD") ? kAddModeName : QColor(Qt::white));
    ADDNAME->setPalette(pal);
}

// Bit k of m_entryGroups belongs to button k, which is group k + 1. A value of 5 (binary 101)
// paints the first and third buttons red and the others white.
void AddressEditor::setGroupButtonColours()
{
    for (int k = 0; k < kAddressGroupCount; ++k)
        GROUPBTN[std::size_t(k)]->setForeColor((m_entryGroups & (1u << k)) ? kGroupIn : kGroupOut);
}

void AddressEditor::toggleGroup(int k)
{
    // Flips the one bit: 5 (binary 101) with k = 2 becomes 1 (binary 001).
    m_entryGroups ^= 1u << k;
    setGroupButtonColours();
}

// The one list of one-line boxes, used to clear them, reset their cursors, compare them and check
// their characters. A box missing here would lose its changes without a question. ADDMEMO has
// another type, so callers that need it handle it themselves.
QList<FieldBox *> AddressEditor::textFields() const
{
    QList<FieldBox *> fields = {ADDNAME, TXTKANA, zip,       BDAY,    ADRS1,       ADRS2,       addtel,    ADDFAX,
                                TEL2,    office,  officezip, SYOZOKU, officeadrs1, officeadrs2, officetel, officefax};
    for (FieldBox *f : koumokutxt)
        fields.append(f);
    return fields;
}

// Leaves m_entryGroups alone. SaveEntry relies on this to keep the groups for the next new entry;
// callers that want them gone set them to 0 first.
void AddressEditor::clearFields()
{
    for (FieldBox *f : textFields())
        f->clear();
    ADDMEMO->clear();
    resetPostalOffers();
}

void AddressEditor::fillFields(const AddressRecord &r)
{
    // A box that shows its text already is not touched: opening the entry
    // the editor shows (the list rebuilt under it) repaints nothing.
    ADDNAME->showText(r.name);
    TXTKANA->showText(r.kana);
    BDAY->showText(r.birthday);
    addtel->showText(r.tel);
    TEL2->showText(r.mobile);
    ADDFAX->showText(r.fax);
    // In seven-digit mode the codes are read through postalCode here and written through
    // setPostalCode in entryFromFields. Both methods must go by the same setting, or a code would
    // be stored in another form than it was shown in.
    const bool seven = sevenDigitPostalCodes();
    zip->showText(seven ? formatPostalCode(r.postalCode(PostalCodeField::home)) : r.zip);
    ADRS1->showText(r.address1);
    ADRS2->showText(r.address2);
    office->showText(r.office);
    officezip->showText(seven ? formatPostalCode(r.postalCode(PostalCodeField::office)) : r.officeZip);
    officetel->showText(r.officeTel);
    officefax->showText(r.officeFax);
    officeadrs1->showText(r.officeAddress1);
    officeadrs2->showText(r.officeAddress2);
    ADDMEMO->showRecordText(r.memo);
    for (int i = 0; i < kAddressUserFieldCount; ++i)
        koumokutxt[std::size_t(i)]->showText(r.userField(i + 1));
    SYOZOKU->showText(r.department);
    // Setting a text leaves the cursor at its end, which scrolls a long one; position 0 shows its
    // beginning.
    for (QLineEdit *f : textFields())
        f->setCursorPosition(0);
    // Comes after the boxes are filled, since the look-up mark depends on whether the zip box is
    // empty. An opened entry starts with no offer from its stored code.
    resetPostalOffers();
}

AddressRecord AddressEditor::entryFromFields() const
{
    AddressRecord r;
    r.name = ADDNAME->text();
    r.kana = TXTKANA->text();
    // A date left in the field without Enter is kept in the stored form
    // too, rather than cut to its first eight bytes; other texts are kept
    // as typed.
    r.birthday = CheckBirthday(BDAY->text()).value_or(BDAY->text());
    r.tel = addtel->text();
    r.mobile = TEL2->text();
    r.fax = ADDFAX->text();
    r.zip = zip->text();
    r.address1 = ADRS1->text();
    r.address2 = ADRS2->text();
    r.office = office->text();
    r.officeZip = officezip->text();
    r.officeTel = officetel->text();
    r.officeFax = officefax->text();
    r.officeAddress1 = officeadrs1->text();
    r.officeAddress2 = officeadrs2->text();
    r.memo = ADDMEMO->recordText();
    r.groups = groupsText(m_entryGroups);
    // Has to follow the plain assignments of zip and officeZip, which would otherwise overwrite
    // anything setPostalCode puts in those fields.
    if (sevenDigitPostalCodes()) {
        r.setPostalCode(PostalCodeField::home, zip->text());
        r.setPostalCode(PostalCodeField::office, officezip->text());
    }
    // userField returns a reference into the record, so the assignment stores the text; its index
    // counts from 1.
    for (int i = 0; i < kAddressUserFieldCount; ++i)
        r.userField(i + 1) = koumokutxt[std::size_t(i)]->text();
    r.department = SYOZOKU->text();
    return r;
}

// Worked out at each use of the store rather than kept, so a directory changed in the settings
// counts from the next read or write.
QString AddressEditor::dataDirectory() const
{
    const Settings &s = m_main->settings();
    return s.dataDirectory.isEmpty() ? DataDirectory(s) : s.dataDirectory;
}

// A line that carries no record number opens nothing, and the user is not asked about the entry in
// the editor.
void AddressEditor::OpenEntry(const QString &listLine, int listPosition)
{
    const std::optional<int> n = RecordNumberOfLine(listLine);
    if (!n)
        return;
    OpenRecord(*n, listPosition);
}

void AddressEditor::OpenRecord(int recordNumber, int listPosition)
{
    // Asked before the record is read: the answer may be a save, which changes the file, and the
    // record is then read as the file stands afterwards.
    if (!ConfirmLeave())
        return;
    showFieldPage();
    showEditor();
    ADDNAME->setFocus();
    const std::optional<QByteArray> bytes = AddressStore(dataDirectory()).ReadRecordBytes(recordNumber);
    if (!bytes)
        return; // a line of a list older than the file: nothing to show
    // From here on the members describe the new entry. The number and the bytes must be set as a
    // pair, because writeOverOpenedEntry overwrites a number only when these bytes still stand
    // there.
    m_savedListPosition = listPosition;
    m_currentRecord = recordNumber;
    m_openedBytes = *bytes;
    const AddressRecord r = AddressRecord::fromBytes(*bytes);
    fillFields(r);
    // The groups as the lists read them: from the field's bytes.
    m_entryGroups = 0;
    const QByteArrayView groups = addressFieldBytes(*bytes, AddressField::groups);
    for (int k = 1; k <= kAddressGroupCount; ++k) {
        // Groups count from 1 and bits from 0: a member of group 3 sets bit 2, which adds 4.
        if (isGroupMember(groups, k))
            m_entryGroups |= 1u << (k - 1);
    }
    setGroupButtonColours();
    // The converter carries state from key to key. What was typed for the last entry must not run
    // on into the reading of this one.
    m_converter.reset();
    setEditMode(QStringLiteral("REP"));
    // Must come after the boxes, the groups and the mode are set. Taken earlier, the baseline
    // would differ from the next snapshot and the untouched entry would count as changed.
    takeBaseline();
    ADDNAME->setFocus();
}

// Without Ctrl this starts an empty entry. With Ctrl held the boxes and groups stay as they are
// and become the start of a new entry, a copy of the one shown; no text is lost by that, so no
// question is asked.
void AddressEditor::NewEntry()
{
    if (!m_main->CtrlHeld() && !ConfirmLeave())
        return;
    setEditMode(QStringLiteral("ADD"));
    // No record stands behind the entry now. A copy must not keep the number and bytes of the
    // entry it came from.
    m_currentRecord = 0;
    m_openedBytes.clear();
    if (!m_main->CtrlHeld()) {
        m_entryGroups = 0;
        setGroupButtonColours();
        clearFields();
        m_converter.reset();
    }
    // What Ctrl+A keeps is the starting point, not typed text.
    takeBaseline();
    showEditor();
    ADDNAME->setFocus();
}

// Empties the boxes but keeps the mode and the opened record, so in "REP" mode a save after this
// still goes to that record. The user is not asked, and the new baseline makes the empty boxes
// count as unchanged.
void AddressEditor::ClearEditor()
{
    m_entryGroups = 0;
    setGroupButtonColours();
    clearFields();
    m_converter.reset();
    takeBaseline();
    ADDNAME->setFocus();
}

void AddressEditor::SwitchFieldPage()
{
    Settings &s = m_main->settings();
    s.FIELDOPTION = s.FIELDOPTION == 0 ? -1 : 0;
    showFieldPage();
    ADDNAME->setFocus();
}

// Writes the entry to wherever the opened record now stands: first its old number, then the place
// where its bytes are found, and at last the end of the file as a new record. The remembered
// number and bytes move on only after a write that worked, so a failed save can be tried again
// from the same state.
bool AddressEditor::writeOverOpenedEntry(const AddressStore &store, const QByteArray &bytes, QString *error)
{
    // Made from the bytes rather than passed in, so that the record written and the bytes
    // remembered for the next comparison have one source.
    const AddressRecord r = AddressRecord::fromBytes(bytes);
    // Held from the check to the write (the store's writers take it again,
    // which the same thread may): no other program renumbers the file in
    // between.
    const RecordFileLock lock(store.filePath());
    if (!lock) {
        if (error)
            *error = lock.errorString();
        return false;
    }
    // The record at the opened number must still be the entry that was
    // opened: the CSV import and deletions renumber the file.
    if (!m_openedBytes.isEmpty() && store.ReadRecordBytes(m_currentRecord) == m_openedBytes) {
        if (!store.ReplaceRecord(m_currentRecord, r, error))
            return false;
        m_openedBytes = bytes;
        return true;
    }
    // Find the opened entry again by its bytes, nearest to where it was.
    int found = 0;
    if (!m_openedBytes.isEmpty()) {
        const AddressSnapshot snap = store.ReadAll();
        // Numbers count from 1, so 0 can mean not found. Among equal records the nearest wins:
        // opened at 10 with copies at 7 and 12, found is first 7 (distance 3) and then 12
        // (distance 2). On a tie the lower number stays.
        for (int n = 1; n <= snap.count(); ++n) {
            if (snap.recordBytes(n) == QByteArrayView(m_openedBytes)
                && (found == 0 || std::abs(n - m_currentRecord) < std::abs(found - m_currentRecord)))
                found = n;
        }
    }
    if (found > 0) {
        if (!store.ReplaceRecord(found, r, error))
            return false;
        m_currentRecord = found;
    } else {
        // The entry is gone: keep what the user typed as a new entry rather
        // than writing it over another one.
        if (!store.AppendRecord(r, error))
            return false;
        // The lock is still held, so no other program can have added a record after this one and
        // the count is its number.
        m_currentRecord = store.RecordCount();
    }
    // The next save has to find the entry in the form just written, not in the one it was opened
    // in.
    m_openedBytes = bytes;
    return true;
}

// Returns true only when the entry is in the file, which ConfirmLeave passes on as leave to go.
// The checks come first, then the write, and only after its result is known are the boxes cleared
// or the list filled again.
bool AddressEditor::SaveEntry()
{
    const QString name = ADDNAME->text();
    const bool complete
        = m_entryGroups != 0 && !name.isEmpty() && !name.startsWith(QLatin1Char(' ')) && !TXTKANA->text().isEmpty();
    if (!complete) {
        ADDNAME->setFocus();
        MessageBox::show(m_main, kIncompleteMessage, kMessageTitle, MessageBox::Icon::Warning, MessageBox::Ok,
                         MessageBox::Ok);
        return false;
    }
    // Asked before the list is emptied or the file touched, so a refusal leaves both as they were.
    if (!confirmEncodableFields())
        return false;
    const AddressRecord r = entryFromFields();
    // entryFromFields may have turned the date into its stored form. The box takes that form too,
    // so that it agrees with the record and with the baseline taken below.
    if (r.birthday != BDAY->text())
        BDAY->setText(r.birthday);
    const QByteArray bytes = r.toBytes();
    auto *panel = m_main->panel<AddressPanel>(u"PANELADRS");
    // Emptied before the file changes and built again on each way out after the write, so the user
    // cannot pick a line whose number belongs to the file's earlier state.
    panel->ClearList();
    const AddressStore store(dataDirectory());
    const bool replace = m_editMode == QLatin1String("REP");
    QString error;
    const bool ok = replace ? writeOverOpenedEntry(store, bytes, &error) : store.AppendRecord(r, &error);
    ADDNAME->setFocus();
    if (ok) {
        // Taken before the signal goes out, so that a listener that leads to ConfirmLeave finds
        // nothing unsaved.
        takeBaseline();
        emit addressFileChanged();
    }
    if (!ok) {
        // The entry is not in the file: say so, and keep every field as
        // typed so that the user can save again once the cause is gone.
        panel->BuildAddressList();
        MessageBox::show(m_main, kSaveFailedMessage + error, kMessageTitle, MessageBox::Icon::Critical, MessageBox::Ok,
                         MessageBox::Ok);
        ADDNAME->setFocus();
        return false;
    }
    // An overwritten entry stays open for more changes. After an append the boxes are emptied and
    // the mode stays "ADD", so the next entry can be typed at once with the same groups.
    if (replace) {
        panel->BuildAddressList();
    } else {
        clearFields();
        m_converter.reset();
        takeBaseline();
        // Set before the list is built, so that the list is not limited to the index key chosen
        // earlier.
        m_main->setCurrentIndexKey(kIndexKeyAll);
        panel->BuildAddressList();
        ADDNAME->setFocus();
    }
    return ok;
}

// The texts are joined so that the user is asked once for the whole entry, with a line feed to
// keep one box's text apart from the next. The boxes are gone through singly only after a refusal,
// to find where to send the user.
bool AddressEditor::confirmEncodableFields()
{
    QList<QWidget *> boxes;
    QString all;
    for (FieldBox *f : textFields()) {
        boxes.append(f);
        all += f->text() + u'\n';
    }
    boxes.append(ADDMEMO);
    all += ADDMEMO->toPlainText();
    if (confirmUnencodable(m_main, all, kMessageTitle))
        return true;
    // Back to the first field that holds one, on whichever page it is.
    for (QWidget *box : boxes) {
        // The cast holds because the list has only the boxes of textFields and ADDMEMO, which is
        // tested first.
        const QString text = box == ADDMEMO ? ADDMEMO->toPlainText() : static_cast<FieldBox *>(box)->text();
        if (findUnencodable(text).isEmpty())
            continue;
        // isVisibleTo tells whether the box would show if the editor did, so it is false for a box
        // on the hidden page, which could not take the focus. The switch itself puts the focus in
        // ADDNAME, so it has to come before focusFirstUnencodable.
        if (!box->isVisibleTo(this))
            SwitchFieldPage();
        focusFirstUnencodable(box);
        break;
    }
    return false;
}

void AddressEditor::DeleteEntry()
{
    auto *panel = m_main->panel<AddressPanel>(u"PANELADRS");
    const int row = panel->SelectedLineIndex();
    if (row < 0)
        return;
    const QString line = panel->List1->line(row);
    const QString name = NamePartOfLine(line);
    const QString text = QStringLiteral("[ ") + name + QStringLiteral(" ] を削除します。") + QStringLiteral("\r\n")
                         + QStringLiteral("削除すると復活できなくなります。") + QStringLiteral("\r\n")
                         + QStringLiteral("よろしいですか？");
    // Cancel is the default button, so an Enter pressed by habit deletes nothing.
    if (MessageBox::show(m_main, text, QStringLiteral("削除"), MessageBox::Icon::Warning,
                         MessageBox::Ok | MessageBox::Cancel, MessageBox::Cancel)
        != MessageBox::Ok)
        return;
    const std::optional<int> n = RecordNumberOfLine(line);
    if (!n)
        return;
    const AddressStore store(dataDirectory());
    // The line must still name the record it carries: a list older than
    // the file is rebuilt instead of deleting whatever now has the number.
    const std::optional<AddressRecord> record = store.ReadRecord(*n);
    // Only the start of the name is compared, so a line that shows less than the whole name still
    // matches its record.
    const bool current = record && record->name.startsWith(name);
    panel->ClearList();
    QString error;
    // For an outdated line DeleteRecord is not called at all. The error message at the end is
    // skipped as well, and the user just sees the list brought up to date.
    const bool deleted = current && store.DeleteRecord(*n, &error);
    if (deleted) {
        // Comes before the signal and the new list: the number of the opened entry must follow the
        // renumbering before anything else works with it.
        RecordsDeleted({*n});
        emit addressFileChanged();
    }
    // Runs whether or not the deletion worked, because the list was emptied above.
    panel->ChooseIndexKey(m_main->CurrentIndexKey());
    if (current && !deleted)
        MessageBox::show(m_main,
                         QStringLiteral("[ ") + name + QStringLiteral(" ] を削除できませんでした。\r\n") + error,
                         QStringLiteral("削除"), MessageBox::Icon::Critical, MessageBox::Ok, MessageBox::Ok);
}

// Keeps the opened entry's number right after a deletion; the numbers given are those from before
// it. With record 10 open, 3, 7, 7 and 12 give below = 2, as the second 7 is skipped and 12 lies
// above, so the entry is now number 8.
void AddressEditor::RecordsDeleted(const QList<int> &recordNumbers)
{
    if (m_editMode != QLatin1String("REP") || m_currentRecord <= 0)
        return;
    int below = 0;
    bool own = false;
    QSet<int> seen;
    for (int n : recordNumbers) {
        if (seen.contains(n))
            continue;
        seen.insert(n);
        if (n < m_currentRecord)
            ++below;
        else if (n == m_currentRecord)
            own = true;
    }
    // The opened record itself is gone. Its text stays in the boxes as a new entry, so a save
    // appends it instead of overwriting the record that has moved up to its number.
    if (own) {
        m_currentRecord = 0;
        m_openedBytes.clear();
        m_savedListPosition = -1;
        setEditMode(QStringLiteral("ADD"));
        return;
    }
    m_currentRecord -= below;
}

// The order is fixed, since two snapshots are compared text by text. One taken in "REP" mode has
// one text more than one taken in "ADD", so the two never compare equal.
QStringList AddressEditor::entrySnapshot() const
{
    QStringList texts;
    for (const FieldBox *f : textFields())
        texts.append(f->text());
    texts.append(ADDMEMO->toPlainText());
    // A new entry is not "typed" by its groups alone: several entries of
    // one group are made in a row with the groups kept.
    if (m_editMode == QLatin1String("REP"))
        texts.append(groupsText(m_entryGroups));
    return texts;
}

bool AddressEditor::HasUnsavedEntry() const
{
    if (m_baseline.isEmpty()) {
        // Nothing opened yet: every field counts against empty fields.
        const QStringList now = entrySnapshot();
        for (const QString &t : now) {
            // In "REP" mode the last text is that of the groups; whatever groupsText gives for no
            // group counts as empty here.
            if (!t.isEmpty() && t != groupsText(0))
                return true;
        }
        return false;
    }
    return entrySnapshot() != m_baseline;
}

// True means that the caller may replace the entry or close the panel. A hidden editor does not
// ask.
bool AddressEditor::ConfirmLeave()
{
    if (!isVisible() || !HasUnsavedEntry())
        return true;
    const MessageBox::Button answer
        = MessageBox::show(m_main, kUnsavedEntryMessage, kMessageTitle, MessageBox::Icon::Warning,
                           MessageBox::Save | MessageBox::Discard | MessageBox::Cancel, MessageBox::Save);
    if (answer == MessageBox::Discard) {
        // The discarded text stays in the boxes until the caller replaces it; with the new
        // baseline the user is not asked about it a second time.
        takeBaseline();
        return true;
    }
    // A save that is incomplete, refused or failed gives false, so the caller stops and the typed
    // text is kept.
    if (answer == MessageBox::Save)
        return SaveEntry();
    ADDNAME->setFocus();
    return false;
}

void AddressEditor::CheckBirthdayField()
{
    const QString text = BDAY->text();
    // A birthday is optional: an empty box leads on to the zip box without a message.
    if (text.isEmpty()) {
        zip->setFocus();
        return;
    }
    const std::optional<QString> stored = CheckBirthday(text);
    if (!stored) {
        BDAY->clear();
        BDAY->setFocus();
        MessageBox::show(m_main, kInvalidBirthdayMessage, kMessageTitle, MessageBox::Icon::Warning, MessageBox::Ok,
                         MessageBox::Ok);
        return;
    }
    BDAY->setText(*stored);
    zip->setFocus();
}

// Adds at the end of the reading wherever the cursor stands, and cuts to the box's limit.
// Half-width katakana take one byte each in CP932, so 40 of them fit into the 40 bytes.
void AddressEditor::appendReading(const QString &kana)
{
    if (kana.isEmpty())
        return;
    TXTKANA->setText(truncateToCp932Bytes(QString(TXTKANA->text() + kana), TXTKANA->byteLimit()));
}

// Emptying the name empties the reading too. A half-width space at the end of the name is passed
// on here because converterKey gives 0 for the space key, so it does not reach the converter as a
// space.
void AddressEditor::nameEdited(const QString &text)
{
    if (text.isEmpty())
        TXTKANA->clear();
    else if (text.endsWith(QLatin1Char(' ')))
        appendReading(QStringLiteral(" "));
}

void AddressEditor::nameReleased(QKeyEvent *e)
{
    // A key held down sends repeated releases, which would each be fed to the converter as a new
    // stroke.
    if (e->isAutoRepeat() || isModifierKey(e->key()))
        return;
    const Qt::KeyboardModifiers mods
        = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl alone marks a shortcut such as Ctrl+V, whose letter is not part of the name.
    if (mods == Qt::ControlModifier)
        return;
    const int key = converterKey(e);
    // Tells nameInputMethod at the commit whether the keys came through during the composition and
    // have built the reading already.
    if (key && m_composing)
        ++m_releasesInComposition;
    // Keys that are neither letters nor the minus are fed as 0, so the converter hears of them
    // too.
    appendReading(m_converter.feedKey(key));
}

// Follows a composition from its first preedit text to the commit or cancel. The start saves the
// reading and the converter. A commit adds the composed kana unless key releases have built the
// reading meanwhile, and an end without a commit puts the saved state back.
void AddressEditor::nameInputMethod(const QInputMethodEvent *e)
{
    const QString preedit = e->preeditString();
    const QString commit = e->commitString();
    if (!preedit.isEmpty()) {
        // Saved once, at the start: later preedit events come after keys may have changed the
        // reading, and a cancel has to go back to before the first of them.
        if (!m_composing) {
            m_composing = true;
            m_releasesInComposition = 0;
            m_lastKanaPreedit.clear();
            m_readingBeforeComposition = TXTKANA->text();
            m_converterBeforeComposition = m_converter;
        }
        // Converting to kanji replaces the preedit text, and the reading can no longer be taken
        // from it. When やまだ is followed by 山田, やまだ stays remembered for the commit.
        if (isKanaText(preedit))
            m_lastKanaPreedit = preedit;
    }
    if (!commit.isEmpty()) {
        // Where the input method let the keys through while it composed,
        // they built the reading already; where it swallowed them, the
        // reading comes from the kana it composed.
        if (m_releasesInComposition == 0) {
            QString kana = m_lastKanaPreedit;
            // Without a kana preedit text the commit itself serves, provided that it is kana.
            if (kana.isEmpty() && isKanaText(commit))
                kana = commit;
            appendReading(ReadingFromComposition(kana));
        }
        m_lastKanaPreedit.clear();
        // The count belongs to one commit: a composition that goes on after part of it was
        // committed is judged by its own key releases.
        m_releasesInComposition = 0;
    }
    if (preedit.isEmpty()) {
        if (m_composing && commit.isEmpty()) {
            // Nothing was committed: what the keys of this composition
            // added to the reading goes again.
            TXTKANA->setText(m_readingBeforeComposition);
            // The converter goes back together with the text; otherwise keys of the cancelled
            // composition could still affect the next reading.
            m_converter = m_converterBeforeComposition;
        }
        m_composing = false;
        m_lastKanaPreedit.clear();
    }
}

// Returns true when the key is used up, and eventFilter then keeps it from the box. Enter and Down
// go to the next box, Up to the previous one.
bool AddressEditor::handleNavigationKey(QWidget *field, int key)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool down = key == Qt::Key_Down;
    const bool up = key == Qt::Key_Up;
    if (!enter && !down && !up)
        return false;
    auto go = [](QWidget *w) {
        if (w)
            w->setFocus();
        return true;
    };
    if (field == BDAY) {
        if (enter) {
            CheckBirthdayField();
            return true;
        }
        // Up and Down are handed on to the box. Only Enter leads on from the birthday, by way of
        // its check.
        return false;
    }
    struct Step
    {
        QWidget *field;
        QWidget *next;
        QWidget *previous;
    };
    // With the user-field page shown TXTKANA is on the hidden main page and could not take the
    // focus, so the way from the name leads to the first user field.
    QWidget *afterName = userFieldPageShown() ? static_cast<QWidget *>(koumokutxt[0]) : TXTKANA;
    // BDAY has no row, as it is dealt with above; its Enter leads to zip, which joins the TXTKANA
    // row to the zip row. A new box needs a row here and an entry in its neighbours' rows.
    const Step steps[] = {
        {ADDNAME, afterName, nullptr},
        {TXTKANA, BDAY, ADDNAME},
        {zip, ADRS1, TXTKANA},
        {ADRS1, ADRS2, BDAY},
        {ADRS2, addtel, ADRS1},
        {addtel, ADDFAX, ADRS2},
        {ADDFAX, TEL2, addtel},
        {TEL2, office, ADDFAX},
        {office, SYOZOKU, ADDFAX},
        {SYOZOKU, officezip, office},
        {officezip, officeadrs1, office},
        {officeadrs1, officeadrs2, officezip},
        {officeadrs2, officetel, officeadrs1},
        {officetel, officefax, officeadrs2},
        {officefax, nullptr, officetel},
        {koumokutxt[0], koumokutxt[1], ADDNAME},
        {koumokutxt[1], koumokutxt[2], koumokutxt[0]},
        {koumokutxt[2], koumokutxt[3], koumokutxt[1]},
        {koumokutxt[3], koumokutxt[4], koumokutxt[2]},
        {koumokutxt[4], ADDMEMO, koumokutxt[3]},
    };
    for (const Step &s : steps) {
        if (s.field != field)
            continue;
        // ADDNAME has no previous box, so Up goes on to the box itself there.
        if (up)
            return s.previous ? go(s.previous) : false;
        if (s.next)
            return go(s.next);
        // Reached from officefax, the only row without a next box: Down is handed on and Enter is
        // used up without moving the focus.
        return enter; // Enter never reaches a single-line box
    }
    return false;
}

bool AddressEditor::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return SSPanel::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // The keypad modifier is left out of the mask, so the keypad's Enter and arrows count as
        // keys without a modifier.
        const Qt::KeyboardModifiers mods
            = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (mods == Qt::NoModifier && handleNavigationKey(w, ke->key()))
            return true;
        if (mods == Qt::NoModifier && ke->key() == Qt::Key_F4 && postalLookupEnabled()) {
            // F4 in the zip box searches by the address, F4 in the address box by the code;
            // elsewhere the key passes through. It is used up even when the look-up ends in a
            // message only.
            for (int row = 0; row < 2; ++row) {
                if (w == m_postal[std::size_t(row)].zip) {
                    LookUpCodeOfAddress(row);
                    return true;
                }
                if (w == m_postal[std::size_t(row)].address) {
                    TakeOfferedAddress(row);
                    return true;
                }
            }
        }
    } else if (event->type() == QEvent::KeyRelease && w == ADDNAME) {
        nameReleased(static_cast<QKeyEvent *>(event));
    } else if (event->type() == QEvent::InputMethod && w == ADDNAME) {
        // These events are watched, not used up: the box still gets them, as it needs them to show
        // the preedit text and insert the commit. The filter runs before the box, so ADDNAME does
        // not hold the committed text yet at this point.
        nameInputMethod(static_cast<QInputMethodEvent *>(event));
    }
    return SSPanel::eventFilter(watched, event);
}

} // namespace kv
