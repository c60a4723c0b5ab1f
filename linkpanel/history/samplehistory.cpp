#include "samplehistory.h"

#include <algorithm>

namespace linkpanel {

namespace {

struct Bucket
{
    const SamplePoint* lowest = nullptr;
    const SamplePoint* highest = nullptr;
    const SamplePoint* gap = nullptr;
    const SamplePoint* afterGap = nullptr;

    bool empty() const { return lowest == nullptr && gap == nullptr; }
    void take(const SamplePoint& p)
    {
        if (p.gap) {
            if (gap == nullptr)
                gap = &p;
            afterGap = nullptr;
            return;
        }
        if (gap != nullptr)
            afterGap = &p;
        if (lowest == nullptr || p.value < lowest->value)
            lowest = &p;
        if (highest == nullptr || p.value > highest->value)
            highest = &p;
    }
    void flush(std::vector<SamplePoint>& out)
    {
        if (gap != nullptr) {
            out.push_back(*gap);
            if (afterGap != nullptr)
                out.push_back(*afterGap);
        } else if (lowest != nullptr) {
            const SamplePoint* first = lowest->timeMs <= highest->timeMs ? lowest : highest;
            const SamplePoint* second = first == lowest ? highest : lowest;
            out.push_back(*first);
            if (second != first)
                out.push_back(*second);
        }
        *this = Bucket{};
    }
};

} // namespace

std::int64_t SampleHistory::stamp(std::int64_t wallMs, std::int64_t monotonicMs)
{
    std::int64_t time = wallMs;
    if (m_lastStamp)
        time =
            std::max(time, *m_lastStamp + std::max<std::int64_t>(0, monotonicMs - m_lastMonotonic));
    m_lastStamp = time;
    m_lastMonotonic = monotonicMs;
    return time;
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

void SampleHistory::append(std::deque<SamplePoint>& points, SamplePoint point)
{
    if (!points.empty()) {
        point.timeMs = std::max(point.timeMs, points.back().timeMs);
        // One gap says all: a line cannot stop twice.
        if (point.gap && points.back().gap)
            return;
    } else if (point.gap) {
        return; // nothing to end yet
    }
    points.push_back(point);
    m_newest = std::max(m_newest.value_or(point.timeMs), point.timeMs);
    const std::int64_t oldestKept = *m_newest - kKeptMs;
    for (auto& kept : m_traces) {
        while (!kept.empty() &&
               (kept.front().timeMs < oldestKept || kept.size() > kMaxPointsPerTrace))
            kept.pop_front();
    }
}

std::deque<SamplePoint>& SampleHistory::trace(Module module, Trace which)
{
    return m_traces[(module == Module::Master ? 0 : kTraceCount) + static_cast<int>(which)];
}

const std::deque<SamplePoint>& SampleHistory::points(Module module, Trace which) const
{
    return m_traces[(module == Module::Master ? 0 : kTraceCount) + static_cast<int>(which)];
}

std::size_t SampleHistory::pointCount() const
{
    std::size_t count = 0;
    for (const auto& points : m_traces)
        count += points.size();
    return count;
}

std::optional<std::int64_t> SampleHistory::oldestTime() const
{
    std::optional<std::int64_t> oldest;
    for (const auto& points : m_traces) {
        if (!points.empty())
            oldest = std::min(oldest.value_or(points.front().timeMs), points.front().timeMs);
    }
    return oldest;
}

std::vector<SamplePoint> SampleHistory::thinned(Module module, Trace which, std::int64_t from,
                                                std::int64_t to, int buckets) const
{
    const std::deque<SamplePoint>& points = this->points(module, which);
    const auto byTime = [](const SamplePoint& p, std::int64_t t) { return p.timeMs < t; };
    auto first = std::lower_bound(points.begin(), points.end(), from, byTime);
    auto last = std::upper_bound(points.begin(), points.end(), to,
                                 [](std::int64_t t, const SamplePoint& p) { return t < p.timeMs; });
    std::vector<SamplePoint> out;
    if (first != points.begin())
        out.push_back(*(first - 1));
    const auto inside = last - first;
    if (buckets <= 0 || to <= from || inside <= 2 * static_cast<std::ptrdiff_t>(buckets)) {
        out.insert(out.end(), first, last);
    } else {
        const std::int64_t width = std::max<std::int64_t>(1, (to - from + buckets - 1) / buckets);
        Bucket bucket;
        std::int64_t current = -1;
        for (auto it = first; it != last; ++it) {
            const std::int64_t index = (it->timeMs - from) / width;
            if (index != current && !bucket.empty())
                bucket.flush(out);
            current = index;
            bucket.take(*it);
        }
        bucket.flush(out);
    }
    if (last != points.end())
        out.push_back(*last);
    return out;
}

} // namespace linkpanel
