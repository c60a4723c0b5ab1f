#pragma once

#include "modulecycle.h"
#include "pollinglink.h"
#include "pollingpanels.h"
#include "responselinering.h"

#include <deque>
#include <string>
#include <string_view>

namespace polling {

// The request/answer cycle of the "Automatik" page: one state's step per tick, master cycle
// in states 100-108, slave cycle in states 1-10, 0 idle; an output write taken into a running
// cycle in states 200-201.
class PollingSequencer
{
public:
    static constexpr int kIdle = 0;
    static constexpr int kSlaveCycleStart = 1;
    static constexpr int kMasterCycleStart = 100;
    static constexpr int kOutputWrite = 200;
    // The pace of tick() (the window's Timer2).
    static constexpr int kTickIntervalMs = 100;
    // Millivolts over the 1024 steps of an analog raw value.
    static constexpr int kAnalogReference = 2440;

    // What the next tick would do with the ring as it stands, for a driver that runs the
    // steps at the pace of the answers rather than the tick's.
    enum class NextStep {
        Waits, // for an answer line, the reply wait counter, a module or a start: the tick
               // could only count a waiting tick
        Ready, // what the step waits for is there (a line to examine; the reply wait over)
        Free,  // the step waits for nothing: a request, the decision, a change of state
    };

    // A polling whose cycles only go to the cycle observer.
    PollingSequencer(linkpanel::ResponseLineRing& ring, PollingLink& link);
    // A polling shown in panels, decimal fractions with decimalSeparator.
    PollingSequencer(linkpanel::ResponseLineRing& ring, PollingLink& link, PollingPanels& panels,
                     std::string decimalSeparator);

    PollingSequencer(const PollingSequencer&) = delete;
    PollingSequencer& operator=(const PollingSequencer&) = delete;

    // Performs exactly one state's step (or blanks both panels when no module is bound); an
    // output write waiting may go out in the same tick.
    void tick();
    // Gives up the slave answer awaited now (the I/O, temperature, signal or power answer):
    // the slave cycle ends as timed out, one failure counted, and the master cycle goes on.
    // Nothing in any other state.
    void answerTimedOut();
    // Whether the owner's time limit (answerTimedOut) is the only one for slave answers. By
    // default the power answer is also given up after a count of ticks, as the window does.
    void setSlaveAnswersTimedByOwner(bool timedByOwner)
    {
        m_slaveAnswersTimedByOwner = timedByOwner;
    }

    NextStep nextStep() const;
    // Requests written so far (each SendCommand that returned true).
    unsigned long requestsWritten() const { return m_requestsWritten; }

    int state() const { return m_state; }
    // Setting idle while a cycle runs tells the cycle observer that polling stopped.
    void setState(int state);
    bool slavePolling() const { return m_slavePolling; }
    void setSlavePolling(bool on) { m_slavePolling = on; }
    // Whether three failures in a slave cycle end the slave's polling (the window's rule, the
    // default); a recorder keeps asking, so that its record shows the recovery.
    void setDropsFailingSlave(bool drops) { m_dropsFailingSlave = drops; }
    int slaveAddress() const { return m_slaveAddress; }
    void setSlaveAddress(int address) { m_slaveAddress = address; }
    void setAnalogReference(int millivolts) { m_analogReference = millivolts; }
    int failureCount() const { return m_failures; }

    // The outputs of the slave at address were switched: they are written as the next request
    // of the running cycle, without restarting anything, unless the next request is that
    // slave's own cycle start, which carries them. At most one such write goes into a module
    // cycle: writes for several slaves wait their turn, oldest first, and a slave switched
    // again before its write is written once, with its newest outputs.
    void writeOutputsSoon(int address);

    // Tells the observer of every module cycle that ends (none by default).
    void setCycleObserver(CycleObserver* observer) { m_observer = observer; }

private:
    using Module = PollingPanels::Module;

    // The step of the state the sequencer is in.
    void runState();

    // The line an answer step examines, if one may be examined in this tick.
    struct Answer
    {
        bool available = false;
        std::string line;
        std::size_t minimumLength = 0;

        bool testable() const { return line.size() >= minimumLength; }
        bool begins(std::string_view text) const;
        bool contains(std::string_view text) const;
    };

    void request(const std::string& text);
    void forgetIoAnswer();
    Answer nextAnswer(std::size_t minimumLength) const;
    void showIoAnswer(Module module, std::string_view line);
    void blankChannels(Module module);
    std::string ioRequest(int address) const;
    // Starts the oldest waiting output write instead of the request this state would send;
    // false when none is to go now.
    bool beginOutputWrite();
    // The output write is over, answered or not: the request it came before goes out now.
    void endOutputWrite();
    void beginCycle(Module module);
    void finishCycle(ModuleCycle::Status status);
    void reportAnswer(ModuleCycle::Answer answer);
    void reportUnplugged();

    linkpanel::ResponseLineRing& m_ring;
    PollingLink& m_link;
    UnshownPanels m_unshown;
    PollingPanels& m_panels; // m_unshown when nobody watches
    std::string m_decimalSeparator = ".";

    int m_state = kIdle;
    bool m_slavePolling = false;
    bool m_slaveAnswersTimedByOwner = false;
    bool m_dropsFailingSlave = true;
    int m_slaveAddress = 1;
    int m_analogReference = kAnalogReference;
    int m_failures = 0;
    int m_retries = 0;
    unsigned long m_requestsWritten = 0;

    CycleObserver* m_observer = nullptr;
    ModuleCycle m_cycle;
    bool m_cycleOpen = false;         // m_cycle has values of a cycle that has not ended yet
    bool m_unpluggedReported = false; // since the module was last there

    std::deque<int> m_outputWrites;    // addresses whose outputs wait to be written, oldest first
    bool m_outputWriteInCycle = false; // the running module cycle already had one
    int m_outputWriteAddress = 0;      // whose outputs the running output write writes
    int m_resumeState = kIdle;         // the request state an output write came before
};

} // namespace polling
