/*
 * Builds the retained JSON configs from which Home Assistant creates its devices and entities.
 * discoveryConfigs goes through address 0, which stands for the master, and then the slaves, with
 * one ModuleDiscovery for each. The methods of that class start from entity(), add the keys their
 * kind of entity needs and hand the result to message(), which makes the topic. Topics,
 * identifiers and the read-back filter all take the node ID from discoveryNodeId, so they change
 * together.
 */
#include "discoveryconfig.h"

#include "commandtopic.h"
#include "modulevalues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace gateway {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Everything one module's configs share: its device block, its availability, its names.
class ModuleDiscovery
{
public:
    // The device block is made once and repeated in each config, which is how Home Assistant
    // groups the entities under one device. The layout is held by reference and the prefix as a
    // view, so both must outlive this object.
    ModuleDiscovery(const TopicLayout& layout, std::string_view discoveryPrefix, int address,
                    std::string_view version)
        : m_layout(layout), m_discoveryPrefix(discoveryPrefix), m_address(address),
          m_nodeId(discoveryNodeId(layout)),
          m_moduleId(address == 0 ? std::string("master") : "slave" + std::to_string(address))
    {
        QJsonObject device;
        device.insert("identifiers", QJsonArray{text(deviceId(address))});
        device.insert("manufacturer", "Ferrolink");
        device.insert("sw_version", text(version));
        if (address == 0) {
            device.insert("name", text("Ferrolink master " + layout.masterId()));
            device.insert("model", "Master module");
        } else {
            device.insert("name", text("Ferrolink slave " + std::to_string(address) + " of " +
                                       layout.masterId()));
            device.insert("model", "Slave module");
            // Has to equal the identifier in the master's own device block, or the slave would not
            // be linked to it; both come from deviceId(0).
            device.insert("via_device", text(deviceId(0)));
        }
        m_device = device;
    }

    // Whose status an entity follows: the gateway's alone keeps it shown while the module is
    // offline.
    enum class Availability { GatewayAndModule, Gateway };

    // A config with what every entity of the module carries.
    QJsonObject entity(std::string_view objectId, std::string_view name,
                       Availability availability = Availability::GatewayAndModule) const
    {
        // With the mode "all", an entity is available only while every topic listed here reports
        // it so. The gateway's status is in the list in both cases; the module's own joins it
        // unless the caller asks for the gateway alone.
        QJsonArray topics{QJsonObject{{"topic", text(m_layout.status())}}};
        if (availability == Availability::GatewayAndModule)
            topics.append(QJsonObject{{"topic", text(m_layout.moduleStatus(m_address))}});
        return QJsonObject{
            {"name", text(name)},     {"unique_id", text(uniqueId(objectId))},
            {"availability", topics}, {"availability_mode", "all"},
            {"device", m_device},
        };
    }

    OutgoingMessage message(std::string_view component, std::string_view objectId,
                            const QJsonObject& config) const
    {
        // Module and object share one topic level: output 1 of slave 12 goes to
        // <prefix>/switch/<node_id>/slave12_out1/config. A slash in either part would add a level,
        // and discoveryConfigFilter would no longer match the topic.
        const std::string topic = std::string(m_discoveryPrefix) + '/' + std::string(component) +
                                  '/' + m_nodeId + '/' + m_moduleId + '_' + std::string(objectId) +
                                  "/config";
        // The last field is retain: the broker keeps the config and hands it to a Home Assistant
        // that subscribes later, for example after its restart.
        return {topic, QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString(), true};
    }

    // All values of a module name the same state topic, so each config carries a template that
    // picks its own field out of that JSON message.
    OutgoingMessage value(const ModuleValue& v) const
    {
        QJsonObject config = entity(v.objectId, v.name);
        config.insert("state_topic", text(m_layout.moduleState(m_address)));
        config.insert("value_template", text("{{ value_json." + std::string(v.field) + " }}"));
        // Optional keys are left out when the table has nothing for them, rather than sent with an
        // empty value.
        if (!v.deviceClass.empty())
            config.insert("device_class", text(v.deviceClass));
        if (!v.unit.empty())
            config.insert("unit_of_measurement", text(v.unit));
        if (v.diagnostic)
            config.insert("entity_category", "diagnostic");
        // Sensors leave here, since the state class belongs to numeric readings and the payloads
        // below to binary sensors.
        if (v.component == ModuleValue::Component::Sensor) {
            config.insert("state_class", "measurement");
            return message("sensor", v.objectId, config);
        }
        // Home Assistant compares the template's result with these texts. They have to be given
        // because its defaults are ON and OFF.
        config.insert("payload_on", "1");
        config.insert("payload_off", "0");
        return message("binary_sensor", v.objectId, config);
    }

    // Each output has a state topic of its own, so no template is needed. The command payloads are
    // exactly the two words that parseCommand accepts; another spelling would be refused there.
    OutgoingMessage output(int output) const
    {
        const std::string objectId = "out" + std::to_string(output);
        QJsonObject config = entity(objectId, "Output " + std::to_string(output));
        config.insert("state_topic", text(m_layout.output(m_address, output)));
        config.insert("command_topic", text(m_layout.outputCommand(m_address, output)));
        config.insert("payload_on", "ON");
        config.insert("payload_off", "OFF");
        return message("switch", objectId, config);
    }

    // How the module's last cycle ended (ok, absent, timeout, unplugged), shown while the
    // module is offline too, since that is when it tells why.
    OutgoingMessage lastCycle() const
    {
        QJsonObject config = entity("last_cycle", "Last cycle", Availability::Gateway);
        config.insert("state_topic", text(m_layout.moduleState(m_address)));
        config.insert("value_template", "{{ value_json.status }}");
        config.insert("entity_category", "diagnostic");
        return message("sensor", "last_cycle", config);
    }

    // There is no template, so the topic's whole payload is taken as the time; the timestamp class
    // expects it in ISO 8601 form with a time zone. Following the gateway alone keeps the time on
    // show while the module is offline.
    OutgoingMessage lastAnswer() const
    {
        QJsonObject config = entity("last_answer", "Last answer", Availability::Gateway);
        config.insert("state_topic", text(m_layout.lastAnswer(m_address)));
        config.insert("device_class", "timestamp");
        config.insert("entity_category", "diagnostic");
        return message("sensor", "last_answer", config);
    }

    // The limits and the step offer only whole levels from 0 to maxLevel, the range parseCommand
    // accepts when the caller passes kMaxPowerLevel.
    OutgoingMessage powerSetting(int maxLevel) const
    {
        QJsonObject config = entity("power_setting", "Transmit power setting");
        config.insert("state_topic", text(m_layout.power()));
        config.insert("command_topic", text(m_layout.powerCommand()));
        config.insert("min", 0);
        config.insert("max", maxLevel);
        config.insert("step", 1);
        config.insert("entity_category", "config");
        return message("number", "power_setting", config);
    }

private:
    // The master's device is the bare node ID, a slave's has its address appended, as in
    // <node_id>_slave12.
    std::string deviceId(int address) const
    {
        return address == 0 ? m_nodeId : m_nodeId + "_slave" + std::to_string(address);
    }
    // Home Assistant recognizes an entity by this ID across restarts, so a change to its form
    // makes existing entities appear as new ones. The node ID in front keeps the entities of two
    // masters apart.
    std::string uniqueId(std::string_view objectId) const
    {
        return m_nodeId + '_' + m_moduleId + '_' + std::string(objectId);
    }

    const TopicLayout& m_layout;
    std::string_view m_discoveryPrefix;
    int m_address;
    std::string m_nodeId;
    std::string m_moduleId;
    QJsonObject m_device;
};

} // namespace

std::vector<OutgoingMessage> discoveryConfigs(const TopicLayout& layout,
                                              std::string_view discoveryPrefix,
                                              const std::vector<int>& slaves,
                                              std::string_view version)
{
    std::vector<OutgoingMessage> messages;
    // The master comes first, ahead of the slaves that refer to its device. The list given should
    // hold slave addresses only: a 0 in it would produce the master's configs a second time.
    std::vector<int> addresses{0};
    addresses.insert(addresses.end(), slaves.begin(), slaves.end());
    for (const int address : addresses) {
        const ModuleDiscovery module(layout, discoveryPrefix, address, version);
        for (const ModuleValue& v : kModuleValues)
            messages.push_back(module.value(v));
        messages.push_back(module.lastCycle());
        messages.push_back(module.lastAnswer());
        if (address == 0) {
            messages.push_back(module.powerSetting(kMaxPowerLevel));
        } else {
            messages.push_back(module.output(1));
            messages.push_back(module.output(2));
        }
    }
    return messages;
}

std::string discoveryNodeId(const TopicLayout& layout)
{
    return "ferrolink_" + layout.masterId();
}

// Each + matches exactly one topic level: the first stands for the component, the second for the
// module and object joined by message().
std::string discoveryConfigFilter(const TopicLayout& layout, std::string_view discoveryPrefix)
{
    return std::string(discoveryPrefix) + "/+/" + discoveryNodeId(layout) + "/+/config";
}

} // namespace gateway
