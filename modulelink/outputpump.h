#pragma once

#include "responselinering.h"

#include <string>

namespace linkpanel {

// The pace of pumpTick() (the window's Timer1).
constexpr int kPumpIntervalMs = 10;

// What one pump tick hands to the console.
struct PumpOutput
{
    enum class Kind {
        Nothing,
        FinishedLine, // add as the console's last line and scroll it into view
        PartialLine,  // add as the console's last line, leave the caret where it is
    };
    Kind kind = Kind::Nothing;
    std::string text;
};

// One tick of the output pump: moves at most one line from the ring towards the console
// while the sequencer is idle, shows a line without line end once its countdown runs out,
// and counts the reply wait counter down.
PumpOutput pumpTick(ResponseLineRing& ring, bool sequencerIdle);

// True when a tick would do nothing, whatever the sequencer does: no finished line waits,
// no partial line counts down and the reply wait counter is 0.
bool pumpIdle(const ResponseLineRing& ring);

} // namespace linkpanel
