#pragma once

#include <string>
#include <string_view>

namespace polling {

// What the polling sequencer shows: the main window's two status panels.
class PollingPanels
{
public:
    enum class Module { Master, Slave };
    enum class InputColor { Lime, Red, ButtonFace };

    virtual ~PollingPanels() = default;

    virtual void BlankSlavePanel() = 0;
    virtual void BlankMasterPanel() = 0;
    // input and channel count from 1. Texts are the module's 8-bit characters.
    virtual void setInputColor(Module module, int input, InputColor color) = 0;
    virtual void setChannelText(Module module, int channel, const std::string& text) = 0;
    virtual void setTemperatureText(Module module, std::string_view text) = 0;
    virtual void setRssi(Module module, int percent) = 0;
    virtual void setSlavePowerText(std::string_view text) = 0;
};

// The panels of a polling that nobody watches, which only keeps records of its cycles.
class UnshownPanels final : public PollingPanels
{
public:
    void BlankSlavePanel() override {}
    void BlankMasterPanel() override {}
    void setInputColor(Module, int, InputColor) override {}
    void setChannelText(Module, int, const std::string&) override {}
    void setTemperatureText(Module, std::string_view) override {}
    void setRssi(Module, int) override {}
    void setSlavePowerText(std::string_view) override {}
};

} // namespace polling
