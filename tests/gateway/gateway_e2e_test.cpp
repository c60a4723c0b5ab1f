// ferrolink gateway run as a program against ferrolink-sim and Debian's mosquitto.
#include "brokerprocess.h"
#include "simulatorprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

constexpr int kWaitS = 10;

// The bytes of a command report as the simulator logs them: report id 1, the text, a zero.
QByteArray loggedReport(const QByteArray& text)
{
    return "output report 01 " + text.toHex(' ') + " 00";
}

class GatewayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void publishesStatesStatusesOutputsAndDiscovery();
    void anOutputSwitchedFromAfarReachesTheSlaveAndOtherPayloadsChangeNothing();
    void aRestartedBrokerGetsEverythingAgainAndAKilledGatewayLeavesOffline();
    void aWrongPasswordEndsWithExit1AndTheBrokersReason();
    void wrongUsageExits2BeforeAnyConnection_data();
    void wrongUsageExits2BeforeAnyConnection();

private:
    // Whether the gateway has written text on standard error so far.
    bool gatewaySaid(const QByteArray& text);
    // Starts the gateway against the broker and waits until its master is online; the
    // master's topic root, empty when it did not come.
    QString startGateway(const QStringList& extra,
                         const QByteArray& password = BrokerProcess::kPassword);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BrokerProcess> m_broker;
    std::unique_ptr<SimulatorProcess> m_simulator;
    QProcess m_gateway;
    QByteArray m_gatewayErrors;
};

bool GatewayTest::gatewaySaid(const QByteArray& text)
{
    m_gatewayErrors += m_gateway.readAllStandardError();
    return m_gatewayErrors.contains(text);
}

void GatewayTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_dir->path().toLocal8Bit());
    m_broker = std::make_unique<BrokerProcess>();
    QCOMPARE(m_broker->start(), QString());
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(m_simulator->start({"--slave", "1", "--absent", "3", "--log", "--seed", "7"}));
}

void GatewayTest::cleanup()
{
    if (m_gateway.state() != QProcess::NotRunning) {
        m_gateway.kill();
        m_gateway.waitForFinished();
    }
    m_simulator.reset();
    m_broker.reset();
    m_gatewayErrors.clear();
}

QString GatewayTest::startGateway(const QStringList& extra, const QByteArray& password)
{
    QFile passwordFile(m_dir->filePath("password"));
    if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(password + "\n") < 0)
        return {};
    passwordFile.close();
    m_gateway.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_gateway.start(FERROLINK,
                    QStringList{"gateway", "--broker", m_broker->url(), "--username",
                                BrokerProcess::kUser, "--password-file", passwordFile.fileName()} +
                        extra);
    const QStringList online = m_broker->subscribe("ferrolink/+/status", 1, kWaitS);
    if (online.size() != 1 || !online.front().endsWith(" online"))
        return {};
    return online.front().section(' ', 0, 0).chopped(QStringLiteral("/status").size());
}

void GatewayTest::publishesStatesStatusesOutputsAndDiscovery()
{
    const QString root = startGateway({"--slaves", "1,3"});
    QVERIFY(!root.isEmpty());
    const QString node = "ferrolink_" + root.section('/', 1);

    // Retained: each slave's status after its first cycle, its outputs as the check boxes
    // start (both on), the master's power.
    QStringList retained;
    for (const char* topic : {"status", "out1", "out2"})
        retained += m_broker->subscribe(root + "/slave/+/" + QLatin1String(topic), 2, kWaitS);
    retained.sort();
    QCOMPARE(retained, (QStringList{root + "/slave/1/out1 ON", root + "/slave/1/out2 ON",
                                    root + "/slave/1/status online", root + "/slave/3/out1 ON",
                                    root + "/slave/3/out2 ON", root + "/slave/3/status offline"}));
    QCOMPARE(m_broker->subscribe(root + "/master/power", 1),
             QStringList{root + "/master/power 15"});

    // One state per module cycle with poll's record fields, in their order.
    const QStringList fields{"time",          "elapsed_ms",   "module",  "address",
                             "in1",           "in2",          "ch1_raw", "ch2_raw",
                             "ch3_raw",       "ch1_mv",       "ch2_mv",  "ch3_mv",
                             "temperature_c", "rssi_percent", "power",   "status"};
    const QRegularExpression key("\"([a-z0-9_]+)\":");
    for (const auto& [module, status] :
         {std::pair{QString("master"), "ok"}, std::pair{QString("slave/1"), "ok"},
          std::pair{QString("slave/3"), "absent"}}) {
        const QStringList state = m_broker->subscribe(root + "/" + module + "/state", 1, kWaitS);
        QCOMPARE(state.size(), 1);
        const QString payload = state.front().section(' ', 1);
        QStringList keys;
        for (const QRegularExpressionMatch& match : key.globalMatch(payload))
            keys << match.captured(1);
        QCOMPARE(keys, fields);
        QCOMPARE(QJsonDocument::fromJson(payload.toUtf8()).object()["status"].toString(), status);
    }

    // Discovery: the master's 8 values and power setting, each slave's 8 values and outputs.
    const QStringList configs = m_broker->subscribe("homeassistant/#", 29, kWaitS);
    QCOMPARE(configs.size(), 29);
    const QString switchTopic = "homeassistant/switch/" + node + "/slave3_out2/config";
    const auto config = std::find_if(configs.begin(), configs.end(), [&](const QString& line) {
        return line.startsWith(switchTopic + " ");
    });
    QVERIFY(config != configs.end());
    const QJsonObject json =
        QJsonDocument::fromJson(config->mid(switchTopic.size() + 1).toUtf8()).object();
    QCOMPARE(json["command_topic"].toString(), root + "/slave/3/out2/set");
    QCOMPARE(json["state_topic"].toString(), root + "/slave/3/out2");
    QCOMPARE(json["device"].toObject()["via_device"].toString(), node);
}

void GatewayTest::anOutputSwitchedFromAfarReachesTheSlaveAndOtherPayloadsChangeNothing()
{
    const QString root = startGateway({"--slaves", "1", "--no-discovery"});
    QVERIFY(!root.isEmpty());
    QCOMPARE(m_broker->subscribe(root + "/slave/1/out2", 1, kWaitS),
             QStringList{root + "/slave/1/out2 ON"});
    QVERIFY(m_broker->subscribe("homeassistant/#", 1, 1).isEmpty());

    QVERIFY(m_broker->publish(root + "/slave/1/out2/set", "maybe"));
    QVERIFY(m_broker->publish(root + "/slave/9/out1/set", "OFF"));
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("slave 9 is not polled"), 5000);
    QCOMPARE(m_broker->subscribe(root + "/slave/1/out2", 1),
             QStringList{root + "/slave/1/out2 ON"});

    QVERIFY(m_broker->publish(root + "/slave/1/out2/set", "OFF"));
    QTRY_COMPARE_WITH_TIMEOUT(m_broker->subscribe(root + "/slave/1/out2", 1, 2),
                              QStringList{root + "/slave/1/out2 OFF"}, 5000);
    // The simulator's log line may come a moment after the gateway published.
    QByteArray log;
    const auto simulatorGot = [&](const QByteArray& text) {
        log += m_simulator->process().readAllStandardError();
        return log.contains(loggedReport(text));
    };
    QTRY_VERIFY_WITH_TIMEOUT(simulatorGot("#prt 1,1,0"), 5000);
    QVERIFY(simulatorGot("#prt 1,1,1"));
}

void GatewayTest::aRestartedBrokerGetsEverythingAgainAndAKilledGatewayLeavesOffline()
{
    const QString root = startGateway({"--slaves", "1"});
    QVERIFY(!root.isEmpty());
    // The outputs are published once, when first written; after that only a change would be.
    QCOMPARE(m_broker->subscribe(root + "/slave/1/out1", 1, kWaitS),
             QStringList{root + "/slave/1/out1 ON"});
    m_broker->kill();
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("broker lost"), 5000);
    // No persistence: what the broker shows after the restart, the gateway sent again.
    QCOMPARE(m_broker->start(), QString());
    QCOMPARE(m_broker->subscribe(root + "/status", 1, kWaitS),
             QStringList{root + "/status online"});
    QCOMPARE(m_broker->subscribe(root + "/slave/1/out1", 1),
             QStringList{root + "/slave/1/out1 ON"});
    // The master and slave 1: 9 + 10 configs.
    QCOMPARE(m_broker->subscribe("homeassistant/#", 19, kWaitS).size(), 19);

    ::kill(static_cast<pid_t>(m_gateway.processId()), SIGKILL);
    QVERIFY(m_gateway.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_broker->subscribe(root + "/status", 1, 2),
                              QStringList{root + "/status offline"}, 5000);
}

void GatewayTest::aWrongPasswordEndsWithExit1AndTheBrokersReason()
{
    QVERIFY(startGateway({}, "wrong").isEmpty());
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));
    QCOMPARE(m_gateway.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_gateway.exitCode(), 1);
    gatewaySaid({});
    const QByteArray error = m_gatewayErrors;
    QVERIFY2(
        error.contains("the broker refused the connection: Connection Refused: not authorised"),
        error.constData());
    QVERIFY(!error.contains("wrong"));
}

void GatewayTest::wrongUsageExits2BeforeAnyConnection_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QString broker = "mqtt://127.0.0.1:1";
    QTest::newRow("no broker") << QStringList{} << "--broker is needed";
    QTest::newRow("other scheme") << QStringList{"--broker", "tcp://127.0.0.1"} << "mqtt://HOST";
    QTest::newRow("password in the address")
        << QStringList{"--broker", "mqtt://u:p@127.0.0.1"} << "--password-file";
    QTest::newRow("bad slave list")
        << QStringList{"--broker", broker, "--slaves", "1,300"} << "--slaves: \"300\" is neither";
    QTest::newRow("wildcard prefix") << QStringList{"--broker", broker, "--topic-prefix", "a/#"}
                                     << "--topic-prefix cannot be used: it holds the wildcard #";
    QTest::newRow("certificate without key")
        << QStringList{"--broker", "mqtts://localhost", "--cert", "c.pem"}
        << "--cert and --key go together";
    QTest::newRow("TLS files without TLS")
        << QStringList{"--broker", broker, "--cafile", "ca.pem"} << "need an mqtts:// broker";
    QTest::newRow("password file without user")
        << QStringList{"--broker", broker, "--password-file", "p"} << "needs --username";
    QTest::newRow("a password option")
        << QStringList{"--broker", broker, "--password", "x"} << "Unknown option 'password'";
}

void GatewayTest::wrongUsageExits2BeforeAnyConnection()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    m_gateway.start(FERROLINK, QStringList{"gateway"} + arguments);
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));
    QCOMPARE(m_gateway.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(m_gateway.readAllStandardError());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

} // namespace

QTEST_GUILESS_MAIN(GatewayTest)
#include "gateway_e2e_test.moc"
