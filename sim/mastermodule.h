#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// How a slave address behaves on the master's radio link.
enum class SlaveBehaviour {
    Present, // answers every request at once
    Absent,  // nobody there: the master's "no module" answers, no power answer
    Slow,    // answers as Present, but only after a number of advance() steps
    Garbled, // answers every request with a line of random bytes
    Fading,  // as Present, but its signal strength fades out and back over kFadeSteps
};

struct SlaveConfig
{
    int address = 1;
    SlaveBehaviour behaviour = SlaveBehaviour::Present;
    // Slow only: advance() steps until an answer goes out.
    int delaySteps = 0;
};

// What one module reads and is set to.
struct ModuleReadings
{
    std::array<bool, 2> inputs{};
    std::array<bool, 2> outputs{};
    std::array<int, 3> analog{}; // raw, 0..1023
    int temperature = 0;         // degrees Celsius
    int rssiPercent = 0;
    int power = 0; // 0..15
};

// The master module's firmware as the HID side sees it: takes command reports, answers with
// lines of text in input reports, and relays slave requests to the configured addresses.
// It has no clock of its own: advance() is one step of drift and of slow answers.
class MasterModule
{
public:
    static constexpr std::uint8_t kReportId = 1;
    static constexpr std::size_t kDefaultInputReportLength = 65;
    // The address the master gives itself in its I/O answer.
    static constexpr int kOwnAddress = 0;
    // A fading slave's signal: from 95 % down to 5 % and back in this many advance() steps.
    static constexpr int kFadeSteps = 300;
    // A garbled slave's line holds 1 to this many random bytes before its CR LF.
    static constexpr std::size_t kMaxGarbledLength = 40;
    // Slow slaves' answers still on their way; a request beyond them goes unanswered, as on
    // a radio link that is busy.
    static constexpr std::size_t kMaxDelayedAnswers = 16;

    struct Options
    {
        std::vector<SlaveConfig> slaves;
        std::uint32_t seed = 1;
        // Largest change of an analog raw value per advance() step; 0 keeps all values still.
        int driftStep = 8;
        // Report id included.
        std::size_t inputReportLength = kDefaultInputReportLength;
        // Unasked lines "Flut n" (n counting from 1) sent at every advance() step, as a module
        // that talks faster than any console can show.
        int floodLinesPerStep = 0;
    };

    explicit MasterModule(Options options);

    // One output report (report id first). Returns the input reports that answer it, each
    // exactly inputReportLength bytes; none for a report of another id or without text.
    std::vector<std::vector<std::uint8_t>> onOutputReport(std::span<const std::uint8_t> report);

    // One step of time: analog values, temperatures and RSSI drift; slow slaves' answers that
    // have become due are returned as input reports.
    std::vector<std::vector<std::uint8_t>> advance();

    // "hh:mm" and "dd.mm.yy" as last set.
    const std::string& clock() const { return m_clock; }
    const std::string& date() const { return m_date; }

    const ModuleReadings& readings() const { return m_master; }
    // Empty for an address that is not configured as Present or Slow.
    std::optional<ModuleReadings> slaveReadings(int address) const;

private:
    enum class Request { Io, Temperature, Rssi, Power };
    struct Slave
    {
        SlaveConfig config;
        ModuleReadings readings;
    };
    struct DelayedAnswer
    {
        long long dueStep = 0;
        std::string text;
    };

    std::string answer(std::string_view command);
    std::string slaveAnswer(int address, Request request);
    static std::string requestLine(Request request, int address, const ModuleReadings& readings);
    std::string remotePowerAnswer();
    std::string garbledLine();
    ModuleReadings initialReadings();
    void drift(ModuleReadings& readings);
    int fadingRssi() const;
    Slave* findSlave(int address);
    std::vector<std::vector<std::uint8_t>> toReports(std::string_view text) const;

    std::vector<Slave> m_slaves;
    int m_driftStep;
    std::size_t m_inputReportLength;
    std::mt19937 m_random;
    ModuleReadings m_master;
    std::string m_clock = "00:00";
    std::string m_date = "01.01.00";
    std::optional<int> m_remoteTarget;
    long long m_step = 0;
    int m_floodLinesPerStep;
    long long m_floodLinesSent = 0;
    std::vector<DelayedAnswer> m_delayed;
};

} // namespace sim
