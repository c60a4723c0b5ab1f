/*
 * Turns one broker message into a power command, an output command or a refusal. parseCommand
 * checks the lengths first, then the exact power topic, then the pattern of a slave's output
 * topic; each mismatch leaves at once through refuse with its own reason. Nothing is stored or
 * sent here, so acting on the result is up to the caller.
 */
#include "commandtopic.h"

#include "printabletext.h"

#include <algorithm>

namespace gateway {

namespace {

// A decimal number without sign, blanks or leading zeros, at most three digits.
std::optional<int> plainNumber(std::string_view text)
{
    // At most three digits keep the value within 999, so the sum below cannot overflow an int. "0"
    // and "15" pass; "", "07" and "1000" do not.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

Refusal refuse(std::string_view topic, std::string_view payload, std::string_view why)
{
    return Refusal{"refused \"" + printableText(payload) + "\" on " + printableText(topic, 160) +
                   ": " + std::string(why)};
}

bool startsWith(std::string_view text, std::string_view head)
{
    // substr clamps its count to the text's length, so a text shorter than the head compares
    // unequal instead of reading past its end.
    return text.substr(0, head.size()) == head;
}

} // namespace

Command parseCommand(const TopicLayout& layout, const std::vector<int>& polledSlaves,
                     std::string_view topic, std::string_view payload)
{
    if (topic.size() > kMaxCommandTopicBytes)
        return refuse(topic, payload,
                      "the topic is longer than " + std::to_string(kMaxCommandTopicBytes) +
                          " bytes");
    if (payload.size() > kMaxCommandPayloadBytes)
        return refuse(topic, payload,
                      "the payload is longer than " + std::to_string(kMaxCommandPayloadBytes) +
                          " bytes");

    if (topic == layout.powerCommand()) {
        const auto level = plainNumber(payload);
        if (!level || *level > kMaxPowerLevel)
            return refuse(topic, payload,
                          "the power must be a whole number from 0 to " +
                              std::to_string(kMaxPowerLevel));
        return PowerCommand{*level};
    }

    // <root>/slave/<address>/out<n>/set
    const std::string slaves = layout.masterRoot() + "/slave/";
    if (!startsWith(topic, slaves))
        return refuse(topic, payload, "not a command topic of this gateway");
    std::string_view rest = topic.substr(slaves.size());
    const std::size_t slash = rest.find('/');
    const std::string_view addressText = rest.substr(0, slash);
    // Without a slash, npos + 1 would wrap to 0 and hand back the whole text; an empty rest fails
    // the next check instead.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (rest != "out1/set" && rest != "out2/set")
        return refuse(topic, payload, "not a command topic of this gateway");
    const auto address = plainNumber(addressText);
    if (!address || *address < 1 || *address > 255)
        return refuse(topic, payload, "the slave address must be a number from 1 to 255");
    if (std::find(polledSlaves.begin(), polledSlaves.end(), *address) == polledSlaves.end())
        return refuse(topic, payload,
                      "slave " + std::to_string(*address) + " is not polled by this gateway");
    // The comparison with the two full endings above guarantees that index 3 exists and holds 1 or
    // 2: "out2/set" gives '2' - '0' = 2.
    const int output = rest[3] - '0';
    if (payload == "ON")
        return OutputCommand{*address, output, true};
    if (payload == "OFF")
        return OutputCommand{*address, output, false};
    return refuse(topic, payload, "the payload must be ON or OFF");
}

} // namespace gateway
