#pragma once
// A private CalDAV/CardDAV server for tests: Debian's radicale on
// 127.0.0.1 on a free port, with its own storage folder, HOME and
// htpasswd users (bcrypt), optionally over TLS with a self-signed
// certificate made by openssl. A missing radicale, htpasswd or openssl is
// a failure of the test, not a skip.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace kv::test {

// A server just started as process: up once it takes a connection on
// 127.0.0.1:port, within 15 s; false, with why in error, when it ends
// first (endedWhy() tells why) or does not answer.
inline bool waitForLocalServer(QProcess &process, int port, const QString &name,
                               const std::function<QString()> &endedWhy, QString *error)
{
    if (!process.waitForStarted(5000)) {
        *error = name + QStringLiteral(" does not start (is the package installed?): ") + process.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        if (process.state() != QProcess::Running) {
            *error = name + QStringLiteral(" ended at start: ") + endedWhy();
            return false;
        }
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    *error = name + QStringLiteral(" did not answer in 15 s");
    return false;
}

// Ends a server started as process: asked first, killed after waitMs.
inline void stopLocalServer(QProcess &process, int waitMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

class Radicale
{
public:
    struct Options
    {
        bool tls = false;
        QList<std::pair<QString, QString>> users = {{QStringLiteral("alice"), QStringLiteral("secret")}};
        // bcrypt costs the server some 70 ms a request; plain text for the
        // tests that send many.
        bool bcrypt = true;
        // For the benchmarks: radicale started by radicale_fast.py (no
        // fsync, no scans of the whole collection on each PUT) with its
        // storage on tmpfs, so that a PUT costs the same at the 60,000th
        // item as at the first.
        bool fast = false;
        // Who the user is comes from the X-Remote-User header that a front
        // server in front of it sets after its own authentication (the
        // users above are then not asked for).
        bool remoteUser = false;
    };

    Radicale()
        : Radicale(Options())
    { }
    explicit Radicale(const Options &o)
        : m_options(o)
    { }
    ~Radicale() { stop(); }

    // Starts the server and waits until it answers; false with a reason.
    bool start(QString *error)
    {
        const QString dir = m_dir.path();
        QDir().mkpath(dir + QStringLiteral("/home"));
        if (m_options.fast && QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
            m_shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kv-radicale-XXXXXX"));
            if (m_shm->isValid())
                m_storage = m_shm->path();
        }
        if (m_storage.isEmpty())
            m_storage = dir + QStringLiteral("/storage");
        QDir().mkpath(m_storage);
        const QString users = dir + QStringLiteral("/users");
        bool first = true;
        for (const auto &[name, password] : m_options.users) {
            QStringList args = {m_options.bcrypt ? QStringLiteral("-B") : QStringLiteral("-p"), QStringLiteral("-b")};
            if (first)
                args << QStringLiteral("-c");
            args << users << name << password;
            if (!run(QStringLiteral("htpasswd"), args, error))
                return false;
            first = false;
        }
        if (m_options.tls) {
            if (!run(QStringLiteral("openssl"),
                     {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                      QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                      QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                      QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                      QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                      dir + QStringLiteral("/cert.pem")},
                     error))
                return false;
        }
        m_port = freePort();
        QString conf = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n").arg(m_port);
        if (m_options.tls)
            conf += QStringLiteral("ssl = True\ncertificate = %1/cert.pem\nkey = %1/key.pem\n").arg(dir);
        if (m_options.remoteUser)
            conf += QStringLiteral("[auth]\ntype = http_x_remote_user\n");
        else
            conf += QStringLiteral("[auth]\ntype = htpasswd\nhtpasswd_filename = %1\nhtpasswd_encryption = %2\n")
                        .arg(users, m_options.bcrypt ? QStringLiteral("bcrypt") : QStringLiteral("plain"));
        conf += QStringLiteral("delay = 0\n[storage]\nfilesystem_folder = %1\n[logging]\nlevel = warning\n"
                               "mask_passwords = True\n[web]\ntype = none\n")
                    .arg(m_storage);
        QFile f(dir + QStringLiteral("/config"));
        if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0)
            return false;
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/home/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/home/.cache"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (m_options.fast)
            m_process.start(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(KV_SOURCE_DIR "/tests/support/radicale_fast.py"), dir + QStringLiteral("/config")});
        else
            m_process.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-m"), QStringLiteral("radicale"), QStringLiteral("--config"),
                             dir + QStringLiteral("/config")});
        return waitForLocalServer(
            m_process, m_port, QStringLiteral("radicale"), [] { return QStringLiteral("python3-radicale missing?"); },
            error);
    }

    void stop() { stopLocalServer(m_process, 5000); }

    int port() const { return m_port; }
    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2/")
            .arg(m_options.tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port);
    }
    QString storage() const { return m_storage; }
    // The htpasswd file (plain or bcrypt, as the options say).
    QString users() const { return m_dir.path() + QStringLiteral("/users"); }
    // One more user, for a test whose collections meet no other test's.
    bool addUser(const QString &name, const QString &password, QString *error = nullptr)
    {
        QString why;
        const bool ok = run(QStringLiteral("htpasswd"),
                            {m_options.bcrypt ? QStringLiteral("-B") : QStringLiteral("-p"), QStringLiteral("-b"),
                             users(), name, password},
                            &why);
        if (error)
            *error = why;
        return ok;
    }
    QString certificate() const { return m_dir.path() + QStringLiteral("/cert.pem"); }

    static int freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

private:
    static bool run(const QString &program, const QStringList &args, QString *error)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = program + QStringLiteral(" failed (is it installed?): ") + QString::fromLocal8Bit(p.readAll())
                     + p.errorString();
            return false;
        }
        return true;
    }

    Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_shm;
    QString m_storage;
    QProcess m_process;
    int m_port = 0;
};

} // namespace kv::test
