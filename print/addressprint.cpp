#include "print/addressprint.h"

#include "common/addressstore.h"
#include "common/printlist.h"
#include "platform/printer.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// A point is 1/72 inch, about 0.353 mm, so a 13-point font has an em of about 4.59 mm.
constexpr double kMmPerPoint = 25.4 / 72.0;
const QString kMincho = QStringLiteral("ＭＳ 明朝");
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString kArial = QStringLiteral("ARIAL");

// Characters that vertical writing turns a quarter clockwise: the long
// vowel mark, dashes and waves, and the signs that run along the line.
bool turnsSideways(QChar c)
{
    static const QString sideways = QStringLiteral("ー－-‐―—−～〜=＝→←｜|");
    return sideways.contains(c);
}

// The Unicode presentation form a character takes in vertical writing, or
// a null character. Brackets without one are turned like the dashes.
QChar verticalPresentationForm(QChar c)
{
    static const QString from = QStringLiteral("、。，（）｛｝〔〕【】《》〈〉「」『』［］〖〗…‥");
    static const QString to
        = QStringLiteral("\uFE11\uFE12\uFE10\uFE35\uFE36\uFE37\uFE38\uFE39\uFE3A\uFE3B\uFE3C\uFE3D\uFE3E\uFE3F\uFE40"
                         "\uFE41\uFE42\uFE43\uFE44\uFE47\uFE48\uFE17\uFE18\uFE19\uFE30");
    const qsizetype i = from.indexOf(c);
    return i < 0 ? QChar() : to.at(i);
}

bool isBracket(QChar c)
{
    static const QString brackets = QStringLiteral("（）｛｝〔〕【】《》〈〉「」『』［］〖〗()[]<>＜＞");
    return brackets.contains(c);
}

// Punctuation that stands in the upper right of its cell in vertical
// writing, where in horizontal writing it stands lower left.
bool standsUpperRight(QChar c)
{
    return c == QChar(0x3001) || c == QChar(0x3002) || c == QChar(0xFF0C) || c == QChar(0xFF0E);
}

bool isSmallKana(QChar c)
{
    static const QString small = QStringLiteral("ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ");
    return small.contains(c) || (c.unicode() >= 0x31F0 && c.unicode() <= 0x31FF);
}

// Where a CJK face puts its em box: top 0.88 em above the baseline.
constexpr double kEmAscent = 0.88;

// Printable ASCII has its wide forms in the same order, so a fixed shift is enough: A, 0x41,
// becomes 0xFF21. The space lies outside that run and becomes U+3000; other characters pass
// unchanged.
QString fullWidth(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ')
        return QStringLiteral("\u3000");
    if (u > 0x20 && u < 0x7F)
        return QString(QChar(char16_t(u - 0x20 + 0xFF00)));
    return QString(c);
}

} // namespace

QList<PrintEntry> LoadPrintEntries(const QString &dataDirectory)
{
    QList<PrintEntry> out;
    const QList<int> numbers = ReadPrintList(dataDirectory);
    if (numbers.isEmpty())
        return out;
    const AddressSnapshot snapshot = AddressStore(dataDirectory).ReadAll();
    for (int n : numbers) {
        if (n < 1 || n > snapshot.count())
            continue;
        PrintEntry e;
        e.recordNumber = n;
        e.name = snapshot.text(n, AddressField::name);
        e.kana = snapshot.text(n, AddressField::kana);
        // All seven digits where the record keeps them.
        e.zip = snapshot.postalCode(n, PostalCodeField::home);
        e.address1 = snapshot.text(n, AddressField::address1);
        e.address2 = snapshot.text(n, AddressField::address2);
        e.tel = snapshot.text(n, AddressField::tel);
        if (e.tel.isEmpty())
            e.tel = snapshot.text(n, AddressField::mobile);
        out << e;
    }
    return out;
}

const ZipBox &HagakiZipBox(int digit)
{
    // Japan Post, 郵便番号・バーコードマニュアル, 郵便番号枠: its text gives
    // the frame 12.0 mm below the top edge and 8.0 mm from the right edge
    // (each within 1.5 mm), measured to the inside of the frame lines, and
    // the line widths; its figure 2 (standard-size mail, which postcards
    // follow) the boxes: seven of 5.7 x 8.0 mm, 1.3 mm apart for the first
    // three, 1.9 mm between the third and the fourth (where the hyphen
    // goes, 4.0 mm below the frame's top), 1.1 mm apart for the last four:
    // 47.7 mm in all, so the first box starts 100 - 8.0 - 47.7 = 44.3 mm
    // from the left edge.
    // These are the inside rectangles, where the digits are written.
    static const ZipBox boxes[7] = {
        {44.3, 12.0, 5.7, 8.0}, {51.3, 12.0, 5.7, 8.0}, {58.3, 12.0, 5.7, 8.0}, {65.9, 12.0, 5.7, 8.0},
        {72.7, 12.0, 5.7, 8.0}, {79.5, 12.0, 5.7, 8.0}, {86.3, 12.0, 5.7, 8.0},
    };
    return boxes[std::clamp(digit, 0, 6)];
}

QString ZipDigits(const QString &zip)
{
    QString out;
    for (const QChar c : zip) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
        else if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            out += QChar(char16_t(c.unicode() - 0xFF10 + u'0'));
        // Stopping at seven gives each digit a box of its own in drawHagaki. A shorter code comes
        // back short, without padding.
        if (out.size() == 7)
            break;
    }
    return out;
}

namespace {

int digitValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - u'0';
    if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
        return c.unicode() - 0xFF10;
    return -1;
}

// A floor or room word starts at position at of text.
bool floorOrRoomAt(const QString &text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const QChar c = text.at(at);
    return c == QLatin1Char('F') || c == QLatin1Char('f') || c == QChar(0xFF26) || c == QChar(0xFF46)
           || c == QChar(0x968E) /* 階 */ || c == QChar(0x5BA4) /* 室 */
           || QStringView(text).mid(at).startsWith(QStringLiteral("号室"));
}

} // namespace

QStringList VerticalCells(const QString &text, bool kanjiNumerals)
{
    static const QString kanji = QStringLiteral("〇一二三四五六七八九");
    QStringList out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (digitValue(c) >= 0) {
            qsizetype end = i;
            while (end < text.size() && digitValue(text.at(end)) >= 0)
                ++end;
            const bool floorOrRoom = end - i <= 2 && floorOrRoomAt(text, end);
            if (floorOrRoom && end - i == 2) {
                out << QString(QChar(char16_t(u'0' + digitValue(c))))
                           + QChar(char16_t(u'0' + digitValue(text.at(i + 1))));
            } else {
                for (qsizetype k = i; k < end; ++k) {
                    const int d = digitValue(text.at(k));
                    out << QString(kanjiNumerals && !floorOrRoom ? kanji.at(d) : QChar(char16_t(0xFF10 + d)));
                }
            }
            i = end - 1;
        } else if (c == QLatin1Char('-') || c == QChar(0x2212) || c == QChar(0xFF0D) || c == QChar(0x2010)) {
            out << QString(QChar(0x30FC)); // ー, turned sideways it reads as a vertical bar
        } else {
            out << fullWidth(c);
        }
    }
    return out;
}

QString VerticalText(const QString &text, bool kanjiNumerals)
{
    return VerticalCells(text, kanjiNumerals).join(QString());
}

int DrawVertical(PrinterSurface &p, const QStringList &cells, double centreX, double top, double bottom, double pitch,
                 double columnStep)
{
    const QFont font = p.font();
    const double em = font.pointSizeF() * kMmPerPoint;
    const double step = em * pitch;
    double x = centreX;
    double y = top;
    int columns = 1;
    for (const QString &cell : cells) {
        if (cell.isEmpty())
            continue;
        if (y + em > bottom + 0.01) {
            x -= columnStep;
            y = top;
            ++columns;
        }
        const QChar c = cell.at(0);
        if (c == QChar(0x3000) || c == QLatin1Char(' ')) {
            y += step;
            continue;
        }
        // The baseline of an upright character in this cell, and the left
        // end that centres s on the line.
        const double baselineTop = y + kEmAscent * em - p.ascent();
        const auto upright = [&](const QString &s, double dx = 0, double dy = 0) {
            p.drawText(x - p.textWidth(s) / 2 + dx, baselineTop + dy, s);
        };
        if (cell.size() > 1) {
            // Side by side in one cell: narrowed to the cell where needed.
            const double width = p.textWidth(cell);
            if (width > 0.9 * em) {
                p.setFont(font.family(), font.pointSizeF() * 0.9 * em / width);
                p.drawText(x - p.textWidth(cell) / 2, y + kEmAscent * em - p.ascent(), cell);
                p.setFont(font.family(), font.pointSizeF());
            } else {
                upright(cell);
            }
            y += step;
            continue;
        }
        const QChar form = verticalPresentationForm(c);
        if (!form.isNull() && p.hasGlyph(form)) {
            upright(QString(form));
        } else if (turnsSideways(c) || isBracket(c)) {
            const QString s(c);
            const double w = p.textWidth(s);
            p.drawTextRotated(x + p.ascent() - (kEmAscent - 0.5) * em, y + (em - w) / 2, s, 90);
        } else if (isSmallKana(c) || standsUpperRight(c)) {
            // Moved by the character's own ink: a small kana as high in its
            // cell as it stood low, and as near the right edge; 、。 to the
            // corner opposite the one they stand in across.
            const QString s(c);
            const QRectF ink = p.inkBox(s);
            const double cellLeft = x - em / 2;
            const double left = x - p.textWidth(s) / 2 + ink.left() - cellLeft;
            const double right = em - left - ink.width();
            const double topGap = baselineTop + ink.top() - y;
            const double bottomGap = em - topGap - ink.height();
            if (isSmallKana(c))
                upright(s, std::max(0.0, right - bottomGap), bottomGap - topGap);
            else
                upright(s, right - left, bottomGap - topGap);
        } else {
            upright(cell);
        }
        y += step;
    }
    return columns;
}

AddressPrint::AddressPrint(QList<PrintEntry> entries, PrintLayout layout, HagakiOptions options)
    : m_entries(std::move(entries))
    , m_layout(layout)
    , m_options(std::move(options))
{ }

QSizeF AddressPrint::paperSize() const
{
    return m_layout == PrintLayout::Hagaki ? QSizeF(100, 148) : QSizeF(210, 297);
}

int AddressPrint::pageCount() const
{
    if (m_layout == PrintLayout::Hagaki)
        return int(m_entries.size());
    // Rounds up, so a partly filled page counts: 21 entries give 41 / 21 = 1 page, 22 give 2 and
    // none gives 0.
    return int((m_entries.size() + kListRowsPerPage - 1) / kListRowsPerPage);
}

void AddressPrint::drawPage(PrinterSurface &p, int index) const
{
    if (index < 0 || index >= pageCount())
        return;
    // With a printable area starting 3 mm in and offsetX at 2, dx is -1, and paper position 44 is
    // drawn at 43. The user's offsets move the postcard but not the list.
    const QPointF off = p.printableAreaOffset();
    if (m_layout == PrintLayout::Hagaki)
        drawHagaki(p, m_entries.at(index), m_options.offsetX - off.x(), m_options.offsetY - off.y());
    else
        drawListPage(p, index, -off.x(), -off.y());
}

namespace {

// The smallest size a list value is set in: below it a printed
// telephone number is no longer safe to read.
constexpr double kListMinimumPoints = 6;

struct Paragraph
{
    QString text;
    double points;
};

// Where a line may break: after a separator, else anywhere.
bool breaksAfter(QChar c)
{
    static const QString after = QStringLiteral("-－‐―−ー ・、，,/／)）\u3000");
    return after.contains(c);
}

// text broken into lines no wider than width in the current font; a
// separator near the end of a line is preferred as the break.
QStringList wrapped(const PrinterSurface &p, const QString &text, double width)
{
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty()) {
        if (p.textWidth(rest) <= width) {
            lines << rest;
            break;
        }
        qsizetype n = 1;
        while (n < rest.size() && p.textWidth(rest.left(n + 1)) <= width)
            ++n;
        for (qsizetype k = n; k > n / 2; --k) {
            if (breaksAfter(rest.at(k - 1))) {
                n = k;
                break;
            }
        }
        lines << rest.left(n);
        rest = rest.mid(n);
    }
    return lines;
}

// Sets the paragraphs one under the other in the box at (x, y), width by
// height, without losing a character: each on one line at its size if
// they fit; else a smaller size (all shrink together, none below
// kListMinimumPoints) on one line each; else on two or more lines, again
// as large as fits; and when even that is too tall, at the smallest size
// wrapped, running on below the box rather than dropping text.
void fitBlock(PrinterSurface &p, const QString &family, double x, double y, double width, double height,
              const QList<Paragraph> &paragraphs)
{
    const auto layout = [&](double shrink, bool wrap, QList<QStringList> *lines, QList<double> *sizes) {
        lines->clear();
        sizes->clear();
        double total = 0;
        bool fits = true;
        for (const Paragraph &para : paragraphs) {
            const double size = std::max(kListMinimumPoints, para.points - shrink);
            p.setFont(family, size);
            QStringList l = wrap ? wrapped(p, para.text, width) : QStringList{para.text};
            if (l.isEmpty())
                l << QString();
            if (!wrap && p.textWidth(para.text) > width)
                fits = false;
            total += p.lineHeight() * double(l.size());
            *lines << l;
            *sizes << size;
        }
        return fits && total <= height + 0.01;
    };
    double largest = 0;
    for (const Paragraph &para : paragraphs)
        largest = std::max(largest, para.points);
    QList<QStringList> lines;
    QList<double> sizes;
    bool placed = false;
    for (bool wrap : {false, true}) {
        for (double shrink = 0; !placed && largest - shrink >= kListMinimumPoints - 0.01; shrink += 0.5)
            placed = layout(shrink, wrap, &lines, &sizes);
        if (placed)
            break;
    }
    if (!placed)
        layout(largest, true, &lines, &sizes);
    double at = y;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        p.setFont(family, sizes.at(i));
        for (const QString &line : lines.at(i))
            at = p.drawText(x, at, line);
    }
}

} // namespace

void AddressPrint::drawListPage(PrinterSurface &p, int index, double dx, double dy) const
{
    const double left = 15 + dx;
    const double right = 195 + dx;
    p.setFont(kGothic, 14, true);
    p.drawText(left, 14 + dy, QStringLiteral("住所録"));
    p.setFont(kGothic, 9);
    const QString pageText = QStringLiteral("%1 / %2").arg(index + 1).arg(pageCount());
    p.drawText(right - p.textWidth(pageText), 16 + dy, pageText);

    p.setFont(kGothic, 8);
    const double head = 24 + dy;
    p.drawText(left, head, QStringLiteral("氏名"));
    p.drawText(62 + dx, head, QStringLiteral("郵便番号"));
    p.drawText(85 + dx, head, QStringLiteral("住所"));
    p.drawText(165 + dx, head, QStringLiteral("電話"));
    p.setLineWidth(0.3);
    p.drawLine(left, 29 + dy, right, 29 + dy);
    p.setLineWidth(0.1);

    const int first = index * kListRowsPerPage;
    const int last = std::min(int(m_entries.size()), first + kListRowsPerPage);
    for (int i = first; i < last; ++i) {
        const PrintEntry &e = m_entries.at(i);
        const double y = 30 + dy + 12 * (i - first);
        fitBlock(p, kGothic, left, y + 0.5, 45, 11, {{e.name, 10.5}, {e.kana, 7}});
        if (!e.zip.isEmpty()) {
            const QString digits = ZipDigits(e.zip);
            fitBlock(p, kGothic, 62 + dx, y + 1, 22, 10.5,
                     {{QStringLiteral("〒")
                           + (digits.size() == 7 ? digits.left(3) + QLatin1Char('-') + digits.mid(3) : e.zip),
                       9}});
        }
        QList<Paragraph> address{{e.address1, 9}};
        if (!e.address2.isEmpty())
            address << Paragraph{e.address2, 9};
        fitBlock(p, kGothic, 85 + dx, y + 0.5, 78, 11, address);
        fitBlock(p, kGothic, 165 + dx, y + 1, 30, 10.5, {{e.tel, 9}});
        p.setLineColor(QColor(160, 160, 160));
        p.drawLine(left, y + 12, right, y + 12, LineStyle::Dotted);
        p.setLineColor(Qt::black);
    }
}

void AddressPrint::drawHagaki(PrinterSurface &p, const PrintEntry &e, double dx, double dy) const
{
    // The postal code, one digit centred in each box.
    const QString digits = ZipDigits(e.zip);
    if (m_options.printZipBoxes) {
        // Vermilion lines outside the boxes' inner edges: 0.5 mm for the
        // first three and the hyphen, 0.3 mm for the last four, in the
        // middle of the widths Japan Post's manual allows.
        p.setLineColor(QColor(220, 40, 40));
        for (int i = 0; i < 7; ++i) {
            const ZipBox &b = HagakiZipBox(i);
            const double w = i < 3 ? 0.5 : 0.3;
            p.setLineWidth(w);
            p.drawBox(b.x - w / 2 + dx, b.y - w / 2 + dy, b.x + b.width + w / 2 + dx, b.y + b.height + w / 2 + dy);
        }
        p.setLineWidth(0.5);
        const ZipBox &third = HagakiZipBox(2);
        const ZipBox &fourth = HagakiZipBox(3);
        // The hyphen fills the gap between the two boxes' lines (its square
        // ends reach a quarter millimetre past the points given).
        p.drawLine(third.x + third.width + 0.75 + dx, third.y + 4.0 + dy, fourth.x - 0.55 + dx, fourth.y + 4.0 + dy);
        p.setLineColor(Qt::black);
        p.setLineWidth(0.1);
    }
    p.setFont(kArial, 15);
    for (int i = 0; i < digits.size(); ++i) {
        const ZipBox &b = HagakiZipBox(i);
        const QString d(digits.at(i));
        p.drawText(b.x + dx + (b.width - p.textWidth(d)) / 2, b.y + dy + (b.height - p.lineHeight()) / 2, d);
    }

    // The address, right of the name, from under the boxes down; a long
    // one goes on in further columns to the left.
    const bool kanji = m_options.kanjiNumerals;
    p.setFont(kMincho, 13);
    const double em = 13 * kMmPerPoint;
    const double columnStep = em * 1.25;
    const double top = 28 + dy;
    const double bottom = 125 + dy;
    int used = DrawVertical(p, VerticalCells(e.address1, kanji), 86 + dx, top, bottom, 1.0, columnStep);
    if (!e.address2.isEmpty()) {
        // The second line starts lower, as a written address does.
        p.setFont(kMincho, 12);
        const double em2 = 12 * kMmPerPoint;
        DrawVertical(p, VerticalCells(e.address2, kanji), 86 + dx - columnStep * used, top + 3 * em2, bottom, 1.0,
                     columnStep);
    }

    // The name in the middle with 様, as large as fits.
    const QStringList name
        = VerticalCells(e.name.trimmed(), kanji) + QStringList{QStringLiteral("\u3000"), QStringLiteral("様")};
    const double nameTop = 30 + dy;
    const double nameBottom = 132 + dy;
    double points = 24;
    const double pitch = 1.08;
    while (points > 10 && name.size() * points * kMmPerPoint * pitch > nameBottom - nameTop)
        points -= 1;
    p.setFont(kMincho, points);
    DrawVertical(p, name, 50 + dx, nameTop, nameBottom, pitch, points * kMmPerPoint * 1.2);

    if (!m_options.sender)
        return;
    // The sender at the lower left: address, name, postal code.
    p.setFont(kMincho, 9);
    const double sem = 9 * kMmPerPoint;
    int cols
        = DrawVertical(p, VerticalCells(m_options.senderAddress1, kanji), 27 + dx, 70 + dy, 126 + dy, 1.0, sem * 1.3);
    if (!m_options.senderAddress2.isEmpty())
        cols += DrawVertical(p, VerticalCells(m_options.senderAddress2, kanji), 27 + dx - sem * 1.3 * cols,
                             70 + dy + 2 * sem, 126 + dy, 1.0, sem * 1.3);
    // The sender's name in one column, as large as fits up to 12 points.
    const QStringList senderName = VerticalCells(m_options.senderName.trimmed(), kanji);
    double senderPoints = 12;
    while (senderPoints > 7 && senderName.size() * senderPoints * kMmPerPoint * 1.05 > 126 - 76)
        senderPoints -= 0.5;
    p.setFont(kMincho, senderPoints);
    DrawVertical(p, senderName, 27 + dx - sem * 1.3 * cols - 3, 76 + dy, 126 + dy, 1.05,
                 senderPoints * kMmPerPoint * 1.2);
    const QString sz = ZipDigits(m_options.senderZip);
    if (!sz.isEmpty()) {
        p.setFont(kArial, 9);
        const QString shown = sz.size() == 7 ? sz.left(3) + QLatin1Char('-') + sz.mid(3) : sz;
        p.drawText(8 + dx, 132 + dy, QStringLiteral("〒") + shown);
    }
}

} // namespace kv
