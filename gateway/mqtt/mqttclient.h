#pragma once

#include "brokerurl.h"
#include "hostlookup.h"
#include "latestmessages.h"
#include "mosquittolibrary.h"
#include "reconnectbackoff.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace gateway {

// One connection to the MQTT broker on libmosquitto, driven by the Qt event loop: socket
// notifiers on the client's socket call the library's read and write steps, a timer its
// keep-alive step, so that the library's callbacks run on the thread of the polling and no
// state is shared between threads. It connects in the background and tries again with the
// back-off for as long as it lives; while the broker is away it keeps the newest message of
// each topic and sends them once it is back, before it tells connected().
//
// Each round of tries resolves the broker's host (without blocking the event loop) and tries
// its addresses in getaddrinfo's order, each as soon as the one before failed, until one
// connects: localhost is ::1 and 127.0.0.1 on Debian while a broker may listen on one of them
// only. The back-off is between rounds. The library is given the address, never the name, so
// that it does not resolve the name itself (blocking, and keeping the first address it can
// start to connect to).
class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        BrokerAddress broker;
        QString username;    // empty: none
        QByteArray password; // sent only with a username
        QString caFile;      // TLS: the CAs to trust; empty: the system's
        QString certFile;    // TLS client certificate and its key; empty: none
        QString keyFile;
        OutgoingMessage
            will; // what the broker publishes when the connection breaks; no topic: none
        std::vector<std::string> subscriptions; // subscribed again at every connection
        int keepAliveSeconds = 30;
    };

    MqttClient(const MosquittoLibrary& library, Settings settings, QObject* parent = nullptr);
    // Drops the connection without saying goodbye, so the broker sends the will.
    ~MqttClient() override;

    // Starts connecting. The reason when the settings cannot be used (a TLS file that cannot
    // be read, say); nothing when the client runs.
    std::optional<QString> start();

    // Sends the message now, or keeps it until the broker is back.
    void publish(OutgoingMessage message);
    // Sends the message with acknowledgement while connected; confirmed() follows once the
    // broker has taken it, and with it everything sent before (mosquitto answers a connection's
    // packets in order, the retained messages of a subscription before the acknowledgement of
    // a later message). False, sending nothing, while the broker is away.
    bool publishConfirmed(const OutgoingMessage& message);
    // Subscribes for the current connection only (the settings' subscriptions are made again at
    // every connection), or ends such a subscription. False, doing nothing, while the broker is
    // away or for a filter that cannot be sent.
    bool subscribe(const std::string& topicFilter);
    bool unsubscribe(const std::string& topicFilter);
    bool isConnected() const { return m_connected; }
    std::size_t keptMessages() const { return m_kept.size(); }

    // Says goodbye to the broker, so that it does not send the will, and waits at most
    // timeoutMs for what is queued to go out. No more tries after it.
    void close(int timeoutMs);

signals:
    void connected();
    // The connection was lost, or a try to make one failed; the client tries again.
    void connectionDown(const QString& reason);
    // The broker refused the credentials or the client; the client does not try again.
    void refused(const QString& reason);
    void messageReceived(const QByteArray& topic, const QByteArray& payload);
    void confirmed();

private:
    struct MosquittoDeleter
    {
        void operator()(mosquitto* client) const;
    };

    static void onConnect(mosquitto*, void* self, int code);
    static void onDisconnect(mosquitto*, void* self, int code);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onPublish(mosquitto*, void* self, int messageId);

    void startRound();
    void resolved(const HostLookup::Answer& answer);
    void tryNextAddress();
    // After every call into the library: follow its socket, and handle a connection that ended.
    void afterLoop(int result);
    void watchSocket();
    // Whether the try's TCP connection failed, checked whenever its socket is ready until it is
    // made: over TLS the library goes on with its handshake on a socket whose connection was
    // refused, writing to it for ever at full CPU, and never ends the try. Ends the try when
    // it failed.
    bool connectionFailed();
    // A connection or a try to make one ended: the next address of the round, or the next round
    // after the back-off.
    void connectionEnded(const QString& reason);
    void roundFailed(const QString& reason);
    // The one reason every address of the round gave, or each address's.
    QString whyTheRoundFailed() const;
    // Why a try or connection ended with the library's code: the broker's refusal, the TLS
    // failure the library logged, or the code's text.
    QString reasonFor(int code) const;
    bool send(const OutgoingMessage& message);

    Settings m_settings;
    // Written by the TLS context during a handshake: declared before the client, which holds
    // the context, so that it outlives it.
    std::string m_certificateFailure; // why the broker's certificate failed the check, if it did
    std::unique_ptr<mosquitto, MosquittoDeleter> m_client;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    int m_socket = -1;
    // A try's socket whose connection failed, which the library keeps until the next try.
    int m_failedSocket = -1;
    QTimer m_keepAliveTimer;
    QTimer m_retryTimer;
    ReconnectBackoff m_backoff;
    HostLookup m_lookup;
    std::vector<std::string> m_addresses; // of this round's name, in the order they are tried
    std::size_t m_nextAddress = 0;
    QStringList m_failures; // why each address of this round tried so far failed
    LatestMessages m_kept;
    bool m_connected = false;
    bool m_connecting = false;      // whether the try's TCP connection was made is not known yet
    bool m_connectionSeen = false;  // the try's TCP connection was made
    bool m_closed = false;          // refused or closed: no more tries
    bool m_refusedForGood = false;  // the broker refused the credentials or the client
    QString m_connackReason;        // why the broker refused the last try, if it did
    QString m_libraryLog;           // the library's last error line in this try
    std::optional<QString> m_ended; // the connection ended in a library call, for this reason
    std::optional<int> m_confirmId; // the message publishConfirmed() waits for
};

} // namespace gateway
