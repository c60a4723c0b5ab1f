#include "mastermodule.h"
#include "simprotocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <map>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kVendorId = 0x10C4;
constexpr std::uint16_t kProductId = 0x83B4;
constexpr std::uint16_t kOutputReportLength = 65;
constexpr int kStepMs = 100;
constexpr int kProbeMs = 200;

// The master module offered to every client of a local socket: output reports from any
// client go to the module, its input reports to all clients.
class Simulator : public QObject
{
public:
    explicit Simulator(const sim::MasterModule::Options& options)
        : m_module(options),
          m_helloFrame(sim::protocol::encodeHello(
              {kVendorId, kProductId, static_cast<std::uint16_t>(options.inputReportLength),
               kOutputReportLength}))
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&m_server, &QLocalServer::newConnection, this, &Simulator::accept);
        connect(&m_timer, &QTimer::timeout, this, [this] { sendToAll(m_module.advance()); });
    }

    // Starts listening at path, replacing a socket file that nobody answers on. Returns false
    // with error set when another simulator is there or the socket cannot be made.
    bool listen(const QString& path, QString& error)
    {
        if (QFileInfo::exists(path)) {
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(kProbeMs)) {
                error = QStringLiteral("another simulator answers at %1").arg(path);
                return false;
            }
            QLocalServer::removeServer(path);
        }
        if (!m_server.listen(path)) {
            error = m_server.errorString();
            return false;
        }
        m_timer.start(kStepMs);
        return true;
    }

private:
    void accept()
    {
        while (QLocalSocket* client = m_server.nextPendingConnection()) {
            if (!sim::protocol::peerIsCurrentUser(static_cast<int>(client->socketDescriptor()))) {
                QTextStream(stderr) << "ferrolink-sim: refused a client of another user\n";
                client->abort();
                client->deleteLater();
                continue;
            }
            m_readers.emplace(client, sim::protocol::FrameReader());
            connect(client, &QLocalSocket::readyRead, this, [this, client] { receive(client); });
            connect(client, &QLocalSocket::disconnected, this, [this, client] { drop(client); });
            write(client, m_helloFrame);
        }
    }

    void receive(QLocalSocket* client)
    {
        const auto found = m_readers.find(client);
        if (found == m_readers.end())
            return;
        const QByteArray bytes = client->readAll();
        sim::protocol::FrameReader& reader = found->second;
        reader.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size())});
        while (const auto report = reader.next())
            sendToAll(m_module.onOutputReport(*report));
        if (reader.failed()) {
            QTextStream(stderr) << "ferrolink-sim: dropped a client that sent an oversized frame\n";
            drop(client);
        }
    }

    void drop(QLocalSocket* client)
    {
        if (m_readers.erase(client) == 0)
            return;
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }

    void sendToAll(const std::vector<std::vector<std::uint8_t>>& reports)
    {
        for (const auto& report : reports) {
            const auto frame = sim::protocol::encodeFrame(report);
            for (const auto& [client, reader] : m_readers)
                write(client, frame);
        }
    }

    static void write(QLocalSocket* client, const std::vector<std::uint8_t>& frame)
    {
        client->write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qint64>(frame.size()));
    }

    sim::MasterModule m_module;
    std::vector<std::uint8_t> m_helloFrame;
    QLocalServer m_server;
    QTimer m_timer;
    std::map<QLocalSocket*, sim::protocol::FrameReader> m_readers;
};

// The addresses given with one option; false with error set when one is not a number > 0.
bool addSlaves(const QStringList& values, sim::SlaveBehaviour behaviour, int delaySteps,
               std::vector<sim::SlaveConfig>& slaves, QString& error)
{
    for (const QString& value : values) {
        bool ok = false;
        const int address = value.toInt(&ok);
        if (!ok || address <= 0) {
            error = QStringLiteral("not a slave address: %1").arg(value);
            return false;
        }
        slaves.push_back(
            {address, behaviour, behaviour == sim::SlaveBehaviour::Slow ? delaySteps : 0});
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Blocked before any thread exists, so that they reach only the signal descriptor below
    // and end the event loop instead of the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferrolink-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates the master module for linkpanel, offered through a local "
                       "socket of the current user. Ending the program unplugs the module."));
    parser.addHelpOption();
    const QCommandLineOption slaveOption(QStringLiteral("slave"),
                                         QStringLiteral("A slave that answers at <address>."),
                                         QStringLiteral("address"));
    const QCommandLineOption absentOption(QStringLiteral("absent"),
                                          QStringLiteral("An address where no slave answers."),
                                          QStringLiteral("address"));
    const QCommandLineOption slowOption(QStringLiteral("slow"),
                                        QStringLiteral("A slave that answers late at <address>."),
                                        QStringLiteral("address"));
    const QCommandLineOption garbledOption(
        QStringLiteral("garbled"),
        QStringLiteral("A slave that answers with random bytes at <address>."),
        QStringLiteral("address"));
    const QCommandLineOption delayOption(
        QStringLiteral("slow-steps"),
        QStringLiteral("Steps of 100 ms before a slow slave answers (default 5)."),
        QStringLiteral("steps"), QStringLiteral("5"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the readings' drift."),
                                        QStringLiteral("number"), QStringLiteral("1"));
    const QCommandLineOption socketOption(
        QStringLiteral("socket"),
        QStringLiteral("The socket's name in the user's runtime directory, or a path "
                       "(default %1).")
            .arg(QLatin1String(sim::protocol::kDefaultSocketName)),
        QStringLiteral("name"), QLatin1String(sim::protocol::kDefaultSocketName));
    parser.addOptions({slaveOption, absentOption, slowOption, garbledOption, delayOption,
                       seedOption, socketOption});
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const int delaySteps = parser.value(delayOption).toInt(&ok);
    if (!ok || delaySteps < 0) {
        err << "ferrolink-sim: not a number of steps: " << parser.value(delayOption) << '\n';
        return 2;
    }
    const std::uint32_t seed = parser.value(seedOption).toUInt(&ok);
    if (!ok) {
        err << "ferrolink-sim: not a seed: " << parser.value(seedOption) << '\n';
        return 2;
    }
    sim::MasterModule::Options options;
    options.seed = seed;
    QString error;
    if (!addSlaves(parser.values(slaveOption), sim::SlaveBehaviour::Present, delaySteps,
                   options.slaves, error) ||
        !addSlaves(parser.values(absentOption), sim::SlaveBehaviour::Absent, delaySteps,
                   options.slaves, error) ||
        !addSlaves(parser.values(slowOption), sim::SlaveBehaviour::Slow, delaySteps, options.slaves,
                   error) ||
        !addSlaves(parser.values(garbledOption), sim::SlaveBehaviour::Garbled, delaySteps,
                   options.slaves, error)) {
        err << "ferrolink-sim: " << error << '\n';
        return 2;
    }

    const QString name = parser.value(socketOption);
    const QString path =
        name.contains(QLatin1Char('/'))
            ? name
            : QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                  .filePath(name);

    Simulator simulator(options);
    if (!simulator.listen(path, error)) {
        err << "ferrolink-sim: " << error << '\n';
        return 1;
    }

    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QTextStream(stdout) << "ferrolink-sim: master module at " << path << Qt::endl;
    const int result = QCoreApplication::exec();
    ::close(signalFd);
    return result;
}
