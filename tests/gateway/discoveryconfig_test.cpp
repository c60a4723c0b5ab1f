/*
 * Builds the MQTT discovery configs for a master with slaves 3 and 12 and compares them with the
 * JSON expected on each topic. The fixture generates the messages and turns them into a map by
 * topic, checking on the way that they are retained, parse and do not share a topic. Tests then
 * pick a config by its topic and compare the whole object, which also catches surplus keys, or
 * single keys; others walk the map for rules that hold across entities. The last test uses a
 * layout of its own with longer prefixes and no slaves.
 */
#include "discoveryconfig.h"
#include "topicfilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <map>

namespace gateway {
namespace {

// The configs by topic, parsed.
std::map<std::string, QJsonObject> configs(const std::vector<OutgoingMessage>& messages)
{
    std::map<std::string, QJsonObject> byTopic;
    for (const OutgoingMessage& m : messages) {
        // Retained, so that a subscriber that connects after the gateway still receives the
        // config.
        EXPECT_TRUE(m.retain) << m.topic;
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(m.payload), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << m.payload;
        // emplace keeps the first entry and reports false for a second one on the same topic; at a
        // broker the later retained message would replace the earlier.
        EXPECT_TRUE(byTopic.emplace(m.topic, document.object()).second) << m.topic << " twice";
    }
    return byTopic;
}

// Text that does not parse gives an empty object, so a slip in an expected device shows as a
// failed comparison.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

class DiscoveryConfig : public ::testing::Test
{
protected:
    // Must stay above byTopic, whose initialiser uses it.
    const TopicLayout layout{"ferrolink", "F00123"};
    const std::map<std::string, QJsonObject> byTopic =
        configs(discoveryConfigs(layout, "homeassistant", {3, 12}, "1.2.0"));

    // A missing topic is reported with its name and gives an empty object, so the comparisons that
    // follow fail as well instead of reading past the map's end.
    QJsonObject config(const std::string& topic) const
    {
        const auto found = byTopic.find(topic);
        EXPECT_NE(found, byTopic.end()) << topic;
        return found == byTopic.end() ? QJsonObject() : found->second;
    }
};

// The device block that the master's entities share; the same identifier is what groups them into
// one device.
const char kMasterDevice[] = R"({"identifiers": ["ferrolink_F00123"],
    "name": "Ferrolink master F00123", "manufacturer": "Ferrolink", "model": "Master module",
    "sw_version": "1.2.0"})";
// via_device repeats the master's identifier, which places the slave behind it.
const char kSlave3Device[] = R"({"identifiers": ["ferrolink_F00123_slave3"],
    "name": "Ferrolink slave 3 of F00123", "manufacturer": "Ferrolink", "model": "Slave module",
    "sw_version": "1.2.0", "via_device": "ferrolink_F00123"})";

TEST_F(DiscoveryConfig, everyModuleValueOutputAndThePowerHasOneConfig)
{
    // Master: 8 values, 2 diagnostics and the power setting; each slave: 8 values,
    // 2 diagnostics and two outputs.
    EXPECT_EQ(byTopic.size(), 11u + 2 * 12u);
    // Five levels: prefix, kind of entity, node, object and the word config. Node and object may
    // hold letters, digits, _ and - but no further slash.
    const QRegularExpression topic("^homeassistant/(sensor|binary_sensor|switch|number)/"
                                   "[A-Za-z0-9_-]+/[A-Za-z0-9_-]+/config$");
    QSet<QString> uniqueIds;
    // The gateway's own filter for these topics must match each of them, or a config could be
    // announced that the filter does not bring back.
    const std::string readBack = discoveryConfigFilter(layout, "homeassistant");
    for (const auto& [name, config] : byTopic) {
        EXPECT_TRUE(topic.match(QString::fromStdString(name)).hasMatch()) << name;
        EXPECT_TRUE(filterMatches(readBack, name)) << name;
        uniqueIds.insert(config["unique_id"].toString());
    }
    // The set drops repeated IDs, so equal sizes mean that none occurs twice. A missing ID reads
    // as an empty string, so two configs without one would show here too.
    EXPECT_EQ(uniqueIds.size(), static_cast<qsizetype>(byTopic.size()));
}

TEST_F(DiscoveryConfig, aSlaveChannelIsAVoltageSensorOnItsStateAvailableWithItsMaster)
{
    const QJsonObject c = config("homeassistant/sensor/ferrolink_F00123/slave3_ch1/config");
    // The module's values share one state topic and the template picks this one out of its JSON.
    // With mode all, the channel is available while both the gateway and the slave are online.
    const QJsonObject expected{
        {"name", "Channel 1"},
        {"unique_id", "ferrolink_F00123_slave3_ch1"},
        {"state_topic", "ferrolink/F00123/slave/3/state"},
        {"value_template", "{{ value_json.ch1_mv }}"},
        {"device_class", "voltage"},
        {"unit_of_measurement", "mV"},
        {"state_class", "measurement"},
        {"availability", QJsonArray{QJsonObject{{"topic", "ferrolink/F00123/status"}},
                                    QJsonObject{{"topic", "ferrolink/F00123/slave/3/status"}}}},
        {"availability_mode", "all"},
        {"device", json(kSlave3Device)},
    };
    EXPECT_EQ(c, expected) << QJsonDocument(c).toJson().toStdString();
}

TEST_F(DiscoveryConfig, everyEntityButTheTwoDiagnosticsNeedsTheGatewayAndItsModuleOnline)
{
    // Captures the kind of module, its address and the entity: slave12_in2 gives slave, 12 and
    // in2, while master_rssi gives master, an empty address and rssi.
    const QRegularExpression module("^homeassistant/[a-z_]+/ferrolink_F00123/(master|slave)(\\d*)_"
                                    "([a-z0-9_]+)/config$");
    for (const auto& [topic, config] : byTopic) {
        const auto match = module.match(QString::fromStdString(topic));
        ASSERT_TRUE(match.hasMatch()) << topic;
        const QString moduleStatus =
            match.captured(1) == "master"
                ? QStringLiteral("ferrolink/F00123/master/status")
                : QStringLiteral("ferrolink/F00123/slave/%1/status").arg(match.captured(2));
        // JSON arrays compare in order, so the gateway's status has to come before the module's.
        QJsonArray expected{QJsonObject{{"topic", "ferrolink/F00123/status"}}};
        const QString object = match.captured(3);
        // These two tell how a module's polling is going, so they must stay readable when the
        // module is offline; they depend on the gateway alone.
        if (object != "last_cycle" && object != "last_answer")
            expected.append(QJsonObject{{"topic", moduleStatus}});
        EXPECT_EQ(config["availability"], expected) << topic;
        EXPECT_EQ(config["availability_mode"], "all") << topic;
    }
}

TEST_F(DiscoveryConfig, lastCycleAndLastAnswerAreDiagnosticsOfEachModule)
{
    const QJsonObject lastCycle =
        config("homeassistant/sensor/ferrolink_F00123/slave12_last_cycle/config");
    // The device is taken from another entity of slave 12, so this checks that both belong to the
    // same device without spelling it out.
    const QJsonObject expectedCycle{
        {"name", "Last cycle"},
        {"unique_id", "ferrolink_F00123_slave12_last_cycle"},
        {"state_topic", "ferrolink/F00123/slave/12/state"},
        {"value_template", "{{ value_json.status }}"},
        {"entity_category", "diagnostic"},
        {"availability", QJsonArray{QJsonObject{{"topic", "ferrolink/F00123/status"}}}},
        {"availability_mode", "all"},
        {"device", config("homeassistant/sensor/ferrolink_F00123/slave12_ch1/config")["device"]},
    };
    EXPECT_EQ(lastCycle, expectedCycle) << QJsonDocument(lastCycle).toJson().toStdString();

    const QJsonObject lastAnswer =
        config("homeassistant/sensor/ferrolink_F00123/master_last_answer/config");
    // There is no value_template here: the topic is the entity's own, and its whole payload is the
    // time.
    const QJsonObject expectedAnswer{
        {"name", "Last answer"},
        {"unique_id", "ferrolink_F00123_master_last_answer"},
        {"state_topic", "ferrolink/F00123/master/last_answer"},
        {"device_class", "timestamp"},
        {"entity_category", "diagnostic"},
        {"availability", QJsonArray{QJsonObject{{"topic", "ferrolink/F00123/status"}}}},
        {"availability_mode", "all"},
        {"device", json(kMasterDevice)},
    };
    EXPECT_EQ(lastAnswer, expectedAnswer) << QJsonDocument(lastAnswer).toJson().toStdString();
    EXPECT_EQ(
        config("homeassistant/sensor/ferrolink_F00123/master_last_cycle/config")["state_topic"],
        "ferrolink/F00123/master/state");
}

TEST_F(DiscoveryConfig, temperatureAndDiagnosticsOfTheMaster)
{
    const QJsonArray masterAvailability{QJsonObject{{"topic", "ferrolink/F00123/status"}},
                                        QJsonObject{{"topic", "ferrolink/F00123/master/status"}}};
    const QJsonObject temperature =
        config("homeassistant/sensor/ferrolink_F00123/master_temperature/config");
    EXPECT_EQ(temperature["device_class"], "temperature");
    EXPECT_EQ(temperature["unit_of_measurement"], QString::fromUtf8("°C"));
    EXPECT_EQ(temperature["value_template"], "{{ value_json.temperature_c }}");
    EXPECT_EQ(temperature["state_topic"], "ferrolink/F00123/master/state");
    EXPECT_EQ(temperature["availability"], masterAvailability);
    EXPECT_EQ(temperature["device"], json(kMasterDevice));
    // A measured value rather than a diagnostic, unlike the rssi and power sensors below.
    EXPECT_FALSE(temperature.contains("entity_category"));

    const QJsonObject rssi = config("homeassistant/sensor/ferrolink_F00123/master_rssi/config");
    EXPECT_EQ(rssi["unit_of_measurement"], "%");
    EXPECT_EQ(rssi["entity_category"], "diagnostic");
    EXPECT_FALSE(rssi.contains("device_class"));
    const QJsonObject power = config("homeassistant/sensor/ferrolink_F00123/slave12_power/config");
    EXPECT_EQ(power["entity_category"], "diagnostic");
    EXPECT_EQ(power["value_template"], "{{ value_json.power }}");
    // The power is a plain level, so it must not claim a unit.
    EXPECT_FALSE(power.contains("unit_of_measurement"));
}

TEST_F(DiscoveryConfig, inputsOutputsAndThePowerSettingKeyByKey)
{
    const QJsonObject input =
        config("homeassistant/binary_sensor/ferrolink_F00123/slave12_in2/config");
    EXPECT_EQ(input["state_topic"], "ferrolink/F00123/slave/12/state");
    EXPECT_EQ(input["value_template"], "{{ value_json.in2 }}");
    // Inputs are read from the module's state, where they stand as 1 and 0; the outputs below have
    // topics of their own with ON and OFF.
    EXPECT_EQ(input["payload_on"], "1");
    EXPECT_EQ(input["payload_off"], "0");
    EXPECT_FALSE(input.contains("state_class"));

    const QJsonObject output = config("homeassistant/switch/ferrolink_F00123/slave3_out2/config");
    // The command topic is the state topic with /set added. As the two differ, the switch shows
    // what the gateway reports and not the command just sent.
    const QJsonObject expectedOutput{
        {"name", "Output 2"},
        {"unique_id", "ferrolink_F00123_slave3_out2"},
        {"state_topic", "ferrolink/F00123/slave/3/out2"},
        {"command_topic", "ferrolink/F00123/slave/3/out2/set"},
        {"payload_on", "ON"},
        {"payload_off", "OFF"},
        {"availability", QJsonArray{QJsonObject{{"topic", "ferrolink/F00123/status"}},
                                    QJsonObject{{"topic", "ferrolink/F00123/slave/3/status"}}}},
        {"availability_mode", "all"},
        {"device", json(kSlave3Device)},
    };
    EXPECT_EQ(output, expectedOutput) << QJsonDocument(output).toJson().toStdString();

    const QJsonObject number =
        config("homeassistant/number/ferrolink_F00123/master_power_setting/config");
    // The setting that can be written, with whole steps from 0 to 15. It is an entity of its own
    // next to the power sensor, which only shows the level in the state.
    const QJsonObject expectedNumber{
        {"name", "Transmit power setting"},
        {"unique_id", "ferrolink_F00123_master_power_setting"},
        {"state_topic", "ferrolink/F00123/master/power"},
        {"command_topic", "ferrolink/F00123/master/power/set"},
        {"min", 0},
        {"max", 15},
        {"step", 1},
        {"entity_category", "config"},
        {"availability", QJsonArray{QJsonObject{{"topic", "ferrolink/F00123/status"}},
                                    QJsonObject{{"topic", "ferrolink/F00123/master/status"}}}},
        {"availability_mode", "all"},
        {"device", json(kMasterDevice)},
    };
    EXPECT_EQ(number, expectedNumber) << QJsonDocument(number).toJson().toStdString();
}

TEST(DiscoveryPrefix, theDiscoveryPrefixLeadsEveryTopicAndTheReadBackFilter)
{
    const TopicLayout layout("a/b", "M");
    // Both prefixes hold a slash, and the empty slave list leaves the master's configs. rfind from
    // position 0 gives 0 exactly when the topic starts with the prefix.
    for (const OutgoingMessage& m : discoveryConfigs(layout, "ha/test", {}, "1"))
        EXPECT_EQ(m.topic.rfind("ha/test/", 0), 0u) << m.topic;
    // The layout's prefix a/b does not appear in the filter: the node is named after the master
    // alone. The two + stand for the kind of entity and the object.
    EXPECT_EQ(discoveryConfigFilter(layout, "ha/test"), "ha/test/+/ferrolink_M/+/config");
}

} // namespace
} // namespace gateway
