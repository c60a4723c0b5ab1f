#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <windows.h>

namespace pageflash {

// The line settings of a port: 8N1 at the rate, no flow control of any kind, DTR and RTS held
// low (raising either resets many boards), every byte value passed as it is.
void setLineSettings(DCB& dcb, DWORD baudrate);

// A serial line on a Windows COM port (\\.\COMn) with overlapped I/O: a worker thread reads
// what comes and writes what is queued, so that no call waits for the line. Its calls come
// from one thread.
//
// The callbacks run on the worker thread, one at a time, never inside a call of the line; they
// must not call close(). After close() returns none runs any more.
class Win32SerialLine
{
public:
    struct Callbacks
    {
        // Bytes in the order they came, as soon as at least one has come.
        std::function<void(std::string_view bytes)> received;
        // Everything sent has been written and the driver's output queue has run empty.
        std::function<void()> allSent;
        // A read or write failed (the device has gone). Raised once; the line then does nothing
        // more until it is closed.
        std::function<void()> lost;
    };

    explicit Win32SerialLine(Callbacks callbacks);
    ~Win32SerialLine();
    Win32SerialLine(const Win32SerialLine&) = delete;
    Win32SerialLine& operator=(const Win32SerialLine&) = delete;

    // Opens the device exclusively at the rate and starts the worker. Returns true on success,
    // false on any failure (the line then stays closed). True at once when already open.
    bool open(const std::wstring& deviceName, int baudrate);
    // The system's error code of the last open that failed to open the device; 0 otherwise.
    DWORD openError() const { return m_openError; }
    // Stops the worker, waits for it and closes the device; does nothing when closed.
    void close();
    // True from a successful open until close(), lost or not.
    bool isOpen() const;
    // Changes the rate of the open line at once. Returns false when closed or refused.
    bool setBaudrate(int baudrate);
    // Queues the bytes behind those of earlier calls and returns at once. Returns false when
    // the line is closed or lost.
    bool send(std::string_view bytes);
    // True when every byte sent has left the driver's output queue (or nothing was sent).
    bool allSent() const;

private:
    void run();
    // One pass of the worker: starts what can start, waits, handles what finished. Returns
    // false once the line is stopping or lost.
    bool serve();
    bool startRead();
    bool finishRead();
    bool startWrite();
    bool finishWrite();
    bool checkDrained(bool& drained);
    void cancelPending();

    Callbacks m_callbacks;
    HANDLE m_device = INVALID_HANDLE_VALUE;
    DWORD m_openError = ERROR_SUCCESS;
    DCB m_settings{};
    std::thread m_worker;

    // Only the worker touches these while it runs.
    HANDLE m_wake = nullptr; // auto-reset: new bytes queued, or stop
    OVERLAPPED m_read{};
    OVERLAPPED m_write{};
    bool m_reading = false;
    bool m_writing = false;
    bool m_draining = false;
    std::string m_readBuffer;
    std::string m_inFlight;

    mutable std::mutex m_mutex; // guards what follows
    std::string m_queue;
    bool m_stopping = false;
    bool m_lost = false;
    bool m_allSent = true;
};

} // namespace pageflash
