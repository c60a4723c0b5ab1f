/*
 * Turns the command line into running simulated devices and serves them from the Qt event loop
 * until a stop signal arrives. The master modules come first, each on a socket or a uhid device,
 * then the serial module on its pseudo-terminal. The transports are built on the modules and kept
 * together in one structure. Signals are blocked at the start and read later through descriptors,
 * so stopping and replugging happen as ordinary events. A port entered in the settings file is
 * taken out again after the loop has ended.
 */
#include "commandline.h"
#include "mastermodule.h"
#include "portregistration.h"
#include "serialline.h"
#include "serialmodule.h"
#include "socketserver.h"
#include "uhiddevice.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <memory>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kVendorId = 0x10C4;
constexpr std::uint16_t kProductId = 0x83B4;
constexpr std::uint16_t kOutputReportLength = 65;
constexpr char kUhidPath[] = "/dev/uhid";

// The running transports; whatever is set here is offered until the program ends.
struct Transports
{
    std::vector<std::unique_ptr<sim::SocketServer>> sockets;
    std::vector<std::unique_ptr<sim::UhidDevice>> uhids;
    std::unique_ptr<sim::SerialLine> line;
    int port = 0; // the serial module's number in the settings file, 0 when not entered there
};

// Each master module's own USB serial number: two simulators with other seeds differ too.
std::string serialNumber(const sim::Setup& setup, int number)
{
    // Uses the program's seed and the module's number: seed 7 with two masters gives SIM7-1 and
    // SIM7-2.
    return "SIM" + std::to_string(setup.seed) + '-' + std::to_string(number);
}

// Offers master module number (counting from 1) through /dev/uhid or its local socket. False
// with error set.
bool startMaster(sim::MasterModule& master, int number, const sim::Setup& setup,
                 Transports& transports, QString& error)
{
    QTextStream out(stdout);
    // The inner lambda outlives this call, so it holds copies of the flag and the pointer. The
    // pointer must refer to text that lasts as long as the transport, as the string literals below
    // do.
    const auto logReport = [timed = setup.timedLog](const char* direction) {
        return [timed, direction](const std::vector<std::uint8_t>& report) {
            const QByteArray bytes(reinterpret_cast<const char*>(report.data()),
                                   static_cast<qsizetype>(report.size()));
            QTextStream err(stderr);
            err << "ferrolink-sim: ";
            if (timed) {
                // The wall clock, which a subscriber elsewhere on this machine shares.
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                // Nanoseconds are cut to microseconds and padded to six digits: 12 s and 3456789
                // ns print as 12.003456. Without the padding the fraction would read as a larger
                // one.
                err << QString::asprintf("%lld.%06ld ", static_cast<long long>(now.tv_sec),
                                         now.tv_nsec / 1000);
            }
            err << direction << " report " << bytes.toHex(' ') << Qt::endl;
        };
    };
    if (!setup.uhid) {
        auto& socket = transports.sockets.emplace_back(std::make_unique<sim::SocketServer>(
            master, kVendorId, kProductId,
            static_cast<std::uint16_t>(sim::MasterModule::kDefaultInputReportLength),
            kOutputReportLength, serialNumber(setup, number), setup.answerDelay));
        const QString path = QString::fromStdString(
            sim::protocol::masterSocketPath(setup.socketPath.toStdString(), number));
        if (!socket->listen(path, error))
            return false;
        if (setup.logReports)
            socket->setReportLog(logReport("output"));
        if (setup.timedLog)
            socket->setAnswerLog(logReport("input"));
        // Printed only once the socket is listening, and flushed by Qt::endl, so a program waiting
        // for this line can connect as soon as it reads it.
        out << "ferrolink-sim: master module at " << path << Qt::endl;
        return true;
    }
    auto& uhid = transports.uhids.emplace_back(std::make_unique<sim::UhidDevice>(
        master, kVendorId, kProductId, serialNumber(setup, number), setup.answerDelay));
    // plug() runs only if open() succeeded, so the error text comes from the step that failed; the
    // hint below is appended to it.
    if (!uhid->open(QLatin1String(kUhidPath), error) || !uhid->plug(error)) {
        error += QStringLiteral(" (the kernel's uhid module and write access to %1 are needed)")
                     .arg(QLatin1String(kUhidPath));
        return false;
    }
    // A device that fails later ends the event loop with code 1 rather than the process, so main
    // still gets to its cleanup and takes the port out of the settings file.
    QObject::connect(uhid.get(), &sim::UhidDevice::failed, qApp, [](const QString& text) {
        QTextStream(stderr) << "ferrolink-sim: " << text << '\n';
        QCoreApplication::exit(1);
    });
    if (setup.logReports)
        QObject::connect(uhid.get(), &sim::UhidDevice::outputReportReceived, qApp,
                         logReport("output"));
    out << "ferrolink-sim: master module at " << kUhidPath << Qt::endl;
    return true;
}

std::unique_ptr<sim::SerialModule> makeSerialModule(const sim::SerialSetup& serial,
                                                    std::uint32_t seed)
{
    auto module = std::make_unique<sim::SerialModule>(
        serial.baudrate, serial.bootloader ? sim::SerialModule::Mode::Bootloader
                                           : sim::SerialModule::Mode::Application);
    // The map holds one letter per page, so no page is given two verdicts.
    for (const auto& [page, verdict] : serial.failedPages)
        module->failPage(page, verdict);
    module->setSilent(serial.silent);
    if (serial.randomBytes)
        module->answerWithRandomBytes(seed);
    return module;
}

// Puts the serial module on a pseudo-terminal and enters it in the settings file if asked.
// False with error set.
bool startSerial(sim::SerialModule& module, const sim::SerialSetup& serial, Transports& transports,
                 QString& error)
{
    transports.line = std::make_unique<sim::SerialLine>(
        module, sim::SerialLine::Options{serial.paced, serial.imagePath});
    if (!transports.line->open(error))
        return false;
    // Read after open(), because a pseudo-terminal has its name only once it exists.
    const QString& device = transports.line->devicePath();
    QTextStream out(stdout);
    // Without a settings file the port number stays 0, which tells main that there is nothing to
    // take out at the end.
    if (serial.settingsFile.isEmpty()) {
        out << "ferrolink-sim: serial module at " << device
            << "; for pageflash add to config.ini: [Anschluesse] COMn=" << device << Qt::endl;
        return true;
    }
    std::string registerError;
    transports.port = sim::registerPort(serial.settingsFile.toStdString(), device.toStdString(),
                                        serial.port, registerError);
    // Zero means failure here, even though a zero in serial.port asks for the lowest free number.
    // The number printed below is the one returned, not the one asked for.
    if (transports.port == 0) {
        error = QString::fromStdString(registerError);
        return false;
    }
    out << "ferrolink-sim: serial module at " << device << ", COM" << transports.port << " in "
        << serial.settingsFile << Qt::endl;
    return true;
}

// SIGUSR1 unplugs a uhid device or plugs it in again; SIGUSR2 does both at once.
void replug(sim::UhidDevice& uhid, int signal)
{
    QTextStream out(stdout);
    // A device that is already unplugged skips this block, so either signal plugs it in. For a
    // plugged-in one, SIGUSR1 stops after unplugging and SIGUSR2 goes on to plug it in again.
    if (uhid.isPluggedIn()) {
        uhid.unplug();
        out << "ferrolink-sim: unplugged" << Qt::endl;
        if (signal != SIGUSR2)
            return;
    }
    QString error;
    // A failure is only printed; the simulator keeps running and a later signal tries again.
    if (uhid.plug(error))
        out << "ferrolink-sim: plugged in" << Qt::endl;
    else
        QTextStream(stderr) << "ferrolink-sim: " << error << '\n';
}

} // namespace

// The exit code is 2 for a command line that cannot be followed, 1 when a module cannot be started
// or a uhid device fails, and 0 after a stop signal.
int main(int argc, char* argv[])
{
    // Blocked before any thread exists, so that they reach only the signal descriptors below
    // and are handled in the event loop instead of ending the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t plugSignals;
    sigemptyset(&plugSignals);
    sigaddset(&plugSignals, SIGUSR1);
    sigaddset(&plugSignals, SIGUSR2);
    // SIG_BLOCK adds to the mask, so the second call keeps the first set blocked. The sets stay
    // separate because each feeds its own descriptor.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    pthread_sigmask(SIG_BLOCK, &plugSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferrolink-sim"));
    QTextStream err(stderr);
    QString error;
    const std::optional<sim::Setup> setup = sim::parseCommandLine(app, error);
    if (!setup) {
        err << "ferrolink-sim: " << error << '\n';
        return 2;
    }

    // Locals are destroyed in reverse order, so the transports go before the modules they were
    // built on. Keep them declared last.
    std::vector<std::unique_ptr<sim::MasterModule>> masters;
    std::unique_ptr<sim::SerialModule> serial;
    Transports transports;
    for (int number = 1; setup->master && number <= setup->masters; ++number) {
        sim::MasterModule::Options options = *setup->master;
        // Modules with equal options would otherwise show identical values. With a master seed of
        // 5, three modules get 5, 6 and 7.
        options.seed += static_cast<std::uint32_t>(number - 1);
        masters.push_back(std::make_unique<sim::MasterModule>(options));
        if (!startMaster(*masters.back(), number, *setup, transports, error)) {
            err << "ferrolink-sim: " << error << '\n';
            return 1;
        }
    }
    // The serial module comes last: entering its port is the final step that can fail, so no early
    // return follows a successful entry.
    if (setup->serial) {
        serial = makeSerialModule(*setup->serial, setup->seed);
        if (!startSerial(*serial, *setup->serial, transports, error)) {
            err << "ferrolink-sim: " << error << '\n';
            return 1;
        }
    }

    // Signals that arrived during the start are still pending and are delivered through the
    // descriptor now. It is never read, since the first activation already quits the loop.
    const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    const int plugFd = ::signalfd(-1, &plugSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier plugNotifier(plugFd, QSocketNotifier::Read);
    QObject::connect(&plugNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        // Reads until nothing is left, which needs the non-blocking descriptor: otherwise the last
        // read would stall the event loop. Equal signals merge while pending, so two quick SIGUSR1
        // may count as one. With sockets only, the signals are consumed without effect.
        while (::read(plugFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            for (const auto& uhid : transports.uhids)
                replug(*uhid, static_cast<int>(info.ssi_signo));
    });

    const int result = QCoreApplication::exec();
    ::close(stopFd);
    ::close(plugFd);
    // A port other than 0 implies that the serial setup and the line exist, so both can be
    // dereferenced here.
    if (transports.port != 0)
        sim::unregisterPort(setup->serial->settingsFile.toStdString(), transports.port,
                            transports.line->devicePath().toStdString());
    return result;
}
