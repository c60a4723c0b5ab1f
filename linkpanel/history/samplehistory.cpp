/*
 * Keeps each trace twice, as single points and as one summary per minute, and draws long spans
 * from the summaries. A sample's time comes from stamp(), which also notes steps of the wall
 * clock; add() then stores the value through append(), which updates both forms and drops what is
 * too old. Points and blocks stay sorted by time, and the binary searches in thinned() rely on
 * that. The wall clock offsets serve only to turn axis times back into clock readings.
 */
#include "samplehistory.h"

#include <algorithm>
#include <cstdlib>

namespace linkpanel {

void SampleHistory::Summary::take(const SamplePoint& p)
{
    // The first gap stays, while a later one discards the value after it: gap, 7, gap leaves just
    // the gap, so the line does not seem to resume.
    if (p.gap) {
        if (!gap)
            gap = p;
        afterGap.reset();
        return;
    }
    if (gap)
        afterGap = p;
    // Strict comparisons, so the earliest of equal values is kept.
    if (!lowest || p.value < lowest->value)
        lowest = p;
    if (!highest || p.value > highest->value)
        highest = p;
}

void SampleHistory::Summary::take(const Summary& other)
{
    // Replays the at most two points that stand for the other summary. It works on a copy because
    // flush() empties its object.
    std::vector<SamplePoint> points;
    Summary copy = other;
    copy.flush(points);
    for (const SamplePoint& p : points)
        take(p);
}

void SampleHistory::Summary::flush(std::vector<SamplePoint>& out)
{
    if (gap) {
        out.push_back(*gap);
        if (afterGap)
            out.push_back(*afterGap);
    } else if (lowest) {
        // Both ends go out in time order so that the line never runs backwards. A span with one
        // point, or with equal values throughout, has the same point as lowest and highest and
        // yields it once.
        const bool lowFirst = lowest->timeMs <= highest->timeMs;
        out.push_back(lowFirst ? *lowest : *highest);
        if (lowest->timeMs != highest->timeMs || lowest->value != highest->value)
            out.push_back(lowFirst ? *highest : *lowest);
    }
    *this = Summary{};
}

std::int64_t SampleHistory::stamp(std::int64_t wallMs, std::int64_t monotonicMs)
{
    // Fixed by the first stamp. With wall 1,000,000 and monotonic 5,000 the offset is 995,000, so
    // monotonic 6,000 gives axis 1,001,000.
    if (!m_axisOffset)
        m_axisOffset = wallMs - monotonicMs;
    // Never back, even for a monotonic clock handed in that ran backwards.
    const std::int64_t axis = std::max(monotonicMs + *m_axisOffset, m_lastAxis.value_or(INT64_MIN));
    m_lastAxis = axis;
    const std::int64_t offset = wallMs - axis;
    if (m_clock.empty()) {
        // Compared with the last noted offset, not with zero, so slow drift adds up until it
        // passes the limit and is noted as a step.
        m_clock.push_back({axis, offset});
    } else if (std::abs(offset - m_clock.back().wallOffset) > kClockStepMs) {
        m_clock.push_back({axis, offset});
        for (const Module module : {Module::Master, Module::Slave})
            addGap(module, axis);
        // append() returns before trimming when it ignores a gap, so the new span needs its own
        // trim.
        dropOld();
    }
    return axis;
}

std::int64_t SampleHistory::axisTime(std::int64_t wallMs, std::int64_t monotonicMs) const
{
    return m_axisOffset ? monotonicMs + *m_axisOffset : wallMs;
}

std::int64_t SampleHistory::wallTime(std::int64_t axisMs) const
{
    if (m_clock.empty())
        return axisMs;
    // Finds the first span that starts after the time; the one before it applies. Times before the
    // first span use that span's offset.
    auto span =
        std::upper_bound(m_clock.begin(), m_clock.end(), axisMs,
                         [](std::int64_t t, const ClockSpan& c) { return t < c.axisStart; });
    if (span != m_clock.begin())
        --span;
    return axisMs + span->wallOffset;
}

std::vector<std::int64_t> SampleHistory::clockSteps() const
{
    std::vector<std::int64_t> steps;
    // The first span is where the kept clock readings begin, not a step.
    for (std::size_t i = 1; i < m_clock.size(); ++i)
        steps.push_back(m_clock[i].axisStart);
    return steps;
}

void SampleHistory::add(Module module, Trace which, std::int64_t timeMs,
                        std::optional<double> value)
{
    SamplePoint point;
    point.timeMs = timeMs;
    point.gap = !value.has_value();
    point.value = value ? static_cast<float>(*value) : 0.0F;
    append(trace(module, which), point);
}

void SampleHistory::addGap(Module module, std::int64_t timeMs)
{
    for (int t = 0; t < kTraceCount; ++t)
        add(module, static_cast<Trace>(t), timeMs, std::nullopt);
}

void SampleHistory::append(Kept& kept, SamplePoint point)
{
    std::deque<SamplePoint>& points = kept.points;
    if (!points.empty()) {
        // An earlier time is raised to the newest point's, which keeps the deque sorted.
        point.timeMs = std::max(point.timeMs, points.back().timeMs);
        // One gap says all: a line cannot stop twice.
        if (point.gap && points.back().gap)
            return;
    } else if (point.gap) {
        return; // nothing to end yet
    }
    points.push_back(point);
    // Rounds down to the full minute: 125,000 falls into the block starting at 120,000.
    const std::int64_t blockStart = point.timeMs - point.timeMs % kBlockMs;
    if (kept.blocks.empty() || kept.blocks.back().start != blockStart)
        kept.blocks.push_back(Summary{blockStart, {}, {}, {}, {}});
    kept.blocks.back().take(point);

    m_newest = std::max(m_newest.value_or(point.timeMs), point.timeMs);
    dropOld();
}

void SampleHistory::dropOld()
{
    if (!m_newest)
        return;
    // Measured from the newest point of all traces, so a trace without new points ages too.
    const std::int64_t oldestKept = *m_newest - kKeptMs;
    // A clock span is needed as long as a kept point lies in it; at most one per stamp.
    while (m_clock.size() > 1 &&
           (m_clock[1].axisStart <= oldestKept || m_clock.size() > kMaxPointsPerTrace))
        m_clock.pop_front();
    for (Kept& each : m_traces) {
        auto& p = each.points;
        while (!p.empty() && (p.front().timeMs < oldestKept || p.size() > kMaxPointsPerTrace))
            p.pop_front();
        // A block goes with its last point.
        auto& b = each.blocks;
        // A block stays while the oldest remaining point lies before its end, so the first block
        // may also cover dropped points.
        while (!b.empty() && (p.empty() || b.front().start + kBlockMs <= p.front().timeMs))
            b.pop_front();
    }
}

SampleHistory::Kept& SampleHistory::trace(Module module, Trace which)
{
    // The master's traces take places 0 to 6, the slave's 7 to 13.
    return m_traces[(module == Module::Master ? 0 : kTraceCount) + static_cast<int>(which)];
}

const SampleHistory::Kept& SampleHistory::trace(Module module, Trace which) const
{
    return m_traces[(module == Module::Master ? 0 : kTraceCount) + static_cast<int>(which)];
}

const std::deque<SamplePoint>& SampleHistory::points(Module module, Trace which) const
{
    return trace(module, which).points;
}

std::size_t SampleHistory::pointCount() const
{
    std::size_t count = 0;
    for (const Kept& kept : m_traces)
        count += kept.points.size();
    return count;
}

std::optional<std::int64_t> SampleHistory::oldestTime() const
{
    std::optional<std::int64_t> oldest;
    for (const Kept& kept : m_traces) {
        if (!kept.points.empty())
            oldest =
                std::min(oldest.value_or(kept.points.front().timeMs), kept.points.front().timeMs);
    }
    return oldest;
}

std::vector<SamplePoint> SampleHistory::thinned(Module module, Trace which, std::int64_t from,
                                                std::int64_t to, int buckets) const
{
    const Kept& kept = trace(module, which);
    const std::deque<SamplePoint>& points = kept.points;
    const auto byTime = [](const SamplePoint& p, std::int64_t t) { return p.timeMs < t; };
    auto first = std::lower_bound(points.begin(), points.end(), from, byTime);
    auto last = std::upper_bound(points.begin(), points.end(), to,
                                 [](std::int64_t t, const SamplePoint& p) { return t < p.timeMs; });
    std::vector<SamplePoint> out;
    if (first != points.begin())
        out.push_back(*(first - 1));
    const auto inside = last - first;
    // A bucket yields at most two points, so with 800 buckets up to 1,600 points pass unthinned.
    if (buckets <= 0 || to <= from || inside <= 2 * static_cast<std::ptrdiff_t>(buckets)) {
        out.insert(out.end(), first, last);
    } else {
        // Rounded up so that the buckets cover the whole span: a day in 700 buckets gives 123,429
        // ms each.
        const std::int64_t width = std::max<std::int64_t>(1, (to - from + buckets - 1) / buckets);
        Summary bucket;
        std::int64_t bucketEnd = from + width;
        // Closes the bucket once a time lies past its end and skips empty ones: with width 100 and
        // end 100, time 350 moves the end to 400.
        const auto next = [&](std::int64_t time) {
            if (time >= bucketEnd) {
                bucket.flush(out);
                bucketEnd += ((time - bucketEnd) / width + 1) * width;
            }
        };
        // A block goes whole into the bucket its start falls in, so it may reach past that
        // bucket's end. Blocks are used only when a bucket is at least two of them wide; 800
        // buckets for a day give 108,000 ms and read single points.
        if (width >= 2 * kBlockMs) {
            // Whole blocks inside the span by their sums, the points at its ends one by one.
            const auto blockAfter = [](std::int64_t t, const Summary& b) { return t < b.start; };
            // A block some of whose points were dropped sums up more than is kept.
            const std::int64_t wholeAfter = std::max(from, points.front().timeMs);
            // Searching for one less than the limit also finds a block that starts exactly on it.
            auto block = std::upper_bound(kept.blocks.begin(), kept.blocks.end(), wholeAfter - 1,
                                          blockAfter);
            // Without such a block this lies past the end, so the loop below takes all points
            // singly.
            const std::int64_t wholeFrom = block == kept.blocks.end() ? to + 1 : block->start;
            std::int64_t wholeTo = wholeFrom;
            for (auto it = first; it != last && it->timeMs < wholeFrom; ++it) {
                next(it->timeMs);
                bucket.take(*it);
            }
            for (; block != kept.blocks.end() && block->start + kBlockMs <= to; ++block) {
                next(block->start);
                bucket.take(*block);
                wholeTo = block->start + kBlockMs;
            }
            // Continues behind the last whole block, so no point is counted twice.
            first = std::lower_bound(first, last, std::max(wholeFrom, wholeTo), byTime);
        }
        for (auto it = first; it != last; ++it) {
            next(it->timeMs);
            bucket.take(*it);
        }
        bucket.flush(out);
    }
    if (last != points.end())
        out.push_back(*last);
    return out;
}

} // namespace linkpanel
