/*
 * Checks that ReconnectBackoff doubles its delay from 1000 ms with each call, holds it at 60000
 * where doubling 32000 would give 64000, and starts over after reset().
 */
#include "reconnectbackoff.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

TEST(ReconnectBackoff, doublesFromOneSecondToAMinuteAndStartsAgainAfterASuccess)
{
    ReconnectBackoff backoff;
    std::vector<int> delays;
    for (int i = 0; i < 9; ++i)
        delays.push_back(backoff.nextDelayMs());
    EXPECT_EQ(delays,
              (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    backoff.reset();
    EXPECT_EQ(backoff.nextDelayMs(), 1000);
    EXPECT_EQ(backoff.nextDelayMs(), 2000);
}

} // namespace
} // namespace gateway
