/*
 * Polls one master and its slaves, publishes the results to MQTT and turns incoming topics into
 * outputs and power. A command only changes m_outputs or m_power; the broker sees the new value
 * once SendCommand() has passed it to the module. m_retained holds the last payload of the topics
 * sent by publishRetained(), to drop repeats and to send all again after a reconnect. Each broker
 * connection also starts a read-back of retained topics, which ends with stale ones being emptied.
 * Polling starts once start() was called and a module is bound, in either order.
 */
#include "mastergateway.h"

#include "commandtopic.h"
#include "discoveryconfig.h"
#include "gatewaystate.h"
#include "printabletext.h"
#include "record.h"
#include "staletopics.h"

#include <QDateTime>

namespace ferrolink {

namespace {
// The window's check boxes start checked.
constexpr std::array<bool, 2> kStartOutputs = {true, true};
// Outputs and power switched in a burst are written to the state file once.
constexpr int kSaveDelayMs = 1000;

const char* availabilityText(bool online)
{
    return online ? "online" : "offline";
}

// Address 0 is the master itself: slaves 3 and 5 give 0, 3, 5, and no slaves give just 0.
std::vector<int> moduleAddresses(const std::vector<int>& slaves)
{
    std::vector<int> addresses{0};
    addresses.insert(addresses.end(), slaves.begin(), slaves.end());
    return addresses;
}
} // namespace

// The initializers read m_settings because the parameter is moved from. Members are initialized in
// the order of their declaration, so m_settings must be declared before those that use it.
MasterGateway::MasterGateway(ModuleConnection& connection, gateway::MqttClient& client,
                             gateway::TopicLayout layout, Settings settings, QObject* parent)
    : QObject(parent), m_connection(connection), m_client(client), m_layout(std::move(layout)),
      m_settings(std::move(settings)), m_driver(connection.ring(), *this, m_settings.polling),
      m_rotation(m_settings.slaves), m_availability(moduleAddresses(m_settings.slaves)),
      m_power(m_settings.power)
{
    // Only a starting point: the state file and then the broker's retained values can replace it.
    // The offline states below are just noted, and go out when the broker connects.
    for (const int address : m_settings.slaves)
        m_outputs[address] = kStartOutputs;
    // Nothing is shown as live before a cycle said so.
    for (const int address : moduleAddresses(m_settings.slaves))
        m_retained[m_layout.moduleStatus(address)] = availabilityText(false);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &MasterGateway::saveState);

    polling::PollingSequencer& sequencer = m_driver.sequencer();
    sequencer.setCycleObserver(this);
    // Every listed slave is asked in turn however often it failed, so that its status shows
    // when it is back.
    sequencer.setDropsFailingSlave(false);
    sequencer.setSlavePolling(!m_settings.slaves.empty());
    connect(&m_connection, &ModuleConnection::reportReceived, &m_driver,
            &polling::PollingDriver::reportsArrived);
    connect(&m_connection, &ModuleConnection::bound, this, &MasterGateway::moduleBound);
    connect(&m_connection, &ModuleConnection::unplugged, this, &MasterGateway::moduleLost);
    connect(&m_client, &gateway::MqttClient::connected, this, &MasterGateway::brokerConnected);
    connect(&m_client, &gateway::MqttClient::messageReceived, this,
            &MasterGateway::messageReceived);
    connect(&m_client, &gateway::MqttClient::confirmed, this, &MasterGateway::readBackDone);
}

// Needs no object, since the client takes its subscriptions before the gateway that uses it is
// made.
std::vector<std::string> MasterGateway::subscriptions(const gateway::TopicLayout& layout,
                                                      const Settings& settings)
{
    std::vector<std::string> topics = layout.commandSubscriptions();
    // "+" matches exactly one topic level, so one filter covers every slave address. These are the
    // state topics, not the "/set" ones: they bring back values retained from an earlier run.
    topics.push_back(layout.masterRoot() + "/slave/+/out1");
    topics.push_back(layout.masterRoot() + "/slave/+/out2");
    topics.push_back(layout.power());
    if (settings.discovery)
        topics.push_back(settings.homeAssistantStatusTopic);
    return topics;
}

void MasterGateway::start()
{
    // Loaded before polling begins, so that the first cycle already works with the saved outputs
    // and power.
    loadState();
    m_elapsed.start();
    m_running = true;
    // A module bound before this point was ignored by moduleBound(), as m_running was still false;
    // it is caught up with here.
    if (m_connection.module().isBound())
        moduleBound();
}

void MasterGateway::stop()
{
    // Cleared first, so that a module bound from now on does not start the driver again.
    m_running = false;
    m_driver.stop();
    // A change still waiting for its delay would be lost, so it is written now.
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        saveState();
    }
    for (const int address : moduleAddresses(m_settings.slaves))
        publishRetained(m_layout.moduleStatus(address), availabilityText(false));
    // Said explicitly, because a broker discards the last will when a client disconnects in order.
    m_client.publish({m_layout.status(), "offline", true});
}

void MasterGateway::moduleBound()
{
    if (!m_running)
        return;
    // A cycle cut off by the module's going away is not continued.
    m_driver.sequencer().setState(polling::PollingSequencer::kMasterCycleStart);
    m_driver.start();
}

void MasterGateway::moduleLost()
{
    // Addresses already shown as offline cost no message, since publishRetained() drops a repeat.
    for (const int address : m_availability.masterLost())
        publishRetained(m_layout.moduleStatus(address), availabilityText(false));
    if (m_settings.metrics)
        m_settings.metrics->removeMaster(m_layout.masterId());
}

bool MasterGateway::hasActiveDevice() const
{
    return m_connection.module().isBound();
}

// Returns false and publishes nothing if the module did not take the command, so the broker keeps
// showing the last values sent.
bool MasterGateway::SendCommand(std::string_view text)
{
    if (!m_connection.module().send(text))
        return false;
    // What the module was just told is what the broker shows from now on.
    int address = 0;
    char output1 = 0;
    char output2 = 0;
    // sscanf needs a terminating zero, which a string_view does not promise.
    const std::string command(text);
    // "#prt 3,1,0" fills all three fields and publishes ON for output 1 and OFF for output 2 of
    // address 3. "#pwr 2" fails this match and publishes "2" as the power.
    if (std::sscanf(command.c_str(), "#prt %d,%c,%c", &address, &output1, &output2) == 3) {
        publishRetained(m_layout.output(address, 1), output1 == '1' ? "ON" : "OFF");
        publishRetained(m_layout.output(address, 2), output2 == '1' ? "ON" : "OFF");
    } else if (int level = 0; std::sscanf(command.c_str(), "#pwr %d", &level) == 1) {
        publishRetained(m_layout.power(), std::to_string(level));
    }
    return true;
}

// Outputs count from 1 and the array from 0. An address not listed gets the start value and is not
// added to the map.
bool MasterGateway::slaveOutput(int address, int output) const
{
    const auto found = m_outputs.find(address);
    return found == m_outputs.end() ? kStartOutputs[output - 1] : found->second[output - 1];
}

void MasterGateway::cycleFinished(const polling::ModuleCycle& cycle)
{
    const Record record{QDateTime::currentDateTime(), m_elapsed.elapsed(), cycle};
    QByteArray state = jsonLine(record);
    state.chop(1); // the line end
    // Sent for every cycle, failed ones too, and not retained: a late subscriber gets the next
    // cycle instead of an old one.
    m_client.publish({m_layout.moduleState(cycle.address), state.toStdString(), false});
    // Also decides the slaves' rotation below: a failed master cycle does not advance it, so no
    // slave loses its turn. An unplugged cycle skips metrics and availability, which moduleLost()
    // takes care of; recording it could bring back metrics removed there.
    const bool good = cycle.status == polling::ModuleCycle::Status::Ok;
    if (cycle.status != polling::ModuleCycle::Status::Unplugged) {
        if (m_settings.metrics)
            m_settings.metrics->record(m_layout.masterId(), cycle,
                                       static_cast<double>(record.time.toMSecsSinceEpoch()) / 1000);
        // Moves on good cycles only, so a silent module keeps the time of its last answer.
        if (good)
            publishRetained(m_layout.lastAnswer(cycle.address), isoTime(record.time).toStdString());
        // An offline slave keeps its metrics: its up is 0 and a value its cycles miss has no
        // sample already, while its counters go on counting.
        if (const auto online = m_availability.cycleEnded(cycle.address, good))
            publishRetained(m_layout.moduleStatus(cycle.address), availabilityText(*online));
    }
    // Only a master cycle that ran to its end is followed by a slave's.
    if (cycle.module == Module::Master && good && !m_rotation.empty())
        m_driver.sequencer().setSlaveAddress(m_rotation.next());
}

void MasterGateway::publishRetained(const std::string& topic, const std::string& payload)
{
    // A topic seen for the first time starts with an empty payload, so its first real value
    // differs and goes out.
    auto& current = m_retained[topic];
    if (current == payload)
        return;
    // Noted whether or not the broker is connected; what could not be sent then is sent by
    // brokerConnected().
    current = payload;
    m_client.publish({topic, payload, true});
}

void MasterGateway::announce()
{
    for (gateway::OutgoingMessage& config : discoveryConfigs())
        m_client.publish(std::move(config));
}

// Used both to subscribe and to unsubscribe, so the two match. The discovery filter is included
// even with discovery off, so that configs left by an earlier run are found and emptied.
std::vector<std::string> MasterGateway::readBackFilters() const
{
    std::vector<std::string> filters = m_layout.retainedSubscriptions();
    filters.push_back(gateway::discoveryConfigFilter(m_layout, m_settings.discoveryPrefix));
    return filters;
}

std::vector<gateway::OutgoingMessage> MasterGateway::discoveryConfigs() const
{
    // The empty list also tells readBackDone() that this run publishes no config, which makes
    // those found stale.
    if (!m_settings.discovery)
        return {};
    return gateway::discoveryConfigs(m_layout, m_settings.discoveryPrefix, m_settings.slaves,
                                     m_settings.version);
}

void MasterGateway::brokerConnected()
{
    // A broker that was restarted may have lost what it held: all of it again.
    for (const auto& [topic, payload] : m_retained)
        m_client.publish({topic, payload, true});
    announce();
    // A connection lost in the middle of a read-back may have left topics here.
    m_readBack.clear();
    m_readingBack = true;
    for (const std::string& filter : readBackFilters())
        m_client.subscribe(filter);
    // Its acknowledgement comes after the retained messages of the subscriptions above.
    const gateway::OutgoingMessage online{m_layout.status(), "online", true};
    // Without a confirmation to wait for, "online" goes out the plain way and the read-back ends
    // at once with what has arrived.
    if (!m_client.publishConfirmed(online)) {
        m_client.publish(online);
        readBackDone();
    }
}

void MasterGateway::readBackDone()
{
    // Set before the check below and not reset on a reconnect: from here on retained outputs and
    // power are no longer taken over, so they cannot undo newer commands.
    m_outputsRead = true;
    // Only the first confirmation after a connect ends the read-back; further ones change nothing.
    if (!m_readingBack)
        return;
    m_readingBack = false;
    for (const std::string& filter : readBackFilters())
        m_client.unsubscribe(filter);
    // What an earlier run left and this one does not publish: Home Assistant removes an entity
    // whose config is emptied, and nothing stale stays retained under our topics.
    for (const std::string& topic :
         gateway::topicsToEmpty(m_layout, m_settings.discoveryPrefix, m_readBack,
                                discoveryConfigs(), m_settings.slaves))
        m_client.publish({topic, "", true});
    m_readBack.clear();
}

void MasterGateway::messageReceived(const QByteArray& topic, const QByteArray& payload)
{
    const std::string_view topicText(topic.constData(), static_cast<std::size_t>(topic.size()));
    const std::string_view payloadText(payload.constData(),
                                       static_cast<std::size_t>(payload.size()));
    // An empty payload means nothing is retained under the topic, so there is nothing to empty
    // later. The size limit bounds the list however many topics the broker sends.
    if (m_readingBack && !payload.isEmpty() && m_readBack.size() < gateway::kMaxReadBackTopics)
        m_readBack.emplace_back(topicText);
    if (m_settings.discovery && topicText == m_settings.homeAssistantStatusTopic) {
        // Home Assistant says "online" when it has started, and gets the configs again then.
        if (payloadText == "online")
            announce();
        return;
    }
    // Checked before the retained values, so commands are accepted even while the read-back is
    // still going on.
    if (topic.endsWith("/set")) {
        takeCommand(topicText, payloadText);
        return;
    }
    // A retained output or power of an earlier run, taken once before any command.
    if (m_outputsRead || payload.isEmpty())
        return;
    // With "/set" added, a retained ".../slave/3/out1" passes the same checks as a command for it.
    // A value that is refused is dropped without a message.
    const std::string asCommand = std::string(topicText) + "/set";
    apply(gateway::parseCommand(m_layout, m_settings.slaves, asCommand, payloadText));
}

void MasterGateway::takeCommand(std::string_view topic, std::string_view payload)
{
    const gateway::Command command =
        gateway::parseCommand(m_layout, m_settings.slaves, topic, payload);
    // The refusal log decides whether a line is due; without one the refusal stays silent.
    if (const auto* refusal = std::get_if<gateway::Refusal>(&command)) {
        if (const auto line =
                m_refusals.refused(topic, refusal->reason, gateway::RefusalLog::Clock::now()))
            emit problem(QString::fromStdString(*line));
        return;
    }
    apply(command);
}

void MasterGateway::apply(const gateway::Command& command)
{
    if (const auto* output = std::get_if<gateway::OutputCommand>(&command)) {
        // Output 1 or 2 becomes index 0 or 1. Nothing is published here: that happens when the
        // polling sends the command.
        m_outputs[output->address][output->output - 1] = output->on;
        m_driver.sequencer().writeOutputsSoon(output->address);
    } else if (const auto* power = std::get_if<gateway::PowerCommand>(&command)) {
        m_power = power->level;
    } else {
        // A refusal changed nothing, so there is nothing to save.
        return;
    }
    keepState();
}

void MasterGateway::keepState()
{
    // A running timer is not restarted: changes at 0, 400 and 900 ms give one write at about 1000
    // ms, and a steady stream of commands cannot put it off. Without a state directory the timer
    // never starts.
    if (!m_settings.stateDir.isEmpty() && !m_saveTimer.isActive())
        m_saveTimer.start();
}

void MasterGateway::loadState()
{
    if (m_settings.stateDir.isEmpty())
        return;
    const gateway::LoadedState loaded =
        gateway::loadState(gateway::stateFilePath(m_settings.stateDir, m_layout.masterId()));
    // Problems are reported, but whatever could be loaded is still used.
    for (const QString& line : loaded.problems)
        emit problem(line);
    // Saved outputs of a slave that is no longer listed are passed over.
    for (const auto& [address, outputs] : loaded.state.outputs)
        if (m_outputs.contains(address))
            m_outputs[address] = outputs;
    // Without a saved power the one from the settings stays.
    if (loaded.state.power)
        m_power = *loaded.state.power;
}

void MasterGateway::saveState()
{
    gateway::MasterState state;
    state.outputs = m_outputs;
    state.power = m_power;
    // A failed write is reported and not repeated by itself; the next change starts the timer
    // again.
    if (const auto reason = gateway::saveState(
            gateway::stateFilePath(m_settings.stateDir, m_layout.masterId()), state))
        emit problem(QStringLiteral("cannot keep the outputs and power: %1").arg(*reason));
}

} // namespace ferrolink
