// What the broker delivers on the gateway's command topics. The first two input bytes give
// the topic's length (big-endian), the topic follows, the rest is the payload; the gateway
// polls slaves 1, 2 and 7 of master M1 under the prefix ferrolink.
//
// Any bytes must give either exactly the command their documented topic and payload name, or a
// refusal whose reason is one line of printable ASCII of bounded length.

#include "commandtopic.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include <cstdint>
#include <string>

namespace {

const gateway::TopicLayout kLayout("ferrolink", "M1");
const std::vector<int> kSlaves{1, 2, 7};
// Topic and payload as printableText shows them at most, and the words around them.
constexpr std::size_t kMaxReasonBytes = 4 * (160 + 64) + 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const std::size_t topicLength = input.byte() << 8 | input.byte();
    const std::string topic(input.text(topicLength));
    const std::string payload(input.text(size));

    const gateway::Command command = gateway::parseCommand(kLayout, kSlaves, topic, payload);
    if (const auto* output = std::get_if<gateway::OutputCommand>(&command)) {
        fuzz::require(topic == kLayout.outputCommand(output->address, output->output),
                      "an output command comes from its own topic");
        fuzz::require(payload == (output->on ? "ON" : "OFF"), "an output payload is ON or OFF");
        fuzz::require(output->address == 1 || output->address == 2 || output->address == 7,
                      "only polled slaves are switched");
    } else if (const auto* power = std::get_if<gateway::PowerCommand>(&command)) {
        fuzz::require(topic == kLayout.powerCommand(), "a power command comes from its topic");
        fuzz::require(power->level >= 0 && power->level <= gateway::kMaxPowerLevel &&
                          payload == std::to_string(power->level),
                      "a power level is its payload, 0 to 15");
    } else {
        const std::string& reason = std::get<gateway::Refusal>(command).reason;
        fuzz::require(!reason.empty() && reason.size() <= kMaxReasonBytes,
                      "a refusal has a reason of bounded length");
        for (const char c : reason)
            fuzz::require(c >= 0x20 && c < 0x7F, "a refusal is printable ASCII");
    }
    return 0;
}
