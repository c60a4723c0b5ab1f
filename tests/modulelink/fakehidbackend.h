#pragma once

#include "hidbackend.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace linkpanel {

// Scriptable HID devices for tests: plug and unplug them, queue input reports, read back
// what was written. Reads block like a real device's, so reader threads run for real.
class FakeHidBackend : public HidBackend
{
    Q_OBJECT

public:
    // Adds a device (and announces the change unless quiet).
    void plug(const HidDeviceInfo& info, bool announce = true);
    // Removes a device: its pending and later reads fail, as after a real unplug.
    void unplug(const std::string& path, bool announce = true);
    // Makes open() of the device fail with this system error code (0: opens).
    void setOpenError(const std::string& path, int error);
    // Makes every write to the device fail with this system error code (0: writes succeed).
    void setWriteError(const std::string& path, int error);
    // The system's code for a write to a device that was unplugged.
    static int goneError();
    // Makes every read of the device fail from now on, as a device that broke while bound.
    void failReads(const std::string& path);
    // Queues one input report, report id first; any thread.
    void queueInput(const std::string& path, std::vector<std::uint8_t> report);

    std::vector<std::vector<std::uint8_t>> writes(const std::string& path) const;
    // Reports that reader threads have taken from the queue so far.
    int reportsRead(const std::string& path) const;
    // Reads begun since a reader thread last took a report. A reader reads again only once
    // the report it took has been handed over, so a count above zero says it has been.
    int readsSinceLastReport(const std::string& path) const;
    // Connections currently open on the device.
    int openConnections(const std::string& path) const;

    // Makes the devices count as ones that other processes can open too (false by default).
    void setShared(bool shared) { m_shared = shared; }

    const char* source() const override { return "fake"; }
    bool devicesShared() const override { return m_shared; }
    std::vector<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const std::string& path, int& error) override;

private:
    // One device's state, shared with its connections (which may outlive an unplug).
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable inputQueued;
        std::deque<std::vector<std::uint8_t>> input;
        std::vector<std::vector<std::uint8_t>> writes;
        int writeError = 0;
        int openError = 0;
        int reportsRead = 0;
        int readsSinceLastReport = 0;
        int openConnections = 0;
        bool gone = false;
        bool readsFail = false;
    };
    class Connection;

    State& state(const std::string& path) const;

    std::vector<HidDeviceInfo> m_present;
    std::map<std::string, std::shared_ptr<State>> m_states;
    bool m_shared = false;
};

} // namespace linkpanel
