// The MQTT client against Debian's mosquitto on a loopback port of the test's own.
#include "brokerprocess.h"
#include "mqttclient.h"

#include <QDataStream>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>
#include <cstring>
#include <netdb.h>

using gateway::MqttClient;
using gateway::OutgoingMessage;

namespace {

constexpr int kConnectMs = 5000;

// Set by with_test_resolver.sh, which gives the test name resolution of its own.
const char kLocalhostVariable[] = "FERROLINK_TEST_LOCALHOST";
const char kNameServerVariable[] = "FERROLINK_TEST_NAMESERVER";

// The addresses getaddrinfo gives for a name, in its order.
QStringList resolve(const char* name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QStringList addresses;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* at = found; at; at = at->ai_next) {
        char text[NI_MAXHOST];
        if (getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0)
            addresses << text;
    }
    freeaddrinfo(found);
    return addresses;
}

// A TLS record is all there once its 5-byte header and the length it gives are.
bool isWholeRecord(const QByteArray& bytes)
{
    return bytes.size() >= 5 && bytes.size() >= 5 + (quint8(bytes[3]) << 8 | quint8(bytes[4]));
}

// The server_name a ClientHello record carries (RFC 8446 4.1.2, RFC 6066 3); nothing when it
// carries none.
std::optional<QByteArray> serverName(const QByteArray& record)
{
    QDataStream in(record);
    quint8 contentType = 0;
    quint8 handshakeType = 0;
    quint8 byteLength = 0;
    quint16 version = 0;
    quint16 length = 0;
    in >> contentType >> version >> length >> handshakeType;
    if (contentType != 22 || handshakeType != 1)
        return std::nullopt;
    in.skipRawData(3 + 2 + 32); // length, version, random
    in >> byteLength;
    in.skipRawData(byteLength); // session id
    in >> length;
    in.skipRawData(length); // cipher suites
    in >> byteLength;
    in.skipRawData(byteLength); // compression methods
    in >> length;               // of the extensions, which end the record
    while (in.status() == QDataStream::Ok && !in.atEnd()) {
        quint16 type = 0;
        in >> type >> length;
        QByteArray data(length, '\0');
        in.readRawData(data.data(), length);
        if (type == 0) // the list's length, the name's type (host_name) and its length first
            return data.mid(5);
    }
    return std::nullopt;
}

// The name server with_test_resolver.sh names. It answers each question "no such name" from
// the event loop, so that only a lookup that leaves the loop running gets that answer (one
// that blocks it times out), or holds the questions while told to.
class NameServer
{
public:
    explicit NameServer(const QString& address)
    {
        m_listening = m_socket.bind(QHostAddress(address), 53);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                m_questions.append(m_socket.receiveDatagram());
                ++m_asked;
            }
            if (m_answering)
                answerAll();
        });
    }
    bool isListening() const { return m_listening; }
    int asked() const { return m_asked; }
    void setAnswering(bool answering) { m_answering = answering; }

    void answerAll()
    {
        for (const QNetworkDatagram& question : std::exchange(m_questions, {})) {
            QByteArray answer = question.data();
            if (answer.size() < 12)
                continue;
            answer[2] = char(answer[2] | 0x80); // a response
            answer[3] = char(0x80 | 3);         // recursion available, NXDOMAIN
            // Not makeReply(): its source address does not reach the kernel, and the resolver
            // takes answers from the name server's own address only.
            m_socket.writeDatagram(answer, question.senderAddress(),
                                   quint16(question.senderPort()));
        }
    }

private:
    QUdpSocket m_socket;
    bool m_listening = false;
    bool m_answering = true;
    int m_asked = 0;
    QList<QNetworkDatagram> m_questions;
};

class MqttClientTest : public QObject
{
    Q_OBJECT

private slots:
    void publishesRetainedAndReceivesItsSubscriptions();
    void aWrongPasswordEndsTheTriesWithTheBrokersReason();
    void anUnreachableBrokerIsTriedAgainUntilItComes_data();
    void anUnreachableBrokerIsTriedAgainUntilItComes();
    void whileTheBrokerIsAwayTheNewestOfEachTopicIsKeptAndSentWhenItIsBack();
    void theWillIsPublishedWhenTheConnectionBreaksNotAfterAGoodbye();
    void tlsTrustsOnlyTheGivenCaAndSendsTheClientCertificate();
    void tlsChecksTheCertificateAgainstTheHostGivenNotTheAddressReached_data();
    void tlsChecksTheCertificateAgainstTheHostGivenNotTheAddressReached();
    void tlsNamesTheHostInTheClientHello_data();
    void tlsNamesTheHostInTheClientHello();
    void subscriptionsMadeWhileConnectedLastOnlyForThatConnection();
    // With with_test_resolver.sh only.
    void everyAddressOfTheNameIsTriedInTurnWithTheBackOffBetweenRounds();
    void aNameThatDoesNotResolveIsSaidWhileTheEventLoopRuns();
    void aLookupStillRunningIsDroppedWithTheClient();

private:
    MqttClient::Settings settings(const BrokerProcess& broker) const;
    std::unique_ptr<MqttClient> client(MqttClient::Settings settings);

    gateway::MosquittoLibrary m_library;
};

MqttClient::Settings MqttClientTest::settings(const BrokerProcess& broker) const
{
    MqttClient::Settings s;
    s.broker = {false, "127.0.0.1", broker.port()};
    s.username = BrokerProcess::kUser;
    s.password = BrokerProcess::kPassword;
    return s;
}

std::unique_ptr<MqttClient> MqttClientTest::client(MqttClient::Settings settings)
{
    auto c = std::make_unique<MqttClient>(m_library, std::move(settings));
    const auto error = c->start();
    if (error)
        qWarning() << *error;
    return error ? nullptr : std::move(c);
}

void MqttClientTest::publishesRetainedAndReceivesItsSubscriptions()
{
    BrokerProcess broker;
    QCOMPARE(broker.start(), QString());
    MqttClient::Settings s = settings(broker);
    s.subscriptions = {"cmd/+/set"};
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QSignalSpy received(c.get(), &MqttClient::messageReceived);
    QVERIFY(connected.wait(kConnectMs));

    c->publish({"state/a", "{\"in1\":1}", true});
    QCOMPARE(broker.subscribe("state/a", 1), QStringList{"state/a {\"in1\":1}"});

    QVERIFY(broker.publish("cmd/7/set", QByteArray("ON\0\xFF", 4)));
    QVERIFY(broker.publish("other/7/set", "ignored"));
    QVERIFY(received.wait(kConnectMs));
    QCOMPARE(received.front().at(0).toByteArray(), QByteArray("cmd/7/set"));
    QCOMPARE(received.front().at(1).toByteArray(), QByteArray("ON\0\xFF", 4));
    QTest::qWait(200);
    QCOMPARE(received.size(), 1);
}

void MqttClientTest::aWrongPasswordEndsTheTriesWithTheBrokersReason()
{
    BrokerProcess broker;
    QCOMPARE(broker.start(), QString());
    MqttClient::Settings s = settings(broker);
    s.password = "wrong";
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy refused(c.get(), &MqttClient::refused);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QVERIFY(refused.wait(kConnectMs));
    QVERIFY2(refused.front().at(0).toString().contains("not authorised"),
             qPrintable(refused.front().at(0).toString()));
    // No further tries: the back-off's first second passes without one.
    QTest::qWait(1500);
    QCOMPARE(down.size(), 0);
    QCOMPARE(refused.size(), 1);
    QVERIFY(!c->isConnected());
}

void MqttClientTest::anUnreachableBrokerIsTriedAgainUntilItComes_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    // The library went on with its handshake on the refused socket, and the try never ended.
    QTest::newRow("TLS") << true;
}

void MqttClientTest::anUnreachableBrokerIsTriedAgainUntilItComes()
{
    QFETCH(bool, tls);
    BrokerProcess broker({.tls = tls});
    MqttClient::Settings s = settings(broker);
    if (tls) {
        // Its certificates are made at its first start.
        QCOMPARE(broker.start(), QString());
        broker.kill();
        s.broker = {true, "localhost", broker.port()};
        s.caFile = broker.caFile();
    }
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QVERIFY(down.wait(kConnectMs));
    // Over TLS the library's first handshake write takes the socket's error before the client
    // can read it: only that the connection was not made is known.
    const QString reason = down.front().at(0).toString();
    QVERIFY2(reason.contains(tls ? "could not be made" : "refused", Qt::CaseInsensitive),
             qPrintable(reason));
    QCOMPARE(broker.start(), QString());
    // The tries come after 1, 2, 4 s: the broker is reached by the third at the latest.
    QVERIFY(connected.wait(8000));
    QVERIFY(c->isConnected());
}

void MqttClientTest::whileTheBrokerIsAwayTheNewestOfEachTopicIsKeptAndSentWhenItIsBack()
{
    BrokerProcess broker;
    QCOMPARE(broker.start(), QString());
    const auto c = client(settings(broker));
    QVERIFY(c);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QVERIFY(connected.wait(kConnectMs));

    broker.kill();
    QVERIFY(down.wait(kConnectMs));
    QVERIFY(!c->isConnected());
    for (int i = 1; i <= 100; ++i)
        c->publish({"kept/a", std::to_string(i), true});
    c->publish({"kept/b", "x", true});
    QCOMPARE(c->keptMessages(), std::size_t(2));

    QCOMPARE(broker.start(), QString());
    QVERIFY(connected.wait(8000));
    QCOMPARE(c->keptMessages(), std::size_t(0));
    QStringList kept = broker.subscribe("kept/#", 2);
    kept.sort();
    QCOMPARE(kept, (QStringList{"kept/a 100", "kept/b x"}));
}

void MqttClientTest::theWillIsPublishedWhenTheConnectionBreaksNotAfterAGoodbye()
{
    BrokerProcess broker;
    QCOMPARE(broker.start(), QString());
    for (const bool goodbye : {false, true}) {
        const std::string topic = goodbye ? "m/closed/status" : "m/broken/status";
        MqttClient::Settings s = settings(broker);
        s.will = {topic, "offline", true};
        auto c = client(s);
        QVERIFY(c);
        QSignalSpy connected(c.get(), &MqttClient::connected);
        QVERIFY(connected.wait(kConnectMs));
        c->publish({topic, "online", true});
        QCOMPARE(broker.subscribe(QString::fromStdString(topic), 1),
                 QStringList{QString::fromStdString(topic) + " online"});
        if (goodbye)
            c->close(1000);
        c.reset();
        QTest::qWait(300);
        const QString expected = goodbye ? "online" : "offline";
        QCOMPARE(broker.subscribe(QString::fromStdString(topic), 1),
                 QStringList{QString::fromStdString(topic) + " " + expected});
    }
}

void MqttClientTest::tlsTrustsOnlyTheGivenCaAndSendsTheClientCertificate()
{
    BrokerProcess broker({.tls = true, .requireClientCertificate = true});
    QCOMPARE(broker.start(), QString());
    MqttClient::Settings s = settings(broker);
    s.broker = {true, "localhost", broker.port()};
    s.caFile = broker.caFile();
    s.certFile = broker.clientCertFile();
    s.keyFile = broker.clientKeyFile();
    {
        const auto c = client(s);
        QVERIFY(c);
        QSignalSpy connected(c.get(), &MqttClient::connected);
        QVERIFY(connected.wait(kConnectMs));
        c->publish({"tls/state", "1", true});
        QCOMPARE(broker.subscribe("tls/state", 1), QStringList{"tls/state 1"});
    }
    // The system's CAs do not know the test's CA; without a client certificate the broker
    // ends the handshake. Neither ever connects.
    MqttClient::Settings systemCas = s;
    systemCas.caFile.clear();
    MqttClient::Settings noCertificate = s;
    noCertificate.certFile.clear();
    noCertificate.keyFile.clear();
    for (const auto& [settings, reason] :
         {std::pair{systemCas,
                    "certificate verify failed: self-signed certificate in certificate chain"},
          std::pair{noCertificate, ""}}) {
        const auto c = client(settings);
        QVERIFY(c);
        QSignalSpy connected(c.get(), &MqttClient::connected);
        QSignalSpy down(c.get(), &MqttClient::connectionDown);
        QVERIFY(down.wait(kConnectMs));
        QVERIFY2(down.front().at(0).toString().contains(reason),
                 qPrintable(down.front().at(0).toString()));
        QTest::qWait(1500);
        QCOMPARE(connected.size(), 0);
    }
    // A file that cannot be read is named before any try.
    MqttClient::Settings missingCa = s;
    missingCa.caFile = broker.filePath("none.crt");
    MqttClient c(m_library, missingCa);
    QCOMPARE(c.start().value_or(QString()), "cannot read --cafile " + broker.filePath("none.crt"));
}

void MqttClientTest::tlsChecksTheCertificateAgainstTheHostGivenNotTheAddressReached_data()
{
    QTest::addColumn<QString>("serverNames");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("connects");
    QTest::newRow("the name in the certificate") << "DNS:localhost"
                                                 << "localhost" << true;
    QTest::newRow("the address in the certificate") << "IP:127.0.0.1"
                                                    << "127.0.0.1" << true;
    // The client connects to the address localhost resolves to: that address must not stand in
    // for the name.
    QTest::newRow("only the name's address in it") << "IP:127.0.0.1"
                                                   << "localhost" << false;
    QTest::newRow("another name in it") << "DNS:broker.example"
                                        << "localhost" << false;
}

void MqttClientTest::tlsChecksTheCertificateAgainstTheHostGivenNotTheAddressReached()
{
    QFETCH(QString, serverNames);
    QFETCH(QString, host);
    QFETCH(bool, connects);
    BrokerProcess broker({.tls = true, .serverNames = serverNames});
    QCOMPARE(broker.start(), QString());
    MqttClient::Settings s = settings(broker);
    s.broker = {true, host.toStdString(), broker.port()};
    s.caFile = broker.caFile();
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    if (connects) {
        QVERIFY2(connected.wait(kConnectMs),
                 down.isEmpty() ? "" : qPrintable(down.front().at(0).toString()));
        return;
    }
    QVERIFY(down.wait(kConnectMs));
    QVERIFY2(down.front().at(0).toString().contains("certificate verify failed: hostname mismatch"),
             qPrintable(down.front().at(0).toString()));
    QCOMPARE(connected.size(), 0);
}

void MqttClientTest::tlsNamesTheHostInTheClientHello_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("serverName");
    QTest::newRow("a name") << "localhost" << QByteArray("localhost");
    // RFC 6066 has no place for an address.
    QTest::newRow("an address") << "127.0.0.1" << QByteArray("(none)");
}

void MqttClientTest::tlsNamesTheHostInTheClientHello()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, serverName);
    // A TCP listener that only reads what the client sends first.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    MqttClient::Settings s;
    s.broker = {true, host.toStdString(), server.serverPort()};
    const auto c = client(s);
    QVERIFY(c);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kConnectMs);
    const std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    QByteArray hello;
    QTRY_VERIFY_WITH_TIMEOUT((hello += socket->readAll(), isWholeRecord(hello)), kConnectMs);
    QCOMPARE(::serverName(hello).value_or("(none)"), serverName);
}

void MqttClientTest::subscriptionsMadeWhileConnectedLastOnlyForThatConnection()
{
    BrokerProcess broker;
    MqttClient::Settings s = settings(broker);
    s.subscriptions = {"cmd/+/set"};
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QSignalSpy confirmed(c.get(), &MqttClient::confirmed);
    QSignalSpy received(c.get(), &MqttClient::messageReceived);
    QVERIFY(!c->subscribe("extra/+"));
    QVERIFY(!c->unsubscribe("extra/+"));
    QCOMPARE(broker.start(), QString());
    QVERIFY(connected.wait(8000));

    // The broker takes a connection's packets in order: once it confirmed a message sent after
    // a (un)subscription, that is in force.
    const auto inForce = [&] {
        return c->publishConfirmed({"barrier", "", false}) && confirmed.wait(kConnectMs);
    };
    // What arrives up to the next command on the permanent subscription.
    const auto receivedUpToACommand = [&](const QByteArray& payload) {
        received.clear();
        if (!broker.publish("extra/1", payload) || !broker.publish("cmd/1/set", payload))
            return QStringList{"cannot publish"};
        QStringList topics;
        while (topics.isEmpty() || topics.back() != "cmd/1/set") {
            if (received.isEmpty() && !received.wait(kConnectMs))
                return topics << "(no more)";
            topics << received.takeFirst().at(0).toString();
        }
        return topics;
    };
    QVERIFY(c->subscribe("extra/+"));
    QVERIFY(inForce());
    QCOMPARE(receivedUpToACommand("a"), (QStringList{"extra/1", "cmd/1/set"}));
    QVERIFY(c->unsubscribe("extra/+"));
    QVERIFY(inForce());
    QCOMPARE(receivedUpToACommand("b"), QStringList{"cmd/1/set"});

    // A new connection has the settings' subscriptions only.
    QVERIFY(c->subscribe("extra/+"));
    QVERIFY(inForce());
    broker.kill();
    QVERIFY(down.wait(kConnectMs));
    QCOMPARE(broker.start(), QString());
    QVERIFY(connected.wait(8000));
    QCOMPARE(receivedUpToACommand("c"), QStringList{"cmd/1/set"});

    // Filters that cannot be sent as they are.
    for (const std::string& filter : {std::string("a/#/b"), std::string("a\0b", 3)})
        QVERIFY2(!c->subscribe(filter), filter.c_str());
}

void MqttClientTest::everyAddressOfTheNameIsTriedInTurnWithTheBackOffBetweenRounds()
{
    const QStringList expected = qEnvironmentVariable(kLocalhostVariable).split(' ');
    if (expected.size() < 2)
        QSKIP("needs localhost on two addresses: with_test_resolver.sh gives it them");
    QCOMPARE(resolve("localhost"), expected);
    // The broker takes connections on the address tried last only.
    BrokerProcess broker({.listenAddress = expected.back()});
    QCOMPARE(broker.start(), QString());
    MqttClient::Settings s = settings(broker);
    s.broker.host = "localhost";
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QVERIFY(connected.wait(kConnectMs));
    QCOMPARE(down.size(), 0);

    // The connection is lost, then every address refuses: one round, one report of it.
    broker.kill();
    QVERIFY(down.wait(kConnectMs));
    QVERIFY(down.wait(3000)); // the next round comes after 1 s
    QCOMPARE(down.back().at(0).toString(), QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    QTest::qWait(500);
    QCOMPARE(down.size(), 2);
}

void MqttClientTest::aNameThatDoesNotResolveIsSaidWhileTheEventLoopRuns()
{
    const QString address = qEnvironmentVariable(kNameServerVariable);
    if (address.isEmpty())
        QSKIP("needs a name server of its own: with_test_resolver.sh names one");
    NameServer nameServer(address);
    QVERIFY(nameServer.isListening());
    MqttClient::Settings s;
    s.broker = {false, "nothing.test", gateway::kMqttPort};
    const auto c = client(s);
    QVERIFY(c);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QVERIFY(down.wait(kConnectMs));
    QCOMPARE(down.front().at(0).toString(),
             QStringLiteral("cannot resolve nothing.test: %1").arg(gai_strerror(EAI_NONAME)));
}

void MqttClientTest::aLookupStillRunningIsDroppedWithTheClient()
{
    const QString address = qEnvironmentVariable(kNameServerVariable);
    if (address.isEmpty())
        QSKIP("needs a name server of its own: with_test_resolver.sh names one");
    NameServer nameServer(address);
    QVERIFY(nameServer.isListening());
    nameServer.setAnswering(false);
    MqttClient::Settings s;
    s.broker = {false, "nothing.test", gateway::kMqttPort};
    // Closed: the answer starts nothing.
    auto c = client(s);
    QVERIFY(c);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QTRY_VERIFY_WITH_TIMEOUT(nameServer.asked() > 0, kConnectMs);
    c->close(0);
    nameServer.answerAll();
    QTest::qWait(300);
    QCOMPARE(down.size(), 0);
    // Gone: the answer finds nothing to call. A call into the freed client would be a use after
    // free, which the AddressSanitizer build reports.
    const int asked = nameServer.asked();
    c = client(s);
    QVERIFY(c);
    QTRY_VERIFY_WITH_TIMEOUT(nameServer.asked() > asked, kConnectMs);
    c.reset();
    nameServer.answerAll();
    QTest::qWait(300);
}

} // namespace

QTEST_GUILESS_MAIN(MqttClientTest)
#include "mqttclient_test.moc"
