/*
 * Keeps one set of connection, broker client and polling for each master ID and reports their
 * changes as lines of text. A device change or start() leads to search(), which renews the IDs and
 * calls take() for each wanted one that is new. Entries are not removed when a module is
 * unplugged, so the same client and polling serve it again later. A timer retries the unbound
 * ones, since a module released by another program need not cause a device change.
 */
#include "gatewaymasters.h"

#include "modulebinding.h"

namespace ferrolink {

using linkpanel::HidDevice;

GatewayMasters::GatewayMasters(linkpanel::HidController& controller,
                               const gateway::MosquittoLibrary& library, Settings settings,
                               QObject* parent)
    : QObject(parent), m_controller(controller), m_library(library), m_settings(std::move(settings))
{
    // Before any master's connection: the IDs are current when they look for their modules.
    connect(&m_controller, &linkpanel::HidController::deviceChange, this, &GatewayMasters::search);
    m_retryTimer.setInterval(kRetryUnboundMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &GatewayMasters::retryUnbound);
}

GatewayMasters::~GatewayMasters() = default;

void GatewayMasters::start()
{
    search();
    m_retryTimer.start();
}

// The timer stops first, so that no retry binds a module during the goodbye. Each polling stops
// before its client closes, because it works through that client.
void GatewayMasters::stop(int timeoutMs)
{
    m_retryTimer.stop();
    for (auto& [id, master] : m_masters) {
        master.polling->stop();
        master.client->close(timeoutMs);
    }
}

void GatewayMasters::search()
{
    std::vector<std::string> paths;
    std::vector<linkpanel::MasterIdentity> identities;
    m_controller.enumerate([&](HidDevice& device, int) {
        if (linkpanel::ModuleBinding::isModule(device)) {
            paths.push_back(device.path());
            identities.push_back(linkpanel::ModuleBinding::identity(device));
        }
        return true;
    });
    // The IDs are made from all identities together, and ids[i] belongs to paths[i]. The two lists
    // must therefore be filled in the same step above.
    const std::vector<std::string> ids = linkpanel::masterIds(identities);
    // Rebuilt before any take(), whose connection looks up paths in this map. Paths of modules
    // that are gone drop out here.
    m_ids.clear();
    for (std::size_t i = 0; i < ids.size(); ++i)
        m_ids[paths[i]] = ids[i];
    for (const std::string& id : ids)
        if (!m_masters.contains(id) &&
            (m_settings.wanted.empty() || m_settings.wanted.contains(id)))
            take(id);
}

void GatewayMasters::take(const std::string& id)
{
    const QString name = QString::fromStdString(id);
    // The filter reads m_ids at each call and does not remember a path, so a module that returns
    // under another path is still recognised by its ID.
    auto connection =
        std::make_unique<ModuleConnection>(true, m_controller, [this, id](const HidDevice& device) {
            const auto found = m_ids.find(device.path());
            return found != m_ids.end() && found->second == id;
        });
    const gateway::TopicLayout layout(m_settings.topicPrefix, id);
    gateway::MqttClient::Settings clientSettings = m_settings.client;
    // Set before the client is made, since MQTT hands the will over when connecting. The broker
    // can then announce "offline" itself if the connection breaks off.
    clientSettings.will = {layout.status(), "offline", true};
    clientSettings.subscriptions = MasterGateway::subscriptions(layout, m_settings.master);
    // The handlers below keep this reference. That holds because std::map does not move its
    // elements when others are inserted, and no entry is erased.
    Master& master = m_masters[id];
    master.connection = std::move(connection);
    master.client = std::make_unique<gateway::MqttClient>(m_library, clientSettings);
    master.polling = std::make_unique<MasterGateway>(*master.connection, *master.client, layout,
                                                     m_settings.master);
    connect(master.connection.get(), &ModuleConnection::unplugged, this, [this, name, &master] {
        // Gone is said here; the tries that follow say something only when it changes.
        master.notBound = master.connection->whyNotBound();
        emit stateChanged(QStringLiteral("master %1 lost").arg(name));
    });
    connect(master.connection.get(), &ModuleConnection::bound, this, [this, name, &master] {
        master.notBound.clear();
        emit stateChanged(QStringLiteral("master %1 found").arg(name));
    });
    connect(master.polling.get(), &MasterGateway::problem, this, [this, name](const QString& line) {
        emit stateChanged(QStringLiteral("master %1: %2").arg(name, line));
    });
    // Connected before the client starts, so that its first result is not missed.
    watchBroker(id, master);
    if (const auto problem = master.client->start()) {
        emit refused(*problem);
        return;
    }
    master.polling->start();
    master.connection->search();
    if (!master.connection->module().isBound())
        sayWhyNotBound(id, master);
}

void GatewayMasters::retryUnbound()
{
    for (auto& [id, master] : m_masters) {
        if (master.connection->module().isBound())
            continue;
        master.connection->search();
        if (!master.connection->module().isBound())
            sayWhyNotBound(id, master);
    }
}

// Speaks only when the reason differs from the last one said: three retries with the same reason
// give one line, not three. Binding clears notBound, so the same reason is told again after a
// later loss.
void GatewayMasters::sayWhyNotBound(const std::string& id, Master& master)
{
    const QString why = master.connection->whyNotBound();
    if (why == master.notBound)
        return;
    master.notBound = why;
    emit stateChanged(QStringLiteral("master %1 not taken, trying again every %2 s: %3")
                          .arg(QString::fromStdString(id))
                          .arg(kRetryUnboundMs / 1000)
                          .arg(why));
}

// From brokerUp and brokerTried both false, the first failure says "unreachable" and the next ones
// say nothing. After a connection, the first failure says "lost". The flags change only after the
// line is built, because its wording depends on the old brokerUp.
void GatewayMasters::watchBroker(const std::string& id, Master& master)
{
    const QString prefix = QStringLiteral("master %1: broker ").arg(QString::fromStdString(id));
    connect(master.client.get(), &gateway::MqttClient::connected, this, [this, prefix, &master] {
        master.brokerUp = true;
        emit stateChanged(prefix + QStringLiteral("connected"));
    });
    connect(master.client.get(), &gateway::MqttClient::connectionDown, this,
            [this, prefix, &master](const QString& reason) {
                // One line for each change, not one for each try.
                if (master.brokerUp || !master.brokerTried)
                    emit stateChanged(prefix + (master.brokerUp
                                                    ? QStringLiteral("lost: %1")
                                                    : QStringLiteral("unreachable, trying "
                                                                     "again: %1"))
                                                   .arg(reason));
                master.brokerUp = false;
                master.brokerTried = true;
            });
    connect(master.client.get(), &gateway::MqttClient::refused, this, &GatewayMasters::refused);
}

} // namespace ferrolink
