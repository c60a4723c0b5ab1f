#include "modulebinding.h"

#include "commandreport.h"
#include "modulecommands.h"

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
    m_modules.push_back(device);
    device->setOnData(std::move(onData));
    return true;
}

bool ModuleBinding::bindSettingClock(int index, HidDevice::DataHandler onData, const QDateTime& now)
{
    if (!bindAt(index, std::move(onData)))
        return false;
    write(BuildClockCommand(now));
    write(BuildDateCommand(now));
    return true;
}

std::string ModuleBinding::BuildClockCommand(const QDateTime& now)
{
    return clockCommandText(now.time().hour(), now.time().minute());
}

std::string ModuleBinding::BuildDateCommand(const QDateTime& now)
{
    return dateCommandText(now.date().year(), now.date().month(), now.date().day());
}

void ModuleBinding::release()
{
    for (HidDevice* device : m_modules)
        m_controller.checkIn(device);
    m_modules.clear();
}

bool ModuleBinding::write(std::string_view text)
{
    HidDevice* active = device();
    if (active == nullptr)
        return false;
    const int length = active->outputReportLength();
    const std::vector<std::uint8_t> report =
        buildCommandReport(text, static_cast<std::size_t>(std::max(length, 0)));
    return active->write(report.data(), report.size());
}

bool ModuleBinding::send(std::string_view text)
{
    if (text.size() >= kCommandBufferSize)
        return false;
    return write(text);
}

} // namespace linkpanel
