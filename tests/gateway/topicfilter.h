#pragma once

#include <algorithm>
#include <string>

namespace gateway {

// Whether an MQTT topic filter with single-level wildcards (+) matches a topic, as a broker
// decides it.
inline bool filterMatches(const std::string& filter, const std::string& topic)
{
    std::size_t f = 0;
    std::size_t t = 0;
    while (f <= filter.size() && t <= topic.size()) {
        const std::size_t filterEnd = std::min(filter.find('/', f), filter.size());
        const std::size_t topicEnd = std::min(topic.find('/', t), topic.size());
        if (filter.compare(f, filterEnd - f, "+") != 0 &&
            filter.compare(f, filterEnd - f, topic, t, topicEnd - t) != 0)
            return false;
        f = filterEnd + 1;
        t = topicEnd + 1;
    }
    return f > filter.size() && t > topic.size();
}

} // namespace gateway
