// The print program's pages, read back from the PDFs it prints: which
// entries LIST.TMP names, the hagaki's postal code inside its boxes, long
// addresses kept on the card, fifty cards in a row, and the window.

#include "common/addresslist.h"
#include "common/printlist.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/printer.h"
#include "print/addressprint.h"
#include "print/printwindow.h"
#include "support/pdfpage.h"
#include "support/testkit.h"
#include "support/programdir.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// Prints addresses to PDF and reads the result back to check where each character lands. The
// fullest path writes records to KVADR.DAT and their numbers to LIST.TMP, loads them with
// LoadPrintEntries, wraps them in an AddressPrint and draws its pages through printToPdf; tests
// about layout alone hand PrintEntry values straight to AddressPrint. The PDF is then examined as
// words, as drawn marks or as a rendered image, with positions in millimetres. The last two tests
// drive PrintWindow instead. Every test function and data row gets a new temporary directory and a
// reset MessageBox from init.
AddressRecord person(const QString &name, const QString &zip, const QString &a1, const QString &a2 = {})
{
    AddressRecord r;
    r.name = name;
    r.kana = QStringLiteral("ﾃｽﾄ");
    r.zip = zip;
    r.address1 = a1;
    r.address2 = a2;
    r.tel = QStringLiteral("03-1234-5678");
    r.groups = groupsText(1);
    return r;
}

// The records follow each other with no header or separator, so a record's place in the file is
// its number, counted from 1.
QByteArray addressFile(const QList<AddressRecord> &records)
{
    QByteArray out;
    for (const AddressRecord &r : records)
        out += r.toBytes();
    return out;
}

// Every line carries the same name, so only the number can pick the record. A failing QVERIFY in
// here returns from this helper alone: the test is marked failed, but its caller runs on.
void writeList(const QString &dir, const QList<int> &numbers)
{
    QStringList lines;
    for (int n : numbers)
        lines << AddressListLine(QStringLiteral("名前"), n);
    QVERIFY(WritePrintList(dir, lines));
}

// Prints every page of the job and returns the PDF's path, or an empty string when the printer
// could not begin or end. Callers check for that before reading the file.
QString printToPdf(const AddressPrint &job, const QString &pdf)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(job.layout() == PrintLayout::Hagaki ? QPageSize(QPageSize::Postcard)
                                                            : QPageSize(QPageSize::A4));
    // With no margins the origin is the corner of the paper, so positions read from the PDF
    // compare directly with measurements on the card.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    PrinterSurface page(printer);
    if (!page.begin())
        return QString();
    for (int i = 0; i < job.pageCount(); ++i) {
        // The first page needs no newPage(), so a job of N pages gives a PDF of N pages, which the
        // page count checks rely on.
        if (i > 0)
            page.newPage();
        job.drawPage(page, i);
    }
    return page.end() ? pdf : QString();
}

// Pages count from 0 and the words keep their order.
QList<PdfWord> onPage(const QList<PdfWord> &words, int page)
{
    QList<PdfWord> out;
    for (const PdfWord &w : words) {
        if (w.page == page)
            out << w;
    }
    return out;
}

} // namespace

class TestAddressPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entriesNamedByTheList_data();
    void entriesNamedByTheList();
    void zipDigitsAndVerticalText_data();
    void zipDigitsAndVerticalText();
    void verticalFormsOnTheHagaki_data();
    void verticalFormsOnTheHagaki();
    void postalCodeDigitsInsideTheirBoxes_data();
    void postalCodeDigitsInsideTheirBoxes();
    void postalBoxesWherePostalSpecificationPutsThem();
    void longAddressWrapsAndStaysOnTheCard();
    void fiftyHagakiOneEach();
    void addressListOnA4Pages();
    void listValuesKeepEveryCharacter_data();
    void listValuesKeepEveryCharacter();
    void windowPreviewsPagesAndKeepsTheOffset();
    void senderTextKvIniCannotHoldIsNamedAtClose();

private:
    // Replaced in init, which deletes the former directory with its files. A row that expects no
    // LIST.TMP therefore can't find one from the row before.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestAddressPrint::initTestCase()
{
    // Substitutions go in before the first page is drawn, since the measurements below depend on
    // the glyphs that get printed.
    InstallFontSubstitutions();
    KV_REQUIRE_KIT(haveTool(QStringLiteral("qpdf")) && haveTool(QStringLiteral("pdftotext"))
                       && haveTool(QStringLiteral("pdftoppm")),
                   QStringLiteral("qpdf and poppler-utils are needed (scripts/deps.sh)"));
}

void TestAddressPrint::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    MessageBox::setTestMode(true);
    // Tests count the boxes shown, so those of an earlier test must be forgotten first.
    MessageBox::resetTestState();
}

void TestAddressPrint::cleanup()
{
    // The hook set by the window test captures that test's locals by reference. Clearing it here
    // also covers a test that returned early on a failed check, where a hook left behind would
    // refer to dead variables.
    setPrinterSetUpHook({});
}

void TestAddressPrint::entriesNamedByTheList_data()
{
    QTest::addColumn<QByteArray>("listTmp"); // null: no file
    QTest::addColumn<bool>("tornLastRecord");
    QTest::addColumn<QStringList>("names");
    // Builds one LIST.TMP line as stored on disk, in CP932 and ending in CR LF.
    const auto line = [](int n) -> QByteArray { return toCp932(AddressListLine(QStringLiteral("名前"), n)) + "\r\n"; };
    // The order comes from the list and not from the address file: 3 before 1 gives 三郎 before 一郎.
    QTest::addRow("the lines in list order")
        << (line(3) + line(1)) << false << QStringList{QStringLiteral("三郎"), QStringLiteral("一郎")};
    QTest::addRow("lines shorter than 41 characters are skipped")
        << (QByteArray("short\r\n") + line(2)) << false << QStringList{QStringLiteral("二郎")};
    // The file holds three records numbered from 1, so 9 and 0 both miss and only 2 is left.
    QTest::addRow("record numbers beyond the file are skipped")
        << (line(9) + line(0) + line(2)) << false << QStringList{QStringLiteral("二郎")};
    // An empty QByteArray("") is not null, so the test writes a LIST.TMP of no bytes. The row
    // after it passes a null array and writes no file. Both must give no entries.
    QTest::addRow("an empty list") << QByteArray("") << false << QStringList{};
    QTest::addRow("no list at all") << QByteArray() << false << QStringList{};
    // Record 4 is present only in part. Its line must be dropped while the line for record 3 still
    // works.
    QTest::addRow("a torn last record is no entry")
        << (line(4) + line(3)) << true << QStringList{QStringLiteral("三郎")};
}

void TestAddressPrint::entriesNamedByTheList()
{
    QFETCH(QByteArray, listTmp);
    QFETCH(bool, tornLastRecord);
    QFETCH(QStringList, names);
    const QString dir = m_tmp->path();
    QByteArray file = addressFile({person(QStringLiteral("一郎"), {}, {}), person(QStringLiteral("二郎"), {}, {}),
                                   person(QStringLiteral("三郎"), {}, {})});
    // Only the first 500 bytes of the fourth record are appended, so the file ends in the middle
    // of it.
    if (tornLastRecord)
        file += person(QStringLiteral("四郎"), {}, {}).toBytes().left(500);
    QVERIFY(writeFileAtomic(m_tmp->filePath(QStringLiteral("KVADR.DAT")), file));
    if (!listTmp.isNull())
        QVERIFY(writeFileAtomic(m_tmp->filePath(QStringLiteral("LIST.TMP")), listTmp));
    // Only the names are compared; they are enough to tell which records were loaded and in what
    // order.
    QStringList got;
    for (const PrintEntry &e : LoadPrintEntries(dir))
        got << e.name;
    QCOMPARE(got, names);
}

void TestAddressPrint::zipDigitsAndVerticalText_data()
{
    // Each input goes through ZipDigits and through both forms of VerticalText: "kanji" expects
    // figures turned into numerals, "upright" expects full-width figures. Hyphens become the long
    // mark ー in both.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("zip");
    QTest::addColumn<QString>("kanji");
    QTest::addColumn<QString>("upright");
    QTest::addRow("a code with its hyphen") << QStringLiteral("123-4567") << QStringLiteral("1234567")
                                            << QStringLiteral("一二三ー四五六七") << QStringLiteral("１２３ー４５６７");
    QTest::addRow("full-width digits") << QStringLiteral("１０８－００７３") << QStringLiteral("1080073")
                                       << QStringLiteral("一〇八ー〇〇七三") << QStringLiteral("１０８ー００７３");
    QTest::addRow("an old three-digit code")
        << QStringLiteral("108") << QStringLiteral("108") << QStringLiteral("一〇八") << QStringLiteral("１０８");
    QTest::addRow("more than seven digits stop at seven")
        << QStringLiteral("12345678") << QStringLiteral("1234567") << QStringLiteral("一二三四五六七八")
        << QStringLiteral("１２３４５６７８");
    // ZipDigits gathers digits from anywhere in the text, so 1-2-3 gives 123. The space becomes a
    // full-width one and the Latin letter its full-width form.
    QTest::addRow("a block and room number")
        << QStringLiteral("港区1-2-3 A棟") << QStringLiteral("123") << QStringLiteral("港区一ー二ー三　Ａ棟")
        << QStringLiteral("港区１ー２ー３　Ａ棟");
    // A run of exactly two digits stays half-width in both forms, because the pair is set side by
    // side in a single cell.
    QTest::addRow("a two-digit floor keeps its figures")
        << QStringLiteral("ハイツ12F") << QStringLiteral("12") << QStringLiteral("ハイツ12Ｆ")
        << QStringLiteral("ハイツ12Ｆ");
    // One digit before 階 stays a full-width figure even when numerals are asked for, unlike the
    // single digits of a block number.
    QTest::addRow("a one-digit floor stands upright")
        << QStringLiteral("3階") << QStringLiteral("3") << QStringLiteral("３階") << QStringLiteral("３階");
    // Three digits are read one by one, with 〇 for zero: 三〇五, not 三百五.
    QTest::addRow("a three-digit room reads as numerals")
        << QStringLiteral("305号室") << QStringLiteral("305") << QStringLiteral("三〇五号室")
        << QStringLiteral("３０５号室");
    // Each run is judged on its own: the lone 2 turns into a numeral while the 12 beside it stays
    // a pair.
    QTest::addRow("a block number before a room number")
        << QStringLiteral("2-12号室") << QStringLiteral("212") << QStringLiteral("二ー12号室")
        << QStringLiteral("２ー12号室");
}

void TestAddressPrint::zipDigitsAndVerticalText()
{
    QFETCH(QString, input);
    QFETCH(QString, zip);
    QFETCH(QString, kanji);
    QFETCH(QString, upright);
    QCOMPARE(ZipDigits(input), zip);
    QCOMPARE(VerticalText(input, true), kanji);
    QCOMPARE(VerticalText(input, false), upright);
    // A floor's two figures share one cell; every other character has its own.
    const QStringList cells = VerticalCells(input, true);
    // Joining the cells must give the vertical text again, so splitting neither loses nor repeats
    // a character.
    QCOMPARE(cells.join(QString()), kanji);
    for (const QString &cell : cells)
        QVERIFY(cell.size() == 1 || cell == QStringLiteral("12"));
}

void TestAddressPrint::verticalFormsOnTheHagaki_data()
{
    QTest::addColumn<QString>("address"); // the cell under test is the second
    QTest::addColumn<QString>("cell"); // as the PDF's text gives it back
    QTest::addColumn<QString>("placement");
    QTest::addRow("a kanji stands in the middle")
        << QStringLiteral("港東区") << QStringLiteral("東") << QStringLiteral("middle");
    for (const QString &kana : {QStringLiteral("ぁ"), QStringLiteral("っ"), QStringLiteral("ゃ"), QStringLiteral("ョ"),
                                QStringLiteral("ッ"), QStringLiteral("ァ")})
        QTest::addRow("small kana %s in the upper right", qPrintable(kana))
            << (QStringLiteral("港") + kana + QStringLiteral("区")) << kana << QStringLiteral("upper right");
    QTest::addRow("the comma in the upper right")
        << QStringLiteral("港、区") << QStringLiteral("、") << QStringLiteral("corner");
    QTest::addRow("the full stop in the upper right")
        << QStringLiteral("港。区") << QStringLiteral("。") << QStringLiteral("corner");
    // The expected text is left empty for dashes and brackets, so these rows skip the check of the
    // words and judge the ink alone.
    for (const QString &dash :
         {QStringLiteral("ー"), QStringLiteral("－"), QStringLiteral("‐"), QStringLiteral("～"), QStringLiteral("-")})
        QTest::addRow("%s runs down the line", qPrintable(dash))
            << (QStringLiteral("マ") + dash + QStringLiteral("ン")) << QString() << QStringLiteral("down");
    for (const QString &open : {QStringLiteral("（"), QStringLiteral("「"), QStringLiteral("【"), QStringLiteral("(")})
        QTest::addRow("opening %s lies across, above the text it opens", qPrintable(open))
            << (QStringLiteral("港") + open + QStringLiteral("区")) << QString() << QStringLiteral("opening");
    for (const QString &close : {QStringLiteral("）"), QStringLiteral("」"), QStringLiteral("】")})
        QTest::addRow("closing %s lies across, under the text it closes", qPrintable(close))
            << (QStringLiteral("港") + close + QStringLiteral("区")) << QString() << QStringLiteral("closing");
    // The pair counts as one cell, so 12 is the second cell after 港 and F the third.
    QTest::addRow("a two-digit floor side by side")
        << QStringLiteral("港12F") << QStringLiteral("12") << QStringLiteral("side by side");
}

void TestAddressPrint::verticalFormsOnTheHagaki()
{
    QFETCH(QString, address);
    QFETCH(QString, cell);
    QFETCH(QString, placement);
    const AddressPrint job({PrintEntry{1, QStringLiteral("山田太郎"), {}, QStringLiteral("1080073"), address, {}, {}}},
                           PrintLayout::Hagaki, {});
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("vertical.pdf")));
    QVERIFY(!pdf.isEmpty());
    // The address's column is centred at 86 mm, its first cell at 28 mm,
    // one em of 13 points to a cell.
    const double em = 13 * kMmPerPt;
    const QRectF box(86 - em / 2, 28 + em, em, em);

    // What the PDF's text says stands in the cell: the character itself
    // (a vertical form reads back as the character it stands for).
    if (!cell.isEmpty()) {
        QString got;
        for (const PdfWord &w : pdfWords(pdf)) {
            if (box.contains(w.box.center()))
                got += w.text;
        }
        // The expected character is folded to its compatibility form (NFKC), which turns
        // full-width forms into plain ones, to match the words read back.
        QCOMPARE(got, cell.normalized(QString::NormalizationForm_KC));
    }

    // The ink of the cell on the rendered card, in em from the cell's
    // middle (x to the right, y down).
    const QImage page = renderedPdfPage(pdf, m_tmp->path());
    QVERIFY(!page.isNull());
    double sx = 0, sy = 0;
    int n = 0;
    QRectF inkBounds;
    // A little room round the cell for a glyph that leans out of it.
    const QRect px(int((box.left() - 0.3) * 10), int(box.top() * 10), int((em + 0.6) * 10), int(em * 10));
    for (int y = px.top(); y <= px.bottom(); ++y) {
        for (int x = px.left(); x <= px.right(); ++x) {
            // Pixels lighter than mid grey count as paper.
            if (qGray(page.pixel(x, y)) >= 128)
                continue;
            // The half pixel added gives the middle of the pixel, which keeps the average free of
            // a shift to the upper left.
            const QPointF at((x + 0.5) / 10.0, (y + 0.5) / 10.0);
            sx += at.x();
            sy += at.y();
            ++n;
            // The first dark pixel starts the rectangle and later ones extend it. It has a size
            // from the start, so isNull() is true only before the first one.
            inkBounds
                = inkBounds.isNull() ? QRectF(at, QSizeF(0.1, 0.1)) : inkBounds.united(QRectF(at, QSizeF(0.1, 0.1)));
        }
    }
    // A blank cell stops here, before the divisions by n below.
    QVERIFY2(n > 20, qPrintable(QString::number(n)));
    // Offsets are in em, so the limits below don't depend on the font size. A negative cy means
    // the ink sits above the middle.
    const double cx = (sx / n - box.center().x()) / em;
    const double cy = (sy / n - box.center().y()) / em;
    const double w = inkBounds.width() / em;
    const double h = inkBounds.height() / em;
    const QString where = QStringLiteral("ink centre %1,%2 em, %3 x %4 em")
                              .arg(cx, 0, 'f', 2)
                              .arg(cy, 0, 'f', 2)
                              .arg(w, 0, 'f', 2)
                              .arg(h, 0, 'f', 2);
    if (placement == QStringLiteral("middle")) {
        QVERIFY2(std::abs(cx) < 0.08 && std::abs(cy) < 0.08, qPrintable(where));
    } else if (placement == QStringLiteral("upper right")) {
        QVERIFY2(cx > 0.05 && cy < -0.05, qPrintable(where));
        QVERIFY2(inkBounds.right() <= box.right() + 0.05 && inkBounds.top() >= box.top() - 0.05, qPrintable(where));
    } else if (placement == QStringLiteral("corner")) {
        QVERIFY2(cx > 0.15 && cy < -0.15, qPrintable(where));
    } else if (placement == QStringLiteral("down")) {
        // A dash that kept its horizontal form would be wider than high and fail here.
        QVERIFY2(h > 2 * w && std::abs(cx) < 0.15, qPrintable(where));
    } else if (placement == QStringLiteral("opening")) {
        // Turned for vertical text, a bracket is wide and flat. An opening one sits low in its
        // cell, next to the text that follows; a closing one sits high, next to the text before
        // it.
        QVERIFY2(w > 1.5 * h && cy > 0.1, qPrintable(where));
    } else if (placement == QStringLiteral("closing")) {
        QVERIFY2(w > 1.5 * h && cy < -0.1, qPrintable(where));
    } else {
        // Two figures across one cell, no wider than it.
        QVERIFY2(w > 0.5 && w <= 1.0 && h < 0.85 && std::abs(cx) < 0.1, qPrintable(where));
    }
}

void TestAddressPrint::postalCodeDigitsInsideTheirBoxes_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<QString>("zip");
    QTest::addColumn<QString>("digits");
    QTest::addRow("as the standard places them") << 0.0 << 0.0 << u"108-0073"_qs << u"1080073"_qs;
    QTest::addRow("with the card offset the user set") << 1.5 << -2.0 << u"108-0073"_qs << u"1080073"_qs;
    // The seventh digit lives beside the six-byte zip field; the hagaki
    // takes it from the record.
    QTest::addRow("a seven-digit code as stored") << 0.0 << 0.0 << u"１００－０００１"_qs << u"1000001"_qs;
    // The code has only five digits. The count at the end of the test then makes sure the last two
    // boxes stay empty.
    QTest::addRow("a code of the designed layout") << 0.0 << 0.0 << u"150-00"_qs << u"15000"_qs;
}

void TestAddressPrint::postalCodeDigitsInsideTheirBoxes()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(QString, zip);
    QFETCH(QString, digits);
    HagakiOptions o;
    o.offsetX = dx;
    o.offsetY = dy;
    // Through the files the print program reads: KVADR.DAT and LIST.TMP.
    AddressRecord r = person(QStringLiteral("山田太郎"), {}, QStringLiteral("東京都港区三田1-2-3"));
    r.setPostalCode(PostalCodeField::home, zip);
    QVERIFY(writeFileAtomic(m_tmp->filePath(QStringLiteral("KVADR.DAT")), r.toBytes()));
    writeList(m_tmp->path(), {1});
    const AddressPrint job(LoadPrintEntries(m_tmp->path()), PrintLayout::Hagaki, o);
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("zip.pdf")));
    QVERIFY(!pdf.isEmpty());
    int found = 0;
    for (const PdfWord &w : pdfWords(pdf)) {
        // Takes single digits near the top of the card only, which leaves out the text further
        // down.
        if (w.text.size() != 1 || !w.text.at(0).isDigit() || w.box.top() > 30)
            continue;
        const QPointF c = w.box.center();
        // The words are taken in the order they come, so the nth digit found must lie in the nth
        // box.
        const int i = found++;
        // Checked before digits.at(i), which must not be asked for a position past the end.
        QVERIFY(i < digits.size());
        QCOMPARE(w.text, QString(digits.at(i)));
        const ZipBox &b = HagakiZipBox(i);
        // The user's offset shifts the print as a whole, so the expected box moves by the same
        // amount.
        const QRectF box(b.x + dx, b.y + dy, b.width, b.height);
        // The digit's whole rectangle has to be inside the box, not just its centre.
        QVERIFY2(box.contains(w.box), qPrintable(QStringLiteral("digit %1 at %2,%3 %4x%5")
                                                     .arg(i)
                                                     .arg(w.box.left())
                                                     .arg(w.box.top())
                                                     .arg(w.box.width())
                                                     .arg(w.box.height())));
        QVERIFY(std::abs(c.x() - box.center().x()) < 0.3);
    }
    // The loop passes when nothing is found, so the count is what catches missing digits.
    QCOMPARE(found, digits.size());
}

void TestAddressPrint::postalBoxesWherePostalSpecificationPutsThem()
{
    // Japan Post's figures: the inside of the frame 12.0 mm from the top
    // and 8.0 mm from the right edge of a 100 mm card; boxes 5.7 x 8.0 mm,
    // gaps of 1.3, 1.3, 1.9, 1.1, 1.1, 1.1 mm; the hyphen 4.0 mm down.
    const QList<double> lefts = {44.3, 51.3, 58.3, 65.9, 72.7, 79.5, 86.3};
    for (int i = 0; i < 7; ++i) {
        const ZipBox &b = HagakiZipBox(i);
        QCOMPARE(QRectF(b.x, b.y, b.width, b.height), QRectF(lefts.at(i), 12.0, 5.7, 8.0));
    }
    QVERIFY(std::abs(100 - (HagakiZipBox(6).x + HagakiZipBox(6).width) - 8.0) < 1e-9);

    HagakiOptions o;
    o.printZipBoxes = true;
    const AddressPrint job(
        {PrintEntry{
            1, QStringLiteral("山田太郎"), {}, QStringLiteral("108-0073"), QStringLiteral("東京都港区三田"), {}, {}}},
        PrintLayout::Hagaki, o);
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("boxes.pdf")));
    QVERIFY(!pdf.isEmpty());
    // Each box a red outline whose inner edge is the manual's
    // rectangle, within a twentieth of a millimetre; the first three drawn
    // heavier (0.4 to 0.6 mm), the last four lighter (0.2 to 0.4 mm).
    QList<PdfMark> boxes;
    const PdfMark *hyphen = nullptr;
    // hyphen points into this list, so the list needs a name and must outlive the pointer; looping
    // over a temporary would leave it dangling.
    const QList<PdfMark> marks = pdfMarks(pdf);
    for (const PdfMark &m : marks) {
        // Keeps red strokes only, which drops the black text. A red stroke that is no rectangle is
        // taken for the hyphen.
        if (!m.stroked || m.stroke.red() < 200 || m.stroke.green() > 80)
            continue;
        if (m.kind == PdfMark::Rect)
            boxes << m;
        else
            hyphen = &m;
    }
    QCOMPARE(boxes.size(), 7);
    // Sorted from left to right, so the test doesn't depend on the order in which the boxes are
    // drawn.
    std::sort(boxes.begin(), boxes.end(),
              [](const PdfMark &a, const PdfMark &b) { return a.rect().left() < b.rect().left(); });
    for (int i = 0; i < 7; ++i) {
        const PdfMark &m = boxes.at(i);
        // A stroke is centred on its path, half of it falling inside. Moving in by half the line
        // width gives the inner edge: with a 0.5 mm line, a path 6.2 mm wide leaves 5.7 mm clear.
        const QRectF inner = m.rect().adjusted(m.width / 2, m.width / 2, -m.width / 2, -m.width / 2);
        const QString at = QStringLiteral("box %1: %2,%3 %4x%5 line %6")
                               .arg(i)
                               .arg(inner.left())
                               .arg(inner.top())
                               .arg(inner.width())
                               .arg(inner.height())
                               .arg(m.width);
        QVERIFY2(std::abs(inner.left() - lefts.at(i)) < 0.05 && std::abs(inner.top() - 12.0) < 0.05
                     && std::abs(inner.width() - 5.7) < 0.05 && std::abs(inner.height() - 8.0) < 0.05,
                 qPrintable(at));
        QVERIFY2(i < 3 ? (m.width >= 0.4 && m.width <= 0.6) : (m.width >= 0.2 && m.width <= 0.4), qPrintable(at));
    }
    QVERIFY(hyphen);
    // The hyphen is level, 12.0 + 4.0 = 16.0 mm from the top, and lies in the gap between the
    // third box's right edge at 58.3 + 5.7 = 64.0 and the fourth box's left edge at 65.9.
    QVERIFY(std::abs(hyphen->a.y() - 16.0) < 0.05 && std::abs(hyphen->b.y() - 16.0) < 0.05);
    QVERIFY(std::min(hyphen->a.x(), hyphen->b.x()) > 64.0 && std::max(hyphen->a.x(), hyphen->b.x()) < 65.9);

    // On the rendered card: red along the last box's right line, which ends
    // 8 mm from the card's right edge; nothing red right of it, or above
    // the frame.
    const QImage page = renderedPdfPage(pdf, m_tmp->path());
    QVERIFY(!page.isNull());
    // Counts reddish pixels in a rectangle given in millimetres, at ten pixels to the millimetre.
    const auto red = [&](const QRectF &mm) {
        int n = 0;
        for (int y = int(mm.top() * 10); y < int(mm.bottom() * 10); ++y)
            for (int x = int(mm.left() * 10); x < int(mm.right() * 10); ++x) {
                const QColor c = page.pixelColor(x, y);
                n += c.red() > 150 && c.green() < 120 && c.blue() < 120 ? 1 : 0;
            }
        return n;
    };
    // The last box ends at 86.3 + 5.7 = 92.0 and its line lies just outside that. The strip is
    // about 3 pixels wide and 60 high, so a drawn line easily gives more than 10.
    QVERIFY(red(QRectF(92.0, 13, 0.3, 6)) > 10);
    QCOMPARE(red(QRectF(92.5, 0, 7.5, 30)), 0);
    // The lines reach at most 0.6 mm above the inner edge at 12.0, so nothing red may appear over
    // 11.5 mm minus that tolerance in this band.
    QCOMPARE(red(QRectF(40, 0, 60, 11.5)), 0);
}

void TestAddressPrint::longAddressWrapsAndStaysOnTheCard()
{
    const QString forty
        = QStringLiteral("北海道札幌市中央区南一条西十二丁目三百四十五番地六七八号室九十一番館二十三階四五六号")
              .left(40);
    // left(40) would quietly return less from a shorter text, and the column counts below hold
    // only for exactly 40 characters.
    QCOMPARE(forty.size(), 40);
    HagakiOptions o;
    o.sender = true;
    o.senderName = QStringLiteral("鈴木花子");
    o.senderZip = QStringLiteral("060-0061");
    o.senderAddress1 = forty;
    // The worst case for space: both address lines at full length, a long name and a sender with a
    // long address as well.
    const AddressPrint job({PrintEntry{1,
                                       QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚"),
                                       {},
                                       QStringLiteral("0600061"),
                                       forty,
                                       forty,
                                       {}}},
                           PrintLayout::Hagaki, o);
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("long.pdf")));
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPageCount(pdf), 1);
    const QRectF card(0, 0, 100, 148);
    QList<double> addressColumns;
    int glyphs = 0;
    for (const PdfWord &w : pdfWords(pdf)) {
        // Every word's whole rectangle must be on the 100 x 148 mm card, which catches text
        // running off any edge.
        QVERIFY2(card.contains(w.box), qPrintable(w.text));
        ++glyphs;
        // The recipient's address lies right of the name.
        if (w.box.center().x() > 60 && w.box.top() > 25 && w.text.size() == 1) {
            const double x = w.box.center().x();
            // Characters whose centres are less than 2 mm apart across the card count as one
            // column, so each column is recorded once.
            if (std::none_of(addressColumns.begin(), addressColumns.end(),
                             [x](double c) { return std::abs(c - x) < 2; }))
                addressColumns << x;
        }
    }
    // The recipient's two address lines alone have 80 characters, so a lower count would mean that
    // text was dropped.
    QVERIFY(glyphs > 80);
    // 40 characters take two columns; the second line, which starts
    // lower, three more; all of them right of the name.
    std::sort(addressColumns.begin(), addressColumns.end());
    QCOMPARE(addressColumns.size(), 5);
    QVERIFY(addressColumns.first() > 58);
}

void TestAddressPrint::fiftyHagakiOneEach()
{
    QList<PrintEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries << PrintEntry{i + 1,
                              QStringLiteral("宛名%1").arg(i),
                              {},
                              QStringLiteral("100-0001"),
                              QStringLiteral("東京都千代田区千代田%1").arg(i + 1),
                              {},
                              {}};
    const AddressPrint job(entries, PrintLayout::Hagaki, {});
    QCOMPARE(job.pageCount(), 50);
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("fifty.pdf")));
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPageCount(pdf), 50);
    const QList<PdfWord> words = pdfWords(pdf);
    // Steps of 7 look at eight pages, from 0 to 49, and so include both the first and the last.
    for (int page = 0; page < 50; page += 7) {
        const QList<PdfWord> mine = onPage(words, page);
        int digits = 0;
        for (const PdfWord &w : mine) {
            // Only the postal code stands this high, and each of its digits comes back as a word
            // of its own.
            if (w.box.top() < 25)
                ++digits;
            QVERIFY(QRectF(0, 0, 100, 148).contains(w.box));
        }
        QCOMPARE(digits, 7);
        // The name's characters go down the middle: 宛, 名, then the
        // number as kanji, then 様.
        bool honorific = false;
        // The centre of a 100 mm card is at 50, and 様 must be within 2 mm of it.
        for (const PdfWord &w : mine)
            honorific = honorific || (w.text == QStringLiteral("様") && std::abs(w.box.center().x() - 50) < 2);
        QVERIFY(honorific);
    }
}

void TestAddressPrint::addressListOnA4Pages()
{
    QList<PrintEntry> entries;
    for (int i = 0; i < 30; ++i)
        entries << PrintEntry{i + 1,
                              QStringLiteral("氏名%1").arg(i),
                              QStringLiteral("ｼﾒｲ"),
                              QStringLiteral("100-0001"),
                              QStringLiteral("東京都千代田区千代田一丁目%1番").arg(i),
                              QStringLiteral("第%1ビル").arg(i),
                              QStringLiteral("03-0000-%1").arg(i, 4, 10, QLatin1Char('0'))};
    const AddressPrint job(entries, PrintLayout::List, {});
    QCOMPARE(job.pageCount(), 2);
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("list.pdf")));
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPageCount(pdf), 2);
    const QList<PdfWord> words = pdfWords(pdf);
    int names = 0;
    for (const PdfWord &w : words) {
        QVERIFY(QRectF(0, 0, 210, 297).contains(w.box));
        // Each name is 氏名 with a number after it. Asking for more than two characters leaves out a
        // bare 氏名.
        if (w.text.startsWith(QStringLiteral("氏名")) && w.text.size() > 2) {
            ++names;
            QVERIFY(std::abs(w.box.left() - 15) < 0.1);
            // The number after the two characters is the entry's index, so it tells which page the
            // row belongs on: those below kListRowsPerPage on page 0, the rest on page 1.
            QCOMPARE(w.page, w.text.mid(2).toInt() < AddressPrint::kListRowsPerPage ? 0 : 1);
        }
    }
    QCOMPARE(names, 30);
}

void TestAddressPrint::listValuesKeepEveryCharacter_data()
{
    QTest::addColumn<QString>("field"); // name, zip, address1, tel
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("left"); // the column on the paper, mm
    QTest::addColumn<double>("right");
    QTest::addColumn<int>("lines"); // lines it takes at the least
    // At the smallest size of 6 points a full-width character takes about 2.12 mm. Twelve of them
    // need 25.4 mm and fit the 30 mm column on one line.
    QTest::addRow("a full-width telephone number shrinks into its column")
        << QStringLiteral("tel") << QStringLiteral("０６－１２３４－５６７８") << 165.0 << 195.0 << 1;
    // Eighteen characters would need 38.1 mm even at 6 points, so a second line can't be avoided.
    QTest::addRow("a telephone number with an extension goes on a second line")
        << QStringLiteral("tel") << QStringLiteral("０６－１２３４－５６７８内線１２３４") << 165.0 << 195.0 << 2;
    // Forty characters need 84.7 mm at 6 points and the column has 78.
    QTest::addRow("a forty-character address goes on a second line")
        << QStringLiteral("address1")
        << QStringLiteral("北海道札幌市中央区南一条東十二丁目三百四十五番地六七八号室九十一番館二十三階四五六号")
               .left(40)
        << 85.0 << 163.0 << 2;
    QTest::addRow("a long name wraps above its kana")
        << QStringLiteral("name") << QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末") << 15.0
        << 60.0 << 2;
    // With the 〒 mark printed in front there are 14 characters, about 29.6 mm against a column of
    // 22.
    QTest::addRow("a postal code as written, too long for its column")
        << QStringLiteral("zip") << QStringLiteral("東京都港区私書箱第１２３号") << 62.0 << 84.0 << 2;
}

void TestAddressPrint::listValuesKeepEveryCharacter()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(int, lines);
    PrintEntry e{1,
                 QStringLiteral("氏名"),
                 QStringLiteral("ｼﾒｲ"),
                 QStringLiteral("100-0001"),
                 QStringLiteral("東京都千代田区"),
                 QStringLiteral("第一ビル"),
                 QStringLiteral("03-0000-0000")};
    // Points at the member of e under test; any field name not listed falls to the postal code.
    // The value has to be written before e is copied into the job below.
    QString *target = field == QStringLiteral("tel")        ? &e.tel
                      : field == QStringLiteral("address1") ? &e.address1
                      : field == QStringLiteral("name")     ? &e.name
                                                            : &e.zip;
    *target = value;
    // The value in the first row, and a neighbour in the row below that it
    // must not run into.
    const AddressPrint job({e, PrintEntry{2,
                                          QStringLiteral("次の人"),
                                          {},
                                          {},
                                          QStringLiteral("次の住所"),
                                          {},
                                          QStringLiteral("０３－９９９９－９９９９")}},
                           PrintLayout::List, {});
    const QString pdf = printToPdf(job, m_tmp->filePath(QStringLiteral("cut.pdf")));
    QVERIFY(!pdf.isEmpty());
    QList<PdfWord> mine;
    for (const PdfWord &w : pdfWords(pdf)) {
        // Picks the words of the first row in this column by their centres. The lower limit keeps
        // out the neighbour's row, and the kana printed with the name is skipped in both its
        // half-width and full-width forms.
        if (w.box.center().x() > left - 0.5 && w.box.center().x() < right && w.box.top() > 29.5 && w.box.bottom() < 42.5
            && !w.text.contains(QStringLiteral("ｼﾒｲ")) && !w.text.contains(QStringLiteral("シメイ")))
            mine << w;
    }
    // Puts the words in reading order, line by line and then left to right. Tops within 0.5 mm of
    // each other count as the same line.
    std::sort(mine.begin(), mine.end(), [](const PdfWord &a, const PdfWord &b) {
        return std::abs(a.box.top() - b.box.top()) > 0.5 ? a.box.top() < b.box.top() : a.box.left() < b.box.left();
    });
    QString got;
    QList<double> tops;
    for (const PdfWord &w : mine) {
        got += w.text;
        if (std::none_of(tops.begin(), tops.end(), [&](double t) { return std::abs(t - w.box.top()) < 0.5; }))
            tops << w.box.top();
        // Both edges are checked, because a word picked by its centre could still stick out into
        // the next column.
        QVERIFY2(w.box.left() >= left - 0.05 && w.box.right() <= right + 0.05,
                 qPrintable(QStringLiteral("%1 spans %2..%3").arg(w.text).arg(w.box.left()).arg(w.box.right())));
        // Never below six points: a full-width character is an em wide.
        QVERIFY2(w.box.width() / double(w.text.size()) >= 6 * kMmPerPt - 0.05, qPrintable(w.text));
    }
    // Both sides are compared without spaces and the expected text is folded with NFKC, so only a
    // lost, added or misplaced character makes a difference.
    QString expected = value.normalized(QString::NormalizationForm_KC);
    expected.remove(QLatin1Char(' '));
    if (field == QStringLiteral("zip"))
        expected.prepend(QStringLiteral("〒"));
    if (field == QStringLiteral("address1"))
        expected += e.address2; // the second line follows the first
    QCOMPARE(got.remove(QLatin1Char(' ')), expected);
    QVERIFY2(tops.size() >= lines, qPrintable(QString::number(tops.size())));
}

void TestAddressPrint::windowPreviewsPagesAndKeepsTheOffset()
{
    ProgramDir dir(QByteArray("PATHNUM=0\r\nPRINTLAYOUT=HAGAKI\r\nHAGAKIY=1.5\r\n\r\n"));
    QList<AddressRecord> records;
    for (int i = 0; i < 500; ++i)
        records << person(QStringLiteral("宛名%1").arg(i), QStringLiteral("1000001"), QStringLiteral("東京都千代田区"));
    QVERIFY(writeFileAtomic(dir.file(QStringLiteral("KVADR.DAT")), addressFile(records)));
    QList<int> numbers;
    // The list runs backwards, from 500 to 1, so list order and file order differ.
    for (int i = 500; i >= 1; --i)
        numbers << i;
    writeList(dir.path(), numbers);

    PrintWindow w(dir.path(), dir.path());
    w.show();
    // The settings written above must show in the controls before anything is touched: HAGAKI is
    // the second layout, and the vertical offset is 1.5.
    QCOMPARE(w.layoutBox->currentIndex(), 1);
    QCOMPARE(w.offsetY->value(), 1.5);
    QCOMPARE(w.pageCount(), 500);
    QCOMPARE(w.pageLabel->text(), QStringLiteral("1 / 500 ページ"));
    QVERIFY(!w.preview->page().isNull());
    QTest::mouseClick(w.nextButton, Qt::LeftButton);
    // currentPage() counts from 0 while the label counts from 1, so one click on "next" gives 1.
    QCOMPARE(w.currentPage(), 1);
    QVERIFY(w.previousButton->isEnabled());
    // 499 is the last of 500 pages, so there is nothing left to go forward to.
    w.showPage(499);
    QVERIFY(!w.nextButton->isEnabled());

    // A preview page shows the digits in the red boxes: pixels of ink in
    // the first box.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage page = w.preview->page();
    QVERIFY(!page.isNull());
    // The card is 100 mm wide, so this is the preview's pixels per millimetre at whatever size it
    // was drawn.
    const double ppm = page.width() / 100.0;
    const ZipBox &b = HagakiZipBox(0);
    int ink = 0;
    // The area is the first box moved down by the 1.5 mm offset and shrunk by 1 mm a side. The
    // shrinking matters: pure red has a qGray of 87, below the limit of 100, so the outline would
    // count as ink.
    for (int y = int((b.y + 1.5 + 1) * ppm); y < int((b.y + 1.5 + b.height - 1) * ppm); ++y)
        for (int x = int((b.x + 1) * ppm); x < int((b.x + b.width - 1) * ppm); ++x)
            ink += qGray(page.pixel(x, y)) < 100 ? 1 : 0;
    QVERIFY(ink > 10);

    // Print through the set-up dialog's stand-in; the offset is kept.
    w.offsetX->setValue(-2);
    const QString pdf = m_tmp->filePath(QStringLiteral("window.pdf"));
    setPrinterSetUpHook([&](QPrinter &p) {
        // Refuses the job unless the window has already chosen the postcard size, which would make
        // printAll() fail.
        if (p.pageLayout().pageSize().id() != QPageSize::Postcard)
            return false;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        return true;
    });
    QVERIFY(w.printAll());
    QCOMPARE(pdfPageCount(pdf), 500);
    w.close();
    // Read after close(), once the window has had its chance to write its settings: the new
    // horizontal offset is kept, and the layout is still the one it started with.
    QCOMPARE(ReadSettingValue(dir.path(), "HAGAKIX"), QStringLiteral("-2"));
    QCOMPARE(ReadSettingValue(dir.path(), "PRINTLAYOUT"), QStringLiteral("HAGAKI"));
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

void TestAddressPrint::senderTextKvIniCannotHoldIsNamedAtClose()
{
    ProgramDir dir(QByteArray("PATHNUM=0\r\nSENDER=1\r\n\r\n"));
    QVERIFY(writeFileAtomic(
        dir.file(QStringLiteral("KVADR.DAT")),
        addressFile({person(QStringLiteral("宛名"), QStringLiteral("1000001"), QStringLiteral("東京都"))})));
    writeList(dir.path(), {1});
    PrintWindow w(dir.path(), dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    // hasFocus() is true only in the active window, so the focus check below needs the window
    // active first.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.senderAddress1->setText(QStringLiteral("Strasse 5 ü"));
    // The answer is queued before close(), as the question comes up inside that call.
    MessageBox::queueAnswer(MessageBox::Cancel);
    w.close();
    QCOMPARE(MessageBox::shownBoxes().size(), 1);
    QCOMPARE(MessageBox::shownBoxes().at(0).text.section(u'\n', 0, 0), QStringLiteral("次の文字は保存できません：ü"));
    // 戻る: the window stays, the cursor on the character named.
    QVERIFY(w.isVisible());
    QVERIFY(w.senderAddress1->hasFocus());
    // Position 10 is just before the ü: "Strasse 5 " has ten characters.
    QCOMPARE(w.senderAddress1->cursorPosition(), 10);
    // Accepting this time lets the window close and saves the text with ? in place of the
    // character that can't be stored.
    MessageBox::queueAnswer(MessageBox::Ok);
    w.close();
    QVERIFY(!w.isVisible());
    QCOMPARE(ReadSettingValue(dir.path(), "SENDERADDRESS1"), QStringLiteral("Strasse 5 ?"));
}

QTEST_MAIN(TestAddressPrint)
#include "test_addressprint.moc"
