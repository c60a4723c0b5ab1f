/*
 * Walks a HID report descriptor item by item and adds up how many bits each report id carries,
 * separately for input and output. Global items set the size, count and id that stay in force
 * until changed; an Input or Output item then adds size times count to the current id's sum. The
 * longest sum of each kind becomes a length in bytes. A check that fails ends the parse with no
 * result, so a caller never sees partial lengths.
 */
#include "reportdescriptor.h"

#include <algorithm>
#include <array>

namespace linkpanel {

namespace {

// The two type bits of a short item's prefix. Tags are unique only within a type: 0x9 is Output as
// a Main item but Report Count as a Global one.
enum class ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

// Tags of the items that decide report lengths.
constexpr std::uint8_t kTagInput = 0x8;
constexpr std::uint8_t kTagOutput = 0x9;
constexpr std::uint8_t kTagCollection = 0xA;
constexpr std::uint8_t kTagEndCollection = 0xC;
constexpr std::uint8_t kTagReportSize = 0x7;
constexpr std::uint8_t kTagReportId = 0x8;
constexpr std::uint8_t kTagReportCount = 0x9;
constexpr std::uint8_t kTagPush = 0xA;
constexpr std::uint8_t kTagPop = 0xB;

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kLongItemHeader = 3; // prefix, data size, long item tag

// The Linux HID core refuses deeper Push nesting and longer reports, so no device that
// reaches hidraw goes beyond them.
constexpr std::size_t kMaxPushDepth = 4;
constexpr std::uint64_t kMaxReportBits = (16384 - 1) * 8;
constexpr std::size_t kReportIds = 256; // id 0 stands for "no report id"

struct GlobalState
{
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Rounds the longest report up to whole bytes and adds the id byte: 12 bits give 2 + 1 = 3. No
// bits at all give 0, not 1.
int lengthInBytes(const std::array<std::uint64_t, kReportIds>& bits)
{
    const std::uint64_t longest = *std::max_element(bits.begin(), bits.end());
    if (longest == 0)
        return 0;
    return static_cast<int>((longest + 7) / 8) + 1;
}

} // namespace

std::optional<ReportLengths> parseReportDescriptor(const std::uint8_t* descriptor, std::size_t size)
{
    GlobalState global;
    std::array<GlobalState, kMaxPushDepth> stack{};
    std::size_t stackDepth = 0;
    std::size_t collectionDepth = 0;
    std::array<std::uint64_t, kReportIds> inputBits{};
    std::array<std::uint64_t, kReportIds> outputBits{};
    ReportLengths lengths;

    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t prefix = descriptor[pos];
        // Tested before the short form, because decoding 0xFE as a short item would skip two data
        // bytes instead of the number given in the next byte.
        if (prefix == kLongItemPrefix) {
            // No defined long item carries anything about report lengths.
            if (size - pos < kLongItemHeader)
                return std::nullopt;
            const std::size_t dataSize = descriptor[pos + 1];
            if (size - pos - kLongItemHeader < dataSize)
                return std::nullopt;
            pos += kLongItemHeader + dataSize;
            continue;
        }

        // Prefix 0x75 splits into size code 1, type 1 (Global) and tag 7 (Report Size); size code
        // 3 stands for four bytes.
        const std::size_t sizeCode = prefix & 0x3u;
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const auto type = static_cast<ItemType>((prefix >> 2) & 0x3u);
        const std::uint8_t tag = prefix >> 4;
        if (size - pos - 1 < dataSize)
            return std::nullopt;
        std::uint32_t value = 0;
        // Little-endian: data bytes 0x00 0x01 give 256.
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= static_cast<std::uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
        pos += 1 + dataSize;

        switch (type) {
        case ItemType::Main:
            if (tag == kTagInput || tag == kTagOutput) {
                auto& bits = tag == kTagInput ? inputBits : outputBits;
                // Widened to 64 bits before multiplying; as the sum so far is at most
                // kMaxReportBits, even two 32-bit maxima cannot overflow it.
                bits[global.reportId] += std::uint64_t{global.reportSize} * global.reportCount;
                if (bits[global.reportId] > kMaxReportBits)
                    return std::nullopt;
            } else if (tag == kTagCollection) {
                ++collectionDepth;
            } else if (tag == kTagEndCollection) {
                if (collectionDepth == 0)
                    return std::nullopt;
                --collectionDepth;
            }
            break;
        case ItemType::Global:
            switch (tag) {
            case kTagReportSize:
                global.reportSize = value;
                break;
            case kTagReportCount:
                global.reportCount = value;
                break;
            case kTagReportId:
                // The upper bound also keeps the id a valid index into the bit sums.
                if (value == 0 || value >= kReportIds)
                    return std::nullopt;
                global.reportId = value;
                lengths.numberedReports = true;
                break;
            case kTagPush:
                if (stackDepth == kMaxPushDepth)
                    return std::nullopt;
                // Saves size, count and id together, so a Pop brings back the earlier id as well.
                stack[stackDepth++] = global;
                break;
            case kTagPop:
                if (stackDepth == 0)
                    return std::nullopt;
                global = stack[--stackDepth];
                break;
            default:
                break;
            }
            break;
        case ItemType::Local:
        case ItemType::Reserved:
            break;
        }
    }
    if (collectionDepth != 0)
        return std::nullopt;

    lengths.input = lengthInBytes(inputBits);
    lengths.output = lengthInBytes(outputBits);
    return lengths;
}

} // namespace linkpanel
