#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One Runwatch a user and mirror. A lock file in the user's runtime directory decides which start
// is the first (the lock notices a holder that died); a local socket beside it lets a later start
// ask the first to come forward. The socket alone could not tell a live instance from a file left
// by a crashed one without racing a second start; the lock alone could not carry the request.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the instance; monitors of different mirrors use different keys.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);

    // True when no other instance runs: this one then answers later starts.
    bool Claim();
    // Asks the running instance to come forward; false when none answered in time.
    bool ActivateRunning();

signals:
    void ActivationRequested();

private:
    QString socketPath;
    QLockFile lock;
    QLocalServer server;
};
