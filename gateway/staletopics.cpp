/*
 * Decides for each topic read back whether the gateway owns it and no longer uses it. It first
 * gathers the topics to keep, from the current configs and slaves, and the retained topics of
 * every possible slave address. A read-back topic is then named if it is a slave topic or matches
 * the config pattern, and is not among the kept ones.
 */
#include "staletopics.h"

#include "discoveryconfig.h"

#include <unordered_set>

namespace gateway {

namespace {

// <prefix>/<component>/<node_id>/<object_id>/config with single-level component and object ID.
bool isConfigOf(std::string_view topic, std::string_view discoveryPrefix, const std::string& nodeId)
{
    // The slash after the prefix is required, so that the prefix home does not match homes/sensor.
    if (discoveryPrefix.empty() || topic.substr(0, discoveryPrefix.size()) != discoveryPrefix ||
        topic.substr(discoveryPrefix.size(), 1) != "/")
        return false;
    std::string_view rest = topic.substr(discoveryPrefix.size() + 1);
    const std::size_t componentEnd = rest.find('/');
    if (componentEnd == 0 || componentEnd == std::string_view::npos)
        return false;
    rest.remove_prefix(componentEnd + 1);
    // The node ID must fill its level: for node ab, the level abc is refused by the slash check.
    if (rest.substr(0, nodeId.size()) != nodeId || rest.substr(nodeId.size(), 1) != "/")
        return false;
    rest.remove_prefix(nodeId.size() + 1);
    const std::string_view suffix = "/config";
    // A rest no longer than the suffix has no object ID before it.
    if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix)
        return false;
    return rest.substr(0, rest.size() - suffix.size()).find('/') == std::string_view::npos;
}

} // namespace

std::vector<std::string> topicsToEmpty(const TopicLayout& layout, std::string_view discoveryPrefix,
                                       const std::vector<std::string>& readBack,
                                       const std::vector<OutgoingMessage>& configsNow,
                                       const std::vector<int>& slavesNow)
{
    std::unordered_set<std::string> kept;
    for (const OutgoingMessage& config : configsNow)
        kept.insert(config.topic);
    std::unordered_set<std::string> slaveTopics;
    // Starts at 1, so the master's retained topics are not counted as owned here and stay.
    for (int address = 1; address <= 255; ++address)
        for (std::string& topic : layout.retainedTopics(address))
            slaveTopics.insert(std::move(topic));
    for (const int address : slavesNow)
        for (const std::string& topic : layout.retainedTopics(address))
            kept.insert(topic);

    const std::string nodeId = discoveryNodeId(layout);
    std::vector<std::string> stale;
    // The views point into readBack, which stays unchanged during the call.
    std::unordered_set<std::string_view> named;
    const std::size_t count = std::min(readBack.size(), kMaxReadBackTopics);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& topic = readBack[i];
        const bool owned =
            slaveTopics.count(topic) != 0 || isConfigOf(topic, discoveryPrefix, nodeId);
        // The insert comes last, so it runs only for a topic that is to be named, and its result
        // drops repeats.
        if (owned && kept.count(topic) == 0 && named.insert(topic).second)
            stale.push_back(topic);
    }
    return stale;
}

} // namespace gateway
