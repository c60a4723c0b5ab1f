#pragma once

#include "topiclayout.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gateway {

// A slave's output switched from afar: `…/slave/<address>/out<output>/set` with ON or OFF.
struct OutputCommand
{
    int address = 0;
    int output = 0; // 1 or 2
    bool on = false;

    bool operator==(const OutputCommand&) const = default;
};

// The master's transmit power as the track bar sets it: `…/master/power/set` with 0-15.
struct PowerCommand
{
    int level = 0;

    bool operator==(const PowerCommand&) const = default;
};

// A message that changes nothing, with the reason in plain ASCII (the topic and payload
// shown by printableText), ready for one line on standard error.
struct Refusal
{
    std::string reason;

    bool operator==(const Refusal&) const = default;
};

using Command = std::variant<OutputCommand, PowerCommand, Refusal>;

// Longest topic and payload looked at; anything longer is refused unread.
constexpr std::size_t kMaxCommandTopicBytes = kMaxPrefixBytes * 2 + 64;
constexpr std::size_t kMaxCommandPayloadBytes = 16;
constexpr int kMaxPowerLevel = 15;

// What a message on one of layout's command topics asks for. polledSlaves: the addresses the
// gateway polls; a command for any other address is refused. Any bytes of any length are
// safe to give; the answer is a command only for a topic and payload exactly as documented.
Command parseCommand(const TopicLayout& layout, const std::vector<int>& polledSlaves,
                     std::string_view topic, std::string_view payload);

} // namespace gateway
