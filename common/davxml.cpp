/*
 * Turns multistatus answers into entries and builds the XML of the request bodies. Reading is one
 * forward pass: forEachMultistatusEntry walks the responses, readPropstat gathers the properties
 * of a propstat, readProp flattens one property, and parseMultistatus collects what the pass hands
 * out. In well-formed input readPropstat and readProp start on an element's start and stop on its
 * end, which keeps the enclosing loops in step. The bodies go through Writer, which declares the
 * namespaces on the root and closes whatever is still open in finish().
 */
#include "common/davxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kv {

QString davName(QLatin1StringView ns, QLatin1StringView local)
{
    return ns + QLatin1Char('|') + local;
}

namespace {

// Gives the same form as davName, so the keys of DavEntry::props compare equal to names made
// there, whatever prefix the server chose.
QString nameOf(const QXmlStreamReader &xml)
{
    return xml.namespaceUri().toString() + QLatin1Char('|') + xml.name().toString();
}

bool isDav(const QXmlStreamReader &xml, QLatin1StringView local)
{
    return xml.namespaceUri() == kDavNs && xml.name() == local;
}

// Reads one property element (the reader stands on its start) into prop.
void readProp(QXmlStreamReader &xml, DavProp &prop)
{
    // Counts open elements, the property itself included: for a resourcetype holding one
    // collection element it goes 1, 2, 1, 0. In a cut-off document atEnd() ends the loop instead.
    int depth = 1;
    QString text;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 1) {
                prop.children.append(nameOf(xml));
                const QStringView attr = xml.attributes().value(QLatin1String("name"));
                if (!attr.isEmpty())
                    prop.attributes.append(attr.toString());
            }
            if (isDav(xml, QLatin1String("href"))) {
                const QString href = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                prop.hrefs.append(href);
                text += href;
                // readElementText has already consumed the end of the href, so depth must not be
                // raised for it, or the loop would run on past the property.
                continue;
            }
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters) {
            text += xml.text();
        }
    }
    prop.text = text.trimmed();
}

void readPropstat(QXmlStreamReader &xml, DavEntry &entry)
{
    // Held back until the whole propstat is read, since the status may come after the prop
    // element. The properties of a 404 block are dropped, so a missing property is absent from
    // entry.props, not present and empty.
    QMap<QString, DavProp> props;
    // Without a status element the properties count as found; an unreadable status becomes 0 and
    // drops them.
    int status = 200;
    while (xml.readNextStartElement()) {
        if (isDav(xml, QLatin1String("prop"))) {
            while (xml.readNextStartElement()) {
                DavProp p;
                const QString name = nameOf(xml);
                readProp(xml, p);
                props.insert(name, std::move(p));
            }
        } else if (isDav(xml, QLatin1String("status"))) {
            status = parseStatusLine(xml.readElementText().trimmed());
        } else {
            xml.skipCurrentElement();
        }
    }
    if (status >= 200 && status < 300)
        entry.props.insert(props);
}

} // namespace

int parseStatusLine(QStringView line)
{
    // "HTTP/1.1 404 Not Found" gives four parts, the second being the code; the reason phrase may
    // be missing.
    const QList<QStringView> parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok ? code : 0;
}

bool forEachMultistatusEntry(QByteArrayView bytes, const std::function<void(DavEntry &&)> &fn, QString *syncToken,
                             QString *error)
{
    // fromRawData wraps the caller's memory without copying it, so bytes must stay alive and
    // unchanged until the walk ends, the calls of fn included.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), bytes.size()));
    if (!xml.readNextStartElement() || !isDav(xml, QLatin1String("multistatus"))) {
        if (error)
            *error = QStringLiteral("サーバーの応答が WebDAV の形ではありません。");
        return false;
    }
    while (xml.readNextStartElement()) {
        if (isDav(xml, QLatin1String("response"))) {
            DavEntry entry;
            while (xml.readNextStartElement()) {
                if (isDav(xml, QLatin1String("href")))
                    entry.href = xml.readElementText().trimmed();
                else if (isDav(xml, QLatin1String("propstat")))
                    readPropstat(xml, entry);
                else if (isDav(xml, QLatin1String("status")))
                    entry.status = parseStatusLine(xml.readElementText().trimmed());
                else
                    xml.skipCurrentElement();
            }
            if (!entry.href.isEmpty())
                fn(std::move(entry));
        } else if (isDav(xml, QLatin1String("sync-token"))) {
            // Read even when the caller wants no token, because this moves the reader past the
            // element.
            const QString token = xml.readElementText().trimmed();
            if (syncToken)
                *syncToken = token;
        } else {
            xml.skipCurrentElement();
        }
    }
    // readNextStartElement returns false at the end of the parent and on an error alike, so this
    // check is what tells a complete answer from a broken one.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("サーバーの応答の XML が壊れています: ") + xml.errorString();
        return false;
    }
    return true;
}

std::optional<DavMultistatus> parseMultistatus(QByteArrayView bytes, QString *error)
{
    DavMultistatus out;
    // On a fault the entries collected so far are discarded with out.
    if (!forEachMultistatusEntry(
            bytes, [&](DavEntry &&e) { out.entries.append(std::move(e)); }, &out.syncToken, error))
        return std::nullopt;
    return out;
}

namespace {

struct Writer
{
    // Must stay declared ahead of xml, which is initialised with its address and writes into it.
    QByteArray bytes;
    QXmlStreamWriter xml{&bytes};

    Writer(const QString &rootNs, const QString &root)
    {
        xml.writeStartDocument();
        xml.writeNamespace(kDavNs, QStringLiteral("d"));
        xml.writeNamespace(kCalDavNs, QStringLiteral("c"));
        xml.writeNamespace(kCardDavNs, QStringLiteral("card"));
        xml.writeNamespace(kCalServerNs, QStringLiteral("cs"));
        xml.writeStartElement(rootNs, root);
    }
    // A text element. A carriage return goes in as a reference: written as
    // it stands, the server would read it as a line feed (a sync token or
    // a display name then is not the one it gave or was given).
    void text(const QString &local, const QString &value)
    {
        xml.writeStartElement(kDavNs, local);
        // "a\rb" splits into two parts with one reference between them; an empty value is one
        // empty part and gives an empty element.
        const QStringList parts = value.split(u'\r');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                xml.writeEntityReference(QStringLiteral("#13"));
            xml.writeCharacters(parts[i]);
        }
        xml.writeEndElement();
    }
    void prop(const QString &name)
    {
        // "DAV:|getetag" has its first bar at 4: "DAV:" is the namespace and "getetag" the local
        // name.
        const qsizetype bar = name.indexOf(QLatin1Char('|'));
        xml.writeEmptyElement(name.left(bar), name.mid(bar + 1));
    }
    QByteArray finish()
    {
        // Ends every element still open, so the body functions need not close the root themselves.
        xml.writeEndDocument();
        return bytes;
    }
};

} // namespace

QByteArray propfindBody(const QStringList &props)
{
    Writer w(kDavNs, QStringLiteral("propfind"));
    w.xml.writeStartElement(kDavNs, QStringLiteral("prop"));
    for (const QString &p : props)
        w.prop(p);
    w.xml.writeEndElement();
    return w.finish();
}

QByteArray syncCollectionBody(const QString &token)
{
    Writer w(kDavNs, QStringLiteral("sync-collection"));
    // An empty token still writes the element, which is how a first sync asks for the full
    // listing.
    w.text(QStringLiteral("sync-token"), token);
    w.xml.writeTextElement(kDavNs, QStringLiteral("sync-level"), QStringLiteral("1"));
    w.xml.writeStartElement(kDavNs, QStringLiteral("prop"));
    w.prop(davName(kDavNs, QLatin1String("getetag")));
    w.xml.writeEndElement();
    return w.finish();
}

QByteArray multigetBody(bool calendar, const QStringList &hrefs)
{
    const QLatin1StringView ns = calendar ? kCalDavNs : kCardDavNs;
    Writer w(ns, calendar ? QStringLiteral("calendar-multiget") : QStringLiteral("addressbook-multiget"));
    w.xml.writeStartElement(kDavNs, QStringLiteral("prop"));
    w.prop(davName(kDavNs, QLatin1String("getetag")));
    w.prop(calendar ? davName(kCalDavNs, QLatin1String("calendar-data"))
                    : davName(kCardDavNs, QLatin1String("address-data")));
    w.xml.writeEndElement();
    for (const QString &h : hrefs)
        w.text(QStringLiteral("href"), h);
    return w.finish();
}

QByteArray mkcolBody(bool calendar, const QString &displayName)
{
    Writer w(kDavNs, QStringLiteral("mkcol"));
    w.xml.writeStartElement(kDavNs, QStringLiteral("set"));
    w.xml.writeStartElement(kDavNs, QStringLiteral("prop"));
    w.xml.writeStartElement(kDavNs, QStringLiteral("resourcetype"));
    w.xml.writeEmptyElement(kDavNs, QStringLiteral("collection"));
    if (calendar)
        w.xml.writeEmptyElement(kCalDavNs, QStringLiteral("calendar"));
    else
        w.xml.writeEmptyElement(kCardDavNs, QStringLiteral("addressbook"));
    // Closes resourcetype only: prop, set and mkcol stay open for the properties below until
    // finish().
    w.xml.writeEndElement();
    w.text(QStringLiteral("displayname"), displayName);
    if (calendar) {
        w.xml.writeStartElement(kCalDavNs, QStringLiteral("supported-calendar-component-set"));
        w.xml.writeEmptyElement(kCalDavNs, QStringLiteral("comp"));
        // An empty element still takes attributes until the next write, so this one belongs to
        // comp; the end element after it closes the component set.
        w.xml.writeAttribute(QStringLiteral("name"), QStringLiteral("VEVENT"));
        w.xml.writeEndElement();
    }
    return w.finish();
}

} // namespace kv
