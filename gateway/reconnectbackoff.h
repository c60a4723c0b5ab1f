#pragma once

namespace gateway {

// How long to wait before the next try to reach the broker: 1 s after the first failure,
// doubling with every further one up to 60 s, back to 1 s once a connection succeeded.
class ReconnectBackoff
{
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kLongestDelayMs = 60000;

    // The delay before the next try; each call counts one more failure.
    int nextDelayMs();
    // A connection succeeded.
    void reset() { m_delayMs = kFirstDelayMs; }

private:
    int m_delayMs = kFirstDelayMs;
};

} // namespace gateway
