#pragma once

#include "pollingsequencer.h"
#include "responselinering.h"

namespace polling {

// Runs a polling sequencer at the pace of the module's answers instead of its 100 ms tick: a
// step that finds its answer, or needs none, follows the step before at once, and a request
// goes out only once the answer of the one before was taken or given up, so that never more
// than one request is outstanding and answers cannot cross. The table's own waits (the ticks
// counted towards giving an answer up) stay counted in ticks of the clock.
class AnswerPace
{
public:
    AnswerPace(PollingSequencer& sequencer, linkpanel::ResponseLineRing& ring);

    // Runs steps for as long as the next one need not wait.
    void run();
    // Input reports came into the ring. A finished line ends the reply wait (it is the answer
    // the wait was for) and counts as the answer to a request whose answer the table does not
    // read; then the steps run.
    void reportsArrived();
    // The pump counted the reply wait counter down: a step whose wait is over runs at once.
    void pumped();
    // The time limit of the outstanding request's answer ran out: the steps go on without it.
    void answerGivenUp();
    // One tick of the clock: a step that waits counts it as its waiting tick, a request that
    // could not be written is tried again; then the steps run.
    void clockTick();

private:
    // The last request's answer has not come, and the next step does not wait for it.
    bool held() const;
    // One tick of the sequencer; false when it changed nothing (an idle state, a failed write).
    bool step();

    PollingSequencer& m_sequencer;
    linkpanel::ResponseLineRing& m_ring;
    bool m_outstanding = false; // a request was written whose answer was not taken or given up
};

} // namespace polling
