#pragma once

#include "delayedanswers.h"
#include "mastermodule.h"
#include "simprotocol.h"

#include <QLocalServer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

class QLocalSocket;

namespace sim {

// Offers the master module to every client of a local socket of the current user: output
// reports from any client go to the module, its input reports to all clients, as a HID device
// hands its input reports to every open handle. The module's answers go out answerDelay after
// the request.
class SocketServer : public QObject
{
public:
    SocketServer(MasterModule& module, std::uint16_t vendorId, std::uint16_t productId,
                 std::uint16_t inputReportLength, std::uint16_t outputReportLength,
                 const std::string& serialNumber, std::chrono::milliseconds answerDelay);
    ~SocketServer() override;

    // Starts listening at path, replacing a socket file that nobody answers on. Returns false
    // with error set when another simulator is there, the path's folder is not the user's alone
    // or the socket cannot be made.
    bool listen(const QString& path, QString& error);

    // Called with every output report a client sends, before the module answers it.
    void setReportLog(std::function<void(const std::vector<std::uint8_t>& report)> log)
    {
        m_log = std::move(log);
    }
    // Called with every input report the module sends, as it goes to the clients.
    void setAnswerLog(std::function<void(const std::vector<std::uint8_t>& report)> log)
    {
        m_answerLog = std::move(log);
    }

private:
    void accept();
    void receive(QLocalSocket* client);
    void drop(QLocalSocket* client);
    void sendToAll(const std::vector<std::vector<std::uint8_t>>& reports);

    MasterModule& m_module;
    std::vector<std::uint8_t> m_helloFrame;
    QLocalServer m_server;
    QTimer m_timer;
    std::map<QLocalSocket*, protocol::FrameReader> m_readers;
    std::function<void(const std::vector<std::uint8_t>& report)> m_log;
    DelayedAnswers m_answers;
    std::function<void(const std::vector<std::uint8_t>& report)> m_answerLog;
};

} // namespace sim
