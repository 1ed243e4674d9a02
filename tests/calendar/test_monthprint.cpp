// The month print of mesira, read back from the PDF it makes: the measures
// from the printable area, the heading, the weekday band, the grid lines,
// the day numbers in their colours and the day texts cut into lines.

#include "calendarfixture.h"

#include "calendar/monthprint.h"
#include "platform/fonts.h"
#include "platform/printer.h"
#include "support/pdfpage.h"
#include "support/testkit.h"

#include <QImage>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace kv;
using namespace kv::test;

namespace {

// With margins of zero the printable area is the whole sheet, so millimetres read back from the
// PDF can be compared directly with measures computed from the paper size.
void toPdf(QPrinter &printer, const QString &file, QPageSize size = QPageSize(QPageSize::A4),
           QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(size);
    printer.setPageOrientation(orientation);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool near(double a, double b, double tolerance = 0.05)
{
    return std::abs(a - b) <= tolerance;
}

// Both directions count, since a line may be drawn from either end. The two ends must match, so a
// line drawn in several pieces, or one that runs on too far, is not found.
bool hasSegment(const QList<PdfMark> &marks, QPointF a, QPointF b)
{
    for (const PdfMark &m : marks) {
        if (m.kind != PdfMark::Segment || !m.stroked)
            continue;
        if ((near(m.a.x(), a.x()) && near(m.a.y(), a.y()) && near(m.b.x(), b.x()) && near(m.b.y(), b.y()))
            || (near(m.a.x(), b.x()) && near(m.a.y(), b.y()) && near(m.b.x(), a.x()) && near(m.b.y(), a.y())))
            return true;
    }
    return false;
}

// A word belongs to the area that holds the centre of its box, so one that slightly overhangs a
// cell edge is still counted. The order of the input list is kept.
QList<PdfWord> wordsIn(const QList<PdfWord> &words, const QRectF &mm)
{
    QList<PdfWord> out;
    for (const PdfWord &w : words) {
        if (mm.contains(w.box.center()))
            out << w;
    }
    return out;
}

QString textIn(const QList<PdfWord> &words, const QRectF &mm)
{
    QStringList parts;
    for (const PdfWord &w : wordsIn(words, mm))
        parts << w.text;
    return parts.join(QLatin1Char(' '));
}

// The page rendered at 10 pixels a millimetre.
QImage rendered(const QString &pdf, QTemporaryDir &tmp)
{
    return renderedPdfPage(pdf, tmp.path());
}

// The strongest ink of a word (mm): the pixel farthest from white in the
// middle of its box, clear of the band above and the rule under the line.
QColor inkIn(const QImage &page, QRectF mm)
{
    // Keeps the height from 20% to 70% of the box: for a box 5 mm high with its top at 100 mm,
    // that is 101 to 103.5 mm.
    mm = QRectF(mm.left(), mm.top() + 0.2 * mm.height(), mm.width(), 0.5 * mm.height());
    QColor best(Qt::white);
    int bestDistance = 0;
    // Millimetres become pixels at the scale of rendered(). An empty box gives an empty rectangle,
    // the loops do not run and the result stays white, so a missing word fails a colour check.
    const QRect px(int(mm.left() * 10), int(mm.top() * 10), int(mm.width() * 10), int(mm.height() * 10));
    for (int y = px.top(); y <= px.bottom(); ++y) {
        for (int x = px.left(); x <= px.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The distance from white is 0 for blank paper, 315 for the grey (150, 150, 150), 510
            // for pure red and 765 for black. Taking the largest passes over the paler pixels at
            // the edges of the strokes.
            const int d = (255 - c.red()) + (255 - c.green()) + (255 - c.blue());
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    }
    return best;
}

// The tolerance holds for each channel by itself, not for their sum.
bool sameColor(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// March 1997 as the grid shows it: cell 6 holds the 1st, 23 February to
// 28 February before it in white; a holiday on Sunday 2 March for the test.
MonthPrint march1997()
{
    MonthPrint m;
    m.heading = QStringLiteral("March 1997");
    m.month = QStringLiteral("3");
    m.fontName = QStringLiteral("ＭＳ ゴシック");
    // A Sunday, so cell i stands in row i / 7 and column i % 7. Cell 10 is 5 March in row 1,
    // column 3, and the last one, cell 36, is 31 March in row 5, column 1. The tests below find
    // their areas by this rule.
    const QDate start(1997, 2, 23);
    for (int i = 0; i < 37; ++i) {
        const QDate d = start.addDays(i);
        MonthPrint::Cell &c = m.cells[std::size_t(i)];
        c.caption = QLatin1Char(' ') + QString::number(d.day());
        // Days of another month come in white, as on the screen grid; the print has to turn that
        // into a colour visible on paper.
        c.color = d.month() != 3 ? QColor(Qt::white) : d.dayOfWeek() == 7 ? QColor(255, 0, 0) : QColor(Qt::black);
    }
    m.cells[7].holiday = QStringLiteral("記念日");
    m.cells[7].color = QColor(255, 0, 0);
    // The leading blanks are part of the name and add to the blanks the print puts after the day
    // number.
    m.cells[8].holiday = QStringLiteral("  振替休日");
    m.cells[8].color = QColor(255, 0, 0);
    return m;
}

// The measures that follow from the fonts, as the print takes them.
struct FontMeasures
{
    int D = 0;
    int a = 0;
    double textLine = 0; // one line of the day texts
    double abc = 0; // width of "ABC" at the title size
};

// A4 portrait's figures from the layout rules (0.95 x 200, 0.85 x 297,
// centred, halves to even), written out rather than computed by the code
// under test.
MonthPrintMeasures a4Portrait()
{
    MonthPrintMeasures m;
    m.W = 200;
    m.H = 252;
    m.X0 = 5;
    m.Y0 = 22;
    m.titleSize = 14;
    m.numberSize = 40;
    return m;
}

// Measures text on the same kind of surface as the print, in a PDF of its own, so the expected
// positions follow whatever fonts the machine has. Only textLine depends on textSize. If the
// surface cannot begin, all values stay 0, which a caller can test for.
FontMeasures fontMeasures(const QString &probePdf, const MonthPrintMeasures &m, double textSize = 8)
{
    QPrinter probe(QPrinter::HighResolution);
    toPdf(probe, probePdf);
    PrinterSurface p(probe);
    FontMeasures f;
    if (!p.begin())
        return f;
    p.setFont(QStringLiteral("Times New Roman"), m.numberSize);
    // D and a are rounded to whole millimetres, while the line height and the width of "ABC" keep
    // their fractions. Comparisons with the printed page need the same mixture.
    f.D = RoundHalfEven(p.lineHeight());
    p.setFont(QStringLiteral("Times New Roman"), m.titleSize);
    f.a = RoundHalfEven(p.textHeight(QStringLiteral("1")));
    f.abc = p.textWidth(QStringLiteral("ABC"));
    p.setFont(QStringLiteral("ＭＳ ゴシック"), textSize);
    f.textLine = p.textHeight(QStringLiteral("あ"));
    p.end();
    return f;
}

} // namespace

class TestMonthPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void measuresFromThePrintableArea_data();
    void measuresFromThePrintableArea();
    void pageAtItsMillimetres_data();
    void pageAtItsMillimetres();
    void dayNumbersAndHolidaysInTheirColours();
    void rokuyoAtTheRightOfTheDayLine();
    void dayTextsCutIntoLines();
    void smallPageShrinksTheTexts();
    void printButtonAsksPrintsTheGridAndCancelPrintsNothing();

private:
    QString print(const MonthPrint &month, QPageSize size = QPageSize(QPageSize::A4),
                  QPageLayout::Orientation orientation = QPageLayout::Portrait);
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestMonthPrint::initTestCase()
{
    InstallFontSubstitutions();
    KV_REQUIRE_KIT(haveTool(QStringLiteral("qpdf")) && haveTool(QStringLiteral("pdftotext"))
                       && haveTool(QStringLiteral("pdftoppm")),
                   QStringLiteral("qpdf and poppler-utils are needed (scripts/deps.sh)"));
}

// Runs before every test and every data row. A new directory means no PDF is left from the one
// before, and the reset drops message box answers and records that could carry over.
void TestMonthPrint::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
}

// The hook set by the button test refers to local variables of that test, so it must not stay in
// place afterwards. This also runs when a failed check has left the test early.
void TestMonthPrint::cleanup()
{
    setPrinterSetUpHook({});
}

// Returns the path only if the surface both began and ended well, otherwise an empty string, which
// callers check first. The page is ended before the path goes out, so the PDF is complete when it
// is read.
QString TestMonthPrint::print(const MonthPrint &month, QPageSize size, QPageLayout::Orientation orientation)
{
    const QString pdf = m_tmp->filePath(QStringLiteral("month.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, pdf, size, orientation);
    PrinterSurface page(printer);
    if (!page.begin())
        return QString();
    DrawCalendarMonth(page, month);
    return page.end() ? pdf : QString();
}

void TestMonthPrint::measuresFromThePrintableArea_data()
{
    QTest::addColumn<double>("PW");
    QTest::addColumn<double>("PH");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<int>("X0");
    QTest::addColumn<int>("Y0");
    QTest::addColumn<int>("title");
    QTest::addColumn<int>("number");
    QTest::addRow("A4 portrait: 252.45 gives 252, 22.5 gives 22")
        << 210.0 << 297.0 << 200 << 252 << 5 << 22 << 14 << 40;
    QTest::addRow("A4 landscape: 178.5 gives 178, 7.5 gives 8") << 297.0 << 210.0 << 282 << 178 << 8 << 16 << 20 << 56;
    QTest::addRow("A4 with the margins of a printer") << 203.2 << 289.0 << 193 << 246 << 5 << 22 << 13 << 38;
    QTest::addRow("a postcard") << 100.0 << 148.0 << 95 << 126 << 2 << 11 << 6 << 19;
}

void TestMonthPrint::measuresFromThePrintableArea()
{
    QFETCH(double, PW);
    QFETCH(double, PH);
    const MonthPrintMeasures m = ComputeMonthPrintMeasures(PW, PH);
    QTEST(m.W, "W");
    QTEST(m.H, "H");
    QTEST(m.X0, "X0");
    QTEST(m.Y0, "Y0");
    QTEST(m.titleSize, "title");
    QTEST(m.numberSize, "number");
}

void TestMonthPrint::pageAtItsMillimetres_data()
{
    // The page's own figures from the layout rules: W = 0.95 and H = 0.85
    // of the printable area, X0 and Y0 centre the print, a column is W / 7;
    // each rounded half to even.
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<int>("X0");
    QTest::addColumn<int>("Y0");
    QTest::addColumn<int>("column");
    QTest::addRow("A4 portrait: 200 x 252 at (5, 22), columns of 29")
        << int(QPageSize::A4) << int(QPageLayout::Portrait) << 200 << 252 << 5 << 22 << 29;
    QTest::addRow("A4 landscape: 282 x 178 at (8, 16), columns of 40")
        << int(QPageSize::A4) << int(QPageLayout::Landscape) << 282 << 178 << 8 << 16 << 40;
    QTest::addRow("a postcard: 95 x 126 at (2, 11), columns of 14")
        << int(QPageSize::Postcard) << int(QPageLayout::Portrait) << 95 << 126 << 2 << 11 << 14;
}

void TestMonthPrint::pageAtItsMillimetres()
{
    QFETCH(int, paper);
    QFETCH(int, orientation);
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(int, X0);
    QFETCH(int, Y0);
    QFETCH(int, column);
    const auto o = QPageLayout::Orientation(orientation);
    const QString pdf = print(march1997(), QPageSize(QPageSize::PageSizeId(paper)), o);
    QVERIFY(!pdf.isEmpty());
    MonthPrintMeasures m;
    m.W = W;
    m.H = H;
    m.X0 = X0;
    m.Y0 = Y0;
    m.titleSize = W / 14;
    m.numberSize = W / 5;
    // The font's own heights are read from a probe print in the same font.
    const FontMeasures f = fontMeasures(m_tmp->filePath(QStringLiteral("probe.pdf")), m);
    QVERIFY(f.D > 0 && f.a > 0);
    const int r = column;
    const int rowH = int(std::nearbyint((H - f.D) / 6.0)); // halves to even
    const int u = Y0 + f.D;
    const int t = u + f.a;

    const QList<PdfMark> marks = pdfMarks(pdf);
    // The weekday band, dark blue.
    bool band = false;
    for (const PdfMark &mk : marks) {
        const QRectF rect = mk.rect();
        band = band
               || (mk.kind == PdfMark::Rect && mk.filled && near(rect.left(), m.X0) && near(rect.top(), u)
                   && near(rect.right(), m.X0 + 7 * r) && near(rect.bottom(), t)
                   && sameColor(mk.fill, QColor(0, 0, 125), 2));
    }
    QVERIFY(band);
    for (int k = 1; k <= 6; ++k)
        QVERIFY2(hasSegment(marks, QPointF(m.X0, t + rowH * k), QPointF(m.X0 + 7 * r, t + rowH * k)),
                 qPrintable(QStringLiteral("row foot %1").arg(k)));
    for (int k = 0; k <= 5; ++k)
        QVERIFY2(hasSegment(marks, QPointF(m.X0, t + rowH * k + f.a), QPointF(m.X0 + 7 * r, t + rowH * k + f.a)),
                 qPrintable(QStringLiteral("number line %1").arg(k)));
    for (int k = 0; k <= 7; ++k)
        QVERIFY2(hasSegment(marks, QPointF(m.X0 + r * k, u), QPointF(m.X0 + r * k, t + 6 * rowH)),
                 qPrintable(QStringLiteral("column %1").arg(k)));

    const QList<PdfWord> words = pdfWords(pdf);
    // The heading at (X0, Y0), the month number centred over the print.
    const QList<PdfWord> heading = wordsIn(words, QRectF(m.X0 - 1, m.Y0 - 1, 60, 12));
    QVERIFY(!heading.isEmpty());
    QCOMPARE(heading.first().text, QStringLiteral("March"));
    QVERIFY(near(heading.first().box.left(), m.X0, 0.2));
    QVERIFY(heading.first().box.top() >= m.Y0 - 1 && heading.first().box.top() < m.Y0 + 3);
    const QList<PdfWord> number = wordsIn(words, QRectF(m.X0 + m.W / 2.0 - 15, m.Y0, 30, f.D));
    QCOMPARE(number.size(), 1);
    QCOMPARE(number.first().text, QStringLiteral("3"));
    QVERIFY(near(number.first().box.center().x(), m.X0 + m.W / 2.0, 0.3));

    // The weekday names, each centred on its column as "ABC" would be.
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int k = 0; k < 7; ++k) {
        const QList<PdfWord> w = wordsIn(words, QRectF(m.X0 + r * k, u - 1, r, f.a + 1));
        QCOMPARE(w.size(), 1);
        QCOMPARE(w.first().text, QString::fromLatin1(days[k]));
        QVERIFY(near(w.first().box.left(), m.X0 + r * k + r / 2.0 - f.abc / 2, 0.2));
    }
    // Day numbers at the top left of their cells, the 31st in cell 36.
    QCOMPARE(textIn(words, QRectF(m.X0, t, r, f.a)), QStringLiteral("23"));
    QCOMPARE(textIn(words, QRectF(m.X0 + r, t + 5 * rowH, r, f.a)), QStringLiteral("31"));
    QCOMPARE(textIn(words, QRectF(m.X0 + 6 * r, t, r, f.a)), QStringLiteral("1"));
}

void TestMonthPrint::dayNumbersAndHolidaysInTheirColours()
{
    const QString pdf = print(march1997());
    QVERIFY(!pdf.isEmpty());
    const MonthPrintMeasures m = a4Portrait();
    const FontMeasures f = fontMeasures(m_tmp->filePath(QStringLiteral("probe.pdf")), m);
    const int r = 29;
    const int rowH = int(std::nearbyint((m.H - f.D) / 6.0)); // halves to even
    const int t = m.Y0 + f.D + f.a;
    const QList<PdfWord> words = pdfWords(pdf);
    const QImage page = rendered(pdf, *m_tmp);
    QVERIFY(!page.isNull());

    // 23 February, a day of the month before: grey. 4 March: black.
    const QRectF feb23 = wordsIn(words, QRectF(m.X0, t, r, f.a)).value(0).box;
    QVERIFY(sameColor(inkIn(page, feb23), QColor(150, 150, 150)));
    const QRectF march4 = wordsIn(words, QRectF(m.X0 + 2 * r, t + rowH, r, f.a)).value(0).box;
    QVERIFY(sameColor(inkIn(page, march4), Qt::black));

    // The holiday and the substitute after it, right of the day number and
    // in its red, centred on the day-number line.
    QCOMPARE(textIn(words, QRectF(m.X0, t + rowH, r, f.a)), QStringLiteral("2 記念日"));
    const QList<PdfWord> monday = wordsIn(words, QRectF(m.X0 + r, t + rowH, r, f.a));
    QCOMPARE(monday.size(), 2);
    QCOMPARE(monday[0].text, QStringLiteral("3"));
    QCOMPARE(monday[1].text, QStringLiteral("振替休日"));
    // "  " + "  振替休日": four blanks after the number.
    QVERIFY(monday[1].box.left() - monday[0].box.right() > 2.5);
    QVERIFY(sameColor(inkIn(page, monday[1].box), QColor(255, 0, 0), 40));
    QVERIFY(near(monday[1].box.center().y(), t + rowH + f.a / 2.0, 0.6));
}

void TestMonthPrint::rokuyoAtTheRightOfTheDayLine()
{
    MonthPrint month = march1997();
    month.cells[7].lunar = QStringLiteral("大安 1/23"); // Sunday 2 March, with its holiday
    month.cells[9].lunar = QStringLiteral("先勝 1/25");
    const QString pdf = print(month);
    QVERIFY(!pdf.isEmpty());
    const MonthPrintMeasures m = a4Portrait();
    const FontMeasures f = fontMeasures(m_tmp->filePath(QStringLiteral("probe.pdf")), m);
    const int r = 29;
    const int rowH = int(std::nearbyint((m.H - f.D) / 6.0));
    const int t = m.Y0 + f.D + f.a;
    const QList<PdfWord> words = pdfWords(pdf);
    const QImage page = rendered(pdf, *m_tmp);

    // The holiday stays after the day number; the 六曜 ends at the cell's
    // right edge, inside it, in grey.
    QCOMPARE(textIn(words, QRectF(m.X0, t + rowH, r, f.a)), QStringLiteral("2 記念日 大安 1/23"));
    const QList<PdfWord> tuesday = wordsIn(words, QRectF(m.X0 + 2 * r, t + rowH, r, f.a));
    QCOMPARE(tuesday.size(), 3);
    QCOMPARE(tuesday[1].text, QStringLiteral("先勝"));
    QVERIFY(tuesday[2].box.right() <= m.X0 + 3 * r);
    QVERIFY(tuesday[2].box.right() > m.X0 + 3 * r - 2);
    QVERIFY(sameColor(inkIn(page, tuesday[1].box), QColor(96, 96, 96), 40));
    // Days without one print as before.
    QCOMPARE(wordsIn(words, QRectF(m.X0 + r, t + rowH, r, f.a)).size(), 2);
}

void TestMonthPrint::dayTextsCutIntoLines()
{
    MonthPrint month = march1997();
    month.cells[10].text = QStringLiteral("一行目\r\n二行目\r\n三行目");
    // One long line, wrapped where it reaches r - 3.
    month.cells[11].text = QString(40, QChar(u'あ'));
    // More lines than fit: the rest is dropped without a mark.
    QStringList many;
    for (int i = 1; i <= 20; ++i)
        many << QStringLiteral("L%1").arg(i);
    month.cells[12].text = many.join(QStringLiteral("\r\n"));
    // An empty line is a line too.
    month.cells[13].text = QStringLiteral("上\r\n\r\n下");
    const QString pdf = print(month);
    QVERIFY(!pdf.isEmpty());
    const MonthPrintMeasures m = a4Portrait();
    const FontMeasures f = fontMeasures(m_tmp->filePath(QStringLiteral("probe.pdf")), m);
    const int r = 29;
    const int rowH = int(std::nearbyint((m.H - f.D) / 6.0)); // halves to even
    const int t = m.Y0 + f.D + f.a;
    const int n = int(std::floor((rowH - f.a) / f.textLine));
    QVERIFY(n >= 3 && n < 20);
    const QList<PdfWord> words = pdfWords(pdf);

    const double top = t + rowH + f.a + 1;
    const auto linesOf = [&](int column) {
        QList<PdfWord> w = wordsIn(words, QRectF(m.X0 + r * column, top - 0.5, r, rowH - f.a - 1));
        std::sort(w.begin(), w.end(), [](const PdfWord &a, const PdfWord &b) { return a.box.top() < b.box.top(); });
        return w;
    };
    const QList<PdfWord> three = linesOf(3);
    QCOMPARE(three.size(), 3);
    QCOMPARE(three[0].text, QStringLiteral("一行目"));
    QCOMPARE(three[2].text, QStringLiteral("三行目"));
    for (const PdfWord &w : three)
        QVERIFY(near(w.box.left(), m.X0 + r * 3, 0.2));
    QVERIFY(near(three[1].box.top() - three[0].box.top(), f.textLine, 0.1));
    QVERIFY(three[0].box.top() >= top - 0.1 && three[0].box.top() < top + 1.5);

    // The long line: every printed line but the last is at least r - 3
    // wide and less than one character more.
    const QList<PdfWord> wrapped = linesOf(4);
    QVERIFY(wrapped.size() >= 2);
    QString joined;
    for (int i = 0; i < wrapped.size(); ++i) {
        joined += wrapped[i].text;
        if (i + 1 < wrapped.size()) {
            QVERIFY2(wrapped[i].box.width() >= r - 3 - 0.1, qPrintable(QString::number(wrapped[i].box.width())));
            QVERIFY(wrapped[i].box.width() < r - 3 + f.textLine + 0.5);
        }
    }
    QVERIFY(QString(40, QChar(u'あ')).startsWith(joined));

    const QList<PdfWord> cut = linesOf(5);
    QCOMPARE(cut.size(), n);
    QCOMPARE(cut.last().text, QStringLiteral("L%1").arg(n));

    const QList<PdfWord> gap = linesOf(6);
    QCOMPARE(gap.size(), 2);
    QVERIFY(near(gap[1].box.top() - gap[0].box.top(), 2 * f.textLine, 0.15));
}

void TestMonthPrint::smallPageShrinksTheTexts()
{
    MonthPrint month = march1997();
    month.cells[10].text = QStringLiteral("あ\r\nい");
    const QString pdf = print(month, QPageSize(QSizeF(100, 148), QPageSize::Millimeter));
    QVERIFY(!pdf.isEmpty());
    MonthPrintMeasures m; // 100 x 148 by the layout rules
    m.W = 95;
    m.H = 126;
    m.X0 = 2;
    m.Y0 = 11;
    m.titleSize = 6;
    m.numberSize = 19;
    const FontMeasures f8 = fontMeasures(m_tmp->filePath(QStringLiteral("probe.pdf")), m);
    // On this page a line of "1" at 6 points is lower than "あ" at 8.
    QVERIFY(f8.a < f8.textLine);
    const FontMeasures small = fontMeasures(m_tmp->filePath(QStringLiteral("probe2.pdf")), m, std::floor(m.W / 18.0));
    const int rowH = int(std::nearbyint((m.H - f8.D) / 6.0)); // halves to even
    const int r = 14;
    const int t = m.Y0 + f8.D + f8.a;
    QList<PdfWord> lines = wordsIn(pdfWords(pdf), QRectF(m.X0 + 3 * r, t + rowH + f8.a, r, rowH - f8.a));
    QCOMPARE(lines.size(), 2);
    std::sort(lines.begin(), lines.end(), [](const PdfWord &a, const PdfWord &b) { return a.box.top() < b.box.top(); });
    QVERIFY(near(lines[1].box.top() - lines[0].box.top(), small.textLine, 0.1));
}

void TestMonthPrint::printButtonAsksPrintsTheGridAndCancelPrintsNothing()
{
    CalendarFixture f(QDate(1997, 3, 5), yoteiRecord(1997, 3, 7, QStringLiteral("七日の予定")));
    QVERIFY(f.start());
    const QString pdf = m_tmp->filePath(QStringLiteral("button.pdf"));
    int dialogs = 0;
    bool accept = false;
    // Stands in for the printer set-up dialog: it counts the calls, sends the output to a file and
    // answers with accept. That variable is held by reference, so setting it later changes the
    // answer of the next call.
    setPrinterSetUpHook([&](QPrinter &printer) {
        ++dialogs;
        toPdf(printer, pdf);
        return accept;
    });

    // Cancel in the printer set-up prints nothing.
    QVERIFY(!f.w()->PrintMonth());
    // The dialog was asked once and the file name already set, so a missing file means that
    // printing never began.
    QCOMPARE(dialogs, 1);
    QVERIFY(!QFile::exists(pdf));

    // A change is saved first (OK), then the grid printed as it shows.
    accept = true;
    // Box 13 is 8 March, counted from 23 February like the cells above.
    f.type(13, QStringLiteral("8日"));
    // The answer is queued before the key is sent, as the question comes up while the key is being
    // handled.
    MessageBox::queueAnswer(MessageBox::Ok);
    QTest::keyClick(f.box(13), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(MessageBox::shownBoxes().value(0).text, QStringLiteral("変更を保存しますか"));
    QCOMPARE(dialogs, 2);
    QVERIFY(!f.w()->isChanged());
    // The new record has to stand at the end of the saved data, which shows that the change was
    // stored and not just printed.
    QVERIFY(f.yotei().endsWith(yoteiRecord(1997, 3, 8, QStringLiteral("8日"))));
    const QList<PdfWord> words = pdfWords(pdf);
    QStringList texts;
    for (const PdfWord &w : words)
        texts << w.text;
    QVERIFY(texts.contains(QStringLiteral("March")));
    QVERIFY(texts.contains(QStringLiteral("七日の予定")));
    QVERIFY(texts.contains(QStringLiteral("8日")));

    // Cancel on the save question prints nothing either.
    f.type(14, QStringLiteral("x"));
    // The file of the successful print must go first, or the check for a missing file at the end
    // would fail.
    QFile::remove(pdf);
    MessageBox::queueAnswer(MessageBox::Cancel);
    QTest::mouseClick(f.w()->print, Qt::LeftButton);
    // Still 2: the save question comes before the printer set-up, so Cancel there means that the
    // printer is never asked for.
    QCOMPARE(dialogs, 2);
    QVERIFY(!QFile::exists(pdf));
}

QTEST_MAIN(TestMonthPrint)
#include "test_monthprint.moc"
