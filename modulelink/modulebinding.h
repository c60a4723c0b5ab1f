#pragma once

#include "hidcontroller.h"

#include <cstdint>
#include <string_view>

namespace linkpanel {

constexpr std::uint16_t kModuleVendorId = 0x10C4;
constexpr std::uint16_t kModuleProductId = 0x83B4;
// The console's edit takes at most this many characters of a command.
constexpr int kConsoleCommandLength = 55;

// The binding to the master module among the controller's devices: the check-out of the
// device with the module's ids, command reports to it, and its check-in. Shared by the
// window and the command-line tool.
class ModuleBinding
{
public:
    explicit ModuleBinding(HidController& controller) : m_controller(controller) {}
    // Hands a bound module back: its reader must not deliver to an owner that is gone.
    ~ModuleBinding() { release(); }

    ModuleBinding(const ModuleBinding&) = delete;
    ModuleBinding& operator=(const ModuleBinding&) = delete;

    // One step of an enumeration: checks out the device at index and keeps it when it is the
    // module, its input reports going to onData; any other device is checked in again.
    // Returns true when the module was bound by this call.
    bool bindAt(int index, HidDevice::DataHandler onData);

    bool isBound() const { return m_device != nullptr; }
    HidDevice* device() const { return m_device; }

    // Writes the command report for text to the bound module, the text cut to what its report
    // carries. False when nothing is bound or the write failed (lastError() says why).
    bool write(std::string_view text);
    // The rule of the sequencer's requests: false as well for a text of 57 or more characters.
    bool send(std::string_view text);
    // The errno value of the last failed write.
    int lastError() const { return m_device ? m_device->lastError() : 0; }

    // Checks the module in again; nothing is bound afterwards.
    void release() { m_controller.checkIn(m_device); }

private:
    HidController& m_controller;
    HidDevice* m_device = nullptr;
};

} // namespace linkpanel
