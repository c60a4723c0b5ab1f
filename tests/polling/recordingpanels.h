/*
 * Plays both parts a polling test needs, the link that takes commands and the panels that show the
 * replies. The public values at the top decide what the code under test is told, and a test may
 * change them between steps. What the setters are given lands in one map keyed by module and
 * field, so a later call overwrites an earlier one, while the commands are kept in the order they
 * were sent.
 */
#pragma once

#include "pollinglink.h"
#include "pollingpanels.h"

#include <map>
#include <string>
#include <vector>

namespace polling {

// The main window's side of the polling for tests: records every request and what each field
// shows ("master.ch1", "slave.in2", …); blank fields read " - ", "face" or "0".
class RecordingPanels : public PollingLink, public PollingPanels
{
public:
    bool device = true;
    bool sendSucceeds = true;
    // Output numbers start at 1: output 1 is outputs[0], output 2 is outputs[1], and no other
    // number is in range.
    bool outputs[2] = {true, true};
    int power = 15;
    std::vector<std::string> sent;
    std::map<std::string, std::string> fields;
    // Counts the calls, since blanking a blank panel leaves no trace in fields.
    int masterBlanks = 0;

    bool hasActiveDevice() const override { return device; }
    bool SendCommand(std::string_view text) override
    {
        // Recorded before the result is returned, so a test also sees the commands whose sending
        // fails.
        sent.emplace_back(text);
        return sendSucceeds;
    }
    void BlankSlavePanel() override { blank("slave"); }
    void BlankMasterPanel() override
    {
        blank("master");
        ++masterBlanks;
    }
    void setInputColor(Module m, int input, InputColor color) override
    {
        fields[name(m) + ".in" + std::to_string(input)] = color == InputColor::Lime  ? "lime"
                                                          : color == InputColor::Red ? "red"
                                                                                     : "face";
    }
    void setChannelText(Module m, int channel, const std::string& text) override
    {
        fields[name(m) + ".ch" + std::to_string(channel)] = text;
    }
    void setTemperatureText(Module m, std::string_view text) override
    {
        fields[name(m) + ".temp"] = text;
    }
    void setRssi(Module m, int percent) override
    {
        fields[name(m) + ".rssi"] = std::to_string(percent);
    }
    void setSlavePowerText(std::string_view text) override { fields["slave.power"] = text; }
    // The same outputs for every slave.
    bool slaveOutput(int, int output) const override { return outputs[output - 1]; }
    int masterPowerLevel() const override { return power; }

private:
    static std::string name(Module m) { return m == Module::Master ? "master" : "slave"; }
    void blank(const std::string& panel)
    {
        for (const char* field : {".ch1", ".ch2", ".ch3", ".temp"})
            fields[panel + field] = " - ";
        fields[panel + ".in1"] = fields[panel + ".in2"] = "face";
        fields[panel + ".rssi"] = "0";
        // The master has no power text here; its level is read through masterPowerLevel().
        if (panel == "slave")
            fields["slave.power"] = " - ";
    }
};

} // namespace polling
