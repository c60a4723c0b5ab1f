#include "hidreader.h"

#include "hidbackend.h"

namespace linkpanel {

namespace {
// How long one read may block: the longest a stop waits for the thread to notice it.
constexpr int kReadTimeoutMs = 50;
// The kernel's limit for one report, used when the descriptor did not tell the length.
constexpr int kLargestReport = 16384;
} // namespace

HidReader::HidReader(HidConnection& connection, int reportLength, ReportHandler handler,
                     Wakeup wakeup)
    : m_connection(connection), m_handler(std::move(handler)), m_wakeup(std::move(wakeup)),
      m_thread(&HidReader::run, this, reportLength > 0 ? reportLength : kLargestReport)
{
}

HidReader::~HidReader()
{
    stop();
}

void HidReader::run(int reportLength)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(reportLength));
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopRequested)
                break;
        }
        const int count = m_connection.read(buffer.data(), buffer.size(), kReadTimeoutMs);
        if (count < 0) {
            {
                std::lock_guard lock(m_mutex);
                m_failed = true;
                m_finished = true;
            }
            m_changed.notify_all();
            m_wakeup();
            return;
        }
        if (count == 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_pending.emplace(buffer.begin(), buffer.begin() + count);
        }
        m_changed.notify_all();
        m_wakeup();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending; });
    }
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

bool HidReader::failed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

bool HidReader::serveHandOver()
{
    std::unique_lock lock(m_mutex);
    // A handler that opens a nested event loop must not see its own report twice.
    if (!m_pending || m_serving)
        return false;
    const std::vector<std::uint8_t> report = *m_pending;
    m_serving = true;
    lock.unlock();
    m_handler(report);
    lock.lock();
    m_serving = false;
    m_pending.reset();
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void HidReader::stop()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_mutex);
    m_stopRequested = true;
    while (!m_finished) {
        if (m_pending && !m_serving) {
            lock.unlock();
            serveHandOver();
            lock.lock();
            continue;
        }
        m_changed.wait(lock);
    }
    lock.unlock();
    m_thread.join();
}

} // namespace linkpanel
