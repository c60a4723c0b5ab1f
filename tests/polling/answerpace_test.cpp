#include "answerpace.h"
#include "outputpump.h"
#include "recordingpanels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace polling {
namespace {

using linkpanel::pumpTick;
using linkpanel::ResponseLineRing;

// The sequencer driven by its answers: a test plays the module, answering each request (or
// not) and counting the pump and the clock on as the gateway's timers would.
class Paced : public testing::Test, public CycleObserver
{
protected:
    ResponseLineRing ring;
    RecordingPanels link;
    PollingSequencer sequencer{ring, link, link, "."};
    AnswerPace pace{sequencer, ring};
    std::vector<ModuleCycle> cycles;

    void SetUp() override { sequencer.setCycleObserver(this); }
    void cycleFinished(const ModuleCycle& cycle) override { cycles.push_back(cycle); }

    void start(bool slave)
    {
        sequencer.setSlavePolling(slave);
        sequencer.setState(PollingSequencer::kMasterCycleStart);
        pace.run();
    }
    void answer(const std::string& line)
    {
        const std::string report = line + "\r\n";
        ring.appendReport(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
        pace.reportsArrived();
    }
    // The pump's 10 ms ticks over a whole clock tick, without the clock tick itself.
    void pumpTenTimes()
    {
        for (int i = 0; i < 10; ++i) {
            pumpTick(ring, false);
            pace.pumped();
        }
    }
    std::string last() const { return link.sent.empty() ? "(nothing)" : link.sent.back(); }
};

TEST_F(Paced, eachRequestFollowsTheAnswerOfTheOneBeforeInTheWindowsOrder)
{
    struct Exchange
    {
        const char* request;
        const char* answer; // nullptr: the module says nothing to it
    };
    const Exchange round[] = {
        {"#prt", "Modul 0: 1,0,512,0,1023"},
        {"#tem", "Chip-Temperatur: 31 C"},
        {"#ssi", "RSSI -70 dBm (57%)"},
        {"#pwr 15", "Sendeleistung: 15"},
        {"#prt 1,1,1", "Modul 1: 0,1,1,2,3"},
        {"#tem 1", "Modul 1 Chip-Temp: 22 C"},
        {"#ssi 1", "RSSI (40%)"},
        {"#snd 1", nullptr},
        {"#rmt_#pwr", "Sendeleistung: 12"},
        {"#prt", nullptr},
    };
    start(true);
    for (const Exchange& exchange : round) {
        ASSERT_EQ(last(), exchange.request);
        const std::size_t written = link.sent.size();
        if (!exchange.answer) {
            // No answer to take: only the table's own wait (the reply wait counter that the
            // pump counts down) stands between this request and the next.
            pumpTenTimes();
            continue;
        }
        // One request outstanding: nothing else goes out before its answer. The answer comes
        // before the reply wait counter (10 for the slave's power) ran out.
        pumpTick(ring, false);
        pace.pumped();
        pace.reportsArrived(); // a report without a line end
        pace.run();
        ASSERT_EQ(link.sent.size(), written) << exchange.request;
        answer(exchange.answer);
        ASSERT_EQ(link.sent.size(), written + 1) << "after the answer to " << exchange.request;
    }
    ASSERT_EQ(cycles.size(), 2U);
    EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Ok);
    EXPECT_EQ(cycles[0].rssiPercent, 57);
    EXPECT_EQ(cycles[1].status, ModuleCycle::Status::Ok);
    EXPECT_EQ(cycles[1].address, 1);
    EXPECT_EQ(cycles[1].power, 12);
}

// With the module's answer to the power request, or without one until its time limit.
class PacedPowerRequest : public Paced, public testing::WithParamInterface<bool>
{
};

TEST_P(PacedPowerRequest, theNextRequestWaitsForItsAnswerOrItsTimeLimit)
{
    start(false);
    answer("Modul 0: 1,0,512,0,1023");
    answer("Chip-Temperatur: 31 C");
    answer("RSSI -70 dBm (57%)");
    ASSERT_EQ(last(), "#pwr 15");
    pumpTenTimes();
    EXPECT_EQ(last(), "#pwr 15");
    if (GetParam())
        answer("Sendeleistung: 15");
    else
        pace.answerGivenUp();
    EXPECT_EQ(last(), "#prt") << "the next master cycle";
    EXPECT_EQ(link.sent.size(), 5U);
}

INSTANTIATE_TEST_SUITE_P(AnsweredOrNot, PacedPowerRequest, testing::Bool());

TEST_F(Paced, answersAreGivenUpAfterTheTablesTicksOfTheClockNotOfThePump)
{
    start(false);
    ASSERT_EQ(link.sent, std::vector<std::string>{"#prt"});
    for (int tick = 1; tick <= 4; ++tick) {
        pumpTenTimes();
        pace.reportsArrived(); // a report without a line end: no answer yet
        pace.clockTick();
        ASSERT_EQ(link.sent.size(), 1U) << "waiting tick " << tick;
    }
    pace.clockTick();
    EXPECT_EQ(link.sent, (std::vector<std::string>{"#prt", "#prt"}))
        << "the fifth waiting tick gives the answer up and the request goes again at once";
    ASSERT_EQ(cycles.size(), 1U);
    EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Timeout);
}

TEST_F(Paced, aRequestSetFromOutsideWaitsForTheAnswerOutstanding)
{
    start(true);
    answer("Modul 0: 1,0,512,0,1023");
    answer("Chip-Temperatur: 31 C");
    answer("RSSI -70 dBm (57%)");
    answer("Sendeleistung: 15");
    ASSERT_EQ(last(), "#prt 1,1,1");
    // An output switched from afar, as a check box click does.
    link.outputs[1] = false;
    sequencer.setState(PollingSequencer::kSlaveCycleStart);
    pace.run();
    pace.clockTick();
    EXPECT_EQ(last(), "#prt 1,1,1");
    answer("Modul 1: 0,1,1,2,3");
    EXPECT_EQ(last(), "#prt 1,1,0");
    EXPECT_EQ(link.sent.size(), 6U);
}

TEST_F(Paced, anOutputWriteWaitsForTheAnswerOutstandingAndTheCycleGoesOnAfterItsOwn)
{
    start(false);
    answer("Modul 0: 1,0,512,0,1023");
    ASSERT_EQ(last(), "#tem");
    sequencer.writeOutputsSoon(2);
    pace.run();
    pace.clockTick();
    EXPECT_EQ(last(), "#tem") << "the answer to #tem is still outstanding";
    answer("Chip-Temperatur: 31 C");
    EXPECT_EQ(last(), "#prt 2,1,1");
    pumpTenTimes();
    pace.clockTick();
    EXPECT_EQ(last(), "#prt 2,1,1") << "one request at a time";
    answer("Modul 2: 0,0,1,1,1");
    EXPECT_EQ(last(), "#ssi");
    answer("RSSI -70 dBm (57%)");
    EXPECT_EQ(link.sent,
              (std::vector<std::string>{"#prt", "#tem", "#prt 2,1,1", "#ssi", "#pwr 15"}));
    ASSERT_EQ(cycles.size(), 1U);
    EXPECT_EQ(cycles[0].status, ModuleCycle::Status::Ok);
    EXPECT_EQ(cycles[0].temperature, "31");
}

TEST_F(Paced, aFailedWriteIsTriedAgainOnTheClockNotInALoop)
{
    link.sendSucceeds = false;
    start(false);
    ASSERT_EQ(link.sent.size(), 1U);
    pumpTenTimes();
    pace.run();
    EXPECT_EQ(link.sent.size(), 2U) << "run() tries once";
    pace.clockTick();
    EXPECT_EQ(link.sent.size(), 3U);
    link.sendSucceeds = true;
    pace.clockTick();
    EXPECT_EQ(link.sent.size(), 4U);
    pumpTenTimes();
    pace.clockTick();
    EXPECT_EQ(link.sent.size(), 4U) << "written: now it waits for the answer";
}

} // namespace
} // namespace polling
