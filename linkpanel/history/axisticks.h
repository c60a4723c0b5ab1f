#pragma once

#include "samplehistory.h"

#include <QString>
#include <QtGlobal>
#include <vector>

namespace linkpanel {

// A labelled place on the time axis.
struct TimeTick
{
    qint64 axisMs = 0;
    QString label;
};

// Labels for the time axis from..to (axis times of `history`): local wall-clock times at a
// round step, at most maxLabels of them, each reading what the clock read at its place. Where
// the clock was set the labels go on from its new reading; one too close to the one before
// it, or reading the same, is left out.
std::vector<TimeTick> timeTicks(const SampleHistory& history, qint64 from, qint64 to,
                                int maxLabels);

// The round distance (1, 2 or 5 times a power of ten, at least 1) between value ticks such
// that low..high, widened to multiples of it, holds at most maxIntervals of them.
double valueTickStep(double low, double high, int maxIntervals);

} // namespace linkpanel
