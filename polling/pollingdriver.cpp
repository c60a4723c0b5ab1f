#include "pollingdriver.h"

#include "outputpump.h"

namespace polling {

PollingDriver::PollingDriver(linkpanel::ResponseLineRing& ring, PollingLink& link,
                             Settings settings, QObject* parent)
    : QObject(parent), m_ring(ring), m_link(link), m_settings(settings), m_sequencer(ring, *this),
      m_answerPace(m_sequencer, ring)
{
    m_pumpTimer.setInterval(linkpanel::kPumpIntervalMs);
    m_sequencerTimer.setInterval(PollingSequencer::kTickIntervalMs);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(m_settings.answerTimeoutMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        m_sequencer.answerTimedOut();
        if (pacedByAnswers())
            m_answerPace.answerGivenUp();
    });
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] {
        // The pump only counts the reply wait down while the sequencer runs.
        linkpanel::pumpTick(m_ring, false);
        if (pacedByAnswers())
            m_answerPace.pumped();
    });
    connect(&m_sequencerTimer, &QTimer::timeout, this, [this] {
        if (pacedByAnswers())
            m_answerPace.clockTick();
        else
            m_sequencer.tick();
    });
}

void PollingDriver::start()
{
    m_pumpTimer.start();
    m_sequencerTimer.start();
    if (pacedByAnswers())
        m_answerPace.run();
}

void PollingDriver::stop()
{
    m_pumpTimer.stop();
    m_sequencerTimer.stop();
    m_answerTimer.stop();
    m_sequencer.setState(PollingSequencer::kIdle);
}

void PollingDriver::reportsArrived()
{
    if (pacedByAnswers() && m_pumpTimer.isActive())
        m_answerPace.reportsArrived();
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
