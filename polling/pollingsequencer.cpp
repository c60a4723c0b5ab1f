#include "pollingsequencer.h"

#include "answertext.h"

namespace linkpanel {

namespace {
using Color = PollingPanels::InputColor;
const std::string kBlank = " - ";
constexpr int kMasterAnswerTicks = 5; // waiting ticks before a master answer is given up
constexpr int kSlavePowerAnswerTicks = 15;
constexpr int kSlaveFailuresToDrop = 3;
} // namespace

PollingSequencer::PollingSequencer(ResponseLineRing& ring, PollingPanels& panels,
                                   std::string decimalSeparator)
    : m_ring(ring), m_panels(panels), m_decimalSeparator(std::move(decimalSeparator))
{
}

void PollingSequencer::tick()
{
    if (!m_panels.hasActiveDevice()) {
        m_panels.BlankSlavePanel();
        m_panels.BlankMasterPanel();
        return;
    }

    const std::string a = std::to_string(m_slaveAddress);
    switch (m_state) {
    case 0: // idle
        break;

    // ---- slave cycle ----
    case 1:
        m_failures = 0;
        request(slaveIoRequest());
        m_ring.setReplyWaitCounter(1);
        break;
    case 2: {
        const Answer answer = nextAnswer(3);
        if (!answer.available)
            break;
        if (answer.begins("Modu")) {
            showIoAnswer(Module::Slave, answer.line);
            ++m_state;
        }
        if (answer.begins("kein")) {
            blankChannels(Module::Slave);
            m_panels.setInputColor(Module::Slave, 1, Color::ButtonFace);
            m_panels.setInputColor(Module::Slave, 2, Color::ButtonFace);
            ++m_failures;
            ++m_state;
        }
        m_ring.take();
        break;
    }
    case 3:
        request("#tem " + a);
        m_ring.setReplyWaitCounter(1);
        break;
    case 4: {
        const Answer answer = nextAnswer(3);
        if (!answer.available)
            break;
        if (answer.contains("Chip-Temp")) {
            m_panels.setTemperatureText(Module::Slave, valueText(answer.line));
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setTemperatureText(Module::Slave, kBlank);
            ++m_failures;
            ++m_state;
        }
        m_ring.take();
        break;
    }
    case 5:
        request("#ssi " + a);
        m_ring.setReplyWaitCounter(1);
        break;
    case 6: {
        const Answer answer = nextAnswer(3);
        if (!answer.available)
            break;
        if (answer.begins("RSSI")) {
            m_panels.setRssi(Module::Slave, numberOf(rssiText(answer.line)));
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setRssi(Module::Slave, 0);
            ++m_failures;
            ++m_state;
        }
        m_ring.take();
        break;
    }
    case 7:
        m_retries = 0;
        request("#snd " + a);
        m_ring.setReplyWaitCounter(1);
        break;
    case 8:
        if (m_ring.replyWaitCounter() != 0)
            break;
        request("#rmt_#pwr");
        m_ring.setReplyWaitCounter(10);
        break;
    case 9: {
        const Answer answer = nextAnswer(5);
        if (!answer.available) {
            if (++m_retries > kSlavePowerAnswerTicks) {
                m_panels.setSlavePowerText(kBlank);
                ++m_failures;
                m_state = 101;
            }
            break;
        }
        m_retries = 0;
        if (answer.begins("Send")) {
            m_panels.setSlavePowerText(valueText(answer.line));
            m_state = 10;
        } else if (answer.testable()) {
            m_panels.setSlavePowerText(kBlank);
            ++m_failures;
            m_state = 101;
        }
        m_ring.take();
        break;
    }
    case 10:
        m_state = 101;
        break;

    // ---- master cycle ----
    case 100:
        m_panels.BlankSlavePanel();
        m_state = 101;
        break;
    case 101:
        request("#prt");
        m_ring.setReplyWaitCounter(1);
        m_retries = 1;
        break;
    case 102: {
        const Answer answer = nextAnswer(5);
        if (!answer.available) {
            if (++m_retries > kMasterAnswerTicks)
                m_state = 101;
            break;
        }
        if (answer.begins("Modu")) {
            showIoAnswer(Module::Master, answer.line);
            ++m_state;
        }
        if (answer.begins("kein")) {
            blankChannels(Module::Master);
            ++m_state;
        }
        m_ring.take();
        break;
    }
    case 103:
        request("#tem");
        m_ring.setReplyWaitCounter(1);
        m_retries = 0;
        break;
    case 104: {
        const Answer answer = nextAnswer(3);
        if (!answer.available) {
            if (++m_retries > kMasterAnswerTicks)
                m_state = 101;
            break;
        }
        if (answer.begins("Chip-Te")) {
            m_panels.setTemperatureText(Module::Master, valueText(answer.line));
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setTemperatureText(Module::Master, kBlank);
            ++m_state;
        }
        m_ring.take();
        break;
    }
    case 105:
        request("#ssi");
        m_ring.setReplyWaitCounter(1);
        m_retries = 0;
        break;
    case 106: {
        const Answer answer = nextAnswer(3);
        if (!answer.available) {
            if (++m_retries > kMasterAnswerTicks)
                m_state = 101;
            break;
        }
        if (answer.begins("RSSI")) {
            m_panels.setRssi(Module::Master, numberOf(rssiText(answer.line)));
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setRssi(Module::Master, 0);
            ++m_state;
        }
        m_ring.take();
        break;
    }
    case 107:
        request("#pwr " + std::to_string(m_panels.masterPowerLevel()));
        break;
    case 108:
        if (m_failures >= kSlaveFailuresToDrop)
            m_slavePolling = false;
        m_failures = 0;
        m_state = m_slavePolling ? kSlaveCycleStart : kMasterCycleStart;
        break;

    default:
        m_state = kIdle;
        break;
    }
}

void PollingSequencer::request(const std::string& text)
{
    m_ring.discardAll();
    if (m_panels.SendCommand(text))
        ++m_state;
}

PollingSequencer::Answer PollingSequencer::nextAnswer(std::size_t minimumLength) const
{
    Answer answer;
    answer.minimumLength = minimumLength;
    answer.available = m_ring.pending() && m_ring.replyWaitCounter() == 0;
    if (answer.available)
        answer.line = std::string(m_ring.peek());
    return answer;
}

bool PollingSequencer::Answer::begins(std::string_view text) const
{
    return testable() && std::string_view(line).substr(0, text.size()) == text;
}

bool PollingSequencer::Answer::contains(std::string_view text) const
{
    return testable() && line.find(text) != std::string::npos;
}

void PollingSequencer::showIoAnswer(Module module, std::string_view line)
{
    std::string_view v = valueText(line);
    const auto isOne = [&v](std::size_t i) { return i < v.size() && v[i] == '1'; };
    m_panels.setInputColor(module, 1, isOne(0) ? Color::Lime : Color::Red);
    m_panels.setInputColor(module, 2, isOne(2) ? Color::Lime : Color::Red);

    v = v.size() > 4 ? v.substr(4) : std::string_view();
    int raw[3] = {};
    for (int channel = 0; channel < 2; ++channel) {
        const std::size_t comma = v.find(',');
        if (comma == std::string_view::npos)
            continue;
        raw[channel] = numberOf(v.substr(0, comma));
        v = v.substr(comma + 1);
    }
    raw[2] = numberOf(v);
    for (int channel = 0; channel < 3; ++channel)
        m_panels.setChannelText(module, channel + 1,
                                channelText(raw[channel], m_analogReference, m_decimalSeparator));
}

void PollingSequencer::blankChannels(Module module)
{
    for (int channel = 1; channel <= 3; ++channel)
        m_panels.setChannelText(module, channel, kBlank);
}

std::string PollingSequencer::slaveIoRequest() const
{
    return "#prt " + std::to_string(m_slaveAddress) + "," + (m_panels.slaveOutput(1) ? "1" : "0") +
           "," + (m_panels.slaveOutput(2) ? "1" : "0");
}

} // namespace linkpanel
