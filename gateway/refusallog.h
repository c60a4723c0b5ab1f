#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gateway {

// Keeps refused commands from flooding the log: the reason of a refusal on a topic is written
// at most once a minute, and the next line written for that topic tells how many were refused
// in between. Only so many topics are told apart, since a client may invent any number of
// them; refusals on topics beyond those share one more entry.
class RefusalLog
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxTopics = 1024;
    static constexpr std::chrono::seconds kInterval{60};
    // Topics are told apart by this many leading bytes at most.
    static constexpr std::size_t kMaxTopicBytes = 512;

    // The line to write for a refusal with `reason` on `topic` at `now`, or nothing while the
    // topic had a line less than a minute ago.
    std::optional<std::string> refused(std::string_view topic, const std::string& reason,
                                       Clock::time_point now);

private:
    struct Entry
    {
        Clock::time_point written; // when its last line was written
        std::uint64_t held = 0;    // refusals since then without a line
    };

    // Forgets the topics whose last line is over a minute old with nothing held since: a
    // refusal on them is written at once either way.
    void forgetQuietTopics(Clock::time_point now);

    std::unordered_map<std::string, Entry> m_topics;
    std::optional<Entry> m_other; // the topics beyond kMaxTopics
    std::optional<Clock::time_point>
        m_forgotten; // the last forgetQuietTopics, at most once a minute
};

} // namespace gateway
