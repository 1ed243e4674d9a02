#pragma once
// The print program's pages: the entries named in LIST.TMP, read from
// KVADR.DAT, laid out either as an address list on A4 or one hagaki
// (100 x 148 mm postcard) per entry, the address written vertically.

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace kv {

class PrinterSurface;

struct PrintEntry
{
    int recordNumber = 0;
    QString name;
    QString kana;
    QString zip;
    QString address1;
    QString address2;
    QString tel;
};

// The entries of LIST.TMP in its order, each read from KVADR.DAT in the
// data directory (one read of the file). Record numbers that are no whole
// record of the file (beyond its end, a torn last record) are skipped.
QList<PrintEntry> LoadPrintEntries(const QString &dataDirectory);

enum class PrintLayout { List, Hagaki };

struct HagakiOptions
{
    bool kanjiNumerals = true; // digits of the address as 一二三, else upright ０１２
    bool printZipBoxes = false; // draw the red boxes too (plain paper)
    bool sender = false; // print the sender's block
    QString senderName;
    QString senderZip;
    QString senderAddress1;
    QString senderAddress2;
    double offsetX = 0; // mm, moves everything on the card
    double offsetY = 0;
};

// The seven postal-code boxes of a hagaki, in mm from the card's top left
// corner, as Japan Post's postcode manual places them: the inside of each
// box, where its digit goes (the frame lines lie outside).
struct ZipBox
{
    double x, y, width, height;
};
const ZipBox &HagakiZipBox(int digit);

// The digits of a postal code as they go into the boxes ("123-4567",
// "１２３－４５６７" give "1234567"); at most seven.
QString ZipDigits(const QString &zip);

// The cells of an address as written vertically, top to bottom, each one
// character but for a floor or room number set side by side:
// - one or two digits right before a floor or room word (F, 階, 室, 号室)
//   are a floor or room number: two digits share one cell (縦中横, "12"
//   of "12F"), one digit stands upright full-width;
// - every other digit is a kanji numeral (一二三, 〇 for zero) when
//   kanjiNumerals, else upright full-width (１２３), as a written address
//   reads its block numbers;
// - a hyphen becomes ー, which the drawing turns to run down the line;
// - Latin letters and other signs stand upright, full-width.
QStringList VerticalCells(const QString &text, bool kanjiNumerals);
// The same cells as one text.
QString VerticalText(const QString &text, bool kanjiNumerals);

class AddressPrint
{
public:
    AddressPrint(QList<PrintEntry> entries, PrintLayout layout, HagakiOptions options = {});

    PrintLayout layout() const { return m_layout; }
    const QList<PrintEntry> &entries() const { return m_entries; }
    // The paper of one page in mm: A4 or a hagaki.
    QSizeF paperSize() const;
    int pageCount() const;
    static constexpr int kListRowsPerPage = 21;

    // Draws page (from 0) on an open surface. Positions are on the paper:
    // the surface's printable-area offset is taken off.
    void drawPage(PrinterSurface &page, int index) const;

private:
    void drawListPage(PrinterSurface &p, int index, double dx, double dy) const;
    void drawHagaki(PrinterSurface &p, const PrintEntry &e, double dx, double dy) const;

    QList<PrintEntry> m_entries;
    PrintLayout m_layout;
    HagakiOptions m_options;
};

// Vertical writing: the cells from (centreX, top) down, one em apart (em =
// the font's size in mm times pitch); a column that would pass bottom goes
// on in the next column to the left, columnStep further. Each character
// takes its vertical form as Japanese typesetting places it: brackets,
// 、。 and ellipses by the font's vertical presentation forms where it has
// them (︵︶ ﹁﹂ ︻︼ ︑︒ ︙ …), else turned or moved as those forms stand;
// the long vowel mark, dashes and waves turned a quarter clockwise; small
// kana moved to the upper right of their cell; a two-digit cell side by
// side. Returns the number of columns used.
int DrawVertical(PrinterSurface &p, const QStringList &cells, double centreX, double top, double bottom, double pitch,
                 double columnStep);

} // namespace kv
