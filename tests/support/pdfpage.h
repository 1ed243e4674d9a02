/*
 * Starts command-line PDF tools as child processes and parses what they produce into flat lists,
 * counts or an image, so that a test can compare a printout by position. Each call runs its tool
 * afresh, and no state is kept between calls except compiled patterns. Words and marks share one
 * coordinate system, y downwards, and count pages from 0, while the renderer takes its page from
 * 1. The pixel count depends on the renderer's fixed scale. When a tool fails or is absent, the
 * word and mark lists usually come back empty, so a test should check for the tool first.
 */
#pragma once
// What a printed PDF holds, read back with the tools a person would use:
// the words and their boxes (pdftotext -bbox) and the lines, boxes and
// fills of the content streams (qpdf --qdf exposes them uncompressed), all
// in millimetres from the top left corner of the page.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTransform>

#include <cmath>

namespace kv::test {

// A point is 1/72 inch: an A4 page 842 pt high comes to about 297 mm.
constexpr double kMmPerPt = 25.4 / 72.0;

struct PdfWord
{
    int page = 0; // from 0
    QRectF box; // mm
    QString text; // NFKC-normalised (pdftotext gives some kanji as radicals)
};

// A painted path piece: a line segment (stroked), or a rectangle (stroked
// or filled).
struct PdfMark
{
    enum Kind { Segment, Rect } kind = Segment;
    int page = 0;
    // Kept in drawing order, not sorted: after the flip to y downwards, a may lie below b. Use
    // rect() where order matters.
    QPointF a, b; // segment ends, or the rectangle's corners (mm)
    bool stroked = false;
    bool filled = false;
    bool dashed = false;
    double width = 0; // stroke width in mm
    // Both colours are copied from the graphics state whatever the operator painted, so check
    // stroked or filled before trusting one.
    QColor stroke;
    QColor fill;
    // A horizontal or vertical segment gives a rectangle without height or width, which QRectF
    // counts as empty.
    QRectF rect() const { return QRectF(a, b).normalized(); }
};

// Waits up to 60 seconds. ok turns false if the program does not start, runs too long, crashes or
// returns a nonzero code; the output so far is returned in any case.
inline QString runTool(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool haveTool(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

inline QList<PdfWord> pdfWords(const QString &pdf)
{
    QList<PdfWord> out;
    const QString xml = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // One pattern matches page tags and words alike, so the matches come in document order and a
    // word belongs to the last page tag seen.
    static const QRegularExpression re(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    int page = -1;
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        PdfWord w;
        w.page = page;
        w.box = QRectF(QPointF(m.captured(1).toDouble() * kMmPerPt, m.captured(2).toDouble() * kMmPerPt),
                       QPointF(m.captured(3).toDouble() * kMmPerPt, m.captured(4).toDouble() * kMmPerPt));
        QString t = m.captured(5);
        t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        // The normalisation also folds full-width letters and the like ("Ａ" becomes "A"), so
        // expected texts must be compared in NFKC form too.
        w.text = t.normalized(QString::NormalizationForm_KC);
        out << w;
    }
    return out;
}

// Gives 0 when pdfinfo fails or prints no page count.
inline int pdfPageCount(const QString &pdf)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    static const QRegularExpression re(QStringLiteral(R"(Pages:\s+(\d+))"));
    const auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A page (from 1) rendered by pdftoppm at 10 pixels a millimetre, its
// file kept in dir.
inline QImage renderedPdfPage(const QString &pdf, const QString &dir, int page = 1)
{
    const QString stem = dir + QStringLiteral("/page%1").arg(page);
    // 254 dots an inch over 25.4 mm is 10 pixels a millimetre, which inkPixels relies on. With
    // -singlefile the output is named stem.png without a page number, the name read back below.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-png"),
                                         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                         QString::number(page), QStringLiteral("-singlefile"), pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

// Pixels darker than grey in a rectangle of a page so rendered (mm).
inline int inkPixels(const QImage &page, const QRectF &mm, int darkerThan = 160)
{
    int ink = 0;
    // Clipping to the page keeps pixel() within the image. A left edge of 12.34 mm and a width of
    // 5 mm cover columns 123 to 172.
    const QRect px = QRect(int(mm.left() * 10), int(mm.top() * 10), int(mm.width() * 10), int(mm.height() * 10))
                         .intersected(page.rect());
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            ink += qGray(page.pixel(x, y)) < darkerThan ? 1 : 0;
    return ink;
}

namespace detail {

// Splits a content stream into operands and operators. Strings shrink to the placeholders "<>" and
// "()", so that text in them is never taken for a number or an operator; "[3 2] 0 d" gives "[",
// "3", "2", "]", "0", "d".
inline QStringList tokenize(const QByteArray &s)
{
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const char c = s[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else if (c == '[' || c == ']') {
            out << QString(QLatin1Char(c));
            ++i;
        } else if (c == '<' && i + 1 < n && s[i + 1] != '<') {
            const qsizetype e = s.indexOf('>', i);
            out << QStringLiteral("<>");
            i = e < 0 ? n : e + 1;
        } else if (c == '(') {
            int depth = 0;
            for (; i < n; ++i) {
                // Steps over the escaped byte as well, so "\)" does not close the string;
                // unescaped parentheses nest and are counted.
                if (s[i] == '\\') {
                    ++i;
                    continue;
                }
                if (s[i] == '(')
                    ++depth;
                else if (s[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            out << QStringLiteral("()");
        } else {
            qsizetype j = i;
            while (j < n && !QByteArrayView(" \n\r\t[]<(").contains(s[j]))
                ++j;
            // A stop character that no branch above took, such as the first of "<<", must still be
            // consumed, or the loop would never advance.
            if (j == i)
                ++j;
            out << QString::fromLatin1(s.mid(i, j - i));
            i = j;
        }
    }
    return out;
}

} // namespace detail

// The marks of every page. Only what Qt's PDF engine writes is understood:
// cm, q/Q, w, d, RG/rg/SCN/scn, m, l, re and the painting operators.
inline QList<PdfMark> pdfMarks(const QString &pdf)
{
    QList<PdfMark> out;
    QTemporaryDir tmp;
    const QString qdf = tmp.filePath(QStringLiteral("q.pdf"));
    bool ok = false;
    // The QDF form has the "%% Contents for page" comments searched for below and leaves the
    // MediaBox legible as plain text.
    runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf, qdf},
            &ok);
    QFile f(qdf);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    // One height serves all pages: that of the first MediaBox found, or A4's 842 pt if none
    // matches.
    double pageHeight = 842;
    static const QRegularExpression media(QStringLiteral(R"(/MediaBox\s*\[\s*[\d.]+\s+[\d.]+\s+[\d.]+\s+([\d.]+))"));
    const auto mm = media.match(QString::fromLatin1(all));
    if (mm.hasMatch())
        pageHeight = mm.captured(1).toDouble();

    int page = -1;
    qsizetype pos = 0;
    while ((pos = all.indexOf("%% Contents for page", pos)) >= 0) {
        ++page;
        const qsizetype start = all.indexOf("stream\n", pos);
        const qsizetype end = all.indexOf("endstream", start);
        pos = end;
        // Must come before the next search, which would otherwise start from a position of -1.
        if (start < 0 || end < 0)
            break;
        const QStringList tokens = detail::tokenize(all.mid(start + 7, end - start - 7));

        // What q saves and Q restores. It starts anew for each content stream with PDF's defaults:
        // a solid black line of width 1.
        struct State
        {
            QTransform ctm;
            double width = 1;
            bool dashed = false;
            QColor stroke = Qt::black, fill = Qt::black;
        } st;
        QList<State> stack;
        // Operands precede their operator in PDF, so numbers gather here until one arrives and are
        // cleared after it.
        QList<double> nums;
        // Pieces wait here because only the painting operator tells whether they are stroked,
        // filled or dropped.
        QList<PdfMark> path;
        QPointF current;
        bool inArray = false;
        int arrayCount = 0;
        // PDF's y runs up from the bottom edge: on a page of 842 pt, y = 770 lies 72 pt, or 25.4
        // mm, below the top.
        const auto toMm = [&](double x, double y) {
            const QPointF p = st.ctm.map(QPointF(x, y));
            return QPointF(p.x() * kMmPerPt, (pageHeight - p.y()) * kMmPerPt);
        };
        // Three or more numbers are read as RGB from the end, fewer as a grey. With none left, as
        // after a pattern name, which clears them, the colour is black.
        const auto color = [&](const QList<double> &v) {
            if (v.size() >= 3)
                return QColor::fromRgbF(float(v[v.size() - 3]), float(v[v.size() - 2]), float(v[v.size() - 1]));
            if (!v.isEmpty())
                return QColor::fromRgbF(float(v.last()), float(v.last()), float(v.last()));
            return QColor(Qt::black);
        };
        for (const QString &t : tokens) {
            bool isNum = false;
            const double v = t.toDouble(&isNum);
            if (isNum) {
                // Numbers in brackets are only counted, so dash lengths and text offsets never
                // pass for operands.
                if (inArray)
                    ++arrayCount;
                else
                    nums << v;
                continue;
            }
            if (t == QStringLiteral("[")) {
                inArray = true;
                arrayCount = 0;
                continue;
            }
            if (t == QStringLiteral("]")) {
                inArray = false;
                continue;
            }
            if (t == QStringLiteral("q")) {
                stack << st;
            } else if (t == QStringLiteral("Q")) {
                if (!stack.isEmpty())
                    st = stack.takeLast();
            } else if (t == QStringLiteral("cm") && nums.size() >= 6) {
                const auto n = nums.mid(nums.size() - 6);
                // The new matrix goes on the left, so it applies to a point before the older ones.
                // After "1 0 0 -1 0 842 cm" and "0.1 0 0 0.1 0 0 cm", the point (100, 100) becomes
                // (10, 832).
                st.ctm = QTransform(n[0], n[1], n[2], n[3], n[4], n[5]) * st.ctm;
            } else if (t == QStringLiteral("w") && !nums.isEmpty()) {
                st.width = nums.last();
            } else if (t == QStringLiteral("d")) {
                // "[] 0 d" has an empty array and means a solid line.
                st.dashed = arrayCount > 0;
            } else if (t == QStringLiteral("RG") || t == QStringLiteral("SCN")) {
                st.stroke = color(nums);
            } else if (t == QStringLiteral("rg") || t == QStringLiteral("scn")) {
                st.fill = color(nums);
            } else if (t == QStringLiteral("m") && nums.size() >= 2) {
                current = QPointF(nums[nums.size() - 2], nums[nums.size() - 1]);
            } else if (t == QStringLiteral("l") && nums.size() >= 2) {
                const QPointF to(nums[nums.size() - 2], nums[nums.size() - 1]);
                PdfMark m;
                m.kind = PdfMark::Segment;
                // The matrix in force now is applied, since a later cm must not move points
                // already placed.
                m.a = toMm(current.x(), current.y());
                m.b = toMm(to.x(), to.y());
                path << m;
                current = to;
            } else if (t == QStringLiteral("re") && nums.size() >= 4) {
                const auto n = nums.mid(nums.size() - 4);
                PdfMark m;
                m.kind = PdfMark::Rect;
                m.a = toMm(n[0], n[1]);
                m.b = toMm(n[0] + n[2], n[1] + n[3]);
                path << m;
            } else if (QStringList{QStringLiteral("S"), QStringLiteral("s"), QStringLiteral("f"), QStringLiteral("f*"),
                                   QStringLiteral("F"), QStringLiteral("B"), QStringLiteral("B*"), QStringLiteral("b"),
                                   QStringLiteral("b*"), QStringLiteral("n")}
                           .contains(t)) {
                // The first letter suffices because the list above has already excluded operators
                // such as scn.
                const bool stroke = t.startsWith(QLatin1Char('S')) || t.startsWith(QLatin1Char('s'))
                                    || t.startsWith(QLatin1Char('B')) || t.startsWith(QLatin1Char('b'));
                const bool fill = t.startsWith(QLatin1Char('f')) || t.startsWith(QLatin1Char('F'))
                                  || t.startsWith(QLatin1Char('B')) || t.startsWith(QLatin1Char('b'));
                // The determinant scales areas, so its root scales lengths, exactly so when both
                // axes scale alike. A matrix of 0.1 and -0.1 turns width 5 into 0.5 pt, about 0.18
                // mm.
                const double scale = std::sqrt(std::abs(st.ctm.determinant())) * kMmPerPt;
                for (PdfMark &m : path) {
                    m.page = page;
                    m.stroked = stroke;
                    m.filled = fill;
                    m.dashed = st.dashed;
                    m.width = st.width * scale;
                    m.stroke = st.stroke;
                    m.fill = st.fill;
                    // n ends a path without painting it, as after setting a clip, so its pieces
                    // are not marks.
                    if (t != QStringLiteral("n"))
                        out << m;
                }
                path.clear();
            }
            // Reached by every token but numbers and brackets, so operators not handled here also
            // drop their operands.
            nums.clear();
        }
    }
    return out;
}

} // namespace kv::test
