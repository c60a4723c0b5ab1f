/*
 * Turns the reports of the line's worker thread into signals and a receive buffer on the device's
 * own thread. Received bytes go through handOver() into m_received, where readAll() takes them;
 * writes go straight to the line's queue.
 */
#include "win32serialdevice.h"

namespace pageflash {

std::unique_ptr<SerialDevice> makeSerialDevice()
{
    return std::make_unique<Win32SerialDevice>();
}

Win32SerialDevice::Win32SerialDevice()
    : m_line({
          [this](std::string_view bytes) {
              // Copied because the view points into the line's read buffer, which the next read
              // overwrites.
              handOver([this, block = QByteArray(bytes.data(), qsizetype(bytes.size()))] {
                  m_received += block;
                  emit received();
              });
          },
          [this] { handOver([this] { emit sent(); }); },
          [this] {
              handOver([this] {
                  // close() joins the worker, so it cannot run in the callback itself; it also
                  // discards unread bytes before lost() goes out.
                  close();
                  emit lost();
              });
          },
      })
{
}

Win32SerialDevice::~Win32SerialDevice()
{
    // Before the object is gone: the worker hands reports to it until it has stopped.
    m_line.close();
}

template <typename Function> void Win32SerialDevice::handOver(Function function)
{
    QMetaObject::invokeMethod(
        this,
        [this, opening = m_opening, function = std::move(function)] {
            // A report queued while m_opening was 0 is dropped after a close and reopen, when it
            // is 1.
            if (opening == m_opening && m_line.isOpen())
                function();
        },
        Qt::QueuedConnection);
}

OpenResult Win32SerialDevice::open(const QString& path, int baudrate)
{
    if (m_line.open(path.toStdWString(), baudrate))
        return OpenResult::Opened;
    // Windows gives a port to one program at a time and refuses it to every other so.
    return m_line.openError() == ERROR_ACCESS_DENIED ? OpenResult::Busy : OpenResult::Failed;
}

void Win32SerialDevice::close()
{
    if (!m_line.isOpen())
        return;
    m_line.close();
    m_received.clear();
    // Raised only after the worker has been joined, so its reads of the count cannot race with
    // this.
    ++m_opening;
}

bool Win32SerialDevice::isOpen() const
{
    return m_line.isOpen();
}

void Win32SerialDevice::setBaudrate(int baudrate)
{
    m_line.setBaudrate(baudrate);
}

void Win32SerialDevice::write(const QByteArray& bytes)
{
    m_line.send(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QByteArray Win32SerialDevice::readAll()
{
    return std::exchange(m_received, QByteArray());
}

qint64 Win32SerialDevice::bytesAvailable() const
{
    return m_received.size();
}

bool Win32SerialDevice::allSent() const
{
    return m_line.allSent();
}

} // namespace pageflash
