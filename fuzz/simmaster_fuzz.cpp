// What the simulator's master module is sent over HID. The first input byte sets the module
// up: input report length (low two bits: 2, 3, 9 or 65 bytes), steps before a slow slave
// answers (next two bits), two unasked lines a step (bit 4), drifting readings (bit 5), a
// garbled slave (bit 6). Slave 1 answers, 2 answers late, 3 is garbled if there is one, 4 is
// absent. The second byte seeds the readings. The rest is a script: a byte below 0x80 is the
// length of a command text that follows, sent in a 57-byte report of id 1; 0x80-0xBF: a raw
// output report of the low six bits' length; 0xC0-0xFF: that many steps of time (low two
// bits + 1).
//
// Every answer must come in whole input reports of id 1, and every line in it in one of the
// shapes the module is documented to send, with values in their ranges; a report without a
// command text gets no answer, and no step hands out more late answers than the module keeps.

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "mastermodule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using sim::MasterModule;
using Reports = std::vector<std::vector<std::uint8_t>>;

constexpr std::array<std::size_t, 4> kInputReportLengths = {2, 3, 9, 65};
constexpr std::size_t kCommandReportLength = 57;
constexpr int kPresent = 1;
constexpr int kSlow = 2;
constexpr int kGarbled = 3;
constexpr int kAbsent = 4;
constexpr int kFloodLines = 2;

// Up to six numbers of a line.
struct Numbers
{
    std::array<long, 6> values{};
    long operator[](std::size_t i) const { return values[i]; }
};

// The numbers in line where pattern has '@' (a run of digits, '-' allowed first), when the
// rest of line is the pattern's text.
std::optional<Numbers> match(std::string_view line, std::string_view pattern)
{
    Numbers numbers;
    std::size_t count = 0;
    std::size_t at = 0;
    for (const char expected : pattern) {
        if (expected != '@') {
            if (at >= line.size() || line[at] != expected)
                return std::nullopt;
            ++at;
            continue;
        }
        const bool negative = at < line.size() && line[at] == '-';
        if (negative)
            ++at;
        const std::size_t first = at;
        long value = 0;
        while (at < line.size() && at - first < 6 && line[at] >= '0' && line[at] <= '9')
            value = value * 10 + (line[at++] - '0');
        if (at == first)
            return std::nullopt;
        numbers.values.at(count++) = negative ? -value : value;
    }
    if (at != line.size())
        return std::nullopt;
    return numbers;
}

bool within(long value, long least, long most)
{
    return value >= least && value <= most;
}

bool isClock(std::string_view text)
{
    const auto n = match(text, "@:@");
    return text.size() == 5 && n && within((*n)[0], 0, 23) && within((*n)[1], 0, 59);
}

bool isDate(std::string_view text)
{
    const auto n = match(text, "@.@.@");
    return text.size() == 8 && n && within((*n)[0], 1, 31) && within((*n)[1], 1, 12) &&
           within((*n)[2], 0, 99);
}

// A line of a module's readings: I/O, temperature, RSSI or transmit power.
bool isReadingLine(std::string_view line)
{
    if (const auto n = match(line, "Modul @: @,@,@,@,@"))
        return within((*n)[0], 0, kSlow) && within((*n)[1], 0, 1) && within((*n)[2], 0, 1) &&
               within((*n)[3], 0, 1023) && within((*n)[4], 0, 1023) && within((*n)[5], 0, 1023);
    if (const auto n = match(line, "Chip-Temperatur: @ \xB0"
                                   "C"))
        return within((*n)[0], 15, 45);
    if (const auto n = match(line, "RSSI @ dBm (@%)"))
        return within((*n)[1], 20, 100) && (*n)[0] == -101 + ((*n)[1] * 7 + 5) / 10;
    if (const auto n = match(line, "Sendeleistung: @"))
        return within((*n)[0], 0, 15);
    return false;
}

bool isAnswerLine(std::string_view line, bool garbled)
{
    if (line.starts_with("Uhrzeit: "))
        return isClock(line.substr(9));
    if (line.starts_with("Datum: "))
        return isDate(line.substr(7));
    if (const auto n = match(line, "kein Modul an Adresse @"))
        return within((*n)[0], 1, 255) && (*n)[0] != kPresent && (*n)[0] != kSlow &&
               !(garbled && (*n)[0] == kGarbled);
    return isReadingLine(line) || line == "Modul antwortet nicht" || line == "Unbekannter Befehl" ||
           line == "Falscher Parameter" || line == "Kein Ziel, erst #snd";
}

// The text the reports carry: whole reports of id 1, the last one zero-filled after the
// text's final line end.
std::string textOf(const Reports& reports, std::size_t reportLength)
{
    std::string text;
    for (const auto& report : reports) {
        fuzz::require(report.size() == reportLength && report[0] == MasterModule::kReportId,
                      "input reports of the set length and id 1");
        text.append(report.begin() + 1, report.end());
    }
    const std::size_t end = text.rfind('\n') + 1; // 0 when there is none
    fuzz::require(std::all_of(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(),
                              [](char c) { return c == 0; }) &&
                      text.size() - end < reportLength - 1,
                  "only the last report is filled up, with zeros");
    text.resize(end);
    return text;
}

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        fuzz::require(end != std::string_view::npos, "every line ends with CR LF");
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

struct Setup
{
    std::size_t reportLength = 0;
    bool flood = false;
    bool garbled = false;
};

void checkAnswer(const Reports& reports, std::span<const std::uint8_t> report, const Setup& setup)
{
    const std::string text = textOf(reports, setup.reportLength);
    const bool command =
        report.size() > 1 && report[0] == MasterModule::kReportId && report[1] != 0;
    if (!command) {
        fuzz::require(reports.empty(), "no answer to a report without a command text");
        return;
    }
    // A garbled slave's line is random bytes, line ends and zeros among them.
    if (setup.garbled && text.size() <= MasterModule::kMaxGarbledLength + 2 &&
        text.ends_with("\r\n"))
        return;
    const auto lines = linesOf(text);
    fuzz::require(lines.size() <= 1, "one line at most answers a command");
    for (const std::string_view line : lines)
        fuzz::require(isAnswerLine(line, setup.garbled), "an answer in a documented shape");
}

void checkStep(const Reports& reports, const Setup& setup, long long& floodLinesSent)
{
    std::size_t late = 0;
    int flood = 0;
    const std::string text = textOf(reports, setup.reportLength);
    for (const std::string_view line : linesOf(text)) {
        if (const auto n = match(line, "Flut @")) {
            fuzz::require((*n)[0] == floodLinesSent + 1, "unasked lines counted from 1");
            ++floodLinesSent;
            ++flood;
            continue;
        }
        fuzz::require(isReadingLine(line), "a late answer in a documented shape");
        ++late;
    }
    fuzz::require(flood == (setup.flood ? kFloodLines : 0), "the set number of unasked lines");
    fuzz::require(late <= MasterModule::kMaxDelayedAnswers, "no more late answers than kept");
}

void checkState(const MasterModule& module)
{
    fuzz::require(isClock(module.clock()) && isDate(module.date()), "clock and date as set");
    for (const auto& readings :
         {module.readings(), *module.slaveReadings(kPresent), *module.slaveReadings(kSlow)}) {
        fuzz::require(within(readings.power, 0, 15), "transmit power from 0 to 15");
        for (const int raw : readings.analog)
            fuzz::require(within(raw, 0, 1023), "analog values from 0 to 1023");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const std::uint8_t config = input.byte();
    Setup setup;
    setup.reportLength = kInputReportLengths[config & 3];
    setup.flood = (config & 0x10) != 0;
    setup.garbled = (config & 0x40) != 0;

    MasterModule::Options options;
    options.seed = input.byte();
    options.inputReportLength = setup.reportLength;
    options.floodLinesPerStep = setup.flood ? kFloodLines : 0;
    // Drift costs most of a step's time and reads no input: half the set-ups go without.
    options.driftStep = (config & 0x20) != 0 ? 8 : 0;
    options.slaves = {{kPresent, sim::SlaveBehaviour::Present, 0},
                      {kSlow, sim::SlaveBehaviour::Slow, (config >> 2) & 3},
                      {kAbsent, sim::SlaveBehaviour::Absent, 0}};
    if (setup.garbled)
        options.slaves.push_back({kGarbled, sim::SlaveBehaviour::Garbled, 0});
    MasterModule module(options);

    long long floodLinesSent = 0;
    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        std::vector<std::uint8_t> report;
        if (op < 0x80) {
            report.assign(kCommandReportLength, 0);
            report[0] = MasterModule::kReportId;
            const std::string_view text = input.text(op);
            std::copy_n(text.begin(), std::min(text.size(), kCommandReportLength - 1),
                        report.begin() + 1);
        } else if (op < 0xC0) {
            const std::string_view raw = input.text(op & 0x3F);
            report.assign(raw.begin(), raw.end());
        } else {
            for (int step = 0; step <= (op & 0x03); ++step)
                checkStep(module.advance(), setup, floodLinesSent);
            checkState(module);
            continue;
        }
        checkAnswer(module.onOutputReport(report), report, setup);
        checkState(module);
    }
    return 0;
}
