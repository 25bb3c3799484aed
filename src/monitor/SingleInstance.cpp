#include "monitor/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
QString runtimePath(const QString& key)
{
    // A socket path must fit in 108 bytes whatever the key: the files are named by its digest.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // Private to the user: Qt creates the directory with mode 0700 when the session has none.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("runwatch-") + QString::fromLatin1(digest));
}
}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), socketPath(runtimePath(key) + QStringLiteral(".socket")),
      lock(runtimePath(key) + QStringLiteral(".lock"))
{
    // An instance may run for weeks: only a holder that is gone makes the lock stale.
    lock.setStaleLockTime(0);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            client->disconnectFromServer();
            emit ActivationRequested();
        }
    });
}

bool SingleInstance::Claim()
{
    if (!lock.tryLock(0))
        return false;
    // We hold the lock, so a socket file still there belongs to an instance that died.
    QLocalServer::removeServer(socketPath);
    if (!server.listen(socketPath))
        qWarning("Runwatch: later starts cannot reach this one (%s: %s)", qPrintable(socketPath),
                 qPrintable(server.errorString()));
    return true;
}

bool SingleInstance::ActivateRunning()
{
    // The first instance may hold the lock but not listen yet.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(200)) {
            socket.waitForDisconnected(1000);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}
