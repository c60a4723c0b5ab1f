/*
 * Checks that next() hands out the slaves in their listed order and starts over after the last, so
 * seven calls on three slaves end on the first.
 */
#include "slaverotation.h"

#include <gtest/gtest.h>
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

} // namespace
} // namespace polling
