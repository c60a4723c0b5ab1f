#pragma once

#include "pollingpanels.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace linkpanel {

// What the history plots of each module.
enum class Trace { Rssi, Temperature, Channel1, Channel2, Channel3, Input1, Input2 };
inline constexpr int kTraceCount = 7;

// One plotted value at its place on the time axis (milliseconds, see SampleHistory::stamp). A
// gap ends the line: the module gave no value there, or the wall clock stepped.
struct SamplePoint
{
    std::int64_t timeMs = 0;
    float value = 0;
    bool gap = false;
};

// The samples of both modules' traces for at most a day, on a time axis that never runs
// backwards, the wall clock's readings along that axis, and the samples' thinning for drawing.
class SampleHistory
{
public:
    using Module = polling::PollingPanels::Module;

    static constexpr std::int64_t kKeptMs = 24LL * 60 * 60 * 1000;
    // A bound whatever the time stamps say: one point per 100 ms sequencer tick for a day.
    static constexpr std::size_t kMaxPointsPerTrace = kKeptMs / 100;
    // Each trace is also kept summed up per block of this length, so that thinning a long
    // span reads the blocks rather than every point.
    static constexpr std::int64_t kBlockMs = 60 * 1000;

    // The wall clock may differ this much from the monotonic one before it counts as set.
    static constexpr std::int64_t kClockStepMs = 1000;

    // The axis time of a sample taken at this wall clock and monotonic clock. The axis runs
    // with the monotonic clock, so that setting the wall clock neither reorders the points nor
    // ages them out early; it starts at the wall clock's reading. A step of the wall clock
    // ends every line there and is kept for the labels.
    std::int64_t stamp(std::int64_t wallMs, std::int64_t monotonicMs);
    // The axis time at a monotonic reading, without taking a sample; the wall clock's
    // reading while nothing was stamped yet.
    std::int64_t axisTime(std::int64_t wallMs, std::int64_t monotonicMs) const;
    // What the wall clock read at an axis time (the label of that place on the axis).
    std::int64_t wallTime(std::int64_t axisMs) const;
    // The axis times at which the wall clock was set, oldest first, within the kept day.
    std::vector<std::int64_t> clockSteps() const;

    // A value, or a gap for none; times before the trace's newest point are taken as that.
    void add(Module module, Trace trace, std::int64_t timeMs, std::optional<double> value);
    // A gap in every trace of the module.
    void addGap(Module module, std::int64_t timeMs);

    const std::deque<SamplePoint>& points(Module module, Trace trace) const;
    std::size_t pointCount() const;
    // The newest time of any trace; nothing while all are empty.
    std::optional<std::int64_t> newestTime() const { return m_newest; }
    std::optional<std::int64_t> oldestTime() const;

    // The points of one trace from `from` to `to`, thinned for drawing into `buckets` equal
    // spans: a span keeps its lowest and highest value in time order, or, when it holds a
    // gap, the gap and the last value after it. The nearest point outside each end is added
    // so that the line runs to the edges.
    std::vector<SamplePoint> thinned(Module module, Trace trace, std::int64_t from, std::int64_t to,
                                     int buckets) const;

    // What a span of a trace holds for drawing: its lowest and highest value, its first gap
    // and the last value after that.
    struct Summary
    {
        std::int64_t start = 0;
        std::optional<SamplePoint> lowest;
        std::optional<SamplePoint> highest;
        std::optional<SamplePoint> gap;
        std::optional<SamplePoint> afterGap;

        bool empty() const { return !lowest && !gap; }
        void take(const SamplePoint& p);
        void take(const Summary& other);
        // Appends the points that stand for the span, in time order, and empties it.
        void flush(std::vector<SamplePoint>& out);
    };

private:
    struct Kept
    {
        std::deque<SamplePoint> points;
        std::deque<Summary> blocks;
    };

    Kept& trace(Module module, Trace trace);
    const Kept& trace(Module module, Trace trace) const;
    void append(Kept& kept, SamplePoint point);

    // From `axisStart` on, the wall clock read the axis time plus `wallOffset`.
    struct ClockSpan
    {
        std::int64_t axisStart = 0;
        std::int64_t wallOffset = 0;
    };

    void dropOld();

    std::array<Kept, 2 * kTraceCount> m_traces;
    std::optional<std::int64_t> m_axisOffset; // axis time minus monotonic time
    std::optional<std::int64_t> m_lastAxis;   // of the latest stamp
    std::deque<ClockSpan> m_clock;
    std::optional<std::int64_t> m_newest;
};

} // namespace linkpanel
