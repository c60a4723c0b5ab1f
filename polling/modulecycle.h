#pragma once

#include "pollingpanels.h"

#include <array>
#include <optional>
#include <string>

namespace polling {

// What one module cycle of the polling showed in its panel, for the records kept of it. A
// value the cycle did not get (a failure answer, a given-up answer, no cycle step reached it)
// stays empty; it is never taken as 0.
struct ModuleCycle
{
    enum class Status {
        Ok,        // the cycle ran to its end
        Absent,    // the slave gave a failure answer
        Timeout,   // an answer was given up
        Unplugged, // the module went away during the cycle
    };
    // The answers of a cycle, each filling its own fields of the panel.
    enum class Answer {
        Io,          // inputs and analog channels
        Temperature, // chip temperature
        Rssi,        // signal strength
        Power,       // the slave's transmit power
    };

    PollingPanels::Module module = PollingPanels::Module::Master;
    int address = 0; // the slave's; 0 for the master
    std::optional<bool> input[2];
    std::optional<int> raw[3];
    int analogReference = 0;                // millivolts over 1024 steps, to scale raw values
    std::optional<std::string> temperature; // signed decimal number, "." as the point
    std::optional<int> rssiPercent;
    std::optional<int> power;
    Status status = Status::Ok;
};

// How a cycle ended as records and metrics name it: ok, absent, timeout, unplugged.
const char* statusName(ModuleCycle::Status status);

// Told of every module cycle the polling finishes, at the moment it finishes, and of each
// answer as its panel takes it.
class CycleObserver
{
public:
    virtual ~CycleObserver() = default;
    virtual void cycleFinished(const ModuleCycle& cycle) = 0;
    // An answer step has just filled or blanked the fields of `answer` in the panel of
    // cycle.module, or has given that answer up; `cycle` holds what the panel shows for it
    // now, empty where it shows nothing. Nothing by default.
    virtual void answerTaken(ModuleCycle::Answer /*answer*/, const ModuleCycle& /*cycle*/) {}
    // The polling was stopped: the state went from a cycle to idle. Nothing by default.
    virtual void pollingStopped() {}
};

} // namespace polling
