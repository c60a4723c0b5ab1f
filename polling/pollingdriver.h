#pragma once

#include "answerpace.h"
#include "pollinglink.h"
#include "pollingsequencer.h"
#include "responselinering.h"

#include <QObject>
#include <QTimer>

namespace polling {

// Runs a polling sequencer on the event loop for a program without panels: the pump and the
// sequencer on the window's timers, or each request as soon as the answer before it was taken;
// every request's answer given up after a time limit, so that a silent module cannot stop the
// polling. The owner's link is asked for the module and the requests' values as the sequencer
// would ask it; the driver only adds the time limit to each request written.
class PollingDriver : public QObject, private PollingLink
{
    Q_OBJECT

public:
    enum class Pace {
        Tick,    // one step per 100 ms tick, as the window polls
        Answers, // each request as soon as the answer before it was taken
    };

    struct Settings
    {
        Pace pace = Pace::Tick;
        int answerTimeoutMs = 2000; // for each answer, from its request
    };

    PollingDriver(linkpanel::ResponseLineRing& ring, PollingLink& link, Settings settings,
                  QObject* parent = nullptr);

    PollingSequencer& sequencer() { return m_sequencer; }
    const PollingSequencer& sequencer() const { return m_sequencer; }

    // Starts the timers, and at the answers' pace the steps that need not wait; the
    // sequencer's state is the owner's to set before.
    void start();
    // Stops the timers and sets the sequencer idle.
    void stop();
    // Input reports of the module went into the ring: at the answers' pace the steps go on now
    // rather than at the pump's next tick, which would add its interval to every answer.
    void reportsArrived();

private:
    bool hasActiveDevice() const override { return m_link.hasActiveDevice(); }
    bool SendCommand(std::string_view text) override;
    bool slaveOutput(int address, int output) const override
    {
        return m_link.slaveOutput(address, output);
    }
    int masterPowerLevel() const override { return m_link.masterPowerLevel(); }

    bool pacedByAnswers() const { return m_settings.pace == Pace::Answers; }
    // The pump runs only while it has something to count down: at the tick's pace most of
    // its 10 ms ticks would find nothing.
    bool pumpHasWork() const;
    void wakePump();
    void pumpStep();

    linkpanel::ResponseLineRing& m_ring;
    PollingLink& m_link;
    Settings m_settings;
    PollingSequencer m_sequencer;
    AnswerPace m_answerPace; // drives the sequencer at Pace::Answers
    bool m_running = false;
    QTimer m_pumpTimer;      // Timer1 of the window
    QTimer m_sequencerTimer; // Timer2; at Pace::Answers the clock of the table's waiting ticks
    QTimer m_answerTimer;    // from each request written to its answer's time limit
};

} // namespace polling
