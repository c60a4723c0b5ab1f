#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace linkpanel {

// One HID device as a backend lists it. The path is unique within the backend at any one
// time, but a device plugged in later may get the node of one that went.
struct HidDeviceInfo
{
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // Report lengths in bytes including the report-id byte; 0 when the report descriptor
    // could not be read or parsed, which makes every write fail.
    int inputReportLength = 0;
    int outputReportLength = 0;
    // Tells this device from an earlier one at the same path (for hidraw the sysfs path, which
    // names the HID device's instance); empty when the path alone does.
    std::string identity;
    // The USB serial number; empty when the device has none.
    std::string serialNumber;
    // The physical USB port path, e.g. 1-1.4; empty when the device is not on USB.
    std::string portPath;

    bool sameDevice(const HidDeviceInfo& other) const
    {
        return path == other.path && identity == other.identity;
    }
};

// An open device. write() runs on the GUI thread, read() on the device's reader thread; a
// backend must allow both at once.
class HidConnection
{
public:
    virtual ~HidConnection() = default;

    // Writes one output report (report id first). Returns 0 when the whole report went out,
    // otherwise the system's error code that says why not (deviceerror.h: errno on Linux,
    // GetLastError() on Windows; writeMeansDeviceGone() tells a device that is gone). An
    // interrupted write is retried inside, never reported.
    virtual int write(const std::uint8_t* report, std::size_t size) = 0;

    // Reads one input report into buffer, report id first (0 for a device without numbered
    // reports). Returns the number of bytes stored, 0 when nothing came within timeoutMs (an
    // interrupted or would-block read counts as that), -1 when the device failed or went
    // away: the caller then stops reading and the device counts as lost.
    virtual int read(std::uint8_t* buffer, std::size_t size, int timeoutMs) = 0;
};

// A source of HID devices: the system's HID devices, or a simulated module.
class HidBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Where the devices come from, as the command-line tool lists it ("hidraw", "simulator").
    virtual const char* source() const = 0;

    // Whether other processes can open these devices too: then a program locks a module while
    // it has it checked out, so that no two write to one module and cross its answers.
    virtual bool devicesShared() const { return false; }

    // The devices present now, in a stable order (new devices last).
    virtual std::vector<HidDeviceInfo> devices() = 0;

    // Opens a listed device for reading and writing. Returns null and sets error to the
    // system's error code (deviceerror.h) when that is not possible.
    virtual std::unique_ptr<HidConnection> open(const std::string& path, int& error) = 0;

signals:
    // The device list may have changed; emitted on the thread the backend lives in.
    void devicesChanged();
};

} // namespace linkpanel
