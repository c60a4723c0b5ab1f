#include "simulatorbackend.h"

#include "simprotocol.h"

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
                return errno;
            }
            sent += static_cast<std::size_t>(count);
        }
        return 0;
    }

    int read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (m_reader.failed())
                return -1;
            if (const auto report = m_reader.next()) {
                const std::size_t count = std::min(size, report->size());
                std::memcpy(buffer, report->data(), count);
                return static_cast<int>(count);
            }
            if (m_closed)
                return -1;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{m_fd, POLLIN, 0};
            const int ready =
                ::poll(&readable, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (ready < 0 && errno != EINTR)
                return -1;
            if (ready == 0)
                return 0;
            if (ready > 0)
                receive();
        }
    }

    // Reads the hello, waiting at most timeoutMs; empty when none came.
    std::optional<sim::protocol::Hello> readHello(int timeoutMs)
    {
        std::vector<std::uint8_t> frame(sim::protocol::kHelloSize);
        const int count = read(frame.data(), frame.size(), timeoutMs);
        if (count <= 0)
            return std::nullopt;
        frame.resize(static_cast<std::size_t>(count));
        return sim::protocol::decodeHello(frame);
    }

private:
    // Takes what the socket holds; the simulator's end closes the connection.
    void receive()
    {
        std::uint8_t chunk[4096];
        const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR)
            return;
        if (count <= 0)
            m_closed = true;
        else
            m_reader.append({chunk, static_cast<std::size_t>(count)});
    }

    int m_fd;
    bool m_closed = false;
    sim::protocol::FrameReader m_reader; // open() reads the hello, then only the reader thread
};

} // namespace

SimulatorBackend::SimulatorBackend(QString socketPath, QObject* parent)
    : HidBackend(parent), m_socketPath(std::move(socketPath)),
      m_devicePath("sim:" + m_socketPath.toStdString())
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
    if (m_device) {
        m_watch->readAll(); // input reports meant for an open connection
        return;
    }
    if (m_watch->bytesAvailable() <
        static_cast<qint64>(sim::protocol::kHeaderSize + sim::protocol::kHelloSize))
        return;
    const QByteArray bytes = m_watch->read(sim::protocol::kHeaderSize + sim::protocol::kHelloSize);
    sim::protocol::FrameReader reader;
    reader.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   static_cast<std::size_t>(bytes.size())});
    const auto frame = reader.next();
    const auto hello = frame ? sim::protocol::decodeHello(*frame) : std::nullopt;
    if (!hello) {
        m_watch->abort();
        return;
    }
    // A simulator that comes back is always announced after the one that went: the path
    // alone tells them apart.
    m_device = HidDeviceInfo{m_devicePath,
                             hello->vendorId,
                             hello->productId,
                             hello->inputReportLength,
                             hello->outputReportLength,
                             {}};
    m_probeTimer.stop();
    emit devicesChanged();
    m_watch->readAll();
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
