// ferrolink gateway run as a program against ferrolink-sim and Debian's mosquitto.
#include "brokerprocess.h"
#include "simulatorprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

// The longest wait, in seconds, for a program or the broker; Qt's own waits take milliseconds,
// hence the factor 1000 at those calls.
constexpr int kWaitS = 10;
// Slave 1 answers, slave 3 is absent; each output report logged.
const QStringList kSimulatorArguments{"--slave", "1", "--absent", "3", "--log", "--seed", "7"};

// The bytes of a command report as the simulator logs them: report id 1, the text, a zero.
QByteArray loggedReport(const QByteArray& text)
{
    // "#prt 1,1,0" becomes 23 70 72 74 20 31 2c 31 2c 30. The closing 00 keeps a longer text with
    // the same beginning from matching.
    return "output report 01 " + text.toHex(' ') + " 00";
}

// The requests in a simulator's log of its reports, in the order they came.
QStringList loggedRequests(const QByteArray& log)
{
    // Ends with the space after the report id, so the text's bytes start right behind it.
    static const QByteArray marker = "output report 01 ";
    QStringList requests;
    for (const QByteArray& line : log.split('\n')) {
        const qsizetype at = line.indexOf(marker);
        // Other log lines are skipped. The hex is turned back into bytes and cut at the first
        // zero, which leaves the request as it was sent, such as "#prt 1,1,0".
        if (at >= 0)
            requests << QString::fromLatin1(
                QByteArray::fromHex(line.mid(at + marker.size()).replace(' ', "")).split('\0')[0]);
    }
    return requests;
}

// Whether condition holds within timeoutS seconds, the events served meanwhile. Unlike QTRY_*,
// which counts its steps rather than the time, this stays bounded where each look waits for
// the broker.
bool eventually(const std::function<bool()>& condition, int timeoutS)
{
    const QDeadlineTimer deadline(timeoutS * 1000);
    // The condition is looked at before the deadline: it gets at least one look, and one that
    // comes true during the last wait still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Runs the event loop meanwhile, so that output of the started programs can arrive.
        QTest::qWait(100);
    }
    return true;
}

// A port on the loopback that nothing listens on at the moment.
int freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free one. The server closes as the function returns, which
    // leaves the port to the gateway.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The samples of /metrics on the loopback port in the text exposition format, keyed by the
// metric's name and its labels in order of their names: name{a="1",b="x"}.
QMap<QString, double> scrape(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // No connection gives an empty map rather than a failed test, so a caller can repeat the
    // scrape until the gateway listens.
    if (!socket.waitForConnected(kWaitS * 1000))
        return {};
    // With HTTP/1.0 the server closes the connection after its answer, so the end of the
    // connection marks the end of the text and no length has to be parsed.
    socket.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    // The time limit applies to each wait for more data, not to the whole answer. What has arrived
    // stays readable after the disconnect.
    while (socket.state() == QAbstractSocket::ConnectedState &&
           socket.waitForReadyRead(kWaitS * 1000))
        ;
    const QString response = QString::fromUtf8(socket.readAll());
    // Name, labels if there are any, and value. The HELP and TYPE lines begin with # and so do not
    // match.
    const QRegularExpression sample(R"(^([a-z_]+)(?:\{(.*)\})? (\S+)$)");
    // The pattern itself contains a closing parenthesis followed by a quote, which would end a
    // plain raw string; hence the delimiter re.
    const QRegularExpression label(R"re(([a-z_]+)="([^"]*)")re");
    QMap<QString, double> samples;
    for (const QString& line : response.section("\r\n\r\n", 1).split('\n')) {
        const QRegularExpressionMatch match = sample.match(line);
        if (!match.hasMatch())
            continue;
        // The map sorts by label name, so the order in which the server writes the labels does not
        // matter: {module="slave",address="3"} becomes {address="3",module="slave"}.
        QMap<QString, QString> labels;
        for (const QRegularExpressionMatch& pair : label.globalMatch(match.captured(2)))
            labels[pair.captured(1)] = pair.captured(2);
        QStringList shown;
        for (auto it = labels.begin(); it != labels.end(); ++it)
            shown << it.key() + "=\"" + it.value() + "\"";
        // A metric without labels gets empty braces, name{}, so the keys have one form.
        samples[match.captured(1) + "{" + shown.join(',') + "}"] = match.captured(3).toDouble();
    }
    return samples;
}

// Runs the built program as a child process next to a broker and a simulator of its own for each
// test, and judges it from outside: by messages at the broker, standard error, exit code, the
// metrics page and the simulator's log. Most tests call startGateway to get the master's topic
// root and build their topics from it. Tests that need another broker or simulator replace the one
// init started before they launch the gateway.
class GatewayTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, also when the test failed
    // halfway.
    void init();
    void cleanup();
    void publishesStatesStatusesOutputsAndDiscovery();
    void anOutputSwitchedFromAfarReachesTheSlaveAndOtherPayloadsChangeNothing();
    void aRestartedBrokerGetsEverythingAgainAndAKilledGatewayLeavesOffline();
    void aWrongPasswordEndsWithExit4AndTheBrokersReason();
    void aPasswordFileOthersCanReadIsRefused();
    void metricsShowTheValuesOfTheLastState();
    void aMetricsPortInUseEndsWithExit1();
    void overTlsTheBrokerIsCheckedAgainstTheGivenCa();
    void aPulledMasterTakesItsModulesOfflineAndIsTakenUpAgain();
    void outputCommandsAtAnyRateLeaveTheOtherModulesTheirCycles();
    void whatARunNoLongerAnnouncesIsEmptied();
    void withTheBrokerAwayAtStartTheSlavesArePolledWithTheKeptOutputs();
    void statesCarryWhatPollRecordsOfTheSameModules();
    void everyMasterPresentHasItsOwnTopics();
    void aMasterInUseIsTakenOnceItsProgramEnds();
    void aFifoOrALinkWhereTheLockGoesNeitherHangsNorUnlocks();
    void atTheAnswersPaceARoundOfEightSlavesArrivesWholeAndInOrder();
    // Fills the table for the test of the same name without _data, which then runs once for each
    // row.
    void wrongUsageExits2BeforeAnyConnection_data();
    void wrongUsageExits2BeforeAnyConnection();

private:
    // The simulator again, offering two master modules (serial numbers SIM7-1 and SIM7-2).
    bool simulateTwoMasters();
    // The gateway's command line with the broker and the password file for it.
    QStringList gatewayArguments(const QStringList& extra, const QByteArray& password);
    // Whether the gateway has written text on standard error so far.
    bool gatewaySaid(const QByteArray& text);
    qsizetype timesGatewaySaid(const QByteArray& text);
    void launchGateway(const QStringList& extra,
                       const QByteArray& password = BrokerProcess::kPassword);
    // Starts the gateway against the broker and waits until its master is online; the
    // master's topic root, empty when it did not come.
    QString startGateway(const QStringList& extra,
                         const QByteArray& password = BrokerProcess::kPassword);
    // Whether the broker's retained message on topic is payload within timeoutS seconds.
    bool retainedBecomes(const QString& topic, const QString& payload, int timeoutS);
    // Starts the gateway again after one that ended, whose offline the broker still holds;
    // true once the master at root is online again.
    bool restartGateway(const QStringList& extra, const QString& root);

    // The test's runtime folder, where the password file and the simulated master's lock lie; a
    // new one for each test keeps leftovers from the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BrokerProcess> m_broker;
    std::unique_ptr<SimulatorProcess> m_simulator;
    // One process object for all tests, started again and again; it must have ended before the
    // next start.
    QProcess m_gateway;
    // What the gateway has written on standard error up to the last look. Reading empties the
    // process's buffer, so the text has to be collected here.
    QByteArray m_gatewayErrors;
};

bool GatewayTest::gatewaySaid(const QByteArray& text)
{
    // New output is added to the old, so a text that arrives in two pieces is still found, and one
    // seen earlier keeps counting.
    m_gatewayErrors += m_gateway.readAllStandardError();
    return m_gatewayErrors.contains(text);
}

qsizetype GatewayTest::timesGatewaySaid(const QByteArray& text)
{
    // Called just to fetch new output; its answer does not matter.
    gatewaySaid({});
    return m_gatewayErrors.count(text);
}

void GatewayTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // For the owner alone, as a runtime directory has to be.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set in the test's own environment, from which the programs started later take it.
    qputenv("XDG_RUNTIME_DIR", m_dir->path().toLocal8Bit());
    endWithTest(m_gateway);
    m_broker = std::make_unique<BrokerProcess>();
    // Compared with an empty string rather than checked as true or false, so that a failure prints
    // what start() returned.
    QCOMPARE(m_broker->start(), QString());
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(m_simulator->start(kSimulatorArguments));
}

void GatewayTest::cleanup()
{
    // A test that failed halfway leaves the gateway running. It is ended first, before the
    // simulator and the broker go away under it.
    if (m_gateway.state() != QProcess::NotRunning) {
        m_gateway.kill();
        m_gateway.waitForFinished();
    }
    m_simulator.reset();
    m_broker.reset();
    // Otherwise gatewaySaid in the next test would find the messages of this one.
    m_gatewayErrors.clear();
}

QStringList GatewayTest::gatewayArguments(const QStringList& extra, const QByteArray& password)
{
    // The password goes through a file and so does not stand on the command line. The file is
    // written anew at each call and closed on return, before the gateway starts.
    QFile passwordFile(m_dir->filePath("password"));
    // The permissions are part of the setup: the gateway refuses a password file that others can
    // read. On a failure the list is empty, without even the gateway command.
    if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(password + "\n") < 0 ||
        !passwordFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return {};
    return QStringList{"gateway",
                       "--broker",
                       m_broker->url(),
                       "--username",
                       BrokerProcess::kUser,
                       "--password-file",
                       passwordFile.fileName()} +
           extra;
}

bool GatewayTest::simulateTwoMasters()
{
    // The assignment destroys the simulator before this one, so the new process starts only after
    // that.
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    return m_simulator->start({"--masters", "2", "--slave", "1", "--seed", "7"});
}

void GatewayTest::launchGateway(const QStringList& extra, const QByteArray& password)
{
    // This test's runtime folder, not the one of the test that started it before.
    m_gateway.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_gateway.start(FERROLINK, gatewayArguments(extra, password));
}

QString GatewayTest::startGateway(const QStringList& extra, const QByteArray& password)
{
    launchGateway(extra, password);
    // The + stands for the master's serial number, which the caller need not know. One message is
    // enough, so this suits tests with a single master.
    const QStringList online = m_broker->subscribe("ferrolink/+/status", 1, kWaitS);
    // Also reached with a status of offline, or with none in time, as after a refused password.
    if (online.size() != 1 || !online.front().endsWith(" online"))
        return {};
    // "ferrolink/SIM7-1/status online" is cut at the space, then loses "/status", which leaves
    // "ferrolink/SIM7-1".
    return online.front().section(' ', 0, 0).chopped(QStringLiteral("/status").size());
}

bool GatewayTest::retainedBecomes(const QString& topic, const QString& payload, int timeoutS)
{
    const QStringList expected{topic + " " + payload};
    // Each look is a new subscription, because the broker hands its retained message to a new
    // subscriber at once. A look may take 1 s, so the whole can run slightly past timeoutS.
    return eventually([&] { return m_broker->subscribe(topic, 1, 1) == expected; }, timeoutS);
}

bool GatewayTest::restartGateway(const QStringList& extra, const QString& root)
{
    launchGateway(extra);
    // startGateway would not do here: it takes the first status it gets, which may be the offline
    // of the run before, and then gives up.
    return retainedBecomes(root + "/status", "online", kWaitS);
}

void GatewayTest::publishesStatesStatusesOutputsAndDiscovery()
{
    const QString root = startGateway({"--slaves", "1,3"});
    QVERIFY(!root.isEmpty());
    // "ferrolink/SIM7-1" gives "ferrolink_SIM7-1", the node in the discovery topics.
    const QString node = "ferrolink_" + root.section('/', 1);

    // Retained: each module's status (offline until a cycle ran to its end), the slaves'
    // outputs as the check boxes start (both on), the master's power.
    QVERIFY(retainedBecomes(root + "/slave/1/status", "online", kWaitS));
    QCOMPARE(m_broker->subscribe(root + "/master/status", 1, 1),
             QStringList{root + "/master/status online"});
    // Waits for the absent slave's first cycle, so that the offline checked next is the result of
    // a cycle and not merely the status at the start.
    QCOMPARE(m_broker->subscribe(root + "/slave/3/state", 1, kWaitS).size(), 1);
    QCOMPARE(m_broker->subscribe(root + "/slave/3/status", 1, 1),
             QStringList{root + "/slave/3/status offline"});
    QStringList retained;
    for (const char* topic : {"out1", "out2"})
        retained += m_broker->subscribe(root + "/slave/+/" + QLatin1String(topic), 2, kWaitS);
    // Messages for several topics may come in any order, so both sides are compared sorted.
    retained.sort();
    QCOMPARE(retained, (QStringList{root + "/slave/1/out1 ON", root + "/slave/1/out2 ON",
                                    root + "/slave/3/out1 ON", root + "/slave/3/out2 ON"}));
    QCOMPARE(m_broker->subscribe(root + "/master/power", 1),
             QStringList{root + "/master/power 15"});

    // One state per module cycle with poll's record fields, in their order.
    const QStringList fields{"time",          "elapsed_ms",   "module",  "address",
                             "in1",           "in2",          "ch1_raw", "ch2_raw",
                             "ch3_raw",       "ch1_mv",       "ch2_mv",  "ch3_mv",
                             "temperature_c", "rssi_percent", "power",   "status"};
    // The keys are taken from the text itself: a QJsonObject sorts its keys and would lose the
    // order in which they were written.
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

    // Discovery: the master's 8 values, 2 diagnostics and power setting, each slave's 8 values,
    // 2 diagnostics and outputs.
    const QStringList configs = m_broker->subscribe("homeassistant/#", 35, kWaitS);
    // 11 for the master and 12 for each of the two slaves: 11 + 12 + 12 = 35.
    QCOMPARE(configs.size(), 35);
    const QString switchTopic = "homeassistant/switch/" + node + "/slave3_out2/config";
    // The space after the topic belongs to the search, so a longer topic with the same beginning
    // does not match.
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
    // With --no-discovery nothing may appear below the discovery prefix within a second.
    QVERIFY(m_broker->subscribe("homeassistant/#", 1, 1).isEmpty());

    // A payload that is neither ON nor OFF, then a command for a slave that is not polled. The
    // gateway's line about slave 9 marks the moment to look: by then the first command has been
    // sent too.
    QVERIFY(m_broker->publish(root + "/slave/1/out2/set", "maybe"));
    QVERIFY(m_broker->publish(root + "/slave/9/out1/set", "OFF"));
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("slave 9 is not polled"), 5000);
    QCOMPARE(m_broker->subscribe(root + "/slave/1/out2", 1),
             QStringList{root + "/slave/1/out2 ON"});

    QVERIFY(m_broker->publish(root + "/slave/1/out2/set", "OFF"));
    QVERIFY(retainedBecomes(root + "/slave/1/out2", "OFF", 5));
    // The simulator's log line may come a moment after the gateway published.
    QByteArray log;
    const auto simulatorGot = [&](const QByteArray& text) {
        // Each read takes the text out of the process, so it is collected; the second check below
        // relies on what the first has read.
        log += m_simulator->process().readAllStandardError();
        return log.contains(loggedReport(text));
    };
    // The address and then both outputs: 1,1,0 is slave 1 with output 1 on and output 2 off. The
    // 1,1,1 checked next is the write from before the command, with both on.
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
    // The gateway must notice the loss before the restart; otherwise the messages checked below
    // would not show that it connected again.
    m_broker->kill();
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("broker lost"), 5000);
    // No persistence: what the broker shows after the restart, the gateway sent again.
    QCOMPARE(m_broker->start(), QString());
    QCOMPARE(m_broker->subscribe(root + "/status", 1, kWaitS),
             QStringList{root + "/status online"});
    QCOMPARE(m_broker->subscribe(root + "/slave/1/out1", 1),
             QStringList{root + "/slave/1/out1 ON"});
    // The master and slave 1: 11 + 12 configs.
    QCOMPARE(m_broker->subscribe("homeassistant/#", 23, kWaitS).size(), 23);

    ::kill(static_cast<pid_t>(m_gateway.processId()), SIGKILL);
    // SIGKILL leaves the gateway no time to say goodbye, so the offline checked next has to come
    // from the broker, as the last will given at the connection.
    QVERIFY(m_gateway.waitForFinished(5000));
    QVERIFY(retainedBecomes(root + "/status", "offline", 5));
}

void GatewayTest::aWrongPasswordEndsWithExit4AndTheBrokersReason()
{
    // No master comes online with a refused password, so the root stays empty.
    QVERIFY(startGateway({}, "wrong").isEmpty());
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));
    // A crash would have an exit code as well; this makes sure that the program ended by itself.
    QCOMPARE(m_gateway.exitStatus(), QProcess::NormalExit);
    // Not 1: the service is not restarted for credentials that cannot change by themselves.
    QCOMPARE(m_gateway.exitCode(), 4);
    // Fetches the rest of the output now that the process has ended.
    gatewaySaid({});
    const QByteArray error = m_gatewayErrors;
    QVERIFY2(
        error.contains("the broker refused the connection: Connection Refused: not authorised"),
        error.constData());
    // The password used here is the word "wrong", which must not turn up in the messages.
    QVERIFY(!error.contains("wrong"));
}

void GatewayTest::aPasswordFileOthersCanReadIsRefused()
{
    // The order matters: gatewayArguments writes the file with permissions for the owner alone,
    // and these are loosened afterwards. launchGateway would write the file again and undo that.
    const QStringList arguments = gatewayArguments({}, BrokerProcess::kPassword);
    QVERIFY(QFile::setPermissions(m_dir->filePath("password"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    m_gateway.start(FERROLINK, arguments);
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));
    // The same exit code as for wrong usage, and no status at the broker below: the run ended
    // without announcing a master.
    QCOMPARE(m_gateway.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(m_gateway.readAllStandardError());
    QVERIFY2(error.contains("chmod 600"), qPrintable(error));
    QVERIFY(m_broker->subscribe("ferrolink/+/status", 1, 1).isEmpty());
}

void GatewayTest::metricsShowTheValuesOfTheLastState()
{
    const int port = freePort();
    const QString root =
        startGateway({"--slaves", "1,3", "--metrics", "127.0.0.1:" + QString::number(port)});
    QVERIFY(!root.isEmpty());
    const QString master = root.section('/', 1);
    // The scrape's key of a slave's sample, with one more label where the metric has one.
    const auto key = [&master](const QString& name, int address, const QString& label = {},
                               const QString& labelValue = {}) {
        // Builds the key as scrape() does, sorted by label name; the two must agree, or no sample
        // would be found.
        QMap<QString, QString> labels{
            {"address", QString::number(address)}, {"master", master}, {"module", "slave"}};
        if (!label.isEmpty())
            labels[label] = labelValue;
        QStringList shown;
        for (auto it = labels.begin(); it != labels.end(); ++it)
            shown << it.key() + "=\"" + it.value() + "\"";
        return name + "{" + shown.join(',') + "}";
    };

    // The absent slave had its first cycle.
    QCOMPARE(m_broker->subscribe(root + "/slave/3/state", 1, kWaitS).size(), 1);
    // A slave's state, then a scrape before its next cycle: the scrape's cycle time tells.
    QJsonObject state;
    QMap<QString, double> samples;
    // The state and the scrape are taken one after the other, and a cycle may end in between. Then
    // their times differ and the pair is dropped; five tries make such bad luck in a row unlikely.
    for (int tries = 0; tries < 5; ++tries) {
        const QStringList states = m_broker->subscribe(root + "/slave/1/state", 1, kWaitS);
        QCOMPARE(states.size(), 1);
        state = QJsonDocument::fromJson(states.front().section(' ', 1).toUtf8()).object();
        samples = scrape(port);
        const qint64 stateMs =
            QDateTime::fromString(state["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        // The metric has seconds with a fraction, the state milliseconds. Rounding takes away the
        // small error of the multiplication: 1765000000.25 s gives 1765000000250 ms.
        if (std::llround(samples.value(key("ferrolink_last_cycle_timestamp_seconds", 1)) * 1000) ==
            stateMs)
            break;
        // Emptied as the sign that this pair did not match; after the last try the check below
        // reports it.
        state = {};
    }
    QVERIFY2(!state.isEmpty(), "no scrape showed the cycle of the state just published");
    QCOMPARE(state["status"].toString(), "ok");

    const auto value = [&samples](const QString& name) {
        // A missing sample becomes NaN, which equals no number, so it cannot pass as a reading of
        // 0.
        return samples.contains(name) ? samples[name] : qQNaN();
    };
    QCOMPARE(value(key("ferrolink_module_up", 1)), 1.0);
    for (int i = 1; i <= 2; ++i)
        QCOMPARE(value(key("ferrolink_input", 1, "input", QString::number(i))),
                 state[QString("in%1").arg(i)].toDouble());
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(value(key("ferrolink_analog_volts", 1, "channel", QString::number(i))),
                 state[QString("ch%1_mv").arg(i)].toDouble() / 1000);
    QCOMPARE(value(key("ferrolink_temperature_celsius", 1)), state["temperature_c"].toDouble());
    QCOMPARE(value(key("ferrolink_rssi_ratio", 1)), state["rssi_percent"].toDouble() / 100);
    QCOMPARE(value(key("ferrolink_transmit_power_level", 1)), state["power"].toDouble());
    // At least 1 and not exactly 1, since polling goes on while the test looks.
    QVERIFY(value(key("ferrolink_cycles_total", 1, "status", "ok")) >= 1);

    // The absent slave: down, its failures counted, none of its values shown as 0.
    QCOMPARE(value(key("ferrolink_module_up", 3)), 0.0);
    QVERIFY(value(key("ferrolink_cycles_total", 3, "status", "absent")) >= 1);
    QVERIFY(!samples.contains(key("ferrolink_temperature_celsius", 3)));
    QVERIFY(!samples.contains(key("ferrolink_analog_volts", 3, "channel", "1")));
    // The version is left open, so that the test does not change with each release.
    QVERIFY(std::any_of(samples.keyBegin(), samples.keyEnd(), [](const QString& name) {
        return name.startsWith("ferrolink_build_info{version=\"");
    }));
}

void GatewayTest::aMetricsPortInUseEndsWithExit1()
{
    // Keeps the port taken until the test ends, so the gateway cannot get it.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    m_gateway.start(FERROLINK, {"gateway", "--broker", m_broker->url(), "--metrics",
                                "127.0.0.1:" + QString::number(taken.serverPort())});
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));
    // Exit 1, unlike the 2 of wrong usage: the option itself is well formed, and another start may
    // succeed once the port is free.
    QCOMPARE(m_gateway.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(m_gateway.readAllStandardError());
    QVERIFY2(error.contains("cannot serve the metrics on 127.0.0.1:"), qPrintable(error));
}

void GatewayTest::overTlsTheBrokerIsCheckedAgainstTheGivenCa()
{
    // Takes the place of the plain broker from init. It has a certificate authority of its own,
    // whose file the gateway gets with --cafile.
    m_broker = std::make_unique<BrokerProcess>(BrokerProcess::Options{.tls = true});
    QCOMPARE(m_broker->start(), QString());
    const QString root = startGateway({"--cafile", m_broker->caFile(), "--slaves", "1"});
    QCOMPARE(root, QString("ferrolink/SIM7-1"));
    QVERIFY(retainedBecomes(root + "/slave/1/status", "online", kWaitS));
}

void GatewayTest::aPulledMasterTakesItsModulesOfflineAndIsTakenUpAgain()
{
    const int port = freePort();
    const QString root = startGateway(
        {"--slaves", "1", "--no-discovery", "--metrics", "127.0.0.1:" + QString::number(port)});
    QVERIFY(!root.isEmpty());
    const QString master = root.section('/', 1);
    // Counts the samples with this master's label. The build info has no such label, so the count
    // can fall to 0 while the metrics are still served.
    const auto exported = [&] {
        const QMap<QString, double> samples = scrape(port);
        return std::count_if(samples.keyBegin(), samples.keyEnd(), [&](const QString& key) {
            return key.contains("master=\"" + master + "\"");
        });
    };
    // Every message of the master's: the cycle cut off by the pull may be the master's or the
    // slave's.
    QProcess states;
    // Started before the pull, because the cut-off cycle's state must not be missed.
    QVERIFY(m_broker->watch(states, root + "/#"));
    QByteArray seen;
    // Searches from a given position on, so that a text after a certain event can be told from the
    // same text before it.
    const auto seenAfter = [&](qsizetype from, const QByteArray& text) {
        seen += states.readAllStandardOutput();
        return seen.indexOf(text, from) >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(seenAfter(0, "\"status\":\"ok\""), 5000);
    for (const QString module : {"master", "slave/1"})
        QVERIFY(retainedBecomes(root + "/" + module + "/status", "online", 5));
    QVERIFY(exported() > 0);

    // Ending the simulator is what pulls the master out.
    m_simulator.reset();
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("master SIM7-1 lost"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(seenAfter(0, "\"status\":\"unplugged\""), 5000);
    // An ok found behind this position comes from a cycle after the master's return; those before
    // it do not count.
    const qsizetype pulled = seen.indexOf("\"status\":\"unplugged\"");
    // Every module of it unavailable, nothing of it exported: no stale value looks live.
    for (const QString module : {"master", "slave/1"})
        QVERIFY(retainedBecomes(root + "/" + module + "/status", "offline", 5));
    QCOMPARE(exported(), 0);
    // The gateway itself still runs and is connected, so its own status stays online while its
    // modules are offline.
    QCOMPARE(m_broker->subscribe(root + "/status", 1, 1), QStringList{root + "/status online"});

    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(m_simulator->start(kSimulatorArguments));
    // The line was written once at the start and must come a second time now.
    QTRY_COMPARE_WITH_TIMEOUT(timesGatewaySaid("master SIM7-1 found"), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(seenAfter(pulled, "\"status\":\"ok\""), 5000);
    QVERIFY(retainedBecomes(root + "/slave/1/status", "online", 5));
    states.kill();
    states.waitForFinished();
}

void GatewayTest::outputCommandsAtAnyRateLeaveTheOtherModulesTheirCycles()
{
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(m_simulator->start({"--slave", "1", "--slave", "2", "--log", "--seed", "7"}));
    const QString root = startGateway({"--slaves", "1,2", "--no-discovery"});
    QVERIFY(!root.isEmpty());
    QCOMPARE(m_broker->subscribe(root + "/slave/2/state", 1, kWaitS).size(), 1);

    QProcess masterStates;
    QProcess slaveStates;
    QVERIFY(m_broker->watch(masterStates, root + "/master/state"));
    QVERIFY(m_broker->watch(slaveStates, root + "/slave/2/state"));
    // Slave 1's first output switched 20 times a second for 8 s, ending with OFF.
    QProcess commands;
    // One process takes the payloads line by line, so the pace does not depend on starting a
    // program for each command.
    QVERIFY(m_broker->publishLines(commands, root + "/slave/1/out1/set"));
    // 160 commands at 50 ms each make 8 s. The last i is 159, which is odd, so the series ends
    // with OFF.
    for (int i = 0; i < 160; ++i) {
        commands.write(i % 2 == 0 ? "ON\n" : "OFF\n");
        QTest::qWait(50);
    }
    // Read right after the last command, so that the counts cover the time of the commands. At
    // about 2 s for a master and a slave cycle, 8 s hold some four pairs; the limits below leave
    // room for a slow machine.
    const QByteArray masters = masterStates.readAllStandardOutput();
    const QByteArray slaves = slaveStates.readAllStandardOutput();
    // A master and a slave cycle take about 2 s at the tick's pace: each command restarting
    // slave 1's cycle would have left none of these.
    QVERIFY2(masters.count("\"status\":\"ok\"") >= 3, masters.constData());
    QVERIFY2(slaves.count("\"status\":\"ok\"") >= 1, slaves.constData());
    // The last command reaches the slave.
    QVERIFY(retainedBecomes(root + "/slave/1/out1", "OFF", 10));
    // Taken into whichever cycle ran: slave 1's outputs were also written in the master's and
    // slave 2's cycles, not only at slave 1's own cycle start (which follows a #pwr).
    const QStringList requests = loggedRequests(m_simulator->process().readAllStandardError());
    // Starts at the second request, as each is judged with the one before it: a #prt for slave 1
    // right after a #pwr belongs to slave 1's own cycle start and does not count.
    qsizetype inOtherCycles = 0;
    for (qsizetype i = 1; i < requests.size(); ++i)
        if (requests[i].startsWith("#prt 1,") && !requests[i - 1].startsWith("#pwr "))
            ++inOtherCycles;
    QVERIFY2(inOtherCycles >= 2, qPrintable(requests.join(" | ")));
    // The watchers do not end by themselves, so they are stopped before their process objects go.
    for (QProcess* process : {&commands, &masterStates, &slaveStates}) {
        process->kill();
        process->waitForFinished();
    }
}

void GatewayTest::whatARunNoLongerAnnouncesIsEmptied()
{
    // Asks for more messages than there can be, so it returns after its 2 s with all that the
    // broker holds.
    const auto retainedConfigs = [this](const QString& node) {
        // Retained messages come at once; the gateway announces only at its connection.
        return m_broker->subscribe("homeassistant/+/" + node + "/+/config", 100, 2);
    };
    // A polite end, unlike the kill in cleanup: the gateway must leave with exit code 0.
    const auto stop = [this] {
        m_gateway.terminate();
        return m_gateway.waitForFinished(kWaitS * 1000) && m_gateway.exitCode() == 0;
    };
    const QString root = startGateway({"--slaves", "1,3"});
    QVERIFY(!root.isEmpty());
    const QString node = "ferrolink_" + root.section('/', 1);
    // Makes sure that slave 3's output is retained at the broker; otherwise its absence later
    // would prove nothing.
    QCOMPARE(m_broker->subscribe(root + "/slave/3/out1", 1, kWaitS).size(), 1);
    QCOMPARE(retainedConfigs(node).size(), 35);
    QVERIFY(stop());

    QVERIFY(restartGateway({"--slaves", "1"}, root));
    // Without slave 3 its 12 configs go: 35 - 12 = 23. They vanish a moment after the gateway is
    // online, so the count is repeated.
    QVERIFY(eventually([&] { return retainedConfigs(node).size() == 23; }, kWaitS));
    QVERIFY(retainedConfigs(node).filter("slave3").isEmpty());
    // An empty retained message deletes the one the broker holds, so a new subscriber gets nothing
    // for these topics.
    for (const QString topic : {"status", "out1", "out2"})
        QVERIFY(m_broker->subscribe(root + "/slave/3/" + topic, 1, 1).isEmpty());
    QVERIFY(stop());

    QVERIFY(restartGateway({"--slaves", "1", "--no-discovery"}, root));
    // Without discovery even the configs of the modules still polled are withdrawn.
    QVERIFY(eventually([&] { return retainedConfigs(node).isEmpty(); }, kWaitS));
}

void GatewayTest::withTheBrokerAwayAtStartTheSlavesArePolledWithTheKeptOutputs()
{
    const QString stateDir = m_dir->filePath("state");
    QVERIFY(QDir().mkpath(stateDir));
    const QString root = startGateway({"--slaves", "1", "--no-discovery", "--state-dir", stateDir});
    QVERIFY(!root.isEmpty());
    QVERIFY(m_broker->publish(root + "/slave/1/out2/set", "OFF"));
    // Waits until the change is published before the gateway is ended, so that the next run finds
    // it in the state folder.
    QVERIFY(retainedBecomes(root + "/slave/1/out2", "OFF", 5));
    m_gateway.terminate();
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));

    // The simulator's log from here on, the broker away.
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(m_simulator->start(kSimulatorArguments));
    // Gone before the gateway starts, so the outputs cannot come from retained messages and the
    // state folder is their only source.
    m_broker->kill();
    const int port = freePort();
    launchGateway({"--slaves", "1", "--no-discovery", "--state-dir", stateDir, "--metrics",
                   "127.0.0.1:" + QString::number(port)});
    const QString slaveUp = "ferrolink_module_up{address=\"1\",master=\"" + root.section('/', 1) +
                            "\",module=\"slave\"}";
    // Without a broker the metrics show how far the gateway is. The -1 stands for no sample yet,
    // which differs from the 0 of a slave that does not answer.
    QTRY_COMPARE_WITH_TIMEOUT(scrape(port).value(slaveUp, -1), 1.0, kWaitS * 1000);
    QByteArray log = m_simulator->process().readAllStandardError();
    QVERIFY2(log.contains(loggedReport("#prt 1,1,0")), log.constData());
    // Both outputs on is what a start without kept outputs writes. Had it been sent even once,
    // output 2 would have been switched on for a moment.
    QVERIFY(!log.contains(loggedReport("#prt 1,1,1")));
}

void GatewayTest::statesCarryWhatPollRecordsOfTheSameModules()
{
    // Still readings: what a cycle reads does not depend on when it runs.
    m_simulator.reset();
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(m_simulator->start({"--slave", "1", "--absent", "3", "--seed", "7", "--drift", "0"}));
    QProcess poll;
    const QString records = m_dir->filePath("records.jsonl");
    // Two cycles are the master's and then slave 1's, so the file gets one record of each, in this
    // order. poll must have ended before the gateway starts, as a master serves one program at a
    // time.
    poll.start(FERROLINK, {"poll", "--slave", "1", "--count", "2", "--jsonl", records});
    QVERIFY(poll.waitForFinished(kWaitS * 1000));
    QCOMPARE(poll.exitCode(), 0);
    QFile file(records);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Without the trimming, the newline at the end would give an empty third line.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);

    const QString root = startGateway({"--slaves", "1", "--no-discovery"});
    QVERIFY(!root.isEmpty());
    // Time and duration differ from run to run; the other fields must be equal.
    const auto withoutTime = [](const QByteArray& json) {
        QJsonObject object = QJsonDocument::fromJson(json).object();
        object.remove("time");
        object.remove("elapsed_ms");
        return object;
    };
    for (const auto& [module, record] :
         {std::pair{QString("master"), lines[0]}, std::pair{QString("slave/1"), lines[1]}}) {
        const QStringList state = m_broker->subscribe(root + "/" + module + "/state", 1, kWaitS);
        QCOMPARE(state.size(), 1);
        QCOMPARE(withoutTime(state.front().section(' ', 1).toUtf8()), withoutTime(record));
        QCOMPARE(withoutTime(record)["status"].toString(), QString("ok"));
    }
}

void GatewayTest::everyMasterPresentHasItsOwnTopics()
{
    m_simulator.reset();
    QVERIFY(simulateTwoMasters());
    // Not startGateway, which waits for a single master's status and would stop at the first.
    launchGateway({"--slaves", "1", "--no-discovery"});
    QStringList online = m_broker->subscribe("ferrolink/+/status", 2, kWaitS);
    online.sort();
    QCOMPARE(online,
             (QStringList{"ferrolink/SIM7-1/status online", "ferrolink/SIM7-2/status online"}));
    // Each master polled on its own: its seed, its readings.
    QStringList masterStates;
    for (const QString root : {"ferrolink/SIM7-1", "ferrolink/SIM7-2"}) {
        const QStringList state = m_broker->subscribe(root + "/slave/1/state", 1, kWaitS);
        QCOMPARE(state.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(state.front().section(' ', 1).toUtf8())
                     .object()["status"]
                     .toString(),
                 QString("ok"));
        // value(0) gives an empty string when no state came, where an index would be out of range.
        masterStates << m_broker->subscribe(root + "/master/state", 1, kWaitS).value(0);
    }
    const auto raw = [](const QString& line) {
        return QJsonDocument::fromJson(line.section(' ', 1).toUtf8()).object().value("ch1_raw");
    };
    // Different readings show that the two roots do not carry the same master's state.
    QVERIFY(raw(masterStates[0]) != raw(masterStates[1]));
    QTRY_VERIFY_WITH_TIMEOUT(
        gatewaySaid("master SIM7-1 found") && gatewaySaid("master SIM7-2 found"), 5000);
}

void GatewayTest::aMasterInUseIsTakenOnceItsProgramEnds()
{
    m_simulator.reset();
    QVERIFY(simulateTwoMasters());
    // poll holds the first master; the gateway takes the second and waits for the first.
    QProcess poll;
    endWithTest(poll);
    const QString records = m_dir->filePath("records.csv");
    // Ends by itself after 4 s, which frees the first master while the gateway runs.
    poll.start(FERROLINK, {"poll", "--duration", "4", "--csv", records});
    // Once the file has content, poll holds its master. A gateway started earlier might have taken
    // that one itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(records).size() > 0, 5000);
    launchGateway({"--no-discovery"});
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("master SIM7-2 found"), kWaitS * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        gatewaySaid("master SIM7-1 not taken, trying again every 5 s: the master module is in use "
                    "by another program"),
        5000);
    // The master that is in use already has its topics, with its module shown as offline.
    QCOMPARE(m_broker->subscribe("ferrolink/SIM7-1/master/status", 1, 1),
             QStringList{"ferrolink/SIM7-1/master/status offline"});

    // Both taken: another poll finds none it may use, and says why.
    QProcess second;
    second.start(FERROLINK, {"poll", "--count", "1", "--csv", m_dir->filePath("second.csv")});
    QVERIFY(second.waitForFinished(kWaitS * 1000));
    // Exit 5, since poll needs a master at once, where the gateway keeps trying.
    QCOMPARE(second.exitCode(), 5);
    QVERIFY(
        second.readAllStandardError().contains("the master module is in use by another program"));

    // Once poll has ended, the gateway takes its master without a device change.
    QVERIFY(poll.waitForFinished(kWaitS * 1000));
    QCOMPARE(poll.exitCode(), 0);
    // The gateway tries again every 5 s, so kWaitS leaves time for at least one try.
    QTRY_VERIFY_WITH_TIMEOUT(gatewaySaid("master SIM7-1 found"), kWaitS * 1000);
    QVERIFY(retainedBecomes("ferrolink/SIM7-1/master/status", "online", 5));
}

void GatewayTest::aFifoOrALinkWhereTheLockGoesNeitherHangsNorUnlocks()
{
    // Planted where the simulated master's lock goes, as another user could plant one where a
    // lock had a name every user may write.
    const QString lockFile = m_dir->filePath("ferrolink-sim.lock");
    const QString target = m_dir->filePath("elsewhere");
    // Opening a FIFO can block until another program opens its other end, so a gateway that opened
    // it like a file would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
    // The first round meets the FIFO. At its end a link takes its place for the second round, and
    // the end of that one plants the link again for the part after the loop.
    for (const char* planted : {"FIFO", "link"}) {
        launchGateway({"--no-discovery"});
        QVERIFY2(eventually([&] { return gatewaySaid("cannot lock the master module: "); }, kWaitS),
                 qPrintable(QString(planted) + ": " + m_gatewayErrors));
        QVERIFY(!gatewaySaid(" found"));
        // Ending in time with exit code 0 shows that the gateway was not stuck on the lock file.
        m_gateway.terminate();
        QVERIFY2(m_gateway.waitForFinished(5000), planted);
        QCOMPARE(m_gateway.exitCode(), 0);
        // Otherwise the second round would find the message of the first and pass without a look
        // of its own.
        m_gatewayErrors.clear();
        QVERIFY(QFile::remove(lockFile));
        // The link's target does not exist. Had the gateway opened the lock through the link and
        // created it, the file would be there afterwards.
        QVERIFY(QFile::link(target, lockFile));
    }
    QVERIFY2(!QFileInfo::exists(target), "the link was not followed");

    // Gone again: the master is taken at the next try, without a device change.
    launchGateway({"--no-discovery"});
    QVERIFY(eventually([&] { return gatewaySaid("cannot lock the master module: "); }, kWaitS));
    // The gateway is running and has been refused once. It must find the way free by its own
    // repeated try.
    QVERIFY(QFile::remove(lockFile));
    QVERIFY2(eventually([&] { return gatewaySaid(" found"); }, kWaitS),
             m_gatewayErrors.constData());
}

void GatewayTest::atTheAnswersPaceARoundOfEightSlavesArrivesWholeAndInOrder()
{
    m_simulator = std::make_unique<SimulatorProcess>(m_dir->path());
    QStringList slaves;
    for (int address = 1; address <= 8; ++address)
        slaves << "--slave" << QString::number(address);
    QVERIFY(m_simulator->start(slaves + QStringList{"--answer-delay", "20"}));
    const QString root = startGateway({"--slaves", "1-8", "--pace", "answers", "--no-discovery"});
    QVERIFY(!root.isEmpty());

    // From the first slave on (master cycles may come alone until the retained outputs were
    // read): each slave in turn, a master cycle between two slaves.
    const QStringList states =
        m_broker->subscribe({root + "/master/state", root + "/slave/+/state"}, 24, kWaitS);
    // One round is 8 slaves with a master cycle after each, so 16 states. The other 8 leave room
    // for master cycles that come before the first slave.
    QCOMPARE(states.size(), 24);
    const auto firstSlave = std::find_if(states.begin(), states.end(), [&](const QString& line) {
        return line.startsWith(root + "/slave/");
    });
    // Keeps the index below within the list. With no slave state at all the difference is 0, so
    // the test stops before firstSlave is read.
    QVERIFY(states.end() - firstSlave >= 16);
    // In "ferrolink/M/slave/3/state" the parts count from 0, so part 3 is the address.
    const int firstAddress = firstSlave->section('/', 3, 3).toInt();
    for (int i = 0; i < 16; ++i) {
        const QString& line = firstSlave[i];
        const QString topic = line.section(' ', 0, 0);
        // Odd places are the master's; even ones go through the slaves and from 8 back to 1. With
        // first address 7, i = 4 gives (7 - 1 + 2) % 8 + 1 = 1.
        const QString expected = i % 2 == 1 ? root + "/master/state"
                                            : QStringLiteral("%1/slave/%2/state")
                                                  .arg(root)
                                                  .arg((firstAddress - 1 + i / 2) % 8 + 1);
        QCOMPARE(topic, expected);
        const QJsonObject state = QJsonDocument::fromJson(line.section(' ', 1).toUtf8()).object();
        QCOMPARE(state["status"].toString(), QStringLiteral("ok"));
    }
}

void GatewayTest::wrongUsageExits2BeforeAnyConnection_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    // A well-formed address for the rows whose fault lies in another option; no broker has to be
    // there, as these runs end before a connection.
    const QString broker = "mqtt://127.0.0.1:1";
    QTest::newRow("no broker") << QStringList{} << "--broker is needed";
    QTest::newRow("other scheme") << QStringList{"--broker", "tcp://127.0.0.1"} << "mqtt://HOST";
    // Arguments can be seen by other users in the process list, so a password in the address is
    // refused with a pointer to the file option.
    QTest::newRow("password in the address")
        << QStringList{"--broker", "mqtt://u:p@127.0.0.1"} << "--password-file";
    // The 1 is a fair entry; the message must name the part that is wrong, not the whole list.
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
    // The master's ID becomes one level of the topics, which a slash would split in two.
    QTest::newRow("master ID with a slash")
        << QStringList{"--broker", broker, "--master", "a/b"} << "--master: not a master ID: a/b";
    QTest::newRow("metrics without a port")
        << QStringList{"--broker", broker, "--metrics", "127.0.0.1"} << "--metrics needs a port";
    QTest::newRow("metrics with a path")
        << QStringList{"--broker", broker, "--metrics", "127.0.0.1:9464/metrics"}
        << "--metrics takes HOST:PORT";
    QTest::newRow("unknown pace") << QStringList{"--broker", broker, "--pace", "fast"}
                                  << "--pace is tick or answers, not fast";
}

void GatewayTest::wrongUsageExits2BeforeAnyConnection()
{
    // The names must be those of the columns in the _data function, since Qt looks the values up
    // by them.
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    m_gateway.start(FERROLINK, QStringList{"gateway"} + arguments);
    QVERIFY(m_gateway.waitForFinished(kWaitS * 1000));
    QCOMPARE(m_gateway.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(m_gateway.readAllStandardError());
    // Exit code 2 alone would also fit another mistake; the text ties the run to the one in this
    // row.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

} // namespace

// Gives the tests an event loop without a display, which the processes and sockets need. The moc
// file has to be included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(GatewayTest)
#include "gateway_e2e_test.moc"
