#include "outputpump.h"
#include "pollingsequencer.h"
#include "recordingpanels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace linkpanel {
namespace {

// The sequencer with its ring, stepped as the window's timers do: one sequencer tick, then
// the ten pump ticks that fall into its 100 ms.
class Sequencer : public testing::Test
{
protected:
    ResponseLineRing ring;
    RecordingPanels panels;
    PollingSequencer sequencer{ring, panels, ","};

    void tick()
    {
        sequencer.tick();
        for (int i = 0; i < 10; ++i)
            pumpTick(ring, sequencer.state() == PollingSequencer::kIdle);
    }
    // Ticks until the sequencer has sent one more request; returns it.
    std::string nextRequest()
    {
        const std::size_t before = panels.sent.size();
        for (int i = 0; i < 50 && panels.sent.size() == before; ++i)
            tick();
        return panels.sent.size() > before ? panels.sent.back() : "(nothing sent)";
    }
    void answer(const std::string& line)
    {
        const std::string report = line + "\r\n";
        ring.appendReport(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
    }
    // Sends the request, answers it, and ticks until the answer was taken.
    void exchange(const std::string& expectedRequest, const std::string& reply)
    {
        ASSERT_EQ(nextRequest(), expectedRequest);
        answer(reply);
        tick();
    }
    void runMasterCycle(const std::string& io = "Modul 0: 1,0,512,0,1023")
    {
        exchange("#prt", io);
        exchange("#tem", "Chip-Temperatur: 31 C");
        exchange("#ssi", "RSSI -70 dBm (57%)");
        ASSERT_EQ(nextRequest(), "#pwr 15");
        tick(); // decision
    }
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
    EXPECT_EQ(panels.fields["slave.ch3"], "7,1 mV\r(0x003)");
    EXPECT_EQ(panels.fields["slave.temp"], "22 C");
    EXPECT_EQ(panels.fields["slave.rssi"], "40");
    EXPECT_EQ(panels.fields["slave.power"], "12");
    EXPECT_EQ(sequencer.state(), 101);
}

TEST_F(Sequencer, requestsCarryAddressOutputsAndPowerLevel)
{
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
        SCOPED_TRACE(row.name);
        ring = ResponseLineRing();
        panels = RecordingPanels();
        sequencer.setState(1);
        sequencer.setSlavePolling(true);
        runSlaveCycle(row.io, row.temp, row.rssi, "Sendeleistung: 9");
        EXPECT_EQ(panels.fields["slave.in1"], "face");
        runMasterCycle();
        EXPECT_EQ(sequencer.slavePolling(), row.stillPolled);
        EXPECT_EQ(sequencer.state(), row.stillPolled ? 1 : 100);
    }
}

TEST_F(Sequencer, slavePowerIsGivenUpAfterSixteenWaitingTicks)
{
    sequencer.setState(7);
    ASSERT_EQ(nextRequest(), "#snd 1");
    ASSERT_EQ(nextRequest(), "#rmt_#pwr");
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
    sequencer.tick();
    EXPECT_EQ(ring.replyWaitCounter(), 10) << "state 8 waits again even after a failed send";
}

TEST_F(Sequencer, unknownStateBecomesIdle)
{
    for (int state : {11, 99, 109, -1}) {
        sequencer.setState(state);
        tick();
        EXPECT_EQ(sequencer.state(), PollingSequencer::kIdle) << state;
    }
}

TEST_F(Sequencer, answerStepsConsumeOneLinePerTickAndSkipWhatDoesNotMatch)
{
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
    answer("Chip-Temp: stale");
    sequencer.setState(3);
    tick();
    EXPECT_FALSE(ring.pending());
}

TEST_F(Sequencer, answersWaitUntilTheReplyWaitCounterRanOut)
{
    sequencer.setState(4);
    answer("Chip-Temp: 20 C");
    ring.setReplyWaitCounter(1);
    sequencer.tick();
    EXPECT_EQ(sequencer.state(), 4);
    ring.setReplyWaitCounter(0);
    sequencer.tick();
    EXPECT_EQ(sequencer.state(), 5);
}

TEST_F(Sequencer, aLineMatchingBothTestsAdvancesTwice)
{
    sequencer.setState(4);
    answer("Modul a: Chip-Temp lost");
    tick();
    EXPECT_EQ(sequencer.state(), 6);
    EXPECT_EQ(panels.fields["slave.temp"], " - ");
    EXPECT_EQ(sequencer.failureCount(), 1);
}

TEST_F(Sequencer, rssiWithoutPercentShowsZero)
{
    sequencer.setState(6);
    answer("RSSI (57)");
    tick();
    EXPECT_EQ(panels.fields["slave.rssi"], "0");
}

} // namespace
} // namespace linkpanel
