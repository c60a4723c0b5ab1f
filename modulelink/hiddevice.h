#pragma once

#include "hidbackend.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace linkpanel {

class HidReader;

// One HID device of the controller's list: its attributes and capabilities, and, while it is
// checked out, the open connection with its writes and its reader thread.
class HidDevice
{
public:
    // Data event: one input report, the bytes after the report id. Runs on the GUI thread.
    using DataHandler = std::function<void(HidDevice& device, std::uint8_t reportId,
                                           const std::uint8_t* data, std::uint16_t size)>;

    HidDevice(HidBackend& backend, HidDeviceInfo info, std::function<void()> wakeup);
    ~HidDevice();

    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    std::uint16_t vendorId() const { return m_info.vendorId; }
    std::uint16_t productId() const { return m_info.productId; }
    // Input and output report lengths in bytes, report id included; 0 when unknown.
    int inputReportLength() const { return m_info.inputReportLength; }
    int outputReportLength() const { return m_info.outputReportLength; }
    const std::string& path() const { return m_info.path; }
    const HidDeviceInfo& info() const { return m_info; }
    const HidBackend& backend() const { return m_backend; }
    bool isPluggedIn() const { return m_pluggedIn; }
    bool isCheckedOut() const { return m_checkedOut; }
    // True once a read failed, or a write failed because the device is gone
    // (writeMeansDeviceGone()); the controller then removes it from its list as if it had
    // been unplugged.
    bool isLost() const { return m_lost; }

    // Writes one output report synchronously. Returns true when all of it went out;
    // otherwise lastError() holds the system's error code of the failure (deviceerror.h).
    bool write(const std::uint8_t* report, std::size_t size);
    int lastError() const { return m_lastError; }

    // Assigning a handler to a device that opens starts its reader thread; an empty handler
    // stops it.
    void setOnData(DataHandler handler);

private:
    friend class HidController;

    void checkOut() { m_checkedOut = true; }
    void checkIn();
    void markUnplugged() { m_pluggedIn = false; }
    bool ensureOpen();
    void close();
    void serveHandOver();
    void markLost();

    HidBackend& m_backend;
    HidDeviceInfo m_info;
    std::function<void()> m_wakeup;
    bool m_pluggedIn = true;
    bool m_checkedOut = false;
    bool m_lost = false;
    bool m_openTried = false;
    int m_openError = 0;
    int m_lastError = 0;
    DataHandler m_onData;
    std::unique_ptr<HidConnection> m_connection;
    std::unique_ptr<HidReader> m_reader; // after m_connection: it reads from it
};

} // namespace linkpanel
