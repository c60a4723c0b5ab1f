#pragma once

#include "answerpace.h"
#include "cyclemetrics.h"
#include "moduleconnection.h"
#include "modulecycle.h"
#include "mqttclient.h"
#include "pollinglink.h"
#include "pollingsequencer.h"
#include "topiclayout.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <map>

namespace ferrolink {

// One master module on the network: its polling as "Start" runs it, over the master and each
// listed slave in turn, every finished module cycle published as a state message, the slaves'
// availability, outputs and the master's power as retained messages, commands from the broker
// sent as the next request, and Home Assistant's discovery. The polling goes at the window's
// pace, one step per tick, or at the pace of the answers.
class MasterGateway : public QObject,
                      private linkpanel::PollingLink,
                      private linkpanel::CycleObserver
{
    Q_OBJECT

public:
    enum class Pace {
        Tick,    // one step per 100 ms tick, as the window polls
        Answers, // each request as soon as the answer before it was taken
    };

    struct Settings
    {
        std::vector<int> slaves;
        std::string discoveryPrefix; // empty: no discovery
        std::string version;
        gateway::CycleMetrics* metrics = nullptr; // none: no metrics
        Pace pace = Pace::Tick;
        int power = 15;             // until a retained power says otherwise
        int answerTimeoutMs = 2000; // for each answer, from its request
    };

    MasterGateway(ModuleConnection& connection, gateway::MqttClient& client,
                  gateway::TopicLayout layout, Settings settings, QObject* parent = nullptr);

    // The subscriptions the client needs: the command topics, the retained outputs and power
    // read at start, Home Assistant's status.
    static std::vector<std::string> subscriptions(const gateway::TopicLayout& layout,
                                                  const std::string& discoveryPrefix);

    void start();
    // Publishes offline, as the will would.
    void stop();

private:
    using Module = linkpanel::PollingPanels::Module;

    bool hasActiveDevice() const override;
    bool SendCommand(std::string_view text) override;
    bool slaveOutput(int output) const override;
    int masterPowerLevel() const override { return m_power; }

    void cycleFinished(const linkpanel::ModuleCycle& cycle) override;

    void brokerConnected();
    void messageReceived(const QByteArray& topic, const QByteArray& payload);
    // Keeps a retained message as the current value of its topic and publishes it.
    void publishRetained(const std::string& topic, const std::string& payload);
    void announce();
    void beginSlavePolling();
    bool pacedByAnswers() const { return m_settings.pace == Pace::Answers; }
    // At Pace::Answers, runs the steps that need not wait.
    void runAtAnswerPace();

    ModuleConnection& m_connection;
    gateway::MqttClient& m_client;
    gateway::TopicLayout m_layout;
    Settings m_settings;
    linkpanel::PollingSequencer m_sequencer;
    linkpanel::AnswerPace m_answerPace; // drives the sequencer at Pace::Answers
    QTimer m_pumpTimer;
    QTimer m_sequencerTimer; // at Pace::Answers the clock of the table's waiting ticks
    QTimer m_answerTimer;    // from each request written to its answer's time limit
    QElapsedTimer m_elapsed;
    std::map<int, std::array<bool, 2>> m_outputs; // the check boxes of each slave
    int m_power;
    std::size_t m_nextSlave = 0;
    bool m_outputsRead = false; // the retained outputs were read (or there were none)
    std::map<std::string, std::string> m_retained; // what the broker holds of ours
};

} // namespace ferrolink
