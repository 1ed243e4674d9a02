#pragma once
// A private front server for the sync tests: Debian's apache2 on 127.0.0.1
// on a free port, with its own ServerRoot, configuration, logs and
// digest password file in a temporary folder, as a reverse proxy in front
// of a test radicale (started with remoteUser, so that it takes the user
// apache authenticated). It asks for HTTP Digest authentication, which
// radicale itself does not offer, and it can play a server without
// collection sync (RFC 6578): it refuses REPORT sync-collection with 403
// as a WebDAV server refuses a report it does not have, while listings by
// PROPFIND and multiget REPORTs go through. A missing apache2 is a failure
// of the test, not a skip.
//
// The access log records "METHOD PATH DEPTH STATUS" for each request.

#include "support/radicale.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace kv::test {

class Apache
{
public:
    struct Options
    {
        QString backend; // the radicale's URL, "http://127.0.0.1:PORT/"
        QList<std::pair<QString, QString>> users = {{QStringLiteral("alice"), QStringLiteral("secret")}};
        bool refuseCollectionSync = false;
    };
    static constexpr char kRealm[] = "kivora-test";

    explicit Apache(Options o)
        : m_options(std::move(o))
    { }
    ~Apache() { stop(); }

    bool start(QString *error)
    {
        const QString dir = m_dir.path();
        QDir().mkpath(dir + QStringLiteral("/run"));
        // The digest file as htdigest writes it: user:realm:MD5(user:realm:password).
        QByteArray digest;
        for (const auto &[name, password] : m_options.users) {
            const QByteArray prefix = name.toUtf8() + ':' + kRealm;
            digest += prefix + ':'
                      + QCryptographicHash::hash(QByteArray(prefix + ':' + password.toUtf8()), QCryptographicHash::Md5)
                            .toHex()
                      + '\n';
        }
        if (!writeFile(dir + QStringLiteral("/digest"), digest, error))
            return false;
        m_port = Radicale::freePort();
        const QString modules = QStringLiteral("/usr/lib/apache2/modules/");
        QString conf = QStringLiteral("ServerRoot \"%1\"\nServerName 127.0.0.1\nListen 127.0.0.1:%2\n"
                                      "PidFile %1/run/httpd.pid\nDefaultRuntimeDir %1/run\n"
                                      "ErrorLog %1/error.log\nLogLevel warn\n")
                           .arg(dir)
                           .arg(m_port);
        for (const char *m : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user", "auth_digest",
                              "proxy", "proxy_http", "headers", "rewrite"})
            conf += QStringLiteral("LoadModule %1_module %2mod_%1.so\n").arg(QLatin1String(m), modules);
        // Started as root, apache serves as nobody: the files it reads
        // while serving must be readable by it.
        if (::geteuid() == 0) {
            conf += QStringLiteral("User nobody\nGroup nogroup\n");
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther
                                           | QFile::ExeGroup);
            QFile::setPermissions(dir + QStringLiteral("/digest"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        }
        conf += QStringLiteral("LogFormat \"%m %U %{Depth}i %>s\" kv\nCustomLog %1/access.log kv\n"
                               "<Location />\n  AuthType Digest\n  AuthName \"%2\"\n  AuthDigestProvider file\n"
                               "  AuthUserFile %1/digest\n  Require valid-user\n</Location>\n"
                               "RequestHeader set X-Remote-User \"expr=%{REMOTE_USER}\"\n")
                    .arg(dir, QLatin1String(kRealm));
        if (m_options.refuseCollectionSync)
            // Collection sync is asked with Depth 0, a multiget with Depth 1.
            conf += QStringLiteral("RewriteEngine On\nRewriteCond %{REQUEST_METHOD} =REPORT\n"
                                   "RewriteCond %{HTTP:Depth} =0\nRewriteRule ^ - [F]\n");
        conf += QStringLiteral("ProxyPass / %1\nProxyPassReverse / %1\n").arg(m_options.backend);
        if (!writeFile(dir + QStringLiteral("/httpd.conf"), conf.toUtf8(), error))
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("/usr/sbin/apache2"),
                        {QStringLiteral("-f"), dir + QStringLiteral("/httpd.conf"), QStringLiteral("-DFOREGROUND")});
        return waitForLocalServer(
            m_process, m_port, QStringLiteral("apache2"), [this] { return log(); }, error);
    }

    void stop() { stopLocalServer(m_process, 10000); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    QString log() const
    {
        QFile f(m_dir.path() + QStringLiteral("/error.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    // The requests so far, one "METHOD PATH DEPTH STATUS" a line.
    QStringList requests() const
    {
        QFile f(m_dir.path() + QStringLiteral("/access.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
            return true;
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace kv::test
