#pragma once

#include "hidcontroller.h"
#include "mastergateway.h"
#include "moduleconnection.h"
#include "mosquittolibrary.h"
#include "mqttclient.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace ferrolink {

// The master modules of a gateway: each one found (or each named) gets a connection, a broker
// connection with its own last will, and its polling. A module pulled keeps all three; its
// connection binds it again when it comes back. A module that another Ferrolink program uses
// is never shared: it is shown offline and tried again every few seconds until it is free.
class GatewayMasters : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        gateway::MqttClient::Settings client; // without will and subscriptions: one per master
        std::string topicPrefix;
        MasterGateway::Settings master;
        std::set<std::string> wanted; // the master IDs to take; empty: every one
    };

    GatewayMasters(linkpanel::HidController& controller, const gateway::MosquittoLibrary& library,
                   Settings settings, QObject* parent = nullptr);
    ~GatewayMasters() override;

    // Takes the masters present now; later ones as they come.
    void start();
    // How often a master not bound (in use elsewhere, say) is tried again.
    static constexpr int kRetryUnboundMs = 5000;

    // Each master's offline, and goodbye to the broker within timeoutMs each.
    void stop(int timeoutMs);
    std::size_t count() const { return m_masters.size(); }

signals:
    // One line per change of state: a master found, lost or in use, a broker connection.
    void stateChanged(const QString& line);
    // The broker refused a master's connection (credentials): nothing will change that.
    void refused(const QString& reason);

private:
    struct Master
    {
        std::unique_ptr<ModuleConnection> connection;
        std::unique_ptr<gateway::MqttClient> client;
        std::unique_ptr<MasterGateway> polling;
        bool brokerUp = false;
        bool brokerTried = false;
        QString notBound; // why the module is not bound, as last said; empty while bound
    };

    void search();
    void take(const std::string& id);
    // Tries every master not bound again: one in use elsewhere may be free now.
    void retryUnbound();
    void sayWhyNotBound(const std::string& id, Master& master);
    void watchBroker(const std::string& id, Master& master);

    linkpanel::HidController& m_controller;
    const gateway::MosquittoLibrary& m_library;
    Settings m_settings;
    // Each module's ID by device path, as the last search found them together.
    std::map<std::string, std::string> m_ids;
    std::map<std::string, Master> m_masters;
    QTimer m_retryTimer;
};

} // namespace ferrolink
