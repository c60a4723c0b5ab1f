/*
 * Polls a slave and the master through a numbered state table, advanced by tick(). A request state
 * sends one command and moves on only if it was written; a later state reads the answer from the
 * ring, fills the panel and m_cycle, and moves on. States 1 to 10 are the slave's and 100 to 108
 * the master's. beginCycle() opens a record and finishCycle() hands it to the observer. Queued
 * output writes borrow two further states ahead of a request and then return to it. nextStep()
 * tells a caller whether a tick would have to wait.
 */
#include "pollingsequencer.h"

#include "answertext.h"

#include <algorithm>
#include <iterator>

namespace polling {

namespace {
using Color = PollingPanels::InputColor;
const std::string kBlank = " - ";
constexpr int kMasterAnswerTicks = 5; // waiting ticks before a master answer is given up
constexpr int kSlavePowerAnswerTicks = 15;
constexpr int kSlaveFailuresToDrop = 3;
} // namespace

// Without panels the output goes to m_unshown, so the table needs no test for missing panels.
PollingSequencer::PollingSequencer(linkpanel::ResponseLineRing& ring, PollingLink& link)
    : m_ring(ring), m_link(link), m_panels(m_unshown)
{
}

PollingSequencer::PollingSequencer(linkpanel::ResponseLineRing& ring, PollingLink& link,
                                   PollingPanels& panels, std::string decimalSeparator)
    : m_ring(ring), m_link(link), m_panels(panels), m_decimalSeparator(std::move(decimalSeparator))
{
}

void PollingSequencer::tick()
{
    // The state is kept while no module is bound, so polling goes on from the same step once one
    // is back.
    if (!m_link.hasActiveDevice()) {
        m_panels.BlankSlavePanel();
        m_panels.BlankMasterPanel();
        reportUnplugged();
        return;
    }
    m_unpluggedReported = false;
    // A waiting output write goes before the next request: here where the state was set from
    // outside, otherwise at once after the step that reached the request, so that the write
    // costs the cycle no tick of its own when its answer comes within the tick.
    if (beginOutputWrite())
        return;
    const int before = m_state;
    runState();
    // An unchanged state was already offered to beginOutputWrite() above; only a newly reached one
    // is worth another try.
    if (m_state != before)
        beginOutputWrite();
}

void PollingSequencer::runState()
{
    const std::string a = std::to_string(m_slaveAddress);
    switch (m_state) {
    case 0: // idle
        break;

    // ---- slave cycle ----
    case 1:
        // Failures are counted per slave cycle, and state 108 judges the sum.
        m_failures = 0;
        beginCycle(Module::Slave);
        request(ioRequest(m_slaveAddress));
        // State 2 proves that the command was written. After a failed write the address stays
        // queued and state 1 runs again.
        if (m_state == 2) // the slave's outputs as they are now went with it
            std::erase(m_outputWrites, m_slaveAddress);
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
            forgetIoAnswer();
            // The cycle still asks for temperature and signal strength; finishCycle() keeps this
            // status even if those are answered.
            m_cycle.status = ModuleCycle::Status::Absent;
            ++m_failures;
            ++m_state;
        }
        if (m_state != 2)
            reportAnswer(ModuleCycle::Answer::Io);
        // The line is taken even when no text matched, so an unrelated line is dropped without a
        // report and the state looks at the next one.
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
            // The panel gets the text as the module sent it, while the record keeps just the
            // number: "27,5 C" is stored as "27.5".
            m_cycle.temperature = signedNumberText(valueText(answer.line));
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setTemperatureText(Module::Slave, kBlank);
            m_cycle.temperature.reset();
            m_cycle.status = ModuleCycle::Status::Absent;
            ++m_failures;
            ++m_state;
        }
        if (m_state != 4)
            reportAnswer(ModuleCycle::Answer::Temperature);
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
            m_cycle.rssiPercent = numberOf(rssiText(answer.line));
            m_panels.setRssi(Module::Slave, *m_cycle.rssiPercent);
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            // The panel takes only an int, so it shows 0 here, while the record stays empty to
            // tell a missing value from a real 0.
            m_panels.setRssi(Module::Slave, 0);
            m_cycle.rssiPercent.reset();
            m_cycle.status = ModuleCycle::Status::Absent;
            ++m_failures;
            ++m_state;
        }
        if (m_state != 6)
            reportAnswer(ModuleCycle::Answer::Rssi);
        m_ring.take();
        break;
    }
    case 7:
        m_retries = 0;
        request("#snd " + a);
        m_ring.setReplyWaitCounter(1);
        break;
    case 8:
        // The answer to "#snd" is not read. Only its wait must be over, and the next request()
        // discards whatever line it left.
        if (m_ring.replyWaitCounter() != 0)
            break;
        request("#rmt_#pwr");
        // Ten pump counts of 10 ms fill one 100 ms tick, so at the tick's pace state 9 can read at
        // the next tick. The other requests wait for one count.
        m_ring.setReplyWaitCounter(10);
        break;
    case 9: {
        const Answer answer = nextAnswer(5);
        if (!answer.available) {
            // Ticks are counted only when the owner has no time limit of its own. m_retries starts
            // at 0, so the 16th waiting tick gives the answer up.
            if (!m_slaveAnswersTimedByOwner && ++m_retries > kSlavePowerAnswerTicks) {
                m_panels.setSlavePowerText(kBlank);
                ++m_failures;
                // The state is set before the observer is told, so an observer that sets another
                // state from its callback is not overruled.
                m_state = 101;
                reportAnswer(ModuleCycle::Answer::Power);
                finishCycle(ModuleCycle::Status::Timeout);
            }
            break;
        }
        m_retries = 0;
        if (answer.begins("Send")) {
            m_panels.setSlavePowerText(valueText(answer.line));
            m_cycle.power = numberOf(valueText(answer.line));
            m_state = 10;
            reportAnswer(ModuleCycle::Answer::Power);
            finishCycle(ModuleCycle::Status::Ok);
        } else if (answer.testable()) {
            // Unlike the earlier slave answers, any other testable line counts as a failure here;
            // one too short to test is just dropped.
            m_panels.setSlavePowerText(kBlank);
            ++m_failures;
            m_state = 101;
            reportAnswer(ModuleCycle::Answer::Power);
            finishCycle(ModuleCycle::Status::Absent);
        }
        m_ring.take();
        break;
    }
    case 10:
        // Going to 101 rather than 100 keeps the slave's values on its panel, which state 100
        // would blank.
        m_state = 101;
        break;

    // ---- master cycle ----
    case 100:
        m_panels.BlankSlavePanel();
        m_cycleOpen = false; // what an earlier, stopped cycle got is not this cycle's
        m_state = 101;
        break;
    case 101:
        // A failed write brings this state round again with the master's cycle already open, and
        // that cycle must not be started twice.
        if (!m_cycleOpen || m_cycle.module != Module::Master)
            beginCycle(Module::Master);
        request("#prt");
        m_ring.setReplyWaitCounter(1);
        // Starting at 1 gives the answer up on the fifth waiting tick (6 > 5); states 103 and 105
        // start at 0, which allows one tick more.
        m_retries = 1;
        break;
    case 102: {
        const Answer answer = nextAnswer(5);
        if (!answer.available) {
            if (++m_retries > kMasterAnswerTicks) {
                // A silent master starts its own cycle again, so the slave's turn, decided in
                // state 108, waits until a master cycle gets through.
                m_state = 101;
                reportAnswer(ModuleCycle::Answer::Io);
                finishCycle(ModuleCycle::Status::Timeout);
            }
            break;
        }
        if (answer.begins("Modu")) {
            showIoAnswer(Module::Master, answer.line);
            ++m_state;
        }
        if (answer.begins("kein")) {
            // m_failures and the Absent status concern the slave, so a failure answer of the
            // master blanks its fields and changes neither.
            blankChannels(Module::Master);
            for (auto& raw : m_cycle.raw)
                raw.reset();
            ++m_state;
        }
        if (m_state != 102)
            reportAnswer(ModuleCycle::Answer::Io);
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
            if (++m_retries > kMasterAnswerTicks) {
                m_state = 101;
                reportAnswer(ModuleCycle::Answer::Temperature);
                finishCycle(ModuleCycle::Status::Timeout);
            }
            break;
        }
        if (answer.begins("Chip-Te")) {
            m_panels.setTemperatureText(Module::Master, valueText(answer.line));
            m_cycle.temperature = signedNumberText(valueText(answer.line));
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setTemperatureText(Module::Master, kBlank);
            m_cycle.temperature.reset();
            ++m_state;
        }
        if (m_state != 104)
            reportAnswer(ModuleCycle::Answer::Temperature);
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
            if (++m_retries > kMasterAnswerTicks) {
                m_state = 101;
                reportAnswer(ModuleCycle::Answer::Rssi);
                finishCycle(ModuleCycle::Status::Timeout);
            }
            break;
        }
        if (answer.begins("RSSI")) {
            m_cycle.rssiPercent = numberOf(rssiText(answer.line));
            m_panels.setRssi(Module::Master, *m_cycle.rssiPercent);
            ++m_state;
        }
        if (answer.begins("Modul a")) {
            m_panels.setRssi(Module::Master, 0);
            m_cycle.rssiPercent.reset();
            ++m_state;
        }
        if (m_state != 106)
            reportAnswer(ModuleCycle::Answer::Rssi);
        m_ring.take();
        break;
    }
    case 107: {
        // The level is read once, so the record holds the value that was sent even if the control
        // moves meanwhile.
        const int level = m_link.masterPowerLevel();
        request("#pwr " + std::to_string(level));
        // The written command completes the cycle; no state reads its answer, and a failed write
        // repeats this state.
        if (m_state == 108) {
            m_cycle.power = level;
            finishCycle(ModuleCycle::Status::Ok);
        }
        break;
    }
    case 108:
        // Failure answers in states 2, 4 and 6 add up to 3 and can drop the slave. A single
        // timeout adds one and ends the cycle, so it does not reach the limit alone.
        if (m_dropsFailingSlave && m_failures >= kSlaveFailuresToDrop)
            m_slavePolling = false;
        m_failures = 0;
        m_state = m_slavePolling ? kSlaveCycleStart : kMasterCycleStart;
        break;

    // ---- output write ----
    case kOutputWrite:
        // After a failed write both the state and the queue entry stay, so the next tick tries
        // again with the outputs as they are then.
        request(ioRequest(m_outputWriteAddress));
        if (m_state == kOutputWrite + 1) {
            std::erase(m_outputWrites, m_outputWriteAddress); // written with its newest outputs
            m_ring.setReplyWaitCounter(1);
        }
        break;
    case kOutputWrite + 1:
        // The slave's I/O answer, or that it did not answer: either way the write is done.
        if (!nextAnswer(0).available)
            break;
        m_ring.take();
        endOutputWrite();
        // The resumed state is a request state, so this nested call goes one level deep.
        runState(); // the request it came before, in the same tick
        break;

    default:
        m_state = kIdle;
        break;
    }
}

PollingSequencer::NextStep PollingSequencer::nextStep() const
{
    if (!m_link.hasActiveDevice())
        return NextStep::Waits;
    // This must mirror runState(): a state that reads an answer but is not listed here would count
    // as Free and be stepped without waiting.
    switch (m_state) {
    case kIdle:
        return NextStep::Waits;
    case 2:
    case 4:
    case 6:
    case 9:
    case 102:
    case 104:
    case 106:
    case kOutputWrite + 1:
        return nextAnswer(0).available ? NextStep::Ready : NextStep::Waits;
    // State 8 needs no line, only the end of its reply wait.
    case 8:
        return m_ring.replyWaitCounter() == 0 ? NextStep::Ready : NextStep::Waits;
    default:
        return NextStep::Free;
    }
}

void PollingSequencer::setState(int state)
{
    // Setting idle when already idle is no stop, so the observer hears of each stop once.
    const bool stopping = state == kIdle && m_state != kIdle;
    m_state = state;
    if (stopping && m_observer)
        m_observer->pollingStopped();
}

void PollingSequencer::answerTimedOut()
{
    // Without a module the next tick reports the cycle as unplugged, so no timeout is recorded
    // here.
    if (!m_link.hasActiveDevice())
        return;
    ModuleCycle::Answer given;
    switch (m_state) {
    case kOutputWrite + 1:
        // The slave's own cycle writes its outputs again; this cycle goes on.
        endOutputWrite();
        return;
    case 2:
        forgetIoAnswer();
        given = ModuleCycle::Answer::Io;
        break;
    case 4:
        m_panels.setTemperatureText(Module::Slave, kBlank);
        m_cycle.temperature.reset();
        given = ModuleCycle::Answer::Temperature;
        break;
    case 6:
        m_panels.setRssi(Module::Slave, 0);
        m_cycle.rssiPercent.reset();
        given = ModuleCycle::Answer::Rssi;
        break;
    case 9:
        m_panels.setSlavePowerText(kBlank);
        given = ModuleCycle::Answer::Power;
        break;
    // The master's states count their own waiting ticks, and a time limit that runs out in any
    // other state changes nothing.
    default:
        return;
    }
    ++m_failures;
    // One unanswered request ends the slave's cycle: its remaining requests are skipped and the
    // master's cycle follows, with the slave's panel left standing.
    m_state = kMasterCycleStart + 1;
    reportAnswer(given);
    finishCycle(ModuleCycle::Status::Timeout);
}

void PollingSequencer::request(const std::string& text)
{
    // Lines left from earlier requests must go before sending, or the next state could take one
    // for the answer to this command.
    m_ring.discardAll();
    if (!m_link.SendCommand(text))
        return;
    ++m_state;
    // AnswerPace compares this count before and after a step to learn that a new answer is
    // outstanding.
    ++m_requestsWritten;
}

// The slave's I/O fields as a failure answer leaves them: nothing shown, nothing kept.
void PollingSequencer::forgetIoAnswer()
{
    blankChannels(Module::Slave);
    m_panels.setInputColor(Module::Slave, 1, Color::ButtonFace);
    m_panels.setInputColor(Module::Slave, 2, Color::ButtonFace);
    for (auto& input : m_cycle.input)
        input.reset();
    for (auto& raw : m_cycle.raw)
        raw.reset();
}

PollingSequencer::Answer PollingSequencer::nextAnswer(std::size_t minimumLength) const
{
    Answer answer;
    answer.minimumLength = minimumLength;
    // A finished line is held back until the pump has counted the reply wait down to 0.
    answer.available = m_ring.pending() && m_ring.replyWaitCounter() == 0;
    // The line is copied, so it stays valid after the caller takes it from the ring.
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
    // For the value "1,0,512,100,7" positions 0 and 2 are the inputs, lime and red, and the text
    // from position 4 gives raw values 512, 100 and 7. Each input must therefore be a single
    // character.
    const auto isOne = [&v](std::size_t i) { return i < v.size() && v[i] == '1'; };
    m_panels.setInputColor(module, 1, isOne(0) ? Color::Lime : Color::Red);
    m_panels.setInputColor(module, 2, isOne(2) ? Color::Lime : Color::Red);
    m_cycle.input[0] = isOne(0);
    m_cycle.input[1] = isOne(2);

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
        m_cycle.raw[channel] = raw[channel];
    for (int channel = 0; channel < 3; ++channel)
        m_panels.setChannelText(module, channel + 1,
                                channelText(raw[channel], m_analogReference, m_decimalSeparator));
}

void PollingSequencer::blankChannels(Module module)
{
    for (int channel = 1; channel <= 3; ++channel)
        m_panels.setChannelText(module, channel, kBlank);
}

void PollingSequencer::beginCycle(Module module)
{
    m_cycle = ModuleCycle{};
    m_cycle.module = module;
    m_cycle.address = module == Module::Slave ? m_slaveAddress : 0;
    // The reference goes into the record so that its raw values can be scaled later, whatever the
    // setting is by then.
    m_cycle.analogReference = m_analogReference;
    m_cycleOpen = true;
    m_outputWriteInCycle = false;
}

void PollingSequencer::finishCycle(ModuleCycle::Status status)
{
    // A cycle closed early, as by unplugging, stays closed when its remaining steps run on, so it
    // is not reported again.
    if (!m_cycleOpen)
        return;
    // A failure answer earlier in the cycle outranks how the cycle ended.
    if (m_cycle.status == ModuleCycle::Status::Ok)
        m_cycle.status = status;
    m_cycleOpen = false;
    if (m_observer)
        m_observer->cycleFinished(m_cycle);
}

void PollingSequencer::reportAnswer(ModuleCycle::Answer answer)
{
    if (m_observer)
        m_observer->answerTaken(answer, m_cycle);
}

void PollingSequencer::reportUnplugged()
{
    // Ticks go on while the module is away; the flag limits the report to one per absence, and
    // tick() clears it once a module is bound.
    if (m_state == kIdle || m_unpluggedReported)
        return;
    m_unpluggedReported = true;
    // What the cycle in progress had got is dropped with it, as the panels were just blanked.
    const int state = m_state >= kOutputWrite ? m_resumeState : m_state;
    const bool inSlaveCycle = state >= kSlaveCycleStart && state < kMasterCycleStart;
    beginCycle(inSlaveCycle ? Module::Slave : Module::Master);
    finishCycle(ModuleCycle::Status::Unplugged);
}

std::string PollingSequencer::ioRequest(int address) const
{
    // Slave 3 with output 1 on and output 2 off gives "#prt 3,1,0".
    return "#prt " + std::to_string(address) + "," + (m_link.slaveOutput(address, 1) ? "1" : "0") +
           "," + (m_link.slaveOutput(address, 2) ? "1" : "0");
}

void PollingSequencer::writeOutputsSoon(int address)
{
    // One entry per address is enough, because the outputs are read when the request is sent and
    // several changes go out together.
    if (std::find(m_outputWrites.begin(), m_outputWrites.end(), address) == m_outputWrites.end())
        m_outputWrites.push_back(address);
}

bool PollingSequencer::beginOutputWrite()
{
    // The states that send a request, except the #rmt_#pwr that must follow its #snd.
    static constexpr int kRequestStates[] = {1, 3, 5, 7, 101, 103, 105, 107};
    // One borrowed write is allowed until the next beginCycle(), so a long queue cannot hold up
    // the polling.
    if (m_outputWriteInCycle || std::find(std::begin(kRequestStates), std::end(kRequestStates),
                                          m_state) == std::end(kRequestStates))
        return false;
    // A slave's cycle start writes that slave's outputs itself.
    const int carried = m_state == kSlaveCycleStart ? m_slaveAddress : 0;
    // With slaves 2 and 5 queued at the start of slave 2's cycle, 5 is chosen here and 2 is
    // removed when state 1 has sent its request.
    const auto next = std::find_if(m_outputWrites.begin(), m_outputWrites.end(),
                                   [carried](int address) { return address != carried; });
    if (next == m_outputWrites.end())
        return false;
    m_outputWriteAddress = *next;
    m_outputWriteInCycle = true;
    // The interrupted state must be saved before it is overwritten; runState() then sends the
    // write within the same tick.
    m_resumeState = m_state;
    m_state = kOutputWrite;
    runState();
    return true;
}

void PollingSequencer::endOutputWrite()
{
    // The interrupted request has not been sent yet, so returning to its state skips nothing of
    // the cycle, whether the write was answered or given up.
    m_state = m_resumeState;
}

} // namespace polling
