#pragma once

#include <string_view>

namespace polling {

// What the polling sequencer needs of the module link and of the controls that steer it:
// whether a module is bound, the requests it sends, and the outputs and power to ask for.
class PollingLink
{
public:
    virtual ~PollingLink() = default;

    // True while a module is bound.
    virtual bool hasActiveDevice() const = 0;
    // Sends one request; true when the command report was written.
    virtual bool SendCommand(std::string_view text) = 0;

    // The outputs of the slave at address as its check boxes set them (output 1 or 2), and the
    // master's transmit power as its track bar sets it (0-15).
    virtual bool slaveOutput(int address, int output) const = 0;
    virtual int masterPowerLevel() const = 0;
};

} // namespace polling
