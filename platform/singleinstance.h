#pragma once
// One running copy of a program per user. The first copy listens on a
// local socket in the abstract namespace named after the program and the
// user's uid ("kivora-1000"): the name vanishes with the process, so a
// crash or kill -9 leaves nothing stale behind, and no file can be stolen.
// A later copy connects, asks the first to come forward and ends.
//
// Both sides check the peer's uid: a socket of that name held by another
// user is not taken for a running copy, and requests from other users are
// ignored.

#include <QObject>
#include <QString>

class QSocketNotifier;
class QWidget;

namespace kv {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key: the program's name, "kivora" or "mesira".
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first copy: it then listens and emits
    // activationRequested() whenever a later copy starts. False when
    // another copy runs: this one has already sent its request and should
    // end at once, reading nothing.
    bool start();

    // The socket name, "<key>-<uid>".
    QString serverName() const { return m_name; }

    // Whether this copy listens (false when the name is held by another
    // user and the copy runs on alone).
    bool isListening() const;

signals:
    void activationRequested();

private:
    void onNewConnection();
    void onClientReadable(int fd);

    QString m_name;
    int m_listenFd = -1;
    QSocketNotifier *m_listenNotifier = nullptr;
};

// Brings a top-level window to the front: restored if minimized, shown if
// hidden, raised and activated.
void ActivateAndRestore(QWidget *window);

} // namespace kv
