#pragma once

// Windows has a backend of its own under the same name, so that the programs need no test of
// their own.
#ifdef _WIN32
#include "hidapibackend_win.h"
#else

#include "hidbackend.h"
#include "listingorder.h"

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace linkpanel {

// The system's hidraw devices: listed and opened through hidapi, with report lengths from
// the report descriptor and hot-plug notices from a udev monitor.
class HidapiBackend : public HidBackend
{
    Q_OBJECT

public:
    // Where plug and unplug notices come from: udevd's, sent once it has set up the device
    // node and its permissions, or the kernel's own, for systems that run no udevd.
    enum class EventSource { Udev, Kernel };

    // Udev where a udev daemon runs, otherwise Kernel: decided once, at start.
    static EventSource systemEventSource();

    explicit HidapiBackend(EventSource source = systemEventSource(), QObject* parent = nullptr);
    ~HidapiBackend() override;

    const char* source() const override { return "hidraw"; }
    bool devicesShared() const override { return true; }
    std::vector<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const std::string& path, int& error) override;

private:
    struct UdevDeleter
    {
        void operator()(udev* context) const;
        void operator()(udev_monitor* monitor) const;
    };

    void drainMonitor();

    std::unique_ptr<udev, UdevDeleter> m_udev;
    std::unique_ptr<udev_monitor, UdevDeleter> m_monitor;
    std::unique_ptr<QSocketNotifier> m_notifier; // after m_monitor: goes before its socket
    ListingOrder m_order;
};

} // namespace linkpanel

#endif
