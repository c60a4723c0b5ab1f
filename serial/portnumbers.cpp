#include "portnumbers.h"

#include <algorithm>
#include <set>

namespace pageflash {

namespace {

constexpr std::string_view kPrefix = "COM";
constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Compares paths with their digit runs taken as numbers.
bool naturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t iEnd = a.find_first_not_of("0123456789", i);
            const std::size_t jEnd = b.find_first_not_of("0123456789", j);
            std::string_view x = a.substr(i, iEnd - i);
            std::string_view y = b.substr(j, jEnd - j);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare correctly as text, so no run is too long. For ttyUSB2 and ttyUSB10, "2" is
            // shorter than "10" and comes first. A run of zeros becomes empty.
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = iEnd == std::string_view::npos ? a.size() : iEnd;
            j = jEnd == std::string_view::npos ? b.size() : jEnd;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One path is used up here; it comes first if the other still has characters.
    if (i < a.size() || j < b.size())
        return j < b.size();
    // Paths such as tty01 and tty1 are equal by number; comparing them as text still gives sorting
    // a definite order.
    return a < b;
}

} // namespace

std::optional<int> portNumberOfEntry(std::string_view entry)
{
    if (!entry.starts_with(kPrefix))
        return std::nullopt;
    const std::string_view digits = entry.substr(kPrefix.size());
    // The length limit keeps std::stoi within range, and the digit test refuses signs and blanks.
    // "COM007" gives 7, while "COM257" fails the range check below.
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    const int number = std::stoi(std::string(digits));
    if (number < kFirstPort || number > kLastPort)
        return std::nullopt;
    return number;
}

std::vector<int> portNumbersOfNames(const std::vector<std::string>& names)
{
    std::set<int> numbers;
    for (const std::string& name : names)
        if (const auto number = portNumberOfEntry(name))
            numbers.insert(*number);
    return {numbers.begin(), numbers.end()};
}

std::string entryOfPort(int number)
{
    return std::string(kPrefix) + std::to_string(number);
}

std::string comDeviceName(int number)
{
    return std::string(kDevicePrefix) + entryOfPort(number);
}

std::optional<int> portNumberOfDeviceName(std::string_view name)
{
    const bool prefixed = name.starts_with(kDevicePrefix);
    if (prefixed)
        name.remove_prefix(kDevicePrefix.size());
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    const auto number = portNumberOfEntry(upper);
    if (!number || (!prefixed && *number > 9))
        return std::nullopt;
    return number;
}

StartChoice choosePortAtStart(const std::vector<int>& listed, int savedPort)
{
    if (listed.empty())
        return {-1, savedPort};
    // With ports 3 and 7 listed, a saved 7 gives index 1 and port 7; a saved 5 gives index 0 and
    // port 3.
    const auto saved = std::find(listed.begin(), listed.end(), savedPort);
    if (saved != listed.end())
        return {static_cast<int>(saved - listed.begin()), savedPort};
    return {0, listed.front()};
}

PortTable assignPortNumbers(PortTable table, const std::vector<std::string>& presentPaths)
{
    std::vector<std::string> unnumbered;
    for (const std::string& path : presentPaths) {
        // Entries already in the table stay even when their device is absent, so its number is not
        // given to another.
        const bool known = std::any_of(table.begin(), table.end(),
                                       [&](const auto& entry) { return entry.second == path; });
        if (!known && std::find(unnumbered.begin(), unnumbered.end(), path) == unnumbered.end())
            unnumbered.push_back(path);
    }
    std::sort(unnumbered.begin(), unnumbered.end(), naturalLess);
    int number = kFirstPort;
    for (const std::string& path : unnumbered) {
        // Continues from the last number given, which is now taken. With 1 and 3 in use, two new
        // paths get 2 and 4.
        while (number <= kLastPort && table.count(number) != 0)
            ++number;
        if (number > kLastPort)
            break;
        table[number] = path;
    }
    return table;
}

std::vector<int> listedPorts(const PortTable& table, const std::vector<std::string>& presentPaths)
{
    std::vector<int> numbers;
    for (const auto& [number, path] : table)
        if (std::find(presentPaths.begin(), presentPaths.end(), path) != presentPaths.end())
            numbers.push_back(number);
    return numbers;
}

PortTable readPortTable(const IniFile& ini)
{
    PortTable table;
    std::set<std::string> paths;
    for (int number = kFirstPort; number <= kLastPort; ++number) {
        const std::optional<std::string> path = ini.value(kPortTableSection, entryOfPort(number));
        // The insert fails for a path seen before, and numbers are read upwards, so the lowest one
        // keeps it.
        if (path && !path->empty() && paths.insert(*path).second)
            table[number] = *path;
    }
    return table;
}

void writePortTable(IniFile& ini, const PortTable& table)
{
    for (const auto& [number, path] : table)
        ini.setValue(kPortTableSection, entryOfPort(number), path);
}

} // namespace pageflash
