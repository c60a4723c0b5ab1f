#include "hidcontroller.h"

#include <algorithm>

namespace linkpanel {

HidController::HidController(std::vector<std::unique_ptr<HidBackend>> backends, QObject* parent)
    // Reader threads wake the GUI thread without posting Qt events: the report itself passes
    // under the reader's own mutex, which keeps the hand-over visible to ThreadSanitizer.
    : QObject(parent), m_backends(std::move(backends)), m_wakeup(this, [this] { serveHandOvers(); })
{
    for (const auto& backend : m_backends) {
        for (HidDeviceInfo& info : backend->devices())
            m_devices.push_back(makeDevice(*backend, std::move(info)));
        connect(backend.get(), &HidBackend::devicesChanged, this,
                [this, b = backend.get()] { updateDevices(*b); });
    }
    QMetaObject::invokeMethod(this, &HidController::deviceChange, Qt::QueuedConnection);
}

HidController::~HidController()
{
    // Readers first: they wake the GUI thread through m_wakeup.
    m_devices.clear();
    m_unplugged.clear();
}

int HidController::enumerate(const EnumerateHandler& onEnumerate)
{
    int count = 0;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (!m_devices[i]->isPluggedIn() || m_devices[i]->isLost())
            continue;
        ++count;
        if (!onEnumerate(*m_devices[i], static_cast<int>(i)))
            break;
    }
    for (const auto& device : m_devices)
        if (!device->isCheckedOut())
            device->close();
    return count;
}

HidDevice* HidController::checkOutByIndex(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size())
        return nullptr;
    HidDevice& device = *m_devices[static_cast<std::size_t>(index)];
    if (!device.isPluggedIn() || device.isLost() || device.isCheckedOut())
        return nullptr;
    device.checkOut();
    return &device;
}

void HidController::checkIn(HidDevice*& device)
{
    if (device == nullptr)
        return;
    device->checkIn();
    device = nullptr;
    destroyUnpluggedCheckedIn();
}

void HidController::updateDevices(HidBackend& backend)
{
    std::vector<HidDeviceInfo> present = backend.devices();
    const auto listed = [&present](const HidDeviceInfo& device) {
        return std::any_of(present.begin(), present.end(),
                           [&](const HidDeviceInfo& info) { return info.sameDevice(device); });
    };
    // A lost device is taken back once the backend has stopped listing it: until then the
    // entry may still be the dead device (hidraw fails reads before its removal notice).
    std::erase_if(m_lost, [&](const LostDevice& lost) {
        return lost.backend == &backend && !listed(lost.info);
    });

    std::vector<std::unique_ptr<HidDevice>> gone;
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (&(*it)->backend() == &backend && !listed((*it)->info())) {
            gone.push_back(std::move(*it));
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
    for (HidDeviceInfo& info : present) {
        const bool known = std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) {
            return &d->backend() == &backend && d->info().sameDevice(info);
        });
        const bool lost = std::any_of(m_lost.begin(), m_lost.end(), [&](const LostDevice& l) {
            return l.backend == &backend && l.info.sameDevice(info);
        });
        if (!known && !lost)
            m_devices.push_back(makeDevice(backend, std::move(info)));
    }
    announceGone(std::move(gone));
}

void HidController::retireLostDevices()
{
    std::vector<std::unique_ptr<HidDevice>> gone;
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if ((*it)->isLost()) {
            m_lost.push_back({&(*it)->backend(), (*it)->info()});
            gone.push_back(std::move(*it));
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
    if (!gone.empty())
        announceGone(std::move(gone));
}

void HidController::announceGone(std::vector<std::unique_ptr<HidDevice>> gone)
{
    ++m_notifying;
    for (auto& device : gone) {
        device->markUnplugged();
        m_unplugged.push_back(std::move(device));
        HidDevice* raw = m_unplugged.back().get();
        emit deviceUnplug(raw);
        emit removal(raw);
    }
    --m_notifying;
    destroyUnpluggedCheckedIn();
    emit deviceChange();
}

std::unique_ptr<HidDevice> HidController::makeDevice(HidBackend& backend, HidDeviceInfo info)
{
    return std::make_unique<HidDevice>(backend, std::move(info), [this] { m_wakeup.wake(); });
}

void HidController::serveHandOvers()
{
    // By index: a handler may open a nested event loop in which the lists change.
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        m_devices[i]->serveHandOver();
    for (std::size_t i = 0; i < m_unplugged.size(); ++i)
        m_unplugged[i]->serveHandOver();
    // Not while unplug and removal are being delivered: the list is in use there.
    if (m_notifying == 0)
        retireLostDevices();
}

void HidController::destroyUnpluggedCheckedIn()
{
    if (m_notifying > 0)
        return;
    std::erase_if(m_unplugged, [](const auto& device) { return !device->isCheckedOut(); });
}

} // namespace linkpanel
