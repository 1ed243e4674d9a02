// The weekly print, read back from the PDF it makes: the crop marks, rules
// and texts at their millimetres, the running-height rule of the day texts,
// and the print from the weekly view's button.

#include "schedulewindow.h"

#include "main/schedule/weekprint.h"
#include "platform/fonts.h"
#include "platform/printer.h"
#include "support/pdfpage.h"
#include "support/testkit.h"

#include <QPrinter>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

constexpr double kTol = 0.2; // mm

bool near(double a, double b, double tol = kTol)
{
    return std::abs(a - b) <= tol;
}

// Sets up a print to file on A4 with the same margin, in mm, on all four sides. The orientation is
// left as the printer has it: the button test relies on that to print on the landscape page it was
// offered, and callers that need another one set it after this call.
void toPdf(QPrinter &printer, const QString &file, double margin = 0)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

// A Sunday-to-Saturday week of one-digit days, 2 to 8 March 1997, without day texts; the tests
// change the fields they are about before printing.
WeekPrint march1997()
{
    WeekPrint w;
    w.caption = QStringLiteral("1997.3");
    w.dayNumbers = {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                    QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
    w.fontName = QStringLiteral("ARIAL");
    w.fontSize = 10;
    return w;
}

// Prints week to a PDF and returns its path; h gets the day-text height.
QString printed(const QTemporaryDir &dir, const WeekPrint &week, double *h = nullptr)
{
    const QString pdf = dir.filePath(QStringLiteral("week.pdf"));
    // An upright A4 page without margins holds the 210 mm spread at scale 1, so the tests that use
    // this helper compare plain spread millimetres.
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, pdf);
    PrinterSurface page(printer);
    if (!page.begin())
        return QString();
    DrawWeekRefill(page, week);
    if (h) {
        // Measured after the drawing, so that setting the font cannot affect the print, and before
        // end(), while the page is still open.
        page.setFont(week.fontName, week.fontSize);
        *h = page.textHeight(QStringLiteral("あ"));
    }
    // end() comes before the path is handed out, since the callers read the file at once. A failed
    // end, like a failed begin, gives an empty string, which they check first.
    return page.end() ? pdf : QString();
}

// Looks for one line with these ends, in either order, within kTol on each coordinate. A dashed
// line does not match a request for a solid one, nor the reverse.
bool hasSegment(const QList<PdfMark> &marks, QPointF a, QPointF b, bool dashed = false)
{
    for (const PdfMark &m : marks) {
        if (m.kind != PdfMark::Segment || m.dashed != dashed)
            continue;
        if ((near(m.a.x(), a.x()) && near(m.a.y(), a.y()) && near(m.b.x(), b.x()) && near(m.b.y(), b.y()))
            || (near(m.b.x(), a.x()) && near(m.b.y(), a.y()) && near(m.a.x(), b.x()) && near(m.a.y(), b.y())))
            return true;
    }
    return false;
}

// Picks words by the centre of their box, so a word that juts over the border still belongs to the
// area holding its middle. The order of the input is kept.
QList<PdfWord> wordsIn(const QList<PdfWord> &words, const QRectF &area)
{
    QList<PdfWord> out;
    for (const PdfWord &w : words) {
        if (area.contains(w.box.center()))
            out << w;
    }
    return out;
}

// Finds the first word that is exactly text, or null. The pointer leads into words, so the caller
// must keep that list in a variable for as long as it uses the result.
const PdfWord *word(const QList<PdfWord> &words, const QString &text)
{
    for (const PdfWord &w : words) {
        if (w.text == text)
            return &w;
    }
    return nullptr;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so a row
// starts with a new folder, a reset message box and no printer hook left from the row before.
class TestWeekPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rulesAndCropMarksAtTheirMillimetres();
    void headingsOfEveryRow();
    void dayTextsByTheRunningHeight_data();
    void dayTextsByTheRunningHeight();
    void longLineWithoutBreaksRunsOnWithoutHarm();
    void spreadStaysInsideThePrintableArea_data();
    void spreadStaysInsideThePrintableArea();
    void buttonPrintsTheWeekShown();
    void cancelPrintsNothing();

private:
    // Replaced in init(), which deletes the folder of the row before. cancelPrintsNothing()
    // depends on finding it empty.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestWeekPrint::initTestCase()
{
    InstallFontSubstitutions();
    KV_REQUIRE_KIT(haveTool(QStringLiteral("qpdf")) && haveTool(QStringLiteral("pdftotext"))
                       && haveTool(QStringLiteral("pdftoppm")),
                   QStringLiteral("qpdf and poppler-utils are needed (scripts/deps.sh)"));
}

void TestWeekPrint::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
}

void TestWeekPrint::cleanup()
{
    // The hooks capture locals of their test by reference and must not outlive it. Cleared here,
    // they also go when a failed check leaves the test early.
    setPrinterSetUpHook({});
}

void TestWeekPrint::rulesAndCropMarksAtTheirMillimetres()
{
    const QString pdf = printed(*m_tmp, march1997());
    QVERIFY(!pdf.isEmpty());
    const QList<PdfMark> marks = pdfMarks(pdf);

    // Corner marks have two 2 mm legs pointing into the spread, which runs from 20 to 210 across
    // and 20 to 190 down. The marks at x = 115 show the middle, where two pages of 95 mm meet: a 4
    // mm bar with a 2 mm stem.
    const QList<std::pair<QPointF, QPointF>> crop = {
        {{20, 20}, {22, 20}},     {{20, 20}, {20, 22}},     {{113, 20}, {117, 20}},   {{115, 20}, {115, 22}},
        {{208, 20}, {210, 20}},   {{210, 20}, {210, 22}},   {{20, 188}, {20, 190}},   {{20, 190}, {22, 190}},
        {{113, 190}, {117, 190}}, {{115, 188}, {115, 190}}, {{208, 190}, {210, 190}}, {{210, 188}, {210, 190}},
    };
    for (const auto &[a, b] : crop)
        QVERIFY2(hasSegment(marks, a, b), qPrintable(QStringLiteral("crop mark %1,%2").arg(a.x()).arg(a.y())));

    // Head rules: a flat box and a thin line under it, on each page.
    int heads = 0;
    for (const PdfMark &m : marks) {
        const QRectF r = m.rect();
        if (m.kind == PdfMark::Rect && m.stroked && near(r.top(), 31.3) && near(r.bottom(), 31.5)
            && near(r.right() - r.left(), 77) && (near(r.left(), 35) || near(r.left(), 118)))
            ++heads;
    }
    QCOMPARE(heads, 2);
    QVERIFY(hasSegment(marks, {35, 32}, {112, 32}));
    QVERIFY(hasSegment(marks, {118, 32}, {195, 32}));

    // The seven row lines lie 21 mm apart below the head rule at 32: the first at 53, the last,
    // under Saturday, at 179.
    for (int k = 1; k <= 7; ++k)
        QVERIFY2(hasSegment(marks, {118, 32.0 + 21 * k}, {195, 32.0 + 21 * k}), qPrintable(QString::number(k)));
    for (int k = 1; k <= 30; ++k)
        QVERIFY2(hasSegment(marks, {35, 32.0 + 5 * k}, {112, 32.0 + 5 * k}, true), qPrintable(QString::number(k)));

    // The left page carries nothing else: no word and no other mark.
    const QList<PdfWord> words = pdfWords(pdf);
    QVERIFY(wordsIn(words, QRectF(QPointF(20, 20), QPointF(115, 190))).isEmpty());
    int dotted = 0, solid = 0;
    for (const PdfMark &m : marks) {
        if (m.kind == PdfMark::Segment)
            (m.dashed ? dotted : solid) += 1;
    }
    QCOMPARE(dotted, 30);
    // Twelve crop mark strokes, two head rules and seven row lines. As each was found above, a
    // matching total leaves no room for a stray line.
    QCOMPARE(solid, 12 + 2 + 7);
}

void TestWeekPrint::headingsOfEveryRow()
{
    WeekPrint week = march1997();
    week.dayNumbers = {QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"),
                       QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("15")};
    const QString pdf = printed(*m_tmp, week);
    QVERIFY(!pdf.isEmpty());
    const QList<PdfWord> words = pdfWords(pdf);

    const PdfWord *caption = word(words, QStringLiteral("1997.3"));
    QVERIFY(caption);
    QVERIFY(near(caption->box.left(), 125));
    QVERIFY(near(caption->box.top(), 26));

    static const char *const names[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    double blank = 0;
    {
        // The blank's width depends on the font, so it is measured on a second printer set up like
        // the real one, at 14 points and not at the day text's 10.
        QPrinter probe(QPrinter::HighResolution);
        toPdf(probe, m_tmp->filePath(QStringLiteral("probe.pdf")));
        PrinterSurface p(probe);
        QVERIFY(p.begin());
        p.setFont(QStringLiteral("ARIAL"), 14);
        blank = p.textWidth(QStringLiteral(" "));
        p.end();
    }
    for (int i = 0; i < 7; ++i) {
        const PdfWord *number = word(words, week.dayNumbers[std::size_t(i)]);
        QVERIFY(number);
        // A one-digit day has a blank ahead of it: its digit starts one
        // blank to the right of 120.
        const double x = i == 0 ? 120 + blank : 120;
        QVERIFY2(near(number->box.left(), x), qPrintable(QStringLiteral("%1 %2").arg(i).arg(number->box.left())));
        // Numbers start 3 mm and names 4 mm below the line that opens their row: Saturday's, with
        // that line at 158, at 161 and 162.
        QVERIFY(near(number->box.top(), 35 + 21 * i));
        const PdfWord *name = word(words, QString::fromLatin1(names[i]));
        QVERIFY(name);
        QVERIFY(near(name->box.left(), 127));
        QVERIFY(near(name->box.top(), 36 + 21 * i));
    }
}

void TestWeekPrint::dayTextsByTheRunningHeight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("printedLines");
    // At 15 points a line of the font is about 6 mm: three lines make 18,
    // a fourth 24, past the row's 20 mm.
    QTest::addRow("three lines each ended print all three")
        << QStringLiteral("aa\r\nbb\r\ncc\r\n")
        << QStringList{QStringLiteral("aa"), QStringLiteral("bb"), QStringLiteral("cc")};
    // Dropping dd also ends the day: ee is not tried in its place.
    QTest::addRow("a fourth line is dropped")
        << QStringLiteral("aa\r\nbb\r\ncc\r\ndd\r\nee")
        << QStringList{QStringLiteral("aa"), QStringLiteral("bb"), QStringLiteral("cc")};
    QTest::addRow("a last line without a line end prints below 20 mm")
        << QStringLiteral("aa\r\nbb\r\ncc")
        << QStringList{QStringLiteral("aa"), QStringLiteral("bb"), QStringLiteral("cc")};
    QTest::addRow("a lone LF is no line end") << QStringLiteral("aa\nbb") << QStringList{QStringLiteral("aabb")};
    QTest::addRow("an empty day prints nothing") << QString() << QStringList{};
    QTest::addRow("Japanese text") << QStringLiteral("会議\r\n打ち合わせ")
                                   << QStringList{QStringLiteral("会議"), QStringLiteral("打ち合わせ")};
}

void TestWeekPrint::dayTextsByTheRunningHeight()
{
    QFETCH(QString, text);
    QFETCH(QStringList, printedLines);
    WeekPrint week = march1997();
    week.fontSize = 15;
    // The day under test is Tuesday (row 2); Wednesday's row follows with
    // its own text.
    week.texts[2] = text;
    week.texts[3] = QStringLiteral("next");
    double h = 0;
    const QString pdf = printed(*m_tmp, week, &h);
    QVERIFY(!pdf.isEmpty());
    // Within these bounds the expected lines hold: three lines take less than 3 × 6.6 = 19.8 mm
    // and fit in 20, while four take more than 4 × 5.1 = 20.4 and do not.
    QVERIFY2(h > 5.1 && h < 6.6, qPrintable(QString::number(h)));

    // Row 2 lies between 74 and 95 mm. Starting at 139 leaves out the day's number at 120 and its
    // name at 127.
    const QList<PdfWord> row = wordsIn(pdfWords(pdf), QRectF(QPointF(139, 32 + 21 * 2), QPointF(210, 32 + 21 * 3)));
    QStringList got;
    for (const PdfWord &w : row)
        got << w.text;
    QCOMPARE(got, printedLines);
    // Line n starts n lines of the font under the row's print position;
    // each line's words start at x = 140 (a line of several words: its
    // first).
    double lastTop = -1;
    // The first word, whose top is nowhere near -1, raises this to 0; after that a jump of more
    // than 0.5 mm counts as a new line.
    int line = -1;
    for (const PdfWord &w : row) {
        if (!near(w.box.top(), lastTop, 0.5)) {
            ++line;
            lastTop = w.box.top();
            QVERIFY2(near(w.box.left(), 140), qPrintable(w.text));
        }
        // Japanese glyphs have a taller box than the Western font's line.
        const double tol = w.text.at(0).unicode() < 128 ? kTol : 1.5;
        // With h at 6.1, the lines of this row are expected at 75, 81.1 and 87.2.
        QVERIFY2(near(w.box.top(), 33 + 21 * 2 + line * h, tol), qPrintable(w.text));
    }
    const QList<PdfWord> words = pdfWords(pdf);
    const PdfWord *next = word(words, QStringLiteral("next"));
    QVERIFY(next);
    QVERIFY(near(next->box.top(), 33 + 21 * 3));
}

void TestWeekPrint::longLineWithoutBreaksRunsOnWithoutHarm()
{
    WeekPrint week = march1997();
    week.fontName = QStringLiteral("ＭＳ ゴシック");
    // At 10 points a full-width glyph is about 3.5 mm, so 97 of them come to some 340 mm, while 70
    // lie between the text's start at 140 and the spread's edge at 210.
    for (QString &t : week.texts)
        t = QString(97, QChar(0x3042)); // 194 bytes of one line
    const QString pdf = printed(*m_tmp, week);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPageCount(pdf), 1);
    int rows = 0;
    for (const PdfWord &w : pdfWords(pdf)) {
        if (w.text.startsWith(QChar(0x3042)) && near(w.box.left(), 140))
            ++rows;
    }
    QCOMPARE(rows, 7);
    // On paper the lines reach the spread's right edge and stop there.
    const QImage page = renderedPdfPage(pdf, m_tmp->path());
    QVERIFY(!page.isNull());
    QVERIFY(inkPixels(page, QRectF(QPointF(200, 33), QPointF(209.5, 180))) > 100);
    QCOMPARE(inkPixels(page, QRectF(QPointF(210.3, 23), QPointF(297, 187))), 0);
}

void TestWeekPrint::spreadStaysInsideThePrintableArea_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<double>("margin"); // the printer's, all round, mm
    QTest::addColumn<double>("scale"); // expected
    // Inside 5 mm margins 287 by 200 mm remain, more than the spread's 210 by 190; the scale stays
    // at 1 and is not raised to fill the paper.
    QTest::addRow("landscape A4 holds the spread at its true size") << true << 5.0 << 1.0;
    QTest::addRow("upright A4 without margins just holds it") << false << 0.0 << 1.0;
    // 203 of 210 mm are left across, a scale of about 0.967. The height, with 290 mm for 190, does
    // not decide.
    QTest::addRow("upright A4 with the printer's margins draws it smaller") << false << 3.5 << (210.0 - 7) / 210;
}

void TestWeekPrint::spreadStaysInsideThePrintableArea()
{
    QFETCH(bool, landscape);
    QFETCH(double, margin);
    QFETCH(double, scale);
    WeekPrint week = march1997();
    week.texts[6] = QStringLiteral("Saturday's text");
    const QString pdf = m_tmp->filePath(QStringLiteral("fit.pdf"));
    QSizeF paper;
    {
        QPrinter printer(QPrinter::HighResolution);
        toPdf(printer, pdf, margin);
        printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        PrinterSurface page(printer);
        QVERIFY(page.begin());
        QVERIFY(std::abs(WeekRefillScale(page.printableArea()) - scale) < 0.002);
        paper = printer.paperRect(QPrinter::Millimeter).size();
        DrawWeekRefill(page, week);
        // The drawing's own scale must be undone, or whatever is drawn next on the surface would
        // shrink too.
        QCOMPARE(page.scale(), 1.0);
        QVERIFY(page.end());
    }
    const QRectF printable(margin, margin, paper.width() - 2 * margin, paper.height() - 2 * margin);
    const QList<PdfMark> marks = pdfMarks(pdf);
    QVERIFY(!marks.isEmpty());
    for (const PdfMark &m : marks) {
        // The 0.06 mm allows for rounding. The 0.001 gives a straight line some area, since
        // QRectF::contains() answers false for a rectangle without width or height.
        QVERIFY2(printable.adjusted(-0.06, -0.06, 0.06, 0.06).contains(m.rect().adjusted(0, 0, 0.001, 0.001)),
                 qPrintable(QStringLiteral("mark %1,%2 %3,%4").arg(m.a.x()).arg(m.a.y()).arg(m.b.x()).arg(m.b.y())));
    }
    // The right-hand crop marks at the spread's edge, in the scaled measure.
    const double right = margin + 210 * scale;
    const double bottom = margin + 190 * scale;
    QVERIFY(hasSegment(marks, {right - 2 * scale, margin + 20 * scale}, {right, margin + 20 * scale}));
    QVERIFY(hasSegment(marks, {right, bottom - 2 * scale}, {right, bottom}));
    const QList<PdfWord> words = pdfWords(pdf);
    for (const PdfWord &w : words)
        QVERIFY2(printable.contains(w.box), qPrintable(w.text));
    const PdfWord *caption = word(words, QStringLiteral("1997.3"));
    QVERIFY(caption);
    QVERIFY(near(caption->box.left(), margin + 125 * scale));

    // The rendered page: ink at the right crop mark, none past it.
    const QImage page = renderedPdfPage(pdf, m_tmp->path());
    QVERIFY(!page.isNull());
    // The strip covers the flat leg of the bottom right mark. Past the edge, 0.3 mm are left for
    // the stroke's own width.
    QVERIFY(inkPixels(page, QRectF(right - 2, bottom - 0.3, 2, 0.6)) > 0);
    QCOMPARE(inkPixels(page, QRectF(QPointF(right + 0.3, 0), QPointF(paper.width(), paper.height()))), 0);
}

void TestWeekPrint::buttonPrintsTheWeekShown()
{
    ScheduleWindow w(QDate(1997, 3, 5), yoteiRecord(1997, 3, 4, QStringLiteral("会議室\r\n15:00")));
    QVERIFY(w.start());
    w.doubleClickCell(10);
    QVERIFY(w.week()->isVisible());
    const QString pdf = m_tmp->filePath(QStringLiteral("button.pdf"));
    int asked = 0;
    QPageLayout::Orientation offered = QPageLayout::Portrait;
    // The hook stands in for the dialog, and its true means that the user accepted. offered starts
    // as portrait, so the landscape checked below must have come from the printer the program set
    // up.
    setPrinterSetUpHook([&](QPrinter &p) {
        ++asked;
        offered = p.pageLayout().orientation();
        toPdf(p, pdf);
        return true;
    });
    QTest::mouseClick(w.week()->SYUPRINT, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(offered, QPageLayout::Landscape);
    QVERIFY(QFile::exists(pdf));
    QVERIFY(runTool(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("842 x 595 pts")));
    const QList<PdfWord> words = pdfWords(pdf);
    const PdfWord *caption = word(words, QStringLiteral("1997.3"));
    QVERIFY(caption);
    QVERIFY(near(caption->box.left(), 125));
    // Tuesday 4 March is row 2: its number with a blank, its text at 140.
    const PdfWord *dentist = word(words, QStringLiteral("会議室"));
    QVERIFY(dentist);
    QVERIFY(near(dentist->box.left(), 140));
    QVERIFY(near(dentist->box.top(), 33 + 42, 1.5));
    QVERIFY(word(words, QStringLiteral("15:00")));
    QVERIFY(word(words, QStringLiteral("TUE")));
    QVERIFY(MessageBox::shownBoxes().isEmpty());

    // The user turns the paper upright in the dialog: that is printed,
    // the spread made smaller to fit the printer's margins.
    const QString upright = m_tmp->filePath(QStringLiteral("upright.pdf"));
    setPrinterSetUpHook([&](QPrinter &p) {
        toPdf(p, upright, 4);
        p.setPageOrientation(QPageLayout::Portrait);
        return true;
    });
    QTest::mouseClick(w.week()->SYUPRINT, Qt::LeftButton);
    QVERIFY(runTool(QStringLiteral("pdfinfo"), {upright}).contains(QStringLiteral("595 x 842 pts")));
    const double scale = (210.0 - 8) / 210;
    // Margins of 4 mm leave 202 of 210, so the top right mark ends at x = 4 + 202 = 206.
    QVERIFY(hasSegment(pdfMarks(upright), {4 + 208 * scale, 4 + 20 * scale}, {4 + 210 * scale, 4 + 20 * scale}));
}

void TestWeekPrint::cancelPrintsNothing()
{
    ScheduleWindow w(QDate(1997, 3, 5));
    QVERIFY(w.start());
    w.doubleClickCell(10);
    // Naming a file before refusing gives the check below its meaning: a print that went ahead
    // regardless would leave cancel.pdf in the folder.
    setPrinterSetUpHook([&](QPrinter &p) {
        toPdf(p, m_tmp->filePath(QStringLiteral("cancel.pdf")));
        return false;
    });
    QTest::mouseClick(w.week()->SYUPRINT, Qt::LeftButton);
    QVERIFY(QDir(m_tmp->path()).isEmpty());
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

QTEST_MAIN(TestWeekPrint)
#include "test_weekprint.moc"
