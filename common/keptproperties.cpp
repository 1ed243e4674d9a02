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
        qsizetype nl = text.indexOf('\n', at);
        const qsizetype next = nl < 0 ? text.size() : nl + 1;
        if (nl < 0)
            nl = text.size();
        QByteArrayView physical = text.sliced(at, nl - at);
        if (physical.endsWith('\r'))
            physical.chop(1);
        at = next;
        if (physical.isEmpty())
            continue;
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

// One parameter's value, upper case; empty when the line has none.
QByteArray parameter(const QByteArray &head, QByteArrayView name)
{
    const QList<QByteArray> parts = head.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq > 0 && parts[i].left(eq).trimmed().toUpper() == name)
            return parts[i].mid(eq + 1).trimmed().toUpper().replace('"', QByteArray());
    }
    return {};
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

// ----------------------------------------------------------------- events

struct Component
{
    QByteArray name;
    QByteArray begin, end; // the lines as written
    QList<Line> props;
    QList<Component> children;

    const Line *prop(QByteArrayView n) const
    {
        for (const Line &l : props)
            if (l.line.name == n)
                return &l;
        return nullptr;
    }
    QByteArray text() const
    {
        QByteArray out = begin;
        for (const Line &l : props)
            out += l.line.raw;
        for (const Component &c : children)
            out += c.text();
        return out + end;
    }
};

std::optional<Component> parseComponent(QByteArrayView text)
{
    QList<Component> stack;
    std::optional<Component> top;
    for (Line &l : splitLines(text)) {
        if (l.line.name == "BEGIN") {
            Component c;
            c.name = l.line.value.trimmed().toUpper();
            c.begin = l.line.raw;
            stack.append(std::move(c));
        } else if (l.line.name == "END") {
            if (stack.isEmpty())
                return std::nullopt;
            Component c = stack.takeLast();
            c.end = l.line.raw;
            if (stack.isEmpty()) {
                top = std::move(c);
                break;
            }
            stack.last().children.append(std::move(c));
        } else if (!stack.isEmpty()) {
            stack.last().props.append(std::move(l));
        }
    }
    return top;
}

// A duration (RFC 5545 3.3.6) in seconds; nullopt when it is none.
std::optional<qint64> durationSeconds(QByteArray v)
{
    v = v.trimmed().toUpper();
    int sign = 1;
    if (v.startsWith('-') || v.startsWith('+')) {
        sign = v.startsWith('-') ? -1 : 1;
        v = v.mid(1);
    }
    if (!v.startsWith('P'))
        return std::nullopt;
    qint64 total = 0, n = 0;
    bool digits = false, time = false;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const char c = v[i];
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            digits = true;
            continue;
        }
        if (c == 'T') {
            time = true;
            continue;
        }
        if (!digits)
            return std::nullopt;
        qint64 unit = 0;
        if (c == 'W' && !time)
            unit = 7 * 86400;
        else if (c == 'D' && !time)
            unit = 86400;
        else if (c == 'H' && time)
            unit = 3600;
        else if (c == 'M' && time)
            unit = 60;
        else if (c == 'S' && time)
            unit = 1;
        else
            return std::nullopt;
        total += n * unit;
        n = 0;
        digits = false;
    }
    return sign * total;
}

// What tells an alarm of ours from another's: its action and when it rings.
QByteArray alarmKey(const Component &alarm)
{
    const Line *action = alarm.prop("ACTION");
    const Line *trigger = alarm.prop("TRIGGER");
    QByteArray key = action ? action->line.value.trimmed().toUpper() : QByteArray();
    if (!trigger)
        return key;
    if (parameter(trigger->head, "VALUE") == "DATE-TIME")
        return key + "@" + trigger->line.value.trimmed().toUpper();
    const QByteArray related = parameter(trigger->head, "RELATED");
    const std::optional<qint64> s = durationSeconds(trigger->line.value);
    return key + "/" + (related.isEmpty() ? QByteArray("START") : related) + "/"
           + (s ? QByteArray::number(*s) : trigger->line.value.trimmed().toUpper());
}

Component mergedEvent(const Component &ours, const Component &server)
{
    Component out = ours;
    QSet<QByteArray> owned = {"UID", "DTSTAMP", "DTSTART", "SUMMARY", "DESCRIPTION"};
    for (const Line &l : ours.props)
        owned.insert(l.line.name);
    // The end is given once: by DTEND or by DURATION.
    if (owned.contains("DTEND"))
        owned.insert("DURATION");
    if (owned.contains("DURATION"))
        owned.insert("DTEND");
    for (const Line &l : server.props)
        if (!owned.contains(l.line.name))
            out.props.append(l);
    QSet<QByteArray> ourAlarms;
    for (const Component &c : ours.children)
        if (c.name == "VALARM")
            ourAlarms.insert(alarmKey(c));
    for (const Component &c : server.children)
        if (c.name != "VALARM" || !ourAlarms.contains(alarmKey(c)))
            out.children.append(c);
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
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (fate[size_t(unitOf[size_t(i)])] == Fate::Kept)
            out += lines[i].line.raw;
    return out + QByteArrayLiteral("END:VCARD\r\n");
}

QByteArray KeepServerEventProperties(QByteArrayView ours, QByteArrayView server)
{
    const std::optional<Component> mine = parseComponent(ours);
    const std::optional<Component> theirs = parseComponent(server);
    if (!mine || !theirs || mine->name != "VCALENDAR" || theirs->name != "VCALENDAR")
        return ours.toByteArray();
    qsizetype ourEvent = -1;
    for (qsizetype i = 0; i < mine->children.size() && ourEvent < 0; ++i)
        if (mine->children[i].name == "VEVENT")
            ourEvent = i;
    if (ourEvent < 0)
        return ours.toByteArray();
    const Line *uid = mine->children[ourEvent].prop("UID");
    const QByteArray wanted = uid ? uid->line.value.trimmed() : QByteArray();
    qsizetype serverEvent = -1;
    for (qsizetype i = 0; i < theirs->children.size() && serverEvent < 0; ++i) {
        const Component &c = theirs->children[i];
        const Line *u = c.prop("UID");
        if (c.name == "VEVENT" && u && u->line.value.trimmed() == wanted && !c.prop("RECURRENCE-ID"))
            serverEvent = i;
    }
    if (serverEvent < 0)
        return ours.toByteArray();

    Component out = *mine;
    out.children[ourEvent] = mergedEvent(mine->children[ourEvent], theirs->children[serverEvent]);
    QSet<QByteArray> names, zones;
    for (const Line &l : mine->props)
        names.insert(l.line.name);
    for (const Line &l : theirs->props)
        if (!names.contains(l.line.name))
            out.props.append(l);
    for (const Component &c : mine->children)
        if (c.name == "VTIMEZONE")
            if (const Line *z = c.prop("TZID"))
                zones.insert(z->line.value.trimmed());
    for (qsizetype i = 0; i < theirs->children.size(); ++i) {
        const Component &c = theirs->children[i];
        if (i == serverEvent)
            continue;
        const Line *z = c.name == "VTIMEZONE" ? c.prop("TZID") : nullptr;
        if (z && zones.contains(z->line.value.trimmed()))
            continue;
        out.children.append(c);
    }
    return out.text();
}

} // namespace kv
