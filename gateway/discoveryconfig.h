#pragma once

#include "latestmessages.h"
#include "topiclayout.h"

#include <string_view>
#include <vector>

namespace gateway {

// Home Assistant's MQTT discovery for one master and its polled slaves: one retained config
// message <discoveryPrefix>/<component>/<node_id>/<object_id>/config for every value of every
// module (the module values as sensors and binary sensors, each slave's outputs as switches,
// the master's power as a number), each module a device, every slave via its master.
// version: the gateway's, as the devices' software version.
std::vector<OutgoingMessage> discoveryConfigs(const TopicLayout& layout,
                                              std::string_view discoveryPrefix,
                                              const std::vector<int>& slaves,
                                              std::string_view version);

// The topic on which Home Assistant announces itself (online) after a start.
std::string homeAssistantStatusTopic(std::string_view discoveryPrefix);

} // namespace gateway
