#include "win32serialline.h"

#include <algorithm>

namespace pageflash {

namespace {

// The most one read or one write moves.
constexpr DWORD kChunk = 4096;
// How often to look whether the driver's output queue has run empty once all was written.
constexpr DWORD kDrainPollMs = 2;

} // namespace

void setLineSettings(DCB& dcb, DWORD baudrate)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baudrate;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    // Unused with fOutX and fInX off, but some virtual-COM drivers report both as 0, and
    // SetCommState refuses equal characters.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE; // 0x00 is data here
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    // Otherwise a framing error would stop all I/O until someone clears it.
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
}

Win32SerialLine::Win32SerialLine(Callbacks callbacks) : m_callbacks(std::move(callbacks)) {}

Win32SerialLine::~Win32SerialLine()
{
    close();
}

bool Win32SerialLine::open(const std::wstring& deviceName, int baudrate)
{
    if (isOpen())
        return true;
    const HANDLE device = ::CreateFileW(deviceName.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    m_openError = device == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (device == INVALID_HANDLE_VALUE)
        return false;

    DCB settings{};
    settings.DCBlength = sizeof settings;
    // No time-outs: a read ends when its buffer is full, and the worker asks for one byte when
    // none waits and for exactly what waits otherwise, so reads end as bytes come. (Wine keeps
    // neither the read time-outs that end a read at its first byte nor WaitCommEvent on a
    // device without modem lines; this works on both.)
    COMMTIMEOUTS noTimeouts{};
    const bool configured = ::GetCommState(device, &settings) &&
                            (setLineSettings(settings, static_cast<DWORD>(baudrate)),
                             ::SetCommState(device, &settings)) &&
                            ::SetCommTimeouts(device, &noTimeouts);
    m_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_read = OVERLAPPED{};
    m_write = OVERLAPPED{};
    m_read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!configured || !m_wake || !m_read.hEvent || !m_write.hEvent) {
        for (const HANDLE event : {m_wake, m_read.hEvent, m_write.hEvent})
            if (event)
                ::CloseHandle(event);
        m_wake = m_read.hEvent = m_write.hEvent = nullptr;
        ::CloseHandle(device);
        return false;
    }

    m_device = device;
    m_settings = settings;
    m_reading = m_writing = m_draining = false;
    m_readBuffer.assign(kChunk, '\0');
    m_inFlight.clear();
    {
        const std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_stopping = false;
        m_lost = false;
        m_allSent = true;
    }
    m_worker = std::thread(&Win32SerialLine::run, this);
    return true;
}

void Win32SerialLine::close()
{
    if (!isOpen())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    ::SetEvent(m_wake);
    m_worker.join();
    for (const HANDLE handle : {m_device, m_wake, m_read.hEvent, m_write.hEvent})
        ::CloseHandle(handle);
    m_device = INVALID_HANDLE_VALUE;
    m_wake = m_read.hEvent = m_write.hEvent = nullptr;
}

bool Win32SerialLine::isOpen() const
{
    return m_device != INVALID_HANDLE_VALUE;
}

bool Win32SerialLine::setBaudrate(int baudrate)
{
    if (!isOpen())
        return false;
    // From the settings made at open, not from GetCommState: a driver that cannot read the
    // modem lines reports DTR on, and setting that back would raise it.
    DCB settings = m_settings;
    settings.BaudRate = static_cast<DWORD>(baudrate);
    if (!::SetCommState(m_device, &settings))
        return false;
    m_settings = settings;
    return true;
}

bool Win32SerialLine::send(std::string_view bytes)
{
    if (!isOpen())
        return false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_lost)
            return false;
        if (bytes.empty())
            return true;
        m_queue.append(bytes);
        m_allSent = false;
    }
    ::SetEvent(m_wake);
    return true;
}

bool Win32SerialLine::allSent() const
{
    const std::lock_guard lock(m_mutex);
    return m_allSent;
}

void Win32SerialLine::run()
{
    while (serve()) {
    }
    cancelPending();
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
    m_callbacks.lost();
    for (;;) {
        ::WaitForSingleObject(m_wake, INFINITE);
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

bool Win32SerialLine::serve()
{
    bool queued = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        queued = !m_queue.empty();
    }
    bool alive = (m_reading || startRead()) && (m_writing || !queued || startWrite());
    if (alive && m_draining && !m_writing) {
        bool drained = false;
        alive = checkDrained(drained);
        if (alive && drained)
            m_callbacks.allSent();
    }
    if (alive) {
        const HANDLE events[] = {m_wake, m_read.hEvent, m_write.hEvent};
        const DWORD timeout = m_draining && !m_writing ? kDrainPollMs : INFINITE;
        alive = ::WaitForMultipleObjects(m_writing ? 3 : 2, events, FALSE, timeout) != WAIT_FAILED;
        // Both are looked at, whichever woke the wait: a read that ends again and again while
        // bytes pour in must not keep a finished write waiting.
        if (alive && ::WaitForSingleObject(m_read.hEvent, 0) == WAIT_OBJECT_0)
            alive = finishRead();
        if (alive && m_writing && ::WaitForSingleObject(m_write.hEvent, 0) == WAIT_OBJECT_0)
            alive = finishWrite();
    }
    if (!alive) {
        const std::lock_guard lock(m_mutex);
        m_lost = !m_stopping;
    }
    return alive;
}

bool Win32SerialLine::startRead()
{
    DWORD size = 1;
    COMSTAT status{};
    DWORD errors = 0;
    if (::ClearCommError(m_device, &errors, &status) && status.cbInQue > 0)
        size = std::min(status.cbInQue, kChunk);
    ::ResetEvent(m_read.hEvent);
    if (!::ReadFile(m_device, m_readBuffer.data(), size, nullptr, &m_read) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return false;
    m_reading = true;
    return true;
}

bool Win32SerialLine::finishRead()
{
    m_reading = false;
    DWORD count = 0;
    if (!::GetOverlappedResult(m_device, &m_read, &count, FALSE))
        return false;
    if (count > 0) {
        m_callbacks.received(std::string_view(m_readBuffer.data(), count));
        return true;
    }
    // Without time-outs a read ends empty only when the device has gone away under it.
    COMSTAT status{};
    DWORD errors = 0;
    return ::ClearCommError(m_device, &errors, &status) != FALSE;
}

bool Win32SerialLine::startWrite()
{
    {
        const std::lock_guard lock(m_mutex);
        const std::size_t size = std::min<std::size_t>(m_queue.size(), kChunk);
        m_inFlight.assign(m_queue, 0, size);
        m_queue.erase(0, size);
    }
    ::ResetEvent(m_write.hEvent);
    if (!::WriteFile(m_device, m_inFlight.data(), static_cast<DWORD>(m_inFlight.size()), nullptr,
                     &m_write) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return false;
    m_writing = true;
    m_draining = true;
    return true;
}

bool Win32SerialLine::finishWrite()
{
    m_writing = false;
    DWORD count = 0;
    // Without time-outs a write ends only when all of it was taken, or fails.
    return ::GetOverlappedResult(m_device, &m_write, &count, FALSE) && count == m_inFlight.size();
}

bool Win32SerialLine::checkDrained(bool& drained)
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(m_device, &errors, &status))
        return false;
    drained = false;
    if (status.cbOutQue == 0) {
        const std::lock_guard lock(m_mutex);
        // Bytes queued meanwhile are reported when they in turn have left.
        drained = m_queue.empty();
        m_allSent = drained;
    }
    m_draining = !drained;
    return true;
}

void Win32SerialLine::cancelPending()
{
    DWORD count = 0;
    for (auto [pending, overlapped] : {std::pair{&m_reading, &m_read}, {&m_writing, &m_write}}) {
        if (!*pending)
            continue;
        ::CancelIoEx(m_device, overlapped);
        ::GetOverlappedResult(m_device, overlapped, &count, TRUE);
        *pending = false;
    }
}

} // namespace pageflash
