#include "modulebinding.h"

#include "commandreport.h"

#include <algorithm>

namespace linkpanel {

bool ModuleBinding::bindAt(int index, HidDevice::DataHandler onData)
{
    HidDevice* device = m_controller.checkOutByIndex(index);
    if (device == nullptr)
        return false;
    if (device->vendorId() != kModuleVendorId || device->productId() != kModuleProductId) {
        m_controller.checkIn(device);
        return false;
    }
    m_device = device;
    device->setOnData(std::move(onData));
    return true;
}

bool ModuleBinding::write(std::string_view text)
{
    if (m_device == nullptr)
        return false;
    const int length = m_device->outputReportLength();
    const std::vector<std::uint8_t> report =
        buildCommandReport(text, static_cast<std::size_t>(std::max(length, 0)));
    return m_device->write(report.data(), report.size());
}

bool ModuleBinding::send(std::string_view text)
{
    if (text.size() >= kCommandBufferSize)
        return false;
    return write(text);
}

} // namespace linkpanel
