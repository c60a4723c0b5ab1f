/*
 * Steps the Discovery state machine by hand through its search for a module, with no real port,
 * window or clock. Rig joins the parts: each tick() first delivers the blocks due and then ticks
 * the discovery, whose sends land in FakePort and may schedule an answer for a later tick.
 * FakeWindow records what the user would see. Many cases rest on exact tick counts: the probe
 * takes ticks 1 to 4 and each rate ten more, with the rate set on the first, the power command
 * sent on the second and the bootloader command on the seventh.
 */
#include "discovery.h"
#include "modulewire.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace pageflash {
namespace {

using State = Discovery::State;
using namespace std::string_literals;

// Written out here instead of taken from modulewire.h, so that a changed byte there fails a test.
const std::string kProbe = "\x81\x7E\x55\xAA\xFF"s;
const std::string kPower = "#pwr\r";
const std::string kFlash = "#flh " + std::to_string(kBootloaderGuard) + "\r";
// The order in which the search must try the rates;
// nothingConnectedFailsAfter76TicksAndDisconnects compares the whole walk with it.
const std::vector<int> kRateOrder = {9600, 115200, 57600, 38400, 28800, 19200, 1200};

// One send as the other side sees it: the rate the port ran at, and the bytes.
struct Sent
{
    int baudrate;
    std::string bytes;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent.
// PrintToString escapes unprintable bytes, which keeps a failed comparison readable.
void PrintTo(const Sent& sent, std::ostream* os)
{
    *os << sent.baudrate << ":" << testing::PrintToString(sent.bytes);
}

class FakePort : public DiscoveryPort
{
public:
    // Cleared by a test to make open() fail.
    bool openSucceeds = true;
    bool opened = false;
    int rate = 9600;
    std::vector<Sent> sent;
    // Called after each send, like the module seeing the bytes.
    std::function<void(const Sent&)> onSend;

    bool isOpen() const override { return opened; }
    bool open() override
    {
        opened = openSucceeds;
        return opened;
    }
    void close() override { opened = false; }
    int baudrate() const override { return rate; }
    void setBaudrate(int baudrate) override { rate = baudrate; }
    bool send(std::string_view bytes) override
    {
        // The discovery sends only while the port is open.
        EXPECT_TRUE(opened) << "send on a closed port";
        if (!opened)
            return false;
        // The rate is stored with the bytes at the moment of sending, as later rate changes must
        // not alter the record.
        sent.push_back({rate, std::string(bytes)});
        if (onSend)
            onSend(sent.back());
        return true;
    }
};

class FakeWindow : public DiscoveryWindow
{
public:
    std::vector<std::string> statuses;
    std::vector<std::string> diagnostics;
    std::vector<std::string> errors;
    bool service = false;
    bool portChoice = true;
    std::string caption = "Verbinden";
    std::string hint = "Öffnet die serielle Schnittstelle.";
    bool flashEnabled = false;
    bool flashVisible = false;
    // Starts as true so that a test can see the discovery clear it.
    bool flashing = true;
    // Runs while an error box is open: the modal loop keeps serving ticks and data.
    std::function<void()> whileErrorShown;

    void setStatusText(const std::string& text) override { statuses.push_back(text); }
    bool serviceMode() const override { return service; }
    void setDiagnosticText(const std::string& text) override { diagnostics.push_back(text); }
    bool portChoiceEnabled() const override { return portChoice; }
    void setPortChoiceEnabled(bool enabled) override { portChoice = enabled; }
    void setConnectButton(const std::string& c, const std::string& h) override
    {
        caption = c;
        hint = h;
    }
    bool flashButtonEnabled() const override { return flashEnabled; }
    void setFlashButtonVisible(bool visible) override { flashVisible = visible; }
    void setFlashing(bool value) override { flashing = value; }
    void showError(const std::string& text) override
    {
        errors.push_back(text);
        // Called inside showError(), so the discovery is still in the middle of its own tick when
        // the callback feeds it more ticks or data.
        if (whileErrorShown)
            whileErrorShown();
    }
};

// How a module answers: after the given bytes arrive at the given rate, the reply comes in
// before the tick that many ticks after the one that sent them.
struct Answer
{
    std::string to;
    int baudrate;
    int afterTicks;
    std::vector<std::string> blocks; // one received block each
};

// The discovery over the fakes, with a clock of ticks and a module that answers.
struct Rig
{
    // Declared before discovery because members are built in this order and discovery is given
    // both.
    FakePort port;
    FakeWindow window;
    Discovery discovery{port, window};
    int ticks = 0;
    std::multimap<int, std::string> arrivals; // tick number → block received before it

    explicit Rig(std::vector<Answer> answers = {})
    {
        // Takes the answers by value but the Rig by address, so a Rig must stay where it was
        // built. An answer is put in arrivals and not delivered here, so the discovery gets no
        // data from within its own send.
        port.onSend = [this, answers](const Sent& sent) {
            for (const Answer& answer : answers)
                if (sent.bytes == answer.to && sent.baudrate == answer.baudrate)
                    for (const std::string& block : answer.blocks)
                        arrivals.emplace(ticks + answer.afterTicks, block);
        };
    }

    void tick()
    {
        // Counted up first: a send during tick 6 with afterTicks 1 is filed under 7 and delivered
        // just before the discovery's seventh tick.
        ++ticks;
        // Equal keys in a multimap keep their insertion order, so the blocks of a split answer
        // arrive in the order listed.
        const auto [first, last] = arrivals.equal_range(ticks);
        for (auto it = first; it != last; ++it)
            discovery.onReceived(it->second);
        arrivals.erase(first, last);
        // Comes last because it can lead to nested ticks through whileErrorShown; by then this
        // tick's blocks are delivered and erased.
        discovery.tick();
    }
    void run(int count)
    {
        for (int i = 0; i < count; ++i)
            tick();
    }
    // Connects and returns the number of ticks until the discovery is idle again.
    int connectAndRunToIdle(int limit = 200)
    {
        discovery.connectOrDisconnect();
        const int start = ticks;
        // The limit keeps a search that does not end from hanging the test; the returned count is
        // then 200 and fails a comparison with the expected one.
        while (discovery.state() != State::Idle && ticks - start < limit)
            tick();
        return ticks - start;
    }
};

// Builds the sends expected of a search: the probe at 115200, then the power and bootloader
// commands at each rate given. An empty list stands for a search that ends with the probe.
std::vector<Sent> walk(const std::vector<int>& rates)
{
    std::vector<Sent> sends{{115200, kProbe}};
    for (const int rate : rates) {
        sends.push_back({rate, kPower});
        sends.push_back({rate, kFlash});
    }
    return sends;
}

TEST(ModuleWire, bytesOfProbeAndCommands)
{
    EXPECT_EQ(std::string(bootloaderProbe()), kProbe);
    EXPECT_EQ(std::string(powerCommand()), "#pwr\x0D");
    const std::string command = bootloaderCommand();
    // Five characters of command and space, four digits and the carriage return make 10, so the
    // guard number has to keep four digits.
    ASSERT_EQ(command.size(), 10u);
    EXPECT_EQ(command.substr(0, 5), "#flh ");
    EXPECT_EQ(command.substr(5, 4), std::to_string(kBootloaderGuard));
    EXPECT_EQ(command.back(), '\x0D');
}

TEST(ModuleWire, receivedTextKeepsOnly0x20To0x7F)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::string kept;
    appendPrintable(kept, all);
    // 0x20 to 0x7F inclusive is 0x60 characters. 0x7F is kept although it is a control character.
    ASSERT_EQ(kept.size(), 0x60u);
    EXPECT_EQ(kept.front(), ' ');
    EXPECT_EQ(kept.back(), '\x7F');

    // Byte by byte gives what one block gives.
    const std::string answer = "\r\n#flh 4711\r\nFlash \x81\xFFok\x7F\x00"s;
    // The s suffix on the literal above keeps its final null, so the null is fed in as well and
    // must be dropped like the line ends and the two high bytes.
    std::string bulk;
    appendPrintable(bulk, answer);
    std::string single;
    for (const char c : answer)
        appendPrintable(single, std::string_view(&c, 1));
    EXPECT_EQ(bulk, "#flh 4711Flash ok\x7F");
    EXPECT_EQ(single, bulk);
}

struct ProbeCase
{
    // Becomes the last part of the test's name, so it may hold just letters and digits and must
    // differ between cases.
    const char* name;
    int afterTicks; // the 'a' arrives before the tick this many ticks after the probe
    bool found;
};

class ProbeAnswer : public testing::TestWithParam<ProbeCase>
{
};

TEST_P(ProbeAnswer, countsOnlyInsideTheWindow)
{
    const ProbeCase& c = GetParam();
    Rig rig({{kProbe, 115200, c.afterTicks, {"a"}}});
    rig.discovery.connectOrDisconnect();
    // Tick 1 sends the probe, hence the one added. An answer 1 or 2 ticks later counts; with 3 the
    // block comes before tick 4, but that tick is the time-out and wins.
    rig.run(c.afterTicks + 1);
    if (c.found) {
        EXPECT_EQ(rig.discovery.state(), State::Found);
        rig.tick();
        EXPECT_EQ(rig.discovery.state(), State::Idle);
        EXPECT_EQ(rig.port.sent, walk({}));
        EXPECT_EQ(rig.port.rate, 115200);
        EXPECT_EQ(rig.discovery.foundBaudrate(), 115200);
        EXPECT_TRUE(rig.window.flashVisible);
        EXPECT_EQ(rig.window.statuses.back(), "Bitte Image laden! ");
    } else {
        EXPECT_EQ(rig.discovery.state(), State::NextBaudrate);
        // The rate changes on the tick after the time-out, not on the time-out itself.
        rig.tick();
        EXPECT_EQ(rig.port.rate, 9600);
        EXPECT_FALSE(rig.window.flashVisible);
    }
}

INSTANTIATE_TEST_SUITE_P(Discovery, ProbeAnswer,
                         testing::Values(ProbeCase{"firstTickAfterProbe", 1, true},
                                         ProbeCase{"secondTickAfterProbe", 2, true},
                                         ProbeCase{"onTheTimeOutTick", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, answerBeforeTheProbeDoesNotCount)
{
    Rig rig;
    rig.discovery.connectOrDisconnect();
    // Arrives after connecting but before tick 1 has sent the probe, so it must be forgotten by
    // the time the answer is awaited.
    rig.discovery.onReceived("a");
    rig.run(4);
    EXPECT_EQ(rig.discovery.state(), State::NextBaudrate);
}

struct ModuleCase
{
    const char* name;
    std::vector<std::string> reply;
    int afterTicks;
    bool found;
};

class ModuleAt38400 : public testing::TestWithParam<ModuleCase>
{
};

TEST_P(ModuleAt38400, isFoundAfterThreeOtherRates)
{
    const ModuleCase& c = GetParam();
    // The module reacts to the bootloader command at 38400 alone; the same bytes at other rates
    // get no reply.
    Rig rig({{kFlash, 38400, c.afterTicks, c.reply}});
    // 4 ticks for the probe and 10 for each of 9600, 115200, 57600 and 38400 make 44. The status
    // for 28800 follows on tick 45, well inside the 51 ticks run here.
    rig.discovery.connectOrDisconnect();
    // The probe, three rates, and the 28800 rate's status line.
    rig.run(4 + 4 * 10 + 7);

    const std::vector<std::string> tried = {"Suche Modul...", "prüfe 9600 Baud",
                                            "prüfe 115200 Baud", "prüfe 57600 Baud",
                                            "prüfe 38400 Baud"};
    ASSERT_GE(rig.window.statuses.size(), tried.size());
    EXPECT_EQ(std::vector<std::string>(rig.window.statuses.begin(),
                                       rig.window.statuses.begin() + tried.size()),
              tried);
    // Both "Flash" and an echoed "#flh" count as an answer, joined across blocks and with high
    // bytes dropped. "Flas#fl" holds neither, and an answer on the third tick is too late.
    if (c.found) {
        EXPECT_EQ(rig.window.statuses.size(), tried.size() + 1);
        EXPECT_EQ(rig.window.statuses.back(), "Bitte Image laden! ");
        EXPECT_EQ(rig.discovery.state(), State::Idle);
        EXPECT_EQ(rig.port.rate, 115200);
        // The rate the module answered at, though the port is back at the bootloader's.
        EXPECT_EQ(rig.discovery.foundBaudrate(), 38400);
        EXPECT_TRUE(rig.port.opened);
        EXPECT_TRUE(rig.window.flashVisible);
        EXPECT_EQ(rig.port.sent, walk({9600, 115200, 57600, 38400}));
    } else {
        EXPECT_EQ(rig.discovery.foundBaudrate(), 0);
        EXPECT_EQ(rig.window.statuses.at(tried.size()), "prüfe 28800 Baud");
        EXPECT_FALSE(rig.window.flashVisible);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, ModuleAt38400,
    testing::Values(ModuleCase{"flashAtOnce", {"\r\nFlash\r\n"}, 1, true},
                    ModuleCase{"echoOfTheCommand", {"#flh 4711\r"}, 2, true},
                    ModuleCase{"flashSplitOverBlocks", {"Fl", "a", "sh"}, 1, true},
                    ModuleCase{"flashWithHighBytesBetween", {"Fla\x80sh"}, 1, true},
                    ModuleCase{"answerOnTheTimeOutTick", {"Flash"}, 3, false},
                    ModuleCase{"garbledAnswer", {"Flas#fl"}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, nothingConnectedFailsAfter76TicksAndDisconnects)
{
    Rig rig;
    const int ticks = rig.connectAndRunToIdle();
    // 4 ticks for the probe, 7 rates of 10 ticks and 2 more to end the search make 76.
    EXPECT_EQ(ticks, 76);
    EXPECT_EQ(rig.window.errors,
              std::vector<std::string>{"Modul nicht angeschlossen, oder falscher COM-Port!"});
    EXPECT_EQ(rig.port.sent, walk(kRateOrder));
    EXPECT_FALSE(rig.port.opened);
    EXPECT_EQ(rig.port.rate, 115200);
    EXPECT_EQ(rig.window.statuses.back(), "Verbindung getrennt");
    EXPECT_TRUE(rig.window.portChoice);
    EXPECT_EQ(rig.window.caption, "Verbinden");
    EXPECT_EQ(rig.window.hint, "Öffnet die serielle Schnittstelle.");
    EXPECT_FALSE(rig.window.flashing);
    // Ticks go on after the search in the program too; in the idle state they must not start it
    // again.
    rig.run(50);
    EXPECT_EQ(rig.port.sent.size(), walk(kRateOrder).size());
}

// A rate given beforehand (the command line's --baud) is the only one tried after the probe:
// the module is found there at once, or the search ends after that rate alone.
TEST(Discovery, onlyTheGivenRateIsTried)
{
    // At 38400 the module is met at the given rate. At 57600 it would answer in a full search, so
    // its silence shows that no second rate was tried.
    for (const int moduleRate : {38400, 57600}) {
        SCOPED_TRACE(moduleRate);
        Rig rig({{kFlash, moduleRate, 1, {"Flash"}}});
        rig.discovery.setOnlyBaudrate(38400);
        const int ticks = rig.connectAndRunToIdle();
        EXPECT_EQ(rig.port.sent, walk({38400}));
        if (moduleRate == 38400) {
            EXPECT_EQ(rig.discovery.foundBaudrate(), 38400);
            EXPECT_TRUE(rig.window.errors.empty());
        } else {
            EXPECT_EQ(rig.discovery.foundBaudrate(), 0);
            EXPECT_EQ(rig.window.errors, std::vector<std::string>{
                                             "Modul nicht angeschlossen, oder falscher COM-Port!"});
            // By the count above one rate takes 4 + 10 + 2 = 16 ticks, below the bound of 76 / 3 =
            // 25.
            EXPECT_LT(ticks, 76 / 3) << "one rate instead of seven";
        }
    }
}

TEST(Discovery, ticksAndDataWhileTheErrorIsShownSendNothing)
{
    Rig rig;
    rig.window.whileErrorShown = [&rig] {
        // The text would satisfy both the probe and the bootloader command if the discovery were
        // still listening.
        rig.discovery.onReceived("Flash a #flh");
        rig.run(30);
    };
    rig.connectAndRunToIdle();
    EXPECT_EQ(rig.port.sent, walk(kRateOrder));
    EXPECT_EQ(rig.discovery.state(), State::Idle);
    EXPECT_FALSE(rig.port.opened);
}

TEST(Discovery, portLostWhileTheErrorIsShownIsNotOpenedAgain)
{
    Rig rig;
    rig.window.whileErrorShown = [&rig] {
        // The port is already closed when portLost() is called. On return from the error box the
        // discovery must notice this: toggling the connection would open the port again, and a
        // normal disconnect would replace the last status.
        rig.port.opened = false;
        rig.discovery.portLost();
    };
    rig.connectAndRunToIdle();
    EXPECT_FALSE(rig.port.opened);
    EXPECT_EQ(rig.window.statuses.back(),
              "Verbindung getrennt: Schnittstelle nicht mehr verfügbar");
}

class Disconnect : public testing::TestWithParam<int>
{
};

TEST_P(Disconnect, duringTheSearchStopsItAtOnce)
{
    Rig rig;
    rig.discovery.connectOrDisconnect();
    // A full rate runs from tick 5 to 14, so 7 falls between its two commands and 12 after the
    // second; 73 is the same wait at the seventh rate, which covers ticks 65 to 74.
    rig.run(GetParam());
    const std::size_t sentBefore = rig.port.sent.size();
    rig.discovery.connectOrDisconnect();
    EXPECT_EQ(rig.discovery.state(), State::Idle);
    EXPECT_FALSE(rig.port.opened);
    // After 7 ticks the port stood at 9600, so disconnecting has to put the rate back.
    EXPECT_EQ(rig.port.rate, 115200);
    EXPECT_EQ(rig.window.statuses.back(), "Verbindung getrennt");
    EXPECT_TRUE(rig.window.portChoice);
    EXPECT_FALSE(rig.window.flashVisible);
    // More than the 76 ticks of a whole search, so a search still running would show itself by a
    // send or an error.
    rig.run(100);
    EXPECT_EQ(rig.port.sent.size(), sentBefore);
    EXPECT_TRUE(rig.window.errors.empty());
}

// Ticks into the search: before the probe, waiting for it, between the two commands, waiting
// for the bootloader command's answer, at the last rate.
INSTANTIATE_TEST_SUITE_P(Discovery, Disconnect, testing::Values(0, 2, 7, 12, 73));

TEST(Discovery, openFailureShowsTheMessageAndChangesNothing)
{
    Rig rig;
    rig.port.openSucceeds = false;
    rig.discovery.connectOrDisconnect();
    EXPECT_EQ(rig.window.errors, std::vector<std::string>{"Kann COM-Port nicht öffnen!"});
    EXPECT_EQ(rig.window.caption, "Verbinden");
    EXPECT_TRUE(rig.window.portChoice);
    EXPECT_TRUE(rig.window.statuses.empty());
    EXPECT_EQ(rig.discovery.state(), State::Idle);
    rig.run(20);
    EXPECT_TRUE(rig.port.sent.empty());
}

TEST(Discovery, connectTurnsTheButtonAndClearsTheFlashingFlagOnTheFirstTick)
{
    Rig rig;
    rig.discovery.connectOrDisconnect();
    EXPECT_EQ(rig.discovery.state(), State::SendProbe);
    EXPECT_EQ(rig.window.caption, "Trennen");
    EXPECT_EQ(rig.window.hint, "Schließt die serielle Schnittstelle.");
    EXPECT_FALSE(rig.window.portChoice);
    // Connecting alone leaves the flag as it was; the first tick clears it.
    EXPECT_TRUE(rig.window.flashing);
    rig.tick();
    EXPECT_FALSE(rig.window.flashing);
    EXPECT_EQ(rig.window.statuses, std::vector<std::string>{"Suche Modul..."});
    // Set when the probe goes out: two ticks that may still find the answer and a third that times
    // out.
    EXPECT_EQ(rig.discovery.tickCountdown(), 3);
}

TEST(Discovery, foundWithImageLoadedAsksToFlash)
{
    Rig rig({{kProbe, 115200, 1, {"a"}}});
    // With an image loaded the button is enabled, and that alone selects this text over the
    // request to load one.
    rig.window.flashEnabled = true;
    rig.connectAndRunToIdle();
    EXPECT_EQ(rig.window.statuses.back(), "Zum Update bitte auf \"Flashen\" klicken! ");
}

TEST(Discovery, serviceModeShowsReceivedTextAndPositionOfFlash)
{
    Rig rig({{kFlash, 9600, 1, {"\r\nxyFlash!"}}});
    rig.window.service = true;
    rig.discovery.connectOrDisconnect();
    rig.run(4 + 8);
    // Line ends are dropped first, leaving "xyFlash!". The number behind the text is the position
    // of "Flash" counted from 1, here 3, so 0 is free to mean not found.
    EXPECT_EQ(rig.window.diagnostics, std::vector<std::string>{"xyFlash!3"});

    Rig silent;
    silent.window.service = true;
    silent.discovery.connectOrDisconnect();
    // The bootloader command goes out on tick 11; ticks 12, 13 and 14 wait for its answer and each
    // shows the empty text followed by 0.
    silent.run(4 + 10);
    // Every tick in state 40 shows it, "0" when there is no "Flash".
    EXPECT_EQ(silent.window.diagnostics, std::vector<std::string>(3, "0"));

    Rig plain({{kFlash, 9600, 1, {"Flash"}}});
    plain.connectAndRunToIdle();
    EXPECT_TRUE(plain.window.diagnostics.empty());
}

TEST(Discovery, receivedTextIsClearedBeforeEachCommand)
{
    Rig rig;
    rig.discovery.connectOrDisconnect();
    rig.run(5); // state 20 done: the power command goes next
    // A late answer like this one must not be taken as the reply to a command sent after it, so
    // each send starts with an empty text.
    rig.discovery.onReceived("Flash");
    rig.tick(); // state 30
    EXPECT_EQ(rig.discovery.receivedText(), "");
    rig.discovery.onReceived("#flh");
    rig.run(5); // state 31 sends the bootloader command
    EXPECT_EQ(rig.discovery.state(), State::AwaitBootloaderAnswer);
    EXPECT_EQ(rig.discovery.receivedText(), "");
    // Neither of the two early texts may count: the three ticks of waiting pass as if nothing had
    // arrived.
    rig.run(3);
    EXPECT_EQ(rig.discovery.state(), State::NextBaudrate);
}

TEST(Discovery, receivedTextKeepsTheNewestWhenFull)
{
    Rig rig;
    rig.discovery.onReceived(std::string(Discovery::kMaxReceivedText, 'x'));
    // The text is already at its limit, so five of the oldest characters give way. Dropping the
    // new ones instead would lose an answer that follows a long run of noise.
    rig.discovery.onReceived("Flash");
    EXPECT_EQ(rig.discovery.receivedText().size(), Discovery::kMaxReceivedText);
    EXPECT_TRUE(rig.discovery.receivedText().ends_with("xFlash"));
}

TEST(Discovery, closeAfterTransferWaitsThreeTicks)
{
    Rig rig({{kProbe, 115200, 1, {"a"}}});
    rig.connectAndRunToIdle();
    ASSERT_TRUE(rig.port.opened);
    rig.discovery.closePortAfter(3);
    // The port has to stay open for two ticks and closes on the third, not the one after.
    rig.run(2);
    EXPECT_TRUE(rig.port.opened);
    rig.tick();
    EXPECT_FALSE(rig.port.opened);
    EXPECT_EQ(rig.discovery.state(), State::Idle);
    EXPECT_EQ(rig.window.statuses.back(), "Verbindung getrennt");
}

TEST(Discovery, closeAfterTransferWaitsForTheNextConnectWhenAlreadyClosed)
{
    Rig rig;
    rig.discovery.closePortAfter(3);
    rig.run(10);
    // With the port closed there is nothing to count down for, so the state stays pending;
    // connecting replaces it and starts a normal search.
    EXPECT_EQ(rig.discovery.state(), State::CloseAfterTransfer);
    EXPECT_TRUE(rig.port.sent.empty());
    rig.discovery.connectOrDisconnect();
    EXPECT_EQ(rig.discovery.state(), State::SendProbe);
}

TEST(Discovery, portLostResetsTheWindowAndStopsTheSearch)
{
    Rig rig;
    rig.discovery.connectOrDisconnect();
    rig.run(9);
    // The fake does not close itself, so the test does it first: portLost() reports a port that is
    // already gone.
    rig.port.opened = false;
    rig.discovery.portLost();
    EXPECT_EQ(rig.discovery.state(), State::Idle);
    EXPECT_EQ(rig.window.statuses.back(),
              "Verbindung getrennt: Schnittstelle nicht mehr verfügbar");
    EXPECT_TRUE(rig.window.portChoice);
    EXPECT_EQ(rig.window.caption, "Verbinden");
    EXPECT_FALSE(rig.window.flashVisible);
    EXPECT_FALSE(rig.window.flashing);
    const std::size_t sent = rig.port.sent.size();
    rig.run(100);
    EXPECT_EQ(rig.port.sent.size(), sent);
    EXPECT_TRUE(rig.window.errors.empty());
}

TEST(Discovery, anyBytesAtAnyRateNeverDerailIt)
{
    // A fixed seed gives the same sequence on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        Rig rig;
        rig.discovery.connectOrDisconnect();
        // 120 steps are more than the 76 ticks of a whole search, so a round has room to reach its
        // end.
        for (int step = 0; step < 120; ++step) {
            const int blocks = std::uniform_int_distribution<int>(0, 3)(random);
            for (int b = 0; b < blocks; ++b) {
                std::string block(std::uniform_int_distribution<std::size_t>(0, 300)(random), '\0');
                for (char& c : block)
                    c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
                rig.discovery.onReceived(block);
            }
            rig.tick();
            // One chance in 61 per step, about twice a round, so connecting and disconnecting also
            // hit states in mid-search.
            if (std::uniform_int_distribution<int>(0, 60)(random) == 0)
                rig.discovery.connectOrDisconnect();
            const State s = rig.discovery.state();
            // CloseAfterTransfer is absent because it is entered through closePortAfter(), which
            // this test does not call.
            ASSERT_TRUE(s == State::Idle || s == State::SendProbe || s == State::AwaitProbeAnswer ||
                        s == State::NextBaudrate || s == State::SendPowerCommand ||
                        s == State::SendBootloaderCommand || s == State::AwaitBootloaderAnswer ||
                        s == State::Found || s == State::NotFound);
            ASSERT_LE(rig.discovery.receivedText().size(), Discovery::kMaxReceivedText);
            // Holds after each step, however it ended: the port can be chosen exactly while it is
            // closed.
            ASSERT_EQ(rig.window.portChoice, !rig.port.opened);
        }
    }
}

} // namespace
} // namespace pageflash
