// The MQTT client against Debian's mosquitto on a loopback port of the test's own.
#include "brokerprocess.h"
#include "mqttclient.h"

#include <QSignalSpy>
#include <QtTest>

using gateway::MqttClient;
using gateway::OutgoingMessage;

namespace {

constexpr int kConnectMs = 5000;

class MqttClientTest : public QObject
{
    Q_OBJECT

private slots:
    void publishesRetainedAndReceivesItsSubscriptions();
    void aWrongPasswordEndsTheTriesWithTheBrokersReason();
    void anUnreachableBrokerIsTriedAgainUntilItComes();
    void whileTheBrokerIsAwayTheNewestOfEachTopicIsKeptAndSentWhenItIsBack();
    void theWillIsPublishedWhenTheConnectionBreaksNotAfterAGoodbye();
    void tlsTrustsOnlyTheGivenCaAndSendsTheClientCertificate();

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

void MqttClientTest::anUnreachableBrokerIsTriedAgainUntilItComes()
{
    BrokerProcess broker;
    const auto c = client(settings(broker));
    QVERIFY(c);
    QSignalSpy down(c.get(), &MqttClient::connectionDown);
    QSignalSpy connected(c.get(), &MqttClient::connected);
    QVERIFY(down.wait(kConnectMs));
    QVERIFY2(down.front().at(0).toString().contains("refused", Qt::CaseInsensitive),
             qPrintable(down.front().at(0).toString()));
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
         {std::pair{systemCas, "certificate verify failed"}, std::pair{noCertificate, ""}}) {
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

} // namespace

QTEST_GUILESS_MAIN(MqttClientTest)
#include "mqttclient_test.moc"
