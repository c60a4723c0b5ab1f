#pragma once

#include "modulecycle.h"
#include "pollingpanels.h"
#include "responselinering.h"

#include <string>
#include <string_view>

namespace linkpanel {

// The request/answer cycle of the "Automatik" page: one state's step per tick, master cycle
// in states 100-108, slave cycle in states 1-10, 0 idle.
class PollingSequencer
{
public:
    static constexpr int kIdle = 0;
    static constexpr int kSlaveCycleStart = 1;
    static constexpr int kMasterCycleStart = 100;

    PollingSequencer(ResponseLineRing& ring, PollingPanels& panels, std::string decimalSeparator);

    // Performs exactly one state's step (or blanks both panels when no module is bound).
    void tick();

    int state() const { return m_state; }
    // Setting idle while a cycle runs tells the cycle observer that polling stopped.
    void setState(int state);
    bool slavePolling() const { return m_slavePolling; }
    void setSlavePolling(bool on) { m_slavePolling = on; }
    int slaveAddress() const { return m_slaveAddress; }
    void setSlaveAddress(int address) { m_slaveAddress = address; }
    void setAnalogReference(int millivolts) { m_analogReference = millivolts; }
    int failureCount() const { return m_failures; }

    // Tells the observer of every module cycle that ends (none by default).
    void setCycleObserver(CycleObserver* observer) { m_observer = observer; }

private:
    using Module = PollingPanels::Module;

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
    Answer nextAnswer(std::size_t minimumLength) const;
    void showIoAnswer(Module module, std::string_view line);
    void blankChannels(Module module);
    std::string slaveIoRequest() const;
    void beginCycle(Module module);
    void finishCycle(ModuleCycle::Status status);
    void reportAnswer(ModuleCycle::Answer answer);
    void reportUnplugged();

    ResponseLineRing& m_ring;
    PollingPanels& m_panels;
    std::string m_decimalSeparator;

    int m_state = kIdle;
    bool m_slavePolling = false;
    int m_slaveAddress = 1;
    int m_analogReference = 2440;
    int m_failures = 0;
    int m_retries = 0;

    CycleObserver* m_observer = nullptr;
    ModuleCycle m_cycle;
    bool m_cycleOpen = false;         // m_cycle has values of a cycle that has not ended yet
    bool m_unpluggedReported = false; // since the module was last there
};

} // namespace linkpanel
