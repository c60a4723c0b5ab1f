/*
 * Steps the sequencer as fast as answers allow, instead of once per clock tick. The callers report
 * lines, pump counts, time limits and ticks; each of these updates m_outstanding where needed and
 * may enter run(). The loop there ends when a request is unanswered, the next step waits or a step
 * changes nothing.
 */
#include "answerpace.h"

namespace polling {

using NextStep = PollingSequencer::NextStep;

AnswerPace::AnswerPace(PollingSequencer& sequencer, linkpanel::ResponseLineRing& ring)
    : m_sequencer(sequencer), m_ring(ring)
{
}

void AnswerPace::run()
{
    while (!held() && m_sequencer.nextStep() != NextStep::Waits && step()) {
    }
}

void AnswerPace::reportsArrived()
{
    // State 108 reads no answer to "#pwr", so the line's arrival alone releases the hold.
    if (m_ring.pending()) {
        m_ring.setReplyWaitCounter(0);
        if (m_sequencer.nextStep() == NextStep::Free)
            m_outstanding = false;
    }
    run();
}

void AnswerPace::pumped()
{
    if (m_sequencer.nextStep() == NextStep::Ready)
        run();
}

void AnswerPace::answerGivenUp()
{
    m_outstanding = false;
    run();
}

void AnswerPace::clockTick()
{
    if (!held() && step())
        run();
}

bool AnswerPace::held() const
{
    return m_outstanding && m_sequencer.nextStep() == NextStep::Free;
}

bool AnswerPace::step()
{
    const bool awaiting = m_sequencer.nextStep() != NextStep::Free;
    const int state = m_sequencer.state();
    const int readIndex = m_ring.readIndex();
    const unsigned long written = m_sequencer.requestsWritten();
    m_sequencer.tick();
    const bool moved = m_sequencer.state() != state;
    // Leaving a step that waited means its answer was taken or given up.
    if (awaiting && moved)
        m_outstanding = false;
    if (m_sequencer.requestsWritten() != written)
        m_outstanding = true;
    // Taking an unrecognised line counts as progress, so the line behind it is examined at once.
    return moved || m_ring.readIndex() != readIndex;
}

} // namespace polling
