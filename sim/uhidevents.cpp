/*
 * Builds the uhid_event records written to the kernel and takes apart those read from it.
 * createEvent embeds the bytes of reportDescriptor, so the kernel learns the report sizes once, at
 * creation. In the other direction outputReport and reportRequestRefusal look at the event type
 * and return empty for types they do not handle, so a caller can offer an event to both. The
 * functions keep no state and leave the reading and writing to the caller.
 */
#include "uhidevents.h"

#include "mastermodule.h"

#include <algorithm>
#include <cerrno>

namespace sim::uhid {

namespace {
// A size of 256 would become 0 in the one-byte cast in reportDescriptor.
static_assert(kReportDataSize <= 0xFF, "the report count below is a one-byte item");
// The module's length counts the report id: 64 data bytes and 1 give 65.
static_assert(kReportDataSize + 1 == MasterModule::kDefaultInputReportLength);

// The caller then fills the union member that belongs to type; destroyEvent needs none.
uhid_event event(std::uint32_t type)
{
    uhid_event result{};
    result.type = type;
    return result;
}
} // namespace

std::vector<std::uint8_t> reportDescriptor()
{
    const auto count = static_cast<std::uint8_t>(kReportDataSize);
    // clang-format off
    return {
        0x06, 0x00, 0xFF,               // Usage Page (vendor-defined 0xFF00)
        0x09, 0x01,                     // Usage (1)
        0xA1, 0x01,                     // Collection (Application)
        0x85, MasterModule::kReportId,  //   Report ID
        0x15, 0x00,                     //   Logical Minimum (0)
        0x26, 0xFF, 0x00,               //   Logical Maximum (255)
        0x75, 0x08,                     //   Report Size (8 bits)
        0x95, count,                    //   Report Count
        0x09, 0x01,                     //   Usage (1)
        0x81, 0x02,                     //   Input (Data, Variable, Absolute)
        0x95, count,                    //   Report Count
        0x09, 0x01,                     //   Usage (1)
        0x91, 0x02,                     //   Output (Data, Variable, Absolute)
        0xC0,                           // End Collection
    };
    // clang-format on
}

uhid_event createEvent(std::uint16_t vendorId, std::uint16_t productId, std::string_view name,
                       std::string_view serialNumber)
{
    uhid_event result = event(UHID_CREATE2);
    uhid_create2_req& create = result.u.create2;
    // The last byte of each stays 0: the kernel reads terminated strings.
    std::copy_n(name.begin(), std::min(name.size(), sizeof create.name - 1), create.name);
    // A serial number longer than the field is cut without an error.
    std::copy_n(serialNumber.begin(), std::min(serialNumber.size(), sizeof create.uniq - 1),
                create.uniq);
    const std::vector<std::uint8_t> descriptor = reportDescriptor();
    std::copy(descriptor.begin(), descriptor.end(), create.rd_data);
    // Tells the kernel how much of the fixed-size rd_data is descriptor.
    create.rd_size = static_cast<std::uint16_t>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = vendorId;
    create.product = productId;
    return result;
}

uhid_event inputEvent(std::span<const std::uint8_t> report)
{
    uhid_event result = event(UHID_INPUT2);
    const std::size_t size = std::min<std::size_t>(report.size(), UHID_DATA_MAX);
    std::copy_n(report.begin(), size, result.u.input2.data);
    result.u.input2.size = static_cast<std::uint16_t>(size);
    return result;
}

uhid_event destroyEvent()
{
    return event(UHID_DESTROY);
}

std::optional<std::vector<std::uint8_t>> outputReport(const uhid_event& event)
{
    // The type alone is not enough: a UHID_OUTPUT event can also carry a feature report, which
    // rtype tells apart.
    if (event.type != UHID_OUTPUT || event.u.output.rtype != UHID_OUTPUT_REPORT)
        return std::nullopt;
    // The size comes from the event, so it is limited to the array before it serves as a pointer
    // offset.
    const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
    return std::vector<std::uint8_t>(event.u.output.data, event.u.output.data + size);
}

std::optional<uhid_event> reportRequestRefusal(const uhid_event& request)
{
    if (request.type == UHID_GET_REPORT) {
        uhid_event reply = event(UHID_GET_REPORT_REPLY);
        // The kernel matches the reply to its waiting request by this id.
        reply.u.get_report_reply.id = request.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        return reply;
    }
    if (request.type == UHID_SET_REPORT) {
        uhid_event reply = event(UHID_SET_REPORT_REPLY);
        reply.u.set_report_reply.id = request.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
        return reply;
    }
    return std::nullopt;
}

} // namespace sim::uhid
