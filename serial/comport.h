#pragma once

#include "discovery.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace pageflash {

class SerialDevice;

// The serial port component: opens the port under its number at 8N1 with no flow control and
// DTR and RTS off, and raises its events on the GUI thread through the event queue, never
// from inside a call of the program.
class ComPort : public QObject, public DiscoveryPort
{
    Q_OBJECT
    Q_PROPERTY(int Port READ port WRITE setPort)
    Q_PROPERTY(int Baudrate READ baudrate WRITE setBaudrate)
    Q_PROPERTY(int TxBuffer READ txBuffer CONSTANT)

public:
    // The size of the receive and transmit queues. The program only reports it: the system's
    // serial driver keeps queues of its own size, and received bytes are all kept until read.
    static constexpr int kBufferSize = 8192;

    // The device path of a port number; empty when the number stands for no device.
    using Resolver = std::function<QString(int port)>;

    explicit ComPort(Resolver resolve, QObject* parent = nullptr);
    ~ComPort() override;

    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    int txBuffer() const { return kBufferSize; }

    int baudrate() const override { return m_baudrate; }
    void setBaudrate(int baudrate) override;
    bool isOpen() const override;
    bool open() override;
    void close() override;
    bool send(std::string_view bytes) override;

    // Every byte received and not yet read; empty while closed.
    QByteArray readAll();
    // The number of received bytes waiting to be read; 0 while closed.
    qint64 receiveCount() const;
    // True when the last open failed because another program holds the port.
    bool busy() const { return m_busy; }

signals:
    // At least one received byte waits; raised again as long as unread bytes remain.
    void OnDataAvailable();
    // Everything queued has been written out and the transmitter is empty.
    void OnDataSent();
    // The open port failed (adapter pulled, other side of a pseudo-terminal gone) and has been
    // closed.
    void portLost();

private:
    void onReadyRead();
    void deliverDataAvailable();
    void onSent();
    void deliverDataSent();
    void onLost();

    Resolver m_resolve;
    std::unique_ptr<SerialDevice> m_device;
    int m_port = 0;
    int m_baudrate = 9600;
    bool m_dataAvailablePosted = false;
    bool m_busy = false;
};

} // namespace pageflash
