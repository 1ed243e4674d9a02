/*
 * Runs a WebDAV request to its end and hands back status, headers of interest, body and a message
 * for the user. send drives the exchange: it calls sendOnce for each hop and follows redirects
 * itself, while sendOnce does one round trip and waits for it in a local event loop. The handlers
 * set up in the constructor answer login and certificate questions during that wait. They pass
 * their findings on as properties of the reply, which sendOnce reads afterwards, and through
 * m_basic, which shapes later requests.
 */
#include "common/davclient.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

namespace kv {

namespace {

constexpr int kMaxRedirects = 5;

// Rounds up to whole units of 1,048,576 bytes: 1,048,576 gives 1 and 1,048,577 gives 2.
QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

DavClient::DavClient(DavAccount account, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_nam(std::make_unique<QNetworkAccessManager>())
{
    // Credentials go to the server that asks for them, once per request: a
    // server that asks again refused them, and the request ends with 401
    // instead of asking forever.
    connect(m_nam.get(), &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *auth) {
                if (reply->property("kvAuthTried").toBool() || m_account.user.isEmpty())
                    return;
                // After one Basic challenge, sendOnce can send the header unasked, which spares
                // later requests the extra 401 round trip.
                if (reply->rawHeader("WWW-Authenticate").trimmed().toLower().startsWith("basic"))
                    m_basic = true;
                reply->setProperty("kvAuthTried", true);
                auth->setUser(m_account.user);
                auth->setPassword(m_account.password);
            });
    // Runs only when Qt's own check of the certificate reports errors, so a certificate that
    // passes that check is never compared with the stored fingerprint.
    connect(m_nam.get(), &QNetworkAccessManager::sslErrors, this,
            [this](QNetworkReply *reply, const QList<QSslError> &errors) {
                QSslCertificate cert = reply->sslConfiguration().peerCertificate();
                // Without a peer certificate in the configuration, the one attached to the first
                // error stands in. If that is null too, the fingerprint is empty and sendOnce
                // reports a general connection failure.
                if (cert.isNull() && !errors.isEmpty())
                    cert = errors.first().certificate();
                const QString print = fingerprint(cert.toDer());
                if (!m_account.trustedFingerprint.isEmpty()
                    && print.compare(m_account.trustedFingerprint.trimmed(), Qt::CaseInsensitive) == 0) {
                    // Waives just the errors listed here; the connection then goes on. Returning
                    // without this call makes the handshake fail.
                    reply->ignoreSslErrors(errors);
                    return;
                }
                reply->setProperty("kvRefused", print);
            });
}

DavClient::~DavClient() = default;

// SHA-256 as upper-case hex pairs joined by colons, 32 pairs and 95 characters in all. Empty input
// gives an empty string, not the hash of nothing.
QString DavClient::fingerprint(const QByteArray &der)
{
    if (der.isEmpty())
        return {};
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QString out;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        if (i)
            out += QLatin1Char(':');
        out += QLatin1String(hex.mid(i, 2));
    }
    return out;
}

QString DavClient::statusMessage(int status, const QUrl &url)
{
    const QString where = url.toDisplayString(QUrl::RemoveUserInfo);
    switch (status) {
    case 401:
        return QStringLiteral("サーバーがユーザー名かパスワードを受け付けません（401）。");
    case 403:
        return QStringLiteral("サーバーがこの操作を許可しません（403）。\n") + where;
    case 404:
        return QStringLiteral("サーバーに見つかりません（404）。\n") + where;
    case 412:
        return QStringLiteral("サーバー上で同時に変更されました（412）。次の同期でやり直します。");
    default:
        break;
    }
    if (status >= 500)
        return QStringLiteral("サーバーの内部エラーです（%1）。\n").arg(status) + where;
    return QStringLiteral("サーバーが要求を受け付けません（%1）。\n").arg(status) + where;
}

// The result is the last hop's reply. When a redirect is refused, that reply keeps its 3xx status
// and also carries an error, so callers must look at error as well as status.
DavReply DavClient::send(const DavRequest &request)
{
    DavRequest current = request;
    for (int hop = 0;; ++hop) {
        DavReply reply = sendOnce(current);
        const bool redirect = reply.error.isEmpty()
                              && (reply.status == 301 || reply.status == 302 || reply.status == 303
                                  || reply.status == 307 || reply.status == 308)
                              && !reply.location.isEmpty();
        if (!redirect)
            return reply;
        // Location may be relative, so it is resolved against the URL of this hop, not the first
        // one.
        const QUrl next = current.url.resolved(QUrl::fromEncoded(reply.location));
        // Five redirects are followed, making six requests at most; a sixth redirect (hop 5) ends
        // here.
        if (hop + 1 > kMaxRedirects) {
            reply.error = QStringLiteral("サーバーの転送が多すぎます（転送のループ）。\n")
                          + request.url.toDisplayString(QUrl::RemoveUserInfo);
            return reply;
        }
        if (!next.isValid() || (next.scheme() != QLatin1String("https") && next.scheme() != QLatin1String("http"))
            || (current.url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))) {
            reply.error = QStringLiteral("サーバーが安全でない場所へ転送しました。\n")
                          + next.toDisplayString(QUrl::RemoveUserInfo);
            return reply;
        }
        // A 303 asks for the answer by GET; every other redirect repeats
        // the request as it was (a PROPFIND stays a PROPFIND).
        if (reply.status == 303) {
            current.method = "GET";
            current.body.clear();
        }
        current.url = next;
    }
}

DavReply DavClient::sendOnce(const DavRequest &request)
{
    ++m_requests;
    QNetworkRequest req(request.url);
    req.setTransferTimeout(m_account.timeoutMs);
    // Hands 3xx answers back to send, which applies its own limit, scheme check and method rule.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setRawHeader("User-Agent", "Kivora");
    if (!request.contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    const bool local = request.url.host() == QLatin1String("127.0.0.1")
                       || request.url.host() == QLatin1String("localhost")
                       || request.url.host() == QLatin1String("::1");
    if ((m_basic || m_account.basicUpFront) && !m_account.user.isEmpty()
        && (request.url.scheme() == QLatin1String("https") || local))
        req.setRawHeader("Authorization",
                         "Basic " + (m_account.user + QLatin1Char(':') + m_account.password).toUtf8().toBase64());

    QNetworkReply *reply = m_nam->sendCustomRequest(req, request.method, request.body);
    QByteArray body;
    bool tooLarge = false;
    // Collects what has arrived. A body of exactly maxBytes still passes. tooLarge is set before
    // abort, because abort can emit signals that lead back here.
    auto take = [&] {
        if (tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        if (body.size() + chunk.size() > request.maxBytes) {
            tooLarge = true;
            body.clear();
            body.squeeze();
            reply->abort();
            return;
        }
        body += chunk;
    };
    // A declared length over the limit stops the transfer early; a body without one is caught by
    // the running count in take.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > request.maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply already finished would not emit finished again, and the loop would never quit. User
    // input is held back during the wait, but timers and other events still run.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Picks up bytes that no readyRead has delivered yet.
    if (!tooLarge)
        take();

    DavReply out;
    out.url = request.url;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.etag = reply->rawHeader("ETag");
    out.location = reply->rawHeader("Location");
    out.refusedFingerprint = reply->property("kvRefused").toString();
    const QString where = request.url.toDisplayString(QUrl::RemoveUserInfo);
    const QNetworkReply::NetworkError err = reply->error();
    // This test comes first because abort leaves OperationCanceledError, which would otherwise be
    // reported as a timeout.
    if (tooLarge) {
        out.status = 0;
        out.error
            = QStringLiteral("サーバーの応答が大きすぎます（上限 %1 MB）。\n").arg(megabytes(request.maxBytes)) + where;
    } else if (!out.refusedFingerprint.isEmpty()) {
        out.status = 0;
        out.error
            = QStringLiteral(
                  "サーバーの証明書を確認できません。信頼する場合は設定で指紋を確かめてください。\n指紋 (SHA-256): ")
              + out.refusedFingerprint;
    } else if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError) {
        out.status = 0;
        out.error = QStringLiteral("サーバーが応答しません（%1 秒）。\n").arg(m_account.timeoutMs / 1000) + where;
    } else if (out.status == 0 || (err != QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied)) {
        // No complete answer: refused, cut off mid-body, name not found.
        out.status = 0;
        out.error = QStringLiteral("サーバーと通信できません: ") + reply->errorString() + QLatin1Char('\n') + where;
    } else if (out.status >= 400 && out.status != 404 && out.status != 412) {
        out.error = statusMessage(out.status, request.url);
    }
    if (out.status != 0)
        out.body = std::move(body);
    // The handlers hold references to this function's locals, so the reply goes before they do.
    delete reply;
    return out;
}

} // namespace kv
