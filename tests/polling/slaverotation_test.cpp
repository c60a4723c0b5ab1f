#include "slaverotation.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace polling {
namespace {

std::vector<int> cycles(SlaveRotation& rotation, int count)
{
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        order.push_back(rotation.next());
    return order;
}

TEST(SlaveRotation, everySlaveOnceARoundInTheListedOrder)
{
    SlaveRotation rotation({4, 1, 7});
    EXPECT_EQ(cycles(rotation, 7), (std::vector<int>{4, 1, 7, 4, 1, 7, 4}));
}

TEST(SlaveRotation, aSwitchedSlaveGoesFirstAmongThoseLeftInTheRound)
{
    SlaveRotation rotation({1, 2, 3, 4});
    EXPECT_EQ(rotation.next(), 1);
    rotation.outputsSwitched(3);
    EXPECT_EQ(cycles(rotation, 3), (std::vector<int>{3, 2, 4}));
    // Its place in the round was taken, not added to: the next round is the plain order.
    EXPECT_EQ(cycles(rotation, 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST(SlaveRotation, aSlaveThatHadItsCycleWaitsForTheNextRoundAndLeadsIt)
{
    SlaveRotation rotation({1, 2, 3, 4});
    EXPECT_EQ(cycles(rotation, 2), (std::vector<int>{1, 2}));
    rotation.outputsSwitched(2);
    rotation.outputsSwitched(1);
    EXPECT_EQ(cycles(rotation, 6), (std::vector<int>{3, 4, 2, 1, 3, 4}));
}

TEST(SlaveRotation, switchesBeforeACycleCountOnceAndUnknownAddressesNotAtAll)
{
    SlaveRotation rotation({1, 2, 3});
    rotation.outputsSwitched(3);
    rotation.outputsSwitched(3);
    rotation.outputsSwitched(9);
    EXPECT_EQ(cycles(rotation, 6), (std::vector<int>{3, 1, 2, 1, 2, 3}));
}

TEST(SlaveRotation, endlessSwitchingOfOneSlaveTakesNoCycleFromTheOthers)
{
    SlaveRotation rotation({1, 2, 3, 4});
    std::map<int, int> count;
    for (int i = 0; i < 40; ++i) {
        rotation.outputsSwitched(2);
        ++count[rotation.next()];
    }
    EXPECT_EQ(count, (std::map<int, int>{{1, 10}, {2, 10}, {3, 10}, {4, 10}}));
}

} // namespace
} // namespace polling
