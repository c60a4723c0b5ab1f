/*
 * Moves text from the response ring to the console tick by tick: finished lines go first, a line
 * without its CR only once its countdown has run out.
 */
#include "outputpump.h"

namespace linkpanel {

PumpOutput pumpTick(ResponseLineRing& ring, bool sequencerIdle)
{
    PumpOutput output;
    if (ring.pending() && sequencerIdle) {
        output.kind = PumpOutput::Kind::FinishedLine;
        // Copied before take(), since the view holds only until the ring changes.
        output.text = std::string(ring.peek());
        ring.take();
    } else if (ring.partialLineCountdown() > 1) {
        ring.setPartialLineCountdown(ring.partialLineCountdown() - 1);
    } else if (ring.partialLineCountdown() == 1) {
        ring.setPartialLineCountdown(0);
        // With no finished line pending, both indices name one slot, so peek() gives the line
        // still being assembled.
        if (!ring.peek().empty()) {
            if (sequencerIdle) {
                output.kind = PumpOutput::Kind::PartialLine;
                output.text = std::string(ring.peek());
            }
            ring.clearReadSlot();
        }
    }
    if (ring.replyWaitCounter() > 0)
        ring.setReplyWaitCounter(ring.replyWaitCounter() - 1);
    return output;
}

bool pumpIdle(const ResponseLineRing& ring)
{
    return !ring.pending() && ring.partialLineCountdown() == 0 && ring.replyWaitCounter() == 0;
}

} // namespace linkpanel
