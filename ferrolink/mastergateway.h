#pragma once

#include "commandtopic.h"
#include "cyclemetrics.h"
#include "moduleavailability.h"
#include "moduleconnection.h"
#include "modulecycle.h"
#include "mqttclient.h"
#include "pollingdriver.h"
#include "pollinglink.h"
#include "refusallog.h"
#include "slaverotation.h"
#include "topiclayout.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <map>

namespace ferrolink {

// One master module on the network: its polling as "Start" runs it, over the master and each
// listed slave in turn, every finished module cycle published as a state message; each
// module's availability, the slaves' outputs and the master's power as retained messages;
// commands from the broker carried by the next cycle of their module; Home Assistant's
// discovery, with what an earlier run announced and this one does not emptied. The polling
// runs whenever the module is bound, whether the broker is there or not.
class MasterGateway : public QObject, private polling::PollingLink, private polling::CycleObserver
{
    Q_OBJECT

public:
    struct Settings
    {
        std::vector<int> slaves;
        // Where discovery configs are announced, and read back and emptied when this run does
        // not announce them (fewer slaves, no discovery).
        std::string discoveryPrefix;
        bool discovery = true;
        // Where Home Assistant says "online" after its start, to be announced to again.
        std::string homeAssistantStatusTopic;
        std::string version;
        gateway::CycleMetrics* metrics = nullptr; // none: no metrics
        polling::PollingDriver::Settings polling;
        int power = 15; // until a retained power or the state file says otherwise
        // Kept outputs and power, so that a restart without the broker switches nothing;
        // empty: none kept.
        QString stateDir;
    };

    MasterGateway(ModuleConnection& connection, gateway::MqttClient& client,
                  gateway::TopicLayout layout, Settings settings, QObject* parent = nullptr);

    // The subscriptions the client needs at every connection: the command topics, the
    // retained outputs and power read at start, Home Assistant's status.
    static std::vector<std::string> subscriptions(const gateway::TopicLayout& layout,
                                                  const Settings& settings);

    // Polls from the moment the module is bound.
    void start();
    // Stops the polling, writes what is kept, and publishes every module offline.
    void stop();

signals:
    // A line for the log (the state file could not be read or written, say).
    void problem(const QString& line);

private:
    using Module = polling::PollingPanels::Module;

    bool hasActiveDevice() const override;
    bool SendCommand(std::string_view text) override;
    bool slaveOutput(int address, int output) const override;
    int masterPowerLevel() const override { return m_power; }

    void cycleFinished(const polling::ModuleCycle& cycle) override;

    void moduleBound();
    void moduleLost();

    void brokerConnected();
    // The retained messages of the subscriptions made at the connection are all in.
    void readBackDone();
    void messageReceived(const QByteArray& topic, const QByteArray& payload);
    void takeCommand(std::string_view topic, std::string_view payload);
    // An output or the power set as a command or a retained message of an earlier run says.
    void apply(const gateway::Command& command);
    // Keeps a retained message as the current value of its topic and publishes it.
    void publishRetained(const std::string& topic, const std::string& payload);
    void announce();
    // What this run announces: nothing without discovery.
    std::vector<gateway::OutgoingMessage> discoveryConfigs() const;
    // The filters under which an earlier run may have left retained messages.
    std::vector<std::string> readBackFilters() const;

    void loadState();
    // Writes the outputs and power to the state file soon, once for a burst of changes.
    void keepState();
    void saveState();

    ModuleConnection& m_connection;
    gateway::MqttClient& m_client;
    gateway::TopicLayout m_layout;
    Settings m_settings;
    polling::PollingDriver m_driver;
    polling::SlaveRotation m_rotation;
    gateway::ModuleAvailability m_availability;
    gateway::RefusalLog m_refusals;
    QElapsedTimer m_elapsed;
    QTimer m_saveTimer;                           // outputs switched often are written once
    std::map<int, std::array<bool, 2>> m_outputs; // the check boxes of each slave
    int m_power;
    bool m_running = false;
    bool m_outputsRead = false; // the retained outputs were read (or there were none)
    bool m_readingBack = false;
    std::vector<std::string> m_readBack; // retained topics of ours found at this connection
    std::map<std::string, std::string> m_retained; // what the broker holds of ours
};

} // namespace ferrolink
