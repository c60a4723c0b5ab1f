/*
 * Presents the module to the kernel as a HID device through the uhid node. After open(), a
 * notifier drains the kernel's events and a timer moves the module on, whether or not the device
 * is plugged in. plug() and unplug() create and destroy the kernel's device on that same
 * descriptor, so open() has to come first. m_pluggedIn gates both directions: without it, output
 * reports are not passed to the module and its reports are not written.
 */
#include "uhiddevice.h"

#include "uhidevents.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {
constexpr int kStepMs = 100;
constexpr char kDeviceName[] = "Ferrolink master module (simulated)";

QString systemError(const QString& what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}
} // namespace

UhidDevice::UhidDevice(MasterModule& module, std::uint16_t vendorId, std::uint16_t productId,
                       std::string serialNumber, std::chrono::milliseconds answerDelay,
                       QObject* parent)
    : QObject(parent), m_module(module), m_vendorId(vendorId), m_productId(productId),
      m_serialNumber(std::move(serialNumber)),
      m_answers(answerDelay, [this](const AnswerQueue::Reports& reports) {
          // What is on its way when the module is pulled is lost with it.
          if (m_pluggedIn)
              send(reports);
      })
{
    // Time goes on for the module while it is unplugged; what it says then is lost.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        auto reports = m_module.advance();
        if (m_pluggedIn)
            m_answers.send(std::move(reports));
    });
}

UhidDevice::~UhidDevice()
{
    // The destroy event needs the descriptor, so it is written before the close below.
    unplug();
    delete m_notifier; // before its descriptor goes
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UhidDevice::open(const QString& path, QString& error)
{
    // Non-blocking, because receive() reads until nothing is left and would otherwise hang in its
    // last read.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        error = systemError(QStringLiteral("cannot open %1").arg(path), errno);
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UhidDevice::receive);
    m_timer.start(kStepMs);
    return true;
}

bool UhidDevice::plug(QString& error)
{
    if (m_pluggedIn)
        return true;
    if (!writeEvent(uhid::createEvent(m_vendorId, m_productId, kDeviceName, m_serialNumber))) {
        error = systemError(QStringLiteral("the kernel refused the device"), errno);
        return false;
    }
    m_pluggedIn = true;
    return true;
}

void UhidDevice::unplug()
{
    if (!m_pluggedIn)
        return;
    // Cleared before the write, so the device counts as unplugged whatever the kernel answers.
    m_pluggedIn = false;
    writeEvent(uhid::destroyEvent());
}

void UhidDevice::receive()
{
    uhid_event event{};
    for (;;) {
        const ssize_t count = ::read(m_fd, &event, sizeof event);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // A read of 0 bytes sets no errno, so EIO stands in for the message. The notifier is
        // switched off, or a node that stays readable in this state would call back endlessly.
        // With m_pluggedIn cleared, a later unplug() writes nothing to the failed node.
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            m_notifier->setEnabled(false);
            m_pluggedIn = false;
            emit failed(systemError(QStringLiteral("reading the uhid node failed"), error));
            return;
        }
        // Requests to get or set a report expect a reply, and whoever made one waits for it, so
        // the refusal goes out at once, even while unplugged.
        if (const auto refusal = uhid::reportRequestRefusal(event)) {
            writeEvent(*refusal);
            continue;
        }
        const auto report = uhid::outputReport(event);
        if (!report || !m_pluggedIn)
            continue;
        emit outputReportReceived(*report);
        m_answers.send(m_module.onOutputReport(*report));
    }
}

void UhidDevice::send(const std::vector<std::vector<std::uint8_t>>& reports)
{
    for (const auto& report : reports)
        writeEvent(uhid::inputEvent(report));
}

bool UhidDevice::writeEvent(const uhid_event& event)
{
    // The kernel takes or refuses each event whole.
    ssize_t written = 0;
    // A signal can interrupt the write before anything is taken, so the same event is simply
    // offered again.
    do
        written = ::write(m_fd, &event, sizeof event);
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(sizeof event);
}

} // namespace sim
