/*
 * Checks a queue that hands answers out a fixed delay after they were pushed. The tests pass the
 * time in, so none of them waits on a real clock. Room is freed by taking batches, not by time
 * passing.
 */
#include "answerqueue.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

using namespace std::chrono_literals;

AnswerQueue::Reports batch(std::initializer_list<std::uint8_t> firstBytes)
{
    AnswerQueue::Reports reports;
    for (const std::uint8_t byte : firstBytes)
        reports.push_back({byte});
    return reports;
}

TEST(AnswerQueue, eachBatchLeavesTheDelayAfterItWasSaidInTheOrderSaid)
{
    AnswerQueue queue(20ms);
    EXPECT_FALSE(queue.nextDue());
    ASSERT_TRUE(queue.push(100ms, batch({1, 2})));
    ASSERT_TRUE(queue.push(105ms, batch({3})));
    ASSERT_TRUE(queue.push(105ms, batch({4})));
    EXPECT_EQ(queue.nextDue(), 120ms);

    EXPECT_TRUE(queue.takeDue(119ms).empty());
    EXPECT_EQ(queue.takeDue(120ms), batch({1, 2}));
    EXPECT_EQ(queue.nextDue(), 125ms);
    EXPECT_EQ(queue.takeDue(200ms), batch({3, 4})) << "late: both at once, still in order";
    EXPECT_FALSE(queue.nextDue());
}

TEST(AnswerQueue, nothingSaidIsNothingToCarry)
{
    AnswerQueue queue(20ms);
    EXPECT_TRUE(queue.push(0ms, {}));
    EXPECT_FALSE(queue.nextDue());
}

TEST(AnswerQueue, aFullLinkDropsWhatComesBeyondItAndTakesAgainOnceBatchesLeft)
{
    AnswerQueue queue(1000ms);
    for (std::size_t i = 0; i < AnswerQueue::kMaxBatches; ++i)
        ASSERT_TRUE(queue.push(std::chrono::milliseconds(i), batch({1})));
    // The first batch was due at 1000 ms, yet the queue is still full at 5000 ms, because push()
    // itself releases nothing. Taking at 1000 ms frees one place, and the new batch, due at 6000
    // ms, brings the count back to kMaxBatches.
    EXPECT_FALSE(queue.push(5000ms, batch({2})));
    EXPECT_EQ(queue.takeDue(1000ms), batch({1}));
    EXPECT_TRUE(queue.push(5000ms, batch({3})));
    const AnswerQueue::Reports rest = queue.takeDue(6000ms);
    ASSERT_EQ(rest.size(), AnswerQueue::kMaxBatches);
    EXPECT_EQ(rest.back(), std::vector<std::uint8_t>{3});
}

} // namespace
} // namespace sim
