#pragma once

#include <array>
#include <string_view>

namespace gateway {

// One value that every module reports in its state, described once for every outlet: the
// record field that carries it and how Home Assistant shows it.
struct ModuleValue
{
    enum class Component { Sensor, BinarySensor };

    std::string_view objectId; // the entity's part of its Home Assistant object ID
    std::string_view field;    // the key in the state JSON (a record field)
    std::string_view name;
    Component component;
    std::string_view deviceClass; // empty: none
    std::string_view unit;        // empty: none
    bool diagnostic;
};

inline constexpr std::array<ModuleValue, 8> kModuleValues = {{
    {"ch1", "ch1_mv", "Channel 1", ModuleValue::Component::Sensor, "voltage", "mV", false},
    {"ch2", "ch2_mv", "Channel 2", ModuleValue::Component::Sensor, "voltage", "mV", false},
    {"ch3", "ch3_mv", "Channel 3", ModuleValue::Component::Sensor, "voltage", "mV", false},
    {"temperature", "temperature_c", "Temperature", ModuleValue::Component::Sensor, "temperature",
     "°C", false},
    {"rssi", "rssi_percent", "Signal strength", ModuleValue::Component::Sensor, "", "%", true},
    {"power", "power", "Transmit power", ModuleValue::Component::Sensor, "", "", true},
    {"in1", "in1", "Input 1", ModuleValue::Component::BinarySensor, "", "", false},
    {"in2", "in2", "Input 2", ModuleValue::Component::BinarySensor, "", "", false},
}};

} // namespace gateway
