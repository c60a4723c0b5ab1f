/*
 * Carries reports between local socket clients and one module in a single event loop. A client is
 * greeted with the hello frame, then its bytes pass through its own frame reader, and each
 * complete report goes to the module. Both the module's answers and what it says on its own at
 * each timer step enter the same delayed queue, which ends in sendToAll. The map of readers
 * doubles as the list of live clients: a socket missing from it is neither read nor written.
 */
#include "socketserver.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTextStream>
#include <unistd.h>

namespace sim {

namespace {

// One advance() step of the module: drift and slow slaves' answers.
constexpr int kStepMs = 100;
// How long an existing socket file is given to answer before it counts as left over.
constexpr int kProbeMs = 200;

void write(QLocalSocket* client, const std::vector<std::uint8_t>& frame)
{
    client->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
}

} // namespace

SocketServer::SocketServer(MasterModule& module, std::uint16_t vendorId, std::uint16_t productId,
                           std::uint16_t inputReportLength, std::uint16_t outputReportLength,
                           const std::string& serialNumber, std::chrono::milliseconds answerDelay)
    : m_module(module), m_helloFrame(protocol::encodeHello({vendorId, productId, inputReportLength,
                                                            outputReportLength, serialNumber})),
      m_answers(answerDelay, [this](const AnswerQueue::Reports& reports) { sendToAll(reports); })
{
    // Must be set before listen(), since Qt applies the access rights when it creates the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SocketServer::accept);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_answers.send(m_module.advance()); });
}

SocketServer::~SocketServer()
{
    // The clients are closed after the members are gone; their disconnects must not reach
    // this half-destroyed server.
    for (const auto& [client, reader] : m_readers)
        client->disconnect(this);
}

bool SocketServer::listen(const QString& path, QString& error)
{
    // Clients lock a master by a file beside its socket: where others could plant files,
    // nobody could lock it.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || folder.ownerId() != ::geteuid() ||
        (folder.permissions() & (QFile::WriteGroup | QFile::WriteOther))) {
        error = QStringLiteral("the socket's folder %1 is not a private folder of this user")
                    .arg(folder.filePath());
        return false;
    }
    // A socket file outlives a simulator that was killed, and listening on an existing path fails.
    // Only a file on which no connection succeeds within kProbeMs is removed, so a running
    // simulator keeps its socket.
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kProbeMs)) {
            error = QStringLiteral("another simulator answers at %1").arg(path);
            return false;
        }
        QLocalServer::removeServer(path);
    }
    if (!m_server.listen(path)) {
        error = m_server.errorString();
        return false;
    }
    m_timer.start(kStepMs);
    return true;
}

void SocketServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        if (!protocol::peerIsCurrentUser(static_cast<int>(client->socketDescriptor()))) {
            QTextStream(stderr) << "ferrolink-sim: refused a client of another user\n";
            client->abort();
            client->deleteLater();
            continue;
        }
        m_readers.emplace(client, protocol::FrameReader());
        connect(client, &QLocalSocket::readyRead, this, [this, client] { receive(client); });
        connect(client, &QLocalSocket::disconnected, this, [this, client] { drop(client); });
        write(client, m_helloFrame);
    }
}

void SocketServer::receive(QLocalSocket* client)
{
    const auto found = m_readers.find(client);
    if (found == m_readers.end())
        return;
    const QByteArray bytes = client->readAll();
    protocol::FrameReader& reader = found->second;
    reader.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   static_cast<std::size_t>(bytes.size())});
    // A read need not end at a frame boundary: the bytes may complete several reports or none, and
    // the reader keeps the rest for the next call.
    while (const auto report = reader.next()) {
        if (m_log)
            m_log(*report);
        m_answers.send(m_module.onOutputReport(*report));
    }
    // Checked after the loop, so the reports completed ahead of the oversized frame have already
    // reached the module.
    if (reader.failed()) {
        QTextStream(stderr) << "ferrolink-sim: dropped a client that sent an oversized frame\n";
        drop(client);
    }
}

void SocketServer::drop(QLocalSocket* client)
{
    // The erase decides who cleans up: a second call for the same client finds nothing and
    // returns. Signals are cut before abort(), which would otherwise emit disconnected and come
    // back here. Deletion waits for the event loop because this may run inside one of the socket's
    // own signals.
    if (m_readers.erase(client) == 0)
        return;
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}

void SocketServer::sendToAll(const std::vector<std::vector<std::uint8_t>>& reports)
{
    for (const auto& report : reports) {
        if (m_answerLog)
            m_answerLog(report);
        const auto frame = protocol::encodeFrame(report);
        for (const auto& [client, reader] : m_readers)
            write(client, frame);
    }
}

} // namespace sim
