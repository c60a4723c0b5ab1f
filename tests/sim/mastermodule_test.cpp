/*
 * Runs the simulated master module through its command reports, first alone and then under the
 * real polling sequencer. A command becomes an output report, the module answers with input
 * reports, and a line ring joins their bytes back into text lines. Immediate answers come back
 * from onOutputReport(), while delayed answers and flood lines come out of advance(), so a test
 * has to step the module to see them. Most tests switch the drift off so that an answer can be
 * compared with readings fetched later.
 */
#include "answertext.h"
#include "commandreport.h"
#include "mastermodule.h"
#include "outputpump.h"
#include "pollingsequencer.h"
#include "recordingpanels.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace sim {
namespace {

using linkpanel::ResponseLineRing;
using polling::PollingSequencer;
using Reports = std::vector<std::vector<std::uint8_t>>;

constexpr std::size_t kOutputReportLength = 57;

// Hands input reports to the ring as the HID reader does: the bytes after the report id.
void deliver(ResponseLineRing& ring, const Reports& reports)
{
    // Reports must not be empty here: the size is unsigned, so taking 1 from 0 would wrap to a
    // huge length.
    for (const auto& report : reports)
        ring.appendReport(report.data() + 1, report.size() - 1);
}

std::vector<std::string> takeLines(ResponseLineRing& ring)
{
    std::vector<std::string> lines;
    // Each line is copied into a string before take() moves the ring on, so the result does not
    // depend on the ring's storage.
    for (; ring.pending(); ring.take())
        lines.emplace_back(ring.peek());
    return lines;
}

Reports send(MasterModule& module, std::string_view command)
{
    return module.onOutputReport(linkpanel::buildCommandReport(command, kOutputReportLength));
}

// Gives only what the module says at once. A delayed answer is not in it and has to be fetched
// with advance(). The ring is new for each call, so no text is carried over from an earlier
// command.
std::vector<std::string> answerLines(MasterModule& module, std::string_view command)
{
    ResponseLineRing ring;
    deliver(ring, send(module, command));
    return takeLines(ring);
}

// Without drift and with a fixed seed, the readings a test fetches after an answer are still those
// the answer was made from.
MasterModule::Options stillModule(std::vector<SlaveConfig> slaves = {})
{
    MasterModule::Options options;
    options.slaves = std::move(slaves);
    options.seed = 5;
    options.driftStep = 0;
    return options;
}

TEST(MasterModule, answersTheConsoleCommandsInOrder)
{
    MasterModule module(
        stillModule({{3, SlaveBehaviour::Present, 0}, {4, SlaveBehaviour::Absent, 0}}));
    struct Row
    {
        const char* command;
        std::vector<std::string> lines;
    };
    // The rows share one module, so their order matters. "#rmt_#pwr" has no target until a "#snd"
    // row has run, and the bare "#clk" shows that the refused 24:00 left 09:05 in place. After
    // "#snd 4" the relayed command gets no answer at all, since slave 4 is absent. Address 9,
    // which is not configured, counts as a module that does not answer, whereas 256 is refused as
    // a parameter.
    const Row rows[] = {
        {"#rmt_#pwr", {"Kein Ziel, erst #snd"}},
        {"#clk 09:05", {"Uhrzeit: 09:05"}},
        {"#clk 24:00", {"Falscher Parameter"}},
        {"#clk", {"Uhrzeit: 09:05"}},
        {"#dat 01.03.24", {"Datum: 01.03.24"}},
        {"#dat 32.01.24", {"Falscher Parameter"}},
        {"#pwr 7", {"Sendeleistung: 7"}},
        {"#pwr 16", {"Falscher Parameter"}},
        {"#prt 4,1,0", {"kein Modul an Adresse 4"}},
        {"#prt 9,0,0", {"kein Modul an Adresse 9"}},
        {"#tem 4", {"Modul antwortet nicht"}},
        {"#ssi 9", {"Modul antwortet nicht"}},
        {"#snd 4", {}},
        {"#rmt_#pwr", {}},
        {"#prt 3,2,0", {"Falscher Parameter"}},
        {"#prt 0,1,1", {"Falscher Parameter"}},
        {"#tem 256", {"Falscher Parameter"}},
        {"#xyz", {"Unbekannter Befehl"}},
        {"#prt3", {"Unbekannter Befehl"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(answerLines(module, row.command), row.lines) << row.command;
    // The refused values 24:00, 32.01.24 and 16 came after the accepted ones and must not have
    // replaced them.
    EXPECT_EQ(module.clock(), "09:05");
    EXPECT_EQ(module.date(), "01.03.24");
    EXPECT_EQ(module.readings().power, 7);

    // A present slave's power, relayed after "#snd".
    EXPECT_TRUE(answerLines(module, "#snd 3").empty());
    EXPECT_EQ(answerLines(module, "#rmt_#pwr"),
              std::vector<std::string>{"Sendeleistung: " +
                                       std::to_string(module.slaveReadings(3)->power)});
    // Reports of another id, or without text, are not commands.
    EXPECT_TRUE(module.onOutputReport(std::vector<std::uint8_t>{2, '#', 'p', 'r', 't'}).empty());
    EXPECT_TRUE(module.onOutputReport(std::vector<std::uint8_t>(57, 0)).empty());
}

TEST(MasterModule, answersAreSplitOverReportsOfTheInputReportLength)
{
    // Length 2 is the extreme case, with one text byte after the report id. Length 65 carries 64
    // text bytes, enough for the whole line in one report.
    for (const std::size_t length : {std::size_t{2}, std::size_t{9}, std::size_t{65}}) {
        MasterModule::Options options = stillModule();
        options.inputReportLength = length;
        MasterModule module(options);
        const Reports reports = send(module, "#ssi");
        ASSERT_FALSE(reports.empty());
        std::string text;
        for (const auto& report : reports) {
            ASSERT_EQ(report.size(), length);
            ASSERT_EQ(report[0], MasterModule::kReportId);
            text.append(report.begin() + 1, report.end());
        }
        // The dBm value is a rounded integer: 95% gives (665 + 5) / 10 = 67, so -101 + 67 = -34
        // dBm.
        const std::string expected =
            "RSSI " + std::to_string(-101 + (module.readings().rssiPercent * 7 + 5) / 10) +
            " dBm (" + std::to_string(module.readings().rssiPercent) + "%)\r\n";
        EXPECT_EQ(text.substr(0, expected.size()), expected) << length;
        // Whatever follows the line in the last report must be zero bytes. If the line fills that
        // report exactly, the search starts at the end of the text and finds nothing, which also
        // passes.
        EXPECT_EQ(text.find_first_not_of('\0', expected.size()), std::string::npos) << length;
        // This is the text length divided by length - 1, rounded up. A line of 20 characters needs
        // (20 + 7) / 8 = 3 reports of length 9, and 20 reports of length 2.
        EXPECT_EQ(reports.size(), (expected.size() + length - 2) / (length - 1)) << length;
    }
}

TEST(MasterModule, valuesDriftWithinRangeAndFollowTheSeed)
{
    // Returns the readings before the first step and after each of the 2000 steps, so neighbouring
    // entries are exactly one advance() apart.
    const auto run = [](std::uint32_t seed) {
        MasterModule::Options options;
        options.seed = seed;
        options.driftStep = 8;
        MasterModule module(options);
        std::vector<ModuleReadings> history{module.readings()};
        for (int step = 0; step < 2000; ++step) {
            module.advance();
            history.push_back(module.readings());
        }
        return history;
    };
    const auto history = run(11);
    bool changed = false;
    for (std::size_t i = 1; i < history.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_LE(std::abs(history[i].analog[c] - history[i - 1].analog[c]), 8);
            ASSERT_GE(history[i].analog[c], 0);
            ASSERT_LE(history[i].analog[c], 1023);
            changed |= history[i].analog[c] != history[i - 1].analog[c];
        }
        // The temperature may move by 1 at most in a step, although the drift step given is 8;
        // that wider limit is checked on the analog channels.
        ASSERT_LE(std::abs(history[i].temperature - history[i - 1].temperature), 1);
        ASSERT_GE(history[i].rssiPercent, 20);
        ASSERT_LE(history[i].rssiPercent, 100);
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(run(11).back().analog, history.back().analog);
    EXPECT_NE(run(12).back().analog, history.back().analog);
}

TEST(MasterModule, floodSendsNumberedLinesEveryStep)
{
    MasterModule::Options options = stillModule({});
    options.floodLinesPerStep = 5;
    MasterModule module(options);
    ResponseLineRing ring;
    for (const int first : {1, 6}) {
        deliver(ring, module.advance());
        std::vector<std::string> expected;
        for (int n = first; n < first + 5; ++n)
            expected.push_back("Flut " + std::to_string(n));
        EXPECT_EQ(takeLines(ring), expected);
    }
}

TEST(MasterModule, slowAndGarbledSlavesAnswerLateOrWithNoise)
{
    MasterModule::Options options =
        stillModule({{5, SlaveBehaviour::Slow, 3}, {6, SlaveBehaviour::Garbled, 0}});
    MasterModule module(options);

    EXPECT_TRUE(send(module, "#tem 5").empty());
    EXPECT_TRUE(module.advance().empty());
    EXPECT_TRUE(module.advance().empty());
    ResponseLineRing ring;
    deliver(ring, module.advance());
    // A delay of 3 means that two steps stay silent and the third brings the answer. The literal
    // is split after \xB0 because a hex escape takes in all hex digits that follow, and the C
    // would be read as one of them.
    EXPECT_EQ(takeLines(ring),
              std::vector<std::string>{
                  "Chip-Temperatur: " + std::to_string(module.slaveReadings(5)->temperature) +
                  " \xB0"
                  "C"});
    EXPECT_TRUE(module.advance().empty()) << "a delayed answer goes out once";

    const Reports garbled = send(module, "#prt 6,0,0");
    ASSERT_FALSE(garbled.empty());
    for (const auto& report : garbled) {
        EXPECT_EQ(report.size(), MasterModule::kDefaultInputReportLength);
        EXPECT_EQ(report[0], MasterModule::kReportId);
    }
    // The twin gets the same commands in the same order, because the noise depends on what was
    // asked before. It is not advanced as the first module was, so the steps themselves must not
    // change the noise.
    MasterModule twin(options);
    send(twin, "#tem 5");
    EXPECT_EQ(send(twin, "#prt 6,0,0"), garbled) << "the noise follows the seed";
    // The same request to the same module gives other noise the second time.
    EXPECT_NE(send(module, "#prt 6,0,0"), garbled);
    EXPECT_FALSE(module.slaveReadings(6).has_value());
}

TEST(MasterModule, fadingSlaveFadesAndRecovers)
{
    MasterModule module(stillModule({{4, SlaveBehaviour::Fading, 0}}));
    std::vector<int> rssi;
    // Sample i is taken after i steps. The loop runs up to and including kFadeSteps, so the last
    // sample lies one full period after the first.
    for (int step = 0; step <= MasterModule::kFadeSteps; ++step) {
        const std::vector<std::string> lines = answerLines(module, "#ssi 4");
        ASSERT_EQ(lines.size(), 1U);
        rssi.push_back(polling::numberOf(polling::rssiText(lines[0])));
        module.advance();
    }
    EXPECT_EQ(rssi.front(), 95) << "it starts strong";
    EXPECT_EQ(rssi[MasterModule::kFadeSteps / 2], 5) << "half a period later it is nearly gone";
    EXPECT_EQ(rssi.back(), 95) << "and is back after one period";
    EXPECT_EQ(answerLines(module, "#prt 4,0,0").size(), 1U);
    EXPECT_EQ(module.slaveReadings(4)->rssiPercent, 95);
}

TEST(MasterModule, slowSlaveKeepsABoundedNumberOfAnswersWaiting)
{
    MasterModule module(stillModule({{5, SlaveBehaviour::Slow, 1}}));
    // Four requests more than can wait. The surplus is dropped without an error text, so at this
    // point it looks just like a delayed answer; only the count after the step tells them apart.
    for (std::size_t i = 0; i < MasterModule::kMaxDelayedAnswers + 4; ++i)
        EXPECT_TRUE(send(module, "#tem 5").empty());
    ResponseLineRing ring;
    deliver(ring, module.advance());
    EXPECT_EQ(takeLines(ring).size(), MasterModule::kMaxDelayedAnswers)
        << "requests beyond the waiting answers go unanswered";

    // With room again, the next request is answered as before.
    send(module, "#tem 5");
    deliver(ring, module.advance());
    EXPECT_EQ(takeLines(ring).size(), 1u);
}

TEST(MasterModule, survivesAnyReport)
{
    MasterModule module(
        stillModule({{3, SlaveBehaviour::Slow, 2}, {6, SlaveBehaviour::Garbled, 0}}));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Covers the empty report as well as reports longer than the 57 bytes used for real commands.
    std::uniform_int_distribution<std::size_t> length(0, 80);
    // Command-like text far more often than chance, so the argument parsers see it.
    const std::string alphabet = "#prtemsiclkdatnw_ 0123456789,.:";
    // The alphabet has 31 characters, so pick yields 0 to 62, and 31 of these 63 values choose a
    // character from it. The other 32 give a random byte.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() * 2);
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::uint8_t> report(length(random));
        for (auto& b : report) {
            const std::size_t p = pick(random);
            b = static_cast<std::uint8_t>(p < alphabet.size() ? alphabet[p] : byte(random));
        }
        // Every second report gets the right id, so that it is not turned away for its first byte.
        // The others keep whatever byte they drew.
        if (!report.empty() && i % 2 == 0)
            report[0] = MasterModule::kReportId;
        Reports reports = module.onOutputReport(report);
        const Reports later = module.advance();
        reports.insert(reports.end(), later.begin(), later.end());
        for (const auto& answer : reports) {
            ASSERT_EQ(answer.size(), MasterModule::kDefaultInputReportLength);
            ASSERT_EQ(answer[0], MasterModule::kReportId);
        }
    }
}

// The main window's side of the polling, wired to the simulated master through command reports
// and the response line ring.
class SimulatedPanels : public polling::RecordingPanels
{
public:
    SimulatedPanels(MasterModule& module, ResponseLineRing& ring) : m_module(module), m_ring(ring)
    {
        outputs[1] = false;
        power = 9;
    }

    // The module's immediate answer is already in the ring when this returns. The base class is
    // called first to record the text, which sentCount() relies on.
    bool SendCommand(std::string_view text) override
    {
        RecordingPanels::SendCommand(text);
        deliver(m_ring, send(m_module, text));
        return true;
    }

private:
    MasterModule& m_module;
    ResponseLineRing& m_ring;
};

// The real polling sequencer against the simulated master, stepped as the window's timers do:
// one sequencer tick, the ten pump ticks of its 100 ms, and one step of the module.
class PollingAgainstSimulator : public testing::Test
{
protected:
    // Each object refers to the ones built before it, which fixes the order. The ring is not
    // renewed, so a second start() in the same test goes on with the ring of the first.
    void start(std::vector<SlaveConfig> slaves, int slaveAddress)
    {
        module = std::make_unique<MasterModule>(stillModule(std::move(slaves)));
        panels = std::make_unique<SimulatedPanels>(*module, ring);
        sequencer = std::make_unique<PollingSequencer>(ring, *panels, *panels, ",");
        sequencer->setSlaveAddress(slaveAddress);
        sequencer->setState(PollingSequencer::kMasterCycleStart);
        sequencer->setSlavePolling(true);
    }
    void run(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            sequencer->tick();
            // The sequencer's state is asked anew for each pump tick. The module is stepped only
            // after all ten, so a delayed answer is first seen in the next round, and a slave's
            // delay counts in sequencer ticks.
            for (int pump = 0; pump < 10; ++pump)
                linkpanel::pumpTick(ring, sequencer->state() == PollingSequencer::kIdle);
            deliver(ring, module->advance());
        }
    }
    // Compares the whole text: "#prt" counts the master's own polls and leaves out "#prt 3,1,0",
    // which goes to a slave.
    int sentCount(const std::string& request) const
    {
        return static_cast<int>(std::count(panels->sent.begin(), panels->sent.end(), request));
    }
    // Needs a module without drift, since the fields were filled some ticks ago and are compared
    // with the readings of now. Channels count from 0 in the readings and from 1 in the field
    // names, so analog[0] belongs to "master.ch1".
    void expectPanelShows(const std::string& panel, const ModuleReadings& r)
    {
        auto& f = panels->fields;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(f[panel + ".ch" + std::to_string(c + 1)],
                      polling::channelText(r.analog[c], 2440, ","))
                << panel << " channel " << c + 1;
        EXPECT_EQ(f[panel + ".in1"], r.inputs[0] ? "lime" : "red") << panel;
        EXPECT_EQ(f[panel + ".in2"], r.inputs[1] ? "lime" : "red") << panel;
        EXPECT_EQ(f[panel + ".temp"], std::to_string(r.temperature) + " \xB0"
                                                                      "C")
            << panel;
        EXPECT_EQ(f[panel + ".rssi"], std::to_string(r.rssiPercent)) << panel;
    }

    // Members are destroyed in reverse order, so the sequencer goes before the panels and ring it
    // uses, and the panels before the module.
    ResponseLineRing ring;
    std::unique_ptr<MasterModule> module;
    std::unique_ptr<SimulatedPanels> panels;
    std::unique_ptr<PollingSequencer> sequencer;
};

TEST_F(PollingAgainstSimulator, presentAndSlowSlavesFillBothPanels)
{
    for (const SlaveConfig slave :
         {SlaveConfig{3, SlaveBehaviour::Present, 0}, SlaveConfig{3, SlaveBehaviour::Slow, 4}}) {
        SCOPED_TRACE(slave.behaviour == SlaveBehaviour::Slow ? "slow" : "present");
        start({slave, {4, SlaveBehaviour::Absent, 0}}, 3);
        run(120);

        EXPECT_TRUE(sequencer->slavePolling());
        EXPECT_GE(sentCount("#rmt_#pwr"), 2) << "the slave cycle came round more than once";
        EXPECT_GE(sentCount("#prt"), 2);
        EXPECT_EQ(module->readings().power, 9) << "\"#pwr 9\" reached the master";
        expectPanelShows("master", module->readings());
        // slaveReadings() returns an optional, which is empty for a garbled slave. Both behaviours
        // in this loop must have readings for the dereference to be valid.
        const ModuleReadings slaveReadings = *module->slaveReadings(3);
        expectPanelShows("slave", slaveReadings);
        EXPECT_EQ(panels->fields["slave.power"], std::to_string(slaveReadings.power));
        // The two outputs come from "#prt 3,1,0": 1 switches the first on, 0 leaves the second
        // off.
        EXPECT_EQ(slaveReadings.outputs, (std::array<bool, 2>{true, false}));
    }
}

TEST_F(PollingAgainstSimulator, absentSlaveIsDroppedAndTheMasterKeepsBeingPolled)
{
    start({{3, SlaveBehaviour::Present, 0}, {4, SlaveBehaviour::Absent, 0}}, 4);
    run(60);
    ASSERT_FALSE(sequencer->slavePolling()) << "dropped after its failures";
    // Counted after the slave was dropped, so that the later difference shows polls made without
    // it.
    const int masterPolls = sentCount("#prt");
    run(30);

    // The counts cover all 90 ticks: each request went to the absent slave once and was not
    // repeated.
    EXPECT_EQ(sentCount("#prt 4,1,0"), 1);
    EXPECT_EQ(sentCount("#rmt_#pwr"), 1);
    EXPECT_GE(sentCount("#prt") - masterPolls, 2);
    expectPanelShows("master", module->readings());
    // No slave value ever arrived, so the panel shows dashes, and the input field is neither
    // "lime" nor "red".
    EXPECT_EQ(panels->fields["slave.ch1"], " - ");
    EXPECT_EQ(panels->fields["slave.temp"], " - ");
    EXPECT_EQ(panels->fields["slave.in1"], "face");
}

TEST_F(PollingAgainstSimulator, garbledSlaveHoldsItsStepUntilAnotherAddressIsChosen)
{
    start({{3, SlaveBehaviour::Garbled, 0}, {4, SlaveBehaviour::Present, 0}}, 3);
    run(60);
    // Noise is never an answer the I/O step knows, and that step waits without a time limit.
    EXPECT_EQ(sequencer->state(), 2);
    EXPECT_EQ(sentCount("#prt 3,1,0"), 1);
    expectPanelShows("master", module->readings());

    // As the address arrows do: a slave cycle anew, at the new address.
    sequencer->setSlaveAddress(4);
    sequencer->setState(PollingSequencer::kSlaveCycleStart);
    run(60);
    // Two requests to the new address mean that the slave cycle got past the step where it had
    // been held and came round again.
    EXPECT_GE(sentCount("#prt 4,1,0"), 2);
    expectPanelShows("slave", *module->slaveReadings(4));
    expectPanelShows("master", module->readings());
}

} // namespace
} // namespace sim
