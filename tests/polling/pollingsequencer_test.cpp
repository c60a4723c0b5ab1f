/*
 * Drives the polling sequencer tick by tick and checks the requests it sends, the panel fields it
 * fills, the state it reaches and the cycles and answers it reports. A test sets a state, ticks
 * until a request goes out, puts an answer line into the ring and ticks again so that the
 * sequencer takes it. The answer has to come after its request, because sending a request drops
 * lines still waiting in the ring. Slave steps have low state numbers and master steps start at
 * 100. The derived fixtures register themselves as observer and keep what they are told for
 * comparison.
 */
#include "outputpump.h"
#include "pollingsequencer.h"
#include "recordingpanels.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace polling {
namespace {

using linkpanel::pumpTick;
using linkpanel::ResponseLineRing;

// The sequencer with its ring, stepped as the window's timers do: one sequencer tick, then
// the ten pump ticks that fall into its 100 ms.
class Sequencer : public testing::Test
{
protected:
    ResponseLineRing ring;
    RecordingPanels panels;
    // Declared last because it is built on ring and panels, which must exist first. The same
    // panels object is passed for two roles, so requests and panel fields land in one record. The
    // comma is the decimal separator seen in "1220,0 mV".
    PollingSequencer sequencer{ring, panels, panels, ","};

    // The sequencer steps before the pump, so a reply wait counter it sets gets ten pump ticks
    // before the sequencer looks at it again. The idle flag is taken from the state the sequencer
    // has just reached.
    void tick()
    {
        sequencer.tick();
        for (int i = 0; i < 10; ++i)
            pumpTick(ring, sequencer.state() == PollingSequencer::kIdle);
    }
    // Ticks until the sequencer has sent one more request; returns it.
    std::string nextRequest()
    {
        // At least one tick always runs, so a request that is already out is not returned here;
        // tests that expect one from the tick just done read panels.sent.back() instead. The limit
        // of 50 ticks ends the wait when nothing comes, and the text returned then equals no
        // request.
        const std::size_t before = panels.sent.size();
        for (int i = 0; i < 50 && panels.sent.size() == before; ++i)
            tick();
        return panels.sent.size() > before ? panels.sent.back() : "(nothing sent)";
    }
    // The line end is added here and the whole line arrives as one report. Nothing is taken from
    // it until a later tick.
    void answer(const std::string& line)
    {
        const std::string report = line + "\r\n";
        ring.appendReport(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
    }
    // Sends the request, answers it, and ticks until the answer was taken.
    void exchange(const std::string& expectedRequest, const std::string& reply)
    {
        // ASSERT_EQ needs a void function and leaves just this helper on a mismatch. The calling
        // test goes on, so one wrong request can cause further failures after it.
        ASSERT_EQ(nextRequest(), expectedRequest);
        answer(reply);
        tick();
    }
    // The power request gets no answer here because the master cycle does not wait for one. The
    // last tick decides what follows: state 1 when the slave is polled, otherwise 100.
    void runMasterCycle(const std::string& io = "Modul 0: 1,0,512,0,1023")
    {
        exchange("#prt", io);
        exchange("#tem", "Chip-Temperatur: 31 C");
        exchange("#ssi", "RSSI -70 dBm (57%)");
        ASSERT_EQ(nextRequest(), "#pwr 15");
        tick(); // decision
    }
    // The request texts are fixed, so this helper fits slave address 1 with both outputs on. #snd
    // gets no answer and is followed directly by #rmt_#pwr, whose answer is the slave's power.
    // With a power value the two closing ticks leave the sequencer in 101.
    void runSlaveCycle(const std::string& io, const std::string& temp, const std::string& rssi,
                       const std::string& power)
    {
        exchange("#prt 1,1,1", io);
        exchange("#tem 1", temp);
        exchange("#ssi 1", rssi);
        ASSERT_EQ(nextRequest(), "#snd 1");
        ASSERT_EQ(nextRequest(), "#rmt_#pwr");
        answer(power);
        tick();
        tick(); // state 10
    }
};

TEST_F(Sequencer, startRunsAMasterCycleThenTheSlaveCycle)
{
    sequencer.setState(PollingSequencer::kMasterCycleStart);
    sequencer.setSlavePolling(true);
    tick();
    EXPECT_EQ(panels.fields["slave.ch1"], " - ") << "state 100 blanks the slave panel";
    EXPECT_TRUE(panels.sent.empty());

    runMasterCycle();
    EXPECT_EQ(panels.fields["master.in1"], "lime");
    EXPECT_EQ(panels.fields["master.in2"], "red");
    EXPECT_EQ(panels.fields["master.ch1"], "1220,0 mV\r(0x200)");
    EXPECT_EQ(panels.fields["master.ch2"], "0,0 mV\r(0x000)");
    EXPECT_EQ(panels.fields["master.ch3"], "2437,6 mV\r(0x3FF)");
    EXPECT_EQ(panels.fields["master.temp"], "31 C");
    EXPECT_EQ(panels.fields["master.rssi"], "57");
    EXPECT_EQ(sequencer.state(), PollingSequencer::kSlaveCycleStart);

    runSlaveCycle("Modul 1: 0,1,1,2,3", "Modul 1 Chip-Temp: 22 C", "RSSI (40%)",
                  "Sendeleistung: 12");
    EXPECT_EQ(panels.fields["slave.in1"], "red");
    EXPECT_EQ(panels.fields["slave.in2"], "lime");
    // 3 * 2440 / 1024 = 7.148, shown as 7,1.
    EXPECT_EQ(panels.fields["slave.ch3"], "7,1 mV\r(0x003)");
    EXPECT_EQ(panels.fields["slave.temp"], "22 C");
    EXPECT_EQ(panels.fields["slave.rssi"], "40");
    EXPECT_EQ(panels.fields["slave.power"], "12");
    // The master cycle is entered at 101, not 100, so the step that blanks the slave panel is
    // passed over and the slave's values stay visible.
    EXPECT_EQ(sequencer.state(), 101);
}

TEST_F(Sequencer, requestsCarryAddressOutputsAndPowerLevel)
{
    // The request is address, first output, second output: 17 with the second output off gives
    // "#prt 17,1,0". State 107 is the master's power request, which takes its level from the
    // panels.
    sequencer.setSlaveAddress(17);
    panels.outputs[1] = false;
    sequencer.setState(1);
    EXPECT_EQ(nextRequest(), "#prt 17,1,0");
    panels.power = 7;
    sequencer.setState(107);
    EXPECT_EQ(nextRequest(), "#pwr 7");
}

TEST_F(Sequencer, threeSlaveFailuresDropTheSlaveTwoDoNot)
{
    struct Row
    {
        const char* name;
        const char* io;
        const char* temp;
        const char* rssi;
        bool stillPolled;
    };
    for (const Row& row : {
             Row{"three failures", "kein Modul", "Modul antwortet nicht", "Modul antwortet nicht",
                 false},
             Row{"two failures", "kein Modul", "Modul antwortet nicht", "RSSI (3%)", true},
         }) {
        // The ring and the panels start afresh for each row, but the sequencer is the same one.
        // The second row therefore also shows that failures do not add up across slave cycles:
        // with the first row's three carried over, its two would drop the slave as well.
        SCOPED_TRACE(row.name);
        ring = ResponseLineRing();
        panels = RecordingPanels();
        sequencer.setState(1);
        sequencer.setSlavePolling(true);
        runSlaveCycle(row.io, row.temp, row.rssi, "Sendeleistung: 9");
        EXPECT_EQ(panels.fields["slave.in1"], "face");
        // The failures take effect in the decision at the end of the next master cycle, so the
        // slave is still polled until then. A weak signal such as 3% is a valid answer and counts
        // as no failure.
        runMasterCycle();
        EXPECT_EQ(sequencer.slavePolling(), row.stillPolled);
        EXPECT_EQ(sequencer.state(), row.stillPolled ? 1 : 100);
    }
}

TEST_F(Sequencer, aRecorderKeepsAskingASlaveAfterThreeFailures)
{
    // With dropping switched off, the same three failures that end slave polling in the test above
    // leave it on, and the decision leads back to the slave's first request.
    sequencer.setDropsFailingSlave(false);
    sequencer.setState(1);
    sequencer.setSlavePolling(true);
    runSlaveCycle("kein Modul", "Modul antwortet nicht", "Modul antwortet nicht",
                  "Sendeleistung: 9");
    runMasterCycle();
    EXPECT_TRUE(sequencer.slavePolling());
    EXPECT_EQ(nextRequest(), "#prt 1,1,1") << "asked again right after the master cycle";
}

TEST_F(Sequencer, slavePowerIsGivenUpAfterSixteenWaitingTicks)
{
    sequencer.setState(7);
    ASSERT_EQ(nextRequest(), "#snd 1");
    ASSERT_EQ(nextRequest(), "#rmt_#pwr");
    // State 9 waits for the power answer. Fifteen ticks without one leave it there; the sixteenth
    // blanks the field, counts one failure and goes straight to 101.
    for (int i = 0; i < 15; ++i)
        tick();
    EXPECT_EQ(sequencer.state(), 9);
    tick();
    EXPECT_EQ(sequencer.state(), 101);
    EXPECT_EQ(panels.fields["slave.power"], " - ");
    EXPECT_EQ(sequencer.failureCount(), 1);
}

TEST_F(Sequencer, silentMasterGetsPrtEverySixTicks)
{
    sequencer.setState(101);
    std::vector<int> sentAt;
    for (int t = 0; t < 30; ++t) {
        const std::size_t before = panels.sent.size();
        tick();
        if (panels.sent.size() > before)
            sentAt.push_back(t);
    }
    // Tick 0 sends, ticks 1 to 5 pass without a request, and tick 6 sends again. The request after
    // tick 24 would fall on tick 30, just outside the loop.
    EXPECT_EQ(sentAt, (std::vector<int>{0, 6, 12, 18, 24}));
    for (const std::string& request : panels.sent)
        EXPECT_EQ(request, "#prt");
}

TEST_F(Sequencer, withoutADeviceEveryTickBlanksBothPanelsAndKeepsTheState)
{
    sequencer.setState(104);
    panels.device = false;
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(panels.masterBlanks, 3);
    EXPECT_EQ(sequencer.state(), 104);
    EXPECT_TRUE(panels.sent.empty());
    // The kept state is 104, which waits for the temperature. Once the device is back the answer
    // is taken there without a new request.
    panels.device = true;
    answer("Chip-Temp: 20 C");
    tick();
    EXPECT_EQ(sequencer.state(), 105);
}

TEST_F(Sequencer, failedSendIsRepeatedOnTheNextTick)
{
    panels.sendSucceeds = false;
    sequencer.setState(103);
    tick();
    tick();
    EXPECT_EQ(panels.sent, (std::vector<std::string>{"#tem", "#tem"}));
    EXPECT_EQ(sequencer.state(), 103);

    sequencer.setState(8);
    // Steps the sequencer without the pump: the fixture's tick() would run ten pump ticks before
    // the counter could be read.
    sequencer.tick();
    EXPECT_EQ(ring.replyWaitCounter(), 10) << "state 8 waits again even after a failed send";
}

TEST_F(Sequencer, unknownStateBecomesIdle)
{
    // The samples lie below zero, in the gap between the slave states and the master states, and
    // past the last master state.
    for (int state : {11, 99, 109, -1}) {
        sequencer.setState(state);
        tick();
        EXPECT_EQ(sequencer.state(), PollingSequencer::kIdle) << state;
    }
}

TEST_F(Sequencer, answerStepsConsumeOneLinePerTickAndSkipWhatDoesNotMatch)
{
    // Three lines need three ticks, since a line that does not match is used up without moving the
    // state. In the last line the value text starts with the "o" of "odul", not with the 1, so the
    // first input shows red.
    sequencer.setState(102);
    answer("#prt");              // the module's echo: no test matches
    answer("Mo");                // shorter than the minimum of 5
    answer("Modul 0 1,1,4,5,6"); // no ": ": value text from the second character
    tick();
    EXPECT_EQ(sequencer.state(), 102);
    tick();
    EXPECT_EQ(sequencer.state(), 102);
    tick();
    EXPECT_EQ(sequencer.state(), 103);
    EXPECT_EQ(panels.fields["master.in1"], "red") << "value text is \"odul 0 1,1,4,5,6\"";
}

TEST_F(Sequencer, requestDropsLinesNotYetExamined)
{
    // A late answer to an earlier request must not be taken as the answer to the next one. State 3
    // sends the temperature request, and the waiting temperature line is gone afterwards.
    answer("Chip-Temp: stale");
    sequencer.setState(3);
    tick();
    EXPECT_FALSE(ring.pending());
}

TEST_F(Sequencer, answersWaitUntilTheReplyWaitCounterRanOut)
{
    sequencer.setState(4);
    answer("Chip-Temp: 20 C");
    // The sequencer is stepped without the pump here, so the counter keeps the value the test gave
    // it: 1 holds the waiting answer back, 0 lets it through.
    ring.setReplyWaitCounter(1);
    sequencer.tick();
    EXPECT_EQ(sequencer.state(), 4);
    ring.setReplyWaitCounter(0);
    sequencer.tick();
    EXPECT_EQ(sequencer.state(), 5);
}

TEST_F(Sequencer, aLineMatchingBothTestsAdvancesTwice)
{
    // The line passes as a temperature and as a failure answer. Each match moves the state on by
    // one, 4 to 5 to 6, within one tick, so the signal strength request of state 5 is never sent.
    // The failure is what remains: a blank field and one counted failure.
    sequencer.setState(4);
    answer("Modul a: Chip-Temp lost");
    tick();
    EXPECT_EQ(sequencer.state(), 6);
    EXPECT_EQ(panels.fields["slave.temp"], " - ");
    EXPECT_EQ(sequencer.failureCount(), 1);
}

TEST_F(Sequencer, rssiWithoutPercentShowsZero)
{
    // Without a percent sign no number text is found, so the field shows 0 and not the 57 in the
    // line.
    sequencer.setState(6);
    answer("RSSI (57)");
    tick();
    EXPECT_EQ(panels.fields["slave.rssi"], "0");
}

// The same sequencer with an observer that keeps every module cycle it is told of.
class SequencerCycles : public Sequencer, public CycleObserver
{
protected:
    std::vector<ModuleCycle> cycles;

    void SetUp() override { sequencer.setCycleObserver(this); }
    void cycleFinished(const ModuleCycle& cycle) override { cycles.push_back(cycle); }
    // The tick runs the blanking step of state 100, which sends nothing. The first request a test
    // sees afterwards is the master's #prt.
    void start()
    {
        sequencer.setState(PollingSequencer::kMasterCycleStart);
        sequencer.setSlavePolling(true);
        tick();
    }
};

TEST_F(SequencerCycles, eachFinishedCycleCarriesWhatItsPanelShowed)
{
    start();
    runMasterCycle("Modul 0: 1,0,512,0,1023");
    ASSERT_EQ(cycles.size(), 1U) << "the master cycle ends with its power request";
    // This reference is good until the next cycle is stored, since a growing vector may move its
    // elements. Keep the master's checks above the slave's run.
    const ModuleCycle& master = cycles[0];
    EXPECT_EQ(master.module, PollingPanels::Module::Master);
    EXPECT_EQ(master.address, 0);
    EXPECT_EQ(master.input[0], true);
    EXPECT_EQ(master.input[1], false);
    EXPECT_EQ(master.raw[0], 512);
    EXPECT_EQ(master.raw[2], 1023);
    EXPECT_EQ(master.analogReference, 2440);
    EXPECT_EQ(master.temperature, "31");
    EXPECT_EQ(master.rssiPercent, 57);
    // The master's #pwr was not answered, so 15 is the level that was requested. The slave's 9
    // further down comes from its answer.
    EXPECT_EQ(master.power, 15);
    EXPECT_EQ(master.status, ModuleCycle::Status::Ok);

    runSlaveCycle("Modul 1: 0,1,4,5,6", "Chip-Temperatur: -4 C", "RSSI -90 dBm (12%)",
                  "Sendeleistung: 9");
    ASSERT_EQ(cycles.size(), 2U);
    const ModuleCycle& slave = cycles[1];
    EXPECT_EQ(slave.module, PollingPanels::Module::Slave);
    EXPECT_EQ(slave.address, 1);
    EXPECT_EQ(slave.input[1], true);
    EXPECT_EQ(slave.raw[1], 5);
    EXPECT_EQ(slave.temperature, "-4");
    EXPECT_EQ(slave.rssiPercent, 12);
    EXPECT_EQ(slave.power, 9);
    EXPECT_EQ(slave.status, ModuleCycle::Status::Ok);
}

TEST_F(SequencerCycles, failureAnswersLeaveGapsNeverZeros)
{
    start();
    runMasterCycle();
    runSlaveCycle("kein Modul an Adresse 1", "Modul antwortet nicht", "Modul antwortet nicht",
                  "Modul antwortet nicht");
    ASSERT_EQ(cycles.size(), 2U);
    const ModuleCycle& slave = cycles[1];
    EXPECT_EQ(slave.status, ModuleCycle::Status::Absent);
    // An optional counts as true here when it holds anything, even 0. A zero reported for a
    // missing reading would therefore fail the test.
    EXPECT_FALSE(slave.input[0] || slave.raw[0] || slave.temperature || slave.rssiPercent ||
                 slave.power)
        << "no value of a failed slave cycle may be reported";
}

TEST_F(SequencerCycles, givenUpAnswersEndTheCycleAsTimeout)
{
    start();
    exchange("#prt", "Modul 0: 1,1,1,2,3");
    ASSERT_EQ(nextRequest(), "#tem");
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(cycles.size(), 1U) << "the master's temperature is given up after 6 ticks";
    EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Timeout);
    EXPECT_EQ(cycles[0].raw[2], 3) << "what the cycle got before stays";
    EXPECT_FALSE(cycles[0].temperature);

    // Giving up the temperature ended that master cycle, and polling continues with a new one from
    // #prt. After the clear, the next two records are a complete master cycle and the slave cycle
    // whose power never comes.
    cycles.clear();
    runMasterCycle();
    exchange("#prt 1,1,1", "Modul 1: 1,1,1,2,3");
    exchange("#tem 1", "Chip-Temperatur: 20 C");
    exchange("#ssi 1", "RSSI (50%)");
    ASSERT_EQ(nextRequest(), "#snd 1");
    ASSERT_EQ(nextRequest(), "#rmt_#pwr");
    for (int i = 0; i < 17 && cycles.size() < 2; ++i)
        tick();
    ASSERT_EQ(cycles.size(), 2U) << "the slave's power is given up after 16 ticks";
    EXPECT_EQ(cycles[1].status, ModuleCycle::Status::Timeout);
    EXPECT_EQ(cycles[1].temperature, "20");
    EXPECT_FALSE(cycles[1].power);
}

TEST_F(SequencerCycles, aPulledModuleEndsTheCycleOnceAsUnpluggedAndPollingGoesOn)
{
    start();
    exchange("#prt", "Modul 0: 1,1,1,2,3");
    panels.device = false;
    tick();
    tick();
    ASSERT_EQ(cycles.size(), 1U) << "one record per removal, however many ticks it lasts";
    EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Unplugged);
    EXPECT_FALSE(cycles[0].raw[0]) << "the panels were blanked: their values are gone";

    // Back again: the interrupted cycle goes on but makes no record, the next one does.
    panels.device = true;
    // With the slave off, the cycle after the interrupted one is again a master cycle.
    sequencer.setSlavePolling(false);
    for (int i = 0; i < 80 && cycles.size() < 2; ++i) {
        const std::size_t sent = panels.sent.size();
        tick();
        if (panels.sent.size() == sent)
            continue;
        // Reached only in a tick that sent something, so a request is answered once. #pwr has no
        // branch because the master cycle ends without its answer. A raw value of 7 can come only
        // from these answers; the interrupted cycle had read 1.
        if (panels.sent.back() == "#prt")
            answer("Modul 0: 0,0,7,8,9");
        else if (panels.sent.back() == "#tem")
            answer("Chip-Temperatur: 30 C");
        else if (panels.sent.back() == "#ssi")
            answer("RSSI (40%)");
    }
    ASSERT_EQ(cycles.size(), 2U);
    EXPECT_EQ(cycles[1].status, ModuleCycle::Status::Ok);
    EXPECT_EQ(cycles[1].raw[0], 7);
}

// A switched output is written as the next request wherever the running cycle stands, and the
// cycle goes on from there with what it had; the write's own answer is no value of the cycle.
TEST_F(SequencerCycles, aSwitchedOutputIsWrittenAsTheNextRequestOfTheRunningCycle)
{
    struct Exchange
    {
        std::string request;
        std::string reply;
    };
    // An empty reply marks a request whose answer the cycle does not wait for.
    const std::vector<Exchange> master = {{"#prt", "Modul 0: 1,1,1,2,3"},
                                          {"#tem", "Chip-Temperatur: 20 C"},
                                          {"#ssi", "RSSI (50%)"},
                                          {"#pwr 15", ""}};
    const std::vector<Exchange> slave = {{"#prt 1,1,1", "Modul 1: 1,1,1,2,3"},
                                         {"#tem 1", "Chip-Temperatur: 20 C"},
                                         {"#ssi 1", "RSSI (50%)"},
                                         {"#snd 1", ""},
                                         {"#rmt_#pwr", "Sendeleistung: 9"}};
    // The comparison in the inner loop's bound adds 1 for the master. Its 4 requests give
    // positions 1 to 3, up to #pwr; the slave's 5 requests also give 1 to 3, which stops at #snd
    // and leaves out position 4, #rmt_#pwr.
    for (const auto* cycle : {&master, &slave}) {
        // Before each request but the cycle's first (the write then belongs to the cycle
        // before) and the #rmt_#pwr that must follow its #snd.
        for (std::size_t before = 1; before + 1 < cycle->size() + (cycle == &master); ++before) {
            SCOPED_TRACE((*cycle)[before].request);
            cycles.clear();
            sequencer.setSlavePolling(true);
            sequencer.setState(cycle == &slave ? PollingSequencer::kSlaveCycleStart
                                               : PollingSequencer::kMasterCycleStart + 1);
            for (std::size_t i = 0; i < before; ++i)
                exchange((*cycle)[i].request, (*cycle)[i].reply);
            // Address 4 belongs to neither polled module, so the write cannot be confused with a
            // cycle's own #prt. Its answer carries 9s, which would show up in raw[0] if the cycle
            // took them.
            sequencer.writeOutputsSoon(4);
            ASSERT_EQ(nextRequest(), "#prt 4,1,1");
            answer("Modul 4: 0,0,9,9,9");
            tick();
            EXPECT_EQ(panels.sent.back(), (*cycle)[before].request)
                << "the request the write came before goes out in the tick that took its answer";
            // The request at position before is already out, sent in the tick above. Waiting for
            // it with nextRequest() would skip to the one after it, so the wait starts one
            // position later.
            for (std::size_t i = before; i < cycle->size(); ++i) {
                if (i > before) {
                    ASSERT_EQ(nextRequest(), (*cycle)[i].request);
                }
                if (!(*cycle)[i].reply.empty()) {
                    answer((*cycle)[i].reply);
                    tick();
                }
            }
            ASSERT_EQ(cycles.size(), 1U);
            EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Ok);
            EXPECT_EQ(cycles[0].raw[0], 1) << "the write's answer is not the cycle's I/O";
        }
    }
}

// Switched while an answer is awaited, the write goes out in the tick that takes that answer:
// when its own answer comes within the tick, the cycle's next request keeps its tick.
TEST_F(SequencerCycles, aWriteAnsweredWithinItsTickCostsTheCycleNoTick)
{
    // Counts the ticks from the temperature answer to #ssi. Unswitched, the first tick takes the
    // answer and the second sends #ssi. Switched, the first tick also sends the write, and the
    // second takes the write's answer and still sends #ssi. The check for a pending line keeps the
    // write from being answered twice.
    const auto ticksFromTemperatureAnswerToSsi = [this](bool switched) {
        start();
        exchange("#prt", "Modul 0: 1,1,1,2,3");
        EXPECT_EQ(nextRequest(), "#tem");
        if (switched)
            sequencer.writeOutputsSoon(2);
        answer("Chip-Temperatur: 31 C");
        int ticks = 0;
        for (; ticks < 10 && panels.sent.back() != "#ssi"; ++ticks) {
            tick();
            if (panels.sent.back() == "#prt 2,1,1" && !ring.pending())
                answer("Modul 2: 0,0,1,1,1");
        }
        return ticks;
    };
    const int plain = ticksFromTemperatureAnswerToSsi(false);
    EXPECT_EQ(ticksFromTemperatureAnswerToSsi(true), plain);
    EXPECT_EQ(std::count(panels.sent.begin(), panels.sent.end(), "#prt 2,1,1"), 1);
}

TEST_F(SequencerCycles, writesCoalesceGoOnePerModuleCycleAndAreCarriedByTheSlavesOwnStart)
{
    start();
    // Three calls leave two writes: address 3 asked for again is not queued twice and keeps its
    // place ahead of 2.
    sequencer.writeOutputsSoon(3);
    sequencer.writeOutputsSoon(2);
    sequencer.writeOutputsSoon(3);
    // The first write comes before the master cycle's start, which counts as the cycle before.
    exchange("#prt 3,1,1", "Modul 3: 0,0,1,1,1");
    // Read directly, not through nextRequest(), because the master's #prt went out in the tick
    // that took the write's answer.
    ASSERT_EQ(panels.sent.back(), "#prt");
    answer("Modul 0: 1,1,1,2,3");
    tick();
    EXPECT_EQ(panels.sent.back(), "#prt 2,1,1")
        << "the next write, in the tick that took the answer before it";
    answer("Modul 2: 0,0,1,1,1");
    tick();
    EXPECT_EQ(panels.sent.back(), "#tem");
    answer("Chip-Temperatur: 31 C");
    tick();
    exchange("#ssi", "RSSI (57%)");
    EXPECT_EQ(nextRequest(), "#pwr 15") << "every write was written once";

    // The next slave cycle's own start writes the slave's outputs: no second write for it.
    tick(); // decision
    // A write to address 1 has the same text as the slave cycle's first request, "#prt 1,1,1".
    // That request carries the outputs, so the count below stays at one.
    sequencer.writeOutputsSoon(1);
    runSlaveCycle("Modul 1: 0,1,1,2,3", "Chip-Temperatur: 22 C", "RSSI (40%)", "Sendeleistung: 12");
    EXPECT_EQ(std::count(panels.sent.begin(), panels.sent.end(), "#prt 1,1,1"), 1);
}

TEST_F(SequencerCycles, aWriteWithoutAnAnswerOrWhileTheModuleIsPulledLeavesTheCycleAsItWas)
{
    start();
    exchange("#prt", "Modul 0: 1,1,1,2,3");
    sequencer.writeOutputsSoon(2);
    ASSERT_EQ(nextRequest(), "#prt 2,1,1");
    // A write's answer is not part of the cycle. Giving it up lets the cycle go on with #tem,
    // whereas giving up one of the slave cycle's own answers ends that cycle and counts a failure.
    sequencer.answerTimedOut();
    EXPECT_EQ(nextRequest(), "#tem") << "a write given up counts no failure and ends nothing";
    EXPECT_TRUE(cycles.empty());
    EXPECT_EQ(sequencer.failureCount(), 0);

    // Pulled during a write in a slave cycle: the slave cycle is the one that ends.
    sequencer.setState(PollingSequencer::kSlaveCycleStart);
    exchange("#prt 1,1,1", "Modul 1: 1,1,1,2,3");
    sequencer.writeOutputsSoon(2);
    ASSERT_EQ(nextRequest(), "#prt 2,1,1");
    panels.device = false;
    tick();
    ASSERT_EQ(cycles.size(), 1U);
    EXPECT_EQ(cycles[0].module, PollingPanels::Module::Slave);
    EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Unplugged);
}

TEST_F(SequencerCycles, nothingIsReportedWhileIdle)
{
    // No state is set, so the sequencer is still idle and no cycle is running that the missing
    // device could end.
    panels.device = false;
    tick();
    panels.device = true;
    tick();
    EXPECT_TRUE(cycles.empty());
}

// The same sequencer with an observer that keeps every answer as its panel took it.
class SequencerAnswers : public Sequencer, public CycleObserver
{
protected:
    struct Taken
    {
        PollingPanels::Module module;
        ModuleCycle::Answer answer;
        // A copy taken at the time of the answer, so each entry shows the cycle as it stood then,
        // whatever is filled in later.
        ModuleCycle values;
    };
    std::vector<Taken> taken;
    int stops = 0;

    void SetUp() override { sequencer.setCycleObserver(this); }
    void cycleFinished(const ModuleCycle&) override {}
    void answerTaken(ModuleCycle::Answer answer, const ModuleCycle& cycle) override
    {
        taken.push_back({cycle.module, answer, cycle});
    }
    void pollingStopped() override { ++stops; }
    void start()
    {
        sequencer.setState(PollingSequencer::kMasterCycleStart);
        sequencer.setSlavePolling(true);
        tick();
    }
    std::vector<ModuleCycle::Answer> answers() const
    {
        std::vector<ModuleCycle::Answer> kinds;
        for (const Taken& t : taken)
            kinds.push_back(t.answer);
        return kinds;
    }
};

using A = ModuleCycle::Answer;
using M = PollingPanels::Module;

TEST_F(SequencerAnswers, eachAnswerIsReportedOnceWithThePanelsValues)
{
    start();
    runMasterCycle("Modul 0: 1,0,512,0,1023");
    runSlaveCycle("Modul 1: 0,1,4,5,6", "Chip-Temperatur: -4 C", "RSSI -90 dBm (12%)",
                  "Sendeleistung: 9");
    // The master gives three answers and the slave four. The master's power is missing because its
    // cycle does not wait for that answer.
    ASSERT_EQ(answers(), (std::vector<A>{A::Io, A::Temperature, A::Rssi, A::Io, A::Temperature,
                                         A::Rssi, A::Power}));
    EXPECT_EQ(taken[0].module, M::Master);
    EXPECT_EQ(taken[0].values.input[0], true);
    EXPECT_EQ(taken[0].values.raw[2], 1023);
    EXPECT_EQ(taken[1].values.temperature, "31");
    EXPECT_EQ(taken[2].values.rssiPercent, 57);
    EXPECT_EQ(taken[3].module, M::Slave);
    EXPECT_EQ(taken[3].values.address, 1);
    EXPECT_EQ(taken[3].values.raw[1], 5);
    EXPECT_EQ(taken[4].values.temperature, "-4");
    EXPECT_EQ(taken[5].values.rssiPercent, 12);
    EXPECT_EQ(taken[6].values.power, 9);
}

TEST_F(SequencerAnswers, failureAndGivenUpAnswersAreReportedEmpty)
{
    start();
    runMasterCycle();
    runSlaveCycle("kein Modul an Adresse 1", "Modul antwortet nicht", "Modul antwortet nicht",
                  "Modul antwortet nicht");
    ASSERT_EQ(taken.size(), 7U);
    for (std::size_t i = 3; i < 7; ++i) {
        const ModuleCycle& slave = taken[i].values;
        EXPECT_FALSE(slave.input[0] || slave.input[1] || slave.raw[0] || slave.temperature ||
                     slave.rssiPercent || slave.power)
            << "answer " << i << ": a failure answer is a gap, never 0";
    }

    // The master's temperature, given up after six ticks, is reported as taken and empty.
    taken.clear();
    // A failure answer ends the power step one tick sooner than a value does. The last tick of
    // runSlaveCycle() has therefore already sent the master's #prt, and the test answers it
    // without waiting for another request.
    ASSERT_EQ(panels.sent.back(), "#prt") << "the failed power answer went on with the master";
    answer("Modul 0: 1,1,1,2,3");
    tick();
    ASSERT_EQ(nextRequest(), "#tem");
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(answers(), (std::vector<A>{A::Io, A::Temperature}));
    EXPECT_FALSE(taken[1].values.temperature);
    EXPECT_EQ(taken[1].module, M::Master);
    EXPECT_EQ(sequencer.state(), 101);
}

// A slave answer that never comes, or never in a shape the cycle reads, given up from outside
// (the recorder's time limit): the slave cycle ends as timed out, the master cycle goes on.
TEST_F(SequencerCycles, aSlaveAnswerGivenUpEndsTheSlaveCycleAsTimedOut)
{
    // Switches off the sequencer's own limit for slave answers, so the 30 silent ticks below, well
    // past the usual 16, must not end the cycle.
    sequencer.setSlaveAnswersTimedByOwner(true);
    struct Row
    {
        const char* name;
        int answered; // answers given before the one that never comes
    };
    for (const Row& row : {Row{"inputs and channels", 0}, Row{"temperature", 1},
                           Row{"signal strength", 2}, Row{"power", 3}}) {
        SCOPED_TRACE(row.name);
        ring = ResponseLineRing();
        cycles.clear();
        sequencer.setState(1);
        sequencer.setSlavePolling(true);
        const std::pair<const char*, const char*> exchanges[] = {
            {"#prt 1,1,1", "Modul 1: 1,1,7,8,9"},
            {"#tem 1", "Chip-Temperatur: 20 C"},
            {"#ssi 1", "RSSI (50%)"}};
        for (int i = 0; i < row.answered; ++i)
            exchange(exchanges[i].first, exchanges[i].second);
        // For the power step a line that matches nothing cannot be put in, since a line of five
        // characters would be taken as the answer. The ring stays empty there; the other steps get
        // a line that is used up without effect.
        if (row.answered == 3) {
            ASSERT_EQ(nextRequest(), "#snd 1");
            ASSERT_EQ(nextRequest(), "#rmt_#pwr"); // any line of five is its answer
        } else {
            ASSERT_EQ(nextRequest(), exchanges[row.answered].first);
            answer("#~x: 1,2"); // consumed, matches nothing
        }
        for (int i = 0; i < 30; ++i)
            tick();
        ASSERT_TRUE(cycles.empty()) << "only the owner's time limit gives the answer up";
        // The count is read before giving up because earlier rows may have left failures behind;
        // what matters is that it grows by exactly one.
        const int failures = sequencer.failureCount();

        sequencer.answerTimedOut();
        ASSERT_EQ(cycles.size(), 1U);
        EXPECT_EQ(cycles[0].module, PollingPanels::Module::Slave);
        EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Timeout);
        // Values taken before the missing answer stay in the record. With answered at 2, the
        // channels and temperature are present and the signal strength and power are not.
        EXPECT_EQ(cycles[0].raw[0].has_value(), row.answered > 0);
        EXPECT_EQ(cycles[0].temperature.has_value(), row.answered > 1);
        EXPECT_EQ(cycles[0].rssiPercent.has_value(), row.answered > 2);
        EXPECT_FALSE(cycles[0].power);
        EXPECT_EQ(sequencer.failureCount(), failures + 1);
        EXPECT_EQ(nextRequest(), "#prt");
    }
}

TEST_F(SequencerCycles, theWindowGivesThePowerAnswerUpAfterFifteenTicks)
{
    start();
    runMasterCycle();
    exchange("#prt 1,1,1", "Modul 1: 1,1,7,8,9");
    exchange("#tem 1", "Chip-Temperatur: 20 C");
    exchange("#ssi 1", "RSSI (50%)");
    ASSERT_EQ(nextRequest(), "#snd 1");
    ASSERT_EQ(nextRequest(), "#rmt_#pwr");
    for (int i = 0; i < 15; ++i)
        tick();
    ASSERT_EQ(cycles.size(), 1U) << "only the master's cycle has ended";
    tick();
    ASSERT_EQ(cycles.size(), 2U);
    EXPECT_EQ(cycles[1].status, ModuleCycle::Status::Timeout);
}

TEST_F(SequencerCycles, givingUpAnswersOutsideASlaveAnswerChangesNothing)
{
    // Idle, two slave steps that send a request, and the three master steps that wait for an
    // answer. In none of them is a slave answer awaited, so the call must leave the state alone
    // and report no cycle.
    for (const int state : {0, 3, 8, 102, 104, 106}) {
        sequencer.setState(state);
        sequencer.answerTimedOut();
        EXPECT_EQ(sequencer.state(), state);
    }
    EXPECT_TRUE(cycles.empty());
}

TEST_F(SequencerAnswers, linesThatMatchNothingAreNotAnswers)
{
    start();
    // This line is long enough and has a colon and blank, yet it is no inputs answer; "ab" is too
    // short. Both are used up, the wait in 102 goes on and the observer hears nothing.
    exchange("#prt", "Uhrzeit: 09:05");
    answer("ab");
    tick();
    EXPECT_EQ(sequencer.state(), 102);
    EXPECT_TRUE(taken.empty());
}

TEST_F(SequencerAnswers, stoppingARunningPollingIsReportedOnce)
{
    sequencer.setState(PollingSequencer::kIdle);
    EXPECT_EQ(stops, 0) << "idle to idle stops nothing";
    start();
    sequencer.setState(PollingSequencer::kSlaveCycleStart);
    EXPECT_EQ(stops, 0) << "a new slave cycle is no stop";
    // The first call leaves a running state and is reported. The second finds the sequencer idle
    // already and adds no stop.
    sequencer.setState(PollingSequencer::kIdle);
    sequencer.setState(PollingSequencer::kIdle);
    EXPECT_EQ(stops, 1);
}

} // namespace
} // namespace polling
