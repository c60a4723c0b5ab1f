#pragma once

#include "hidcontroller.h"
#include "masterid.h"
#include "masterlock.h"

#include <QDateTime>
#include <cstdint>
#include <string_view>
#include <vector>

namespace linkpanel {

constexpr std::uint16_t kModuleVendorId = 0x10C4;
constexpr std::uint16_t kModuleProductId = 0x83B4;
// The console's edit takes at most this many characters of a command.
constexpr int kConsoleCommandLength = 55;

// The binding to the master module among the controller's devices: the check-out of the
// devices with the module's ids, command reports to the active one (the one bound last), and
// their check-in. Every module stays checked out until release(), so that none is left with a
// data handler into an owner that is gone; one that other processes can open is locked as long
// (MasterLock), and one that cannot be locked is never bound unlocked. Shared by the window and
// the command-line tool.
class ModuleBinding
{
public:
    enum class BindResult {
        Bound,
        NotModule,  // no device there, or not one with the module's ids
        InUse,      // a module that another program (or binding) holds locked
        LockFailed, // a module that could not be locked at all: lockError() says why
    };

    explicit ModuleBinding(HidController& controller) : m_controller(controller) {}
    // Hands the modules back: their readers must not deliver to an owner that is gone.
    ~ModuleBinding() { release(); }

    ModuleBinding(const ModuleBinding&) = delete;
    ModuleBinding& operator=(const ModuleBinding&) = delete;

    // One step of an enumeration: checks out the device at index and keeps it as the active
    // module when it is one that nobody else uses, its input reports going to onData; any
    // other device is checked in again.
    BindResult bindAt(int index, HidDevice::DataHandler onData);
    // bindAt, and when that bound a module, its clock and date set to the local time now, as
    // a binding does: each written as a command report, the result of the write ignored.
    BindResult bindSettingClock(int index, HidDevice::DataHandler onData, const QDateTime& now);

    // Whether the device carries the master module's vendor and product ids.
    static bool isModule(const HidDevice& device)
    {
        return device.vendorId() == kModuleVendorId && device.productId() == kModuleProductId;
    }
    // What identifies the module on the machine, for masterIds(): off USB (a simulator, uhid)
    // its device path stands for the port.
    static MasterIdentity identity(const HidDevice& device)
    {
        const HidDeviceInfo& info = device.info();
        return {info.serialNumber, info.portPath.empty() ? device.path() : info.portPath};
    }

    bool isBound() const { return !m_modules.empty(); }
    HidDevice* device() const { return m_modules.empty() ? nullptr : m_modules.back().device; }

    // Writes the command report for text to the bound module, the text cut to what its report
    // carries. False when nothing is bound or the write failed (lastError() says why).
    bool write(std::string_view text);
    // The rule of the sequencer's requests: false as well for a text of 57 or more characters.
    bool send(std::string_view text);
    // The system's error code of the last failed write (deviceerror.h).
    int lastError() const { return isBound() ? device()->lastError() : 0; }
    // The system's error code of why the last LockFailed binding could not lock its module.
    int lockError() const { return m_lockError; }

    // Checks every module in again; nothing is bound afterwards.
    void release();

    // The module's clock and date commands for the local time now.
    static std::string BuildClockCommand(const QDateTime& now);
    static std::string BuildDateCommand(const QDateTime& now);

private:
    struct BoundModule
    {
        HidDevice* device;
        std::optional<MasterLock> lock; // empty for a device only this process sees
    };

    HidController& m_controller;
    std::vector<BoundModule> m_modules; // the active one last
    int m_lockError = 0;
};

} // namespace linkpanel
