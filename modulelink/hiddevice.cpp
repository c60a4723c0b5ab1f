#include "hiddevice.h"

#include "deviceerror.h"
#include "hidreader.h"

namespace linkpanel {

HidDevice::HidDevice(HidBackend& backend, HidDeviceInfo info, std::function<void()> wakeup)
    : m_backend(backend), m_info(std::move(info)), m_wakeup(std::move(wakeup))
{
}

HidDevice::~HidDevice()
{
    close();
}

bool HidDevice::write(const std::uint8_t* report, std::size_t size)
{
    if (m_info.outputReportLength <= 0) {
        // Without a readable report descriptor the report length is unknown: refuse rather
        // than guess a length the device might reject or misread.
        m_lastError = unknownReportLengthError();
        return false;
    }
    if (!ensureOpen()) {
        m_lastError = m_openError;
        return false;
    }
    m_lastError = m_connection->write(report, size);
    if (writeMeansDeviceGone(m_lastError))
        markLost();
    return m_lastError == 0;
}

void HidDevice::setOnData(DataHandler handler)
{
    if (m_reader) {
        m_reader->stop();
        m_reader.reset();
    }
    m_onData = std::move(handler);
    if (!m_onData || !ensureOpen())
        return;
    m_reader = std::make_unique<HidReader>(
        *m_connection, m_info.inputReportLength,
        [this](const std::vector<std::uint8_t>& report) {
            const std::uint8_t* data = report.data() + 1;
            const auto size = static_cast<std::uint16_t>(report.size() - 1);
            m_onData(*this, report.front(), data, size);
        },
        m_wakeup);
}

void HidDevice::checkIn()
{
    close();
    m_onData = nullptr;
    m_checkedOut = false;
}

bool HidDevice::ensureOpen()
{
    if (!m_openTried) {
        m_openTried = true;
        m_connection = m_backend.open(m_info.path, m_openError);
    }
    return m_connection != nullptr;
}

void HidDevice::close()
{
    if (m_reader) {
        m_reader->stop();
        m_reader.reset();
    }
    m_connection.reset();
    m_openTried = false;
    m_openError = 0;
}

void HidDevice::serveHandOver()
{
    if (!m_reader)
        return;
    m_reader->serveHandOver();
    if (m_reader && m_reader->failed())
        markLost();
}

void HidDevice::markLost()
{
    if (m_lost)
        return;
    m_lost = true;
    // The controller takes the device out of its list on its next turn, never from inside
    // the write or hand-over that noticed the loss.
    m_wakeup();
}

} // namespace linkpanel
