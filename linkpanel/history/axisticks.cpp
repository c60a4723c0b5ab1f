/*
 * Chooses the ticks of a time axis and the step of a value axis. Time ticks fall on round local
 * clock readings but are returned as axis positions; the history gives the wall time for an axis
 * time, and its offset is taken afresh for each stretch between clock steps.
 */
#include "axisticks.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace linkpanel {

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kTimeSteps[] = {
    kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,   2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   24 * kHour};

qint64 floorDiv(qint64 a, qint64 b)
{
    // Division in C++ rounds towards zero; this rounds down, so -1 by 1000 gives -1, not 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

} // namespace

std::vector<TimeTick> timeTicks(const SampleHistory& history, qint64 from, qint64 to, int maxLabels)
{
    std::vector<TimeTick> ticks;
    if (to <= from || maxLabels < 1)
        return ticks;
    const qint64 span = to - from;
    // The search leaves out the last entry, so 24 hours is the fallback for long spans. For 60 s
    // and 6 labels, 5 s would give 12, so 10 s is taken.
    const qint64* step = std::find_if(std::begin(kTimeSteps), std::end(kTimeSteps) - 1,
                                      [&](qint64 s) { return span / s <= maxLabels; });
    const QString format = *step < kMinute ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    const qint64 closest = span / maxLabels;

    // Between the clock's steps, each stretch of the axis is labelled by its own reading.
    std::vector<qint64> bounds{from};
    for (const qint64 at : history.clockSteps()) {
        if (at > from && at < to)
            bounds.push_back(at);
    }
    // The loop below excludes its upper bound; the extra millisecond lets a tick fall on the axis
    // end itself.
    bounds.push_back(to + 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const qint64 wallStart = history.wallTime(bounds[i]);
        const qint64 toWall = wallStart - bounds[i];
        // Round in local time, so that "12:00" falls on the hour in every time zone.
        const qint64 zone = QDateTime::fromMSecsSinceEpoch(wallStart).offsetFromUtc() * kSecond;
        // Starts at the first multiple of the step not before the stretch: with a 5000 ms step,
        // 10000 stays 10000 and 10001 becomes 15000.
        for (qint64 local = (floorDiv(wallStart + zone - 1, *step) + 1) * *step;
             local - zone - toWall < bounds[i + 1]; local += *step) {
            const qint64 wall = local - zone;
            TimeTick tick{wall - toWall, QDateTime::fromMSecsSinceEpoch(wall).toString(format)};
            const bool crowded = !ticks.empty() && tick.axisMs - ticks.back().axisMs < closest;
            // A clock set back runs through the same readings again; the first tick keeps the
            // label.
            const bool repeated = std::any_of(ticks.begin(), ticks.end(), [&](const TimeTick& t) {
                return t.label == tick.label;
            });
            if (!crowded && !repeated)
                ticks.push_back(std::move(tick));
        }
    }
    return ticks;
}

double valueTickStep(double low, double high, int maxIntervals)
{
    maxIntervals = std::max(1, maxIntervals);
    if (!std::isfinite(low) || !std::isfinite(high))
        return 1;
    // Tries 1, 2, 5, 10, 20 and so on, never below 1. For 0 to 47 with 5 intervals, step 5 needs
    // 10 and step 10 needs 5, so 10 is returned.
    for (double power = 1;; power *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * power;
            if (std::ceil(high / step) - std::floor(low / step) <= maxIntervals)
                return step;
        }
    }
}

} // namespace linkpanel
