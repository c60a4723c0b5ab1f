/*
 * Splits the text at commas, checks each item as an address or a range, and marks it in a table of
 * 256 flags. Reading the table upwards gives the sorted list without repeats: 7,5-6,5 becomes 5,
 * 6, 7. The first bad item ends the parsing with its reason.
 */
#include "slavelist.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace gateway {

namespace {

std::optional<int> address(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: 5x stops before the end, and 5-8-9 fails because its second
    // part is 8-9. An empty text fails too, and so do an empty list and a trailing comma.
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size() || value < 1 || value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::variant<std::vector<int>, std::string> parseSlaveList(std::string_view text)
{
    if (text.size() > kMaxSlaveListBytes)
        return "the list is longer than " + std::to_string(kMaxSlaveListBytes) + " characters";
    std::vector<bool> listed(256, false);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the length is far too large, and substr cuts it to the rest of
        // the text.
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const auto first = address(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : address(item.substr(dash + 1));
        if (!first || !last)
            return "\"" + std::string(item) +
                   "\" is neither an address from 1 to 255 nor a range such as 5-8";
        if (*last < *first)
            return "the range \"" + std::string(item) + "\" runs backwards";
        std::fill(listed.begin() + *first, listed.begin() + *last + 1, true);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    std::vector<int> addresses;
    for (int a = 1; a <= 255; ++a)
        if (listed[a])
            addresses.push_back(a);
    return addresses;
}

} // namespace gateway
