#include "simulatorbackend.h"

#include "clientreader.h"
#include "masterlock.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace linkpanel {

namespace {

constexpr int kProbeIntervalMs = 500;
constexpr int kHelloTimeoutMs = 1000;

// One client connection to the simulator on a plain socket: the reader thread and the GUI
// thread share it (a QLocalSocket belongs to one thread), and a socket allows one reader and
// one writer at once without a lock.
class SimulatorConnection final : public HidConnection
{
public:
    explicit SimulatorConnection(int fd) : m_fd(fd) {}
    ~SimulatorConnection() override { ::close(m_fd); }
    SimulatorConnection(const SimulatorConnection&) = delete;
    SimulatorConnection& operator=(const SimulatorConnection&) = delete;

    int write(const std::uint8_t* report, std::size_t size) override
    {
        if (size > sim::protocol::kMaxFrame)
            return EMSGSIZE;
        const auto frame = sim::protocol::encodeFrame({report, size});
        std::size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t count =
                ::send(m_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                // A simulator that ended is a module pulled out, as hidraw reports it.
                return errno == EPIPE || errno == ECONNRESET ? ENODEV : errno;
            }
            sent += static_cast<std::size_t>(count);
        }
        return 0;
    }

    int read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto report = m_stream.nextReport()) {
                // A longer report is cut to the buffer, as hidraw does.
                const std::size_t count = std::min(size, report->size());
                std::memcpy(buffer, report->data(), count);
                return static_cast<int>(count);
            }
            if (m_stream.state() == sim::protocol::ClientReader::State::Failed || m_closed)
                return -1;
            if (!receive(deadline))
                return 0;
        }
    }

    // Reads the hello, waiting at most timeoutMs; empty when none came.
    std::optional<sim::protocol::Hello> readHello(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_stream.state() == sim::protocol::ClientReader::State::AwaitHello && !m_closed)
            if (!receive(deadline))
                break;
        return m_stream.hello();
    }

private:
    using Clock = std::chrono::steady_clock;

    // Waits until the socket has something or the deadline passed (then false), and takes
    // what it holds; an error or the simulator's end closes the connection.
    bool receive(Clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{m_fd, POLLIN, 0};
        const int ready =
            ::poll(&readable, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready == 0)
            return false;
        if (ready < 0) {
            if (errno != EINTR)
                m_closed = true;
            return true;
        }
        std::uint8_t chunk[4096];
        const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR)
            return true;
        if (count <= 0)
            m_closed = true;
        else
            m_stream.append({chunk, static_cast<std::size_t>(count)});
        return true;
    }

    int m_fd;
    bool m_closed = false;
    // open() reads the hello, then only the reader thread.
    sim::protocol::ClientReader m_stream;
};

} // namespace

SimulatorBackend::SimulatorBackend(QString socketPath, QObject* parent)
    : HidBackend(parent), m_socketPath(std::move(socketPath)),
      m_devicePath(std::string(kSimulatorPathPrefix) + m_socketPath.toStdString())
{
    m_probeTimer.setInterval(kProbeIntervalMs);
    connect(&m_probeTimer, &QTimer::timeout, this, &SimulatorBackend::probe);
    m_probeTimer.start();
    probe();
}

SimulatorBackend::~SimulatorBackend() = default;

QString SimulatorBackend::defaultSocketPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QLatin1String(sim::protocol::kDefaultSocketName));
}

std::vector<HidDeviceInfo> SimulatorBackend::devices()
{
    if (!m_device)
        return {};
    return {*m_device};
}

std::unique_ptr<HidConnection> SimulatorBackend::open(const std::string& path, int& error)
{
    const std::string socketPath = m_socketPath.toStdString();
    sockaddr_un address{};
    if (path != m_devicePath || !m_device || socketPath.size() >= sizeof address.sun_path) {
        error = ENODEV;
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    auto connection = std::make_unique<SimulatorConnection>(fd);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        return nullptr;
    }
    if (!sim::protocol::peerIsCurrentUser(fd)) {
        error = EACCES;
        return nullptr;
    }
    if (!connection->readHello(kHelloTimeoutMs)) {
        error = EPROTO;
        return nullptr;
    }
    return connection;
}

void SimulatorBackend::probe()
{
    if (m_watch)
        return;
    m_watch = std::make_unique<QLocalSocket>();
    m_watchStream = std::make_unique<sim::protocol::ClientReader>();
    connect(m_watch.get(), &QLocalSocket::readyRead, this, &SimulatorBackend::readHello);
    // Queued: the socket must not be destroyed from inside its own signal.
    connect(m_watch.get(), &QLocalSocket::disconnected, this, &SimulatorBackend::lose,
            Qt::QueuedConnection);
    connect(m_watch.get(), &QLocalSocket::errorOccurred, this, &SimulatorBackend::lose,
            Qt::QueuedConnection);
    connect(m_watch.get(), &QLocalSocket::connected, this, [this] {
        if (!sim::protocol::peerIsCurrentUser(static_cast<int>(m_watch->socketDescriptor())))
            m_watch->abort();
    });
    m_watch->connectToServer(m_socketPath);
}

void SimulatorBackend::readHello()
{
    const QByteArray bytes = m_watch->readAll();
    // Once the device is listed, input reports meant for an open connection pass by unread.
    if (m_device)
        return;
    m_watchStream->append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())});
    switch (m_watchStream->state()) {
    case sim::protocol::ClientReader::State::AwaitHello:
        return;
    case sim::protocol::ClientReader::State::Failed:
        m_watch->abort();
        return;
    case sim::protocol::ClientReader::State::Reports:
        break;
    }
    // A simulator that comes back is always announced after the one that went: the path
    // alone tells them apart.
    const sim::protocol::Hello& hello = *m_watchStream->hello();
    m_device = HidDeviceInfo{m_devicePath,
                             hello.vendorId,
                             hello.productId,
                             hello.inputReportLength,
                             hello.outputReportLength,
                             {},
                             hello.serialNumber,
                             {}};
    m_watchStream.reset();
    m_probeTimer.stop();
    emit devicesChanged();
}

void SimulatorBackend::lose()
{
    if (!m_watch || m_watch->state() == QLocalSocket::ConnectedState)
        return;
    m_watch->disconnect(this);
    m_watch.release()->deleteLater();
    m_probeTimer.start();
    if (m_device) {
        m_device.reset();
        emit devicesChanged();
    }
}

} // namespace linkpanel
