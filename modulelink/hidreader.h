#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace linkpanel {

class HidConnection;

// The reader thread of one open device. It reads one input report at a time and hands it
// over to the GUI thread, then waits until the GUI thread has handled it before reading on.
class HidReader
{
public:
    using ReportHandler = std::function<void(const std::vector<std::uint8_t>& report)>;
    // Called from the reader thread when a report waits for serveHandOver() and when a read
    // failed.
    using Wakeup = std::function<void()>;

    HidReader(HidConnection& connection, int reportLength, ReportHandler handler, Wakeup wakeup);
    ~HidReader();

    HidReader(const HidReader&) = delete;
    HidReader& operator=(const HidReader&) = delete;

    // GUI thread: passes a waiting report to the handler. Returns true when one was handled.
    bool serveHandOver();

    // True once a read failed: the thread has ended and the device is lost.
    bool failed();

    // GUI thread: ends the thread and waits for it, still handling every report it has read
    // in the meantime, so the reader can never be left waiting for the GUI thread. Not to be
    // called from inside the handler.
    void stop();

private:
    void run(int reportLength);

    HidConnection& m_connection;
    ReportHandler m_handler;
    Wakeup m_wakeup;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::vector<std::uint8_t>> m_pending; // read, not yet handled
    bool m_serving = false;                             // the handler runs for m_pending
    bool m_stopRequested = false;
    bool m_finished = false;
    bool m_failed = false;

    std::thread m_thread; // last: starts once everything above exists
};

} // namespace linkpanel
