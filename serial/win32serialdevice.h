#pragma once

#include "serialdevice.h"
#include "win32serialline.h"

namespace pageflash {

// The serial device on the Win32 serial line. The line reports from its worker thread; each
// report is handed to this object's thread through the event queue and dropped there when the
// device has been closed since.
class Win32SerialDevice : public SerialDevice
{
    Q_OBJECT

public:
    Win32SerialDevice();
    ~Win32SerialDevice() override;

    OpenResult open(const QString& path, int baudrate) override;
    void close() override;
    bool isOpen() const override;
    void setBaudrate(int baudrate) override;
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    bool allSent() const override;

private:
    // Runs the function on this object's thread unless the device is closed before.
    template <typename Function> void handOver(Function function);

    Win32SerialLine m_line;
    QByteArray m_received;
    // Counts the closes; the worker only reads it while the line is open.
    int m_opening = 0;
};

} // namespace pageflash
