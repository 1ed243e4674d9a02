// The memo print, read back from its PDF: lines at the margin one font
// line apart, long lines wrapped past 160 mm, and a long text on as many
// pages as it needs.

#include "main/notes/memopanel.h"
#include "main/notes/memoprint.h"
#include "main/schedule/schedulewindow.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/printer.h"
#include "support/pdfpage.h"
#include "support/testkit.h"

#include <QPrinter>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// Prints memo texts to PDF and reads the words and their positions back in millimetres. print()
// draws a text on an A4 page without margins and returns the path, the page count and the two line
// steps from which the tests work out where a word must stand; an empty path means that the page
// could not be begun or ended. The last two tests take the way of the user instead, through
// PrintMemoText and the panel's print button, with a hook in place of the printer dialog.
struct Printed
{
    QString pdf;
    int pages = 0;
    // Measured on the same page as the text, so the tests need no fixed figure for a font that may
    // be substituted.
    double lineHeight = 0;
    // The step from the first piece of a wrapped line to the next piece. It is the height of the
    // text plus 1 and is kept apart from lineHeight, the step between two lines of the memo.
    double wrapStep = 0;
};

Printed print(const QTemporaryDir &dir, const QString &text, const QString &font = QStringLiteral("ARIAL"),
              double size = 12)
{
    Printed out;
    out.pdf = dir.filePath(QStringLiteral("memo.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // With no margins on the page itself, the 20 mm found in the PDF come from the drawing alone.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    PrinterSurface page(printer);
    if (!page.begin())
        return {};
    out.pages = DrawMemoText(page, text, font, size).pages;
    // Both steps depend on the font in use, so it is set again after the drawing, and they are
    // measured before end() closes the page.
    page.setFont(font, size);
    out.lineHeight = page.lineHeight();
    out.wrapStep = page.textHeight(QStringLiteral("A")) + 1;
    if (!page.end())
        return {};
    return out;
}

// The limit is inclusive and in millimetres: with the default, 20.15 passes for 20 and 20.3 does
// not.
bool near(double a, double b, double tol = 0.2)
{
    return std::abs(a - b) <= tol;
}

} // namespace

class TestMemoPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Done once before any test, as the fonts named below have to resolve before a text is
        // measured or drawn.
        InstallFontSubstitutions();
        KV_REQUIRE_KIT(haveTool(QStringLiteral("qpdf")) && haveTool(QStringLiteral("pdftotext")),
                       QStringLiteral("qpdf and poppler-utils are needed (scripts/deps.sh)"));
    }
    void init()
    {
        // Replacing the pointer deletes the previous test's folder together with its PDFs.
        m_tmp = std::make_unique<QTemporaryDir>();
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
    }
    // The hooks capture local variables by reference, so one that outlived its test would refer to
    // variables that are gone.
    void cleanup() { setPrinterSetUpHook({}); }

    void lineEndsStartLinesAtTheMargin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("CR LF") << QStringLiteral("alpha\r\nbeta\r\n\r\ngamma");
        // The same four lines as in the row above: CR LF is one line end, while CR CR is two and
        // so leaves an empty line.
        QTest::addRow("lone LF and lone CR") << QStringLiteral("alpha\nbeta\r\rgamma");
    }

    void lineEndsStartLinesAtTheMargin()
    {
        QFETCH(QString, text);
        const Printed p = print(*m_tmp, text);
        QVERIFY(!p.pdf.isEmpty());
        QCOMPARE(p.pages, 1);
        const QList<PdfWord> words = pdfWords(p.pdf);
        // The empty line yields no word; it shows only in the distance, with gamma three line
        // heights below alpha.
        QCOMPARE(words.size(), 3);
        const double rows[3] = {0, 1, 3}; // an empty line between beta and gamma
        for (int i = 0; i < 3; ++i) {
            QVERIFY(near(words[i].box.left(), 20, 0.05));
            QVERIFY2(near(words[i].box.top(), 20 + rows[i] * p.lineHeight),
                     qPrintable(QStringLiteral("%1 %2").arg(words[i].text).arg(words[i].box.top())));
        }
    }

    void longLineWrapsPast160mm()
    {
        // 60 letters of about 2.7 mm at 12 points: more than 140 mm.
        const QString text = QString(60, QLatin1Char('W')) + QStringLiteral("\r\nnext");
        const Printed p = print(*m_tmp, text);
        QVERIFY(!p.pdf.isEmpty());
        const QList<PdfWord> words = pdfWords(p.pdf);
        QCOMPARE(words.size(), 3);
        // The first piece ends with the letter that passed 160 mm.
        QVERIFY(near(words[0].box.left(), 20, 0.05));
        QVERIFY(words[0].box.right() > 160);
        // The break comes after the letter that crosses the limit, so the overrun stays below one
        // letter, for which 4 mm are allowed.
        QVERIFY(words[0].box.right() < 160 + 4);
        QVERIFY(near(words[1].box.left(), 20, 0.05));
        QVERIFY(near(words[1].box.top(), 20 + p.wrapStep));
        // No letter is lost or printed twice at the break.
        QCOMPARE(words[0].text.size() + words[1].text.size(), 60);
        QCOMPARE(words[2].text, QStringLiteral("next"));
        // The next memo line starts one line height below the second piece, not below the first,
        // so both steps add up.
        QVERIFY(near(words[2].box.top(), 20 + p.wrapStep + p.lineHeight));
    }

    void longTextGoesOnOnNewPages()
    {
        QStringList lines;
        for (int i = 1; i <= 120; ++i)
            lines << QStringLiteral("行%1 メモの本文").arg(i);
        const Printed p = print(*m_tmp, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n"),
                                QStringLiteral("ＭＳ ゴシック"), 10);
        QVERIFY(!p.pdf.isEmpty());
        QVERIFY(p.pages >= 2);
        QCOMPARE(pdfPageCount(p.pdf), p.pages);
        // Every line is there, once, and none runs below the foot.
        QSet<QString> seen;
        for (const PdfWord &w : pdfWords(p.pdf)) {
            // Words are split at spaces, so a line such as 行7 メモの本文 gives two words, and only the
            // numbered one is counted.
            if (w.text.startsWith(QStringLiteral("行"))) {
                QVERIFY2(!seen.contains(w.text), qPrintable(w.text));
                seen.insert(w.text);
                // A4 is 297 mm high, so with a foot of 20 mm the text must end by 277, plus 0.5
                // for rounding.
                QVERIFY(w.box.bottom() < 297 - 20 + 0.5);
                QVERIFY(w.box.top() > 20 - 1.5);
            }
        }
        QCOMPARE(seen.size(), 120);
    }

    void cancelPrintsNothingAndOkPrints()
    {
        const QString pdf = m_tmp->filePath(QStringLiteral("dialog.pdf"));
        bool accept = false;
        // accept is captured by reference, so changing the variable later changes the answer of
        // the hook that is already set.
        setPrinterSetUpHook([&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return accept;
        });
        QVERIFY(!PrintMemoText(QStringLiteral("memo"), QStringLiteral("ARIAL"), 10, nullptr));
        // The hook named the output file before it refused, so a print started in spite of the
        // cancel would show here.
        QVERIFY(!QFile::exists(pdf));
        accept = true;
        QVERIFY(PrintMemoText(QStringLiteral("memo"), QStringLiteral("ARIAL"), 10, nullptr));
        QCOMPARE(pdfWords(pdf).size(), 1);
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    void memoPanelPrintsTheTextBeingEdited()
    {
        QStringList lines;
        for (int i = 1; i <= 100; ++i)
            lines << QStringLiteral("行%1 メモ").arg(i);
        ScheduleWindow w(QDate(2026, 12, 20));
        QVERIFY(writeFileAtomic(w.dataDir() + QStringLiteral("/MEMO1.TXT"),
                                toCp932(QString(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")))));
        QVERIFY(w.start());
        w.window()->runCommand(u"actMemo");
        auto *memo = w.window()->panel<MemoPanel>(u"Panelmemo");
        QVERIFY(memo && memo->isVisible());
        // From the list of titles this button opens the whole pad, so that all 100 lines are in
        // the text box and not just one section.
        QTest::mouseClick(memo->btnmemosw, Qt::LeftButton); // the whole text
        QVERIFY(memo->memoprint->isVisible());
        const QString pdf = m_tmp->filePath(QStringLiteral("panel.pdf"));
        setPrinterSetUpHook([&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        QTest::mouseClick(memo->memoprint, Qt::LeftButton);
        QVERIFY(pdfPageCount(pdf) >= 2);
        QSet<QString> seen;
        for (const PdfWord &word : pdfWords(pdf)) {
            if (word.text.startsWith(QStringLiteral("行")))
                seen.insert(word.text);
        }
        // The set counts different lines, so 100 means that none was dropped at the page break.
        QCOMPARE(seen.size(), 100);
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
};

QTEST_MAIN(TestMemoPrint)
#include "test_memoprint.moc"
