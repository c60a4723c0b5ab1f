// config.ini text into the settings reader and writer: the whole input is the file. Written
// back unchanged it is the same text; after the window's settings are written, twice with
// different values, every other key reads as before, the written keys read what was written,
// and every line of the file is still there in its order, except the lines of the written
// keys.

#include "fuzzcheck.h"
#include "inifile.h"
#include "settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using pageflash::IniFile;

struct Written
{
    int port;
    int top;
    int left;
};

constexpr std::array kWrites = {Written{3, -120, 2147483647}, Written{0, 7, -2147483647 - 1}};

bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

bool ownedKey(std::string_view section, std::string_view key)
{
    return (sameName(section, "Schnittstelle") && sameName(key, "Port")) ||
           (sameName(section, "Fenster") && (sameName(key, "Top") || sameName(key, "Left")));
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\v\f") - first + 1);
}

// The file's lines, each with its line end.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        result.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return result;
}

// Every line with a "=" as a key of the section header above it: a superset of the file's
// keys, each a probe whose value must not change. The written keys are left out.
std::set<std::pair<std::string, std::string>> probedKeys(std::string_view text)
{
    std::set<std::pair<std::string, std::string>> probes;
    std::string_view section;
    for (const std::string_view line : lines(text)) {
        const std::string_view content = trimmed(line);
        if (content.starts_with('[')) {
            section = trimmed(content.substr(1, content.find(']') - 1));
        } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            const std::string_view key = trimmed(line.substr(0, equals));
            if (!ownedKey(section, key))
                probes.emplace(section, key);
        }
    }
    return probes;
}

// The original lines, in order, in the written file: kept as they were, a last line given its
// line end, or an owned key's line with a new value. Returns false when one is missing.
bool linesSurvive(std::string_view before, std::string_view after)
{
    const std::vector<std::string_view> old = lines(before);
    const std::vector<std::string_view> now = lines(after);
    std::size_t j = 0;
    int added = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        const std::string_view line = old[i];
        const std::size_t equals = line.find('=');
        const std::string_view key =
            equals == std::string_view::npos ? std::string_view() : trimmed(line.substr(0, equals));
        const bool ownedLine =
            sameName(key, "Port") || sameName(key, "Top") || sameName(key, "Left");
        while (true) {
            if (j == now.size())
                return false;
            const std::string_view candidate = now[j];
            const bool kept = candidate == line || (i + 1 == old.size() && !line.ends_with('\n') &&
                                                    candidate.starts_with(line) &&
                                                    (candidate.substr(line.size()) == "\n" ||
                                                     candidate.substr(line.size()) == "\r\n"));
            const bool rewritten =
                ownedLine && candidate.substr(0, equals + 1) == line.substr(0, equals + 1);
            ++j;
            if (kept || rewritten)
                break;
            // Written keys and their sections are the only lines that may be new.
            if (++added > 5)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini(text);
    fuzz::require(ini.text() == text, "read and written back unchanged, the same text");

    const pageflash::Settings settings = pageflash::readSettings(ini);
    const auto probes = probedKeys(text);
    std::vector<std::optional<std::string>> valuesBefore;
    for (const auto& [section, key] : probes)
        valuesBefore.push_back(ini.value(section, key));

    for (const Written& written : kWrites) {
        pageflash::writeSettings(ini, written.port, written.top, written.left);
        const IniFile again(ini.text());
        fuzz::require(again.text() == ini.text(), "the written file reads back unchanged");

        const pageflash::Settings read = pageflash::readSettings(again);
        fuzz::require(read.port == written.port && read.top == written.top &&
                          read.left == written.left,
                      "the written settings read back");
        fuzz::require(read.serviceMode == settings.serviceMode, "the access code stays");
        fuzz::require(linesSurvive(text, again.text()), "every other line survives in order");
    }

    // A key changed by the first write would stay changed after the second.
    const IniFile written(ini.text());
    auto before = valuesBefore.begin();
    for (const auto& [section, key] : probes)
        fuzz::require(written.value(section, key) == *before++, "every other key keeps its value");
    return 0;
}
