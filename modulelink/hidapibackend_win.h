#pragma once

#include "hidbackend.h"
#include "hidinterface_win.h"
#include "listingorder.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace linkpanel {

class HidDeviceNotifier;

// The system's HID devices on Windows: listed and opened through hidapi, with report lengths
// from the HID class driver's capabilities and plug and unplug notices from the system's
// device-change messages (hidapi has no hot plug on Windows).
class HidapiBackend : public HidBackend
{
    Q_OBJECT

public:
    // ofInterest: the devices whose serial number and report lengths are read; the others are
    // listed with their vendor and product alone.
    explicit HidapiBackend(HidDeviceFilter ofInterest, QObject* parent = nullptr);
    ~HidapiBackend() override;

    const char* source() const override { return "hid"; }
    bool devicesShared() const override { return true; }
    std::vector<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const std::string& path, int& error) override;

private:
    void interfaceChanged(bool removed, const std::wstring& path);
    void announceChange();

    HidDeviceFilter m_ofInterest;
    std::unique_ptr<HidDeviceNotifier> m_notifier;
    // Removal notices per device path (lower case): a device that comes back at the same
    // path is told from the one that went by this count.
    std::map<std::string, unsigned> m_removals;
    ListingOrder m_order;
    bool m_changeQueued = false;
};

} // namespace linkpanel
