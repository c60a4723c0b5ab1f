#pragma once

#include "hiddevice.h"
#include "threadwakeup.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace linkpanel {

// The HID devices of one or more backends as one list, with exclusive check-out, hot-plug
// events and the hand-over of input reports from reader threads to the GUI thread.
class HidController : public QObject
{
    Q_OBJECT

public:
    // Called for each plugged-in device with its list index; false stops the enumeration.
    using EnumerateHandler = std::function<bool(HidDevice& device, int index)>;

    explicit HidController(std::vector<std::unique_ptr<HidBackend>> backends,
                           QObject* parent = nullptr);
    ~HidController() override;

    // Runs the handler over the list in order, then closes every device it did not keep
    // checked out. Returns the number of devices the handler was called for.
    int enumerate(const EnumerateHandler& onEnumerate);

    // The device at index when it is plugged in and not checked out yet, otherwise null.
    HidDevice* checkOutByIndex(int index);

    // Stops the device's reader, closes it, ends the check-out and sets device to null. A
    // device that is no longer plugged in is destroyed.
    void checkIn(HidDevice*& device);

signals:
    // Once when the event loop first runs, then after every change of the device list
    // (after that change's deviceUnplug and removal signals).
    void deviceChange();
    // For each device that went away, or whose read or write failed because it is gone:
    // deviceUnplug, then removal. The device stays valid until both have been delivered.
    void deviceUnplug(linkpanel::HidDevice* device);
    void removal(linkpanel::HidDevice* device);

private:
    std::unique_ptr<HidDevice> makeDevice(HidBackend& backend, HidDeviceInfo info);
    void updateDevices(HidBackend& backend);
    // Devices whose read or write found them gone leave the list like unplugged ones.
    void retireLostDevices();
    // Raises deviceUnplug and removal for each device, then deviceChange.
    void announceGone(std::vector<std::unique_ptr<HidDevice>> gone);
    void serveHandOvers();
    void destroyUnpluggedCheckedIn();

    std::vector<std::unique_ptr<HidBackend>> m_backends;
    ThreadWakeup m_wakeup; // before the devices: their readers wake through it
    std::vector<std::unique_ptr<HidDevice>> m_devices;   // the list the indices refer to
    std::vector<std::unique_ptr<HidDevice>> m_unplugged; // gone, still checked out
    struct LostDevice
    {
        const HidBackend* backend;
        HidDeviceInfo info;
    };
    std::vector<LostDevice> m_lost; // retired after a failure, still listed by their backend
    int m_notifying = 0; // depth of unplug/removal delivery: no device is destroyed during it
};

} // namespace linkpanel
