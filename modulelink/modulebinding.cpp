/*
 * Turns enumeration steps into bound modules: bindAt checks a device out, tests its ids, takes a
 * lock where the backend shares its devices, and appends the pair to m_modules. A checked-out
 * device that is rejected goes back to the controller at once. Commands go to the last entry, so a
 * later binding takes over the writing while earlier ones stay held until release().
 */
#include "modulebinding.h"

#include "commandreport.h"
#include "modulecommands.h"

#include <algorithm>

namespace linkpanel {

ModuleBinding::BindResult ModuleBinding::bindAt(int index, HidDevice::DataHandler onData)
{
    HidDevice* device = m_controller.checkOutByIndex(index);
    if (device == nullptr)
        return BindResult::NotModule;
    if (!isModule(*device)) {
        m_controller.checkIn(device);
        return BindResult::NotModule;
    }
    // Stays empty when the backend's devices are not shared; otherwise an empty result means no
    // binding, and error 0 tells a held lock from a failed one.
    std::optional<MasterLock> lock;
    if (device->backend().devicesShared()) {
        int error = 0;
        lock = MasterLock::take(device->path(), error);
        if (!lock) {
            m_controller.checkIn(device);
            if (error == 0)
                return BindResult::InUse;
            m_lockError = error;
            return BindResult::LockFailed;
        }
    }
    m_modules.push_back({device, std::move(lock)});
    // Set only once every rejection is past, so a refused device never gets the handler.
    device->setOnData(std::move(onData));
    return BindResult::Bound;
}

ModuleBinding::BindResult ModuleBinding::bindSettingClock(int index, HidDevice::DataHandler onData,
                                                          const QDateTime& now)
{
    const BindResult result = bindAt(index, std::move(onData));
    if (result != BindResult::Bound)
        return result;
    write(BuildClockCommand(now));
    write(BuildDateCommand(now));
    return result;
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
    // Checked in before the lock goes: nobody else may write while this process still could.
    for (BoundModule& module : m_modules)
        m_controller.checkIn(module.device);
    m_modules.clear();
}

bool ModuleBinding::write(std::string_view text)
{
    HidDevice* active = device();
    if (active == nullptr)
        return false;
    const int length = active->outputReportLength();
    // A negative report length counts as 0, since the cast to an unsigned size would make it huge.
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
