#include "mastergateway.h"

#include "commandtopic.h"
#include "discoveryconfig.h"
#include "outputpump.h"
#include "printabletext.h"
#include "record.h"

#include <QDateTime>
#include <QTextStream>

namespace ferrolink {

namespace {
// The window's check boxes start checked.
constexpr std::array<bool, 2> kStartOutputs = {true, true};
} // namespace

MasterGateway::MasterGateway(ModuleConnection& connection, gateway::MqttClient& client,
                             gateway::TopicLayout layout, Settings settings, QObject* parent)
    : QObject(parent), m_connection(connection), m_client(client), m_layout(std::move(layout)),
      m_settings(std::move(settings)), m_sequencer(connection.ring(), *this),
      m_answerPace(m_sequencer, connection.ring()), m_power(m_settings.power)
{
    for (const int address : m_settings.slaves)
        m_outputs[address] = kStartOutputs;
    m_pumpTimer.setInterval(linkpanel::kPumpIntervalMs);
    m_sequencerTimer.setInterval(linkpanel::PollingSequencer::kTickIntervalMs);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(m_settings.answerTimeoutMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        m_sequencer.answerTimedOut();
        if (pacedByAnswers())
            m_answerPace.answerGivenUp();
    });
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] {
        linkpanel::pumpTick(m_connection.ring(), false);
        if (pacedByAnswers())
            m_answerPace.pumped();
    });
    connect(&m_sequencerTimer, &QTimer::timeout, this, [this] {
        if (pacedByAnswers())
            m_answerPace.clockTick();
        else
            m_sequencer.tick();
    });
    // Reports are handed over as they arrive: waiting for the pump's tick would add its
    // interval to every answer.
    connect(&m_connection, &ModuleConnection::reportReceived, this, [this] {
        if (pacedByAnswers())
            m_answerPace.reportsArrived();
    });
    m_sequencer.setCycleObserver(this);
    connect(&m_client, &gateway::MqttClient::connected, this, &MasterGateway::brokerConnected);
    connect(&m_client, &gateway::MqttClient::messageReceived, this,
            &MasterGateway::messageReceived);
    connect(&m_client, &gateway::MqttClient::confirmed, this, [this] {
        if (!m_outputsRead) {
            m_outputsRead = true;
            beginSlavePolling();
        }
    });
}

std::vector<std::string> MasterGateway::subscriptions(const gateway::TopicLayout& layout,
                                                      const std::string& discoveryPrefix)
{
    std::vector<std::string> topics = layout.commandSubscriptions();
    topics.push_back(layout.masterRoot() + "/slave/+/out1");
    topics.push_back(layout.masterRoot() + "/slave/+/out2");
    topics.push_back(layout.power());
    if (!discoveryPrefix.empty())
        topics.push_back(gateway::homeAssistantStatusTopic(discoveryPrefix));
    return topics;
}

void MasterGateway::start()
{
    // Every listed slave is asked in turn however often it failed, so that its status shows
    // when it is back.
    m_sequencer.setDropsFailingSlave(false);
    m_sequencer.setSlavePolling(false);
    m_sequencer.setState(linkpanel::PollingSequencer::kMasterCycleStart);
    m_elapsed.start();
    m_pumpTimer.start();
    m_sequencerTimer.start();
    runAtAnswerPace();
}

void MasterGateway::stop()
{
    m_pumpTimer.stop();
    m_sequencerTimer.stop();
    m_answerTimer.stop();
    m_sequencer.setState(linkpanel::PollingSequencer::kIdle);
    m_client.publish({m_layout.status(), "offline", true});
}

void MasterGateway::runAtAnswerPace()
{
    if (pacedByAnswers())
        m_answerPace.run();
}

void MasterGateway::beginSlavePolling()
{
    if (m_settings.slaves.empty())
        return;
    m_sequencer.setSlaveAddress(m_settings.slaves[m_nextSlave]);
    m_sequencer.setSlavePolling(true);
}

bool MasterGateway::hasActiveDevice() const
{
    return m_connection.module().isBound();
}

bool MasterGateway::SendCommand(std::string_view text)
{
    if (!m_connection.module().send(text))
        return false;
    m_answerTimer.start(); // lines that are not the answer do not extend it
    // Waiting ticks count from the request, as they do when requests go out on the tick.
    if (pacedByAnswers())
        m_sequencerTimer.start();
    // What the module was just told is what the broker shows from now on.
    int address = 0;
    char output1 = 0;
    char output2 = 0;
    const std::string command(text);
    if (std::sscanf(command.c_str(), "#prt %d,%c,%c", &address, &output1, &output2) == 3) {
        publishRetained(m_layout.output(address, 1), output1 == '1' ? "ON" : "OFF");
        publishRetained(m_layout.output(address, 2), output2 == '1' ? "ON" : "OFF");
    } else if (int level = 0; std::sscanf(command.c_str(), "#pwr %d", &level) == 1) {
        publishRetained(m_layout.power(), std::to_string(level));
    }
    return true;
}

bool MasterGateway::slaveOutput(int output) const
{
    const auto found = m_outputs.find(m_sequencer.slaveAddress());
    return found == m_outputs.end() ? kStartOutputs[output - 1] : found->second[output - 1];
}

void MasterGateway::cycleFinished(const linkpanel::ModuleCycle& cycle)
{
    const Record record{QDateTime::currentDateTime(), m_elapsed.elapsed(), cycle};
    QByteArray state = jsonLine(record);
    state.chop(1); // the line end
    m_client.publish({m_layout.moduleState(cycle.address), state.toStdString(), false});
    if (m_settings.metrics)
        m_settings.metrics->record(m_layout.masterId(), cycle,
                                   static_cast<double>(record.time.toMSecsSinceEpoch()) / 1000);
    if (cycle.module == Module::Master)
        return;
    const bool good = cycle.status == linkpanel::ModuleCycle::Status::Ok;
    publishRetained(m_layout.slaveStatus(cycle.address), good ? "online" : "offline");
    m_nextSlave = (m_nextSlave + 1) % m_settings.slaves.size();
    m_sequencer.setSlaveAddress(m_settings.slaves[m_nextSlave]);
}

void MasterGateway::publishRetained(const std::string& topic, const std::string& payload)
{
    auto& current = m_retained[topic];
    if (current == payload)
        return;
    current = payload;
    m_client.publish({topic, payload, true});
}

void MasterGateway::announce()
{
    if (!m_settings.discoveryPrefix.empty())
        for (gateway::OutgoingMessage& config : gateway::discoveryConfigs(
                 m_layout, m_settings.discoveryPrefix, m_settings.slaves, m_settings.version))
            m_client.publish(std::move(config));
}

void MasterGateway::brokerConnected()
{
    // A broker that was restarted may have lost what it held: all of it again.
    for (const auto& [topic, payload] : m_retained)
        m_client.publish({topic, payload, true});
    announce();
    const gateway::OutgoingMessage online{m_layout.status(), "online", true};
    if (!m_client.publishConfirmed(online))
        m_client.publish(online);
}

void MasterGateway::messageReceived(const QByteArray& topic, const QByteArray& payload)
{
    const std::string_view topicText(topic.constData(), static_cast<std::size_t>(topic.size()));
    const std::string_view payloadText(payload.constData(),
                                       static_cast<std::size_t>(payload.size()));
    if (!m_settings.discoveryPrefix.empty() &&
        topicText == gateway::homeAssistantStatusTopic(m_settings.discoveryPrefix)) {
        if (payloadText == "online")
            announce();
        return;
    }
    if (!topic.endsWith("/set")) {
        // A retained output or power of an earlier run, read once before the first request.
        if (m_outputsRead)
            return;
        const std::string asCommand = std::string(topicText) + "/set";
        const gateway::Command command =
            gateway::parseCommand(m_layout, m_settings.slaves, asCommand, payloadText);
        if (const auto* output = std::get_if<gateway::OutputCommand>(&command))
            m_outputs[output->address][output->output - 1] = output->on;
        else if (const auto* power = std::get_if<gateway::PowerCommand>(&command))
            m_power = power->level;
        return;
    }
    const gateway::Command command =
        gateway::parseCommand(m_layout, m_settings.slaves, topicText, payloadText);
    if (const auto* refusal = std::get_if<gateway::Refusal>(&command)) {
        QTextStream(stderr) << "ferrolink gateway: " << QString::fromStdString(refusal->reason)
                            << '\n';
    } else if (const auto* output = std::get_if<gateway::OutputCommand>(&command)) {
        m_outputs[output->address][output->output - 1] = output->on;
        // As a click on a check box does: the slave's request goes next.
        if (m_outputsRead) {
            m_nextSlave = static_cast<std::size_t>(
                std::find(m_settings.slaves.begin(), m_settings.slaves.end(), output->address) -
                m_settings.slaves.begin());
            m_sequencer.setSlaveAddress(output->address);
            m_sequencer.setSlavePolling(true);
            m_sequencer.setState(linkpanel::PollingSequencer::kSlaveCycleStart);
            runAtAnswerPace();
        }
    } else if (const auto* power = std::get_if<gateway::PowerCommand>(&command)) {
        m_power = power->level;
    }
}

} // namespace ferrolink
