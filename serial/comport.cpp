#include "comport.h"

#include "serialdevice.h"

namespace pageflash {

ComPort::ComPort(Resolver resolve, QObject* parent)
    : QObject(parent), m_resolve(std::move(resolve)), m_device(makeSerialDevice())
{
    connect(m_device.get(), &SerialDevice::received, this, &ComPort::onReadyRead);
    connect(m_device.get(), &SerialDevice::sent, this, &ComPort::onSent);
    connect(m_device.get(), &SerialDevice::lost, this, &ComPort::onLost);
}

ComPort::~ComPort()
{
    close();
}

void ComPort::setBaudrate(int baudrate)
{
    m_baudrate = baudrate;
    if (m_device->isOpen())
        m_device->setBaudrate(baudrate);
}

bool ComPort::isOpen() const
{
    return m_device->isOpen();
}

bool ComPort::open()
{
    m_busy = false;
    if (m_device->isOpen())
        return true;
    const QString path = m_resolve ? m_resolve(m_port) : QString();
    if (path.isEmpty())
        return false;
    const OpenResult result = m_device->open(path, m_baudrate);
    m_busy = result == OpenResult::Busy;
    return result == OpenResult::Opened;
}

void ComPort::close()
{
    m_device->close();
}

bool ComPort::send(std::string_view bytes)
{
    if (!m_device->isOpen())
        return false;
    m_device->write(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return true;
}

QByteArray ComPort::readAll()
{
    return m_device->isOpen() ? m_device->readAll() : QByteArray();
}

qint64 ComPort::receiveCount() const
{
    return m_device->isOpen() ? m_device->bytesAvailable() : 0;
}

void ComPort::onReadyRead()
{
    // One pending delivery covers any number of received blocks, so a burst does not fill the
    // queue.
    if (m_dataAvailablePosted)
        return;
    m_dataAvailablePosted = true;
    QMetaObject::invokeMethod(this, &ComPort::deliverDataAvailable, Qt::QueuedConnection);
}

void ComPort::deliverDataAvailable()
{
    // Cleared before the emit so that bytes arriving inside a handler can post the next delivery;
    // the flag then keeps the check below from posting a second one.
    m_dataAvailablePosted = false;
    if (receiveCount() == 0)
        return;
    emit OnDataAvailable();
    if (receiveCount() > 0)
        onReadyRead();
}

void ComPort::onSent()
{
    QMetaObject::invokeMethod(this, &ComPort::deliverDataSent, Qt::QueuedConnection);
}

void ComPort::deliverDataSent()
{
    // Bytes sent since the check are reported when they in turn have left.
    if (m_device->isOpen() && m_device->allSent())
        emit OnDataSent();
}

void ComPort::onLost()
{
    // The device is closed at once, so calls made before portLost arrives already see a closed
    // port.
    close();
    QMetaObject::invokeMethod(this, &ComPort::portLost, Qt::QueuedConnection);
}

} // namespace pageflash
