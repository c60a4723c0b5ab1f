#pragma once

#include <string>
#include <string_view>

namespace linkpanel {

// What the polling sequencer needs of the main window: the two status panels it fills, the
// controls it reads, and the module link it sends through.
class PollingPanels
{
public:
    enum class Module { Master, Slave };
    enum class InputColor { Lime, Red, ButtonFace };

    virtual ~PollingPanels() = default;

    // True while a module is bound.
    virtual bool hasActiveDevice() const = 0;
    // Sends one request; true when the command report was written.
    virtual bool SendCommand(std::string_view text) = 0;

    virtual void BlankSlavePanel() = 0;
    virtual void BlankMasterPanel() = 0;
    // input and channel count from 1. Texts are the module's 8-bit characters.
    virtual void setInputColor(Module module, int input, InputColor color) = 0;
    virtual void setChannelText(Module module, int channel, const std::string& text) = 0;
    virtual void setTemperatureText(Module module, std::string_view text) = 0;
    virtual void setRssi(Module module, int percent) = 0;
    virtual void setSlavePowerText(std::string_view text) = 0;

    // The slave's output check boxes (output 1 or 2) and the master's power track bar.
    virtual bool slaveOutput(int output) const = 0;
    virtual int masterPowerLevel() const = 0;
};

} // namespace linkpanel
