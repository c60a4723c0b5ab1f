#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace pageflash {

// How an open ended. A port that another program holds is busy: only waiting can mend that.
enum class OpenResult { Opened, Busy, Failed };

// The device under ComPort: one serial device opened at 8N1 with no flow control and DTR and
// RTS low. Its signals come on the thread it lives on, possibly from inside its calls.
class SerialDevice : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the device at the rate.
    virtual OpenResult open(const QString& path, int baudrate) = 0;
    // Closes the device and drops what it had received; does nothing when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Changes the rate of the open device at once.
    virtual void setBaudrate(int baudrate) = 0;
    // Queues the bytes behind those written before; does not wait for them to leave.
    virtual void write(const QByteArray& bytes) = 0;
    // Every byte received and not yet read.
    virtual QByteArray readAll() = 0;
    // The number of received bytes not yet read.
    virtual qint64 bytesAvailable() const = 0;
    // True when every byte written has left the device's transmitter.
    virtual bool allSent() const = 0;

signals:
    // Bytes have been received.
    void received();
    // Everything written may have left: allSent() says whether it has.
    void sent();
    // The open device failed (gone) and has been closed.
    void lost();
};

// The device of this system.
std::unique_ptr<SerialDevice> makeSerialDevice();

} // namespace pageflash
