/*
 * Checks PrinterSurface and SetUpPrinter without a real printer. The drawing tests print to a PDF
 * in a temporary directory, end the document, then read the file back as marks and words and
 * compare their places in millimetres. The set-up tests replace the print dialog with a hook, or
 * cancel the real one, and look at the result, at KV.INI and at the message boxes recorded. Hook
 * and recorded boxes are shared by the whole process, so they are reset around each test.
 */
#include "platform/printer.h"

#include "common/settings.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "support/pdfpage.h"
#include "support/testkit.h"
#include "support/programdir.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kv;
using namespace kv::test;

namespace {

// A printer that writes a PDF with the given margins (mm).
void toPdf(QPrinter &printer, const QString &file, double margin)
{
    // The hook in fileOutputIsNotRemembered also calls this, on a printer that SetUpPrinter has
    // already prepared. That is why it sets everything a PDF needs and relies on no earlier state.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

// The bound is inclusive and in the unit of the values, mostly millimetres: with the default,
// 20.04 matches 20 and 20.06 does not.
bool near(double a, double b, double tol = 0.05)
{
    return std::abs(a - b) <= tol;
}

// Returns the first match on whichever page, or null. The pointer leads into the caller's list, so
// that list must outlive it and stay unchanged.
const PdfMark *findSegment(const QList<PdfMark> &marks, QPointF a, QPointF b)
{
    for (const PdfMark &m : marks) {
        if (m.kind != PdfMark::Segment)
            continue;
        // A line may be stored from either end, so both directions count as the same segment.
        if ((near(m.a.x(), a.x()) && near(m.a.y(), a.y()) && near(m.b.x(), b.x()) && near(m.b.y(), b.y()))
            || (near(m.b.x(), a.x()) && near(m.b.y(), a.y()) && near(m.a.x(), b.x()) && near(m.a.y(), b.y())))
            return &m;
    }
    return nullptr;
}

// Compares the four edges instead of position and size, so each edge has its own tolerance. As
// with findSegment, the result points into the list and is null when nothing matches.
const PdfMark *findRect(const QList<PdfMark> &marks, QRectF r)
{
    for (const PdfMark &m : marks) {
        const QRectF got = m.rect();
        if (m.kind == PdfMark::Rect && near(got.left(), r.left()) && near(got.top(), r.top())
            && near(got.right(), r.right()) && near(got.bottom(), r.bottom()))
            return &m;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase once at the start and init and
// cleanup around each test function and each of its data rows. A slot ending in _data supplies the
// rows for the slot of the same name.
class TestPrinter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void marksAtTheirMillimetres_data();
    void marksAtTheirMillimetres();
    void textAtItsTopLeftInTrueSize_data();
    void textAtItsTopLeftInTrueSize();
    void pagesAndColours();
    void documentThatCannotStartShowsOneError();
    void cancelOfTheHookPrintsNothing();
    void cancelOfTheRealDialog();
    void fileOutputIsNotRemembered();
    void noPrinterAtAllIsReported();

private:
    // Replaced in init, which deletes the previous directory with its PDFs, so no test can read
    // output left by another.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

// The environment is set here, before the first QPrinter is made, so that the tests meet no queues
// of the machine they run on. noPrinterAtAllIsReported depends on that.
void TestPrinter::initTestCase()
{
    InstallFontSubstitutions();
    // No printing system: a scheduler socket where there is none.
    qputenv("CUPS_SERVER", QByteArray("/nonexistent/kivora-test/cups.sock"));
    KV_REQUIRE_KIT(haveTool(QStringLiteral("qpdf")) && haveTool(QStringLiteral("pdftotext")),
                   QStringLiteral("qpdf and poppler-utils are needed (scripts/deps.sh)"));
}

void TestPrinter::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    MessageBox::setTestMode(true);
    // Several tests expect exactly one box, so the count has to start from zero.
    MessageBox::resetTestState();
}

// Runs after a failed check too. The hooks capture locals of their test by reference, so a hook
// left installed could write to variables that are gone, and it would also keep
// cancelOfTheRealDialog from seeing the dialog.
void TestPrinter::cleanup()
{
    setPrinterSetUpHook({});
    MessageBox::resetTestState();
}

void TestPrinter::marksAtTheirMillimetres_data()
{
    QTest::addColumn<double>("margin");
    QTest::addRow("a printable area that is the whole page") << 0.0;
    QTest::addRow("a printable area inside margins of 12.5 mm") << 12.5;
}

// Draws one mark of each sort and finds each again at its coordinates plus the offset of the
// printable area. With margins of 12.5 mm a line starting at 20 is expected at about 32.5 mm from
// the paper's edge.
void TestPrinter::marksAtTheirMillimetres()
{
    QFETCH(double, margin);
    const QString pdf = m_tmp->filePath(QStringLiteral("marks.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, pdf, margin);
    QPointF offset;
    {
        PrinterSurface page(printer);
        QVERIFY(page.begin());
        // The device rounds the margins to its pixels.
        offset = page.printableAreaOffset();
        // The loose 0.3 mm covers the rounding. The checks on the marks use the offset reported
        // here instead of the margin asked for, so they can stay tight.
        QVERIFY(near(offset.x(), margin, 0.3));
        // The margins are equal on opposite sides, so twice the offset is lost: 210 - 25 leaves
        // about 185 mm across and 297 - 25 about 272 mm down.
        QVERIFY(near(page.printableArea().width(), 210 - 2 * offset.x(), 0.1));
        QVERIFY(near(page.printableArea().height(), 297 - 2 * offset.y(), 0.1));
        page.drawLine(20, 20, 22, 20);
        page.drawLine(35, 37, 112, 37, LineStyle::Dotted);
        page.drawBox(35, 31.3, 112, 31.5);
        page.fillBox(50, 100, 60, 107.4, QColor(0, 0, 125));
        // Changed only after the other marks are drawn, so that the first line still shows the
        // default width of 0.1 mm.
        page.setLineWidth(0.5);
        page.drawLine(115, 188, 115, 190);
        // The document must be finished before pdfMarks reads the file.
        QVERIFY(page.end());
    }
    const QList<PdfMark> marks = pdfMarks(pdf);
    const QPointF o = offset;

    const PdfMark *solid = findSegment(marks, o + QPointF(20, 20), o + QPointF(22, 20));
    QVERIFY(solid);
    QVERIFY(solid->stroked && !solid->dashed);
    // The default tolerance of 0.05 would let anything from 0.05 to 0.15 mm pass as 0.1, hence the
    // narrower one.
    QVERIFY(near(solid->width, 0.1, 0.005));
    QCOMPARE(solid->stroke, QColor(Qt::black));

    const PdfMark *dotted = findSegment(marks, o + QPointF(35, 37), o + QPointF(112, 37));
    QVERIFY(dotted);
    QVERIFY(dotted->dashed);

    const PdfMark *box = findRect(marks, QRectF(o + QPointF(35, 31.3), o + QPointF(112, 31.5)));
    QVERIFY(box);
    QVERIFY(box->stroked);

    const PdfMark *filled = findRect(marks, QRectF(o + QPointF(50, 100), o + QPointF(60, 107.4)));
    QVERIFY(filled);
    // A filled box must have no outline, which would make it larger than its coordinates by half a
    // line width on each side.
    QVERIFY(filled->filled && !filled->stroked);
    QCOMPARE(filled->fill, QColor(0, 0, 125));

    const PdfMark *wide = findSegment(marks, o + QPointF(115, 188), o + QPointF(115, 190));
    QVERIFY(wide);
    QVERIFY(near(wide->width, 0.5, 0.005));
}

void TestPrinter::textAtItsTopLeftInTrueSize_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("topTolerance");
    QTest::addRow("ARIAL 10 points") << QStringLiteral("ARIAL") << 10.0 << QStringLiteral("MMMMMMMMMM") << 0.2;
    QTest::addRow("ARIAL 7 points") << QStringLiteral("ARIAL") << 7.0 << QStringLiteral("WEDNESDAY") << 0.2;
    QTest::addRow("Times New Roman 40 points")
        << QStringLiteral("Times New Roman") << 40.0 << QStringLiteral("12") << 0.2;
    // The kanji come from the Japanese face, whose ascent is taller than
    // the Western font's: its box starts higher on the same baseline.
    QTest::addRow("Japanese in a Western font") << QStringLiteral("ARIAL") << 14.0 << QStringLiteral("会議室") << 1.5;
    QTest::addRow("the Japanese gothic") << QStringLiteral("ＭＳ ゴシック") << 9.0 << QStringLiteral("打ち合わせ")
                                         << 0.2;
}

// Draws one text and compares its box in the PDF with the position asked for, with the surface's
// own measurement and, for plain ARIAL text, with a width computed apart from the surface.
void TestPrinter::textAtItsTopLeftInTrueSize()
{
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(QString, text);
    QFETCH(double, topTolerance);
    const QString pdf = m_tmp->filePath(QStringLiteral("text.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    // A margin other than zero makes a forgotten offset show up as an error of about 5 mm.
    toPdf(printer, pdf, 5);
    double measured = 0;
    double next = 0;
    double line = 0;
    QPointF o;
    {
        PrinterSurface page(printer);
        QVERIFY(page.begin());
        o = page.printableAreaOffset();
        page.setFont(family, points);
        measured = page.textWidth(text);
        line = page.lineHeight();
        next = page.drawText(125, 26, text);
        QVERIFY(page.end());
    }
    // drawText returns the y for the next line, so lines can be chained. No paper is involved in
    // this sum, so it has to agree almost exactly.
    QVERIFY(near(next, 26 + line, 1e-9));
    const QList<PdfWord> words = pdfWords(pdf);
    // None of the texts contains a blank, so each must come back as a single word.
    QCOMPARE(words.size(), 1);
    const PdfWord &w = words.first();
    QCOMPARE(w.text, text);
    QVERIFY2(near(w.box.left(), o.x() + 125), qPrintable(QString::number(w.box.left())));
    // pdftotext's box starts at the font's ascent above the baseline, which
    // is where the line box starts.
    QVERIFY2(near(w.box.top(), o.y() + 26, topTolerance), qPrintable(QString::number(w.box.top())));
    QVERIFY2(near(w.box.width(), measured, 0.1), qPrintable(QStringLiteral("%1 %2").arg(w.box.width()).arg(measured)));

    // The size on paper is the size asked for: the width agrees with the
    // font's own advances scaled to the points (a millimetre-unit painter
    // would round 10 pt to 11.34 pt).
    if (family == QStringLiteral("ARIAL") && text.at(0).unicode() < 128) {
        QFont probe(ResolvedFontFamily(family));
        // At 1000 pixels to the em, dividing the advance by 1000 gives the width in ems. Without
        // hinting the advances are not fitted to whole pixels.
        probe.setPixelSize(1000);
        probe.setHintingPreference(QFont::PreferNoHinting);
        const double em = QFontMetricsF(probe).horizontalAdvance(text) / 1000.0;
        // A point is 25.4 / 72 mm, so a text 8 em wide at 10 points takes 8 * 10 * 25.4 / 72 =
        // 28.2 mm. Printing at 11.34 points would make it 13 percent wider, far outside the 1
        // percent allowed.
        const double expected = em * points * 25.4 / 72.0;
        QVERIFY2(near(w.box.width(), expected, expected * 0.01),
                 qPrintable(QStringLiteral("%1 %2").arg(w.box.width()).arg(expected)));
    }
}

// With no margins the offset is zero, so the marks are compared with the drawing coordinates
// directly.
void TestPrinter::pagesAndColours()
{
    const QString pdf = m_tmp->filePath(QStringLiteral("pages.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, pdf, 0);
    {
        PrinterSurface page(printer);
        QVERIFY(page.begin());
        page.setFont(QStringLiteral("ARIAL"), 12);
        page.drawText(20, 20, QStringLiteral("first"));
        QVERIFY(page.newPage());
        page.setTextColor(QColor(255, 0, 0));
        page.drawText(30, 40, QStringLiteral("second"));
        // Text and lines have separate colours: the red set for the text above is not relied on
        // for the box.
        page.setLineColor(QColor(255, 0, 0));
        page.drawBox(10, 10, 17, 18);
        // The destructor ends the document.
    }
    QCOMPARE(pdfPageCount(pdf), 2);
    const QList<PdfWord> words = pdfWords(pdf);
    QCOMPARE(words.size(), 2);
    QCOMPARE(words[0].page, 0);
    QCOMPARE(words[1].page, 1);
    QCOMPARE(words[1].text, QStringLiteral("second"));
    QVERIFY(near(words[1].box.left(), 30));
    const QList<PdfMark> marks = pdfMarks(pdf);
    // drawBox takes two corners while QRectF takes a corner and a size: 10,10 to 17,18 is 7 wide
    // and 8 high.
    const PdfMark *red = findRect(marks, QRectF(10, 10, 7, 8));
    QVERIFY(red);
    QCOMPARE(red->page, 1);
    QCOMPARE(red->stroke, QColor(255, 0, 0));
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

// The directories in the output path are never made, so the PDF cannot be opened. begin must fail
// with one message, and the surface must stay failed through the calls that follow.
void TestPrinter::documentThatCannotStartShowsOneError()
{
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, m_tmp->filePath(QStringLiteral("no/such/dir/out.pdf")), 0);
    PrinterSurface page(printer, nullptr, QStringLiteral("KIVORA"));
    QVERIFY(!page.begin());
    QVERIFY(page.failed());
    // Drawing on it afterwards does nothing and reports nothing more.
    page.setFont(QStringLiteral("ARIAL"), 10);
    page.drawText(20, 20, QStringLiteral("lost"));
    page.drawLine(0, 0, 10, 10);
    QVERIFY(!page.newPage());
    QVERIFY(!page.end());
    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    // Still one box after all the calls above, so a caller may go on drawing without flooding the
    // user with messages.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, MessageBox::Icon::Critical);
    QCOMPARE(boxes[0].title, QStringLiteral("KIVORA"));
    QVERIFY(boxes[0].text.contains(QStringLiteral("out.pdf")));
}

// A hook returning false stands for Cancel. The settings file must then be the same byte for byte,
// not just hold the same values.
void TestPrinter::cancelOfTheHookPrintsNothing()
{
    ProgramDir dir(QByteArray("FONT=X\r\n"));
    bool asked = false;
    bool a4 = false;
    setPrinterSetUpHook([&](QPrinter &p) {
        asked = true;
        a4 = p.pageLayout().pageSize().id() == QPageSize::A4; // the dialog opens on A4
        return false;
    });
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(!SetUpPrinter(printer, nullptr));
    // Without this, a SetUpPrinter that gave up before asking would pass as a cancel.
    QVERIFY(asked);
    QVERIFY(a4);
    QCOMPARE(dir.read(QStringLiteral("KV.INI")), QByteArray("FONT=X\r\n"));
}

// cleanup has cleared the hook, so SetUpPrinter opens its own dialog and blocks in that dialog's
// event loop.
void TestPrinter::cancelOfTheRealDialog()
{
    ProgramDir dir(QByteArray("FONT=X\r\n"));
    bool seen = false;
    // Must be queued before SetUpPrinter is called: the timer fires once the dialog runs its event
    // loop, the only moment at which it can be reached.
    QTimer::singleShot(0, this, [&] {
        // The dialog is modal and on top: press its Cancel.
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            seen = true;
            dialog->reject();
        }
    });
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(!SetUpPrinter(printer, nullptr));
    QVERIFY(seen);
    QCOMPARE(dir.read(QStringLiteral("KV.INI")), QByteArray("FONT=X\r\n"));
}

// The hook switches the printer to a PDF file and accepts. The set-up succeeds and keeps that
// file, but the printer recorded earlier stays the remembered one.
void TestPrinter::fileOutputIsNotRemembered()
{
    ProgramDir dir(QByteArray("FONT=X\r\nPRINTER=Office\r\n"));
    const QString pdf = m_tmp->filePath(QStringLiteral("f.pdf"));
    setPrinterSetUpHook([&](QPrinter &p) {
        toPdf(p, pdf, 0);
        return true;
    });
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(SetUpPrinter(printer, nullptr));
    QCOMPARE(printer.outputFileName(), pdf);
    QCOMPARE(ReadSettingValue(dir.path(), kPrinterKey), QStringLiteral("Office"));
}

// The hook accepts, yet no scheduler answers and no file output was chosen, so there is nothing to
// print on. SetUpPrinter must refuse, show one error and record no printer.
void TestPrinter::noPrinterAtAllIsReported()
{
    ProgramDir dir(QByteArray("FONT=X\r\n"));
    setPrinterSetUpHook([](QPrinter &) { return true; });
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(!SetUpPrinter(printer, nullptr, QStringLiteral("KIVORA")));
    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, MessageBox::Icon::Critical);
    QCOMPARE(boxes[0].title, QStringLiteral("KIVORA"));
    QCOMPARE(ReadSettingValue(dir.path(), kPrinterKey), QString());
}

// The real print dialog is a widget, so this test needs the full QApplication that this macro
// creates.
QTEST_MAIN(TestPrinter)
#include "test_printer.moc"
