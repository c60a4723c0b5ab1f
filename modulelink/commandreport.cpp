/*
 * Lays a command out as a zero-filled output report of fixed size.
 */
#include "commandreport.h"

#include <algorithm>

namespace linkpanel {

std::vector<std::uint8_t> buildCommandReport(std::string_view text, std::size_t reportLength)
{
    std::vector<std::uint8_t> report(reportLength, 0);
    // An empty vector has no report[0], and reportLength - 1 below would wrap around.
    if (reportLength == 0)
        return report;
    report[0] = kCommandReportId;
    const std::size_t copied = std::min(text.size(), reportLength - 1);
    std::copy_n(text.begin(), copied, report.begin() + 1);
    return report;
}

} // namespace linkpanel
