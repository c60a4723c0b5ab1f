#pragma once

#include "serialdevice.h"

#include <QSerialPort>
#include <QTimer>

namespace pageflash {

// The serial device on QSerialPort.
class QSerialDevice : public SerialDevice
{
    Q_OBJECT

public:
    QSerialDevice();

    OpenResult open(const QString& path, int baudrate) override;
    void close() override;
    bool isOpen() const override;
    void setBaudrate(int baudrate) override;
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    bool allSent() const override;

private:
    void checkSent();
    void checkHungUp();
    void portGone();
    void onError(QSerialPort::SerialPortError error);
    bool transmitterEmpty() const;

    QSerialPort m_serial;
    QTimer m_drainTimer;
    QTimer m_hangUpTimer; // the port's hang-up, which not every Qt reports as an error
};

} // namespace pageflash
