#pragma once

#include "latestmessages.h"
#include "topiclayout.h"

#include <string_view>
#include <vector>

namespace gateway {

// Home Assistant's MQTT discovery for one master and its polled slaves: one retained config
// message <discoveryPrefix>/<component>/<node_id>/<object_id>/config for every value of every
// module (the module values as sensors and binary sensors, each slave's outputs as switches,
// the master's power as a number, how its last cycle ended and when it last answered as
// diagnostics), each module a device, every slave via its master. An entity is available
// while both the gateway and its module are online; the two diagnostics follow the gateway
// alone. version: the gateway's, as the devices' software version.
std::vector<OutgoingMessage> discoveryConfigs(const TopicLayout& layout,
                                              std::string_view discoveryPrefix,
                                              const std::vector<int>& slaves,
                                              std::string_view version);

// The Home Assistant node ID of a master's configs: ferrolink_<masterId>.
std::string discoveryNodeId(const TopicLayout& layout);

// The subscription that reads back every retained config under the master's node ID,
// whatever its component: <discoveryPrefix>/+/<node_id>/+/config.
std::string discoveryConfigFilter(const TopicLayout& layout, std::string_view discoveryPrefix);

} // namespace gateway
