#include "qserialdevice.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace pageflash {

namespace {
// How often to look whether the driver's transmit queue has run empty.
constexpr int kDrainPollMs = 2;
// How often to look whether the port was hung up. Qt 6.8 reports no error when a port goes
// away and reads its handle empty without end until then, so this bounds that busy time.
constexpr int kHangUpPollMs = 200;

// QSerialPort says "permission" both for a port that another program holds (its lock file, a
// terminal opened exclusively, a port Windows has given to another program) and for one that
// this user may not open at all; the device file's own permissions tell the two apart.
OpenResult refusal(const QSerialPort& serial, const QString& path)
{
    if (serial.error() != QSerialPort::PermissionError)
        return OpenResult::Failed;
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0)
        return OpenResult::Failed;
#else
    Q_UNUSED(path);
#endif
    return OpenResult::Busy;
}

} // namespace

std::unique_ptr<SerialDevice> makeSerialDevice()
{
    return std::make_unique<QSerialDevice>();
}

QSerialDevice::QSerialDevice()
{
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(kDrainPollMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &QSerialDevice::checkSent);
    m_hangUpTimer.setInterval(kHangUpPollMs);
    connect(&m_hangUpTimer, &QTimer::timeout, this, &QSerialDevice::checkHungUp);
    connect(&m_serial, &QSerialPort::readyRead, this, &SerialDevice::received);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &QSerialDevice::checkSent);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &QSerialDevice::onError);
}

OpenResult QSerialDevice::open(const QString& path, int baudrate)
{
    m_serial.setPortName(path);
    m_serial.setBaudRate(baudrate);
    m_serial.setDataBits(QSerialPort::Data8);
    m_serial.setParity(QSerialPort::NoParity);
    m_serial.setStopBits(QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_serial.open(QIODevice::ReadWrite)) {
        const OpenResult result = refusal(m_serial, path);
        m_serial.clearError();
        return result;
    }
    // Linux raises DTR and RTS in the open itself, so right after it is the earliest they can
    // be lowered. A pseudo-terminal has no modem lines and refuses these, which does no harm.
    m_serial.setDataTerminalReady(false);
    m_serial.setRequestToSend(false);
    m_serial.clearError();
#ifdef Q_OS_UNIX
    m_hangUpTimer.start();
#endif
    return OpenResult::Opened;
}

void QSerialDevice::close()
{
    m_drainTimer.stop();
    m_hangUpTimer.stop();
    if (m_serial.isOpen())
        m_serial.close();
    m_serial.clearError();
}

bool QSerialDevice::isOpen() const
{
    return m_serial.isOpen();
}

void QSerialDevice::setBaudrate(int baudrate)
{
    m_serial.setBaudRate(baudrate);
}

void QSerialDevice::write(const QByteArray& bytes)
{
    m_serial.write(bytes);
}

QByteArray QSerialDevice::readAll()
{
    return m_serial.readAll();
}

qint64 QSerialDevice::bytesAvailable() const
{
    return m_serial.bytesAvailable();
}

bool QSerialDevice::allSent() const
{
    return m_serial.bytesToWrite() == 0 && transmitterEmpty();
}

void QSerialDevice::checkSent()
{
    if (!m_serial.isOpen() || m_serial.bytesToWrite() > 0)
        return;
    if (!transmitterEmpty()) {
        m_drainTimer.start();
        return;
    }
    emit sent();
}

bool QSerialDevice::transmitterEmpty() const
{
#ifdef Q_OS_UNIX
    int queued = 0;
    if (::ioctl(m_serial.handle(), TIOCOUTQ, &queued) == 0)
        return queued == 0;
#endif
    // Elsewhere a finished write counts as sent.
    return true;
}

void QSerialDevice::checkHungUp()
{
#ifdef Q_OS_UNIX
    pollfd port{m_serial.handle(), 0, 0};
    if (::poll(&port, 1, 0) == 1 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        portGone();
#endif
}

void QSerialDevice::portGone()
{
    // Closed at the first report: a vanished device keeps reporting without end.
    close();
    emit lost();
}

void QSerialDevice::onError(QSerialPort::SerialPortError error)
{
    if (!m_serial.isOpen())
        return;
    switch (error) {
    case QSerialPort::NoError:
        break;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        portGone();
        break;
    default:
        m_serial.clearError();
        break;
    }
}

} // namespace pageflash
