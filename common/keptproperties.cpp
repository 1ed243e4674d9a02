/*
 * Cuts vCard text into logical lines and builds the card that goes out in place of a server's
 * copy. splitLines joins folded lines but keeps their raw bytes, and cardLines narrows the result
 * to the first card. KeepServerCardProperties gathers those lines into units and settles the
 * doubtful ones by experiment, reading the card through AddressFromVCard with and without the
 * unit. The raw lines of the kept units go in before the closing END:VCARD.
 */
#include "common/keptproperties.h"

#include "common/addressrecord.h"

#include <QSet>

#include <optional>

namespace kv {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// The head of a logical line (its group, name and parameters) and its
// value: split at the first ':' outside a quoted parameter value.
void readHead(ContentLine &l, const QByteArray &unfolded, QByteArray *head)
{
    // A colon inside a quoted parameter does not end the head: in TEL;X="a:b":123 the value is
    // 123. With no colon outside quotes the whole line is the head and the value stays empty.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < unfolded.size(); ++i) {
        const char c = unfolded[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    *head = colon < 0 ? unfolded : unfolded.left(colon);
    l.value = colon < 0 ? QByteArray() : unfolded.mid(colon + 1);
    qsizetype end = head->indexOf(';');
    if (end < 0)
        end = head->size();
    QByteArray name = head->left(end).trimmed().toUpper();
    // item1.EMAIL;TYPE=HOME gives the group ITEM1 and the name EMAIL; a dot in a parameter is not
    // looked at.
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0) {
        l.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    l.name = name;
}

struct Line
{
    ContentLine line;
    QByteArray head; // name and parameters, unfolded
};

// A head can be read only once its last continuation has been joined, so finish runs when the next
// line begins and once more after the loop.
QList<Line> splitLines(QByteArrayView text)
{
    QList<Line> out;
    QByteArray unfolded;
    auto finish = [&] {
        if (out.isEmpty())
            return;
        readHead(out.last().line, unfolded, &out.last().head);
    };
    qsizetype at = 0;
    while (at < text.size()) {
        // A line ends in CR LF, LF or a CR alone.
        qsizetype nl = at;
        while (nl < text.size() && text[nl] != '\n' && text[nl] != '\r')
            ++nl;
        const QByteArrayView physical = text.sliced(at, nl - at);
        // The size is tested before the byte after a CR is looked at. At the end of the text this
        // steps beyond it, which ends the loop.
        at = nl + (nl + 1 < text.size() && text[nl] == '\r' && text[nl + 1] == '\n' ? 2 : 1);
        if (physical.isEmpty())
            continue;
        // The raw bytes keep the fold and its leading blank; the unfolded copy loses that one
        // character. An indented first line has nothing to continue and is taken as a line of its
        // own.
        if ((physical.front() == ' ' || physical.front() == '\t') && !out.isEmpty()) {
            out.last().line.raw += physical.toByteArray() + kCrLf;
            unfolded += physical.sliced(1).toByteArray();
            continue;
        }
        finish();
        Line l;
        l.line.raw = physical.toByteArray() + kCrLf;
        unfolded = physical.toByteArray();
        out.append(std::move(l));
    }
    finish();
    return out;
}

// ------------------------------------------------------------------ cards

bool isOurCardProperty(const QByteArray &name)
{
    static const QSet<QByteArray> kOurs = {"FN",
                                           "N",
                                           "X-PHONETIC-LAST-NAME",
                                           "X-PHONETIC-FIRST-NAME",
                                           "SORT-STRING",
                                           "BDAY",
                                           "NOTE",
                                           "CATEGORIES",
                                           "ORG",
                                           "UID",
                                           "VERSION",
                                           "PRODID",
                                           "REV",
                                           "BEGIN",
                                           "END"};
    return kOurs.contains(name) || name.startsWith("X-KIVORA-");
}

// Read unread by the address book, however large.
bool isUnreadCardProperty(const QByteArray &name)
{
    return name == "PHOTO" || name == "LOGO" || name == "KEY";
}

// The properties of the first card of text, without its BEGIN and END.
QList<Line> cardLines(QByteArrayView text)
{
    QList<Line> out;
    // Depth 0 is outside the card: lines before the first BEGIN are dropped, and the END that
    // returns to 0 stops the reading, so a second card is not looked at.
    int depth = 0;
    for (Line &l : splitLines(text)) {
        if (l.line.name == "BEGIN") {
            if (depth++ == 0)
                continue;
        } else if (l.line.name == "END") {
            if (--depth == 0)
                break;
        }
        if (depth > 0)
            out.append(std::move(l));
    }
    return out;
}

} // namespace

QList<ContentLine> SplitContentLines(QByteArrayView text)
{
    QList<ContentLine> out;
    for (Line &l : splitLines(text))
        out.append(std::move(l.line));
    return out;
}

VCardVersion ServerCardVersion(QByteArrayView server)
{
    for (const Line &l : cardLines(server))
        if (l.line.name == "VERSION")
            return l.line.value.trimmed() == "4.0" ? VCardVersion::V40 : VCardVersion::V30;
    return VCardVersion::V30;
}

QByteArray KeepServerCardProperties(QByteArrayView ours, QByteArrayView server, const VCardContext &context)
{
    const QList<Line> lines = cardLines(server);
    if (lines.isEmpty())
        return ours.toByteArray();
    // The server's properties in units: a group's together, each other
    // property alone, in the order they first appear.
    QList<QList<qsizetype>> units;
    // The lines item1.EMAIL, TITLE and item1.X-ABLabel give the units {0, 2} and {1}, and unitOf
    // holds 0, 1, 0.
    QHash<QByteArray, qsizetype> unitOfGroup;
    std::vector<qsizetype> unitOf(size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &group = lines[i].line.group;
        qsizetype u;
        if (!group.isEmpty() && unitOfGroup.contains(group)) {
            u = unitOfGroup.value(group);
        } else {
            u = units.size();
            units.append(QList<qsizetype>());
            if (!group.isEmpty())
                unitOfGroup.insert(group, u);
        }
        units[u].append(i);
        unitOf[size_t(i)] = u;
    }
    enum class Fate { Ours, Kept, Open };
    std::vector<Fate> fate(size_t(units.size()), Fate::Open);
    std::vector<bool> inProbe(size_t(units.size()), true);
    // One name of ours settles a whole group, whereas keeping it unprobed needs every name in it
    // to be an unread one. Units marked Ours stay in the probe, so the comparisons below are made
    // on an otherwise complete entry.
    for (qsizetype u = 0; u < units.size(); ++u) {
        bool unread = true;
        for (const qsizetype i : units[u]) {
            const QByteArray &name = lines[i].line.name;
            if (isOurCardProperty(name))
                fate[size_t(u)] = Fate::Ours;
            unread = unread && isUnreadCardProperty(name);
        }
        if (unread && fate[size_t(u)] == Fate::Open) {
            fate[size_t(u)] = Fate::Kept;
            inProbe[size_t(u)] = false;
        }
    }
    // The entry the server's card gives, with the units still in it.
    auto read = [&](QByteArrayView text) -> QByteArray {
        const std::optional<VCardEntry> e = AddressFromVCard(text, context);
        return e ? e->recordBytes : QByteArray();
    };
    auto probe = [&] {
        QByteArray card = QByteArrayLiteral("BEGIN:VCARD\r\n");
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (inProbe[size_t(unitOf[size_t(i)])])
                card += lines[i].line.raw;
        card += QByteArrayLiteral("END:VCARD\r\n");
        return read(card);
    };
    const QByteArray mine = read(ours);
    // whole equals probe() at the start of each turn, because a unit stays out only if the record
    // did not change. Removals add up: where either of two lines would give the same record, the
    // first is kept and the second is then tested without it.
    QByteArray whole = probe();
    // A unit the entry holds nothing of leaves the entry as it is when it
    // is taken out: kept. One whose value the entry holds is ours, unless
    // it is no TEL or ADR (ours writes those) and the entry still holds the
    // same there (an e-mail in a field of its own).
    for (qsizetype u = 0; u < units.size(); ++u) {
        if (fate[size_t(u)] != Fate::Open)
            continue;
        inProbe[size_t(u)] = false;
        const QByteArray without = probe();
        if (without == whole) {
            fate[size_t(u)] = Fate::Kept;
            continue;
        }
        inProbe[size_t(u)] = true;
        bool written = false;
        for (const qsizetype i : units[u])
            written = written || lines[i].line.name == "TEL" || lines[i].line.name == "ADR";
        bool same = !written && !mine.isEmpty() && !whole.isEmpty() && !without.isEmpty();
        for (int f = 0; same && f < kAddressFieldCount; ++f) {
            // A field counts against the unit only if it changes without the unit and ours holds
            // something else there. So an e-mail that ours still has in its field is kept, and one
            // that differs there is dropped.
            const QByteArrayView w = addressFieldBytes(whole, AddressField(f));
            if (w != addressFieldBytes(without, AddressField(f)) && w != addressFieldBytes(mine, AddressField(f)))
                same = false;
        }
        fate[size_t(u)] = same ? Fate::Kept : Fate::Ours;
    }
    QByteArray out = ours.toByteArray();
    const qsizetype end = out.lastIndexOf("END:VCARD");
    if (end < 0)
        return out;
    out.truncate(end);
    // Going by lines and not by units keeps the server's order even where a group's lines stand
    // apart.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (fate[size_t(unitOf[size_t(i)])] == Fate::Kept)
            out += lines[i].line.raw;
    return out + QByteArrayLiteral("END:VCARD\r\n");
}

} // namespace kv
