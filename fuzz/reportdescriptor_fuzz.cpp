// HID report descriptors as a device presents them: the input is the descriptor itself.
//
// The parser must refuse a descriptor whose last item is cut off, and otherwise give report
// lengths that are 0 (no report of that kind) or from 2 up to what the descriptor's items
// can describe at most: every Input or Output item at the largest Report Size and Report
// Count that occur anywhere in it, and never more than hidraw takes. The same bytes give
// the same result again, also from a buffer that goes on after them, and with ignored items
// added at the end.

#include "fuzzcheck.h"
#include "reportdescriptor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using linkpanel::ReportLengths;

// The largest report hidraw reads or writes, report id included.
constexpr std::uint64_t kHidrawLargestReport = 16384;

// What a walk over the items sees, without any of their meaning beyond their kind.
struct ItemSummary
{
    bool truncated = false;
    std::uint64_t inputItems = 0;
    std::uint64_t outputItems = 0;
    std::uint64_t largestSize = 0;
    std::uint64_t largestCount = 0;
    bool reportIds = false;
};

ItemSummary summarize(const std::uint8_t* data, std::size_t size)
{
    ItemSummary summary;
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t prefix = data[pos];
        if (prefix == 0xFE) { // long item: prefix, data size, tag, data
            if (size - pos < 3 || size - pos - 3 < data[pos + 1]) {
                summary.truncated = true;
                return summary;
            }
            pos += 3 + data[pos + 1];
            continue;
        }
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - pos - 1 < dataSize) {
            summary.truncated = true;
            return summary;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= std::uint64_t{data[pos + 1 + i]} << (8 * i);
        switch (prefix & 0xFC) {
        case 0x80: // Input
            ++summary.inputItems;
            break;
        case 0x90: // Output
            ++summary.outputItems;
            break;
        case 0x74: // Report Size
            summary.largestSize = std::max(summary.largestSize, value);
            break;
        case 0x94: // Report Count
            summary.largestCount = std::max(summary.largestCount, value);
            break;
        case 0x84: // Report ID
            summary.reportIds = true;
            break;
        default:
            break;
        }
        pos += 1 + dataSize;
    }
    return summary;
}

// a × b, or cap when that is more.
std::uint64_t multiplyUpTo(std::uint64_t a, std::uint64_t b, std::uint64_t cap)
{
    if (a == 0 || b == 0)
        return 0;
    return a > cap / b ? cap : std::min(a * b, cap);
}

// The longest report that items of this kind can describe, in bytes with the report id.
std::uint64_t largestDescribable(std::uint64_t items, const ItemSummary& summary)
{
    constexpr std::uint64_t kCap = kHidrawLargestReport * 8;
    const std::uint64_t bits =
        multiplyUpTo(multiplyUpTo(items, summary.largestSize, kCap), summary.largestCount, kCap);
    if (bits == 0)
        return 0;
    return std::min((bits + 7) / 8 + 1, kHidrawLargestReport);
}

void checkLength(int length, std::uint64_t largest, const char* property)
{
    fuzz::require(length == 0 || (length >= 2 && static_cast<std::uint64_t>(length) <= largest),
                  property);
}

bool same(const std::optional<ReportLengths>& a, const std::optional<ReportLengths>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->input == b->input && a->output == b->output &&
                  a->numberedReports == b->numberedReports);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto lengths = linkpanel::parseReportDescriptor(data, size);
    const ItemSummary summary = summarize(data, size);
    if (summary.truncated)
        fuzz::require(!lengths, "a descriptor with a cut-off item is refused");
    if (lengths) {
        checkLength(lengths->output, largestDescribable(summary.outputItems, summary),
                    "output length 0 or from 2 to the largest the items describe");
        checkLength(lengths->input, largestDescribable(summary.inputItems, summary),
                    "input length 0 or from 2 to the largest the items describe");
        fuzz::require(lengths->numberedReports == summary.reportIds,
                      "numbered reports exactly when a Report ID item occurs");
    }

    fuzz::require(same(lengths, linkpanel::parseReportDescriptor(data, size)),
                  "the same bytes give the same result");
    std::vector<std::uint8_t> copy(data, data + size);
    // Local items (Usage, Delimiter) and a long item carry nothing about report lengths.
    for (const std::uint8_t ignored : {0x09, 0x01, 0xA9, 0x00, 0xFE, 0x00, 0x10})
        copy.push_back(ignored);
    // A parser that read past the descriptor would see the bytes added after it here.
    fuzz::require(same(lengths, linkpanel::parseReportDescriptor(copy.data(), size)),
                  "the same bytes in another buffer give the same result");
    fuzz::require(summary.truncated ||
                      same(lengths, linkpanel::parseReportDescriptor(copy.data(), copy.size())),
                  "ignored items at the end change nothing");
    return 0;
}
