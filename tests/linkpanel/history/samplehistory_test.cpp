/*
 * Feeds a sample history with hand-made clock readings and values and checks what it stores, drops
 * and hands out for drawing. Readings go through stamp, which turns a wall and a monotonic time
 * into a place on a steadily running axis; samples are added at such places, and points or thinned
 * reads them back. Several tests skip stamp and pass axis times directly, since add takes any time
 * in milliseconds. Each test builds its own history, so the order of the tests does not matter.
 */
#include "samplehistory.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace linkpanel {
namespace {

using Module = SampleHistory::Module;
constexpr std::int64_t kHour = 60 * 60 * 1000;
constexpr std::int64_t kStart = 1'700'000'000'000; // some wall clock time, ms

std::vector<std::int64_t> times(const std::vector<SamplePoint>& points)
{
    std::vector<std::int64_t> result;
    for (const SamplePoint& p : points)
        result.push_back(p.timeMs);
    return result;
}

// The axis starts at the first wall reading and then advances by monotonic time: at 6200 it stands
// at kStart + (6200 - 5000) = kStart + 1200, although the wall clock then reads an hour earlier.
// wallTime leads back from an axis place to the label for it.
TEST(SampleHistory, axisRunsWithTheMonotonicClockAndLabelsWithTheWallClock)
{
    constexpr std::int64_t kDay = 24 * kHour;
    struct Row
    {
        std::int64_t wall;
        std::int64_t monotonic;
        std::int64_t axis;
        std::int64_t label;
        bool step;
    };
    // The rows form one sequence, and each depends on those before it. In the third the wall clock
    // has moved 1000 ms and the monotonic clock 900, and those 100 ms are absorbed. In the fourth
    // the two disagree by more than an hour, which counts as a step.
    const Row rows[] = {
        {kStart, 5000, kStart, kStart, false},
        {kStart + 100, 5100, kStart + 100, kStart + 100, false},
        // Drift within a second is no step; the label keeps the first reading's pace.
        {kStart + 1100, 6000, kStart + 1000, kStart + 1000, false},
        // Set back an hour: the axis keeps its order, the label follows the clock.
        {kStart - kHour, 6200, kStart + 1200, kStart - kHour, true},
        {kStart - kHour + 100, 6300, kStart + 1300, kStart - kHour + 100, false},
        {kStart + 2 * kDay, 6400, kStart + 1400, kStart + 2 * kDay, true},  // forward two days
        {kStart + 2 * kDay, 6400, kStart + 1400, kStart + 2 * kDay, false}, // the same moment
        // A monotonic clock handed in that went back does not take the axis back.
        {kStart + 2 * kDay - 2000, 5000, kStart + 1400, kStart + 2 * kDay - 2000, true},
    };
    SampleHistory history;
    std::vector<std::int64_t> steps;
    for (const Row& row : rows) {
        // Stamping comes first, because a step recorded by this call decides which label the same
        // axis place gets in the next check.
        EXPECT_EQ(history.stamp(row.wall, row.monotonic), row.axis) << row.monotonic;
        EXPECT_EQ(history.wallTime(row.axis), row.label) << row.monotonic;
        if (row.step)
            steps.push_back(row.axis);
    }
    // The steps lie 1200, 1400 and 1400 ms after kStart. The last two share a place because the
    // axis stood still between them, and both are listed.
    EXPECT_EQ(history.clockSteps(), steps);
    // Earlier places keep the labels the clock gave them then.
    EXPECT_EQ(history.wallTime(kStart + 1250), kStart - kHour + 50);
    // This place lies before the first step, so axis and label still agree.
    EXPECT_EQ(history.wallTime(kStart + 100), kStart + 100);
    // The wall argument of 0 has no effect once something was stamped. 7400 is 1000 past the
    // highest monotonic reading, 6400, which stands at kStart + 1400; the later reading of 5000
    // did not move that anchor.
    EXPECT_EQ(history.axisTime(0, 7400), kStart + 2400);
    EXPECT_EQ(SampleHistory().axisTime(kStart, 7400), kStart) << "nothing stamped yet";
}

TEST(SampleHistory, clockStepEndsEveryLineAndAgesNothingOut)
{
    SampleHistory history;
    std::int64_t monotonic = 0;
    // One call stamps once and adds the value at that place to a trace of each module, then moves
    // the monotonic clock on by a second. The five samples below therefore stand at 0, 1000, 2000,
    // 3000 and 4000 ms after kStart, whatever their wall times.
    const auto sample = [&](std::int64_t wall, float value) {
        const std::int64_t at = history.stamp(wall, monotonic);
        history.add(Module::Master, Trace::Rssi, at, value);
        history.add(Module::Slave, Trace::Channel2, at, value);
        monotonic += 1000;
    };
    sample(kStart, 10);
    sample(kStart + 1000, 11);
    sample(kStart + 25 * kHour, 12); // a wrong clock put right by a day and an hour
    sample(kStart + 25 * kHour + 1000, 13);
    sample(kStart + 1000, 14); // and back again
    for (const Trace trace : {Trace::Rssi, Trace::Channel2}) {
        const Module module = trace == Trace::Rssi ? Module::Master : Module::Slave;
        const auto& points = history.points(module, trace);
        std::vector<float> values;
        // Gaps are written as -1, a value no sample here has, so one comparison checks values and
        // breaks together.
        for (const SamplePoint& p : points)
            values.push_back(p.gap ? -1 : p.value);
        EXPECT_EQ(values, (std::vector<float>{10, 11, -1, 12, 13, -1, 14}));
        // Equal neighbouring times pass this check; it fails when a later point has a smaller time
        // than the one before it.
        EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](const auto& a, const auto& b) {
            return a.timeMs < b.timeMs;
        }));
    }
    EXPECT_EQ(history.oldestTime(), kStart);

    // A day later by the monotonic clock the first points go, whatever the wall clock says.
    monotonic = SampleHistory::kKeptMs + 1500;
    sample(kStart, 15);
    // The newest point is at kKeptMs + 1500, so the limit lies at kStart + 1500: the samples at 0
    // and 1000 go and the one at 2000 stays.
    EXPECT_EQ(history.oldestTime(), kStart + 2000);
    // The wall clock reads kStart again after almost a day of monotonic time, which adds a third
    // step at the newest sample.
    EXPECT_EQ(history.clockSteps(),
              (std::vector<std::int64_t>{kStart + 2000, kStart + 4000,
                                         kStart + SampleHistory::kKeptMs + 1500}));
}

TEST(SampleHistory, gapsAreKeptOnceAndNeverStartATrace)
{
    SampleHistory history;
    // No value means a gap, and a gap in an empty trace is dropped, as there is no line to end.
    history.add(Module::Master, Trace::Rssi, kStart, std::nullopt);
    EXPECT_TRUE(history.points(Module::Master, Trace::Rssi).empty());
    history.add(Module::Master, Trace::Rssi, kStart + 1, 50);
    // A gap for the whole module, followed by a missing value in the same trace: the two leave one
    // gap between 50 and 60, hence three points.
    history.addGap(Module::Master, kStart + 2);
    history.add(Module::Master, Trace::Rssi, kStart + 3, std::nullopt);
    history.add(Module::Master, Trace::Rssi, kStart + 4, 60);
    const auto& points = history.points(Module::Master, Trace::Rssi);
    ASSERT_EQ(points.size(), 3U);
    EXPECT_FALSE(points[0].gap);
    EXPECT_TRUE(points[1].gap);
    EXPECT_EQ(points[2].value, 60);
    EXPECT_TRUE(history.points(Module::Slave, Trace::Rssi).empty()) << "other module untouched";
}

TEST(SampleHistory, aPointBeforeTheNewestTakesItsTime)
{
    SampleHistory history;
    history.add(Module::Slave, Trace::Temperature, kStart + 10, 20);
    // This sample is 10 ms older than the one before. It is kept, but moved up to kStart + 10, so
    // the times in a trace do not run backwards.
    history.add(Module::Slave, Trace::Temperature, kStart, 21);
    const auto& points = history.points(Module::Slave, Trace::Temperature);
    EXPECT_EQ(points[1].timeMs, kStart + 10);
}

TEST(SampleHistory, keepsOneDayAndDropsOlderSamplesOfEveryTrace)
{
    SampleHistory history;
    // This trace gets no further sample, so its one point can go only if additions to the other
    // module's trace age it out.
    history.add(Module::Slave, Trace::Channel1, kStart, 1);
    // Half-hour samples from 0 to 25 hours. With the newest at 25 hours the limit is at 1 hour,
    // and the sample lying exactly on it is kept.
    for (std::int64_t t = 0; t <= 25 * kHour; t += kHour / 2)
        history.add(Module::Master, Trace::Rssi, kStart + t, 50);
    EXPECT_TRUE(history.points(Module::Slave, Trace::Channel1).empty());
    const auto& rssi = history.points(Module::Master, Trace::Rssi);
    EXPECT_EQ(rssi.front().timeMs, kStart + kHour);
    EXPECT_EQ(rssi.back().timeMs - rssi.front().timeMs, SampleHistory::kKeptMs);
    EXPECT_EQ(history.oldestTime(), kStart + kHour);
    EXPECT_EQ(history.newestTime(), kStart + 25 * kHour);
}

TEST(SampleHistory, samplesAtOneInstantAreBoundedToADaysTicks)
{
    SampleHistory history;
    // With one time for all samples none is ever too old, so the limit on the number of points has
    // to hold the trace down; ten are added beyond it.
    for (std::size_t i = 0; i < SampleHistory::kMaxPointsPerTrace + 10; ++i)
        history.add(Module::Master, Trace::Input1, kStart, static_cast<double>(i % 2));
    EXPECT_EQ(history.points(Module::Master, Trace::Input1).size(),
              SampleHistory::kMaxPointsPerTrace);
}

TEST(SampleHistory, fewPointsAreDrawnAsTheyAreWithTheirNeighboursOutside)
{
    SampleHistory history;
    for (int i = 0; i < 10; ++i)
        history.add(Module::Master, Trace::Rssi, kStart + i * 1000, i);
    // The points at 3000, 4000 and 5000 lie inside the range. Those at 2000 and 6000 are added so
    // that the drawn line reaches both edges.
    const auto points =
        history.thinned(Module::Master, Trace::Rssi, kStart + 2500, kStart + 5500, 100);
    EXPECT_EQ(times(points), (std::vector<std::int64_t>{kStart + 2000, kStart + 3000, kStart + 4000,
                                                        kStart + 5000, kStart + 6000}));
}

TEST(SampleHistory, thinningKeepsSpikesGapsAndTimeOrder)
{
    SampleHistory history;
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        std::optional<double> value = 50.0;
        if (i == 40000)
            value = 99; // a spike that must stay visible
        if (i == 41000)
            value = 1;
        if (i == 70000)
            value = std::nullopt; // a failure answer
        history.add(Module::Slave, Trace::Rssi, kStart + i * 100, value);
    }
    // 100000 samples in 500 buckets make 200 per bucket, so the spike, the dip and the gap each
    // sit among many samples at 50.
    const int buckets = 500;
    const auto points =
        history.thinned(Module::Slave, Trace::Rssi, kStart, kStart + (count - 1) * 100, buckets);
    // A low and a high for each bucket and two points more: at most 1002.
    EXPECT_LE(points.size(), 2U * buckets + 2);
    float highest = 0;
    float lowest = 100;
    int gaps = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(points[i].timeMs, points[i - 1].timeMs) << i;
        }
        // A gap carries no reading, so it is counted and kept out of the highest and lowest
        // values.
        if (points[i].gap) {
            ++gaps;
            continue;
        }
        highest = std::max(highest, points[i].value);
        lowest = std::min(lowest, points[i].value);
    }
    EXPECT_EQ(highest, 99);
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(gaps, 1);
}

TEST(SampleHistory, aDayIsThinnedFromItsMinuteSumsAndKeepsSpikesAndGaps)
{
    SampleHistory history;
    // A day at 1800 ms makes 48000 samples, 240 for each of the 200 buckets. The values run
    // through 40 to 46 every seven samples, so each bucket has a low and a high that differ.
    const std::int64_t cycle = 1800;
    const std::int64_t end = kStart + SampleHistory::kKeptMs;
    int i = 0;
    for (std::int64_t t = kStart; t < end; t += cycle, ++i) {
        std::optional<double> value = 40.0 + i % 7;
        if (i == 20000)
            value = 99;
        if (i == 30000)
            value = std::nullopt;
        history.add(Module::Slave, Trace::Rssi, t, value);
    }
    const int buckets = 200; // seven minutes each
    const auto points = history.thinned(Module::Slave, Trace::Rssi, kStart, end, buckets);
    EXPECT_LE(points.size(), 2U * buckets + 2);
    EXPECT_GE(points.size(), 2U * buckets - 10) << "every span has its low and high";
    int gaps = 0;
    float highest = 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
        if (p > 0) {
            EXPECT_GE(points[p].timeMs, points[p - 1].timeMs) << p;
        }
        gaps += points[p].gap ? 1 : 0;
        if (!points[p].gap)
            highest = std::max(highest, points[p].value);
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(highest, 99);
    EXPECT_EQ(points.front().timeMs, kStart);

    // A second day pushes the first out, its sums with it.
    for (std::int64_t t = end; t <= end + SampleHistory::kKeptMs; t += cycle)
        history.add(Module::Slave, Trace::Rssi, t, 50);
    // The range begins at the first day on purpose: a minute sum left over from it would show here
    // as a gap or as a value other than 50.
    const auto second =
        history.thinned(Module::Slave, Trace::Rssi, kStart, end + SampleHistory::kKeptMs, buckets);
    for (const SamplePoint& p : second) {
        EXPECT_FALSE(p.gap);
        EXPECT_EQ(p.value, 50);
    }
}

} // namespace
} // namespace linkpanel
