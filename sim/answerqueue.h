#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

// What the master module said, on its way over a radio link that takes a fixed time: each
// batch of input reports leaves that long after it was said, in the order the batches were
// said. Times are of one clock the caller keeps.
class AnswerQueue
{
public:
    using Reports = std::vector<std::vector<std::uint8_t>>;
    // Batches on their way at most; the link drops what comes beyond them, as a busy radio link
    // does, so that a client that sends without waiting cannot fill the simulator.
    static constexpr std::size_t kMaxBatches = 1024;

    explicit AnswerQueue(std::chrono::milliseconds delay) : m_delay(delay) {}

    // Puts the reports said at now on their way. False when they were dropped because the link
    // is full; an empty batch is nothing to carry and is taken.
    bool push(std::chrono::milliseconds now, Reports reports);
    // The reports of every batch due at now, oldest first; they leave the queue.
    Reports takeDue(std::chrono::milliseconds now);
    // When the oldest batch is due; empty when none is on its way.
    std::optional<std::chrono::milliseconds> nextDue() const;

private:
    struct Batch
    {
        std::chrono::milliseconds due;
        Reports reports;
    };

    std::chrono::milliseconds m_delay;
    std::deque<Batch> m_batches;
};

} // namespace sim
