/*
 * Answers text commands as the master module would and packs the answers into input reports of
 * fixed length. A command is cut out of the output report, split into word and argument, and
 * either answered from the master's own readings or passed on to a slave, whose behaviour decides
 * what comes back. Answers of slow slaves wait in a queue until advance() has counted enough
 * steps; the same call lets the readings drift. All random values come from one seeded generator,
 * so the same options and the same order of calls give the same run.
 */
#include "mastermodule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr int kMaxRaw = 1023;
constexpr int kMaxPower = 15;
constexpr int kMaxAddress = 255;

const std::string kUnknownCommand = "Unbekannter Befehl";
const std::string kBadArgument = "Falscher Parameter";
const std::string kNoTarget = "Kein Ziel, erst #snd";
const std::string kNoAnswer = "Modul antwortet nicht";

// A whole decimal number from minimum to maximum, nothing else in the text.
std::optional<int> parseNumber(std::string_view text, int minimum, int maximum)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // The empty test must come before front(). from_chars would take a minus sign, so "-0" needs
    // its own refusal; "12x" fails because ptr stops before the end. Leading zeros pass: "007" is
    // 7.
    if (text.empty() || text.front() == '-' || error != std::errc() || ptr != end ||
        value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Two digits, from minimum to maximum, at position `at` of the text.
std::optional<int> parseTwoDigits(std::string_view text, std::size_t at, int minimum, int maximum)
{
    // substr throws if the position lies beyond the text, and a shorter piece would pass as one
    // digit. Callers therefore check the total length first.
    return parseNumber(text.substr(at, 2), minimum, maximum);
}

bool isClock(std::string_view text)
{
    // The length test comes first so that the fixed positions exist: "09:30" passes, "9:30" does
    // not.
    return text.size() == 5 && text[2] == ':' && parseTwoDigits(text, 0, 0, 23) &&
           parseTwoDigits(text, 3, 0, 59);
}

bool isDate(std::string_view text)
{
    return text.size() == 8 && text[2] == '.' && text[5] == '.' && parseTwoDigits(text, 0, 1, 31) &&
           parseTwoDigits(text, 3, 1, 12) && parseTwoDigits(text, 6, 0, 99);
}

std::string line(const std::string& text)
{
    return text + "\r\n";
}

std::string ioLine(int address, const ModuleReadings& r)
{
    // Only inputs and analog values are reported, not the outputs, as in "Modul 3:
    // 1,0,512,0,1023".
    return line("Modul " + std::to_string(address) + ": " + (r.inputs[0] ? "1" : "0") + "," +
                (r.inputs[1] ? "1" : "0") + "," + std::to_string(r.analog[0]) + "," +
                std::to_string(r.analog[1]) + "," + std::to_string(r.analog[2]));
}

// The module's 8-bit code page has the degree sign at 0xB0.
std::string temperatureLine(const ModuleReadings& r)
{
    // The literal is split because a hex escape takes every hex digit that follows: "\xB0C" would
    // be read as one character.
    return line("Chip-Temperatur: " + std::to_string(r.temperature) + " \xB0" + "C");
}

std::string rssiLine(const ModuleReadings& r)
{
    // Maps 0 to 100 % onto -101 to -31 dBm, 0.7 dB per percent. Adding 5 before the division
    // rounds to the nearest: 45 % gives 320 / 10 = 32, so -69 dBm.
    const int dbm = -101 + (r.rssiPercent * 7 + 5) / 10;
    return line("RSSI " + std::to_string(dbm) + " dBm (" + std::to_string(r.rssiPercent) + "%)");
}

std::string powerLine(const ModuleReadings& r)
{
    return line("Sendeleistung: " + std::to_string(r.power));
}

} // namespace

MasterModule::MasterModule(Options options)
    : m_driftStep(std::max(0, options.driftStep)),
      // A report must carry at least one text byte after its id.
      m_inputReportLength(std::max<std::size_t>(2, options.inputReportLength)),
      m_random(options.seed), m_floodLinesPerStep(std::max(0, options.floodLinesPerStep))
{
    // The master draws first, then the slaves in their configured order, so a slave appended to
    // the list leaves the starting values of the others unchanged.
    m_master = initialReadings();
    for (const SlaveConfig& config : options.slaves) {
        m_slaves.push_back({config, initialReadings()});
        // Replaces the random value, which is drawn all the same, so the behaviour of one slave
        // does not shift the numbers the next one gets.
        if (config.behaviour == SlaveBehaviour::Fading)
            m_slaves.back().readings.rssiPercent = fadingRssi();
    }
}

std::vector<std::vector<std::uint8_t>>
MasterModule::onOutputReport(std::span<const std::uint8_t> report)
{
    if (report.empty() || report[0] != kReportId)
        return {};
    std::string command;
    // The first zero byte ends the command, as the rest of a report is padding. A report without
    // one is text up to its end.
    for (const std::uint8_t byte : report.subspan(1)) {
        if (byte == 0)
            break;
        command += static_cast<char>(byte);
    }
    if (command.empty())
        return {};
    return toReports(answer(command));
}

std::vector<std::vector<std::uint8_t>> MasterModule::advance()
{
    ++m_step;
    drift(m_master);
    for (Slave& slave : m_slaves) {
        drift(slave.readings);
        // Must follow drift(), which may have moved the value; the curve overwrites that.
        if (slave.config.behaviour == SlaveBehaviour::Fading)
            slave.readings.rssiPercent = fadingRssi();
    }

    std::string due;
    // The predicate both collects the text and marks the entry for removal. The step was counted
    // above, so an answer queued at step 10 with a delay of 1 leaves at step 11; a delay of 0 also
    // waits for that next call.
    std::erase_if(m_delayed, [&](const DelayedAnswer& delayed) {
        if (delayed.dueStep > m_step)
            return false;
        due += delayed.text;
        return true;
    });
    for (int line = 0; line < m_floodLinesPerStep; ++line)
        due += "Flut " + std::to_string(++m_floodLinesSent) + "\r\n";
    // The lines are joined before they are cut into reports, so one report can hold the end of one
    // line and the start of the next.
    return toReports(due);
}

std::optional<ModuleReadings> MasterModule::slaveReadings(int address) const
{
    for (const Slave& slave : m_slaves) {
        // Fading slaves count too; Garbled and Absent ones give nothing. The caller gets a copy,
        // which later steps do not change.
        if (slave.config.address == address && (slave.config.behaviour == SlaveBehaviour::Present ||
                                                slave.config.behaviour == SlaveBehaviour::Slow ||
                                                slave.config.behaviour == SlaveBehaviour::Fading))
            return slave.readings;
    }
    return std::nullopt;
}

std::string MasterModule::answer(std::string_view command)
{
    const std::size_t blank = command.find(' ');
    const std::string_view word = command.substr(0, blank);
    const std::string_view argument =
        blank == std::string_view::npos ? std::string_view() : command.substr(blank + 1);
    // A bare word asks for a value, a word with an argument sets it. A trailing blank makes "#clk
    // " not bare, and its empty argument is refused.
    const bool bare = blank == std::string_view::npos;

    if (word == "#clk") {
        // Checked before anything is stored, so a refused argument leaves the old time. Both forms
        // then share the answer below.
        if (!bare && !isClock(argument))
            return line(kBadArgument);
        if (!bare)
            m_clock = argument;
        return line("Uhrzeit: " + m_clock);
    }
    if (word == "#dat") {
        if (!bare && !isDate(argument))
            return line(kBadArgument);
        if (!bare)
            m_date = argument;
        return line("Datum: " + m_date);
    }
    if (word == "#pwr") {
        if (!bare) {
            const auto level = parseNumber(argument, 0, kMaxPower);
            if (!level)
                return line(kBadArgument);
            m_master.power = *level;
        }
        return powerLine(m_master);
    }
    if (word == "#snd") {
        // The minimum of 1 keeps out address 0, the master's own. Without an argument the text is
        // empty and is refused as well.
        const auto address = parseNumber(argument, 1, kMaxAddress);
        if (!address)
            return line(kBadArgument);
        // Selects the target of the following remote command; the answer comes from there.
        m_remoteTarget = *address;
        return {};
    }
    // The target stays selected afterwards, so the command can be repeated without another #snd.
    // With an argument the word falls through to the unknown command.
    if (word == "#rmt_#pwr" && bare) {
        if (!m_remoteTarget)
            return line(kNoTarget);
        return slaveAnswer(*m_remoteTarget, Request::Power);
    }
    if (word == "#prt") {
        if (bare)
            return ioLine(kOwnAddress, m_master);
        // "a,o1,o2": the slave's address and the two outputs it is to set.
        const std::size_t first = argument.find(',');
        // When the first comma is missing, the search is skipped: npos + 1 wraps to 0 and would
        // start over. For "3,1,0" the commas are at 1 and 3, giving "3", "1" and "0". A further
        // comma ends up in the last part and fails there.
        const std::size_t second =
            first == std::string_view::npos ? first : argument.find(',', first + 1);
        if (second == std::string_view::npos)
            return line(kBadArgument);
        const auto address = parseNumber(argument.substr(0, first), 1, kMaxAddress);
        const auto out1 = parseNumber(argument.substr(first + 1, second - first - 1), 0, 1);
        const auto out2 = parseNumber(argument.substr(second + 1), 0, 1);
        if (!address || !out1 || !out2)
            return line(kBadArgument);
        // Reached only when all three numbers are valid. The outputs change at once whatever the
        // slave's behaviour, even if its answer comes late or garbled.
        if (Slave* slave = findSlave(*address))
            slave->readings.outputs = {*out1 == 1, *out2 == 1};
        return slaveAnswer(*address, Request::Io);
    }
    if (word == "#tem" || word == "#ssi") {
        if (bare)
            return word == "#tem" ? temperatureLine(m_master) : rssiLine(m_master);
        const auto address = parseNumber(argument, 1, kMaxAddress);
        if (!address)
            return line(kBadArgument);
        return slaveAnswer(*address, word == "#tem" ? Request::Temperature : Request::Rssi);
    }
    return line(kUnknownCommand);
}

std::string MasterModule::slaveAnswer(int address, Request kind)
{
    Slave* slave = findSlave(address);
    // An address that is not configured is treated like a slave configured as Absent.
    const SlaveBehaviour behaviour = slave ? slave->config.behaviour : SlaveBehaviour::Absent;
    switch (behaviour) {
    case SlaveBehaviour::Present:
        return requestLine(kind, address, slave->readings);
    // The text is made now, so a late answer shows the readings at the time of the request, not
    // those at delivery.
    case SlaveBehaviour::Slow:
        // A program that sends faster than the slave answers must not fill the simulator.
        if (m_delayed.size() < kMaxDelayedAnswers)
            m_delayed.push_back({m_step + std::max(0, slave->config.delaySteps),
                                 requestLine(kind, address, slave->readings)});
        return {};
    case SlaveBehaviour::Garbled:
        return garbledLine();
    case SlaveBehaviour::Fading:
        return requestLine(kind, address, slave->readings);
    case SlaveBehaviour::Absent:
        break;
    }
    // For an absent slave the answer depends on the request; a power request gets empty text and
    // so no report at all.
    switch (kind) {
    case Request::Io:
        return line("kein Modul an Adresse " + std::to_string(address));
    case Request::Temperature:
    case Request::Rssi:
        return line(kNoAnswer);
    case Request::Power:
        break;
    }
    return {};
}

std::string MasterModule::requestLine(Request request, int address, const ModuleReadings& r)
{
    switch (request) {
    case Request::Io:
        return ioLine(address, r);
    case Request::Temperature:
        return temperatureLine(r);
    case Request::Rssi:
        return rssiLine(r);
    case Request::Power:
        return powerLine(r);
    }
    return {};
}

std::string MasterModule::garbledLine()
{
    std::uniform_int_distribution<std::size_t> length(1, kMaxGarbledLength);
    // The distribution is over int because the standard does not allow character types there.
    // Zero, CR and LF can occur too, so a reader may see several lines or a cut one.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text(length(m_random), '\0');
    for (char& c : text)
        c = static_cast<char>(byte(m_random));
    return line(text);
}

ModuleReadings MasterModule::initialReadings()
{
    std::uniform_int_distribution<int> bit(0, 1);
    std::uniform_int_distribution<int> raw(0, kMaxRaw);
    ModuleReadings r;
    // Braced lists are evaluated from left to right, which fixes the order of the draws.
    // Reordering them changes the readings a given seed produces.
    r.inputs = {bit(m_random) == 1, bit(m_random) == 1};
    r.analog = {raw(m_random), raw(m_random), raw(m_random)};
    r.temperature = std::uniform_int_distribution<int>(20, 30)(m_random);
    r.rssiPercent = std::uniform_int_distribution<int>(40, 90)(m_random);
    r.power = std::uniform_int_distribution<int>(8, kMaxPower)(m_random);
    return r;
}

// Analog values wander by up to the drift step; temperature and RSSI move by one now and then.
void MasterModule::drift(ModuleReadings& readings)
{
    // Returns before any draw, so temperature and RSSI stand still as well and the generator is
    // left untouched.
    if (m_driftStep == 0)
        return;
    std::uniform_int_distribution<int> delta(-m_driftStep, m_driftStep);
    for (int& value : readings.analog)
        value = std::clamp(value + delta(m_random), 0, kMaxRaw);
    std::uniform_int_distribution<int> slowDelta(-1, 1);
    std::uniform_int_distribution<int> now(0, 9);
    // One step in ten gets here, and a third of those draw 0, so the value moves in about one step
    // of fifteen. The limits are wider than the starting ranges, so the first clamp cannot cause a
    // jump.
    if (now(m_random) == 0)
        readings.temperature = std::clamp(readings.temperature + slowDelta(m_random), 15, 45);
    if (now(m_random) == 0)
        readings.rssiPercent = std::clamp(readings.rssiPercent + slowDelta(m_random), 20, 100);
}

// A slow cosine from 95 % through 5 % and back, by the step count alone.
int MasterModule::fadingRssi() const
{
    // The remainder starts a new round every kFadeSteps. Steps 0, 75, 150 and 225 of 300 give 95,
    // 50, 5 and 50 %.
    const double phase =
        2 * std::numbers::pi * static_cast<double>(m_step % kFadeSteps) / kFadeSteps;
    return static_cast<int>(std::lround(50 + 45 * std::cos(phase)));
}

MasterModule::Slave* MasterModule::findSlave(int address)
{
    // The first match wins if an address is configured twice. The pointer stays valid because the
    // list is filled only in the constructor.
    const auto it = std::find_if(m_slaves.begin(), m_slaves.end(), [address](const Slave& slave) {
        return slave.config.address == address;
    });
    return it == m_slaves.end() ? nullptr : &*it;
}

std::vector<std::vector<std::uint8_t>> MasterModule::toReports(std::string_view text) const
{
    std::vector<std::vector<std::uint8_t>> reports;
    // At least 1, thanks to the minimum length set in the constructor; with 0 the loop would never
    // advance. With reports of 65 bytes, 100 bytes of text become two reports with 64 and 36
    // bytes, the second filled up with zeros. Empty text gives no report.
    const std::size_t perReport = m_inputReportLength - 1;
    for (std::size_t at = 0; at < text.size(); at += perReport) {
        std::vector<std::uint8_t> report(m_inputReportLength, 0);
        report[0] = kReportId;
        const std::string_view part = text.substr(at, perReport);
        std::copy(part.begin(), part.end(), report.begin() + 1);
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace sim
