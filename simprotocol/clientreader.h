#pragma once

#include "simprotocol.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::protocol {

// What a client reads from the simulator's socket: the hello first, then input reports. A
// first frame that is not a hello, or a frame longer than kMaxFrame, fails the stream for good.
class ClientReader
{
public:
    enum class State { AwaitHello, Reports, Failed };

    // Bytes as they came from the socket, in any pieces.
    void append(std::span<const std::uint8_t> bytes);

    State state() const { return m_state; }
    // The simulator's hello once it came, also after a later failure.
    const std::optional<Hello>& hello() const { return m_hello; }

    // The next whole input report, or empty while none is (or the stream failed).
    std::optional<std::vector<std::uint8_t>> nextReport();

private:
    void update();

    FrameReader m_frames;
    State m_state = State::AwaitHello;
    std::optional<Hello> m_hello;
};

} // namespace sim::protocol
