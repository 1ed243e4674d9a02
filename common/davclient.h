#pragma once
// A small WebDAV client for CalDAV and CardDAV servers: one request at a
// time, answered when it is complete. Each call runs a local event loop
// until its reply is in, so the caller needs a QCoreApplication but no
// running exec(): the headless sync runs it on the main thread, the
// window runs it on a worker thread of its own.
//
// Nothing a server sends is trusted further than it must be: every answer
// has a size bound (a reply that grows past it is cut off with an error,
// never read into memory whole), every request a timeout on silence,
// redirects are followed by hand a few times and never from https down to
// http, and a certificate the system does not trust is accepted only when
// its SHA-256 fingerprint is the one the user confirmed.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace kv {

struct DavAccount
{
    QUrl url; // where discovery starts (a server, a principal or a collection)
    QString user;
    QString password;
    // The SHA-256 fingerprint ("AA:BB:...") of a certificate the user chose
    // to trust although no authority vouches for it; empty: none.
    QString trustedFingerprint;
    int timeoutMs = 30000; // longest silence of a server before a request fails
    // The server asked for Basic authentication before: the credentials go
    // with the first request instead of after a refusal. Only over https
    // or to this machine, where they would have gone anyway.
    bool basicUpFront = false;
};

struct DavRequest
{
    QByteArray method; // GET, PUT, DELETE, PROPFIND, REPORT, MKCOL, ...
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> headers; // Depth, If-Match, ...
    qint64 maxBytes = 1 << 20; // the longest answer accepted
};

struct DavReply
{
    int status = 0; // HTTP status; 0 when none came
    QByteArray body;
    QByteArray etag; // the ETag header, quotes included
    QByteArray location;
    QUrl url; // where the answer came from, after redirects
    QString error; // a message for the user when the request failed
    // The certificate that was refused, when that is why it failed.
    QString refusedFingerprint;

    // A status of 2xx.
    bool ok() const { return error.isEmpty() && status >= 200 && status < 300; }
    bool transportFailed() const { return status == 0; }
};

class DavClient : public QObject
{
    Q_OBJECT
public:
    explicit DavClient(DavAccount account, QObject *parent = nullptr);
    ~DavClient() override;

    const DavAccount &account() const { return m_account; }

    // Sends the request and waits for its answer. A non-2xx status is not
    // an error of its own (the caller knows what 404 or 412 mean to it),
    // but error says what went wrong for the ones a user must hear of.
    DavReply send(const DavRequest &request);

    // How many requests went out (redirects and retries counted).
    int requestCount() const { return m_requests; }
    // The server asked for Basic authentication.
    bool usedBasic() const { return m_basic; }

    // The colon-separated SHA-256 fingerprint of a DER certificate.
    static QString fingerprint(const QByteArray &der);
    // The message for a status a user must hear of (401, 403, 5xx ...).
    static QString statusMessage(int status, const QUrl &url);

private:
    DavReply sendOnce(const DavRequest &request);

    DavAccount m_account;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    int m_requests = 0;
    bool m_basic = false;
};

} // namespace kv
