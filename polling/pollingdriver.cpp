#include "pollingdriver.h"

#include "outputpump.h"

namespace polling {

PollingDriver::PollingDriver(linkpanel::ResponseLineRing& ring, PollingLink& link,
                             Settings settings, QObject* parent)
    : QObject(parent), m_ring(ring), m_link(link), m_settings(settings), m_sequencer(ring, *this),
      m_answerPace(m_sequencer, ring)
{
    // The driver's time limit holds for every slave answer, the power answer's too.
    m_sequencer.setSlaveAnswersTimedByOwner(true);
    m_pumpTimer.setInterval(linkpanel::kPumpIntervalMs);
    m_sequencerTimer.setInterval(PollingSequencer::kTickIntervalMs);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(m_settings.answerTimeoutMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        m_sequencer.answerTimedOut();
        if (pacedByAnswers())
            m_answerPace.answerGivenUp();
        wakePump();
    });
    connect(&m_pumpTimer, &QTimer::timeout, this, &PollingDriver::pumpStep);
    connect(&m_sequencerTimer, &QTimer::timeout, this, [this] {
        if (pacedByAnswers()) {
            m_answerPace.clockTick();
        } else {
            // The pump's step that falls on this tick comes first, as when the pump ran all
            // the time: a wait of ten pump steps set in one tick is over at the next.
            if (m_pumpTimer.isActive()) {
                m_pumpTimer.start(); // its next steps on this tick's grid
                pumpStep();
            }
            m_sequencer.tick();
        }
        wakePump();
    });
}

void PollingDriver::pumpStep()
{
    // The pump only counts the reply wait down while the sequencer runs.
    linkpanel::pumpTick(m_ring, false);
    if (pacedByAnswers())
        m_answerPace.pumped();
    if (!pumpHasWork())
        m_pumpTimer.stop();
}

bool PollingDriver::pumpHasWork() const
{
    // A finished line waits for the sequencer, not for the pump.
    return m_ring.replyWaitCounter() > 0 || m_ring.partialLineCountdown() > 0;
}

void PollingDriver::wakePump()
{
    // Started only from rest: restarting a running timer would push its next tick away.
    if (m_running && !m_pumpTimer.isActive() && pumpHasWork())
        m_pumpTimer.start();
}

void PollingDriver::start()
{
    m_running = true;
    m_sequencerTimer.start();
    if (pacedByAnswers())
        m_answerPace.run();
    wakePump();
}

void PollingDriver::stop()
{
    m_running = false;
    m_pumpTimer.stop();
    m_sequencerTimer.stop();
    m_answerTimer.stop();
    m_sequencer.setState(PollingSequencer::kIdle);
}

void PollingDriver::reportsArrived()
{
    if (!m_running)
        return;
    if (pacedByAnswers())
        m_answerPace.reportsArrived();
    wakePump();
}

bool PollingDriver::SendCommand(std::string_view text)
{
    if (!m_link.SendCommand(text))
        return false;
    m_answerTimer.start(); // lines that are not the answer do not extend it
    // Waiting ticks count from the request, as they do when requests go out on the tick.
    if (pacedByAnswers())
        m_sequencerTimer.start();
    return true;
}

} // namespace polling
