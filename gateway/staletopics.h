#pragma once

#include "latestmessages.h"
#include "topiclayout.h"

#include <string>
#include <string_view>
#include <vector>

namespace gateway {

// Most read-back topics looked at; more than a master with 255 slaves ever leaves (about
// 3,100 configs and 1,000 retained topics). The rest are ignored.
constexpr std::size_t kMaxReadBackTopics = 8192;

// Which retained topics of an earlier run to empty (a retained empty payload, which also
// makes Home Assistant remove a discovered entity), given what the broker sent back on
// discoveryConfigFilter() and layout.retainedSubscriptions() and what the gateway announces
// now: its discovery configs (none with --no-discovery) and the slaves it polls. Only topics
// the gateway owns are ever named: configs under the master's node ID below discoveryPrefix
// and the retained topics of slaves no longer polled; the master's own stay. Each topic is
// named once, in the order read back.
std::vector<std::string> topicsToEmpty(const TopicLayout& layout, std::string_view discoveryPrefix,
                                       const std::vector<std::string>& readBack,
                                       const std::vector<OutgoingMessage>& configsNow,
                                       const std::vector<int>& slavesNow);

} // namespace gateway
