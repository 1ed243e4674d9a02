// A server's 207 answers (discovery, listings, collection sync, multiget)
// as any bytes: the reader never takes more memory than the answer can
// account for, an answer it read and then wrote out again in a plain form
// reads as the same result, and what the sync sends back from an answer
// (the sync token, the hrefs to fetch) is well-formed XML holding exactly
// those values.

#include "fuzzcheck.h"

#include "common/davxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

using namespace kv;

namespace {

// "ns|local" split at the last bar: a namespace may hold one, a name not.
std::pair<QString, QString> splitName(const QString &name)
{
    const qsizetype bar = name.lastIndexOf(u'|');
    KV_CHECK(bar >= 0);
    return {name.left(bar), name.mid(bar + 1)};
}

// Text with its carriage returns as references: the writer puts them in
// as they are, and a reader turns CR LF into LF.
void writeText(QXmlStreamWriter &w, const QString &text)
{
    const QStringList parts = text.split(u'\r');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            w.writeEntityReference(QStringLiteral("#13"));
        w.writeCharacters(parts[i]);
    }
}

void writeTextElement(QXmlStreamWriter &w, const QString &local, const QString &text)
{
    w.writeStartElement(kDavNs, local);
    writeText(w, text);
    w.writeEndElement();
}

void writeElement(QXmlStreamWriter &w, const QString &name)
{
    const auto [ns, local] = splitName(name);
    w.writeStartElement(ns, local);
}

// One property in the plain form: its text when it has no children,
// else its children in order, each DAV:href with its value and the
// "name" attributes on the children in turn; the hrefs that stood deeper
// go into the first other child, so that all of them keep their order.
void writeProp(QXmlStreamWriter &w, const QString &name, const DavProp &p)
{
    writeElement(w, name);
    if (p.children.isEmpty()) {
        writeText(w, p.text);
        w.writeEndElement();
        return;
    }
    // The hrefs in the order they were read: those before the first other
    // child stood directly in the property, then the deeper ones.
    const qsizetype nested = p.hrefs.size() - p.children.count(davName(kDavNs, QLatin1String("href")));
    qsizetype href = 0;
    qsizetype attr = 0;
    bool nestedWritten = false;
    for (const QString &c : p.children) {
        writeElement(w, c);
        if (attr < p.attributes.size())
            w.writeAttribute(QStringLiteral("name"), p.attributes[attr++]);
        if (c == davName(kDavNs, QLatin1String("href"))) {
            writeText(w, href < p.hrefs.size() ? p.hrefs[href] : QString());
            ++href;
        } else if (!nestedWritten) {
            nestedWritten = true;
            for (qsizetype k = 0; k < nested && href < p.hrefs.size(); ++k)
                writeTextElement(w, QStringLiteral("href"), p.hrefs[href++]);
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

QByteArray plainForm(const DavMultistatus &ms)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(kDavNs, QStringLiteral("d"));
    w.writeStartElement(kDavNs, QStringLiteral("multistatus"));
    for (const DavEntry &e : ms.entries) {
        w.writeStartElement(kDavNs, QStringLiteral("response"));
        writeTextElement(w, QStringLiteral("href"), e.href);
        if (e.status != 0)
            w.writeTextElement(kDavNs, QStringLiteral("status"), QStringLiteral("HTTP/1.1 %1 X").arg(e.status));
        if (!e.props.isEmpty()) {
            w.writeStartElement(kDavNs, QStringLiteral("propstat"));
            w.writeStartElement(kDavNs, QStringLiteral("prop"));
            QStringList names = e.props.keys();
            std::sort(names.begin(), names.end());
            for (const QString &n : names)
                writeProp(w, n, e.props.value(n));
            w.writeEndElement();
            w.writeTextElement(kDavNs, QStringLiteral("status"), QStringLiteral("HTTP/1.1 200 OK"));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    if (!ms.syncToken.isEmpty())
        writeTextElement(w, QStringLiteral("sync-token"), ms.syncToken);
    w.writeEndDocument();
    return out;
}

qsizetype resultSize(const DavMultistatus &ms)
{
    qsizetype n = ms.syncToken.size();
    for (const DavEntry &e : ms.entries) {
        n += e.href.size();
        for (auto it = e.props.cbegin(); it != e.props.cend(); ++it) {
            n += it.key().size() + it->text.size();
            for (const QStringList *l : {&it->hrefs, &it->children, &it->attributes})
                for (const QString &s : *l)
                    n += s.size();
        }
    }
    return n;
}

// Whether the plain form can say every name: the writer puts a namespace
// into an attribute as it stands, so that a reader reads a tab or a line
// end there as a space, and an "&", a "<" or a quote (read from a
// character reference) as no XML at all.
bool namesWritable(const DavMultistatus &ms)
{
    auto plainName = [](const QString &name) {
        for (const char16_t c : {u'\t', u'\n', u'\r', u'&', u'<', u'"'}) {
            if (name.contains(QChar(c)))
                return false;
        }
        return true;
    };
    for (const DavEntry &e : ms.entries) {
        for (auto it = e.props.cbegin(); it != e.props.cend(); ++it) {
            if (!plainName(it.key()) || !std::all_of(it->children.begin(), it->children.end(), plainName))
                return false;
        }
    }
    return true;
}

void checkSame(const DavMultistatus &a, const DavMultistatus &b)
{
    KV_CHECK(a.syncToken == b.syncToken);
    KV_CHECK(a.entries.size() == b.entries.size());
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        const DavEntry &x = a.entries[i], &y = b.entries[i];
        KV_CHECK(x.href == y.href);
        KV_CHECK(x.status == y.status);
        KV_CHECK(x.props.size() == y.props.size());
        for (auto it = x.props.cbegin(); it != x.props.cend(); ++it) {
            const auto other = y.props.constFind(it.key());
            KV_CHECK(other != y.props.cend());
            KV_CHECK(other->children == it->children);
            KV_CHECK(other->attributes == it->attributes);
            KV_CHECK(other->hrefs == it->hrefs);
            // The etag, the calendar data, a display name: the text itself.
            if (it->children.isEmpty())
                KV_CHECK(other->text == it->text);
        }
    }
}

// The values of every element with that DAV: name in a body we send, or
// nullopt when the body is not well-formed.
std::optional<QStringList> davTexts(const QByteArray &body, QLatin1StringView local)
{
    QXmlStreamReader r(body);
    QStringList out;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.namespaceUri() == kDavNs && r.name() == local)
            out += r.readElementText();
    }
    if (r.hasError())
        return std::nullopt;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer = fuzz::input(data, size);
    QString error;
    const std::optional<DavMultistatus> ms = parseMultistatus(answer, &error);
    if (!ms) {
        KV_CHECK(!error.isEmpty());
        return 0;
    }
    // An entity expands to at most what the XML reader allows for one; the
    // rest of the result comes from the answer's own bytes.
    KV_CHECK(resultSize(*ms) <= (qsizetype(size) + 1) * 4096);
    for (const DavEntry &e : ms->entries)
        KV_CHECK(!e.href.isEmpty() && e.href == e.href.trimmed());

    // What the next sync sends from this answer.
    const std::optional<QStringList> token = davTexts(syncCollectionBody(ms->syncToken), QLatin1String("sync-token"));
    KV_CHECK(token && *token == QStringList{ms->syncToken});
    QStringList hrefs;
    for (const DavEntry &e : ms->entries)
        hrefs += e.href;
    for (bool calendar : {true, false}) {
        const std::optional<QStringList> sent = davTexts(multigetBody(calendar, hrefs), QLatin1String("href"));
        KV_CHECK(sent && *sent == hrefs);
    }

    if (!namesWritable(*ms))
        return 0;
    const QByteArray plain = plainForm(*ms);
    const std::optional<DavMultistatus> again = parseMultistatus(plain, &error);
    if (!again) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error), plain.constData());
        KV_CHECK(again);
    }
    checkSame(*ms, *again);
    KV_CHECK(plainForm(*again) == plain);
    return 0;
}
