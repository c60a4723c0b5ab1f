#include "onlyone.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <cerrno>
#include <csignal>

namespace linkpanel {

namespace {
constexpr int kConnectTimeoutMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// True when the lock file names a process that still runs: a lock that cannot be taken for
// another reason (a read-only place) may still be a running instance's.
bool heldByRunningProcess(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QString whyNoLock(const QString& directory, const QString& lockPath, QLockFile::LockError error)
{
    const QFileInfo place(directory);
    if (!place.exists())
        return QStringLiteral("the runtime directory %1 does not exist").arg(directory);
    if (!place.isDir())
        return QStringLiteral("%1 is not a directory").arg(directory);
    if (error == QLockFile::PermissionError)
        return QStringLiteral("no permission to create %1").arg(lockPath);
    return QStringLiteral("cannot create %1").arg(lockPath);
}

} // namespace

OnlyOne::OnlyOne(const QString& name, const QString& directory, QObject* parent)
    : QObject(parent), m_serverName(directory + QLatin1Char('/') + name),
      m_lock(m_serverName + QStringLiteral(".lock"))
{
    // No age limit: a lock is stale only when the process that holds it is gone, which
    // QLockFile checks by itself before giving up.
    m_lock.setStaleLockTime(0);
    if (directory.isEmpty()) {
        m_isFirst = true;
        m_missingGuardReason = QStringLiteral("there is no runtime directory");
        return;
    }
    m_isFirst = m_lock.tryLock(0);
    if (!m_isFirst) {
        const QLockFile::LockError error = m_lock.error();
        if (error == QLockFile::LockFailedError || heldByRunningProcess(m_lock))
            return;
        // Any other failure is this machine's, not another instance: run without a guard.
        m_isFirst = true;
        m_missingGuardReason = whyNoLock(directory, m_serverName + QStringLiteral(".lock"), error);
        return;
    }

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

OnlyOne::~OnlyOne() = default;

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
