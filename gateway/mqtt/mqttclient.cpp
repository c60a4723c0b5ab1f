#include "mqttclient.h"

#include "brokertlscontext.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>

namespace gateway {

namespace {

constexpr int kKeepAliveStepMs = 1000;
constexpr int kQos = 0; // one TCP connection keeps each topic's messages in order
constexpr int kWillQos = 1;
constexpr int kConfirmedQos = 1;
// CONNACK codes of MQTT 3.1.1 that no further try can change.
constexpr int kBadUserNameOrPassword = 4;
constexpr int kNotAuthorised = 5;
// A try whose TCP connection failed, where the reason itself is no longer to be had.
const char* const kConnectionNotMade = "the connection could not be made";

QString libraryError(int code)
{
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

std::optional<QString> unreadable(const QString& option, const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isReadable())
        return std::nullopt;
    return QStringLiteral("cannot read %1 %2").arg(option, path);
}

} // namespace

void MqttClient::MosquittoDeleter::operator()(mosquitto* client) const
{
    mosquitto_destroy(client);
}

MqttClient::MqttClient(const MosquittoLibrary&, Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_client(mosquitto_new(nullptr, true, this))
{
    m_keepAliveTimer.setInterval(kKeepAliveStepMs);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, [this] {
        if (m_socket >= 0)
            afterLoop(mosquitto_loop_misc(m_client.get()));
    });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttClient::startRound);
}

MqttClient::~MqttClient()
{
    // Notifiers first: they watch the socket that destroying the client closes.
    m_readNotifier.reset();
    m_writeNotifier.reset();
}

std::optional<QString> MqttClient::start()
{
    if (!m_client)
        return QStringLiteral("cannot make an MQTT client: out of memory");
    mosquitto* client = m_client.get();
    mosquitto_connect_callback_set(client, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(client, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(client, &MqttClient::onMessage);
    mosquitto_publish_callback_set(client, &MqttClient::onPublish);
    mosquitto_log_callback_set(client, [](mosquitto*, void* self, int level, const char* text) {
        // The library names TLS failures (a certificate that does not verify) only here.
        if (level == MOSQ_LOG_ERR)
            static_cast<MqttClient*>(self)->m_libraryLog = QString::fromUtf8(text);
    });
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);

    if (!m_settings.username.isEmpty()) {
        const int result = mosquitto_username_pw_set(
            client, m_settings.username.toUtf8().constData(),
            m_settings.password.isEmpty() ? nullptr : m_settings.password.constData());
        if (result != MOSQ_ERR_SUCCESS)
            return QStringLiteral("cannot use the user name: %1").arg(libraryError(result));
    }
    if (!m_settings.will.topic.empty()) {
        const OutgoingMessage& will = m_settings.will;
        const int result =
            mosquitto_will_set(client, will.topic.c_str(), static_cast<int>(will.payload.size()),
                               will.payload.data(), kWillQos, will.retain);
        if (result != MOSQ_ERR_SUCCESS)
            return QStringLiteral("cannot set the last will: %1").arg(libraryError(result));
    }
    if (m_settings.broker.tls) {
        for (const auto& [option, path] : {std::pair{QStringLiteral("--cafile"), m_settings.caFile},
                                           {QStringLiteral("--cert"), m_settings.certFile},
                                           {QStringLiteral("--key"), m_settings.keyFile}})
            if (const auto error = unreadable(option, path))
                return error;
        // The library is given an address, and would check the certificate against that and
        // send it as SNI; a context of our own checks the host as given and names it in SNI.
        // It is complete, and the library adds nothing to it: its additions to a caller's
        // context (MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, on by default) reject every certificate in
        // Debian's 2.0.11.
        auto context =
            brokerTlsContext({m_settings.broker.host, m_settings.caFile, m_settings.certFile,
                              m_settings.keyFile, &m_certificateFailure});
        if (const auto* error = std::get_if<QString>(&context))
            return *error;
        // The library takes a reference of its own.
        for (const int result :
             {mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0),
              mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, std::get<SslContext>(context).get())})
            if (result != MOSQ_ERR_SUCCESS)
                return QStringLiteral("cannot set up TLS: %1").arg(libraryError(result));
    }
    m_keepAliveTimer.start();
    startRound();
    return std::nullopt;
}

void MqttClient::startRound()
{
    if (m_closed)
        return;
    m_lookup.start(m_settings.broker.host,
                   [this](const HostLookup::Answer& answer) { resolved(answer); });
}

void MqttClient::resolved(const HostLookup::Answer& answer)
{
    if (const auto* error = std::get_if<QString>(&answer)) {
        roundFailed(*error);
        return;
    }
    m_addresses = std::get<std::vector<std::string>>(answer);
    m_nextAddress = 0;
    m_failures.clear();
    tryNextAddress();
}

void MqttClient::tryNextAddress()
{
    if (m_closed)
        return;
    m_connackReason.clear();
    m_libraryLog.clear();
    m_certificateFailure.clear();
    m_connectionSeen = false;
    m_ended.reset();
    const std::string& address = m_addresses[m_nextAddress++];
    // The library closes the socket of the try before; its number may come again.
    m_failedSocket = -1;
    const int result = mosquitto_connect_async(m_client.get(), address.c_str(),
                                               m_settings.broker.port, m_settings.keepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        connectionEnded(reasonFor(result));
        return;
    }
    m_connecting = true;
    afterLoop(MOSQ_ERR_SUCCESS);
}

void MqttClient::onConnect(mosquitto* client, void* self, int code)
{
    auto* me = static_cast<MqttClient*>(self);
    if (code != 0) {
        // The broker closes the connection after this; the end is handled there.
        me->m_connackReason = QString::fromUtf8(mosquitto_connack_string(code));
        me->m_refusedForGood = code == kBadUserNameOrPassword || code == kNotAuthorised;
        return;
    }
    me->m_connected = true;
    me->m_backoff.reset();
    for (const std::string& topic : me->m_settings.subscriptions)
        mosquitto_subscribe(client, nullptr, topic.c_str(), kQos);
    for (const OutgoingMessage& message : me->m_kept.takeAll())
        if (!me->send(message))
            me->m_kept.put(message);
    QMetaObject::invokeMethod(
        me, [me] { emit me->connected(); }, Qt::QueuedConnection);
}

void MqttClient::onDisconnect(mosquitto*, void* self, int code)
{
    // connectionEnded() follows, when the library's call has returned.
    auto* me = static_cast<MqttClient*>(self);
    me->m_ended = me->reasonFor(code);
}

QString MqttClient::reasonFor(int code) const
{
    if (!m_connackReason.isEmpty())
        return m_connackReason;
    if (!m_certificateFailure.empty())
        return QStringLiteral("certificate verify failed: %1")
            .arg(QString::fromStdString(m_certificateFailure));
    // libmosquitto 2.0.21 ends some failed handshakes as a protocol error.
    if ((code == MOSQ_ERR_TLS || code == MOSQ_ERR_PROTOCOL) && !m_libraryLog.isEmpty())
        return m_libraryLog;
    // A handshake that failed says why in the log; without a word and before any connection
    // was seen, the connection itself failed (libmosquitto 2.0.21 checks it on its own).
    if (code == MOSQ_ERR_TLS && !m_connectionSeen)
        return QString::fromLatin1(kConnectionNotMade);
    return libraryError(code);
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* me = static_cast<MqttClient*>(self);
    const QByteArray topic(message->topic);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        me, [me, topic, payload] { emit me->messageReceived(topic, payload); },
        Qt::QueuedConnection);
}

void MqttClient::onPublish(mosquitto*, void* self, int messageId)
{
    auto* me = static_cast<MqttClient*>(self);
    if (me->m_confirmId != messageId)
        return;
    me->m_confirmId.reset();
    QMetaObject::invokeMethod(
        me, [me] { emit me->confirmed(); }, Qt::QueuedConnection);
}

bool MqttClient::publishConfirmed(const OutgoingMessage& message)
{
    int id = 0;
    if (!m_connected ||
        mosquitto_publish(m_client.get(), &id, message.topic.c_str(),
                          static_cast<int>(message.payload.size()), message.payload.data(),
                          kConfirmedQos, message.retain) != MOSQ_ERR_SUCCESS)
        return false;
    m_confirmId = id;
    watchSocket();
    return true;
}

bool MqttClient::subscribe(const std::string& topicFilter)
{
    // The library takes a C string: a NUL inside would cut the filter short.
    if (!m_connected || topicFilter.find('\0') != std::string::npos ||
        mosquitto_subscribe(m_client.get(), nullptr, topicFilter.c_str(), kQos) != MOSQ_ERR_SUCCESS)
        return false;
    watchSocket();
    return true;
}

bool MqttClient::unsubscribe(const std::string& topicFilter)
{
    if (!m_connected || topicFilter.find('\0') != std::string::npos ||
        mosquitto_unsubscribe(m_client.get(), nullptr, topicFilter.c_str()) != MOSQ_ERR_SUCCESS)
        return false;
    watchSocket();
    return true;
}

void MqttClient::afterLoop(int result)
{
    watchSocket();
    if (m_ended) {
        const QString reason = *m_ended;
        m_ended.reset();
        connectionEnded(reason);
    } else if (result != MOSQ_ERR_SUCCESS && m_socket < 0) {
        // Some failures (a TLS handshake) end the try without the disconnect callback.
        connectionEnded(reasonFor(result));
    }
}

bool MqttClient::connectionFailed()
{
    if (!m_connecting)
        return false;
    // The socket is ready, so its connect has ended; a peer says it was made.
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) {
        m_connecting = false;
        m_connectionSeen = true;
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size);
    // Over TLS the library's first handshake write may have taken the error already.
    const QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                      : QString::fromLatin1(kConnectionNotMade);
    // The library keeps the socket until the next try's connect replaces it: left alone until
    // then, since it is ready for ever.
    m_connecting = false;
    m_failedSocket = m_socket;
    watchSocket();
    connectionEnded(reason);
    return true;
}

void MqttClient::watchSocket()
{
    int socket = mosquitto_socket(m_client.get());
    if (socket == m_failedSocket)
        socket = -1;
    if (socket != m_socket) {
        // The notifier whose signal is running may be among them: delete them later.
        for (auto* notifier : {&m_readNotifier, &m_writeNotifier})
            if (*notifier) {
                (*notifier)->setEnabled(false);
                notifier->release()->deleteLater();
            }
        m_socket = socket;
        if (socket >= 0) {
            m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] {
                if (!connectionFailed())
                    afterLoop(mosquitto_loop_read(m_client.get(), 1));
            });
            m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
            connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] {
                if (!connectionFailed())
                    afterLoop(mosquitto_loop_write(m_client.get(), 1));
            });
        }
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client.get()));
}

void MqttClient::connectionEnded(const QString& reason)
{
    const bool lost = std::exchange(m_connected, false);
    if (m_closed)
        return;
    if (m_refusedForGood) {
        m_closed = true;
        m_keepAliveTimer.stop();
        QMetaObject::invokeMethod(
            this, [this, reason] { emit refused(reason); }, Qt::QueuedConnection);
        return;
    }
    if (lost) {
        roundFailed(reason);
        return;
    }
    m_failures << reason;
    if (m_nextAddress < m_addresses.size())
        // From the event loop, not from inside this library call.
        QMetaObject::invokeMethod(this, &MqttClient::tryNextAddress, Qt::QueuedConnection);
    else
        roundFailed(whyTheRoundFailed());
}

void MqttClient::roundFailed(const QString& reason)
{
    QMetaObject::invokeMethod(
        this, [this, reason] { emit connectionDown(reason); }, Qt::QueuedConnection);
    m_retryTimer.start(m_backoff.nextDelayMs());
}

QString MqttClient::whyTheRoundFailed() const
{
    if (m_failures.count(m_failures.front()) == m_failures.size())
        return m_failures.front();
    QStringList each;
    for (qsizetype i = 0; i < m_failures.size(); ++i) {
        const QString address = QString::fromStdString(m_addresses[std::size_t(i)]);
        each << QStringLiteral("%1: %2").arg(
            address.contains(':') ? QStringLiteral("[%1]").arg(address) : address, m_failures[i]);
    }
    return each.join(QStringLiteral("; "));
}

bool MqttClient::send(const OutgoingMessage& message)
{
    return mosquitto_publish(m_client.get(), nullptr, message.topic.c_str(),
                             static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                             message.retain) == MOSQ_ERR_SUCCESS;
}

void MqttClient::publish(OutgoingMessage message)
{
    if (m_connected && send(message)) {
        watchSocket();
        return;
    }
    m_kept.put(std::move(message));
}

void MqttClient::close(int timeoutMs)
{
    if (m_closed)
        return;
    m_closed = true;
    m_lookup.cancel();
    m_retryTimer.stop();
    m_keepAliveTimer.stop();
    if (!m_connected)
        return;
    mosquitto_disconnect(m_client.get());
    // The goodbye and whatever was queued before it; the library closes the socket once the
    // goodbye is written.
    const QDeadlineTimer deadline(timeoutMs);
    while (mosquitto_socket(m_client.get()) >= 0 && mosquitto_want_write(m_client.get()) &&
           !deadline.hasExpired()) {
        pollfd writable{mosquitto_socket(m_client.get()), POLLOUT, 0};
        if (::poll(&writable, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            break;
        mosquitto_loop_write(m_client.get(), 1);
    }
    m_connected = false;
    watchSocket();
}

} // namespace gateway
