#include "comport.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace pageflash {

namespace {
// How often to look whether the driver's transmit queue has run empty.
constexpr int kDrainPollMs = 2;
} // namespace

ComPort::ComPort(Resolver resolve, QObject* parent) : QObject(parent), m_resolve(std::move(resolve))
{
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(kDrainPollMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &ComPort::checkSent);
    connect(&m_serial, &QSerialPort::readyRead, this, &ComPort::onReadyRead);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &ComPort::checkSent);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &ComPort::onError);
}

ComPort::~ComPort()
{
    close();
}

void ComPort::setBaudrate(int baudrate)
{
    m_baudrate = baudrate;
    if (m_serial.isOpen())
        m_serial.setBaudRate(baudrate);
}

bool ComPort::isOpen() const
{
    return m_serial.isOpen();
}

bool ComPort::open()
{
    if (m_serial.isOpen())
        return true;
    const QString path = m_resolve ? m_resolve(m_port) : QString();
    if (path.isEmpty())
        return false;
    m_serial.setPortName(path);
    m_serial.setBaudRate(m_baudrate);
    m_serial.setDataBits(QSerialPort::Data8);
    m_serial.setParity(QSerialPort::NoParity);
    m_serial.setStopBits(QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_serial.open(QIODevice::ReadWrite)) {
        m_serial.clearError();
        return false;
    }
    // Linux raises DTR and RTS in the open itself, so right after it is the earliest they can
    // be lowered. A pseudo-terminal has no modem lines and refuses these, which does no harm.
    m_serial.setDataTerminalReady(false);
    m_serial.setRequestToSend(false);
    m_serial.clearError();
    return true;
}

void ComPort::close()
{
    m_drainTimer.stop();
    if (m_serial.isOpen())
        m_serial.close();
    m_serial.clearError();
}

bool ComPort::send(std::string_view bytes)
{
    if (!m_serial.isOpen())
        return false;
    m_serial.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return true;
}

QByteArray ComPort::readAll()
{
    return m_serial.isOpen() ? m_serial.readAll() : QByteArray();
}

qint64 ComPort::receiveCount() const
{
    return m_serial.isOpen() ? m_serial.bytesAvailable() : 0;
}

void ComPort::onReadyRead()
{
    if (m_dataAvailablePosted)
        return;
    m_dataAvailablePosted = true;
    QMetaObject::invokeMethod(this, &ComPort::deliverDataAvailable, Qt::QueuedConnection);
}

void ComPort::deliverDataAvailable()
{
    m_dataAvailablePosted = false;
    if (receiveCount() == 0)
        return;
    emit OnDataAvailable();
    if (receiveCount() > 0)
        onReadyRead();
}

void ComPort::checkSent()
{
    if (!m_serial.isOpen() || m_serial.bytesToWrite() > 0)
        return;
    if (!transmitterEmpty()) {
        m_drainTimer.start();
        return;
    }
    QMetaObject::invokeMethod(this, &ComPort::deliverDataSent, Qt::QueuedConnection);
}

void ComPort::deliverDataSent()
{
    // Bytes sent since the check are reported when they in turn have left.
    if (m_serial.isOpen() && m_serial.bytesToWrite() == 0 && transmitterEmpty())
        emit OnDataSent();
}

bool ComPort::transmitterEmpty() const
{
#ifdef Q_OS_UNIX
    int queued = 0;
    if (::ioctl(m_serial.handle(), TIOCOUTQ, &queued) == 0)
        return queued == 0;
#endif
    // Elsewhere a finished write counts as sent.
    return true;
}

void ComPort::onError(QSerialPort::SerialPortError error)
{
    if (!m_serial.isOpen())
        return;
    switch (error) {
    case QSerialPort::NoError:
        break;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // Closed at the first report: a vanished device keeps reporting without end.
        close();
        QMetaObject::invokeMethod(this, &ComPort::portLost, Qt::QueuedConnection);
        break;
    default:
        m_serial.clearError();
        break;
    }
}

} // namespace pageflash
