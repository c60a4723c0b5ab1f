/*
 * Plays HID devices in memory, so that code using a backend runs with real blocking reads but no
 * hardware. Each plugged path has a State that the backend and its connections share: tests change
 * it through the backend, while reader threads wait on it in Connection::read(). The state's mutex
 * guards its fields, and its condition variable wakes waiting readers when input, an unplug or a
 * read failure arrives. A path must have been plugged before any call that names it.
 */
#include "fakehidbackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace linkpanel {

int FakeHidBackend::goneError()
{
#ifdef _WIN32
    return ERROR_DEVICE_NOT_CONNECTED;
#else
    return ENODEV;
#endif
}

class FakeHidBackend::Connection : public HidConnection
{
public:
    // The constructor and destructor keep openConnections equal to the number of living
    // connections.
    explicit Connection(std::shared_ptr<State> state) : m_state(std::move(state))
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->openConnections;
    }
    ~Connection() override
    {
        std::lock_guard lock(m_state->mutex);
        --m_state->openConnections;
    }

    int write(const std::uint8_t* report, std::size_t size) override
    {
        std::lock_guard lock(m_state->mutex);
        // An unplugged device reports its loss even if another write error was set. Refused writes
        // return before the log, so writes() holds only successful ones.
        if (m_state->gone)
            return goneError();
        if (m_state->writeError != 0)
            return m_state->writeError;
        m_state->writes.emplace_back(report, report + size);
        return 0;
    }

    int read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override
    {
        std::unique_lock lock(m_state->mutex);
        // Counted before the wait, so that a read still blocked is seen by readsSinceLastReport().
        ++m_state->readsSinceLastReport;
        // The wait releases the mutex, so a test can queue input or inspect the state meanwhile.
        // The predicate also catches changes made before the wait began.
        m_state->inputQueued.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            return m_state->gone || m_state->readsFail || !m_state->input.empty();
        });
        // Checked before the queue: reports still queued at an unplug or read failure are not
        // delivered. A timeout gives 0, not an error.
        if (m_state->gone || m_state->readsFail)
            return -1;
        if (m_state->input.empty())
            return 0;
        const std::vector<std::uint8_t> report = std::move(m_state->input.front());
        m_state->input.pop_front();
        ++m_state->reportsRead;
        m_state->readsSinceLastReport = 0;
        // A report longer than the buffer is cut, and its rest is lost because the report has
        // already left the queue.
        const std::size_t count = std::min(size, report.size());
        std::memcpy(buffer, report.data(), count);
        return static_cast<int>(count);
    }

private:
    std::shared_ptr<State> m_state;
};

void FakeHidBackend::plug(const HidDeviceInfo& info, bool announce)
{
    m_present.push_back(info);
    // A new state rather than a reset one: connections from before keep the old state and go on
    // failing after the device is plugged in again.
    m_states[info.path] = std::make_shared<State>();
    if (announce)
        emit devicesChanged();
}

void FakeHidBackend::unplug(const std::string& path, bool announce)
{
    std::erase_if(m_present, [&](const HidDeviceInfo& info) { return info.path == path; });
    // The state stays in the map, so the writes can still be read after the unplug.
    State& s = state(path);
    {
        std::lock_guard lock(s.mutex);
        s.gone = true;
    }
    // Wakes a blocked reader at once instead of at its timeout.
    s.inputQueued.notify_all();
    if (announce)
        emit devicesChanged();
}

void FakeHidBackend::setOpenError(const std::string& path, int error)
{
    State& s = state(path);
    std::lock_guard lock(s.mutex);
    s.openError = error;
}

void FakeHidBackend::setWriteError(const std::string& path, int error)
{
    State& s = state(path);
    std::lock_guard lock(s.mutex);
    s.writeError = error;
}

void FakeHidBackend::failReads(const std::string& path)
{
    State& s = state(path);
    {
        std::lock_guard lock(s.mutex);
        s.readsFail = true;
    }
    s.inputQueued.notify_all();
}

void FakeHidBackend::queueInput(const std::string& path, std::vector<std::uint8_t> report)
{
    State& s = state(path);
    {
        std::lock_guard lock(s.mutex);
        s.input.push_back(std::move(report));
    }
    s.inputQueued.notify_all();
}

std::vector<std::vector<std::uint8_t>> FakeHidBackend::writes(const std::string& path) const
{
    State& s = state(path);
    std::lock_guard lock(s.mutex);
    return s.writes;
}

int FakeHidBackend::reportsRead(const std::string& path) const
{
    State& s = state(path);
    std::lock_guard lock(s.mutex);
    return s.reportsRead;
}

int FakeHidBackend::readsSinceLastReport(const std::string& path) const
{
    State& s = state(path);
    std::lock_guard lock(s.mutex);
    return s.readsSinceLastReport;
}

int FakeHidBackend::openConnections(const std::string& path) const
{
    State& s = state(path);
    std::lock_guard lock(s.mutex);
    return s.openConnections;
}

std::vector<HidDeviceInfo> FakeHidBackend::devices()
{
    return m_present;
}

std::unique_ptr<HidConnection> FakeHidBackend::open(const std::string& path, int& error)
{
    // at() throws std::out_of_range for a path that was never plugged. An unplugged one still
    // opens, and its reads and writes then fail.
    const std::shared_ptr<State>& s = m_states.at(path);
    {
        std::lock_guard lock(s->mutex);
        error = s->openError;
    }
    if (error != 0)
        return nullptr;
    return std::make_unique<Connection>(s);
}

// The reference can dangle once the same path is plugged again, so callers use it only within one
// call.
FakeHidBackend::State& FakeHidBackend::state(const std::string& path) const
{
    return *m_states.at(path);
}

} // namespace linkpanel
