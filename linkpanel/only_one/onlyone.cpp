#include "onlyone.h"

#include <QLocalSocket>

namespace linkpanel {

namespace {
constexpr int kConnectTimeoutMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
} // namespace

OnlyOne::OnlyOne(const QString& name, const QString& directory, QObject* parent)
    : QObject(parent), m_serverName(directory + QLatin1Char('/') + name),
      m_lock(m_serverName + QStringLiteral(".lock"))
{
    // No age limit: a lock is stale only when the process that holds it is gone, which
    // QLockFile checks by itself before giving up.
    m_lock.setStaleLockTime(0);
    m_isFirst = m_lock.tryLock(0);
    if (!m_isFirst)
        return;

    // Holding the lock, any socket file left at the name is a crashed instance's.
    QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_serverName);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kShowRequest))
                    emit activationRequested();
            });
        }
    });
}

bool OnlyOne::activateFirstInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

} // namespace linkpanel
