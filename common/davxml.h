#pragma once
// The XML of WebDAV (RFC 4918) as CalDAV (RFC 4791), CardDAV (RFC 6352)
// and collection sync (RFC 6578) use it: the request bodies this program
// sends and the multistatus answers it reads.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kv {

inline constexpr QLatin1StringView kDavNs{"DAV:"};
inline constexpr QLatin1StringView kCalDavNs{"urn:ietf:params:xml:ns:caldav"};
inline constexpr QLatin1StringView kCardDavNs{"urn:ietf:params:xml:ns:carddav"};
inline constexpr QLatin1StringView kCalServerNs{"http://calendarserver.org/ns/"};

// A property name as namespace and local name joined by "|", e.g.
// "DAV:|getetag".
QString davName(QLatin1StringView ns, QLatin1StringView local);

struct DavProp
{
    QString text; // the text inside, children's text included, trimmed
    QStringList hrefs; // DAV:href children, as written
    QStringList children; // names of the child elements (davName form)
    QStringList attributes; // "name" attributes of children (supported components)
};

struct DavEntry
{
    QString href; // as written by the server
    int status = 0; // a status of the response itself (sync-collection: 404 for a removed member)
    // Properties found (propstat 200). A map, not a hash: a listing has
    // one entry of one or two properties per item, and a hash's smallest
    // table would make each entry kilobytes.
    QMap<QString, DavProp> props;
};

struct DavMultistatus
{
    QList<DavEntry> entries;
    QString syncToken; // DAV:sync-token of a sync-collection answer
};

// Reads a 207 answer. nullopt with a reason when it is not XML or not a
// multistatus.
std::optional<DavMultistatus> parseMultistatus(QByteArrayView xml, QString *error = nullptr);
// The same one response at a time, for a listing of every member: fn is
// given each entry as it is read and nothing else of the answer is held.
// syncToken, when given, receives the answer's. False with a reason when
// it is not XML or not a multistatus; the entries before the fault have
// been given by then.
bool forEachMultistatusEntry(QByteArrayView xml, const std::function<void(DavEntry &&)> &fn,
                             QString *syncToken = nullptr, QString *error = nullptr);

// PROPFIND bodies.
QByteArray propfindBody(const QStringList &props); // davName form, known namespaces only

// REPORT bodies.
QByteArray syncCollectionBody(const QString &token); // asks for getetag
QByteArray multigetBody(bool calendar, const QStringList &hrefs);

// MKCOL (extended, RFC 5689) body for a new calendar or address book.
QByteArray mkcolBody(bool calendar, const QString &displayName);

// The status code of "HTTP/1.1 404 Not Found"; 0 when unreadable.
int parseStatusLine(QStringView line);

} // namespace kv
