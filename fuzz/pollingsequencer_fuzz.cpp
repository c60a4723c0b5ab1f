// The module's answers in the ring against the polling sequencer's answer steps, from any
// state. The input's first byte picks the state to start in (and bit 7 slave polling); the
// rest is a script: a byte below 0xC0 is the length of the report text that follows;
// 0xC0-0xCF: one sequencer tick and then as many pump ticks as the low four bits say (the
// window runs ten per sequencer tick); then the window's controls: 0xD0-0xD3: the Start/Stop
// button; 0xD4: the slave address arrows, to the next byte's value; 0xD5/0xD6: slave output
// 1/2 changed; 0xD7: the power track bar, to the next byte's value; 0xD8-0xDB: module bound or
// not; 0xDC-0xFF: sends fail or succeed.

#include "answertext.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "outputpump.h"
#include "pollingsequencer.h"
#include "recordingpanels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using linkpanel::PumpOutput;
using linkpanel::ResponseLineRing;
using polling::PollingSequencer;
using polling::RecordingPanels;

// The states of both cycles, idle, and a few the sequencer does not know.
constexpr std::array kStates = {0,   1,   2,   3,   4,   5,   6,   7,  8,  9,   10, 100, 101,
                                102, 103, 104, 105, 106, 107, 108, 11, 99, 109, -1, 1000};

bool knownState(int state)
{
    return state == PollingSequencer::kIdle || (state >= 1 && state <= 10) ||
           (state >= 100 && state <= 108);
}

// A request the sequencer may send with the window's current settings.
bool allowedRequest(const std::string& text, const PollingSequencer& sequencer,
                    const RecordingPanels& panels)
{
    const std::string a = std::to_string(sequencer.slaveAddress());
    const std::string slaveIo =
        "#prt " + a + "," + (panels.outputs[0] ? "1" : "0") + "," + (panels.outputs[1] ? "1" : "0");
    const std::array<std::string, 9> allowed = {
        slaveIo,     "#tem " + a, "#ssi " + a,
        "#snd " + a, "#rmt_#pwr", "#prt",
        "#tem",      "#ssi",      "#pwr " + std::to_string(panels.power)};
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

bool isDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// " - ", or millivolts with one decimal after the separator, " mV", CR, and the raw value
// in hexadecimal: "1220,0 mV\r(0x200)".
bool channelTextShape(std::string_view text, std::string_view separator)
{
    if (text == " - ")
        return true;
    const std::size_t at = text.find(separator);
    const std::size_t unit = text.find(" mV\r(0x");
    if (at == std::string_view::npos || unit != at + separator.size() + 1 || !text.ends_with(')'))
        return false;
    const std::string_view hex = text.substr(unit + 7, text.size() - unit - 8);
    return isDigits(text.substr(0, at)) && isDigits(text.substr(at + separator.size(), 1)) &&
           hex.size() >= 3 && hex.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

void checkPanels(const RecordingPanels& panels, std::string_view separator)
{
    for (const auto& [field, text] : panels.fields) {
        if (field.find(".ch") != std::string::npos)
            fuzz::require(channelTextShape(text, separator), "channel text in its shape");
        else if (field.ends_with(".rssi"))
            fuzz::require(isDigits(text), "signal strength a whole number from 0");
        else if (field.ends_with(".temp") || field == "slave.power")
            fuzz::require(text.size() <= std::size_t{ResponseLineRing::kMaxLineLength},
                          "shown answer value at most one line long");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string separator = ",";
    fuzz::FuzzInput input(data, size);
    ResponseLineRing ring;
    RecordingPanels panels;
    PollingSequencer sequencer(ring, panels, panels, separator);
    const std::uint8_t start = input.byte();
    sequencer.setState(kStates[(start & 0x7F) % kStates.size()]);
    sequencer.setSlavePolling((start & 0x80) != 0);

    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        const std::size_t sentBefore = panels.sent.size();
        if (op < fuzz::FuzzInput::kFirstOperation) {
            const std::string_view report = input.text(op);
            ring.appendReport(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
        } else if (op < 0xD0) {
            sequencer.tick();
            // Without a module a tick only blanks the panels.
            if (panels.device)
                fuzz::require(knownState(sequencer.state()),
                              "the sequencer ends a tick in a state it knows");
            for (int i = 0; i < (op & 0x0F); ++i) {
                const bool idle = sequencer.state() == PollingSequencer::kIdle;
                const PumpOutput output = linkpanel::pumpTick(ring, idle);
                fuzz::require(idle || output.kind == PumpOutput::Kind::Nothing,
                              "the console gets no line while the sequencer polls");
            }
        } else if (op < 0xD4) {
            const bool idle = sequencer.state() == PollingSequencer::kIdle;
            sequencer.setState(idle ? PollingSequencer::kMasterCycleStart
                                    : PollingSequencer::kIdle);
            sequencer.setSlavePolling(idle);
        } else if (op == 0xD4) {
            sequencer.setSlaveAddress(input.byte());
            sequencer.setState(PollingSequencer::kSlaveCycleStart);
            sequencer.setSlavePolling(true);
        } else if (op < 0xD7) {
            panels.outputs[op - 0xD5] = !panels.outputs[op - 0xD5];
            if (sequencer.state() != PollingSequencer::kIdle)
                sequencer.setState(PollingSequencer::kSlaveCycleStart);
        } else if (op == 0xD7) {
            panels.power = input.byte() % 16;
            sequencer.setSlavePolling(true);
        } else if (op < 0xDC) {
            panels.device = !panels.device;
        } else {
            panels.sendSucceeds = !panels.sendSucceeds;
        }

        for (std::size_t i = sentBefore; i < panels.sent.size(); ++i)
            fuzz::require(allowedRequest(panels.sent[i], sequencer, panels),
                          "every request is one of the cycle's requests");
        fuzz::require(sequencer.failureCount() >= 0 && sequencer.failureCount() <= 4,
                      "at most four slave failures per cycle");
        checkPanels(panels, separator);
    }
    return 0;
}
