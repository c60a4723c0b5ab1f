#include "serialline.h"

#include "qfilewrite.h"
#include "terminalspeed.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kBitsPerByte = 10; // start bit, eight data bits, stop bit
constexpr qint64 kNsPerSecond = 1'000'000'000;
// Timers count whole milliseconds: a block is served on the tick nearest to when it is due,
// so that the emulated line is neither late nor early on average.
constexpr qint64 kHalfTickNs = 500'000;

} // namespace

SerialLine::SerialLine(SerialModule& module, Options options)
    : m_module(module), m_options(std::move(options))
{
    m_clock.start();
    m_pacer.setSingleShot(true);
    m_pacer.setTimerType(Qt::PreciseTimer);
    connect(&m_pacer, &QTimer::timeout, this, &SerialLine::serveDueBlocks);
}

SerialLine::~SerialLine()
{
    m_notifier.reset();
    for (const int fd : {m_master, m_slave})
        if (fd >= 0)
            ::close(fd);
}

bool SerialLine::open(QString& error)
{
    // Raw from the start: in the default cooked mode the terminal would echo and turn CR into
    // LF before the program opens the port.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        error = QStringLiteral("no pseudo-terminal: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_master = m_slave = -1;
        return false;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_devicePath = QString::fromLocal8Bit(name);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SerialLine::receive);
    return true;
}

void SerialLine::receive()
{
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.empty())
        return;
    // The rate the program set when it sent them; a pseudo-terminal keeps it for us to read.
    const int baudrate = terminalBaudrate(m_master);
    if (!m_options.paced) {
        answer(bytes, baudrate);
        return;
    }
    const qint64 due = passedAt(m_incomingFreeAtNs, bytes.size(), baudrate);
    m_incoming.push_back({std::move(bytes), baudrate, due});
    scheduleNext();
}

qint64 SerialLine::passedAt(qint64& freeAtNs, std::size_t bytes, int baudrate) const
{
    const qint64 start = std::max(freeAtNs, m_clock.nsecsElapsed());
    const qint64 onLine =
        baudrate > 0 ? static_cast<qint64>(bytes) * kBitsPerByte * kNsPerSecond / baudrate : 0;
    freeAtNs = start + onLine;
    return freeAtNs;
}

void SerialLine::serveDueBlocks()
{
    const qint64 now = m_clock.nsecsElapsed() + kHalfTickNs;
    while (!m_outgoing.empty() && m_outgoing.front().dueNs <= now) {
        write(m_outgoing.front().bytes);
        m_outgoing.pop_front();
    }
    while (!m_incoming.empty() && m_incoming.front().dueNs <= now) {
        const Block block = std::move(m_incoming.front());
        m_incoming.pop_front();
        answer(block.bytes, block.baudrate);
    }
    scheduleNext();
}

void SerialLine::scheduleNext()
{
    qint64 next = -1;
    for (const auto* queue : {&m_incoming, &m_outgoing})
        if (!queue->empty() && (next < 0 || queue->front().dueNs < next))
            next = queue->front().dueNs;
    if (next < 0)
        return;
    const qint64 waitNs = std::max<qint64>(0, next - m_clock.nsecsElapsed());
    m_pacer.start(static_cast<int>((waitNs + kHalfTickNs) / 1'000'000));
}

void SerialLine::answer(const std::string& bytes, int baudrate)
{
    const std::string reply = m_module.onBytes(bytes, baudrate);
    if (m_module.pagesStored() != m_pagesSaved)
        saveImage();
    if (reply.empty())
        return;
    if (!m_options.paced) {
        write(reply);
        return;
    }
    // Answers go out at the rate the line runs at now.
    const qint64 due = passedAt(m_outgoingFreeAtNs, reply.size(), terminalBaudrate(m_master));
    m_outgoing.push_back({reply, baudrate, due});
    scheduleNext();
}

void SerialLine::write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        // A port nobody reads fills the terminal's buffer; a real line would lose them too.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void SerialLine::saveImage()
{
    m_pagesSaved = m_module.pagesStored();
    if (m_options.imagePath.isEmpty())
        return;
    const auto& image = m_module.image();
    if (const QString reason = filewrite::writeFileReason(m_options.imagePath, image);
        !reason.isEmpty())
        QTextStream(stderr) << "ferrolink-sim: cannot write " << m_options.imagePath << ": "
                            << reason << '\n';
}

} // namespace sim
